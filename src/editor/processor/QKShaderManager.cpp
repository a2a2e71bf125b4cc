/*
 * Turns the text of each registered shader into a record and answers look-ups by id. postCreate
 * starts parseShaders, which runs parseShaderText on one source after another, collects the
 * records in iShaderArray and then puts prelude texts in front of the programs that name them. A
 * source that can't be read costs only its own record. The records are handed out as shared
 * pointers, so a parameter value or source bitmap changed through one holder is seen by the
 * others. Look-ups find nothing until postCreate has run.
 */
#include "editor/processor/QKShaderManager.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "editor/processor/QKShaderSource.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKDebugOutput.h"

namespace editor::processor {

namespace {

// Passes on the function that drops cInstance: that static pointer owns the manager, so it would
// keep it alive after its other owners have gone.
const aeris::ClassState::Entry kShaderManagerState(&QKShaderManager::resetForTesting);

// Header attributes: an absent attribute reads as the empty text.
std::string text(const aeris::XML& x, const char* name) { return x.attribute(name); }
bool has(const aeris::XML& x, const char* name) { return x.hasAttribute(name); }

// Splits at commas and keeps empty parts: "a,,b" gives "a", "" and "b". An empty text gives one
// empty part, not an empty list.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = s.find(',', start);
        parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// Builds one parameter from a "var" element. Which attributes are read, and in which number base,
// depends on the type.
QKShaderParamPtr parseParam(const aeris::XML& v) {
    auto p = std::make_shared<QKShaderParam>();
    p->varname = text(v, "varname");
    p->label = has(v, "label") ? neb::NEBLocale::getStringForKey(text(v, "label")) : std::string();
    p->type = text(v, "type");
    // Just the exact text "true" counts here; "True" and "1" read as false.
    p->doesScale = text(v, "doesScale") == "true";
    // The test keeps the parameter's built-in value when the attribute is absent; converting the
    // empty text would overwrite it.
    if (has(v, "numFactor")) p->numFactor = aeris::toNumber(text(v, "numFactor"));
    if (has(v, "numPrecision")) p->numPrecision = aeris::parseInt(text(v, "numPrecision"));
    if (has(v, "stepSize")) p->stepSize = aeris::parseInt(text(v, "stepSize"));
    p->snapToZero = text(v, "snapToZero") == "true";
    const std::string& t = p->type;
    if (t == QKShaderManager::PROP_TYPE_NUMBER || t == QKShaderManager::PROP_TYPE_ANGLE) {
        p->minValue = aeris::toNumber(text(v, "min"));
        p->maxValue = aeris::toNumber(text(v, "max"));
        p->defaultValue = aeris::toNumber(text(v, "default"));
    } else if (t == QKShaderManager::PROP_TYPE_BOOLEAN) {
        p->defaultValue = text(v, "default") == "true" ? 1 : 0;
    } else if (t == QKShaderManager::PROP_TYPE_COLOR || t == QKShaderManager::PROP_TYPE_COLORALPHA) {
        // Colours are written in hexadecimal: "FF8000" becomes 16744448.
        p->defaultValue = aeris::parseInt(text(v, "default"), 16);
    } else if (t == QKShaderManager::PROP_TYPE_INT) {
        p->minValue = aeris::parseInt(text(v, "min"), 10);
        p->maxValue = aeris::parseInt(text(v, "max"), 10);
        p->defaultValue = aeris::parseInt(text(v, "default"), 10);
    } else if (t == QKShaderManager::PROP_TYPE_LAYER) {
        p->defaultValue = 0;
    } else if (t == QKShaderManager::PROP_TYPE_CHOICE) {
        p->defaultValue = aeris::parseInt(text(v, "default"), 10);
        p->choiceTitles = split(text(v, "titles"));
    } else {
        return p;  // kept without default or value
    }
    // The value starts at the default. The default itself is kept apart, because resetShaderParams
    // in QKShaderProcessor copies it back.
    p->value = p->defaultValue;
    return p;
}

}  // namespace

// Sets the shared instance before the base class runs its own construct, so code called from there
// can already use instance(). The list starts empty, since parseShaders only appends.
void QKShaderManager::construct(const aeris::XML& xml) {
    cInstance = sharedAs<QKShaderManager>();
    iShaderArray.clear();
    neb::NEBMessageHandler::construct(xml);
}

void QKShaderManager::readXML() { neb::NEBMessageHandler::readXML(); }

// A second run would append every record again, and look-ups by id would still return the first
// ones.
void QKShaderManager::postCreate() { parseShaders(); }

bool QKShaderManager::controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) { return false; }

