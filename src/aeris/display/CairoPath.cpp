/*
 * Builds cairo paths and clips from rectangles: one function adds a mapped four-sided outline to
 * the current path for the caller to use, the other narrows the clip and uses up the path.
 */
#include "aeris/display/CairoPath.h"

#include <cairo.h>

#include <cmath>

#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

void polygonPath(cairo_t* cr, const Rectangle& r, const Matrix& m) {
    Point p[4] = {m.transformPoint(Point(r.x, r.y)), m.transformPoint(Point(r.right(), r.y)),
                  m.transformPoint(Point(r.right(), r.bottom())), m.transformPoint(Point(r.x, r.bottom()))};
    cairo_move_to(cr, p[0].x, p[0].y);
    for (int i = 1; i < 4; ++i) cairo_line_to(cr, p[i].x, p[i].y);
    cairo_close_path(cr);
}

void clipToDevicePixels(cairo_t* cr, double left, double top, double right, double bottom) {
    // With left 2.3 and right 5.2, x0 is 1 and x1 is 7.
    const double x0 = std::floor(left) - 1, y0 = std::floor(top) - 1;
    const double x1 = std::ceil(right) + 1, y1 = std::ceil(bottom) + 1;
    cairo_matrix_t was;
    cairo_get_matrix(cr, &was);
    cairo_identity_matrix(cr);
    // cairo_clip takes the whole current path, so a path left by the caller is dropped first.
    cairo_new_path(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    cairo_set_matrix(cr, &was);
}

}  // namespace aeris
