#pragma once

// Building blocks shared by the BitmapData operations. Not part of the public interface.

#include <cstdint>

#include "aeris/display/PixelMath.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris::pixelarea {

// A whole-pixel coordinate: floor, kept within ±1e9 (NaN counts as 0).
int toPixel(double v);

// A copy of w × h pixels from (sx, sy) of a source to (dx, dy) of a destination.
struct Copy {
    int sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};
// sourceRect of a sw × sh source to destPoint of a dw × dh destination, clipped to both.
Copy clip(const Rectangle& sourceRect, const Point& destPoint, int sw, int sh, int dw, int dh);

// Storage ↔ straight conversions by table: the same results as pixel::premultiply and
// pixel::unpremultiply without the divisions.
const uint8_t* unpremultiplyTable();  // [alpha · 256 + channel]
const uint8_t* premultiplyTable();    // [alpha · 256 + channel]

inline uint32_t straight(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    const uint8_t* t = unpremultiplyTable() + a * 256;
    return pixel::pack(a, t[pixel::red(p)], t[pixel::green(p)], t[pixel::blue(p)]);
}

inline uint32_t stored(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    const uint8_t* t = premultiplyTable() + a * 256;
    return pixel::pack(a, t[pixel::red(argb)], t[pixel::green(argb)], t[pixel::blue(argb)]);
}

}  // namespace aeris::pixelarea
