#pragma once

// A window's picture read from the X server over one connection kept open, as xwd takes it
// (the window by its title, its border, clipped to the screen), without a process and a
// file at every capture: a screen test's waits capture ten times a second.

#include <memory>
#include <string>

#include "support/Picture.h"

namespace lumora::test {

class WindowGrab {
public:
    explicit WindowGrab(std::string display);
    ~WindowGrab();
    WindowGrab(const WindowGrab&) = delete;
    WindowGrab& operator=(const WindowGrab&) = delete;

    // The window titled `name` into `into`, whose memory a picture of the same size reuses.
    // False when no such window is shown, or when the server has not answered within
    // `seconds` (the connection is then dropped and made again at the next grab); `why`
    // says which.
    bool grab(const std::string& name, Picture& into, std::string& why, int seconds = 20);

private:
    struct Connection;
    std::string display_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace lumora::test
