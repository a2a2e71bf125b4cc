// The "utils" context's clipboards and property lists. "general" is the runtime's
// general clipboard (its text reaches other applications); any other name is a clipboard
// of this application, made on first use and kept for the run. Formats: "image" (a
// bitmap), "text", "binary" (bytes). Stored values are copies, so the caller may change
// its bitmap or bytes afterwards; what is handed out is a copy too.

#include <plist/plist.h>

#include <map>
#include <memory>

#include "aeris/core/ClassState.h"
#include "aeris/ext/ByteArrayLock.h"
#include "aeris/ext/NativeContext.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/NativeObjects.h"

namespace extension::native {

using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using ClipboardArgs = std::span<const NativeValue>;

namespace {

constexpr const char* kBinaryFormat = "com.orvane.lumora.binary";

std::map<std::string, std::shared_ptr<aeris::Clipboard>>& namedClipboards() {
    static std::map<std::string, std::shared_ptr<aeris::Clipboard>> clipboards;
    return clipboards;
}
void forgetNamedClipboards() { namedClipboards().clear(); }
const aeris::ClassState::Entry kNamedClipboardsState(&forgetNamedClipboards);

std::shared_ptr<aeris::Clipboard> clipboardOf(const NativeValue& name) {
    std::string text;
    if (name.toUTF8(text) != NativeStatus::Ok || text.empty()) return nullptr;
    if (text == "general") return aeris::Clipboard::generalClipboard();
    auto& slot = namedClipboards()[text];
    if (!slot) slot = std::make_shared<aeris::Clipboard>();
    return slot;
}

// The runtime format of one of the three names; null for any other.
const char* formatOf(const NativeValue& name) {
    std::string text;
    if (name.toUTF8(text) != NativeStatus::Ok) return nullptr;
    if (text == "image") return aeris::ClipboardFormats::BITMAP_FORMAT;
    if (text == "text") return aeris::ClipboardFormats::TEXT_FORMAT;
    if (text == "binary") return kBinaryFormat;
    return nullptr;
}

// A copy of the value in the form the format stores; false when it has another type.
bool storedForm(const char* format, const NativeValue& data, NativeValue& out) {
    if (format == aeris::ClipboardFormats::BITMAP_FORMAT) return copyBitmap(data, out);
    if (format == kBinaryFormat) return copyByteArray(data, out);
    std::string text;
    if (data.toUTF8(text) != NativeStatus::Ok) return false;
    out = NativeValue::fromUTF8(text);
    return true;
}

NativeValue clipboardHasFormat(NativeContext&, ClipboardArgs args) {
    auto clipboard = clipboardOf(argument(args, 0));
    const char* format = formatOf(argument(args, 1));
    return NativeValue::fromBool(clipboard && format && clipboard->hasFormat(format));
}

NativeValue clipboardSetFormatData(NativeContext&, ClipboardArgs args) {
    auto clipboard = clipboardOf(argument(args, 0));
    const char* format = formatOf(argument(args, 1));
    if (!clipboard || !format) return NativeValue::null();
    if (argument(args, 2).isNull()) {
        clipboard->clearData(format);
        return NativeValue::null();
    }
    NativeValue stored;
    if (!storedForm(format, argument(args, 2), stored)) return NativeValue::null();
    clipboard->clear();
    clipboard->setData(format, stored.value(), false);
    return NativeValue::null();
}

NativeValue clipboardSetMultiData(NativeContext&, ClipboardArgs args) {
    auto clipboard = clipboardOf(argument(args, 0));
    if (!clipboard) return NativeValue::null();
    const char* formats[] = {aeris::ClipboardFormats::TEXT_FORMAT, aeris::ClipboardFormats::BITMAP_FORMAT,
                             kBinaryFormat};
    NativeValue stored[3];
    for (int i = 0; i < 3; ++i)
        if (!argument(args, std::size_t(i) + 1).isNull() &&
            !storedForm(formats[i], argument(args, std::size_t(i) + 1), stored[i]))
            return NativeValue::null();
    clipboard->clear();
    for (int i = 0; i < 3; ++i)
        if (!stored[i].isNull()) clipboard->setData(formats[i], stored[i].value(), false);
    return NativeValue::null();
}

NativeValue clipboardGetFormatData(NativeContext&, ClipboardArgs args) {
    auto clipboard = clipboardOf(argument(args, 0));
    const char* format = formatOf(argument(args, 1));
    if (!clipboard || !format || !clipboard->hasFormat(format)) return NativeValue::null();
    const NativeValue stored(clipboard->getData(format));
    NativeValue out;
    if (format == aeris::ClipboardFormats::TEXT_FORMAT)
        return stored.type() == NativeValue::Type::String ? stored : NativeValue::null();
    return storedForm(format, stored, out) ? out : NativeValue::null();
}

// Any property list the library reads (binary or XML), written back as XML text.
NativeValue plistToXMLString(NativeContext&, ClipboardArgs args) {
    aeris::ext::ByteArrayLock in;
    if (!lockBytes(argument(args, 0), in) || in.length() == 0 || in.length() > 0xFFFFFFFFu) return NativeValue::null();
    plist_t plist = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(in.bytes()), std::uint32_t(in.length()), &plist);
    if (!plist) return NativeValue::null();
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(plist, &xml, &length);
    plist_free(plist);
    if (!xml) return NativeValue::null();
    NativeValue text = NativeValue::fromUTF8(std::string_view(xml, length));
    plist_to_xml_free(xml);
    return text;
}

}  // namespace

std::vector<aeris::ext::NativeFunctionEntry> clipboardFunctions() {
    return {
        {"clipboardHasFormat", clipboardHasFormat},       {"clipboardSetFormatData", clipboardSetFormatData},
        {"clipboardSetMultiData", clipboardSetMultiData}, {"clipboardGetFormatData", clipboardGetFormatData},
        {"plistToXMLString", plistToXMLString},
    };
}

}  // namespace extension::native
