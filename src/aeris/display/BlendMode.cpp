#include "aeris/display/BlendMode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "aeris/display/PixelMath.h"
#include "aeris/display/WideVectors.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace aeris {

namespace {

struct Entry {
    const char* name;
    BlendMode::Kind kind;
};

constexpr Entry kEntries[] = {
    {BlendMode::NORMAL, BlendMode::Kind::Normal},         {BlendMode::LAYER, BlendMode::Kind::Layer},
    {BlendMode::MULTIPLY, BlendMode::Kind::Multiply},     {BlendMode::SCREEN, BlendMode::Kind::Screen},
    {BlendMode::LIGHTEN, BlendMode::Kind::Lighten},       {BlendMode::DARKEN, BlendMode::Kind::Darken},
    {BlendMode::DIFFERENCE, BlendMode::Kind::Difference}, {BlendMode::ADD, BlendMode::Kind::Add},
    {BlendMode::SUBTRACT, BlendMode::Kind::Subtract},     {BlendMode::INVERT, BlendMode::Kind::Invert},
    {BlendMode::ALPHA, BlendMode::Kind::Alpha},           {BlendMode::ERASE, BlendMode::Kind::Erase},
    {BlendMode::OVERLAY, BlendMode::Kind::Overlay},       {BlendMode::HARDLIGHT, BlendMode::Kind::Hardlight},
};

// Straight-colour blend functions on 0..1.
double hardlight(double s, double d) { return s <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d); }

double separable(BlendMode::Kind k, double S, double D) {
    switch (k) {
        case BlendMode::Kind::Multiply: return S * D;
        case BlendMode::Kind::Screen: return S + D - S * D;
        case BlendMode::Kind::Lighten: return std::max(S, D);
        case BlendMode::Kind::Darken: return std::min(S, D);
        case BlendMode::Kind::Difference: return std::abs(D - S);
        case BlendMode::Kind::Add: return std::min(1.0, S + D);
        case BlendMode::Kind::Subtract: return std::max(0.0, D - S);
        case BlendMode::Kind::Overlay: return hardlight(D, S);
        case BlendMode::Kind::Hardlight: return hardlight(S, D);
        default: return S;
    }
}

inline uint32_t toByte(double v, uint32_t limit) {
    if (!(v > 0)) return 0;
    auto r = static_cast<uint32_t>(v + 0.5);
    return r > limit ? limit : r;
}

}  // namespace

std::optional<BlendMode::Kind> BlendMode::parse(std::string_view name) {
    for (const Entry& e : kEntries)
        if (name == e.name) return e.kind;
    return std::nullopt;
}

const char* BlendMode::name(Kind kind) {
    for (const Entry& e : kEntries)
        if (e.kind == kind) return e.name;
    return NORMAL;
}

uint32_t BlendMode::blend(Kind kind, uint32_t src, uint32_t dst) {
    using namespace pixel;
    uint32_t as = alpha(src), ab = alpha(dst);
    switch (kind) {
        case Kind::Normal:
        case Kind::Layer: {
            if (as == 255) return src;
            if (as == 0) return dst;
            uint32_t k = 255 - as;
            uint32_t a = as + mul255(ab, k);
            auto ch = [&](uint32_t s, uint32_t d) { return std::min(a, s + mul255(d, k)); };
            return pack(a, ch(red(src), red(dst)), ch(green(src), green(dst)), ch(blue(src), blue(dst)));
        }
        case Kind::Alpha: {
            uint32_t a = mul255(ab, as);
            return pack(a, std::min(a, mul255(red(dst), as)), std::min(a, mul255(green(dst), as)),
                        std::min(a, mul255(blue(dst), as)));
        }
        case Kind::Erase: {
            uint32_t k = 255 - as;
            uint32_t a = mul255(ab, k);
            return pack(a, std::min(a, mul255(red(dst), k)), std::min(a, mul255(green(dst), k)),
                        std::min(a, mul255(blue(dst), k)));
        }
        case Kind::Invert: {
            if (as == 0 || ab == 0) return dst;
            double sa = as / 255.0;
            auto ch = [&](uint32_t d) { return toByte(d * (1 - sa) + sa * (double(ab) - d), ab); };
            return pack(ab, ch(red(dst)), ch(green(dst)), ch(blue(dst)));
        }
        default: break;
    }
    if (as == 0) return dst;
    if (ab == 0) return src;
    // Separable modes, worked in 0..255 units.
    double sa = as / 255.0, da = ab / 255.0;
    double both = as * da;  // sa·da in 0..255 units
    uint32_t a = toByte(as + ab - as * da, 255);
    auto ch = [&](uint32_t s, uint32_t d) {
        double S = std::min(1.0, s / double(as));
        double D = std::min(1.0, d / double(ab));
        double v = s * (1 - da) + d * (1 - sa) + both * separable(kind, S, D);
        return toByte(v, a);
    };
    return pack(a, ch(red(src), red(dst)), ch(green(src), green(dst)), ch(blue(src), blue(dst)));
}

