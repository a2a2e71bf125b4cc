#include "aeris/display/BilinearOver.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "aeris/display/WideVectors.h"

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

// A weight pair (128 − f / 2, f / 2) in every 32-bit lane of a half: f0's low, f1's high.
__attribute__((target("avx2"))) inline __m256i weightHalves(uint32_t f0, uint32_t f1) {
    const int w0 = int((f0 >> 1) << 16 | (128 - (f0 >> 1))), w1 = int((f1 >> 1) << 16 | (128 - (f1 >> 1)));
    return _mm256_setr_epi32(w0, w0, w0, w0, w1, w1, w1, w1);
}

// Two neighbouring pixels at a in the low half, at b in the high one.
__attribute__((target("avx2"))) inline __m256i pairHalves(const uint32_t* a, const uint32_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), 1);
}

// Two samples at once, one in each 128-bit half, as blend4Wide takes one.
__attribute__((target("avx2"))) inline void blend8Wide(const uint32_t* p0, const uint32_t* p1, size_t stride,
                                                       uint32_t fx0, uint32_t fy0, uint32_t fx1, uint32_t fy1,
                                                       uint32_t& s0, uint32_t& s1) {
    const __m256i pairs = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1,
                                           5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i across = weightHalves(fx0, fx1), down = weightHalves(fy0, fy1);
    const __m256i t = _mm256_madd_epi16(_mm256_shuffle_epi8(pairHalves(p0, p1), pairs), across);
    const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(pairHalves(p0 + stride, p1 + stride), pairs), across);
    const __m256i sum = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_or_si256(t, _mm256_slli_epi32(b, 16)), down), 14);
    const __m256i bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(sum, bytes);
    s0 = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(packed)));
    s1 = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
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
    // The sample's four pixels all inside: its top left one, else null.
    const uint32_t* inside(int32_t x, int32_t y) const {
        const int32_t px = (x - 0x8000) >> 16, py = (y - 0x8000) >> 16;
        return uint32_t(px) < w - 1 && uint32_t(py) < h - 1 ? pixels + size_t(py) * stride + size_t(px) : nullptr;
    }
    uint32_t at(int32_t x, int32_t y) const {
        return uint32_t(x) < w && uint32_t(y) < h ? pixels[size_t(y) * stride + size_t(x)] : 0;
    }
};

inline void lay(uint32_t s, uint32_t m, uint32_t& to) { over(m == 255 ? s : scale(s, m), to); }

// Over a clear pixel `s` is itself: the pixel is written without being read.
template <bool Clear>
inline void put(uint32_t s, uint32_t m, uint32_t& to) {
    if constexpr (Clear)
        to = m == 255 ? s : scale(s, m);
    else
        lay(s, m, to);
}

// A pixel no sample reaches: left, or cleared.
template <bool Clear>
inline void skip(uint32_t& to) {
    if constexpr (Clear) to = 0;
}

}  // namespace bilinear

template <bool Clear>
__attribute__((target("ssse3"))) void overRowWide(const BilinearSource& source, int32_t x, int32_t y, int32_t ux,
                                                  int32_t uy, const uint8_t* coverage, uint32_t* row, int n) {
    const bilinear::Source from(source);
    for (int i = 0; i < n; ++i, x += ux, y += uy) {
        if (coverage[i] == 0) {
            bilinear::skip<Clear>(row[i]);
            continue;
        }
        const bilinear::Around a = from.around(x, y);
        const uint32_t s = bilinear::blend4Wide(uint64_t(a.tr) << 32 | a.tl, uint64_t(a.br) << 32 | a.bl, a.fx, a.fy);
        bilinear::put<Clear>(s, coverage[i], row[i]);
    }
}

