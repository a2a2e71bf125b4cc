/*
 * Draws a bitmap through a scale without turning or mirroring, one target row at a time. make()
 * refuses the draws this path does not handle, fixes one fixed-point matrix for the whole area,
 * picks bilinear or box filtering, and stores a first source column and a weight or phase for each
 * target column. drawRow() then finds the row's own sample, joins its weights with the stored
 * column values and lays the result over the target. Drawing changes no member, and the bilinear
 * scratch row is per thread. The plain and wide loops do the same integer arithmetic, so the
 * choice between them does not alter pixels.
 */
#include "aeris/display/UprightScale.h"

#include <cairo.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "aeris/display/BitmapRenderer.h"
#include "aeris/display/PixelMath.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/WideVectors.h"

namespace aeris {

// Splits the translation between a whole source offset and the matrix so that neither part gets
// large, then rounds to 16.16. For scale 2 and x0 = 300 (y0 = 0) the best split is tx = -100:
// offsetX becomes 100 and x0 becomes 300 - 200 = 100.
pixman_transform_t pixmanTransform(const Matrix& inverse, double xc, double yc, int& offsetX, int& offsetY) {
    cairo_matrix_t m{inverse.a, inverse.b, inverse.c, inverse.d, inverse.tx, inverse.ty};
    offsetX = offsetY = 0;
    if (m.x0 != 0 || m.y0 != 0) {
        double tx = m.x0, ty = m.y0, norm = std::max(std::abs(tx), std::abs(ty));
        for (int i = -1; i < 2; i += 2)
            for (int j = -1; j < 2; j += 2) {
                // Each sign pair solves for the shift that leaves a translation of the same size
                // as the shift itself; the pair with the smallest larger component wins. A
                // near-zero determinant has no such solution and is skipped, as with i = -1 at
                // scale 1.
                double den = (m.xx + i) * (m.yy + j) - m.xy * m.yx;
                if (std::abs(den) < std::numeric_limits<double>::epsilon()) continue;
                double x = m.y0 * m.xy - m.x0 * (m.yy + j), y = m.x0 * m.yx - m.y0 * (m.xx + i);
                den = 1 / den;
                x *= den;
                y *= den;
                const double n = std::max(std::abs(x), std::abs(y));
                if (norm > n) {
                    norm = n;
                    tx = x;
                    ty = y;
                }
            }
        // The offset has to be whole pixels, so the shift is floored before it is taken out of the
        // matrix; the fraction stays in x0 and y0.
        tx = std::floor(tx);
        ty = std::floor(ty);
        offsetX = int(-tx);
        offsetY = int(-ty);
        cairo_matrix_translate(&m, tx, ty);
    }
    auto fixed = [](double v) { return pixman_fixed_t(std::lround(v * 65536.0)); };
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = fixed(m.xx);
    t.matrix[0][1] = fixed(m.xy);
    t.matrix[0][2] = fixed(m.x0);
    t.matrix[1][0] = fixed(m.yx);
    t.matrix[1][1] = fixed(m.yy);
    t.matrix[1][2] = fixed(m.y0);
    // Without scale or shear the linear terms are exact in 16.16, so there is no error that grows
    // with distance to correct.
    if (m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0) return t;
    cairo_matrix_t back = m;
    if (cairo_matrix_invert(&back) != CAIRO_STATUS_SUCCESS) return t;
    // A scale term can be off by half of 1/65536 after rounding, which at coordinate 1000 is about
    // 0.008 source pixels. Each pass maps the centre through the rounded matrix and back through
    // the exact inverse, then takes the miss, turned into source units, off the translation. It
    // ends when the miss rounds to zero, or after five passes.
    for (int i = 0; i < 5; ++i) {
        pixman_vector_t v{{fixed(xc), fixed(yc), pixman_fixed_1}};
        if (!pixman_transform_point_3d(&t, &v)) return t;
        double x = pixman_fixed_to_double(v.vector[0]), y = pixman_fixed_to_double(v.vector[1]);
        cairo_matrix_transform_point(&back, &x, &y);
        x -= xc;
        y -= yc;
        cairo_matrix_transform_distance(&m, &x, &y);
        const pixman_fixed_t dx = fixed(x), dy = fixed(y);
        t.matrix[0][2] -= dx;
        t.matrix[1][2] -= dy;
        if (dx == 0 && dy == 0) break;
    }
    return t;
}

namespace {

// cairo samples an axis bilinearly at any scale term below 4/3, and at exactly 2 when the
// samples fall on whole pixels (translation whole in its 24.8 fixed point).
bool bilinearAxis(double term, double translation) {
    // Squaring drops the sign and compares with (4/3)² ≈ 1.78: a term of 1.3 gives 1.69 and
    // passes, 1.5 gives 2.25 and fails. A term of 2 passes with translation 3 but not with 3.25,
    // which leaves 64 of 256.
    const double h = term * term;
    if (h < 1.0 / (0.75 * 0.75)) return true;
    return h > 3.99 && h < 4.01 && std::fmod(std::nearbyint(translation * 256), 256) == 0;
}

// Weight of a tap at distance t for filter width r. With r = 2 it is 1 up to distance 0.5, 0.5 at
// distance 1 and 0 from 1.5 on.
double boxTap(double t, double r) {
    return std::max(0.0, std::min(std::min(r, 1.0), std::min((r + 1) / 2 - t, (r + 1) / 2 + t)));
}

// The taps of each phase, cairo's way: weights cut toward zero at each step, their shortfall
// on the middle tap.
std::vector<int32_t> boxWeights(double r, int taps, int phaseBits) {
    const int phases = 1 << phaseBits;
    std::vector<int32_t> out(std::size_t(phases) * taps);
    for (int i = 0; i < phases; ++i) {
        int32_t* p = out.data() + std::size_t(i) * taps;
        // Each phase is weighed for the middle of its slice of a pixel, the same point make() and
        // drawRow() snap a sample to.
        const double frac = (i + 0.5) / phases;
        // Distance from the sample to the first tap's pixel centre. It must follow the same rule
        // as the first column and row found elsewhere, or the weights would land on the wrong
        // pixels. For r = 2 and a sample near a pixel's middle the three taps lie near -1, 0 and 1
        // and weigh about 0.25, 0.5 and 0.25.
        const double x1 = std::ceil(frac - taps / 2.0 - 0.5) - frac + 0.5;
        double total = 0;
        for (int j = 0; j < taps; ++j) {
            const double v = boxTap(x1 + j, r);
            total += v;
            p[j] = int32_t(v * 65536.0);
        }
        total = 1 / total;
        int32_t sum = 0;
        for (int j = 0; j < taps; ++j) sum += (p[j] = int32_t(p[j] * total));
        // Makes the phase sum to exactly 65536, which is 1.0 in 16.16, so the filter neither
        // brightens nor darkens along its axis.
        p[taps / 2] += 65536 - sum;
    }
    return out;
}

// Premultiplied source over target: the source channels are added as they are and the target is
// scaled by 255 less the source alpha. An empty target or opaque source gives the source itself,
// and a source of 0 leaves the target as it was.
inline uint32_t overOnto(uint32_t s, uint32_t d) {
    if (d == 0 || s >> 24 == 255) return s;
    const uint32_t keep = 255 - (s >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = ((s >> shift) & 0xFF) + pixel::mul255((d >> shift) & 0xFF, keep);
        // Holding the sum at 255 keeps a channel from carrying into the next one's bits.
        out |= std::min(c, 255u) << shift;
    }
    return out;
}

// One target pixel from the taps of `weights` (taps across, rows down) over source rows
// `row[0..rows)` from column `first`: columns [lo, hi) of the taps lie inside the source.
inline uint32_t boxPixelPlain(const uint32_t* const* row, int rows, const int32_t* weights, int taps, int first, int lo,
                              int hi) {
    int32_t sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < rows; ++i) {
        // A null row adds nothing and its weight is not shared out among the others, so the result
        // fades toward clear at the source's edge.
        if (!row[i]) continue;
        const int32_t* w = weights + std::size_t(i) * taps;
        for (int j = lo; j < hi; ++j) {
            const uint32_t p = row[i][first + j];
            for (int c = 0; c < 4; ++c) sum[c] += int32_t((p >> (8 * c)) & 0xFF) * w[j];
        }
    }
    uint32_t out = 0;
    // Adding 0x8000 rounds to nearest: 127.5 · 65536 becomes 128. The combined weights are rounded
    // one by one and may sum to slightly more than 65536, hence the clamp.
    for (int c = 0; c < 4; ++c) out |= uint32_t(std::clamp((sum[c] + 0x8000) >> 16, 0, 255)) << (8 * c);
    return out;
}

__attribute__((target("sse4.1"))) inline uint32_t boxPixelWide(const uint32_t* const* row, int rows,
                                                               const int32_t* weights, int taps, int first, int lo,
                                                               int hi) {
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < rows; ++i) {
        if (!row[i]) continue;
        const int32_t* w = weights + std::size_t(i) * taps;
        // Starts at first + lo, since first alone may be negative and would point before the row.
        const uint32_t* p = row[i] + (first + lo);
        for (int j = lo; j < hi; ++j) {
            const __m128i c = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(p[j - lo])));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(c, _mm_set1_epi32(w[j])));
        }
    }
    // The arithmetic shift keeps the sign, and the two saturating packs then hold each channel to
    // 0..255 as the clamp does in the plain version.
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(0x8000)), 16);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sum, sum), sum)));
}

