#include "aeris/artwork/ArtworkShape.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "aeris/artwork/SvgDrawing.h"
#include "aeris/display/CairoPath.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/NineSlice.h"
#include "aeris/display/SurfaceColor.h"

namespace aeris {

namespace {

// A group covers the clip: cut to the drawing's ink first (a pixel more each side, whole
// pixels), it holds the drawing's pixels rather than the whole target's, which each faded
// or masking drawing otherwise cleared and composited. Content is drawn over, so what lies
// beyond the ink is left as it was either way.
bool finite(const Rectangle& r) {
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) && std::isfinite(r.bottom());
}

void clipToInk(cairo_t* cr, const Rectangle& ink) {
    if (ink.isEmpty() || !finite(ink)) return;
    clipToDevicePixels(cr, ink.left(), ink.top(), ink.right(), ink.bottom());
}

// A drawing of at most this many pixels is kept drawn: the vector renderer takes 0.1-0.5 ms
// for a bar's icon, redrawn with the bar whenever the canvas beneath changes (30 pieces, a
// third of such a frame), where its kept pixels are a copy. All kept pixels stay under the
// budget; past it a drawing is drawn each time.
constexpr int64_t kMaxRasterPixels = int64_t(1) << 18;
constexpr int64_t kRasterBudgetBytes = int64_t(64) << 20;
int64_t rasterBytes = 0;

}  // namespace

struct ArtworkShape::Slices {
    double sx = 1, sy = 1;
    NineSlice cells;  // in the clip's space with the scaling taken out
};

// Drawn at `linear` (the placement less its whole pixels) into a surface beginning at
// (x0, y0) of that placement, for the scaling and grid of nine slices it was drawn with.
struct ArtworkShape::Raster {
    CairoSurfacePtr surface;
    Matrix linear;
    bool sliced = false;
    double sx = 1, sy = 1;
    std::optional<Rectangle> grid;
    int x0 = 0, y0 = 0;
    int64_t bytes = 0;

    ~Raster() { rasterBytes -= bytes; }
};

ArtworkShape::ArtworkShape(std::shared_ptr<const SvgDrawing> drawing) : drawing_(std::move(drawing)) {}

ArtworkShape::~ArtworkShape() = default;

void ArtworkShape::setDrawing(std::shared_ptr<const SvgDrawing> drawing) {
    if (drawing == drawing_) return;
    drawing_ = std::move(drawing);
    raster_.reset();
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
    s.cells = NineSlice(drawing_->inkBounds(), *p->scale9Grid(), s.sx, s.sy);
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
    double cx = 0, cy = 0;
    return s.cells.contentPoint(x * s.sx, y * s.sy, cx, cy) && drawing_->covers(cx, cy);
}

bool ArtworkShape::drawingDependsOnClip() const { return drawing_ && drawing_->hasGradient(); }

