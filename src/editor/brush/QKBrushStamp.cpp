/*
 * Blends 32-bit pixels in place, alpha in the top byte: a flat colour through a tip's alpha, a
 * source through a tip's alpha, or a source block alone. The functions outside the unnamed
 * namespace clip their rectangle to the bitmaps involved, return early if nothing is left, walk
 * raw row pointers through a row kernel and finally mark the changed rectangle. A kernel runs its
 * widest vector loop first and hands the same x on to the narrower loops, so each pixel is handled
 * once. Their divisions by 255 all round alike.
 */
#include "editor/brush/QKBrushStamp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "aeris/display/BitmapData.h"
#include "aeris/display/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace editor::brush {

namespace {

// Per channel (c × a + d × (255 − a)) / 255, rounded, with a the tip pixel's alpha and c
// the opaque colour: the colour laid over the pixel through the tip.
void stampRow(std::uint32_t* d, const std::uint32_t* m, int w, std::uint32_t colour) {
    int x = 0;
#if defined(__SSE2__)
    // Four pixels a step, each channel in a 16-bit lane.
    const __m128i zero = _mm_setzero_si128();
    // Every pixel of the colour is the same, so the two widened here serve both the low and the
    // high half of a group.
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    auto blend = [&](__m128i dst, __m128i tip) {
        // 0xFF selects lane 3, the pixel's alpha, for all four of its lanes; the shuffle is done
        // once for each pixel of the pair.
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(tip, 0xFF), 0xFF);
        // The weights a and 255 − a add up to 255, so the sum is at most 255 · 255 + 128 = 65153
        // and does not wrap in an unsigned 16-bit lane. Colour and destination are rounded once,
        // as a sum.
        __m128i t =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c16, a), _mm_mullo_epi16(dst, _mm_sub_epi16(full, a))), half);
        // Division by 255 without dividing: c = 255, d = 0, a = 128 give t = 32768; adding t >> 8
        // = 128 makes 32896, whose high byte is 128.
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; x + 4 <= w; x += 4) {
        __m128i tip = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
        // Four tip pixels with alpha 0 would give the destination back unchanged, so it is neither
        // loaded nor written.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(tip, 24), zero)) == 0xFFFF) continue;
        __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i lo = blend(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi8(tip, zero));
        __m128i hi = blend(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi8(tip, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    // The scalar loop works on two channels at once, each with 16 bits of one word. The bound of
    // 65153 holds here too, so the lower channel never carries into the upper one.
    const std::uint32_t cRB = colour & 0x00FF00FFu;
    const std::uint32_t cAG = (colour >> 8) & 0x00FF00FFu;
    for (; x < w; ++x) {
        // No test for a = 0 is needed: 255 · d + 128 divides back to exactly d.
        const std::uint32_t a = m[x] >> 24;
        const std::uint32_t ia = 255 - a;
        const std::uint32_t p = d[x];
        std::uint32_t rb = cRB * a + (p & 0x00FF00FFu) * ia + 0x00800080u;
        std::uint32_t ag = cAG * a + ((p >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
        // The shifts push bits of the upper channel into the lower one's half; both masks are
        // needed to drop them.
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        d[x] = rb | (ag << 8);
    }
}

#if defined(__x86_64__)
// The target attribute allows AVX2 instructions in these helpers alone; they can be inlined only
// into functions that have the same target, as the two row functions below do.
#define LUMORA_WIDE __attribute__((target("avx2"), always_inline)) inline
LUMORA_WIDE __m256i div255Wide(__m256i t) {
    // Takes products of two bytes, at most 65025, so adding 128 cannot wrap. It gives the same
    // value as the shift form: t = 32640 becomes 32768 · 257 / 65536 = 128.
    return _mm256_mulhi_epu16(_mm256_add_epi16(t, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}
// The low 16 bits of every 32-bit lane copied into its high 16 bits.
LUMORA_WIDE __m256i pairWide(__m256i v) { return _mm256_or_si256(v, _mm256_slli_epi32(v, 16)); }
#undef LUMORA_WIDE

// The same as throughTipRow's vector part, eight pixels a step, on processors with AVX2.
// The channels are split by masks and shifts into blue-red and green-alpha 16-bit lanes
// rather than unpacked: shuffles are what the unpacking version waited for.
__attribute__((target("avx2"))) int throughTipRowWide(std::uint32_t* d, const std::uint32_t* s, const std::uint32_t* m,
                                                      int w) {
    const __m256i opaque = _mm256_set1_epi32(255);
    const __m256i low = _mm256_set1_epi16(0x00FF);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i tip = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + x));
        // testz is true when no tip pixel of the eight has an alpha bit set; the destination then
        // stays as it is.
        if (_mm256_testz_si256(tip, _mm256_set1_epi32(int(0xFF000000u)))) continue;
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        // The AND of two bytes is 255 only if both are, so one comparison checks that tip and
        // source are opaque in all eight pixels.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(_mm256_and_si256(tip, src), 24), opaque)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), src);
            continue;
        }
        const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
        // The alpha goes into both halves of the 32-bit lane, because each half holds one channel
        // to be multiplied.
        const __m256i a = pairWide(_mm256_srli_epi32(tip, 24));
        const __m256i rb = div255Wide(_mm256_mullo_epi16(_mm256_and_si256(src, low), a));
        const __m256i ag = div255Wide(_mm256_mullo_epi16(_mm256_srli_epi16(src, 8), a));
        // The upper half of ag is the source alpha after the tip has scaled it. The destination's
        // weight must come from this value, not from the source's own alpha, or a half-covered
        // opaque pixel would wipe out what lies below.
        const __m256i rest = _mm256_sub_epi16(low, pairWide(_mm256_srli_epi32(ag, 16)));
        // Saturated as the packing of the unpacked form saturates (only a source whose
        // colour exceeds its alpha gets there).
        const __m256i outRB = _mm256_min_epu16(
            _mm256_add_epi16(rb, div255Wide(_mm256_mullo_epi16(_mm256_and_si256(dst, low), rest))), low);
        const __m256i outAG = _mm256_min_epu16(
            _mm256_add_epi16(ag, div255Wide(_mm256_mullo_epi16(_mm256_srli_epi16(dst, 8), rest))), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_or_si256(outRB, _mm256_slli_epi16(outAG, 8)));
    }
    // The number of pixels done, a multiple of eight: for w = 21 it is 16, and the caller goes on
    // from there with one group of four and one single pixel.
    return x;
}

// The same as overRow's vector part, eight pixels a step, split into lanes as above.
__attribute__((target("avx2"))) int overRowWide(std::uint32_t* d, const std::uint32_t* s, int w) {
    const __m256i opaque = _mm256_set1_epi32(255);
    const __m256i low = _mm256_set1_epi16(0x00FF);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i sa = _mm256_srli_epi32(src, 24);
        if (_mm256_testz_si256(src, _mm256_set1_epi32(int(0xFF000000u)))) continue;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, opaque)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), src);
            continue;
        }
        const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
        // The source's channels are added below without being scaled by its alpha, so they have to
        // be premultiplied; only the destination is weighted, by 255 − alpha.
        const __m256i rest = _mm256_sub_epi16(low, pairWide(sa));
        const __m256i outRB =
            _mm256_min_epu16(_mm256_add_epi16(_mm256_and_si256(src, low),
                                              div255Wide(_mm256_mullo_epi16(_mm256_and_si256(dst, low), rest))),
                             low);
        const __m256i outAG =
            _mm256_min_epu16(_mm256_add_epi16(_mm256_srli_epi16(src, 8),
                                              div255Wide(_mm256_mullo_epi16(_mm256_srli_epi16(dst, 8), rest))),
                             low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_or_si256(outRB, _mm256_slli_epi16(outAG, 8)));
    }
    return x;
}

