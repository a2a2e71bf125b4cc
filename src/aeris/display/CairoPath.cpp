#include "aeris/display/CairoPath.h"

#include <cairo.h>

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

}  // namespace aeris
