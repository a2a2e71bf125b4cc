#pragma once

// The test camera's colour bars (LUMORA_TEST_CAMERAS=videotestsrc:smpte:...) in a capture.

#include <algorithm>
#include <cstdint>

#include "support/Picture.h"

namespace lumora::test {

// Whether the bars show between rows y0 and y1: yellow, cyan and magenta (which of red,
// green and blue are lit) each in more than 40 of the pixels sampled four apart.
inline bool cameraBarsShown(const Picture& p, int y0, int y1) {
    auto lit = [](std::uint32_t c) {
        return ((c >> 16 & 0xFF) > 0x80) << 2 | ((c >> 8 & 0xFF) > 0x80) << 1 | ((c & 0xFF) > 0x80);
    };
    int yellow = 0, cyan = 0, magenta = 0;
    for (int y = std::max(0, y0); y < std::min(p.height, y1); y += 4)
        for (int x = 0; x < p.width; x += 4) {
            const int l = lit(p.at(x, y));
            yellow += l == 6;
            cyan += l == 3;
            magenta += l == 5;
        }
    return yellow > 40 && cyan > 40 && magenta > 40;
}

// The same for the bars' middle, cyan, green and magenta: what a picture cut at its sides
// to fill a tall window keeps.
inline bool cameraMiddleBarsShown(const Picture& p, int y0, int y1) {
    int cyan = 0, green = 0, magenta = 0;
    for (int y = std::max(0, y0); y < std::min(p.height, y1); y += 4)
        for (int x = 0; x < p.width; x += 4) {
            const std::uint32_t c = p.at(x, y);
            const bool r = (c >> 16 & 0xFF) > 0x80, g = (c >> 8 & 0xFF) > 0x80, b = (c & 0xFF) > 0x80;
            cyan += !r && g && b;
            green += !r && g && !b;
            magenta += r && !g && b;
        }
    return cyan > 40 && green > 40 && magenta > 40;
}

}  // namespace lumora::test
