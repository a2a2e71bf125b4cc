#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class ByteArray;
class Clipboard;
}  // namespace aeris

namespace neb {

// The framework's clipboard: entries of data under format names, each with a core type
// that says how the data is held. Drag messages carry one with the dragged data.
//
// The general clipboard (generalClipboard) is the application's copy-and-paste clipboard.
// Made by this class, it keeps its text, XML and byte-array entries in the local shared
// entry "NEBGeneralClipboard" so they outlive the run (once each; bitmaps and entries of
// an unknown core type stay in the run), puts text and XML on the system clipboard and
// bitmaps on the runtime's general clipboard. The Aeris driver installs an
// NEBAerisClipboard instead, which keeps everything on the runtime's clipboard.
class NEBClipboard : public NEBMessageHandler {
public:
    static constexpr const char* CORE_TYPE_TEXT = "NEBCoreTypeText";
    static constexpr const char* CORE_TYPE_XML = "NEBCoreTypeXML";
    static constexpr const char* CORE_TYPE_BYTEARRAY = "NEBCoreTypeByteArray";
    static constexpr const char* CORE_TYPE_UNKNOWN = "NEBCoreTypeUnknown";
    static constexpr const char* CORE_TYPE_BITMAP = "NEBCoreTypeBitmap";
    static constexpr const char* FORMAT_TEXT = "neb:text";
    static constexpr const char* FORMAT_HTML = "neb:html";
    static constexpr const char* FORMAT_BITMAP = "neb:bitmap";
    static constexpr const char* FORMAT_URL = "neb:url";
    static constexpr const char* FORMAT_FILELIST = "neb:fileList";

    virtual const std::vector<std::string>& get_formats() const { return iFormats; }
    // Appends an entry {"format", "coreType", "data"} and returns it.
    virtual Value createFormatInfo(const std::string& format, const std::string& coreType, const Value& data);
    // The first entry of the format, or null.
    virtual Value getFormatInfo(const std::string& format) const;
    virtual void removeFormatInfo(const std::string& format);
    virtual void clear();
    virtual void clearFormat(const std::string& format) { removeFormatInfo(format); }
    virtual bool hasFormat(const std::string& format) const;
    // Replaces the data of an existing entry in place, or adds one.
    virtual void setData(const std::string& format, const Value& data, const std::string& coreType = CORE_TYPE_UNKNOWN);
    void setXMLData(const std::string& format, const aeris::XML& data) { setData(format, data, CORE_TYPE_XML); }
    void setTextData(const std::string& format, const std::string& data) { setData(format, data, CORE_TYPE_TEXT); }
    void setByteArrayData(const std::string& format, const std::shared_ptr<aeris::ByteArray>& data);
    // Null when the format is absent.
    virtual Value getData(const std::string& format) const;
    // Null (an empty optional, a null XML, a null pointer) when the data is of another kind.
    std::optional<std::string> getTextData(const std::string& format) const;
    aeris::XML getXMLData(const std::string& format) const;
    std::shared_ptr<aeris::ByteArray> getByteArrayData(const std::string& format) const;

    // Made by createGeneralClipboard on first use.
    static std::shared_ptr<NEBClipboard> get_generalClipboard();
    static void set_generalClipboard(const std::shared_ptr<NEBClipboard>& clipboard);
    // A base-class general clipboard holding the entries kept from earlier runs.
    static void createGeneralClipboard();
    static void resetForTesting();

    std::string className() const override { return "NEBClipboard"; }

protected:
    bool isGeneralClipboard() const;
    // Rewrites the kept entries of the general clipboard from the entry list.
    void keepGeneralEntries() const;

    std::vector<std::string> iFormats;
    std::vector<Value> iFormatInfos;
};

using NEBClipboardPtr = std::shared_ptr<NEBClipboard>;

// A clipboard that keeps its data on a runtime clipboard (a native drag's), mapping the
// framework's format names onto the runtime's; other names pass unchanged. The entry
// lists of the base stay empty. As the general clipboard it works on the runtime's general
// clipboard, which reaches the desktop. A file list reads and writes runtime File objects
// (elements that are not files are left out) unless a file-list conversion is installed:
// the file-system layer installs one that takes and gives framework files.
class NEBAerisClipboard : public NEBClipboard {
public:
    // Framework file list -> runtime files (may raise; nothing is put then), and runtime
    // files -> framework file list. Class-wide; empty members pass the list unchanged.
    struct FileListConversion {
        std::function<Value(const Value&)> toRuntime;
        std::function<Value(const Value&)> fromRuntime;
    };
    static void set_fileListConversion(FileListConversion conversion);
    static const FileListConversion& get_fileListConversion();

    NEBAerisClipboard();

    static std::string formatNEBtoAERIS(const std::string& format);
    static std::string formatAERIStoNEB(const std::string& format);

    // The runtime's general clipboard while this is the general clipboard, else its own.
    virtual std::shared_ptr<aeris::Clipboard> get_clipboard() const;
    virtual void set_clipboard(const std::shared_ptr<aeris::Clipboard>& clipboard) { iAERISClipboard = clipboard; }

    void clear() override;
    void clearFormat(const std::string& format) override;
    bool hasFormat(const std::string& format) const override;
    // Text and XML also go under the runtime's text format.
    void setData(const std::string& format, const Value& data,
                 const std::string& coreType = CORE_TYPE_UNKNOWN) override;
    Value getData(const std::string& format) const override;

    std::string className() const override { return "NEBAerisClipboard"; }

protected:
    std::shared_ptr<aeris::Clipboard> iAERISClipboard;
};

}  // namespace neb
