#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"

namespace aeris {

// Where the general clipboard keeps its text: the desktop's clipboard once the window
// layer plugs one in (Clipboard::setSystemTextBackend), an in-process store before.
// Main thread only.
class ClipboardTextBackend {
public:
    virtual ~ClipboardTextBackend() = default;
    // The text on the clipboard, nullopt when it holds none.
    virtual std::optional<std::string> text() = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void clear() = 0;

    // Formats beyond text that this backend carries to and from other programs (the
    // window layer's X11 clipboard: BITMAP, FILE_LIST, HTML and URL). None by default.
    virtual bool carries(const std::string& format) const {
        (void)format;
        return false;
    }
    // Offers these formats' data (as Clipboard keeps it) beside the text, replacing what
    // was offered before.
    virtual void offer(const std::vector<std::pair<std::string, Value>>& data) { (void)data; }
    // What another program offers in a carried format now; null when it offers none (or
    // when we own the clipboard: our own data is kept by Clipboard).
    virtual Value foreign(const std::string& format) {
        (void)format;
        return Value(nullptr);
    }
    // Whether another program offers a carried format now, without fetching it.
    virtual bool foreignHas(const std::string& format) { return !foreign(format).isNullOrUndefined(); }
    // Changes each time another program takes the clipboard over: what Clipboard keeps
    // from an earlier copy of ours is then stale.
    virtual uint64_t generation() const { return 0; }
};

}  // namespace aeris