#endif

// Per pixel: s' = s·a / 255 in every channel (a the tip's alpha), then s' + d·(255 − s'ₐ) / 255.
void throughTipRow(std::uint32_t* d, const std::uint32_t* s, const std::uint32_t* m, int w) {
    int x = 0;
#if defined(__x86_64__)
    // The wide version runs only if this check allows it; otherwise x stays 0 and the loops below
    // do the whole row.
    if (aeris::WideVectors::on()) x = throughTipRowWide(d, s, m, w);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i m257 = _mm_set1_epi16(257);
    // (t + 128) · 257 / 65536: t / 255 rounded, for every t of a product of two bytes.
    auto div255 = [&](__m128i t) { return _mm_mulhi_epu16(_mm_add_epi16(t, half), m257); };
    auto alphas = [](__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); };
    auto blend = [&](__m128i dst, __m128i src, __m128i tip) {
        // Two rounded steps, in this order: the second needs the scaled alpha. Opaque white
        // through tip alpha 128 over an opaque grey of 100 gives 128 + 100 · 127 / 255 = 128 + 50
        // = 178, and alpha 128 + 127 = 255.
        const __m128i scaled = div255(_mm_mullo_epi16(src, alphas(tip)));
        const __m128i rest = div255(_mm_mullo_epi16(dst, _mm_sub_epi16(full, alphas(scaled))));
        return _mm_add_epi16(scaled, rest);
    };
    for (; x + 4 <= w; x += 4) {
        const __m128i tip = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
        const __m128i ta = _mm_srli_epi32(tip, 24);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(ta, zero)) == 0xFFFF) continue;
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        // A wholly opaque tip over wholly opaque pixels: the source as it is.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(_mm_and_si128(tip, src), 24), _mm_set1_epi32(255))) ==
            0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), src);
            continue;
        }
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        const __m128i lo =
            blend(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(tip, zero));
        const __m128i hi =
            blend(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(tip, zero));
        // Packing narrows the lanes back to bytes and limits a sum above 255 to 255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    // The scalar twin of div255, so a pixel at the end of a row is rounded like those in the
    // groups.
    auto div = [](std::uint32_t t) {
        t += 128;
        return (t + (t >> 8)) >> 8;
    };
    for (; x < w; ++x) {
        const std::uint32_t a = m[x] >> 24;
        if (a == 0) continue;
        const std::uint32_t p = s[x], q = d[x];
        std::uint32_t sp[4], out = 0;
        for (int c = 0; c < 4; ++c) sp[c] = div(((p >> (8 * c)) & 255) * a);
        const std::uint32_t rest = 255 - sp[3];
        // When the source's colour does not exceed its alpha, a channel is at most sp[3] + rest =
        // 255 and stays within its own byte.
        for (int c = 0; c < 4; ++c) out |= (sp[c] + div(((q >> (8 * c)) & 255) * rest)) << (8 * c);
        d[x] = out;
    }
}

