/*
 * Turns 8 × 8 pixels into three blocks of quantised coefficients with a mask of the nonzero ones,
 * through colour conversion, a two-pass integer cosine transform and division by multiplication.
 * portableMcu and sse2Mcu are two forms of the same arithmetic and must agree to the last bit, so
 * a change to rounding or constants belongs in both. mcuKernel picks one of them, and
 * Divisors::set must have prepared the quantisers before it runs. Coefficients and masks are
 * stored column by column; zigZagMask reorders a mask for the entropy coder.
 */
#include "utils/QKJPEGKernels.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utils/QKJPEGTables.h"

namespace utils::jpeg {

namespace {

// 15-bit colour weights; each row sums to 2^15 (Y) or 0 (Cb, Cr), so greys are exact.
constexpr int kYR = 9798, kYG = 19235, kYB = 3735;
// Chroma stays centred on 0, so unlike Y it has no 128 subtracted later. Each weight fits a signed
// 16-bit lane, which the SSE2 multiplications need.
constexpr int kCbR = -5529, kCbG = -10855, kCbB = 16384;
constexpr int kCrR = 16384, kCrG = -13720, kCrB = -2664;
// Chroma rounds halves down so that pure blue or red stays within 127.
constexpr int kYRound = 1 << 14, kChromaRound = (1 << 14) - 1;

// √2·cos(kπ/16)·2^13 as the 8-point transform needs them: the even part's two and the
// odd part's rows (outputs 1, 3, 5, 7 from the differences x0−x7, x1−x6, x2−x5, x3−x4).
constexpr int kFractionBits = 13, kPassBits = 2;
// For example √2 · cos(2π/16) · 8192 ≈ 10703.
constexpr int kC2 = 10703, kC6 = 4433;
constexpr int kOdd[4][4] = {
    {11363, 9633, 6436, 2260}, {9633, -2260, -11363, -6436}, {6436, -11363, 2260, 9633}, {2260, -6436, 9633, -11363}};

// Divides by 2^n to the nearest whole, halves upwards: 6 / 4 gives 2 and −6 / 4 gives −1. The SSE2
// code adds the same constant before its arithmetic shift, so negatives round alike.
constexpr int descale(int v, int n) { return (v + (1 << (n - 1))) >> n; }

// ---- the portable kernels ----------------------------------------------------------

// One pass over eight values (in[k · inStep]); the first keeps kPassBits more fraction.
template <bool kFirst>
void transform8(const int* in, int inStep, int* out, int outStep) {
    int d[8];
    for (int k = 0; k < 8; ++k) d[k] = in[k * inStep];
    // Sums and differences of mirrored inputs split the work: even outputs depend on the sums
    // alone, odd outputs on the differences alone.
    const int t0 = d[0] + d[7], t1 = d[1] + d[6], t2 = d[2] + d[5], t3 = d[3] + d[4];
    const int odd[4] = {d[0] - d[7], d[1] - d[6], d[2] - d[5], d[3] - d[4]};
    const int t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    // The first pass drops 11 of the 13 fraction bits and so leaves its results times 4; the
    // second drops 13 + 2. The two passes together still leave 8 times the true coefficient, which
    // Divisors::set allows for.
    constexpr int shift = kFirst ? kFractionBits - kPassBits : kFractionBits + kPassBits;
    // Outputs 0 and 4 have a weight of ±1 and need no multiplication, only the same scale as the
    // others. A flat block of 127 gives 8 · 127 · 4 = 4064 here, then 8 · 4064 / 4 = 8128 in the
    // second pass.
    out[0] = kFirst ? (t10 + t11) * (1 << kPassBits) : descale(t10 + t11, kPassBits);
    out[4 * outStep] = kFirst ? (t10 - t11) * (1 << kPassBits) : descale(t10 - t11, kPassBits);
    out[2 * outStep] = descale(t13 * kC2 + t12 * kC6, shift);
    out[6 * outStep] = descale(t13 * kC6 - t12 * kC2, shift);
    for (int k = 0; k < 4; ++k) {
        const int sum = kOdd[k][0] * odd[0] + kOdd[k][1] * odd[1] + kOdd[k][2] * odd[2] + kOdd[k][3] * odd[3];
        out[(2 * k + 1) * outStep] = descale(sum, shift);
    }
}

inline int quantise(int x, const Divisors& q, int k) {
    // Works on the magnitude so that positive and negative values round alike. With a quantiser of
    // 16 (divisor 128) and x = −300: 300 + 64 = 364, times 32769 >> 16 is 182, times 1024 >> 16 is
    // 2, so the result is −2.
    const unsigned n = unsigned(x < 0 ? -x : x) + q.half[k];
    unsigned v = ((n * q.multiplier[k]) >> 16) * q.scale[k] >> 16;
    v = std::min<unsigned>(v, q.limit[k]);
    return x < 0 ? -int(v) : int(v);
}

void portableMcu(const std::uint8_t* pixels, std::size_t stride, PixelLayout layout, const Divisors& luma,
                 const Divisors& chroma, McuCoefficients& out) {
    int planes[3][64];
    for (int y = 0; y < 8; ++y) {
        const std::uint8_t* row = pixels + std::size_t(y) * stride;
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = row + 4 * x;
            // Assembled byte by byte, so the layout's shifts mean the same on a host of either
            // byte order.
            const std::uint32_t w =
                std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
            const int r = int(w >> layout.redShift) & 0xFF, g = int(w >> layout.greenShift) & 0xFF,
                      b = int(w >> layout.blueShift) & 0xFF;
            // The weights sum to 2^15, so white gives 255 and, after the level shift, 127; black
            // gives −128.
            planes[0][8 * y + x] = ((kYR * r + kYG * g + kYB * b + kYRound) >> 15) - 128;
            planes[1][8 * y + x] = (kCbR * r + kCbG * g + kCbB * b + kChromaRound) >> 15;
            planes[2][8 * y + x] = (kCrR * r + kCrG * g + kCrB * b + kChromaRound) >> 15;
        }
    }
    for (int c = 0; c < 3; ++c) {
        int columns[64], coefficients[64];
        // Down each column (rows of frequency v), then along each such row.
        for (int x = 0; x < 8; ++x) transform8<true>(planes[c] + x, 8, columns + x, 8);
        // Row v of the intermediate goes to every eighth place from v, so horizontal frequency u
        // ends at 8 · u + v, the column order that q and the mask use.
        for (int v = 0; v < 8; ++v) transform8<false>(columns + 8 * v, 1, coefficients + v, 8);
        const Divisors& q = c == 0 ? luma : chroma;
        std::uint64_t mask = 0;
        for (int k = 0; k < 64; ++k) {
            const int value = quantise(coefficients[k], q, k);
            out.block[c][k] = std::int16_t(value);
            mask |= std::uint64_t(value != 0) << k;
        }
        out.nonzero[c] = mask;
    }
}

// ---- SSE2 ---------------------------------------------------------------------------

#if defined(__SSE2__)

inline __m128i pairOf(int a, int b) {
    // a lies in the low half, matching the interleaving of the unpack instructions. The 16-bit
    // casts stop the sign of a negative weight from spilling into the other half.
    return _mm_set1_epi32(int(std::uint32_t(std::uint16_t(b)) << 16 | std::uint16_t(a)));
}

// (a·ka + b·kb + round) >> shift per lane, the products in 32 bits.
template <int kShift>
inline __m128i rotate(__m128i a, __m128i b, __m128i k) {
    const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), k);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k);
    // Packing the low and high halves in this order restores the original lane order. It
    // saturates, which would differ from the portable code if a result left 16 bits.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), kShift),
                           _mm_srai_epi32(_mm_add_epi32(hi, round), kShift));
}

