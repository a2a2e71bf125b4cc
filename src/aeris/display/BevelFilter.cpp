#include "aeris/display/BevelFilter.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/FilterKernels.h"

namespace aeris {

using namespace filterkernel;

std::shared_ptr<BitmapFilter> BevelFilter::clone() const { return std::make_shared<BevelFilter>(*this); }

FilterMargins BevelFilter::margins() const {
    if (type == BitmapFilterType::INNER) return {};
    FilterMargins m = blurMargins(blurX, blurY, quality);
    int d = static_cast<int>(std::ceil(std::abs(distance)));
    m += FilterMargins{d, d, d, d};
    return m;
}

void BevelFilter::apply(PixelBuffer& buf, const FilterContext& ctx) const { applyAcross(rowsOf(buf, ctx.clampEdges)); }

bool BevelFilter::applyAcross(const FilterRows& rows) const {
    Bevel bevel;
    bevel.blurX = blurX, bevel.blurY = blurY, bevel.quality = quality;
    bevel.offset = offsetOf(distance, angle);
    bevel.strength = strength;
    bevel.highlightRgb = highlightColor & 0xFFFFFF, bevel.highlightAlpha = highlightAlpha;
    bevel.shadowRgb = shadowColor & 0xFFFFFF, bevel.shadowAlpha = shadowAlpha;
    bevel.placement = type == BitmapFilterType::OUTER  ? Placement::Outer
                      : type == BitmapFilterType::FULL ? Placement::Full
                                                       : Placement::Inner;
    bevel.knockout = knockout;
    bevelRows(rows, bevel);
    return true;
}

}  // namespace aeris
