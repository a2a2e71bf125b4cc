/*
 * Recolours image surfaces through their pixel memory; the copying form paints the source into a
 * new surface and runs the in-place form on that.
 */
#include "aeris/display/SurfaceColor.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>

#include "aeris/display/ColorTransform.h"

namespace aeris {

void applyColorTransform(cairo_surface_t* surface, const ColorTransform& ct) {
    // Pending cairo drawing must land before the pixels are read, and mark_dirty afterwards tells
    // cairo they changed behind its back.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        // Stride is in bytes and may exceed w * 4, so each row is found from it.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x) row[x] = ct.applyToPremultiplied(row[x]);
    }
    cairo_surface_mark_dirty(surface);
}

CairoSurfacePtr colorTransformedCopy(cairo_surface_t* source, const ColorTransform& ct) {
    CairoSurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(source),
                                                    cairo_image_surface_get_height(source)));
    CairoPtr cr(cairo_create(copy.get()));
    // SOURCE replaces the pixels, alpha included, instead of blending.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr.get(), source, 0, 0);
    cairo_paint(cr.get());
    cr.reset();
    applyColorTransform(copy.get(), ct);
    return copy;
}

}  // namespace aeris