// Bilinear, first down: each channel of two source rows weighed (7-bit weights summing to
// 128), which needs no rounding, so across after it gives the four pixels' sum exactly.
void blendRows(const uint8_t* top, const uint8_t* bottom, int32_t wTop, int32_t wBottom, int16_t* out, std::size_t n) {
    // A null row counts as clear. The largest value is 255 · 128 = 32640, which still fits a
    // signed 16-bit channel.
    if (top && bottom)
        for (std::size_t i = 0; i < n; ++i) out[i] = int16_t(top[i] * wTop + bottom[i] * wBottom);
    else if (top)
        for (std::size_t i = 0; i < n; ++i) out[i] = int16_t(top[i] * wTop);
    else if (bottom)
        for (std::size_t i = 0; i < n; ++i) out[i] = int16_t(bottom[i] * wBottom);
    else
        std::fill_n(out, n, int16_t(0));
}

// Then across: the channels of columns c and c + 1 (`blended` from column −1) weighed by the
// low and high halves of `weight`, >> 14.
inline void blendColumnsPlain(const int16_t* blended, const int32_t* first, const int32_t* weight, uint32_t* out,
                              int n) {
    for (int k = 0; k < n; ++k) {
        // first[k] is the left source column plus one, because pixel 0 of the blended row stands
        // for column −1. Both weight sets sum to 128, so the shift by 14 divides by 128 · 128:
        // four pixels of 200 give 3276800 >> 14 = 200.
        const int16_t* v = blended + 4 * std::size_t(first[k]);
        const int32_t left = weight[k] & 0xFFFF, right = weight[k] >> 16;
        uint32_t p = 0;
        for (int c = 0; c < 4; ++c) p |= uint32_t((v[c] * left + v[4 + c] * right) >> 14) << (8 * c);
        out[k] = overOnto(p, out[k]);
    }
}

