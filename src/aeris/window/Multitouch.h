#pragma once

#include <string>
#include <vector>

namespace aeris {

struct MultitouchInputMode {
    static constexpr const char* GESTURE = "gesture";
    static constexpr const char* NONE = "none";
    static constexpr const char* TOUCH_POINT = "touchPoint";
};

// What the touch hardware offers and how touches reach the stage. With input mode NONE
// the window turns touches into mouse events only (the first finger down), as the
// runtime does; otherwise touch events are sent and the stage adds mouse events for the
// primary touch. Main thread only.
class Multitouch {
public:
    // A touch screen is attached (the window asks the system; a touch seen counts too).
    static bool supportsTouchEvents();
    static bool supportsGestureEvents() { return false; }
    static std::vector<std::string> supportedGestures() { return {}; }
    static int maxTouchPoints();
    static std::string inputMode();
    // Unknown names are ignored; GESTURE is kept but gestures are not recognised.
    static void setInputMode(const std::string& mode);

    // Set by the window layer (and by tests standing in for a touch screen).
    static void setTouchScreenPresent(bool present);
};

}  // namespace aeris
