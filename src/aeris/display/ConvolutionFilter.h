#pragma once

#include <cstdint>
#include <vector>

#include "aeris/display/BitmapFilter.h"

namespace aeris {

// A matrixX × matrixY kernel centred on each pixel ((n−1)/2 from the top-left):
// result = sum / divisor + bias, clamped to 0..255. With preserveAlpha the straight
// colours are convolved and alpha kept; otherwise all four premultiplied channels are.
// Pixels beyond the edge repeat the edge (clamp) or are the substitute colour and alpha.
class ConvolutionFilter : public BitmapFilter {
public:
    double matrixX = 0;
    double matrixY = 0;
    std::vector<double> matrix;
    double divisor = 1;
    double bias = 0;
    bool preserveAlpha = true;
    bool clamp = true;
    uint32_t color = 0;
    double alpha = 0;

    explicit ConvolutionFilter(double mx = 0, double my = 0, std::vector<double> m = {}, double div = 1, double b = 0,
                               bool keepAlpha = true, bool clampEdges = true, uint32_t c = 0, double a = 0)
        : matrixX(mx),
          matrixY(my),
          matrix(std::move(m)),
          divisor(div),
          bias(b),
          preserveAlpha(keepAlpha),
          clamp(clampEdges),
          color(c),
          alpha(a) {}
    ConvolutionFilter(const ConvolutionFilter&) = default;

    std::string className() const override { return "ConvolutionFilter"; }
    std::shared_ptr<BitmapFilter> clone() const override;
    void apply(PixelBuffer& buffer, const FilterContext& context) const override;
};

}  // namespace aeris
