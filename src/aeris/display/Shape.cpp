/*
 * Answers what the display system asks about bounds, hits and ink, and draws, by handing each call
 * to the slot that holds the shape's graphics.
 */
#include "aeris/display/Shape.h"

namespace aeris {

Rectangle Shape::contentBounds(const Matrix& m, bool withStrokes) const { return graphics_.bounds(m, withStrokes); }

bool Shape::contentHitTest(double x, double y) const { return graphics_.hitTest(x, y); }

Rectangle Shape::inkBounds(const Matrix& m) const { return graphics_.inkBounds(m); }

void Shape::renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const {
    graphics_.render(cr, m, ct, coverage);
}

}  // namespace aeris