namespace {

// ---- spans ----
//
// blendSpan gives blend's answers without its floating point. Where a run of source and
// destination pixels is all opaque, the separable modes are plain byte arithmetic on the
// four channels (alpha forced back to 255), in loops the compiler vectorises; elsewhere
// each pixel is worked in integers. Every separable result is N/255 for an integer N, and
// N/255 never ends in exactly one half, so rounding N in integers gives what blend's
// doubles round to.

constexpr size_t kRun = 64;  // pixels checked for opacity at a time

// Asks for the run 4 KiB ahead (`d` null: the source row only): with two rows read and one
// written, the hardware's own prefetching alone leaves memory idle part of the time. The
// address is only a hint and may lie past the row's end.
inline void prefetchAhead(const uint32_t* s, const uint32_t* d) {
    constexpr uintptr_t kAhead = 4096;  // bytes
    for (uintptr_t k = 0; k < kRun * 4; k += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(s) + kAhead + k));
        if (d) __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(d) + kAhead + k), 1);
    }
}

// x·y/255 rounded, for x·y ≤ 255·255; every step fits 16-bit lanes.
inline uint8_t mulDiv255(uint16_t x, uint16_t y) {
    uint16_t t = uint16_t(x * y + 128);
    return uint8_t(uint16_t(t + (t >> 8)) >> 8);
}

// 255·hardlight(a, b) over opaque channels: 2·a·b when a ≤ 127, else
// 255 − 2·(255 − a)·(255 − b); both products stay below 255·255.
inline uint8_t hardlightByte(uint8_t a, uint8_t b) {
    bool low = a <= 127;
    uint16_t x = low ? uint16_t(2 * a) : uint16_t(2 * (255 - a));
    uint16_t y = low ? uint16_t(b) : uint16_t(255 - b);
    uint8_t m = mulDiv255(x, y);
    return low ? m : uint8_t(255 - m);
}

// Opaque channel pairs, source s and destination d. `kAlphaStays`: the operation gives 255
// for two alphas of 255, so a run needs no second pass to set alpha.
struct Multiply {
    static constexpr bool kAlphaStays = true;
    uint8_t operator()(uint8_t s, uint8_t d) const { return mulDiv255(s, d); }
};
struct Screen {
    static constexpr bool kAlphaStays = true;
    uint8_t operator()(uint8_t s, uint8_t d) const { return uint8_t(255 - mulDiv255(255 - s, 255 - d)); }
};
struct Lighten {
    static constexpr bool kAlphaStays = true;
    uint8_t operator()(uint8_t s, uint8_t d) const { return s > d ? s : d; }
};
struct Darken {
    static constexpr bool kAlphaStays = true;
    uint8_t operator()(uint8_t s, uint8_t d) const { return s < d ? s : d; }
};
struct Difference {
    static constexpr bool kAlphaStays = false;
    // max − min: three vector instructions.
    uint8_t operator()(uint8_t s, uint8_t d) const {
        uint8_t hi = s > d ? s : d, lo = s < d ? s : d;
        return uint8_t(hi - lo);
    }
};
struct Add {
    static constexpr bool kAlphaStays = true;
    // s + d when it fits, else 255 (a form that has a vector instruction for each step).
    uint8_t operator()(uint8_t s, uint8_t d) const {
        uint8_t room = uint8_t(255 - d);
        return uint8_t((s < room ? s : room) + d);
    }
};
struct Subtract {
    static constexpr bool kAlphaStays = false;
    uint8_t operator()(uint8_t s, uint8_t d) const { return d > s ? uint8_t(d - s) : 0; }
};
// A whole opaque run is inverted as words (invertOpaqueRun).
struct Invert {
    uint8_t operator()(uint8_t, uint8_t d) const { return uint8_t(255 - d); }
};
struct Overlay {
    static constexpr bool kAlphaStays = true;
    uint8_t operator()(uint8_t s, uint8_t d) const { return hardlightByte(d, s); }
};
struct Hardlight {
    static constexpr bool kAlphaStays = true;
    uint8_t operator()(uint8_t s, uint8_t d) const { return hardlightByte(s, d); }
};

