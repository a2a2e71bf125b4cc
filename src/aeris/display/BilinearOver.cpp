#include "aeris/display/BilinearOver.h"

#include <immintrin.h>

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

// The same sum in 16-bit lanes: with the 7-bit weights (fx / 2) the rows' sums stay below
// 2^15 and the whole below 2^22, so (sum >> 14) is the sum above >> 16.
__attribute__((target("ssse3"))) inline uint32_t blend4Wide(uint64_t top, uint64_t bottom, uint32_t fx, uint32_t fy) {
    // Left and right channel side by side: b b g g r r a a in 16 bits.
    const __m128i pairs = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m128i across = _mm_set1_epi32(int((fx >> 1) << 16 | (128 - (fx >> 1))));
    const __m128i down = _mm_set1_epi32(int((fy >> 1) << 16 | (128 - (fy >> 1))));
    const __m128i t = _mm_madd_epi16(_mm_shuffle_epi8(_mm_cvtsi64_si128(int64_t(top)), pairs), across);
    const __m128i b = _mm_madd_epi16(_mm_shuffle_epi8(_mm_cvtsi64_si128(int64_t(bottom)), pairs), across);
    const __m128i sum = _mm_srli_epi32(_mm_madd_epi16(_mm_or_si128(t, _mm_slli_epi32(b, 16)), down), 14);
    const __m128i bytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    return uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi8(sum, bytes)));
}

// The four pixels around a sample point (transparent outside) and its weights.
struct Around {
    uint32_t tl, tr, bl, br, fx, fy;
};

// A copy of the source's fields: the rows' writes could alias them.
struct Source {
    const uint32_t* pixels;
    size_t stride;
    uint32_t w, h;
    explicit Source(const BilinearSource& s)
        : pixels(s.pixels), stride(s.stride), w(uint32_t(s.width)), h(uint32_t(s.height)) {}

    Around around(int32_t x, int32_t y) const {
        const int32_t sx = x - 0x8000, sy = y - 0x8000;
        const int32_t px = sx >> 16, py = sy >> 16;
        Around a{0, 0, 0, 0, uint32_t((sx >> 9) & 0x7F) << 1, uint32_t((sy >> 9) & 0x7F) << 1};
        if (uint32_t(px) < w - 1 && uint32_t(py) < h - 1) {
            const uint32_t* p = pixels + size_t(py) * stride + size_t(px);
            a.tl = p[0];
            a.tr = p[1];
            a.bl = p[stride];
            a.br = p[stride + 1];
        } else {
            a.tl = at(px, py);
            a.tr = at(px + 1, py);
            a.bl = at(px, py + 1);
            a.br = at(px + 1, py + 1);
        }
        return a;
    }
    uint32_t at(int32_t x, int32_t y) const {
        return uint32_t(x) < w && uint32_t(y) < h ? pixels[size_t(y) * stride + size_t(x)] : 0;
    }
};

inline void lay(uint32_t s, uint32_t m, uint32_t& to) { over(m == 255 ? s : scale(s, m), to); }

}  // namespace bilinear

__attribute__((target("ssse3"))) void overRowWide(const BilinearSource& source, int32_t x, int32_t y, int32_t ux,
                                                  int32_t uy, const uint8_t* coverage, uint32_t* row, int n) {
    const bilinear::Source from(source);
    for (int i = 0; i < n; ++i, x += ux, y += uy) {
        if (coverage[i] == 0) continue;
        const bilinear::Around a = from.around(x, y);
        const uint32_t s = bilinear::blend4Wide(uint64_t(a.tr) << 32 | a.tl, uint64_t(a.br) << 32 | a.bl, a.fx, a.fy);
        bilinear::lay(s, coverage[i], row[i]);
    }
}

}  // namespace

void bilinearOverRow(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy,
                     const uint8_t* coverage, uint32_t* row, int n) {
    static const bool wide = __builtin_cpu_supports("ssse3");
    if (wide)
        overRowWide(source, x, y, ux, uy, coverage, row, n);
    else
        bilinearOverRowPlain(source, x, y, ux, uy, coverage, row, n);
}

void bilinearOverRowPlain(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy,
                          const uint8_t* coverage, uint32_t* row, int n) {
    const bilinear::Source from(source);
    for (int i = 0; i < n; ++i, x += ux, y += uy) {
        if (coverage[i] == 0) continue;
        const bilinear::Around a = from.around(x, y);
        bilinear::lay(bilinear::blend4(a.tl, a.tr, a.bl, a.br, a.fx, a.fy), coverage[i], row[i]);
    }
}

}  // namespace aeris
