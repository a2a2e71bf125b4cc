#include "aeris/display/BitmapRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "aeris/display/BitmapData.h"
#include "aeris/display/CairoPath.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/PixelSnapping.h"
#include "aeris/display/SurfaceColor.h"

namespace aeris {

void BitmapRenderer::draw(cairo_t* cr, const BitmapData& bd, Matrix m, const ColorTransform& ct, bool smoothing,
                          const std::string& snapping, bool coverage) {
    if (bd.disposed()) return;
    drawSurface(cr, bd.surface(), bd.width(), bd.height(), m, ct, smoothing, snapping, coverage);
}

void BitmapRenderer::drawSurface(cairo_t* cr, cairo_surface_t* surface, int width, int height, Matrix m,
                                 const ColorTransform& ct, bool smoothing, const std::string& snapping, bool coverage) {
    Rectangle r(0, 0, width, height);
    bool unscaled = std::abs(m.a - 1) < 1e-9 && std::abs(m.d - 1) < 1e-9 && m.b == 0 && m.c == 0;
    if (snapping == PixelSnapping::ALWAYS || (snapping == PixelSnapping::AUTO && unscaled)) {
        m.tx = std::round(m.tx);
        m.ty = std::round(m.ty);
    }
    if (std::abs(m.determinant()) < 1e-12 || !std::isfinite(m.determinant())) return;
    cairo_save(cr);
    cairo_new_path(cr);
    polygonPath(cr, r, m);
    if (coverage) {
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    cairo_clip(cr);
    CairoSurfacePtr copy;
    cairo_surface_t* src = surface;
    double alpha = 1;
    if (!ct.isIdentity()) {
        if (ct.isAlphaOnly()) {
            alpha = std::clamp(ct.alphaMultiplier, 0.0, 1.0);
        } else {
            copy = colorTransformedCopy(src, ct);
            src = copy.get();
        }
    }
    CairoPatternPtr pat(cairo_pattern_create_for_surface(src));
    Matrix inv = m;
    inv.invert();
    cairo_matrix_t cm{inv.a, inv.b, inv.c, inv.d, inv.tx, inv.ty};
    cairo_pattern_set_matrix(pat.get(), &cm);
    bool integral = unscaled && m.tx == std::round(m.tx) && m.ty == std::round(m.ty);
    cairo_pattern_set_filter(pat.get(), smoothing && !integral ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pat.get(), CAIRO_EXTEND_NONE);
    cairo_set_source(cr, pat.get());
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace aeris