// True when every pixel has alpha 255.
inline bool allOpaque(const uint32_t* p, size_t n) {
    uint32_t all = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) all &= p[i];
    return all >> 24 == 255;
}

// The channel operation on every byte of a run.
template <class Op>
inline void opaqueBytes(const uint8_t* __restrict s, uint8_t* __restrict d, Op op) {
    for (size_t i = 0; i < kRun * 4; ++i) d[i] = op(s[i], d[i]);
}

// A run of opaque pixels: every channel by the operation, alpha 255.
template <class Op>
inline void opaqueRun(const uint32_t* s, uint32_t* d, Op op) {
    opaqueBytes(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<uint8_t*>(d), op);
    if constexpr (!Op::kAlphaStays)
        for (size_t i = 0; i < kRun; ++i) d[i] |= 0xFF000000u;
}

// Whether every pixel of both runs has alpha 255, of the source alpha 0, of the
// destination alpha 0 (the runs the separable modes need no arithmetic for), of the
// destination alpha 255.
struct RunAlphas {
    bool bothOpaque, sourceClear, destinationClear, destinationOpaque;
};
inline RunAlphas runAlphas(const uint32_t* s, const uint32_t* d) {
    uint32_t both = 0xFFFFFFFFu, below = 0xFFFFFFFFu, source = 0, destination = 0;
    for (size_t i = 0; i < kRun; ++i) {
        both &= s[i] & d[i];
        below &= d[i];
        source |= s[i];
        destination |= d[i];
    }
    return {both >> 24 == 255, source >> 24 == 0, destination >> 24 == 0, below >> 24 == 255};
}

// Over a transparent destination the separable modes show the source, unless it is
// transparent too.
inline void copyShown(const uint32_t* __restrict s, uint32_t* __restrict d) {
    for (size_t i = 0; i < kRun; ++i) d[i] = s[i] >> 24 ? s[i] : d[i];
}

template <class Op>
inline uint32_t opaquePixel(uint32_t s, uint32_t d, Op op) {
    using namespace pixel;
    return pack(255, op(uint8_t(red(s)), uint8_t(red(d))), op(uint8_t(green(s)), uint8_t(green(d))),
                op(uint8_t(blue(s)), uint8_t(blue(d))));
}

// Rounds N/255 for N ≥ 0 and limits it to `limit`; N ≤ 0 gives 0.
inline uint32_t byteOf(int32_t n, uint32_t limit) {
    if (n <= 0) return 0;
    uint32_t r = (uint32_t(n) + 127) / 255;
    return r > limit ? limit : r;
}

// One channel of mixedPixel: s and d the channels, as and ab the alphas, a the result's.
template <BlendMode::Kind kind>
inline uint32_t mixedChannel(int32_t s, int32_t d, int32_t as, int32_t ab, uint32_t a) {
    using K = BlendMode::Kind;
    const int32_t sc = std::min(s, as), dc = std::min(d, ab);
    const int32_t sw = ab * sc, dw = as * dc;  // as·ab·S and as·ab·D
    int32_t t;
    switch (kind) {
        case K::Multiply: t = sc * dc; break;
        case K::Screen: t = sw + dw - sc * dc; break;
        case K::Lighten: t = std::max(sw, dw); break;
        case K::Darken: t = std::min(sw, dw); break;
        case K::Difference: t = sw > dw ? sw - dw : dw - sw; break;
        case K::Add: t = std::min(as * ab, sw + dw); break;
        case K::Subtract: t = std::max(0, dw - sw); break;
        case K::Overlay: t = 2 * dc <= ab ? 2 * sc * dc : as * ab - 2 * (as - sc) * (ab - dc); break;
        case K::Hardlight: t = 2 * sc <= as ? 2 * sc * dc : as * ab - 2 * (as - sc) * (ab - dc); break;
        default: t = sw; break;
    }
    return byteOf(s * (255 - ab) + d * (255 - as) + t, a);
}

