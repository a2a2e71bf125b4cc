#pragma once

#include "aeris/display/BitmapFilter.h"

namespace aeris {

namespace filterkernel {
class PixelRowStream;
class GreyRowStream;
struct BlurWindow;
}

// Box blur: blurX and blurY are the box widths in pixels (fractional widths weigh the end
// pixels partly; 1 or less leaves that direction alone); quality is the number of passes
// (0 none, 3 close to a Gaussian, at most 15).
class BlurFilter : public BitmapFilter {
public:
    double blurX = 4;
    double blurY = 4;
    int quality = 1;

    explicit BlurFilter(double bx = 4, double by = 4, int q = 1) : blurX(bx), blurY(by), quality(q) {}
    BlurFilter(const BlurFilter&) = default;

    std::string className() const override { return "BlurFilter"; }
    std::shared_ptr<BitmapFilter> clone() const override;
    FilterMargins margins() const override;
    void apply(PixelBuffer& buffer, const FilterContext& context) const override;
    // Blurs a block of `width` x `height` (margins included) read and written a row at a
    // time; false, having touched nothing, when the blur needs the whole block in memory
    // or changes nothing. With a window, only its part of the block is produced.
    bool applyToRows(filterkernel::PixelRowStream& rows, int width, int height, bool clampEdges) const;
    // Whether applyToRows blurs (rather than returning false).
    bool streams() const;
    bool applyToRows(filterkernel::PixelRowStream& rows, int width, int height, bool clampEdges,
                     const filterkernel::BlurWindow& window) const;
    // The same on up to `threads` threads, as boxBlurShared; false where that does not apply.
    bool applyToRowsShared(filterkernel::PixelRowStream& rows, int width, int height, bool clampEdges,
                           const filterkernel::BlurWindow& window, int threads) const;
    // The same for rows of pixels whose four channels are equal, one byte each.
    bool applyToRows(filterkernel::GreyRowStream& rows, int width, int height, bool clampEdges,
                     const filterkernel::BlurWindow& window) const;
};

}  // namespace aeris
