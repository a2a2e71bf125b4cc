/*
 * A line's thickness grows by the length of the mapped x or y axis, or by the square root of the
 * area factor.
 */
#include "aeris/display/GraphicsData.h"

#include <cmath>

namespace aeris::gfx {

double strokeScale(const Line& line, const Matrix& m) {
    switch (line.scaleMode) {
        case ScaleMode::None: return 1;
        case ScaleMode::Horizontal: return std::hypot(m.a, m.b);
        case ScaleMode::Vertical: return std::hypot(m.c, m.d);
        case ScaleMode::Normal: break;
    }
    return std::sqrt(std::abs(m.determinant()));
}

}  // namespace aeris::gfx
