#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "aeris/display/BitmapFilter.h"

namespace aeris {

// Four rows of five: each of red, green, blue and alpha becomes its row applied to the
// straight (red, green, blue, alpha, 1), the fifth value an offset in 0..255 units, then
// clamped. Missing values are taken from the identity.
class ColorMatrixFilter : public BitmapFilter {
public:
    std::vector<double> matrix;

    ColorMatrixFilter();
    explicit ColorMatrixFilter(std::vector<double> m);
    ColorMatrixFilter(const ColorMatrixFilter&) = default;

    std::string className() const override { return "ColorMatrixFilter"; }
    std::shared_ptr<BitmapFilter> clone() const override;
    void apply(PixelBuffer& buffer, const FilterContext& context) const override;
    bool isIdentity() const;
    // What apply does, on `count` premultiplied pixels in place; each pixel depends only on
    // itself, so callers may work through an area in pieces.
    void applyToPixels(uint32_t* pixels, size_t count) const;
};

}  // namespace aeris