__attribute__((target("ssse3"))) void blendColumnsWide(const int16_t* blended, const int32_t* first,
                                                       const int32_t* weight, uint32_t* out, int n) {
    // Puts each channel of the left pixel beside the same channel of the right one, so that the
    // multiply-add weighs both with the low and high halves of weight[k] and leaves one 32-bit sum
    // per channel.
    const __m128i pairs = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    for (int k = 0; k < n; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blended + 4 * std::size_t(first[k])));
        v = _mm_srli_epi32(_mm_madd_epi16(_mm_shuffle_epi8(v, pairs), _mm_set1_epi32(weight[k])), 14);
        v = _mm_packs_epi32(v, v);
        const uint32_t p = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
        out[k] = overOnto(p, out[k]);
    }
}

// The same where each target column takes two whole source columns (an exact half on
// whole pixels): weights of 64 each, so (v₀·64 + v₁·64) >> 14 is (v₀ + v₁) >> 8.
__attribute__((target("ssse3"))) void halveColumnsWide(const int16_t* blended, uint32_t* out, int n) {
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blended + 8 * std::size_t(k)));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blended + 8 * std::size_t(k) + 8));
        // Two blended channels can reach 65280, past the signed 16-bit range but within the
        // unsigned one, so the shift has to be the logical one: 65280 >> 8 = 255.
        __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
        v = _mm_packus_epi16(v, v);
        const uint32_t p0 = uint32_t(_mm_cvtsi128_si32(v)), p1 = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
        out[k] = overOnto(p0, out[k]);
        out[k + 1] = overOnto(p1, out[k + 1]);
    }
    // An odd last pixel goes through the same sum one channel at a time.
    for (; k < n; ++k) {
        const int16_t* v = blended + 8 * std::size_t(k);
        uint32_t p = 0;
        for (int c = 0; c < 4; ++c) p |= uint32_t((uint16_t(v[c]) + uint16_t(v[4 + c])) >> 8) << (8 * c);
        out[k] = overOnto(p, out[k]);
    }
}

