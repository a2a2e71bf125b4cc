#include "neb/core/NEBClipboard.h"

#include <utility>

#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/ClipboardTransferMode.h"

namespace neb {

Value NEBClipboard::createFormatInfo(const std::string& format, const std::string& coreType, const Value& data) {
    Value info = Value::map();
    info["format"] = format;
    info["coreType"] = coreType;
    info["data"] = data;
    iFormatInfos.push_back(info);
    iFormats.push_back(format);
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
            iFormats.erase(iFormats.begin() + static_cast<std::ptrdiff_t>(i));
            iFormatInfos.erase(iFormatInfos.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void NEBClipboard::clear() {
    iFormats.clear();
    iFormatInfos.clear();
}

bool NEBClipboard::hasFormat(const std::string& format) const { return !getFormatInfo(format).isNull(); }

void NEBClipboard::setData(const std::string& format, const Value& data, const std::string& coreType) {
    Value info = getFormatInfo(format);
    if (info.isNull()) {
        createFormatInfo(format, coreType, data);
        return;
    }
    info["coreType"] = coreType;
    info["data"] = data;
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

void NEBAerisClipboard::clear() {
    if (iAERISClipboard) iAERISClipboard->clear();
}

void NEBAerisClipboard::clearFormat(const std::string& format) {
    if (iAERISClipboard) iAERISClipboard->clearData(formatNEBtoAERIS(format));
}

bool NEBAerisClipboard::hasFormat(const std::string& format) const {
    return iAERISClipboard && iAERISClipboard->hasFormat(formatNEBtoAERIS(format));
}

void NEBAerisClipboard::setData(const std::string& format, const Value& data, const std::string& coreType) {
    if (!iAERISClipboard) return;
    iAERISClipboard->setData(formatNEBtoAERIS(format), data);
    const bool text = coreType == CORE_TYPE_TEXT && format != FORMAT_TEXT;
    if (text || coreType == CORE_TYPE_XML) {
        iAERISClipboard->setData(aeris::ClipboardFormats::TEXT_FORMAT, data.isXML() ? Value(data.asString()) : data);
    }
}

Value NEBAerisClipboard::getData(const std::string& format) const {
    if (!iAERISClipboard) return Value(nullptr);
    if (format == FORMAT_FILELIST) {
        Value files = iAERISClipboard->getData(aeris::ClipboardFormats::FILE_LIST_FORMAT,
                                               aeris::ClipboardTransferMode::CLONE_ONLY);
        return files.isArray() ? files : Value::array();
    }
    return iAERISClipboard->getData(formatNEBtoAERIS(format));
}

}  // namespace neb