// Pairs of covered samples whose pixels are all inside go two at a time.
template <bool Clear>
__attribute__((target("avx2"))) void overRowPairs(const BilinearSource& source, int32_t x, int32_t y, int32_t ux,
                                                  int32_t uy, const uint8_t* coverage, uint32_t* row, int n) {
    const bilinear::Source from(source);
    int i = 0;
    for (; i + 1 < n; i += 2, x += 2 * ux, y += 2 * uy) {
        const int32_t x1 = x + ux, y1 = y + uy;
        const uint32_t* p0 = coverage[i] ? from.inside(x, y) : nullptr;
        const uint32_t* p1 = coverage[i + 1] ? from.inside(x1, y1) : nullptr;
        if (p0 && p1) {
            uint32_t s0, s1;
            auto weight = [](int32_t v) { return uint32_t(((v - 0x8000) >> 9) & 0x7F) << 1; };
            bilinear::blend8Wide(p0, p1, from.stride, weight(x), weight(y), weight(x1), weight(y1), s0, s1);
            bilinear::put<Clear>(s0, coverage[i], row[i]);
            bilinear::put<Clear>(s1, coverage[i + 1], row[i + 1]);
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            if (coverage[i + k] == 0) {
                bilinear::skip<Clear>(row[i + k]);
                continue;
            }
            const bilinear::Around a = from.around(x + k * ux, y + k * uy);
            const uint32_t s =
                bilinear::blend4Wide(uint64_t(a.tr) << 32 | a.tl, uint64_t(a.br) << 32 | a.bl, a.fx, a.fy);
            bilinear::put<Clear>(s, coverage[i + k], row[i + k]);
        }
    }
    if (i < n) overRowWide<Clear>(source, x, y, ux, uy, coverage + i, row + i, n - i);
}

namespace bilinear {

// v + i·step as the row's running sum finds it (wrapping as it does).
inline int32_t stepped(int32_t v, int i, int32_t step) { return int32_t(uint32_t(v) + uint32_t(i) * uint32_t(step)); }

// The i in [from, to) with lo <= v + i·step < hi: one run, as v + i·step only grows or
// only shrinks along the row.
inline void narrow(int64_t v, int64_t step, int64_t lo, int64_t hi, int& from, int& to) {
    const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    const auto ceilDiv = [&](int64_t a, int64_t b) { return -floorDiv(-a, b); };
    int64_t first = from, last = int64_t(to) - 1;
    if (step == 0) {
        if (v < lo || v >= hi) last = first - 1;
    } else if (step > 0) {
        first = std::max(first, ceilDiv(lo - v, step));
        last = std::min(last, floorDiv(hi - 1 - v, step));
    } else {
        first = std::max(first, ceilDiv(v - (hi - 1), -step));
        last = std::min(last, floorDiv(v - lo, -step));
    }
    if (last < first) {
        to = from;
        return;
    }
    from = int(first);
    to = int(last + 1);
}

// Each of four pixels beside its right neighbour (`below` rows further down): the first
// two in the low half, the others in the high one.
__attribute__((target("avx2"))) inline __m256i neighbours(const uint32_t* pixels, const int32_t* offset, size_t below) {
    const uint32_t* p = pixels + below;
    const __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + offset[0])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + offset[1])));
    const __m128i b = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + offset[2])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + offset[3])));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Eight covered samples whose pixels are all inside, in 16-bit lanes as blend4Wide takes
