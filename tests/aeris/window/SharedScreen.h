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

}  // namespace aeris