// An exact half both ways on whole pixels: the four pixels' channel sums >> 2, what the two
// steps above give, straight from the two rows' bytes.
// Each channel of pixels 0 + 1 and 2 + 3 of the four at p, in 16 bits.
__attribute__((target("ssse3"))) inline __m128i pairSums(const uint8_t* p) {
    // The shuffle sets equal channels of neighbouring pixels side by side; multiplying by ones and
    // adding pairs then gives sums of at most 510.
    const __m128i pairs = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    return _mm_maddubs_epi16(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pairs),
                             _mm_set1_epi8(1));
}

__attribute__((target("ssse3"))) void halveRowsWide(const uint8_t* top, const uint8_t* bottom, uint32_t* out, int n) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const uint8_t *t = top + 8 * std::size_t(k), *b = bottom + 8 * std::size_t(k);
        // The shift cuts rather than rounds: 10, 11, 11 and 11 sum to 43 and give 10, as the
        // two-step path does.
        const __m128i low = _mm_srli_epi16(_mm_add_epi16(pairSums(t), pairSums(b)), 2);
        const __m128i high = _mm_srli_epi16(_mm_add_epi16(pairSums(t + 16), pairSums(b + 16)), 2);
        const __m128i four = _mm_packus_epi16(low, high);
        auto* to = reinterpret_cast<__m128i*>(out + k);
        const __m128i was = _mm_loadu_si128(to);
        // Where all four target pixels are empty, the result is the source itself and can be
        // stored in one go; otherwise each pixel is blended by itself.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(was, _mm_setzero_si128())) == 0xFFFF) {
            _mm_storeu_si128(to, four);
            continue;
        }
        alignas(16) uint32_t p[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(p), four);
        for (int i = 0; i < 4; ++i) out[k + i] = overOnto(p[i], out[k + i]);
    }
    for (; k < n; ++k) {
        const uint8_t *t = top + 8 * std::size_t(k), *b = bottom + 8 * std::size_t(k);
        uint32_t p = 0;
        for (int c = 0; c < 4; ++c) p |= uint32_t((t[c] + t[4 + c] + b[c] + b[4 + c]) >> 2) << (8 * c);
        out[k] = overOnto(p, out[k]);
    }
}

}  // namespace

