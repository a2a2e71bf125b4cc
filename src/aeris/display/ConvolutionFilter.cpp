/*
 * Replaces each pixel by a weighted sum of the pixels around it. The sums read from a copy of the
 * buffer while results go into the original, so no result feeds a later sum. Pixels past the edge
 * come from a sampling helper, and preserveAlpha chooses between straight and premultiplied
 * colour.
 */
#include "aeris/display/ConvolutionFilter.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/PixelMath.h"

namespace aeris {

namespace {
uint32_t kernelByte(double v, uint32_t limit = 255) {
    // Catches NaN as well as negative sums.
    if (!(v > 0)) return 0;
    auto r = v >= 255 ? 255u : static_cast<uint32_t>(v + 0.5);
    return std::min(r, limit);
}
}  // namespace

std::shared_ptr<BitmapFilter> ConvolutionFilter::clone() const { return std::make_shared<ConvolutionFilter>(*this); }

void ConvolutionFilter::apply(PixelBuffer& buf, const FilterContext&) const {
    int mx = std::max(0, static_cast<int>(matrixX)), my = std::max(0, static_cast<int>(matrixY));
    // Sizes are cut to whole numbers, so a side below 1 leaves the buffer as it is.
    if (mx == 0 || my == 0 || buf.empty()) return;
    std::vector<double> k(size_t(mx) * my, 0.0);
    // Missing weights count as 0 and surplus ones are ignored.
    for (size_t i = 0; i < k.size() && i < matrix.size(); ++i) k[i] = matrix[i];
    double div = divisor == 0 || std::isnan(divisor) ? 1 : divisor;
    // A width of 4 gives cx = 1, so the kernel reaches one pixel left and two right.
    int cx = (mx - 1) / 2, cy = (my - 1) / 2;
    const PixelBuffer src = buf;
    int w = buf.width(), h = buf.height();
    uint32_t substitute =
        pixel::premultiply((uint32_t(kernelByte(std::clamp(alpha, 0.0, 1.0) * 255)) << 24) | (color & 0xFFFFFF));
    auto sample = [&](int x, int y) -> uint32_t {
        if (x >= 0 && y >= 0 && x < w && y < h) return src.at(x, y);
        if (!clamp) return substitute;
        return src.at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s[4] = {0, 0, 0, 0};
            for (int j = 0; j < my; ++j)
                for (int i = 0; i < mx; ++i) {
                    double kv = k[size_t(j) * mx + i];
                    if (kv == 0) continue;
                    uint32_t p = sample(x + i - cx, y + j - cy);
                    // The substitute colour was premultiplied too, so this one conversion suits
                    // whatever sample returns.
                    if (preserveAlpha) p = pixel::unpremultiply(p);
                    s[0] += kv * pixel::alpha(p);
                    s[1] += kv * pixel::red(p);
                    s[2] += kv * pixel::green(p);
                    s[3] += kv * pixel::blue(p);
                }
            if (preserveAlpha) {
                uint32_t a = pixel::alpha(src.at(x, y));
                buf.at(x, y) = pixel::premultiply(pixel::pack(
                    a, kernelByte(s[1] / div + bias), kernelByte(s[2] / div + bias), kernelByte(s[3] / div + bias)));
            } else {
                uint32_t a = kernelByte(s[0] / div + bias);
                // Premultiplied colour must not exceed its alpha, hence the limit: with a = 100, a
                // red result of 180 is stored as 100.
                buf.at(x, y) = pixel::pack(a, kernelByte(s[1] / div + bias, a), kernelByte(s[2] / div + bias, a),
                                           kernelByte(s[3] / div + bias, a));
            }
        }
}

}  // namespace aeris
