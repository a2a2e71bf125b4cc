#include "aeris/display/GlowFilter.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/FilterKernels.h"

namespace aeris {

using namespace filterkernel;

std::shared_ptr<BitmapFilter> GlowFilter::clone() const { return std::make_shared<GlowFilter>(*this); }

FilterMargins GlowFilter::margins() const {
    if (inner) return {};
    return blurMargins(blurX, blurY, quality);
}

void GlowFilter::apply(PixelBuffer& buf, const FilterContext& ctx) const {
    Plane cov = coverage(buf, inner, blurX, blurY, quality, Point(), strength, ctx.clampEdges);
    combineEffect(buf, cov, color & 0xFFFFFF, alpha, inner ? Placement::Inner : Placement::Outer, knockout);
}

}  // namespace aeris