std::optional<UprightScale> UprightScale::make(const Matrix& m, int sourceWidth, int sourceHeight, const IntBox& area) {
    // Written as negated comparisons so that a NaN scale is refused too.
    if (m.b != 0 || m.c != 0 || !(m.a > 0) || !(m.d > 0) || area.empty()) return std::nullopt;
    if (sourceWidth <= 0 || sourceHeight <= 0) return std::nullopt;
    if (std::abs(m.a - 1) < 1e-9 && std::abs(m.d - 1) < 1e-9) return std::nullopt;
    const Rectangle outline = m.transformRect(Rectangle(0, 0, sourceWidth, sourceHeight));
    // Within the clip's own precision (24.8) an edge on a pixel's edge covers it whole.
    constexpr double kEdge = 1.0 / 1024;
    // Pixels get no partial coverage here, so an outline that stops inside the area is refused. An
    // edge at x0 + 0.0005 still passes; one at x0 + 0.01 does not.
    if (!(outline.x <= area.x0 + kEdge && outline.y <= area.y0 + kEdge &&
          outline.x + outline.width >= area.x1 - kEdge && outline.y + outline.height >= area.y1 - kEdge))
        return std::nullopt;
    const Matrix inv = BitmapRenderer::samplingInverse(m, sourceWidth, sourceHeight);
    // Keeps the terms well inside what 16.16 can hold, whose whole part ends at 32767; a NaN fails
    // the test as well.
    for (double v : {inv.a, inv.d, inv.tx, inv.ty})
        if (!(std::abs(v) < 16000)) return std::nullopt;
    UprightScale s;
    s.iArea = area;
    s.iSourceWidth = sourceWidth;
    s.iSourceHeight = sourceHeight;
    s.iTransform =
        pixmanTransform(inv, area.x0 + area.width() / 2.0, area.y0 + area.height() / 2.0, s.iOffsetX, s.iOffsetY);
    // The half added on each axis samples at the pixel's centre. The offset is the one taken out
    // of the matrix, so it must be added back to each target position.
    pixman_vector_t v{{pixman_int_to_fixed(area.x0 + s.iOffsetX) + pixman_fixed_1 / 2,
                       pixman_int_to_fixed(area.y0 + s.iOffsetY) + pixman_fixed_1 / 2, pixman_fixed_1}};
    if (!pixman_transform_point_3d(&s.iTransform, &v)) return std::nullopt;
    s.iX0 = v.vector[0];
    s.iUx = s.iTransform.matrix[0][0];
    const double dx = std::abs(inv.a), dy = std::abs(inv.d);
    // Both axes must qualify for bilinear. A scale term of 1.2 one way and 3 the other sends both
    // through the box filter, the first with width 1.
    s.iBox = !(bilinearAxis(inv.a, inv.tx) && bilinearAxis(inv.d, inv.ty));
    if (!s.iBox) {
        // Each column's left source column (from −1, past which both read clear) and weights.
        for (int x = area.x0; x < area.x1; ++x) {
            // Computed from the first column in 64 bits, so no rounding builds up along the row.
            // Source centres lie at .5, hence the half taken off: a sample at 2.75 gives 2.25, so
            // left column 2 with weights 96 and 32.
            const int32_t at = int32_t(int64_t(s.iX0) + int64_t(s.iUx) * (x - area.x0)) - pixman_fixed_1 / 2;
            const int left = at >> 16;
            const int32_t right = (at >> 9) & 0x7F;
            const bool reads = left >= -1 && left < sourceWidth;
            // A column that would read wholly outside the source gets index 0 and zero weights,
            // which keeps the read within the blended row and the target pixel unchanged.
            s.iFirstColumn.push_back(reads ? left + 1 : 0);
            s.iColumnPhase.push_back(reads ? (128 - right) | right << 16 : 0);
        }
        const std::size_t n = s.iFirstColumn.size();
        // The first left column must be at least 0 and the last right column inside the source,
        // since the halving loops read source pixels directly with no clear border. Samples at 1,
        // 3, 5 give left columns 0, 2, 4 and equal weights of 64.
        s.iHalving = n > 0 && s.iFirstColumn[0] >= 1 && s.iFirstColumn[n - 1] + 1 <= sourceWidth;
        for (std::size_t k = 0; s.iHalving && k < n; ++k)
            s.iHalving =
                s.iColumnPhase[k] == (64 | 64 << 16) && s.iFirstColumn[k] == s.iFirstColumn[0] + 2 * int32_t(k);
        return s;
    }
    // Held to 1..16 as cairo holds them: a reach the bilinear fetch would take filters as
    // one pixel's.
    const auto held = [](double r) { return r > 16 ? 16.0 : r < 4.0 / 3 ? 1.0 : r; };
    // Wider filters need fewer phases: r = 1 gives 8 bits, r = 2 gives 7 and r = 16 gives 4.
    const auto phaseBits = [](double r) {
        int k = 0;
        while (r * (1 << k) <= 128.0) ++k;
        return k;
    };
    const double rx = held(dx), ry = held(dy);
    // A tap has weight within (r + 1) / 2 of the sample, so ceil(r + 1) taps span the filter: 4
    // for r = 2.5.
    s.iTapsX = int(std::ceil(rx + 1));
    s.iTapsY = int(std::ceil(ry + 1));
    const int phaseBitsX = phaseBits(rx);
    s.iPhaseBitsY = phaseBits(ry);
    s.iWeightsX = boxWeights(rx, s.iTapsX, phaseBitsX);
    s.iWeightsY = boxWeights(ry, s.iTapsY, s.iPhaseBitsY);
    const int shift = 16 - phaseBitsX;
    const int32_t off = ((s.iTapsX << 16) - pixman_fixed_1) >> 1;
    for (int x = area.x0; x < area.x1; ++x) {
        const int32_t vx = int32_t(int64_t(s.iX0) + int64_t(s.iUx) * (x - area.x0));
        // Snaps the sample to its phase's middle. With r = 2 (three taps, 7 phase bits) a sample
        // at 10.5 becomes about 10.504: phase 64, first column 9, so the taps are columns 9, 10
        // and 11. Taking off pixman_fixed_e sends an exact tie to the lower column.
        const int32_t at = ((vx >> shift) << shift) + ((1 << shift) >> 1);
        s.iColumnPhase.push_back((at & 0xFFFF) >> shift);
        s.iFirstColumn.push_back((at - pixman_fixed_e - off) >> 16);
    }
    return s;
}

