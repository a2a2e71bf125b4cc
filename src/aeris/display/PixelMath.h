#pragma once

#include <cstdint>

// Pixel words are 0xAARRGGBB with colour premultiplied by alpha, the layout of a cairo
// ARGB32 image (bytes B, G, R, A in memory on little-endian machines).
namespace aeris::pixel {

inline uint32_t alpha(uint32_t p) { return p >> 24; }
inline uint32_t red(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t green(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t blue(uint32_t p) { return p & 0xFF; }
inline uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// v·a/255 rounded to nearest.
inline uint32_t mul255(uint32_t v, uint32_t a) { return (v * a + 127) / 255; }

// Straight 0xAARRGGBB to the storage form.
inline uint32_t premultiply(uint32_t argb) {
    uint32_t a = alpha(argb);
    if (a == 255) return argb;
    if (a == 0) return 0;
    return pack(a, mul255(red(argb), a), mul255(green(argb), a), mul255(blue(argb), a));
}

// Storage form to straight 0xAARRGGBB; alpha 0 reads as 0.
inline uint32_t unpremultiply(uint32_t p) {
    uint32_t a = alpha(p);
    if (a == 255) return p;
    if (a == 0) return 0;
    auto un = [a](uint32_t c) {
        uint32_t v = (c * 255 + a / 2) / a;
        return v > 255 ? 255u : v;
    };
    return pack(a, un(red(p)), un(green(p)), un(blue(p)));
}

}  // namespace aeris::pixel
