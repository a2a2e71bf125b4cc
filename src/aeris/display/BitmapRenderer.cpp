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
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/SurfaceColor.h"

namespace aeris {

namespace {

// Clips `cr` to whole target pixels around what `ink` (bitmap pixels) samples into through
// `m`. Transparent pixels laid over the target leave it as it was, so the pixels drawn do not
// change; only an upright draw is cut, by whole pixels, so no edge's coverage changes either.
void clipToInk(cairo_t* cr, const Matrix& m, const Rectangle& ink) {
    if (m.b != 0 || m.c != 0 || m.a == 0 || m.d == 0) return;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (ctm.xx != 1 || ctm.yy != 1 || ctm.xy != 0 || ctm.yx != 0) return;
    // A filter that shrinks reads further than a pixel's neighbours: as far again as a
    // target pixel spans.
    const double reach = 2 + 2 * std::max(1 / std::abs(m.a), 1 / std::abs(m.d));
    Rectangle grown = ink;
    grown.inflate(reach, reach);
    const Rectangle at = m.transformRect(grown);
    clipToDevicePixels(cr, at.x + ctm.x0, at.y + ctm.y0, at.x + at.width + ctm.x0, at.y + at.height + ctm.y0);
}

}  // namespace

Matrix BitmapRenderer::samplingInverse(const Matrix& m, int width, int height) {
    Matrix inv = m;
    inv.invert();
    auto onGrid = [](double v, double steps) { return std::round(v * steps) / steps; };
    constexpr double kScaleSteps = 32768, kShiftSteps = 65536;
    Matrix q(onGrid(inv.a, kScaleSteps), onGrid(inv.b, kScaleSteps), onGrid(inv.c, kScaleSteps),
             onGrid(inv.d, kScaleSteps), 0, 0);
    const Point centre(width / 2.0, height / 2.0);
    const Point at = m.transformPoint(centre);
    q.tx = onGrid(centre.x - (q.a * at.x + q.c * at.y), kShiftSteps);
    q.ty = onGrid(centre.y - (q.b * at.x + q.d * at.y), kShiftSteps);
    for (double v : {q.a, q.b, q.c, q.d, q.tx, q.ty})
        if (!std::isfinite(v)) return inv;
    return q;
}

void BitmapRenderer::draw(cairo_t* cr, const BitmapData& bd, Matrix m, const ColorTransform& ct, bool smoothing,
                          const std::string& snapping, bool coverage, const Rectangle* ink) {
    if (bd.disposed()) return;
    drawSurface(cr, bd.surface(), bd.width(), bd.height(), m, ct, smoothing, snapping, coverage, ink);
}

void BitmapRenderer::drawSurface(cairo_t* cr, cairo_surface_t* surface, int width, int height, Matrix m,
                                 const ColorTransform& ct, bool smoothing, const std::string& snapping, bool coverage,
                                 const Rectangle* ink) {
    Rectangle r(0, 0, width, height);
    bool unscaled = std::abs(m.a - 1) < 1e-9 && std::abs(m.d - 1) < 1e-9 && m.b == 0 && m.c == 0;
    if (snapping == PixelSnapping::ALWAYS || (snapping == PixelSnapping::AUTO && unscaled)) {
        m.tx = std::round(m.tx);
        m.ty = std::round(m.ty);
    }
    if (std::abs(m.determinant()) < 1e-12 || !std::isfinite(m.determinant())) return;
    cairo_save(cr);
    // A colour transform with offsets may give transparent pixels colour; other operators
    // than "over" change the target under them.
    if (ink && !coverage && ct.isAlphaOnly() && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER) {
        if (ink->isEmpty()) {
            cairo_restore(cr);
            return;
        }
        clipToInk(cr, m, *ink);
    }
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
    const Matrix inv = samplingInverse(m, width, height);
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
