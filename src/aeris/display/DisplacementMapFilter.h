#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/display/BitmapFilter.h"
#include "aeris/display/DisplacementMapFilterMode.h"
#include "aeris/display/Point.h"

namespace aeris {

class BitmapData;

// Moves pixels by a map: the output at (x, y) is the input at
// (x + (X − 128)·scaleX/256, y + (Y − 128)·scaleY/256), X and Y the map's componentX and
// componentY channels (BitmapDataChannel) at (x, y) − mapPoint, offsets rounded down.
// Where the map does not reach, nothing moves. `mode` decides what a read outside the
// filtered area gives.
class DisplacementMapFilter : public BitmapFilter {
public:
    std::shared_ptr<BitmapData> mapBitmap;
    Point mapPoint;
    unsigned componentX = 0;
    unsigned componentY = 0;
    double scaleX = 0;
    double scaleY = 0;
    std::string mode = DisplacementMapFilterMode::WRAP;
    uint32_t color = 0;
    double alpha = 0;

    explicit DisplacementMapFilter(std::shared_ptr<BitmapData> map = nullptr, Point point = Point(), unsigned cx = 0,
                                   unsigned cy = 0, double sx = 0, double sy = 0,
                                   std::string m = DisplacementMapFilterMode::WRAP, uint32_t c = 0, double a = 0);
    DisplacementMapFilter(const DisplacementMapFilter&) = default;

    std::string className() const override { return "DisplacementMapFilter"; }
    std::shared_ptr<BitmapFilter> clone() const override;
    void apply(PixelBuffer& buffer, const FilterContext& context) const override;
};

}  // namespace aeris
