#include "aeris/artwork/ArtworkShape.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "aeris/artwork/SvgDrawing.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/DisplayObjectContainer.h"

namespace aeris {

struct ArtworkShape::Slices {
    double sx = 1, sy = 1;
    double src[2][4] = {};
    double dst[2][4] = {};  // in the clip's space with the scaling taken out
};

namespace {

// Cuts [b0, b1] at the grid lines g0, g1 and lays the parts out scaled by `scale`, the
// outer parts at their own size (shrunk together when there is no room for them).
void split(double b0, double b1, double g0, double g1, double scale, double out[4], double src[4]) {
    g0 = std::clamp(g0, b0, b1);
    g1 = std::clamp(g1, g0, b1);
    src[0] = b0;
    src[1] = g0;
    src[2] = g1;
    src[3] = b1;
    double total = (b1 - b0) * scale;
    double lo = g0 - b0, hi = b1 - g1;
    double mid = total - lo - hi;
    if (mid < 0) {
        double k = (lo + hi) > 0 ? total / (lo + hi) : 0;
        lo *= k;
        hi *= k;
        mid = 0;
    }
    out[0] = b0 * scale;
    out[1] = out[0] + lo;
    out[2] = out[1] + mid;
    out[3] = out[2] + hi;
}

}  // namespace

ArtworkShape::ArtworkShape(std::shared_ptr<const SvgDrawing> drawing) : drawing_(std::move(drawing)) {}

void ArtworkShape::setDrawing(std::shared_ptr<const SvgDrawing> drawing) {
    if (drawing == drawing_) return;
    drawing_ = std::move(drawing);
    markDirty();
}

bool ArtworkShape::slices(Slices& s) const {
    auto p = parent();
    if (!p || !p->scale9Grid() || !artworkMatrix_.isIdentity() || !drawing_) return false;
    Matrix L = Matrix::multiply(matrix(), p->matrix());
    s.sx = std::hypot(L.a, L.b);
    s.sy = std::hypot(L.c, L.d);
    if (s.sx == 0 || s.sy == 0) return false;
    if (std::abs(s.sx - 1) < 1e-9 && std::abs(s.sy - 1) < 1e-9) return false;
    const Rectangle& B = drawing_->inkBounds();
    const Rectangle& grid = *p->scale9Grid();
    split(B.left(), B.right(), grid.left(), grid.right(), s.sx, s.dst[0], s.src[0]);
    split(B.top(), B.bottom(), grid.top(), grid.bottom(), s.sy, s.dst[1], s.src[1]);
    return true;
}

Rectangle ArtworkShape::contentBounds(const Matrix& m, bool withStrokes) const {
    if (!drawing_ || drawing_->empty()) return Rectangle();
    // Nine slices cover the same box as plain scaling.
    return m.transformRect(withStrokes ? drawing_->inkBounds() : drawing_->geometryBounds());
}

bool ArtworkShape::contentHitTest(double x, double y) const {
    if (!drawing_) return false;
    Slices s;
    if (!slices(s)) return drawing_->covers(x, y);
    double u[2] = {x * s.sx, y * s.sy};
    double at[2];
    for (int axis = 0; axis < 2; ++axis) {
        const double* d = s.dst[axis];
        const double* src = s.src[axis];
        if (u[axis] < d[0] || u[axis] >= d[3]) return false;
        int i = 0;
        while (i < 2 && u[axis] >= d[i + 1]) ++i;
        double dw = d[i + 1] - d[i], sw = src[i + 1] - src[i];
        at[axis] = dw > 0 ? src[i] + (u[axis] - d[i]) * sw / dw : src[i];
    }
    return drawing_->covers(at[0], at[1]);
}

void ArtworkShape::drawPlain(cairo_t* cr, const Matrix& m) const {
    Slices s;
    if (!slices(s)) {
        drawing_->draw(cr, m);
        return;
    }
    Matrix outer = Matrix::multiply(Matrix(1 / s.sx, 0, 0, 1 / s.sy, 0, 0), m);
    cairo_matrix_t om{outer.a, outer.b, outer.c, outer.d, outer.tx, outer.ty};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            double sw = s.src[0][i + 1] - s.src[0][i], sh = s.src[1][j + 1] - s.src[1][j];
            double dw = s.dst[0][i + 1] - s.dst[0][i], dh = s.dst[1][j + 1] - s.dst[1][j];
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
            double kx = dw / sw, ky = dh / sh;
            Matrix cell(kx, 0, 0, ky, s.dst[0][i] - s.src[0][i] * kx, s.dst[1][j] - s.src[1][j] * ky);
            cairo_save(cr);
            cairo_set_matrix(cr, &om);
            cairo_rectangle(cr, s.dst[0][i], s.dst[1][j], dw, dh);
            cairo_identity_matrix(cr);
            cairo_clip(cr);
            drawing_->draw(cr, Matrix::multiply(cell, outer));
            cairo_restore(cr);
        }
}

void ArtworkShape::renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct,
                                 bool coverage) const {
    if (!drawing_ || drawing_->empty()) return;
    if (coverage) {
        cairo_push_group(cr);
        drawPlain(cr, m);
        CairoPatternPtr shape(cairo_pop_group(cr));
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_mask(cr, shape.get());
        return;
    }
    if (ct.isIdentity()) {
        drawPlain(cr, m);
        return;
    }
    if (ct.isAlphaOnly()) {
        cairo_push_group(cr);
        drawPlain(cr, m);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(ct.alphaMultiplier, 0.0, 1.0));
        return;
    }
    // Colours change per pixel: draw apart, transform, then composite.
    Rectangle area = m.transformRect(drawing_->inkBounds());
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    area = area.intersection(Rectangle(cx0, cy0, cx1 - cx0, cy1 - cy0));
    if (area.isEmpty()) return;
    int x0 = static_cast<int>(std::floor(area.left())), y0 = static_cast<int>(std::floor(area.top()));
    int w = static_cast<int>(std::ceil(area.right())) - x0, h = static_cast<int>(std::ceil(area.bottom())) - y0;
    if (w <= 0 || h <= 0) return;
    CairoSurfacePtr owner(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_surface_t* part = owner.get();
    drawPlain(CairoPtr(cairo_create(part)).get(), Matrix::multiply(m, Matrix(1, 0, 0, 1, -x0, -y0)));
    cairo_surface_flush(part);
    unsigned char* data = cairo_image_surface_get_data(part);
    int stride = cairo_image_surface_get_stride(part);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) row[x] = ct.applyToPremultiplied(row[x]);
    }
    cairo_surface_mark_dirty(part);
    cairo_set_source_surface(cr, part, x0, y0);
    cairo_paint(cr);
}

}  // namespace aeris
