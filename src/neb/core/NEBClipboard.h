#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class Clipboard;
}

namespace neb {

// The framework's clipboard: entries of data under format names, each with a core type
// that says how the data is held. Drag messages carry one with the dragged data.
//
// This is the entry list itself; the general clipboard (its persistence and the system
// clipboard) builds on it.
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
    // Null when the format is absent.
    virtual Value getData(const std::string& format) const;
    // Null (an empty optional) when the data is not text.
    std::optional<std::string> getTextData(const std::string& format) const;

    std::string className() const override { return "NEBClipboard"; }

protected:
    std::vector<std::string> iFormats;
    std::vector<Value> iFormatInfos;
};

using NEBClipboardPtr = std::shared_ptr<NEBClipboard>;

// A clipboard that keeps its data on a runtime clipboard (a native drag's), mapping the
// framework's format names onto the runtime's; other names pass unchanged. The entry
// lists of the base stay empty. A file list reads and writes runtime File objects.
class NEBAerisClipboard : public NEBClipboard {
public:
    NEBAerisClipboard();

    static std::string formatNEBtoAERIS(const std::string& format);
    static std::string formatAERIStoNEB(const std::string& format);

    virtual std::shared_ptr<aeris::Clipboard> get_clipboard() const { return iAERISClipboard; }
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
