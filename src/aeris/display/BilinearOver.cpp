#include "aeris/display/BilinearOver.h"

namespace aeris {

namespace {
namespace bilinear {

// Blue and red at bits 0 and 32, green and alpha likewise: a channel times a weight of up
// to 2^16 stays inside its half.
inline uint64_t lowPair(uint32_t p) { return (p & 0xFFu) | uint64_t(p & 0xFF0000u) << 16; }
inline uint64_t highPair(uint32_t p) { return ((p >> 8) & 0xFFu) | uint64_t(p >> 24) << 32; }

inline uint32_t blend4(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t fx, uint32_t fy) {
    const uint64_t wtl = (256 - fx) * (256 - fy), wtr = fx * (256 - fy), wbl = (256 - fx) * fy, wbr = fx * fy;
    const uint64_t low = lowPair(tl) * wtl + lowPair(tr) * wtr + lowPair(bl) * wbl + lowPair(br) * wbr;
    const uint64_t high = highPair(tl) * wtl + highPair(tr) * wtr + highPair(bl) * wbl + highPair(br) * wbr;
    return uint32_t((low >> 16) & 0xFF) | uint32_t((high >> 16) & 0xFF) << 8 | uint32_t((low >> 48) & 0xFF) << 16 |
           uint32_t(high >> 48) << 24;
}

// Each channel times a / 255, rounded.
inline uint32_t scale(uint32_t p, uint32_t a) {
    uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((p >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

// Channel sums held at 255.
inline uint32_t addHeld(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF);
        out |= (c > 255 ? 255u : c) << shift;
    }
    return out;
}

// s over what `to` holds; an opaque s is written without reading: a fresh target's page is
// then faulted in once, not first as the shared zero page and then again.
inline void over(uint32_t s, uint32_t& to) {
    if (s >> 24 == 255) {
        to = s;
        return;
    }
    const uint32_t d = to;
    if (d == 0)
        to = s;
    else if (s != 0)
        to = addHeld(s, scale(d, 255 - (s >> 24)));
}

}  // namespace bilinear
}  // namespace

void bilinearOverRow(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy,
                     const uint8_t* coverage, uint32_t* row, int n) {
    const auto w = uint32_t(source.width), h = uint32_t(source.height);
    auto at = [&](int32_t px, int32_t py) -> uint32_t {
        if (uint32_t(px) >= w || uint32_t(py) >= h) return 0;
        return source.pixels[size_t(py) * source.stride + size_t(px)];
    };
    for (int i = 0; i < n; ++i, x += ux, y += uy) {
        const uint32_t m = coverage[i];
        if (m == 0) continue;
        const int32_t sx = x - 0x8000, sy = y - 0x8000;
        const uint32_t fx = uint32_t((sx >> 9) & 0x7F) << 1, fy = uint32_t((sy >> 9) & 0x7F) << 1;
        const int32_t px = sx >> 16, py = sy >> 16;
        uint32_t tl, tr, bl, br;
        if (uint32_t(px) < w - 1 && uint32_t(py) < h - 1) {
            const uint32_t* p = source.pixels + size_t(py) * source.stride + size_t(px);
            tl = p[0];
            tr = p[1];
            bl = p[source.stride];
            br = p[source.stride + 1];
        } else {
            tl = at(px, py);
            tr = at(px + 1, py);
            bl = at(px, py + 1);
            br = at(px + 1, py + 1);
        }
        uint32_t s = bilinear::blend4(tl, tr, bl, br, fx, fy);
        if (m != 255) s = bilinear::scale(s, m);
        bilinear::over(s, row[i]);
    }
}

}  // namespace aeris