// blend for the separable modes and invert, in integers. With as, ab the alphas (0..255)
// and sc, dc the channels held to their alpha (blend's clamp of S and D to 1), 255 times
// the result is s·(255 − ab) + d·(255 − as) + as·ab·B(S, D), and as·ab·B is an integer
// expression of sc, dc, as and ab. The mode is a constant of each span's loop.
template <BlendMode::Kind kind>
inline uint32_t mixedPixel(uint32_t src, uint32_t dst) {
    using namespace pixel;
    using K = BlendMode::Kind;
    const int32_t as = int32_t(alpha(src)), ab = int32_t(alpha(dst));
    if constexpr (kind == K::Invert) {
        if (as == 0 || ab == 0) return dst;
        auto ch = [&](int32_t d) { return byteOf(d * (255 - as) + as * (ab - d), uint32_t(ab)); };
        return pack(uint32_t(ab), ch(int32_t(red(dst))), ch(int32_t(green(dst))), ch(int32_t(blue(dst))));
    }
    if (as == 0) return dst;
    if (ab == 0) return src;
    const uint32_t a = uint32_t(as + ab) - mul255(uint32_t(as), uint32_t(ab));
    auto ch = [&](int32_t s, int32_t d) { return mixedChannel<kind>(s, d, as, ab, a); };
    return pack(a, ch(int32_t(red(src)), int32_t(red(dst))), ch(int32_t(green(src)), int32_t(green(dst))),
                ch(int32_t(blue(src)), int32_t(blue(dst))));
}

// mixedPixel (or opaquePixel for two opaque pixels) over a run, without branches so that
// it becomes vector code. Over a run of opaque destination pixels (`opaqueBelow`) the
// destination alpha is the constant 255, which takes much of the arithmetic away; there
// mixedChannel gives opaquePixel's answers for opaque sources too.
template <BlendMode::Kind kind, bool opaqueBelow, class Op>
__attribute__((always_inline)) inline void mixedRunBody(const uint32_t* s, uint32_t* d, size_t n, Op op) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t sp = s[i], dp = d[i];
        const int32_t as = int32_t(sp >> 24), ab = opaqueBelow ? 255 : int32_t(dp >> 24);
        const uint32_t a = opaqueBelow ? 255u : uint32_t(as + ab) - pixel::mul255(uint32_t(as), uint32_t(ab));
        uint32_t mixed = a << 24;
        for (int k = 0; k < 24; k += 8)
            mixed |= mixedChannel<kind>(int32_t((sp >> k) & 0xFF), int32_t((dp >> k) & 0xFF), as, ab, a) << k;
        if constexpr (opaqueBelow) {
            d[i] = as == 0 ? dp : mixed;
        } else {
            const uint32_t opaque = opaquePixel(sp, dp, op);
            d[i] = (sp & dp) >> 24 == 255 ? opaque : as == 0 ? dp : ab == 0 ? sp : mixed;
        }
    }
}

#if defined(__x86_64__)
// On processors with AVX2 the same loop compiled for it: eight pixels a step, the same
// integer operations, so the same values.
template <BlendMode::Kind kind, bool opaqueBelow, class Op>
__attribute__((target("avx2"))) void mixedRunWide(const uint32_t* s, uint32_t* d, size_t n, Op op) {
    mixedRunBody<kind, opaqueBelow>(s, d, n, op);
}
#endif

template <BlendMode::Kind kind, bool opaqueBelow = false, class Op>
inline void mixedRun(const uint32_t* s, uint32_t* d, size_t n, Op op) {
#if defined(__x86_64__)
    if (WideVectors::on()) return mixedRunWide<kind, opaqueBelow>(s, d, n, op);
#endif
    mixedRunBody<kind, opaqueBelow>(s, d, n, op);
}

// Inverts a run as words while checking both rows are opaque, in one pass; keeps what it
// replaced.
inline bool invertOpaqueRun(const uint32_t* __restrict s, uint32_t* __restrict d, uint32_t* __restrict was) {
    uint32_t all = 0xFFFFFFFFu;
    for (size_t i = 0; i < kRun; ++i) {
        uint32_t p = d[i];
        all &= s[i] & p;
        was[i] = p;
        d[i] = p ^ 0x00FFFFFFu;
    }
    return all >> 24 == 255;
}

