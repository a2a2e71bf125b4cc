#pragma once

typedef struct _cairo cairo_t;

namespace aeris {

class Matrix;
class Rectangle;

// Adds the rectangle's four corners, mapped by m, to cr's path as one closed polygon.
void polygonPath(cairo_t* cr, const Rectangle& r, const Matrix& m);

// Clips cr to the whole device pixels over the box from (left, top) to (right, bottom) and
// one more each side (a smoothed edge's pixels), its matrix left as it was.
void clipToDevicePixels(cairo_t* cr, double left, double top, double right, double bottom);

}  // namespace aeris
