#pragma once

#include "aeris/io/ClipboardTextBackend.h"

namespace aeris {

// The desktop's clipboard text, through SDL; plugged into Clipboard while a window is
// open. Main thread only.
class SystemClipboardText : public ClipboardTextBackend {
public:
    std::optional<std::string> text() override;
    void setText(const std::string& text) override;
    void clear() override;
};

}  // namespace aeris
