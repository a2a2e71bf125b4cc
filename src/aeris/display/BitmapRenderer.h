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
    // The map from the target's pixels into the bitmap's that a draw through `m` samples
    // with: m's inverse with its four scale and slant terms on a grid of 2^-15 and its
    // translation on one of 2^-16, exact at the bitmap's centre. cairo hands pixman a 16.16
    // matrix whose translation it corrects to be exact at the middle of each draw's extents,
    // so a draw cut by a clip sampled a hair away from the same draw whole (a nearest sample
    // near a pixel's edge then took the neighbouring row). A matrix on this grid is carried
    // over exactly and needs no correction: any part of a draw samples where the whole does.
    // Off by up to 2^-16 a pixel in scale, the samples drift at most a sixteenth of a pixel
    // 4096 pixels from the centre.
    static Matrix samplingInverse(const Matrix& m, int width, int height);
};

}  // namespace aeris
