/*
 * Turns the glow's settings into a Shade and leaves the pixel work to shadeRows; apply() passes a
 * whole buffer's rows to the same applyAcross().
 */
#include "aeris/display/GlowFilter.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/FilterKernels.h"

namespace aeris {

using namespace filterkernel;

std::shared_ptr<BitmapFilter> GlowFilter::clone() const { return std::make_shared<GlowFilter>(*this); }

FilterMargins GlowFilter::margins() const {
    // An inner glow is drawn on the object itself, so it needs no room around it.
    if (inner) return {};
    return blurMargins(blurX, blurY, quality);
}

void GlowFilter::apply(PixelBuffer& buf, const FilterContext& ctx) const { applyAcross(rowsOf(buf, ctx.clampEdges)); }

bool GlowFilter::applyAcross(const FilterRows& rows) const {
    Shade shade;
    shade.invert = inner;
    shade.blurX = blurX, shade.blurY = blurY, shade.quality = quality;
    shade.strength = strength;
    shade.rgb = color & 0xFFFFFF, shade.alpha = alpha;
    shade.placement = inner ? Placement::Inner : Placement::Outer;
    shade.knockout = knockout;
    shadeRows(rows, shade);
    return true;
}

}  // namespace aeris
