/*
 * Drives data through a chain of converters until the one with the wanted content type has
 * delivered. convertTo() rebuilds the paths, picks the target and the path, and starts the first
 * converter that accepts the input; each conversionComplete() then feeds its result to the next
 * step or, at the target, sends the caller's message. Converters may report from inside convert(),
 * so these methods can nest within one another. The shared instance and its use count are static
 * and unlocked.
 */
#include "convert/QKConverterManager.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/XML.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBXMLResource.h"

namespace convert {

namespace {
constexpr const char* kPathNotRegistered =
    "$$$/QKConverterManager/Conversion path not registered=Conversion path not registered";
constexpr const char* kNotInitialized = "$$$/QKConverterManager/Converter not initialized=Converter not initialized";
// Hands the reset function to the class state during static initialisation.
const aeris::ClassState::Entry kClassState(&QKConverterManager::resetForTesting);
}  // namespace

std::shared_ptr<QKConverterManager> QKConverterManager::create() {
    return std::dynamic_pointer_cast<QKConverterManager>(neb::NEBModule::createFromResource(RESOURCE_MODULE));
}

std::shared_ptr<QKConverterManager> QKConverterManager::acquire() {
    if (!cInstance) {
        cInstance = create();
        // A failed creation leaves the count alone, so a null result needs no release().
        if (!cInstance) return nullptr;
        cUseCount = 0;
    }
    ++cUseCount;
    return cInstance;
}

void QKConverterManager::release() {
    // With two users the first release takes the count from 2 to 1 and returns; the second reaches
    // 0 and goes on.
    if (!cInstance || --cUseCount > 0) return;
    // The shared pointer and count are cleared before deleteModule(), so an acquire() made during
    // the teardown builds a new manager instead of getting the dying one.
    auto last = std::move(cInstance);
    cInstance = nullptr;
    cUseCount = 0;
    last->deleteModule();
}

void QKConverterManager::resetForTesting() {
    cInstance = nullptr;
    cUseCount = 0;
}

void QKConverterManager::convertTo(const aeris::Value& data, const std::string& contentType,
                                   const std::shared_ptr<neb::NEBStateMessage>& stateMessage,
                                   const std::string& pathID) {
    // Keeps the manager alive to the end of the call, even if the receiver of the message drops
    // the last other reference to it.
    auto protector = sharedAs<QKConverterManager>();
    // Must come before the path lookup below, which reads the map rebuilt here.
    setupConversionPaths();
    iStateMessage = stateMessage;
    iDataToConvert = data;
    iTargetConverter = findConverterForContentType(contentType);
    iCurrentConversionPath = findConversionPathForID(pathID);
    if (iCurrentConversionPath && iTargetConverter) {
        setupPipeline();
        startConversion(data);
    } else {
        // Sent for an unknown path as well as for a content type that no registered converter
        // produces.
        sendError(neb::NEBLocale::getStringForKey(kPathNotRegistered));
    }
}

void QKConverterManager::cancel() {
    if (iCurrentConverter) iCurrentConverter->cancel();
    // Without the message, a result or error that arrives later is not sent to the caller.
    iStateMessage = nullptr;
}

void QKConverterManager::registerConverter(const QKConverterPtr& converter) {
    // A second converter with the same id replaces the first.
    if (converter) iConverterList[converter->get_id()] = converter;
}

void QKConverterManager::conversionComplete(const QKConverterPtr& converter, const aeris::Value& result) {
    auto protector = sharedAs<QKConverterManager>();
    // Releases the step's input before the next step starts, so a chain does not hold the inputs
    // of finished steps.
    if (converter) converter->postConvert();
    // Compares the object, not the content type. The run ends at the target even when the path has
    // further steps.
    if (converter == iTargetConverter) {
        if (auto message = iStateMessage) {
            message->set_state(CONVERSION_COMPLETE);
            message->get_data().set("result", result);
            message->send();
        }
        return;
    }
    nextConverter();
    startConversion(result);
}

void QKConverterManager::conversionError(const QKConverterPtr& converter, const std::string& message) {
    auto protector = sharedAs<QKConverterManager>();
    if (converter) converter->postConvert();
    sendError(message);
}

void QKConverterManager::sendError(const std::string& text) {
    // The local copy keeps the message alive while it is sent, even if the receiver starts a new
    // run or cancels and so replaces the member.
    auto message = iStateMessage;
    if (!message) return;
    message->set_state(CONVERSION_ERROR);
    message->get_data().set("error", text);
    message->send();
}

QKConverterPtr QKConverterManager::findConverterForContentType(const std::string& contentType) const {
    // The map is ordered by id, so among converters with the same content type the lowest id wins.
    for (const auto& [id, converter] : iConverterList)
        if (converter->contentType() == contentType) return converter;
    return nullptr;
}

void QKConverterManager::nextConverter() {
    ++iCurrentPathIndex;
    const auto& path = iCurrentConversionPath->path();
    // Past the last step the converter becomes null; startConversion() turns that into an error,
    // and isProcessing() reports false.
    iCurrentConverter = iCurrentPathIndex < int(path.size()) ? path[std::size_t(iCurrentPathIndex)] : nullptr;
}

std::shared_ptr<QKConversionPath> QKConverterManager::findConversionPathForID(const std::string& id) const {
    auto found = iConversionPaths.find(id);
    return found == iConversionPaths.end() ? nullptr : found->second;
}

void QKConverterManager::setupConversionPaths() {
    // Cleared first, so when the resource is missing no old path remains and convertTo() reports
    // the path as not registered.
    iConversionPaths.clear();
    const aeris::XML root = neb::NEBXMLResource::getXML(RESOURCE_PATHS);
    if (root.isNull()) return;
    for (const aeris::XML& element : root.elements()) {
        auto path = std::make_shared<QKConversionPath>(element.attribute("id"));
        for (const aeris::XML& step : element.elements("conversion")) {
            auto found = iConverterList.find(step.attribute("converterID"));
            // Steps naming an unregistered converter are left out, which makes the path shorter
            // than its XML.
            if (found != iConverterList.end()) path->addNode(found->second);
        }
        iConversionPaths[path->ID()] = path;
    }
}

// Skips leading steps that refuse the input, so one path serves several kinds of data: with steps
// A, B, C and data that only B and C accept, the run starts at B. If all refuse, the converter
// ends as null.
void QKConverterManager::setupPipeline() {
    iCurrentPathIndex = 0;
    const auto& path = iCurrentConversionPath->path();
    iCurrentConverter = path.empty() ? nullptr : path.front();
    while (iCurrentConverter && !iCurrentConverter->canConvert(iDataToConvert)) nextConverter();
}

void QKConverterManager::startConversion(const aeris::Value& data) {
    // Skipping happens only at the start of a run; a later step that refuses its predecessor's
    // result ends the run with an error.
    if (iCurrentConverter && iCurrentConverter->canConvert(data)) {
        iCurrentConverter->convert(data);
        return;
    }
    const std::string text = neb::NEBLocale::getStringForKey(kNotInitialized);
    if (iCurrentConverter) {
        // Goes through conversionError() so that the refusing converter also gets its
        // postConvert(); with no converter left there is only the message to send.
        conversionError(iCurrentConverter, text);
    } else {
        sendError(text);
    }
}

}  // namespace convert