// one (so the same bytes): the positions and weights of all eight at once, each pixel's
// left and right neighbours in one load.
template <bool Clear>
__attribute__((target("avx2"))) inline void overEight(const Source& from, __m256i xs, __m256i ys, uint32_t* row) {
    const __m256i half = _mm256_set1_epi32(0x8000), seven = _mm256_set1_epi32(0x7F), full = _mm256_set1_epi32(128);
    const __m256i sx = _mm256_sub_epi32(xs, half), sy = _mm256_sub_epi32(ys, half);
    const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(sx, 9), seven);
    const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(sy, 9), seven);
    const __m256i across = _mm256_or_si256(_mm256_slli_epi32(fx, 16), _mm256_sub_epi32(full, fx));
    const __m256i down = _mm256_or_si256(_mm256_slli_epi32(fy, 16), _mm256_sub_epi32(full, fy));
    const __m256i at = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_srai_epi32(sy, 16), _mm256_set1_epi32(int(from.stride))), _mm256_srai_epi32(sx, 16));
    alignas(32) int32_t offset[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offset), at);
    const __m256i low = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1, 5,
                                         -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i high = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12, -1,
                                          9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    __m256i quads[2];
    for (int g = 0; g < 2; ++g) {
        const __m256i top = neighbours(from.pixels, offset + 4 * g, 0);
        const __m256i bottom = neighbours(from.pixels, offset + 4 * g, from.stride);
        __m256i sums[2];
        for (int odd = 0; odd < 2; ++odd) {
            // Pixel 4g + odd in the low half, 4g + 2 + odd in the high one.
            const int k = 4 * g + odd;
            const __m256i pick = _mm256_setr_epi32(k, k, k, k, k + 2, k + 2, k + 2, k + 2);
            const __m256i a = _mm256_permutevar8x32_epi32(across, pick), d = _mm256_permutevar8x32_epi32(down, pick);
            const __m256i spread = odd ? high : low;
            const __m256i t = _mm256_madd_epi16(_mm256_shuffle_epi8(top, spread), a);
            const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(bottom, spread), a);
            sums[odd] = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_or_si256(t, _mm256_slli_epi32(b, 16)), d), 14);
        }
        quads[g] = _mm256_packus_epi32(sums[0], sums[1]);
    }
    const __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi16(quads[0], quads[1]), 0xD8);
    if constexpr (Clear) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), out);
        return;
    }
    const __m256i alpha = _mm256_or_si256(out, _mm256_set1_epi32(0x00FFFFFF));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(-1))) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), out);
        return;
    }
    alignas(32) uint32_t s[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), out);
    for (int k = 0; k < 8; ++k) over(s[k], row[k]);
}

// The pixels of sample `at` + 128 (held to the run's last), asked for now: the row crosses a
// source row every few samples, too often for the processor to see a stream and fetch ahead
// itself.
inline void prefetchAhead(const Source& from, int32_t x, int32_t y, int32_t ux, int32_t uy, int at, int last) {
    const int ahead = std::min(at + 128, last);
    const int32_t px = (stepped(x, ahead, ux) - 0x8000) >> 16, py = (stepped(y, ahead, uy) - 0x8000) >> 16;
    const uint32_t* p = from.pixels + size_t(py) * from.stride + size_t(px);
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + from.stride), _MM_HINT_T0);
}

// g++ 12 takes the undefined vector its AVX-512 intrinsics start from for an uninitialised one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Each of eight pixels beside its right neighbour, two to a 128-bit lane.
__attribute__((target("avx512f,avx512bw"))) inline __m512i neighbours16(const uint32_t* pixels, const int32_t* offset,
                                                                        size_t below) {
    const uint32_t* p = pixels + below;
    const auto two = [&](int k) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + offset[k])),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + offset[k + 1])));
    };
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(2), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(two(4)), two(6), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// overEight's arithmetic sixteen samples at a time (so the same bytes).
template <bool Clear>
__attribute__((target("avx512f,avx512bw"))) inline void overSixteen(const Source& from, __m512i xs, __m512i ys,
                                                                    uint32_t* row) {
    const __m512i half = _mm512_set1_epi32(0x8000), seven = _mm512_set1_epi32(0x7F), full = _mm512_set1_epi32(128);
    const __m512i sx = _mm512_sub_epi32(xs, half), sy = _mm512_sub_epi32(ys, half);
    const __m512i fx = _mm512_and_si512(_mm512_srli_epi32(sx, 9), seven);
    const __m512i fy = _mm512_and_si512(_mm512_srli_epi32(sy, 9), seven);
    const __m512i across = _mm512_or_si512(_mm512_slli_epi32(fx, 16), _mm512_sub_epi32(full, fx));
    const __m512i down = _mm512_or_si512(_mm512_slli_epi32(fy, 16), _mm512_sub_epi32(full, fy));
    const __m512i at = _mm512_add_epi32(
        _mm512_mullo_epi32(_mm512_srai_epi32(sy, 16), _mm512_set1_epi32(int(from.stride))), _mm512_srai_epi32(sx, 16));
    alignas(64) int32_t offset[16];
    _mm512_store_si512(offset, at);
    const __m512i low = _mm512_broadcast_i32x4(_mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1));
    const __m512i high =
        _mm512_broadcast_i32x4(_mm_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1));
    __m512i octets[2];
    for (int g = 0; g < 2; ++g) {
        const __m512i top = neighbours16(from.pixels, offset + 8 * g, 0);
        const __m512i bottom = neighbours16(from.pixels, offset + 8 * g, from.stride);
        __m512i sums[2];
        for (int odd = 0; odd < 2; ++odd) {
            // Pixel 8g + 2L + odd in lane L.
            const int k = 8 * g + odd;
            const __m512i pick = _mm512_setr_epi32(k, k, k, k, k + 2, k + 2, k + 2, k + 2, k + 4, k + 4, k + 4, k + 4,
                                                   k + 6, k + 6, k + 6, k + 6);
            const __m512i a = _mm512_permutexvar_epi32(pick, across), d = _mm512_permutexvar_epi32(pick, down);
            const __m512i spread = odd ? high : low;
            const __m512i t = _mm512_madd_epi16(_mm512_shuffle_epi8(top, spread), a);
            const __m512i b = _mm512_madd_epi16(_mm512_shuffle_epi8(bottom, spread), a);
            sums[odd] = _mm512_srli_epi32(_mm512_madd_epi16(_mm512_or_si512(t, _mm512_slli_epi32(b, 16)), d), 14);
        }
        octets[g] = _mm512_packus_epi32(sums[0], sums[1]);
    }
    // Lane L holds pixels 2L, 2L + 1 and 8 + 2L, 9 + 2L.
    const __m512i out =
        _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packus_epi16(octets[0], octets[1]));
    if constexpr (!Clear) {
        const __m512i alpha = _mm512_or_si512(out, _mm512_set1_epi32(0x00FFFFFF));
        if (_mm512_cmpeq_epi32_mask(alpha, _mm512_set1_epi32(-1)) != 0xFFFF) {
            alignas(64) uint32_t s[16];
            _mm512_store_si512(s, out);
            for (int k = 0; k < 16; ++k) over(s[k], row[k]);
            return;
        }
    }
    _mm512_storeu_si512(row, out);
}

}  // namespace bilinear

