#pragma once

#include "aeris/display/Rectangle.h"

namespace aeris {

// The runtime's Screen: the display the window is on, in stage pixels. `visibleBounds`
// leaves out what the desktop reserves (panels, docks). Without a window, the screen
// Capabilities reports, all of it visible. Main thread only.
class Screen {
public:
    static Screen mainScreen();

    const Rectangle& bounds() const { return bounds_; }
    const Rectangle& visibleBounds() const { return visibleBounds_; }
    int colorDepth() const { return 24; }

    // The window layer reports the display it is on; `forget` when it closes.
    static void setMainScreen(const Rectangle& bounds, const Rectangle& visibleBounds);
    static void forget();

private:
    Rectangle bounds_;
    Rectangle visibleBounds_;
};

}  // namespace aeris
