#pragma once

// The private X server of the ui tests that show real windows. The window system stays
// connected once a window was shown, so every such test in the program uses this one
// server, which lives as long as the program.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "aeris/window/Window.h"
#include "support/Picture.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"

namespace ui::test {

inline const lumora::test::VirtualScreen& sharedScreen(const std::string& xvfb) {
    static lumora::test::VirtualScreen screen(xvfb, "800x600x24");
    return screen;
}

using lumora::test::captureWindow;

}  // namespace ui::test
