#pragma once

#include "aeris/display/Rectangle.h"

namespace aeris {

// Whole pixels [x0, x1) × [y0, y1): the one integer box of the display code (bitmap
// operations, the renderer's clips and groups).
struct IntBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    IntBox intersect(const IntBox& o) const;
    IntBox grow(int left, int top, int right, int bottom) const {
        return IntBox{x0 - left, y0 - top, x1 + right, y1 + bottom};
    }
    Rectangle rect() const { return Rectangle(x0, y0, x1 - x0, y1 - y0); }

    // The pixels a rectangle covers as the bitmap operations read it: both edges floored,
    // kept within ±1e9 (NaN counts as 0).
    static IntBox floorOf(const Rectangle& r);
    // The same, clipped to a width × height bitmap.
    static IntBox floorOf(const Rectangle& r, int width, int height) {
        return floorOf(r).intersect(IntBox{0, 0, width, height});
    }
    // The smallest box holding a rectangle (edges rounded outward, kept within ±1e8); empty
    // for a rectangle without area.
    static IntBox around(const Rectangle& r);
};

}  // namespace aeris
