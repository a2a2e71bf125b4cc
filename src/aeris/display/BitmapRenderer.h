#pragma once

#include <string>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace aeris {

class BitmapData;
class ColorTransform;
class Matrix;
class Rectangle;

// Draws a bitmap's pixels through a matrix: snapped to whole pixels as `snapping` says
// (see PixelSnapping), filtered when smoothing and not on whole pixels. `ink`, when given,
// holds every pixel of the bitmap that is not transparent.
class BitmapRenderer {
public:
    static void draw(cairo_t* cr, const BitmapData& bd, Matrix m, const ColorTransform& ct, bool smoothing,
                     const std::string& snapping, bool coverage, const Rectangle* ink = nullptr);
    // The same from a surface of `width` x `height` pixels standing for a bitmap.
    static void drawSurface(cairo_t* cr, cairo_surface_t* surface, int width, int height, Matrix m,
                            const ColorTransform& ct, bool smoothing, const std::string& snapping, bool coverage,
                            const Rectangle* ink = nullptr);
};

}  // namespace aeris
