#include "aeris/window/Multitouch.h"

namespace aeris {

namespace {

struct TouchState {
    bool present = false;
    std::string mode = MultitouchInputMode::TOUCH_POINT;
};

TouchState& state() {
    static TouchState s;
    return s;
}

}  // namespace

bool Multitouch::supportsTouchEvents() { return state().present; }

int Multitouch::maxTouchPoints() { return state().present ? 10 : 0; }

std::string Multitouch::inputMode() { return state().mode; }

void Multitouch::setInputMode(const std::string& mode) {
    if (mode == MultitouchInputMode::GESTURE || mode == MultitouchInputMode::NONE ||
        mode == MultitouchInputMode::TOUCH_POINT)
        state().mode = mode;
}

void Multitouch::setTouchScreenPresent(bool present) { state().present = present; }

}  // namespace aeris