// The four-term form for the odd outputs: the two pair sums are added in 32 bits before the single
// rounding, as in transform8. Rounding each pair apart would change the output.
template <int kShift>
inline __m128i rotate4(__m128i a, __m128i b, __m128i kab, __m128i c, __m128i d, __m128i kcd) {
    const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
    const __m128i lo =
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), kab), _mm_madd_epi16(_mm_unpacklo_epi16(c, d), kcd));
    const __m128i hi =
        _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), kab), _mm_madd_epi16(_mm_unpackhi_epi16(c, d), kcd));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), kShift),
                           _mm_srai_epi32(_mm_add_epi32(hi, round), kShift));
}

// The portable transform8 on eight lanes at once: d[k] holds the k-th input of each lane.
template <bool kFirst>
inline void transformLanes(__m128i* d) {
    constexpr int shift = kFirst ? kFractionBits - kPassBits : kFractionBits + kPassBits;
    const __m128i t0 = _mm_add_epi16(d[0], d[7]), t1 = _mm_add_epi16(d[1], d[6]);
    const __m128i t2 = _mm_add_epi16(d[2], d[5]), t3 = _mm_add_epi16(d[3], d[4]);
    const __m128i o0 = _mm_sub_epi16(d[0], d[7]), o1 = _mm_sub_epi16(d[1], d[6]);
    const __m128i o2 = _mm_sub_epi16(d[2], d[5]), o3 = _mm_sub_epi16(d[3], d[4]);
    const __m128i t10 = _mm_add_epi16(t0, t3), t13 = _mm_sub_epi16(t0, t3);
    const __m128i t11 = _mm_add_epi16(t1, t2), t12 = _mm_sub_epi16(t1, t2);
    if constexpr (kFirst) {
        // These sums stay in 16 bits. A flat block of −128 reaches 64 · −128 · 4 = −32768 in the
        // second pass, the lowest value a lane can hold, so one more pass bit would overflow.
        d[0] = _mm_slli_epi16(_mm_add_epi16(t10, t11), kPassBits);
        d[4] = _mm_slli_epi16(_mm_sub_epi16(t10, t11), kPassBits);
    } else {
        const __m128i round = _mm_set1_epi16(1 << (kPassBits - 1));
        d[0] = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(t10, t11), round), kPassBits);
        d[4] = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(t10, t11), round), kPassBits);
    }
    d[2] = rotate<shift>(t13, t12, pairOf(kC2, kC6));
    d[6] = rotate<shift>(t13, t12, pairOf(kC6, -kC2));
    for (int k = 0; k < 4; ++k)
        d[2 * k + 1] = rotate4<shift>(o0, o1, pairOf(kOdd[k][0], kOdd[k][1]), o2, o3, pairOf(kOdd[k][2], kOdd[k][3]));
}