std::optional<QKShaderRecordPtr> QKShaderManager::parseShaderText(const std::string& source) {
    const std::size_t start = source.find(START_COMMENT);
    const std::size_t end = source.find(END_COMMENT);
    if (start == std::string::npos || end == std::string::npos) return std::nullopt;
    auto record = std::make_shared<QKShaderRecord>();
    const std::size_t headerStart = start + 5;
    // An end marker before the start marker leaves no header at all.
    const aeris::XML header =
        aeris::XML::parse(end >= headerStart ? std::string_view(source).substr(headerStart, end - headerStart)
                                             : std::string_view());
    if (!header.isElement()) throw aeris::TypeError("the shader header is no element");
    record->fragmentSource = source.substr(end + 5);
    auto& r = *record;
    // Each optional attribute is tested first, so an absent one leaves the record's own default in
    // place.
    if (has(header, "shaderType")) r.shaderType = text(header, "shaderType");
    if (has(header, "pixelLocal")) r.pixelLocal = text(header, "pixelLocal") == "true";
    if (has(header, "margin")) r.margin = aeris::parseInt(text(header, "margin"));
    if (has(header, "id")) r.id = text(header, "id");
    if (has(header, "label")) r.label = text(header, "label");
    if (has(header, "category")) r.category = text(header, "category");
    if (has(header, "samplingMode")) r.samplingMode = text(header, "samplingMode");
    if (has(header, "minSamplingMode")) r.minSamplingMode = text(header, "minSamplingMode");
    if (has(header, "vartype")) r.varType = text(header, "vartype");
    if (has(header, "source1")) r.source1 = text(header, "source1");
    // Tests the record, not the attribute, so the noise settings are read just for shaders whose
    // first source is noise.
    if (r.source1 == "noise") {
        r.noiseWidth = aeris::parseInt(text(header, "noiseWidth"));
        r.noiseHeight = aeris::parseInt(text(header, "noiseHeight"));
        r.noiseBaseX = aeris::parseFloat(text(header, "noiseBaseX"));
        r.noiseBaseY = aeris::parseFloat(text(header, "noiseBaseY"));
        r.noiseOctaves = aeris::parseInt(text(header, "noiseOctaves"));
    }
    if (r.source1 == "blur") {
        // One of the two attributes is used, and blurPercentAmount wins when both are present. The
        // amount then stays 0, which blurRadiusFor takes as the sign to use the percentage. A
        // percentage of "5" is kept as 0.05.
        r.blurAmount = 0;
        if (!has(header, "blurPercentAmount"))
            r.blurAmount = aeris::parseFloat(text(header, "blurAmount"));
        else
            r.blurPercentAmount = aeris::parseFloat(text(header, "blurPercentAmount")) / 100;
    }
    if (has(header, "source2")) r.source2 = text(header, "source2");
    if (has(header, "prelude")) r.prelude = text(header, "prelude");
    // Child elements with other names are skipped. The order of the "var" elements is kept, and
    // the panel's controls are added in that order.
    for (const aeris::XML& child : header.elements()) {
        const std::string name = child.localName();
        if (name == "constant")
            r.constants.push_back({aeris::parseInt(text(child, "register")), split(text(child, "values"))});
        if (name == "var") r.params.push_back(parseParam(child));
    }
    return record;
}

void QKShaderManager::parseShaders() {
    for (const auto& source : QKShaderSource::shaderSourceList()) {
        const std::string& data = source->get_textData();
        // A file that failed to load or a damaged header must not take the whole
        // library down: that shader alone is missing.
        if (data.empty()) {
            utils::QKDebugOutput::debugStr("shader source without text: " + source->get_id());
            continue;
        }
        try {
            // A text without both markers is passed over without a log line, since it is not a
            // shader file.
            if (auto record = parseShaderText(data)) iShaderArray.push_back(*record);
        } catch (const aeris::Error& e) {
            utils::QKDebugOutput::debugStr("shader source " + source->get_id() + " has a damaged header: " + e.what());
        }
    }
    // Preludes join once every source is read: a prelude may be declared after its users.
    // Their own texts stay as read, so a prelude never joins another prelude's text twice.
    std::vector<std::string> joined(iShaderArray.size());
    for (std::size_t i = 0; i < iShaderArray.size(); ++i) {
        const auto& record = iShaderArray[i];
        if (record->prelude.empty()) continue;
        auto prelude = getShaderObjectForName(record->prelude);
        if (!prelude) {
            utils::QKDebugOutput::debugStr("shader " + record->id + " names the missing prelude " + record->prelude);
            continue;
        }
        // The prelude goes first so that what it declares is known to the program below it. The
        // step is one level deep: if A names B and B names C, A gets the text of B as read,
        // without C.
        joined[i] = prelude->fragmentSource + record->fragmentSource;
    }
    // An empty entry means that nothing was joined, and the record keeps its own text. This has to
    // be a second loop: replacing texts during the first would let later records pick up preludes
    // that are already joined.
    for (std::size_t i = 0; i < iShaderArray.size(); ++i)
        if (!joined[i].empty()) iShaderArray[i]->fragmentSource = std::move(joined[i]);
}

// Searches in reading order, so the first of two records with the same id wins. The name must
// match exactly; without a match the result is null.
QKShaderRecordPtr QKShaderManager::getShaderObjectForName(const std::string& name) const {
    for (const auto& record : iShaderArray)
        if (record->id == name) return record;
    return nullptr;
}

std::string QKShaderManager::getShaderSourceForName(const std::string& name) const {
    auto record = getShaderObjectForName(name);
    // An empty result can mean an unknown id or a shader with an empty program; use
    // getShaderObjectForName to tell them apart.
    return record ? record->fragmentSource : std::string();
}

}  // namespace editor::processor
