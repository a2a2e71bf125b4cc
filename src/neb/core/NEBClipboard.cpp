#include "neb/core/NEBClipboard.h"

#include <utility>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/ClipboardTransferMode.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "aeris/io/System.h"

namespace neb {

namespace {

constexpr const char* kGeneralClipboardStore = "NEBGeneralClipboard";

std::shared_ptr<NEBClipboard>& generalClipboardSlot() {
    static std::shared_ptr<NEBClipboard> general;
    return general;
}

const aeris::ClassState::Entry kNEBClipboardState(&NEBClipboard::resetForTesting);

// What the shared store can hold and a later run can use: a bitmap cannot be stored, and
// data of an unknown core type is not kept by design.
bool keptAcrossRuns(const Value& info) {
    const std::string coreType = info.get("coreType").asString();
    const Value& data = info.get("data");
    if (coreType == NEBClipboard::CORE_TYPE_TEXT) return data.isString();
    if (coreType == NEBClipboard::CORE_TYPE_XML) return data.isXML();
    if (coreType == NEBClipboard::CORE_TYPE_BYTEARRAY) return data.asObject<aeris::ByteArray>() != nullptr;
    return false;
}

}  // namespace

std::shared_ptr<NEBClipboard> NEBClipboard::get_generalClipboard() {
    if (!generalClipboardSlot()) createGeneralClipboard();
    return generalClipboardSlot();
}

void NEBClipboard::set_generalClipboard(const std::shared_ptr<NEBClipboard>& clipboard) {
    generalClipboardSlot() = clipboard;
}

namespace {

NEBAerisClipboard::FileListConversion& fileListConversionSlot() {
    static NEBAerisClipboard::FileListConversion conversion;
    return conversion;
}

}  // namespace

void NEBClipboard::resetForTesting() {
    generalClipboardSlot().reset();
    fileListConversionSlot() = {};
}

void NEBAerisClipboard::set_fileListConversion(FileListConversion conversion) {
    fileListConversionSlot() = std::move(conversion);
}

const NEBAerisClipboard::FileListConversion& NEBAerisClipboard::get_fileListConversion() {
    return fileListConversionSlot();
}

bool NEBClipboard::isGeneralClipboard() const { return generalClipboardSlot().get() == this; }

void NEBClipboard::createGeneralClipboard() {
    auto clipboard = NEBObject::create<NEBClipboard>();
    generalClipboardSlot() = clipboard;
    auto store = aeris::SharedObject::getLocal(kGeneralClipboardStore);
    // The entries are copied out of the store (rather than living in its arrays) so each
    // is kept once; anything malformed or repeated in the store is passed over.
    for (const Value& info : store->data().get("formatInfos").items()) {
        if (!info.isMap() || !info.get("format").isString() || !keptAcrossRuns(info)) continue;
        const std::string format = info.get("format").asString();
        if (clipboard->hasFormat(format)) continue;
        clipboard->iFormatInfos.push_back(
            Value::map({{"format", format}, {"coreType", info.get("coreType")}, {"data", info.get("data").clone()}}));
        clipboard->iFormats.push_back(format);
    }
    clipboard->keepGeneralEntries();
}

void NEBClipboard::keepGeneralEntries() const {
    if (!isGeneralClipboard()) return;
    auto store = aeris::SharedObject::getLocal(kGeneralClipboardStore);
    Value infos = Value::array();
    Value formats = Value::array();
    for (const Value& info : iFormatInfos) {
        if (!keptAcrossRuns(info)) continue;
        infos.push(Value::map(
            {{"format", info.get("format")}, {"coreType", info.get("coreType")}, {"data", info.get("data")}}));
        formats.push(info.get("format"));
    }
    store->data().set("formatInfos", infos);
    store->data().set("formats", formats);
    store->flush(0);
}

Value NEBClipboard::createFormatInfo(const std::string& format, const std::string& coreType, const Value& data) {
    Value info = Value::map();
    info["format"] = format;
    info["coreType"] = coreType;
    info["data"] = data;
    iFormatInfos.push_back(info);
    iFormats.push_back(format);
    if (coreType != CORE_TYPE_UNKNOWN) keepGeneralEntries();
    return info;
}

Value NEBClipboard::getFormatInfo(const std::string& format) const {
    for (const Value& info : iFormatInfos) {
        if (looseEquals(info.get("format"), Value(format))) return info;
    }
    return Value(nullptr);
}

void NEBClipboard::removeFormatInfo(const std::string& format) {
    for (std::size_t i = 0; i < iFormatInfos.size(); ++i) {
        if (looseEquals(iFormatInfos[i].get("format"), Value(format))) {
            const bool kept = iFormatInfos[i].get("coreType").asString() != CORE_TYPE_UNKNOWN;
            iFormats.erase(iFormats.begin() + static_cast<std::ptrdiff_t>(i));
            iFormatInfos.erase(iFormatInfos.begin() + static_cast<std::ptrdiff_t>(i));
            if (kept) keepGeneralEntries();
            return;
        }
    }
}

void NEBClipboard::clear() {
    iFormats.clear();
    iFormatInfos.clear();
    keepGeneralEntries();
}

bool NEBClipboard::hasFormat(const std::string& format) const { return !getFormatInfo(format).isNull(); }

void NEBClipboard::setData(const std::string& format, const Value& data, const std::string& coreType) {
    Value info = getFormatInfo(format);
    if (info.isNull()) {
        createFormatInfo(format, coreType, data);
    } else {
        const bool wasKept = keptAcrossRuns(info);
        info["coreType"] = coreType;
        info["data"] = data;
        // The store holds copies: an update must reach it too, or the next run pastes
        // the old data.
        if (wasKept || keptAcrossRuns(info)) keepGeneralEntries();
    }
    // Only the general clipboard speaks for the user: a drag's clipboard putting its text
    // there would wipe what the user copied.
    if (!isGeneralClipboard()) return;
    if (coreType == CORE_TYPE_TEXT && data.isString()) aeris::System::setClipboard(data.asString());
    if (coreType == CORE_TYPE_XML && data.isXML()) aeris::System::setClipboard(data.asXML().toString());
    if (coreType == CORE_TYPE_BITMAP) {
        auto runtime = aeris::Clipboard::generalClipboard();
        runtime->clear();
        if (data.isObject()) runtime->setData(aeris::ClipboardFormats::BITMAP_FORMAT, data, true);
    }
}

void NEBClipboard::setByteArrayData(const std::string& format, const std::shared_ptr<aeris::ByteArray>& data) {
    setData(format, data ? Value(data) : Value(nullptr), CORE_TYPE_BYTEARRAY);
}

Value NEBClipboard::getData(const std::string& format) const {
    Value data = getFormatInfo(format).get("data");
    return data.isUndefined() ? Value(nullptr) : data;
}

std::optional<std::string> NEBClipboard::getTextData(const std::string& format) const {
    Value data = getData(format);
    if (!data.isString()) return std::nullopt;
    return data.asString();
}

aeris::XML NEBClipboard::getXMLData(const std::string& format) const { return getData(format).asXML(); }

std::shared_ptr<aeris::ByteArray> NEBClipboard::getByteArrayData(const std::string& format) const {
    return getData(format).asObject<aeris::ByteArray>();
}

namespace {

const std::pair<const char*, const char*> kNEBClipboardFormatMap[] = {
    {NEBClipboard::FORMAT_TEXT, aeris::ClipboardFormats::TEXT_FORMAT},
    {NEBClipboard::FORMAT_HTML, aeris::ClipboardFormats::HTML_FORMAT},
    {NEBClipboard::FORMAT_URL, aeris::ClipboardFormats::URL_FORMAT},
    {NEBClipboard::FORMAT_FILELIST, aeris::ClipboardFormats::FILE_LIST_FORMAT},
    {NEBClipboard::FORMAT_BITMAP, aeris::ClipboardFormats::BITMAP_FORMAT},
};

}  // namespace

NEBAerisClipboard::NEBAerisClipboard() : iAERISClipboard(std::make_shared<aeris::Clipboard>()) {}

std::string NEBAerisClipboard::formatNEBtoAERIS(const std::string& format) {
    for (const auto& [neb, runtime] : kNEBClipboardFormatMap) {
        if (format == neb) return runtime;
    }
    return format;
}

std::string NEBAerisClipboard::formatAERIStoNEB(const std::string& format) {
    for (const auto& [neb, runtime] : kNEBClipboardFormatMap) {
        if (format == runtime) return neb;
    }
    return format;
}

std::shared_ptr<aeris::Clipboard> NEBAerisClipboard::get_clipboard() const {
    return isGeneralClipboard() ? aeris::Clipboard::generalClipboard() : iAERISClipboard;
}

void NEBAerisClipboard::clear() {
    if (auto clipboard = get_clipboard()) clipboard->clear();
}

void NEBAerisClipboard::clearFormat(const std::string& format) {
    if (auto clipboard = get_clipboard()) clipboard->clearData(formatNEBtoAERIS(format));
}

bool NEBAerisClipboard::hasFormat(const std::string& format) const {
    auto clipboard = get_clipboard();
    return clipboard && clipboard->hasFormat(formatNEBtoAERIS(format));
}

void NEBAerisClipboard::setData(const std::string& format, const Value& data, const std::string& coreType) {
    auto clipboard = get_clipboard();
    if (!clipboard) return;
    if (format == FORMAT_FILELIST) {
        // Only files of this machine can go to other programs; anything else is left out.
        const auto& conversion = get_fileListConversion();
        const Value converted = conversion.toRuntime ? conversion.toRuntime(data) : data;
        Value files = Value::array();
        for (const Value& item : converted.items())
            if (item.asObject<aeris::File>()) files.push(item);
        clipboard->setData(aeris::ClipboardFormats::FILE_LIST_FORMAT, files, true);
        return;
    }
    const std::string runtimeFormat = formatNEBtoAERIS(format);
    // The runtime holds texts under its text formats: XML goes there as its text.
    const bool textual = runtimeFormat == aeris::ClipboardFormats::TEXT_FORMAT ||
                         runtimeFormat == aeris::ClipboardFormats::HTML_FORMAT ||
                         runtimeFormat == aeris::ClipboardFormats::URL_FORMAT;
    const Value stored = data.isXML() && textual ? Value(data.asXML().toString()) : data;
    clipboard->setData(runtimeFormat, stored, true);
    const bool text = coreType == CORE_TYPE_TEXT && format != FORMAT_TEXT;
    if (text || coreType == CORE_TYPE_XML) {
        clipboard->setData(aeris::ClipboardFormats::TEXT_FORMAT, data.isXML() ? Value(data.asXML().toString()) : data);
    }
}

Value NEBAerisClipboard::getData(const std::string& format) const {
    auto clipboard = get_clipboard();
    if (!clipboard) return Value(nullptr);
    if (format == FORMAT_FILELIST) {
        Value files =
            clipboard->getData(aeris::ClipboardFormats::FILE_LIST_FORMAT, aeris::ClipboardTransferMode::CLONE_ONLY);
        if (!files.isArray()) files = Value::array();
        const auto& conversion = get_fileListConversion();
        return conversion.fromRuntime ? conversion.fromRuntime(files) : files;
    }
    Value data = clipboard->getData(formatNEBtoAERIS(format));
    return data.isUndefined() ? Value(nullptr) : data;
}

}  // namespace neb
