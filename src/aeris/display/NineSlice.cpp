/*
 * Lays a grid's nine cells out once, in the constructor, for the two query methods to read. The
 * horizontal and vertical axes are cut independently, and both methods rely on the edges of each
 * axis running in ascending order.
 */
#include "aeris/display/NineSlice.h"

#include <algorithm>

namespace aeris {

namespace {

// Cuts [b0, b1] at the grid lines g0, g1 and lays the parts out scaled by `scale`.
void split(double b0, double b1, double g0, double g1, double scale, double out[4], double src[4]) {
    g0 = std::clamp(g0, b0, b1);
    // Clamped from g0, not b0, so a grid lying outside the bounds or turned inside out gives empty
    // parts instead of descending edges.
    g1 = std::clamp(g1, g0, b1);
    src[0] = b0;
    src[1] = g0;
    src[2] = g1;
    src[3] = b1;
    double total = (b1 - b0) * scale;
    double lo = g0 - b0, hi = b1 - g1;
    double mid = total - lo - hi;
    if (mid < 0) {
        double k = (lo + hi) > 0 ? total / (lo + hi) : 0;
        lo *= k;
        hi *= k;
        mid = 0;
    }
    out[0] = b0 * scale;
    out[1] = out[0] + lo;
    out[2] = out[1] + mid;
    out[3] = out[2] + hi;
}

}  // namespace

NineSlice::NineSlice(const Rectangle& bounds, const Rectangle& grid, double sx, double sy) {
    split(bounds.left(), bounds.right(), grid.left(), grid.right(), sx, dst[0], src[0]);
    split(bounds.top(), bounds.bottom(), grid.top(), grid.bottom(), sy, dst[1], src[1]);
}

void NineSlice::forEachCell(const std::function<void(const Rectangle& cell, const Matrix& m)>& f) const {
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            double sw = src[0][i + 1] - src[0][i], sh = src[1][j + 1] - src[1][j];
            double dw = dst[0][i + 1] - dst[0][i], dh = dst[1][j + 1] - dst[1][j];
            // Also keeps the divisions below from meeting a zero source size.
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
            double kx = dw / sw, ky = dh / sh;
            f(Rectangle(dst[0][i], dst[1][j], dw, dh),
              Matrix(kx, 0, 0, ky, dst[0][i] - src[0][i] * kx, dst[1][j] - src[1][j] * ky));
        }
}

bool NineSlice::contentPoint(double x, double y, double& cx, double& cy) const {
    double u[2] = {x, y};
    double at[2];
    for (int axis = 0; axis < 2; ++axis) {
        const double* d = dst[axis];
        const double* s = src[axis];
        if (u[axis] < d[0] || u[axis] >= d[3]) return false;
        // An edge belongs to the cell after it, so collapsed cells are stepped over.
        int i = 0;
        while (i < 2 && u[axis] >= d[i + 1]) ++i;
        double dw = d[i + 1] - d[i], sw = s[i + 1] - s[i];
        at[axis] = dw > 0 ? s[i] + (u[axis] - d[i]) * sw / dw : s[i];
    }
    cx = at[0];
    cy = at[1];
    return true;
}

}  // namespace aeris
