#include "editor/brush/QKBrushStamp.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace editor {

namespace {

// Per channel (c × a + d × (255 − a)) / 255, rounded, with a the tip pixel's alpha and c
// the opaque colour: the colour laid over the pixel through the tip.
void stampRow(std::uint32_t* d, const std::uint32_t* m, int w, std::uint32_t colour) {
    int x = 0;
#if defined(__SSE2__)
    // Four pixels a step, each channel in a 16-bit lane.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    auto blend = [&](__m128i dst, __m128i tip) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(tip, 0xFF), 0xFF);
        __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c16, a), _mm_mullo_epi16(dst, _mm_sub_epi16(full, a))), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; x + 4 <= w; x += 4) {
        __m128i tip = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(tip, 24), zero)) == 0xFFFF) continue;
        __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i lo = blend(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi8(tip, zero));
        __m128i hi = blend(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi8(tip, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    const std::uint32_t cRB = colour & 0x00FF00FFu;
    const std::uint32_t cAG = (colour >> 8) & 0x00FF00FFu;
    for (; x < w; ++x) {
        const std::uint32_t a = m[x] >> 24;
        const std::uint32_t ia = 255 - a;
        const std::uint32_t p = d[x];
        std::uint32_t rb = cRB * a + (p & 0x00FF00FFu) * ia + 0x00800080u;
        std::uint32_t ag = cAG * a + ((p >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        d[x] = rb | (ag << 8);
    }
}

}  // namespace

void stampSolidColor(aeris::BitmapData& target, const aeris::Point& pos, const aeris::BitmapData& tip,
                     const aeris::Rectangle& rect, std::uint32_t rgb) {
    int sx = static_cast<int>(std::floor(rect.x)), sy = static_cast<int>(std::floor(rect.y));
    int w = static_cast<int>(std::ceil(rect.width)), h = static_cast<int>(std::ceil(rect.height));
    int dx = static_cast<int>(std::floor(pos.x)), dy = static_cast<int>(std::floor(pos.y));
    // Clip to the tip, then to the target.
    auto clip = [](int& s, int& d, int& len, int sourceLimit, int targetLimit) {
        if (s < 0) d -= s, len += s, s = 0;
        if (d < 0) s -= d, len += d, d = 0;
        len = std::min({len, sourceLimit - s, targetLimit - d});
    };
    clip(sx, dx, w, tip.width(), target.width());
    clip(sy, dy, h, tip.height(), target.height());
    if (w <= 0 || h <= 0) return;

    const std::uint32_t colour = 0xFF000000u | rgb;
    const std::uint32_t* tipRow = tip.row(sy) + sx;
    std::uint32_t* targetRow = target.row(dy) + dx;
    const std::size_t tipStride = static_cast<std::size_t>(tip.stride()) / 4;
    const std::size_t targetStride = static_cast<std::size_t>(target.stride()) / 4;
    for (int i = 0; i < h; ++i) {
        const std::uint32_t* m = tipRow + static_cast<std::size_t>(i) * tipStride;
        std::uint32_t* d = targetRow + static_cast<std::size_t>(i) * targetStride;
        stampRow(d, m, w, colour);
    }
    target.markChanged(aeris::Rectangle(dx, dy, w, h));
}

}  // namespace editor