void ArtworkShape::drawPlain(cairo_t* cr, const Matrix& m) const {
    Slices s;
    if (!slices(s)) {
        drawing_->draw(cr, m);
        return;
    }
    Matrix outer = Matrix::multiply(Matrix(1 / s.sx, 0, 0, 1 / s.sy, 0, 0), m);
    cairo_matrix_t om{outer.a, outer.b, outer.c, outer.d, outer.tx, outer.ty};
    // Upright, the cells' shared edges cut by pixel centres: each pixel goes whole to one
    // cell. Cut with coverage, two cells meeting inside a pixel each covered part of it and
    // what lay beneath showed through the seam. The outer edges are left to the drawing's
    // own coverage: the cut there lies two pixels out.
    const bool upright = outer.b == 0 && outer.c == 0;
    Rectangle whole;
    s.cells.forEachCell(
        [&](const Rectangle& cell, const Matrix&) { whole = whole.isEmpty() ? cell : whole.union_(cell); });
    const double padX = upright ? 2 / std::abs(outer.a) : 0, padY = upright ? 2 / std::abs(outer.d) : 0;
    s.cells.forEachCell([&](const Rectangle& cell, const Matrix& cm) {
        cairo_save(cr);
        cairo_set_matrix(cr, &om);
        const double x0 = cell.left() - (cell.left() <= whole.left() ? padX : 0);
        const double y0 = cell.top() - (cell.top() <= whole.top() ? padY : 0);
        const double x1 = cell.right() + (cell.right() >= whole.right() ? padX : 0);
        const double y1 = cell.bottom() + (cell.bottom() >= whole.bottom() ? padY : 0);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        cairo_identity_matrix(cr);
        if (upright) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_clip(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        drawing_->draw(cr, Matrix::multiply(cm, outer));
        cairo_restore(cr);
    });
}

const ArtworkShape::Raster* ArtworkShape::rasterAt(const Matrix& m) const {
    const double ix = std::floor(m.tx), iy = std::floor(m.ty);
    const Matrix linear(m.a, m.b, m.c, m.d, m.tx - ix, m.ty - iy);
    Slices s;
    const bool sliced = slices(s);
    auto p = parent();
    const std::optional<Rectangle> grid = sliced ? p->scale9Grid() : std::nullopt;
    if (raster_ && raster_->linear == linear && raster_->sliced == sliced && raster_->sx == s.sx &&
        raster_->sy == s.sy && raster_->grid == grid)
        return raster_.get();
    raster_.reset();
    // Two pixels past the ink each side, for an ink box reckoned a little short.
    const Rectangle ink = linear.transformRect(drawing_->inkBounds());
    if (!finite(ink)) return nullptr;
    const double x0 = std::floor(ink.left()) - 2, y0 = std::floor(ink.top()) - 2;
    const double w = std::ceil(ink.right()) + 2 - x0, h = std::ceil(ink.bottom()) + 2 - y0;
    if (w <= 0 || h <= 0 || w * h > double(kMaxRasterPixels)) return nullptr;
    const int64_t bytes = int64_t(w) * int64_t(h) * 4;
    if (rasterBytes + bytes > kRasterBudgetBytes) return nullptr;
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    drawPlain(CairoPtr(cairo_create(surface.get())).get(), Matrix::multiply(linear, Matrix(1, 0, 0, 1, -x0, -y0)));
    cairo_surface_flush(surface.get());
    auto r = std::make_unique<Raster>();
    r->surface = std::move(surface);
    r->linear = linear;
    r->sliced = sliced;
    r->sx = s.sx;
    r->sy = s.sy;
    r->grid = grid;
    r->x0 = int(x0);
    r->y0 = int(y0);
    r->bytes = bytes;
    rasterBytes += bytes;
    raster_ = std::move(r);
    return raster_.get();
}

void ArtworkShape::renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const {
    if (!drawing_ || drawing_->empty()) return;
    // Squeezed to nothing: no cell to draw, and a singular matrix would fail the context.
    const double det = m.determinant();
    if (det == 0 || !std::isfinite(det)) return;
    if (!coverage && (ct.isIdentity() || ct.isAlphaOnly())) {
        if (const Raster* r = rasterAt(m)) {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, r->surface.get(), std::floor(m.tx) + r->x0, std::floor(m.ty) + r->y0);
            if (ct.isIdentity())
                cairo_paint(cr);
            else
                cairo_paint_with_alpha(cr, std::clamp(ct.alphaMultiplier, 0.0, 1.0));
            cairo_restore(cr);
            return;
        }
    }
    if (coverage) {
        cairo_save(cr);
        clipToInk(cr, m.transformRect(drawing_->inkBounds()));
        cairo_push_group(cr);
        drawPlain(cr, m);
        CairoPatternPtr shape(cairo_pop_group(cr));
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_mask(cr, shape.get());
        cairo_restore(cr);
        return;
    }
    if (ct.isIdentity()) {
        drawPlain(cr, m);
        return;
    }
    if (ct.isAlphaOnly()) {
        cairo_save(cr);
        clipToInk(cr, m.transformRect(drawing_->inkBounds()));
        cairo_push_group(cr);
        drawPlain(cr, m);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(ct.alphaMultiplier, 0.0, 1.0));
        cairo_restore(cr);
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
    applyColorTransform(part, ct);
    cairo_set_source_surface(cr, part, x0, y0);
    cairo_paint(cr);
}

}  // namespace aeris