template <BlendMode::Kind kind, class Op>
void separableSpan(const uint32_t* s, uint32_t* d, size_t count, Op op) {
    size_t i = 0;
    uint32_t was[kRun];
    for (; i + kRun <= count; i += kRun) {
        prefetchAhead(s + i, d + i);
        if constexpr (std::is_same_v<Op, Invert>) {
            if (invertOpaqueRun(s + i, d + i, was)) continue;
            std::memcpy(d + i, was, sizeof was);
        } else {
            const RunAlphas alphas = runAlphas(s + i, d + i);
            if (alphas.bothOpaque) {
                opaqueRun(s + i, d + i, op);
                continue;
            }
            if (alphas.sourceClear) continue;
            if (alphas.destinationClear) {
                copyShown(s + i, d + i);
                continue;
            }
            if (alphas.destinationOpaque) {
                mixedRun<kind, true>(s + i, d + i, kRun, op);
                continue;
            }
        }
        if constexpr (std::is_same_v<Op, Invert>) {
            for (size_t k = i; k < i + kRun; ++k) {
                uint32_t sp = s[k], dp = d[k];
                d[k] = (sp & dp) >> 24 == 255 ? opaquePixel(sp, dp, op) : mixedPixel<kind>(sp, dp);
            }
        } else {
            mixedRun<kind>(s + i, d + i, kRun, op);
        }
    }
    if constexpr (std::is_same_v<Op, Invert>) {
        for (; i < count; ++i) {
            uint32_t sp = s[i], dp = d[i];
            d[i] = (sp & dp) >> 24 == 255 ? opaquePixel(sp, dp, op) : mixedPixel<kind>(sp, dp);
        }
    } else {
        mixedRun<kind>(s + i, d + i, count - i, op);
    }
}

// ---- normal ----
//
// Source over, with the source first scaled by an opacity `fade` (0..255), in 16-bit lanes
// two channels to a 32-bit pixel: with t = c·m + 128, (t + t/256)/256 is c·m/255 rounded
// (pixel::mul255) and no lane carries. Then o = s + d·(255 − sa)/255 with each colour
// held to the result's alpha, which is blend's arithmetic step for step; a transparent
// source leaves the pixel as it was.

// Every channel of p times m/255, rounded.
inline uint32_t scalePixel(uint32_t p, uint32_t m) {
    uint32_t rb = (p & 0x00FF00FFu) * m + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((p >> 8) & 0x00FF00FFu) * m + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return ag | rb;
}

inline uint32_t normalPixel(uint32_t s, uint32_t d, uint32_t fade) {
    s = scalePixel(s, fade);
    const uint32_t as = s >> 24;
    if (as == 0) return d;
    const uint32_t k = 255 - as, dk = scalePixel(d, k);
    const uint32_t a = as + (dk >> 24);
    uint32_t out = a << 24;
    for (int sh = 0; sh < 24; sh += 8) {
        const uint32_t c = ((s >> sh) & 0xFF) + ((dk >> sh) & 0xFF);
        out |= (c < a ? c : a) << sh;
    }
    return out;
}

#if defined(__x86_64__)
// Four pixels of 32-bit lanes: every channel times the 16-bit multiplier in both halves of
// its pixel's lane, over 255, rounded.
inline __m128i scale4(__m128i p, __m128i m) {
    const __m128i low = _mm_set1_epi32(0x00FF00FF), half = _mm_set1_epi16(0x80);
    __m128i rb = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(p, low), m), half);
    __m128i ag = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(p, 8), m), half);
    rb = _mm_srli_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), 8);
    ag = _mm_andnot_si128(_mm_set1_epi16(0xFF), _mm_add_epi16(ag, _mm_srli_epi16(ag, 8)));
    return _mm_or_si128(rb, ag);
}

inline __m128i normal4(__m128i s, __m128i d, __m128i fade) {
    s = scale4(s, fade);
    const __m128i as = _mm_srli_epi32(s, 24);
    const __m128i k = _mm_xor_si128(as, _mm_set1_epi32(255));
    const __m128i sum = _mm_adds_epu8(s, scale4(d, _mm_or_si128(k, _mm_slli_epi32(k, 16))));
    __m128i a = _mm_srli_epi32(sum, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    const __m128i out = _mm_min_epu8(sum, a);
    const __m128i clear = _mm_cmpeq_epi32(as, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, out));
}