// Per pixel s + d · (255 − sₐ) / 255 for a premultiplied source. Groups that are wholly
// transparent are skipped and wholly opaque ones copied, which avoids reading the destination.
void overRow(std::uint32_t* d, const std::uint32_t* s, int w) {
    int x = 0;
#if defined(__x86_64__)
    if (aeris::WideVectors::on()) x = overRowWide(d, s, w);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    for (; x + 4 <= w; x += 4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i sa = _mm_srli_epi32(src, 24);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xFFFF) continue;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, _mm_set1_epi32(255))) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), src);
            continue;
        }
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        auto blend = [&](__m128i d16, __m128i s16) {
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
            __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(full, a)), half);
            t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
            return _mm_add_epi16(s16, t);
        };
        const __m128i lo = blend(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi8(src, zero));
        const __m128i hi = blend(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi8(src, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < w; ++x) {
        const std::uint32_t p = s[x], a = p >> 24;
        if (a == 0) continue;
        if (a == 255) {
            d[x] = p;
            continue;
        }
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            // For example, a source channel of 64 with alpha 64 over 200: 200 · 191 + 128 = 38328,
            // which divides to 150, and the result is 214.
            std::uint32_t t = ((d[x] >> (8 * c)) & 255) * (255 - a) + 128;
            out |= (((p >> (8 * c)) & 255) + ((t + (t >> 8)) >> 8)) << (8 * c);
        }
        d[x] = out;
    }
}

}  // namespace

// Lays a w × h block of the source, starting at from, over the target's top left corner: target
// pixel (x, y) takes source pixel (sx + x, sy + y).
void overBlock(aeris::BitmapData& target, const aeris::BitmapData& source, const aeris::Point& from, int w, int h) {
    const int sx = static_cast<int>(std::floor(from.x)), sy = static_cast<int>(std::floor(from.y));
    // A negative sx skips target columns that have no source. With sx = −3, w = 10, a source 5
    // wide and a target 20 wide, x runs from 3 to 7 and reads source columns 0 to 4.
    const int x0 = std::max(0, -sx), x1 = std::min({w, target.width(), source.width() - sx});
    const int y0 = std::max(0, -sy), y1 = std::min({h, target.height(), source.height() - sy});
    if (x1 <= x0 || y1 <= y0) return;
    // As in stampThroughTip: the source's rows lie far apart.
    constexpr int kAhead = 2;
    const int bytes = (x1 - x0) * 4;
    std::uint32_t* d = target.row(y0) + x0;
    const std::uint32_t* s = source.row(sy + y0) + sx + x0;
    // stride() counts bytes, the pointers count 32-bit pixels, hence the division by 4.
    const std::ptrdiff_t dStride = target.stride() / 4, sStride = source.stride() / 4;
    for (int y = y0; y < y1; ++y, d += dStride, s += sStride) {
        // Keeps the rows asked for inside the clipped block; the last two rows have none ahead of
        // them.
        if (y + kAhead < y1) {
            const char* ahead = reinterpret_cast<const char*>(s + kAhead * sStride);
            for (int k = 0; k < bytes; k += 64) __builtin_prefetch(ahead + k);
        }
        overRow(d, s, x1 - x0);
    }
    // The rows were written through raw pointers, so the bitmap is told afterwards which rectangle
    // changed, in target coordinates.
    target.markChanged(aeris::Rectangle(x0, y0, x1 - x0, y1 - y0));
}