// Each row goes through the matrix afresh with nothing carried over from the row before, so the
// order in which rows are drawn does not matter.
int32_t UprightScale::rowSample(int y) const {
    pixman_vector_t v{{pixman_int_to_fixed(iArea.x0 + iOffsetX) + pixman_fixed_1 / 2,
                       pixman_int_to_fixed(y + iOffsetY) + pixman_fixed_1 / 2, pixman_fixed_1}};
    pixman_transform_point_3d(&iTransform, &v);
    return v.vector[1];
}

std::pair<int, int> UprightScale::sourceRows(int y) const {
    const int32_t vy = rowSample(y);
    int first = 0, last = 0;
    if (!iBox) {
        // These sums must stay in step with those in drawRow(), or a caller would supply the wrong
        // rows.
        first = (vy - pixman_fixed_1 / 2) >> 16;
        last = first + 2;
    } else {
        const int shift = 16 - iPhaseBitsY;
        const int32_t at = ((vy >> shift) << shift) + ((1 << shift) >> 1);
        first = (at - pixman_fixed_e - (((iTapsY << 16) - pixman_fixed_1) >> 1)) >> 16;
        last = first + iTapsY;
    }
    // Rows −1 and 0 become [0, 1). A span wholly outside the source comes back empty, because last
    // is never held below first.
    first = std::clamp(first, 0, iSourceHeight);
    return {first, std::clamp(last, first, iSourceHeight)};
}

