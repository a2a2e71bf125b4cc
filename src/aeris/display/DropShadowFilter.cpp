#include "aeris/display/DropShadowFilter.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/FilterKernels.h"

namespace aeris {

using namespace filterkernel;

std::shared_ptr<BitmapFilter> DropShadowFilter::clone() const { return std::make_shared<DropShadowFilter>(*this); }

FilterMargins DropShadowFilter::margins() const {
    if (inner) return {};
    return shadowMargins(blurX, blurY, quality, offsetOf(distance, angle));
}

void DropShadowFilter::apply(PixelBuffer& buf, const FilterContext& ctx) const {
    Plane cov = coverage(buf, inner, blurX, blurY, quality, offsetOf(distance, angle), strength, ctx.clampEdges);
    combineEffect(buf, cov, color & 0xFFFFFF, alpha, inner ? Placement::Inner : Placement::Outer, knockout, hideObject);
}

}  // namespace aeris
