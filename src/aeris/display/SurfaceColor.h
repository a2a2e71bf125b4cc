#pragma once

#include "aeris/display/CairoPtr.h"

namespace aeris {

class ColorTransform;

// Colour transforms over whole ARGB32 (premultiplied) image surfaces, for the drawing
// paths whose colours change per pixel.

// Applies ct to every pixel of the surface, in place.
void applyColorTransform(cairo_surface_t* surface, const ColorTransform& ct);
// A copy of the surface with ct applied; the source stays as it is.
CairoSurfacePtr colorTransformedCopy(cairo_surface_t* source, const ColorTransform& ct);

}  // namespace aeris
