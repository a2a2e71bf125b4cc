/*
 * Holds two process-wide values, whether a touch screen is present and the input mode; they are
 * independent, so a mode can be chosen before any touch screen is known.
 */
#include "aeris/window/Multitouch.h"

namespace aeris {

namespace {

struct TouchState {
    bool present = false;
    std::string mode = MultitouchInputMode::TOUCH_POINT;
};

TouchState& touchState() {
    static TouchState s;
    return s;
}

}  // namespace

bool Multitouch::supportsTouchEvents() { return touchState().present; }

// Ten is a fixed answer, not asked of the hardware.
int Multitouch::maxTouchPoints() { return touchState().present ? 10 : 0; }

std::string Multitouch::inputMode() { return touchState().mode; }

void Multitouch::setInputMode(const std::string& mode) {
    if (mode == MultitouchInputMode::GESTURE || mode == MultitouchInputMode::NONE ||
        mode == MultitouchInputMode::TOUCH_POINT)
        touchState().mode = mode;
}

void Multitouch::setTouchScreenPresent(bool present) { touchState().present = present; }

}  // namespace aeris
