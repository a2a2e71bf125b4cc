#pragma once

#include <string>

namespace aeris {

// How Window::open shows a stage.
struct WindowOptions {
    std::string title = "Lumora";
    // Window size in points; 0 takes the stage's size.
    int width = 0;
    int height = 0;
    bool resizable = true;
    // Ask for the display's full pixel density (the stage then has more pixels than the
    // window has points; Window::scaleFactor tells how many).
    bool highDpi = true;
    // Run without a window even where a display exists. LUMORA_HEADLESS=1 does the same.
    bool headless = false;
    // Stage pixels per point when headless (a window measures its own).
    double headlessScale = 1;
    // Present through SDL's software renderer instead of the accelerated one.
    bool softwareRenderer = false;
    // How often the loop collects window events, in ms of loop time.
    double pollIntervalMs = 4;
};

}  // namespace aeris
