/*
 * Clips boxes and turns real-valued rectangles into whole-pixel ones, by flooring or by rounding
 * outward.
 */
#include "aeris/display/IntBox.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/PixelArea.h"

namespace aeris {

// Disjoint boxes give crossed edges, which empty() reports: [0, 4) and [6, 9) give x0 = 6, x1 = 4
// and a negative width().
IntBox IntBox::intersect(const IntBox& o) const {
    return IntBox{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

IntBox IntBox::floorOf(const Rectangle& r) {
    using pixelarea::toPixel;
    return IntBox{toPixel(r.x), toPixel(r.y), toPixel(r.x + r.width), toPixel(r.y + r.height)};
}

IntBox IntBox::around(const Rectangle& r) {
    // Written as !(> 0) so that a NaN size is caught too.
    if (!(r.width > 0) || !(r.height > 0)) return IntBox{};
    auto clampi = [](double v) { return static_cast<int>(std::clamp(v, -1e8, 1e8)); };
    return IntBox{clampi(std::floor(r.x)), clampi(std::floor(r.y)), clampi(std::ceil(r.right())),
                  clampi(std::ceil(r.bottom()))};
}

}  // namespace aeris