// Three origins move together: offset (i, j) means tip pixel (tx + i, ty + j), source pixel (sx +
// i, sy + j) and target pixel (dx + i, dy + j). Only the target is written.
void stampThroughTip(aeris::BitmapData& target, const aeris::Point& pos, const aeris::BitmapData& source,
                     const aeris::Point& from, const aeris::BitmapData& tip, const aeris::Rectangle& rect) {
    const int w = static_cast<int>(std::ceil(rect.width)), h = static_cast<int>(std::ceil(rect.height));
    // floor rather than a plain cast, which would round towards zero: −0.5 has to become −1, not
    // 0.
    const int tx = static_cast<int>(std::floor(rect.x)), ty = static_cast<int>(std::floor(rect.y));
    const int sx = static_cast<int>(std::floor(from.x)), sy = static_cast<int>(std::floor(from.y));
    const int dx = static_cast<int>(std::floor(pos.x)), dy = static_cast<int>(std::floor(pos.y));
    // The part of the tip rectangle that lies inside all three bitmaps.
    const int x0 = std::max({0, -tx, -sx, -dx});
    // With w = 32, sx = 90 in a source 100 wide and dx = −5, and a tip and target wide enough, x0
    // is 5 and x1 is 10: source columns 95 to 99 land on target columns 0 to 4.
    const int x1 = std::min({w, tip.width() - tx, source.width() - sx, target.width() - dx});
    const int y0 = std::max({0, -ty, -sy, -dy});
    const int y1 = std::min({h, tip.height() - ty, source.height() - sy, target.height() - dy});
    if (x1 <= x0 || y1 <= y0) return;
    // Rows lie a layer's width apart, which the processor's own prefetching does not
    // follow: the rows two ahead are asked for while this one is worked.
    constexpr int kAhead = 2;
    const int bytes = (x1 - x0) * 4;
    // Row pointers by stride: row() flushes the surface on every call.
    std::uint32_t* d = target.row(dy + y0) + dx + x0;
    const std::uint32_t* s = source.row(sy + y0) + sx + x0;
    const std::uint32_t* m = tip.row(ty + y0) + tx + x0;
    const std::ptrdiff_t dStride = target.stride() / 4, sStride = source.stride() / 4, mStride = tip.stride() / 4;
    for (int j = y0; j < y1; ++j, d += dStride, s += sStride, m += mStride) {
        if (j + kAhead < y1) {
            const char* sa = reinterpret_cast<const char*>(s + kAhead * sStride);
            const char* da = reinterpret_cast<const char*>(d + kAhead * dStride);
            // One request for every 64 bytes of the row; the 1 announces that the target's row
            // will be written as well as read.
            for (int k = 0; k < bytes; k += 64) __builtin_prefetch(sa + k), __builtin_prefetch(da + k, 1);
        }
        throughTipRow(d, s, m, x1 - x0);
    }
    target.markChanged(aeris::Rectangle(dx + x0, dy + y0, x1 - x0, y1 - y0));
}

// Lays one colour over the target at pos, using the alpha of the tip pixels inside rect as
// coverage; the tip's own colour is ignored.
void stampSolidColor(aeris::BitmapData& target, const aeris::Point& pos, const aeris::BitmapData& tip,
                     const aeris::Rectangle& rect, std::uint32_t rgb) {
    int sx = static_cast<int>(std::floor(rect.x)), sy = static_cast<int>(std::floor(rect.y));
    int w = static_cast<int>(std::ceil(rect.width)), h = static_cast<int>(std::ceil(rect.height));
    int dx = static_cast<int>(std::floor(pos.x)), dy = static_cast<int>(std::floor(pos.y));
    // Clip to the tip, then to the target.
    auto clip = [](int& s, int& d, int& len, int sourceLimit, int targetLimit) {
        // Cutting the start on one side must move the other side equally, and s or d is zeroed
        // last because the steps before it still use it. The second line sees the d already moved
        // by the first: s = −2, d = −3, len = 10 becomes d = −1, len = 8, then s = 1, d = 0, len =
        // 7.
        if (s < 0) d -= s, len += s, s = 0;
        if (d < 0) s -= d, len += d, d = 0;
        len = std::min({len, sourceLimit - s, targetLimit - d});
    };
    clip(sx, dx, w, tip.width(), target.width());
    clip(sy, dy, h, tip.height(), target.height());
    // The clipped size can be negative when the stamp lies wholly outside, so this comes before
    // any row pointer is formed.
    if (w <= 0 || h <= 0) return;

    // stampRow expects an opaque colour, so the top byte is set whatever rgb holds there. The
    // target's alpha then grows with the tip: 0 under tip alpha 128 becomes 128.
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

}  // namespace editor::brush
