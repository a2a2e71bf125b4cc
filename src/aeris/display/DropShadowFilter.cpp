/*
 * Turns the filter's fields into a Shade for shadeRows, which blurs, shifts and combines the
 * source alpha; apply is the in-place case of applyAcross.
 */
#include "aeris/display/DropShadowFilter.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/FilterKernels.h"

namespace aeris {

using namespace filterkernel;

std::shared_ptr<BitmapFilter> DropShadowFilter::clone() const { return std::make_shared<DropShadowFilter>(*this); }

FilterMargins DropShadowFilter::margins() const {
    if (inner) return {};
    // Defaults shift by about (2.83, 2.83): margins are 2 left and top, 2 + 3 = 5 right and
    // bottom.
    return shadowMargins(blurX, blurY, quality, offsetOf(distance, angle));
}

void DropShadowFilter::apply(PixelBuffer& buf, const FilterContext& ctx) const {
    applyAcross(rowsOf(buf, ctx.clampEdges));
}

bool DropShadowFilter::applyAcross(const FilterRows& rows) const {
    Shade shade;
    // Inner shadows blur the inverse alpha, so the shade spreads inward from the edges.
    shade.invert = inner;
    shade.blurX = blurX, shade.blurY = blurY, shade.quality = quality;
    shade.shift = offsetOf(distance, angle);
    shade.strength = strength;
    shade.rgb = color & 0xFFFFFF, shade.alpha = alpha;
    shade.placement = inner ? Placement::Inner : Placement::Outer;
    shade.knockout = knockout, shade.hideObject = hideObject;
    shadeRows(rows, shade);
    return true;
}

}  // namespace aeris
