#include "aeris/display/ColorMatrixFilter.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/PixelMath.h"

namespace aeris {

namespace {
const double kIdentity[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

uint32_t matrixByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint32_t>(v + 0.5);
}

// Float is enough while no partial sum of a row can pass 2^17: its error then stays far
// below the half level that decides rounding, and whole-number matrices come out exact.
bool floatIsExactEnough(const double (&m)[20]) {
    for (int k = 0; k < 20; k += 5) {
        double bound =
            255 * (std::abs(m[k]) + std::abs(m[k + 1]) + std::abs(m[k + 2]) + std::abs(m[k + 3])) + std::abs(m[k + 4]);
        if (!(bound <= 131072)) return false;
    }
    return true;
}

struct FloatMatrix {
    float m[20];
    explicit FloatMatrix(const double (&d)[20]) {
        for (int i = 0; i < 20; ++i) m[i] = float(d[i]);
    }
    float row(int k, float r, float g, float b, float a) const {
        return m[k] * r + m[k + 1] * g + m[k + 2] * b + m[k + 3] * a + m[k + 4];
    }
};

// Rounded half up and clamped to 0..255, as toByte; rows stay far inside int32 here.
inline int32_t level(float v) {
    int32_t i = int32_t(v + 0.5f);
    i = i < 0 ? 0 : i;
    return i > 255 ? 255 : i;
}

// c·a/255 rounded; c·a is exact in float and never within 1/510 of a half.
inline int32_t premultiplied(int32_t c, int32_t a) { return int32_t(float(c) * float(a) * (1.0f / 255) + 0.5f); }

// One pixel in any state: straight colour in, the matrix, premultiplied out.
inline uint32_t mapPixel(const FloatMatrix& fm, uint32_t p) {
    uint32_t s = pixel::unpremultiply(p);
    float r = float(int32_t(pixel::red(s))), g = float(int32_t(pixel::green(s))), b = float(int32_t(pixel::blue(s))),
          a = float(int32_t(pixel::alpha(s)));
    return pixel::premultiply(
        pixel::pack(uint32_t(level(fm.row(15, r, g, b, a))), uint32_t(level(fm.row(0, r, g, b, a))),
                    uint32_t(level(fm.row(5, r, g, b, a))), uint32_t(level(fm.row(10, r, g, b, a)))));
}

// Opaque pixels need no unpremultiplying. `KeepsOpaque`: the alpha row gives 255 for every
// opaque pixel, so the colour needs no premultiplying either. The same arithmetic as
// mapPixel, in a loop the compiler vectorises.
template <bool KeepsOpaque>
void mapOpaque(const FloatMatrix& fm, uint32_t* __restrict px, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = px[i];
        float r = float(int32_t((p >> 16) & 0xFF)), g = float(int32_t((p >> 8) & 0xFF)), b = float(int32_t(p & 0xFF));
        int32_t ro = level(fm.row(0, r, g, b, 255)), go = level(fm.row(5, r, g, b, 255)),
                bo = level(fm.row(10, r, g, b, 255));
        int32_t ao = 255;
        if (!KeepsOpaque) {
            ao = level(fm.row(15, r, g, b, 255));
            ro = premultiplied(ro, ao);
            go = premultiplied(go, ao);
            bo = premultiplied(bo, ao);
        }
        px[i] = uint32_t(ao) << 24 | uint32_t(ro) << 16 | uint32_t(go) << 8 | uint32_t(bo);
    }
}

template <bool KeepsOpaque>
void mapAll(const FloatMatrix& fm, uint32_t* px, size_t n) {
    constexpr size_t kRun = 64;
    for (size_t i = 0; i < n; i += kRun) {
        size_t m = std::min(kRun, n - i);
        uint32_t all = 0xFFFFFFFFu;
        for (size_t k = i; k < i + m; ++k) all &= px[k];
        if (all >> 24 == 255) {
            mapOpaque<KeepsOpaque>(fm, px + i, m);
        } else {
            for (size_t k = i; k < i + m; ++k) px[k] = mapPixel(fm, px[k]);
        }
    }
}

}  // namespace

ColorMatrixFilter::ColorMatrixFilter() : matrix(kIdentity, kIdentity + 20) {}

ColorMatrixFilter::ColorMatrixFilter(std::vector<double> m) : matrix(std::move(m)) {}

std::shared_ptr<BitmapFilter> ColorMatrixFilter::clone() const { return std::make_shared<ColorMatrixFilter>(*this); }

bool ColorMatrixFilter::isIdentity() const {
    for (size_t i = 0; i < 20; ++i)
        if (i < matrix.size() && matrix[i] != kIdentity[i]) return false;
    return true;
}

void ColorMatrixFilter::apply(PixelBuffer& buf, const FilterContext&) const {
    applyToPixels(buf.data(), size_t(buf.width()) * buf.height());
}

void ColorMatrixFilter::applyToPixels(uint32_t* px, size_t n) const {
    if (isIdentity()) return;
    double m[20];
    for (int i = 0; i < 20; ++i) m[i] = size_t(i) < matrix.size() ? matrix[i] : kIdentity[i];
    if (floatIsExactEnough(m)) {
        const FloatMatrix fm(m);
        if (level(fm.row(15, 0, 0, 0, 255)) == 255 && m[15] == 0 && m[16] == 0 && m[17] == 0) {
            mapAll<true>(fm, px, n);
        } else {
            mapAll<false>(fm, px, n);
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t s = pixel::unpremultiply(px[i]);
        double r = pixel::red(s), g = pixel::green(s), b = pixel::blue(s), a = pixel::alpha(s);
        auto row = [&](int k) { return m[k] * r + m[k + 1] * g + m[k + 2] * b + m[k + 3] * a + m[k + 4]; };
        px[i] = pixel::premultiply(
            pixel::pack(matrixByte(row(15)), matrixByte(row(0)), matrixByte(row(5)), matrixByte(row(10))));
    }
}

}  // namespace aeris
