#include "aeris/window/Screen.h"

#include <optional>

#include "aeris/io/Capabilities.h"

namespace aeris {

namespace {

struct Reported {
    Rectangle bounds, visible;
};

std::optional<Reported>& reported() {
    static std::optional<Reported> r;
    return r;
}

}  // namespace

Screen Screen::mainScreen() {
    Screen s;
    if (const auto& r = reported()) {
        s.bounds_ = r->bounds;
        s.visibleBounds_ = r->visible;
    } else {
        s.bounds_ = Rectangle(0, 0, Capabilities::screenResolutionX(), Capabilities::screenResolutionY());
        s.visibleBounds_ = s.bounds_;
    }
    return s;
}

void Screen::setMainScreen(const Rectangle& bounds, const Rectangle& visibleBounds) {
    reported() = Reported{bounds, visibleBounds};
}

void Screen::forget() { reported().reset(); }

}  // namespace aeris
