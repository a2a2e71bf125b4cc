#pragma once

#include <functional>

#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

// Nine-slice scaling of content within `bounds`, cut by a grid's lines into 3 × 3 cells
// and scaled by (sx, sy): the corner cells keep their size, the edge cells stretch along
// their edge, the centre takes the rest (the outer cells shrink together when there is no
// room for them). Laid out cells are in the content's space times the scale.
struct NineSlice {
    double src[2][4] = {};  // x and y edges of the cells in the content
    double dst[2][4] = {};  // the same edges laid out

    NineSlice() = default;
    NineSlice(const Rectangle& bounds, const Rectangle& grid, double sx, double sy);

    // Every cell that has area: where it lands, and the matrix that takes the content of
    // the cell there.
    void forEachCell(const std::function<void(const Rectangle& cell, const Matrix& m)>& f) const;
    // The content point that lands on (x, y) of the laid-out space; false outside.
    bool contentPoint(double x, double y, double& cx, double& cy) const;
};

}  // namespace aeris