// The run [from, to) of a row inside the source sixteen samples at a time, as far as whole
// sixteens go: where it stopped.
template <bool Clear>
__attribute__((target("avx2,avx512f,avx512bw"))) int overRunWidest(const BilinearSource& source, int32_t x, int32_t y,
                                                                   int32_t ux, int32_t uy, const uint8_t* coverage,
                                                                   uint32_t* row, int from, int to) {
    const bilinear::Source pixels(source);
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i stepX = _mm512_set1_epi32(int32_t(uint32_t(ux) * 16)),
                  stepY = _mm512_set1_epi32(int32_t(uint32_t(uy) * 16));
    __m512i xs = _mm512_add_epi32(_mm512_set1_epi32(bilinear::stepped(x, from, ux)),
                                  _mm512_mullo_epi32(lanes, _mm512_set1_epi32(ux)));
    __m512i ys = _mm512_add_epi32(_mm512_set1_epi32(bilinear::stepped(y, from, uy)),
                                  _mm512_mullo_epi32(lanes, _mm512_set1_epi32(uy)));
    int i = from;
    for (; i + 16 <= to; i += 16, xs = _mm512_add_epi32(xs, stepX), ys = _mm512_add_epi32(ys, stepY)) {
        bilinear::prefetchAhead(pixels, x, y, ux, uy, i, to - 1);
        uint64_t covered[2];
        std::memcpy(covered, coverage + i, sizeof covered);
        if ((covered[0] & covered[1]) == ~uint64_t(0))
            bilinear::overSixteen<Clear>(pixels, xs, ys, row + i);
        else
            overRowPairs<Clear>(source, bilinear::stepped(x, i, ux), bilinear::stepped(y, i, uy), ux, uy, coverage + i,
                                row + i, 16);
    }
    return i;
}