void UprightScale::drawRow(const uint32_t* rows, std::size_t stride, int top, int count, int y, uint32_t* out) const {
    const int n = iArea.width();
    if (!iBox) {
        const int32_t at = rowSample(y) - pixman_fixed_1 / 2;
        const int upper = at >> 16;
        const int32_t lower = (at >> 9) & 0x7F;
        // A row outside the source or outside the supplied band gives null and reads as clear. A
        // band that lacks a needed row therefore fades pixels instead of failing.
        const auto rowAt = [&](int r) {
            return r >= 0 && r < iSourceHeight && r >= top && r < top + count
                       ? reinterpret_cast<const uint8_t*>(rows + std::size_t(r - top) * stride)
                       : nullptr;
        };
        const bool wide = WideVectors::on();
        const uint8_t *upperRow = rowAt(upper), *lowerRow = rowAt(upper + 1);
        if (wide && iHalving && lower == 64 && upperRow && lowerRow) {
            // Here the index is into the source itself, so the one added for column −1 is taken
            // off again.
            const std::size_t from = 4 * std::size_t(iFirstColumn[0] - 1);
            halveRowsWide(upperRow + from, lowerRow + from, out, n);
            return;
        }
        // Columns −1 and sourceWidth read clear.
        thread_local std::vector<int16_t> blended;
        const std::size_t channels = std::size_t(iSourceWidth) * 4;
        // Room for one clear pixel on each side. The buffer is reused between calls and perhaps by
        // draws of another width, so both borders are cleared each time; blendRows() overwrites
        // the rest.
        blended.resize(channels + 8);
        blended[0] = blended[1] = blended[2] = blended[3] = 0;
        std::fill_n(blended.begin() + std::ptrdiff_t(channels) + 4, 4, int16_t(0));
        blendRows(upperRow, lowerRow, 128 - lower, lower, blended.data() + 4, channels);
        // Halving across still applies when the rows are not weighed equally or one of them is
        // missing.
        if (wide && iHalving) {
            halveColumnsWide(blended.data() + 4 * std::size_t(iFirstColumn[0]), out, n);
            return;
        }
        (wide ? blendColumnsWide : blendColumnsPlain)(blended.data(), iFirstColumn.data(), iColumnPhase.data(), out, n);
        return;
    }
    const int32_t vy = rowSample(y);
    const int shift = 16 - iPhaseBitsY;
    const int32_t at = ((vy >> shift) << shift) + ((1 << shift) >> 1);
    const int32_t* fy = iWeightsY.data() + std::size_t((at & 0xFFFF) >> shift) * iTapsY;
    const int firstRow = (at - pixman_fixed_e - (((iTapsY << 16) - pixman_fixed_1) >> 1)) >> 16;
    // The rows of the taps (none outside the source: they read clear) and each phase's
    // weights for this row.
    std::vector<const uint32_t*> tapRows(std::size_t(iTapsY), nullptr);
    // A row of zero weight is left null too, which skips its reads without changing the sum.
    for (int i = 0; i < iTapsY; ++i) {
        const int r = firstRow + i;
        if (r >= 0 && r < iSourceHeight && r >= top && r < top + count && fy[i] != 0)
            tapRows[std::size_t(i)] = rows + std::size_t(r - top) * stride;
    }
    const std::size_t perPhase = std::size_t(iTapsX) * iTapsY;
    const std::size_t phases = iWeightsX.size() / std::size_t(iTapsX);
    // The two axes' weights are multiplied once per target row for each column phase, and pixels
    // then just pick their table. The product needs 64 bits before the shift: 0.25 · 0.5 is 16384
    // · 32768, which comes back to 8192, or 0.125.
    std::vector<int32_t> weights(phases * perPhase);
    for (std::size_t p = 0; p < phases; ++p)
        for (int i = 0; i < iTapsY; ++i)
            for (int j = 0; j < iTapsX; ++j)
                weights[p * perPhase + std::size_t(i) * iTapsX + j] =
                    int32_t((int64_t(iWeightsX[p * iTapsX + j]) * fy[i] + 0x8000) >> 16);
    const bool wide = WideVectors::on();
    for (int k = 0; k < n; ++k) {
        const int first = iFirstColumn[std::size_t(k)];
        // Trims taps that fall outside the source: first = −1 starts at tap 1, and first = 98 in a
        // width of 100 stops before tap 2. With no taps left the pixel is clear and the target
        // stays.
        const int lo = std::max(0, -first), hi = std::min(iTapsX, iSourceWidth - first);
        const int32_t* w = weights.data() + std::size_t(iColumnPhase[std::size_t(k)]) * perPhase;
        const uint32_t s = hi <= lo ? 0u
                           : wide   ? boxPixelWide(tapRows.data(), iTapsY, w, iTapsX, first, lo, hi)
                                    : boxPixelPlain(tapRows.data(), iTapsY, w, iTapsX, first, lo, hi);
        out[k] = overOnto(s, out[k]);
    }
}

}  // namespace aeris
