#pragma once

#include <string>

#include "support/VirtualScreen.h"

namespace aeris {

// SDL keeps its connection to the first X server it opens for the rest of the process, so
// the screen tests of this binary share one private Xvfb (640 x 480).
inline lumora::test::VirtualScreen& sharedScreen(const std::string& xvfb) {
    static lumora::test::VirtualScreen screen(xvfb);
    return screen;
}

// Points SDL at the shared screen for the guard's lifetime.
inline void useScreen(lumora::test::EnvGuard& env, const lumora::test::VirtualScreen& screen) {
    env.set("DISPLAY", screen.display().c_str());
    env.set("WAYLAND_DISPLAY", nullptr);
    env.set("LUMORA_HEADLESS", nullptr);
    env.set("SDL_VIDEODRIVER", "x11");
    // The private server has no desktop bus; keep SDL's bus helpers (screen saver, input
    // method) from looking for one or reaching the user's.
    env.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

}  // namespace aeris