// Runs of kRun source pixels that are all transparent leave the destination as it is, and
// at full opacity all-opaque ones replace it: neither needs the arithmetic.
void normalSpanNarrow(const uint32_t* s, uint32_t* d, size_t count, uint32_t fade) {
    const __m128i m = _mm_set1_epi16(int16_t(fade));
    const __m128i alphas = _mm_set1_epi32(int32_t(0xFF000000u));
    size_t i = 0;
    for (; i + kRun <= count; i += kRun) {
        __m128i any = _mm_setzero_si128(), all = alphas;
        for (size_t k = 0; k < kRun; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k));
            any = _mm_or_si128(any, v);
            all = _mm_and_si128(all, v);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, alphas), _mm_setzero_si128())) == 0xFFFF) continue;
        if (fade == 255 && _mm_movemask_epi8(_mm_cmpeq_epi32(all, alphas)) == 0xFFFF) {
            std::memcpy(d + i, s + i, kRun * 4);
            continue;
        }
        for (size_t k = i; k < i + kRun; k += 4) {
            const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), normal4(sv, dv, m));
        }
    }
    for (; i + 4 <= count; i += 4) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), normal4(sv, dv, m));
    }
    for (; i < count; ++i) d[i] = normalPixel(s[i], d[i], fade);
}

// The same steps on eight pixels, (t + t/256)/256 taken as the high half of t·257 (equal
// for every t below 65536).
__attribute__((target("avx2"))) inline __m256i scale8(__m256i p, __m256i m) {
    const __m256i low = _mm256_set1_epi32(0x00FF00FF), half = _mm256_set1_epi16(0x80), by = _mm256_set1_epi16(257);
    __m256i rb = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(p, low), m), half);
    __m256i ag = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(p, 8), m), half);
    rb = _mm256_mulhi_epu16(rb, by);
    ag = _mm256_slli_epi16(_mm256_mulhi_epu16(ag, by), 8);
    return _mm256_or_si256(rb, ag);
}

// Each pixel's alpha byte in both 16-bit halves of its lane (alphaWords), or in all four of
// its bytes (alphaBytes).
__attribute__((target("avx2"))) inline __m256i alphaWords(__m256i p) {
    const __m256i pick = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7,
                                          -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    return _mm256_shuffle_epi8(p, pick);
}
__attribute__((target("avx2"))) inline __m256i alphaBytes(__m256i p) {
    const __m256i pick = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7, 7,
                                          7, 11, 11, 11, 11, 15, 15, 15, 15);
    return _mm256_shuffle_epi8(p, pick);
}

// Source over at full opacity (`Full`, the source as it is), else the source faded first.
template <bool Full>
__attribute__((target("avx2"))) inline __m256i normal8(__m256i s, __m256i d, __m256i fade) {
    if (!Full) s = scale8(s, fade);
    const __m256i as = alphaWords(s);
    const __m256i sum = _mm256_adds_epu8(s, scale8(d, _mm256_sub_epi16(_mm256_set1_epi16(255), as)));
    const __m256i out = _mm256_min_epu8(sum, alphaBytes(sum));
    // A lane of the alpha's two halves is 0 only where the alpha is.
    return _mm256_blendv_epi8(out, d, _mm256_cmpeq_epi32(as, _mm256_setzero_si256()));
}

template <bool Full>
__attribute__((target("avx2"))) void normalSpanWide(const uint32_t* s, uint32_t* d, size_t count, uint32_t fade) {
    const __m256i m = _mm256_set1_epi16(int16_t(fade));
    const __m256i alphas = _mm256_set1_epi32(int32_t(0xFF000000u));
    size_t i = 0;
    for (; i + kRun <= count; i += kRun) {
        // The run's source words are loaded once, for the checks and the blend.
        __m256i v[kRun / 8];
        __m256i any = _mm256_setzero_si256(), all = alphas;
        for (size_t k = 0; k < kRun / 8; ++k) {
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 8 * k));
            any = _mm256_or_si256(any, v[k]);
            all = _mm256_and_si256(all, v[k]);
        }
        if (_mm256_testz_si256(any, alphas)) continue;
        if (Full && _mm256_testc_si256(all, alphas)) {
            for (size_t k = 0; k < kRun / 8; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 8 * k), v[k]);
            continue;
        }
        for (size_t k = 0; k < kRun / 8; ++k) {
            __m256i* at = reinterpret_cast<__m256i*>(d + i + 8 * k);
            _mm256_storeu_si256(at, normal8<Full>(v[k], _mm256_loadu_si256(at), m));
        }
    }
    for (; i + 8 <= count; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), normal8<Full>(sv, dv, m));
    }
    for (; i < count; ++i) d[i] = normalPixel(s[i], d[i], fade);
}

