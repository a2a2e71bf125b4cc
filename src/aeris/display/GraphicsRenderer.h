#pragma once

typedef struct _cairo cairo_t;

namespace aeris {

class ColorTransform;
class Graphics;
class Matrix;

// Draws a Graphics object's recorded primitives with cairo. Geometry is mapped by `m`
// into the context's pixel space (the context's own matrix stays the identity), so line
// widths and pixel hinting are worked out in pixels.
class GraphicsRenderer {
public:
    // coverage: every fill and line opaque, for drawing a mask's shape.
    static void draw(cairo_t* cr, const Graphics& g, const Matrix& m, const ColorTransform& ct, bool coverage);
};

}  // namespace aeris
