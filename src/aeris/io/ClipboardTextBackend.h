#pragma once

#include <optional>
#include <string>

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
};

}  // namespace aeris
