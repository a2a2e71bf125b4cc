#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "aeris/display/BitmapData.h"
#include "support/Hex.h"

namespace aeris::test {

using lumora::test::hex;

// A transparent bitmap with the given straight pixels set.
struct Px {
    int x, y;
    uint32_t argb;
};
inline std::shared_ptr<BitmapData> bitmap(int w, int h, std::initializer_list<Px> pixels, bool transparent = true,
                                          uint32_t fill = 0) {
    auto b = std::make_shared<BitmapData>(w, h, transparent, fill);
    for (const Px& p : pixels) b->setPixel32(p.x, p.y, p.argb);
    return b;
}

}  // namespace aeris::test

#include <cairo.h>

#include "aeris/display/Stage.h"

namespace aeris::test {

// The stage's pixel after the last frame (opaque, so straight and stored agree).
inline uint32_t stagePixel(Stage& stage, int x, int y) {
    cairo_surface_t* s = stage.surface();
    cairo_surface_flush(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    return reinterpret_cast<const uint32_t*>(d + size_t(y) * cairo_image_surface_get_stride(s))[x];
}

// Channels within a tolerance (anti-aliasing, rounding of gradients).
inline bool near(uint32_t a, uint32_t b, int tol) {
    for (int sh = 0; sh < 32; sh += 8) {
        int d = int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF);
        if (d < -tol || d > tol) return false;
    }
    return true;
}

}  // namespace aeris::test
