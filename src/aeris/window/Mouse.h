#pragma once

#include <string>

namespace aeris {

// Names of the pointer shapes Mouse::setCursor takes.
struct MouseCursor {
    static constexpr const char* AUTO = "auto";
    static constexpr const char* ARROW = "arrow";
    static constexpr const char* BUTTON = "button";
    static constexpr const char* HAND = "hand";
    static constexpr const char* IBEAM = "ibeam";
    // The framework's further shapes (its ids "beamCursor", "splitSizeHCursor", ... name
    // them too): a text beam, a cross hair, left-right and up-down sizing, and busy.
    static constexpr const char* BEAM = "beam";
    static constexpr const char* CROSS = "cross";
    static constexpr const char* SPLIT_SIZE_H = "splitSizeH";
    static constexpr const char* SPLIT_SIZE_V = "splitSizeV";
    static constexpr const char* BUSY = "busy";
};

// The system pointer over the window: shown or hidden, and its shape. The state holds
// without a window too and is applied when one opens. Main thread only.
class Mouse {
public:
    static bool supportsCursor();
    static bool supportsNativeCursor() { return false; }
    static void hide();
    static void show();
    static bool isHidden();
    static std::string cursor();
    // Takes the names above, and the framework's ids with "Cursor" after them
    // ("splitSizeHCursor"; "waitCursor" is BUSY); cursor() then answers the plain name.
    // Unknown names count as AUTO. Each shows the matching system pointer.
    static void setCursor(const std::string& name);

    // Applies the state to the system pointer while a window is open (attach to detach);
    // without one the system is not asked, so a display that went away is never reached.
    static void apply();
    // A window opened: the state applies from now on.
    static void attach();
    // The window is closing: let go of the system pointer shapes made for it.
    static void detach();
    static void setPointerPresent(bool present);
};

}  // namespace aeris