// Interleaves by 16, 32 and then 64 bits, after which lane j of r[k] holds what was lane k of
// r[j].
inline void transpose8(__m128i* r) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Transforms and quantises one plane (rows in r), storing it and answering its mask.
inline std::uint64_t codePlane(__m128i* r, const Divisors& q, std::int16_t* out) {
    // The first pass works down the columns, with one column in each lane. The transpose then lets
    // the same code work along the rows. No second transpose follows: r[u] now holds horizontal
    // frequency u, which is already the column order of the output.
    transformLanes<true>(r);
    transpose8(r);
    transformLanes<false>(r);
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t mask = 0;
    // Two columns at a time, because their 16 coefficients pack into one register of bytes and
    // give 16 mask bits at once.
    for (int u = 0; u < 8; u += 2) {
        __m128i quantised[2];
        for (int h = 0; h < 2; ++h) {
            const int at = 8 * (u + h);
            const __m128i x = r[u + h];
            const __m128i sign = _mm_srai_epi16(x, 15);
            // XOR with the sign and subtracting it negates the negative lanes only; the same step
            // below puts the sign back.
            const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
            // The aligned loads and the store below need the divisor arrays and out to lie on
            // 16-byte boundaries.
            __m128i v = _mm_add_epi16(magnitude, _mm_load_si128(reinterpret_cast<const __m128i*>(q.half + at)));
            v = _mm_mulhi_epu16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(q.multiplier + at)));
            // Taking the high half of a product is the >> 16 of quantise, so both multiplications
            // match it.
            v = _mm_mulhi_epu16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(q.scale + at)));
            v = _mm_min_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(q.limit + at)));
            quantised[h] = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
            _mm_store_si128(reinterpret_cast<__m128i*>(out + at), quantised[h]);
        }
        // Narrowing to bytes saturates, so a large value such as 1000 becomes 127 and not 0; a
        // nonzero coefficient cannot look like zero.
        const unsigned zeros =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(quantised[0], quantised[1]), zero)));
        mask |= std::uint64_t(~zeros & 0xFFFFu) << (8 * u);
    }
    return mask;
}

void sse2Mcu(const std::uint8_t* pixels, std::size_t stride, PixelLayout layout, const Divisors& luma,
             const Divisors& chroma, McuCoefficients& out) {
    const __m128i redShift = _mm_cvtsi32_si128(layout.redShift), greenShift = _mm_cvtsi32_si128(layout.greenShift),
                  blueShift = _mm_cvtsi32_si128(layout.blueShift);
    const __m128i byteMask = _mm_set1_epi32(0xFF), one = _mm_set1_epi16(1);
    // Blue is paired below with a constant 1, so the second multiply-add also brings in the
    // rounding term.
    const __m128i yRG = pairOf(kYR, kYG), yB = pairOf(kYB, kYRound);
    const __m128i cbRG = pairOf(kCbR, kCbG), cbB = pairOf(kCbB, kChromaRound);
    const __m128i crRG = pairOf(kCrR, kCrG), crB = pairOf(kCrB, kChromaRound);
    const __m128i levelShift = _mm_set1_epi16(128);
    auto weigh = [](__m128i rg, __m128i b1, __m128i krg, __m128i kb) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rg, krg), _mm_madd_epi16(b1, kb)), 15);
    };
    __m128i planes[3][8];
    for (int y = 0; y < 8; ++y) {
        const auto* row = reinterpret_cast<const __m128i*>(pixels + std::size_t(y) * stride);
        // Reads 32 bytes from each of eight rows at any alignment, so the caller must supply a
        // full block even at the image's edge.
        const __m128i w0 = _mm_loadu_si128(row), w1 = _mm_loadu_si128(row + 1);
        auto channel = [&](__m128i shift) {
            // Each channel is at most 255, so packing two groups of four pixels into 16-bit lanes
            // loses nothing.
            return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(w0, shift), byteMask),
                                   _mm_and_si128(_mm_srl_epi32(w1, shift), byteMask));
        };
        const __m128i r = channel(redShift), g = channel(greenShift), b = channel(blueShift);
        const __m128i rgLo = _mm_unpacklo_epi16(r, g), rgHi = _mm_unpackhi_epi16(r, g);
        const __m128i bLo = _mm_unpacklo_epi16(b, one), bHi = _mm_unpackhi_epi16(b, one);
        planes[0][y] = _mm_sub_epi16(_mm_packs_epi32(weigh(rgLo, bLo, yRG, yB), weigh(rgHi, bHi, yRG, yB)), levelShift);
        planes[1][y] = _mm_packs_epi32(weigh(rgLo, bLo, cbRG, cbB), weigh(rgHi, bHi, cbRG, cbB));
        planes[2][y] = _mm_packs_epi32(weigh(rgLo, bLo, crRG, crB), weigh(rgHi, bHi, crRG, crB));
    }
    out.nonzero[0] = codePlane(planes[0], luma, out.block[0]);
    out.nonzero[1] = codePlane(planes[1], chroma, out.block[1]);
    out.nonzero[2] = codePlane(planes[2], chroma, out.block[2]);
}

