#pragma once

typedef struct _cairo cairo_t;

namespace aeris {

class Matrix;
class Rectangle;

// Adds the rectangle's four corners, mapped by m, to cr's path as one closed polygon.
void polygonPath(cairo_t* cr, const Rectangle& r, const Matrix& m);

}  // namespace aeris