// The same steps on sixteen pixels, the clear lanes kept by a mask: on spans in the core's
// cache half the time of the eight-pixel form, and the blend is most of a big document's
// flatten after its reads.
__attribute__((target("avx512f,avx512bw"))) inline __m512i scale16(__m512i p, __m512i m) {
    const __m512i low = _mm512_set1_epi32(0x00FF00FF), half = _mm512_set1_epi16(0x80), by = _mm512_set1_epi16(257);
    __m512i rb = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(p, low), m), half);
    __m512i ag = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(p, 8), m), half);
    rb = _mm512_mulhi_epu16(rb, by);
    ag = _mm512_slli_epi16(_mm512_mulhi_epu16(ag, by), 8);
    return _mm512_or_si512(rb, ag);
}

template <bool Full>
__attribute__((target("avx512f,avx512bw"))) inline __m512i normal16(__m512i s, __m512i d, __m512i fade) {
    if (!Full) s = scale16(s, fade);
    // Each pixel's alpha byte in both 16-bit halves of its lane, and in all four bytes.
    const __m512i words =
        _mm512_set4_epi32(int32_t(0xFF0FFF0Fu), int32_t(0xFF0BFF0Bu), int32_t(0xFF07FF07u), int32_t(0xFF03FF03u));
    const __m512i bytes = _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303);
    const __m512i as = _mm512_shuffle_epi8(s, words);
    const __m512i sum = _mm512_adds_epu8(s, scale16(d, _mm512_sub_epi16(_mm512_set1_epi16(255), as)));
    const __m512i out = _mm512_min_epu8(sum, _mm512_shuffle_epi8(sum, bytes));
    return _mm512_mask_mov_epi32(d, _mm512_test_epi32_mask(as, as), out);
}

template <bool Full>
__attribute__((target("avx512f,avx512bw"))) void normalSpanWidest(const uint32_t* s, uint32_t* d, size_t count,
                                                                  uint32_t fade) {
    const __m512i m = _mm512_set1_epi16(int16_t(fade));
    const __m512i alphas = _mm512_set1_epi32(int32_t(0xFF000000u));
    size_t i = 0;
    for (; i + kRun <= count; i += kRun) {
        __m512i v[kRun / 16];
        __m512i any = _mm512_setzero_si512(), all = alphas;
        for (size_t k = 0; k < kRun / 16; ++k) {
            v[k] = _mm512_loadu_si512(s + i + 16 * k);
            any = _mm512_or_si512(any, v[k]);
            all = _mm512_and_si512(all, v[k]);
        }
        if (_mm512_test_epi32_mask(any, alphas) == 0) continue;
        if (Full && _mm512_cmpeq_epi32_mask(all, alphas) == 0xFFFF) {
            for (size_t k = 0; k < kRun / 16; ++k) _mm512_storeu_si512(d + i + 16 * k, v[k]);
            continue;
        }
        for (size_t k = 0; k < kRun / 16; ++k) {
            uint32_t* at = d + i + 16 * k;
            _mm512_storeu_si512(at, normal16<Full>(v[k], _mm512_loadu_si512(at), m));
        }
    }
    if (i < count) normalSpanWide<Full>(s + i, d + i, count - i, fade);
}
#endif

void normalSpan(const uint32_t* s, uint32_t* d, size_t count, uint32_t fade) {
#if defined(__x86_64__)
    if (WideVectors::on512())
        return fade >= 255 ? normalSpanWidest<true>(s, d, count, 255) : normalSpanWidest<false>(s, d, count, fade);
    if (WideVectors::on())
        return fade >= 255 ? normalSpanWide<true>(s, d, count, 255) : normalSpanWide<false>(s, d, count, fade);
    return normalSpanNarrow(s, d, count, fade);
#else
    for (size_t i = 0; i < count; ++i) d[i] = normalPixel(s[i], d[i], fade);
#endif
}

// Clears a run while checking its source is opaque, in one pass; keeps what it cleared.
inline bool clearOpaqueRun(const uint32_t* __restrict s, uint32_t* __restrict d, uint32_t* __restrict was) {
    uint32_t all = 0xFFFFFFFFu;
    for (size_t i = 0; i < kRun; ++i) {
        all &= s[i];
        was[i] = d[i];
        d[i] = 0;
    }
    return all >> 24 == 255;
}

// An opaque source keeps (alpha) or clears (erase) the destination; a transparent one does
// the reverse.
inline uint32_t alphaPixel(BlendMode::Kind kind, uint32_t s, uint32_t d) {
    const bool keep = kind == BlendMode::Kind::Alpha;
    uint32_t sa = s >> 24;
    if (sa == 0 || sa == 255) return (sa == 0) == keep ? 0 : d;
    return BlendMode::blend(kind, s, d);
}

