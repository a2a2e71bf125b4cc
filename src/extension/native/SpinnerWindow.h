#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extension/native/ServiceNatives.h"

namespace extension::native {

// One spinner's X11 child window over the stage, drawn by a thread of its own on its own X
// connection, so it turns while the script thread is busy. The picture under it is the
// stage's last one, handed over when it is placed.
class SpinnerWindow {
public:
    struct Placement {
        SpinnerGeometry geometry;
        int startDelayMs = 0;
        bool drawBack = false;
        int left = 0, top = 0;  // window pixels in the parent
        double scale = 1;       // window pixels per point
        int side = 0;           // window pixels
        std::vector<std::uint32_t> background;  // side x side premultiplied ARGB words
    };
    // None when the server or the parent window cannot be reached.
    static std::unique_ptr<SpinnerWindow> open(const std::string& display, std::uint32_t parent, Placement placement,
                                               bool hidden);
    virtual ~SpinnerWindow() = default;
    // The animation starts again from its first step.
    virtual void place(Placement placement) = 0;
    virtual void setHidden(bool hidden) = 0;

    // Tests: waits until the windows together have painted `frames` frames since the
    // process began, at most `maxWaitMs`; false when they did not.
    static bool waitForFrames(long frames, int maxWaitMs);
};

}  // namespace extension::native