// Along the run of the row whose samples all lie inside (found once, not per pixel),
// sixteen or eight covered samples go at a time; the rest as pairs.
template <bool Clear>
__attribute__((target("avx2"))) void overRowWider(const BilinearSource& source, int32_t x, int32_t y, int32_t ux,
                                                  int32_t uy, const uint8_t* coverage, uint32_t* row, int n) {
    int from = 0, to = n;
    // The lanes' positions and the loads' offsets are 32-bit: they must not wrap.
    if (int64_t(source.stride) * source.height >= int64_t(1) << 31 || source.width < 2 || source.height < 2 ||
        source.width >= 1 << 15 || source.height >= 1 << 15)
        to = 0;
    const int64_t lo = 0x8000;
    bilinear::narrow(x, ux, lo, (int64_t(source.width - 1) << 16) + lo, from, to);
    bilinear::narrow(y, uy, lo, (int64_t(source.height - 1) << 16) + lo, from, to);
    if (to - from < 8) return overRowPairs<Clear>(source, x, y, ux, uy, coverage, row, n);
    overRowPairs<Clear>(source, x, y, ux, uy, coverage, row, from);
    const bilinear::Source pixels(source);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stepX = _mm256_set1_epi32(int32_t(uint32_t(ux) * 8)),
                  stepY = _mm256_set1_epi32(int32_t(uint32_t(uy) * 8));
    __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(bilinear::stepped(x, from, ux)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(ux)));
    __m256i ys = _mm256_add_epi32(_mm256_set1_epi32(bilinear::stepped(y, from, uy)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(uy)));
    int i = from;
    if (WideVectors::on512()) {
        i = overRunWidest<Clear>(source, x, y, ux, uy, coverage, row, from, to);
        xs = _mm256_add_epi32(_mm256_set1_epi32(bilinear::stepped(x, i, ux)),
                              _mm256_mullo_epi32(lanes, _mm256_set1_epi32(ux)));
        ys = _mm256_add_epi32(_mm256_set1_epi32(bilinear::stepped(y, i, uy)),
                              _mm256_mullo_epi32(lanes, _mm256_set1_epi32(uy)));
    }
    for (; i + 8 <= to; i += 8, xs = _mm256_add_epi32(xs, stepX), ys = _mm256_add_epi32(ys, stepY)) {
        bilinear::prefetchAhead(pixels, x, y, ux, uy, i, to - 1);
        uint64_t covered;
        std::memcpy(&covered, coverage + i, sizeof covered);
        if (covered == ~uint64_t(0))
            bilinear::overEight<Clear>(pixels, xs, ys, row + i);
        else
            overRowPairs<Clear>(source, bilinear::stepped(x, i, ux), bilinear::stepped(y, i, uy), ux, uy, coverage + i,
                                row + i, 8);
    }
    overRowPairs<Clear>(source, bilinear::stepped(x, i, ux), bilinear::stepped(y, i, uy), ux, uy, coverage + i, row + i,
                        n - i);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <bool Clear>
void plainRow(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy, const uint8_t* coverage,
              uint32_t* row, int n) {
    const bilinear::Source from(source);
    for (int i = 0; i < n; ++i, x += ux, y += uy) {
        if (coverage[i] == 0) {
            bilinear::skip<Clear>(row[i]);
            continue;
        }
        const bilinear::Around a = from.around(x, y);
        bilinear::put<Clear>(bilinear::blend4(a.tl, a.tr, a.bl, a.br, a.fx, a.fy), coverage[i], row[i]);
    }
}

template <bool Clear>
void anyRow(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy, const uint8_t* coverage,
            uint32_t* row, int n) {
    static const bool wide = __builtin_cpu_supports("ssse3");
    if (WideVectors::on())
        overRowWider<Clear>(source, x, y, ux, uy, coverage, row, n);
    else if (wide)
        overRowWide<Clear>(source, x, y, ux, uy, coverage, row, n);
    else
        plainRow<Clear>(source, x, y, ux, uy, coverage, row, n);
}

}  // namespace

void bilinearOverRow(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy,
                     const uint8_t* coverage, uint32_t* row, int n) {
    anyRow<false>(source, x, y, ux, uy, coverage, row, n);
}

void bilinearClearRow(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy,
                      const uint8_t* coverage, uint32_t* row, int n) {
    anyRow<true>(source, x, y, ux, uy, coverage, row, n);
}

void bilinearOverRowPlain(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy,
                          const uint8_t* coverage, uint32_t* row, int n) {
    plainRow<false>(source, x, y, ux, uy, coverage, row, n);
}

}  // namespace aeris