void alphaSpan(BlendMode::Kind kind, const uint32_t* s, uint32_t* d, size_t count) {
    const bool keep = kind == BlendMode::Kind::Alpha;
    uint32_t was[kRun];
    size_t i = 0;
    for (; i + kRun <= count; i += kRun) {
        prefetchAhead(s + i, keep ? nullptr : d + i);
        if (keep) {
            if (allOpaque(s + i, kRun)) continue;
            for (size_t k = i; k < i + kRun; ++k) d[k] = alphaPixel(kind, s[k], d[k]);
        } else {
            if (clearOpaqueRun(s + i, d + i, was)) continue;
            for (size_t k = 0; k < kRun; ++k) d[i + k] = alphaPixel(kind, s[i + k], was[k]);
        }
    }
    for (; i < count; ++i) d[i] = alphaPixel(kind, s[i], d[i]);
}

}  // namespace

void BlendMode::blendSpan(Kind kind, const uint32_t* src, uint32_t* dst, size_t count, uint32_t fade) {
    if (fade >= 255) return blendSpan(kind, src, dst, count);
    if (kind == Kind::Normal || kind == Kind::Layer) return normalSpan(src, dst, count, fade);
    // The other modes take the faded source from a buffer that stays in the first cache.
    constexpr size_t kChunk = 256;
    uint32_t faded[kChunk];
    for (size_t i = 0; i < count; i += kChunk) {
        const size_t n = std::min(kChunk, count - i);
        for (size_t k = 0; k < n; ++k) faded[k] = scalePixel(src[i + k], fade);
        blendSpan(kind, faded, dst + i, n);
    }
}

void BlendMode::blendSpan(Kind kind, const uint32_t* src, uint32_t* dst, size_t count) {
    switch (kind) {
        case Kind::Normal:
        case Kind::Layer: return normalSpan(src, dst, count, 255);
        case Kind::Alpha:
        case Kind::Erase: return alphaSpan(kind, src, dst, count);
        case Kind::Multiply: return separableSpan<Kind::Multiply>(src, dst, count, Multiply{});
        case Kind::Screen: return separableSpan<Kind::Screen>(src, dst, count, Screen{});
        case Kind::Lighten: return separableSpan<Kind::Lighten>(src, dst, count, Lighten{});
        case Kind::Darken: return separableSpan<Kind::Darken>(src, dst, count, Darken{});
        case Kind::Difference: return separableSpan<Kind::Difference>(src, dst, count, Difference{});
        case Kind::Add: return separableSpan<Kind::Add>(src, dst, count, Add{});
        case Kind::Subtract: return separableSpan<Kind::Subtract>(src, dst, count, Subtract{});
        case Kind::Invert: return separableSpan<Kind::Invert>(src, dst, count, Invert{});
        case Kind::Overlay: return separableSpan<Kind::Overlay>(src, dst, count, Overlay{});
        case Kind::Hardlight: return separableSpan<Kind::Hardlight>(src, dst, count, Hardlight{});
    }
}

void BlendMode::blendRows(const std::vector<RowLayer>& layers, uint32_t* dst, size_t count, std::vector<int>& from) {
    const size_t runs = (count + kRun - 1) / kRun;
    from.assign(runs, 0);
    const int top = int(layers.size()) - 1;
    // from[r]: the lowest layer that run r shows.
    size_t open = runs;
    for (int i = top; i > 0 && open > 0; --i) {
        if (!hides(layers[size_t(i)].kind, layers[size_t(i)].fade)) continue;
        const uint32_t* s = layers[size_t(i)].src;
        for (size_t r = 0; r < runs; ++r) {
            if (from[r] != 0 || !allOpaque(s + r * kRun, std::min(kRun, count - r * kRun))) continue;
            from[r] = i;
            --open;
        }
    }
    for (int i = 0; i <= top; ++i) {
        const RowLayer& layer = layers[size_t(i)];
        for (size_t r = 0; r < runs;) {
            if (from[r] > i) {
                ++r;
                continue;
            }
            size_t end = r + 1;
            while (end < runs && from[end] <= i) ++end;
            const size_t x0 = r * kRun, x1 = std::min(count, end * kRun);
            blendSpan(layer.kind, layer.src + x0, dst + x0, x1 - x0, layer.fade);
            r = end;
        }
    }
}

}  // namespace aeris
