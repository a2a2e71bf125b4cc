/*
 * Blurs the buffer's alpha, then compares it at two points on opposite sides of each pixel. The
 * sign of the difference puts the pixel in the shadow or the highlight plane. Both planes are then
 * combined with the buffer in one call.
 */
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
    // Absolute value rounded up, so a distance of -2.5 widens all four sides by 3, whatever the
    // angle.
    int d = static_cast<int>(std::ceil(std::abs(distance)));
    m += FilterMargins{d, d, d, d};
    return m;
}

void BevelFilter::apply(PixelBuffer& buf, const FilterContext& ctx) const {
    Plane a = alphaPlane(buf);
    Edge edge{ctx.clampEdges ? Edge::Clamp : Edge::Zero, 0};
    boxBlur(a, blurX, blurY, quality, edge);
    Point off = offsetOf(distance, angle);
    // Left unfilled because the loop below writes every pixel of both planes.
    Plane highlight(a.width, a.height, Plane::Unfilled{}), shadow(a.width, a.height, Plane::Unfilled{});
    inRowBands(a.height, a.width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < a.width; ++x) {
                // The far side of an edge (seen from the light) is in shadow.
                double v = a.sample(x - off.x, y - off.y, edge) - a.sample(x + off.x, y + off.y, edge);
                // At most one plane is non-zero at a pixel: with strength 2, v = -0.3 gives shadow
                // 0 and highlight 0.6.
                shadow.at(x, y) = static_cast<float>(std::clamp(v * strength, 0.0, 1.0));
                highlight.at(x, y) = static_cast<float>(std::clamp(-v * strength, 0.0, 1.0));
            }
    });
    Placement placement = type == BitmapFilterType::OUTER  ? Placement::Outer
                          : type == BitmapFilterType::FULL ? Placement::Full
                                                           : Placement::Inner;
    combineTwoEffects(buf, highlight, highlightColor & 0xFFFFFF, highlightAlpha, shadow, shadowColor & 0xFFFFFF,
                      shadowAlpha, placement, knockout);
}

}  // namespace aeris
