#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/core/Value.h"
#include "aeris/io/ClipboardTransferMode.h"

namespace aeris {

class ClipboardTextBackend;

// Data offered for pasting or dropping, under one or more formats (ClipboardFormats or
// names of the application's own).
//
// The general clipboard (generalClipboard()) is the user's copy-and-paste clipboard: its
// text lives on the system text backend, so it reaches other applications, and so do the
// formats the backend carries (on X11: BITMAP as PNG, FILE_LIST and URL as URI lists,
// HTML); the other formats (rich text, custom ones) stay in this process. When the system clipboard
// changes behind our back (something else was copied), the formats kept here belong to
// an older copy and are dropped; a carried format is then read from the other program. Other Clipboard objects
// (those of drags) keep everything in process.
//
// Data types: texts for TEXT, HTML, RICH_TEXT and URL; an array of File objects for
// FILE_LIST; an object (a bitmap) for BITMAP; anything for other formats. setData with
// null or with data of the wrong type stores nothing and answers false.
//
// Main thread only.
class Clipboard : public Object {
public:
    static std::shared_ptr<Clipboard> generalClipboard();
    // Null puts back the in-process text store.
    static void setSystemTextBackend(std::shared_ptr<ClipboardTextBackend> backend);
    static std::shared_ptr<ClipboardTextBackend> systemTextBackend();

    Clipboard();
    ~Clipboard() override;

    std::vector<std::string> formats() const;
    bool hasFormat(const std::string& format) const;
    bool setData(const std::string& format, const Value& data, bool serializable = true);
    // Null when the format is absent. The clone modes give independent copies of arrays
    // and maps (file lists get new File objects); CLONE_ONLY gives null for data stored
    // as not serializable.
    Value getData(const std::string& format,
                  const std::string& transferMode = ClipboardTransferMode::ORIGINAL_PREFERRED) const;
    void clear();
    void clearData(const std::string& format);

    std::string className() const override { return "Clipboard"; }

private:
    struct Entry {
        std::string format;
        Value data;
        bool serializable;
    };

    bool isGeneral() const;
    // The general clipboard: forgets the formats kept here when the system text moved on.
    void followSystem() const;
    void noteSystemText() const;

    mutable std::vector<Entry> entries_;
    void offerCarried() const;

    mutable std::optional<std::string> lastSystemText_;
    mutable uint64_t lastGeneration_ = 0;
};

}  // namespace aeris