#endif

// ---- zig-zag ------------------------------------------------------------------------

constexpr int columnIndex(int natural) { return (natural % 8) * 8 + natural / 8; }

// Per byte of a column-by-column mask, the zig-zag bits its eight coefficients set.
constexpr auto kZigZagBits = [] {
    std::array<std::array<std::uint64_t, 256>, 8> table{};
    for (int b = 0; b < 8; ++b)
        for (int value = 0; value < 256; ++value) {
            std::uint64_t bits = 0;
            for (int j = 0; j < 8; ++j)
                if (value >> j & 1) {
                    // Bit j of byte b is horizontal frequency b, vertical frequency j. Byte 0, bit
                    // 1 is therefore natural index 8, the start of the second row.
                    const int column = 8 * b + j;
                    const int natural = (column % 8) * 8 + column / 8;
                    bits |= std::uint64_t(1) << kZigZag[natural];
                }
            table[std::size_t(b)][std::size_t(value)] = bits;
        }
    return table;
}();

}  // namespace

std::uint64_t zigZagMask(std::uint64_t columnMask) {
    std::uint64_t bits = 0;
    // Each coefficient has its own zig-zag position, so the eight lookups can simply be combined
    // with OR.
    for (std::size_t b = 0; b < 8; ++b) bits |= kZigZagBits[b][(columnMask >> (8 * b)) & 0xFF];
    return bits;
}

void Divisors::set(const std::uint8_t* naturalTable) {
    for (int natural = 0; natural < 64; ++natural) {
        const int k = columnIndex(natural);
        // ⌊n / d⌋ = ⌊n · m / 2^(16+s)⌋ for every n below 2^15 when 2^s < d ≤ 2^(s+1) and
        // m = ⌊2^(16+s) / d⌋ + 1; the second multiplication does the shift by s.
        const unsigned d = 8u * std::max<unsigned>(naturalTable[natural], 1u);
        // Using d − 1 puts a power of two at the top of its range: 128 gives s = 6, not 7. d is at
        // least 8, so the argument is never 0.
        const int s = 31 - __builtin_clz(d - 1);
        half[k] = std::uint16_t(d / 2);
        // For d = 128 this is 2^22 / 128 + 1 = 32769, and the scale is 2^10 = 1024. As d is above
        // 2^s, the multiplier fits 16 bits.
        multiplier[k] = std::uint16_t((1u << (16 + s)) / d + 1);
        scale[k] = std::uint16_t(1u << (16 - s));
        // Baseline AC codes allow at most 10 bits, hence 1023. DC may reach −1024, from a flat
        // block of −128 with a quantiser of 1.
        limit[k] = k == 0 ? 1024 : 1023;
    }
}

// Decided when the code is compiled, not by asking the processor at run time.
bool kernelSetAvailable(KernelSet set) {
    switch (set) {
        case KernelSet::Portable: return true;
        case KernelSet::Sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
    }
    return false;
}

KernelSet bestKernelSet() {
    return kernelSetAvailable(KernelSet::Sse2) ? KernelSet::Sse2 : KernelSet::Portable;
}

McuKernel mcuKernel(KernelSet set) {
    // A set that was not built falls back to the portable kernel, so the returned pointer is never
    // null.
    if (!kernelSetAvailable(set)) set = KernelSet::Portable;
    switch (set) {
#if defined(__SSE2__)
        case KernelSet::Sse2: return &sse2Mcu;
#endif
        default: return &portableMcu;
    }
}

}  // namespace utils::jpeg
