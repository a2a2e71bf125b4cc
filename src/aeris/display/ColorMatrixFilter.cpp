#include "aeris/display/ColorMatrixFilter.h"

#include <algorithm>

#include "aeris/display/PixelMath.h"

namespace aeris {

namespace {
const double kIdentity[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

uint32_t toByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint32_t>(v + 0.5);
}
}  // namespace

ColorMatrixFilter::ColorMatrixFilter() : matrix(kIdentity, kIdentity + 20) {}

ColorMatrixFilter::ColorMatrixFilter(std::vector<double> m) : matrix(std::move(m)) {}

std::shared_ptr<BitmapFilter> ColorMatrixFilter::clone() const {
    return std::make_shared<ColorMatrixFilter>(*this);
}

bool ColorMatrixFilter::isIdentity() const {
    for (size_t i = 0; i < 20; ++i)
        if (i < matrix.size() && matrix[i] != kIdentity[i]) return false;
    return true;
}

void ColorMatrixFilter::apply(PixelBuffer& buf, const FilterContext&) const {
    if (isIdentity()) return;
    double m[20];
    for (int i = 0; i < 20; ++i) m[i] = size_t(i) < matrix.size() ? matrix[i] : kIdentity[i];
    uint32_t* px = buf.data();
    size_t n = size_t(buf.width()) * buf.height();
    for (size_t i = 0; i < n; ++i) {
        uint32_t s = pixel::unpremultiply(px[i]);
        double r = pixel::red(s), g = pixel::green(s), b = pixel::blue(s), a = pixel::alpha(s);
        auto row = [&](int k) { return m[k] * r + m[k + 1] * g + m[k + 2] * b + m[k + 3] * a + m[k + 4]; };
        px[i] = pixel::premultiply(pixel::pack(toByte(row(15)), toByte(row(0)), toByte(row(5)),
                                               toByte(row(10))));
    }
}

}  // namespace aeris
