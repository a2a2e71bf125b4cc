#pragma once

#include <string>

namespace aeris {

// The runtime's system services.
class System {
public:
    // Replaces the general clipboard's content with this text.
    static void setClipboard(const std::string& text);
};

}  // namespace aeris
