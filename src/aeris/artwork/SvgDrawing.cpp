#include "aeris/artwork/SvgDrawing.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "aeris/core/Errors.h"
#include "aeris/display/CairoPtr.h"

namespace aeris {

namespace {

// The pieces are written with a 1 x 1 viewport, no viewBox and overflow visible, so that
// the viewport only fixes the origin and user units are pixels of the target.
const RsvgRectangle kViewport{0, 0, 1, 1};

Rectangle toRect(const RsvgRectangle& r) { return Rectangle(r.x, r.y, r.width, r.height); }

}  // namespace

SvgDrawing::SvgDrawing(const std::string& svg) {
    GError* error = nullptr;
    handle_.reset(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle_) {
        GErrorPtr failed(error);
        throw ArgumentError("artwork drawing: " + std::string(failed ? failed->message : "unreadable SVG"));
    }
    RsvgRectangle ink{}, logical{};
    GError* noGeometry = nullptr;
    if (rsvg_handle_get_geometry_for_layer(handle_.get(), nullptr, &kViewport, &ink, &logical, &noGeometry)) {
        ink_ = toRect(ink);
        geometry_ = toRect(logical);
    }
    GErrorPtr dropped(noGeometry);
}

SvgDrawing::~SvgDrawing() = default;

void SvgDrawing::draw(cairo_t* cr, const Matrix& m) const {
    if (empty()) return;
    cairo_save(cr);
    cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.tx, m.ty};
    cairo_set_matrix(cr, &cm);
    GError* error = nullptr;
    rsvg_handle_render_document(handle_.get(), cr, &kViewport, &error);
    GErrorPtr dropped(error);
    cairo_restore(cr);
}

bool SvgDrawing::covers(double x, double y) const {
    if (!ink_.contains(x, y)) return false;
    CairoSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    draw(CairoPtr(cairo_create(s.get())).get(), Matrix(1, 0, 0, 1, 0.5 - x, 0.5 - y));
    cairo_surface_flush(s.get());
    return cairo_image_surface_get_data(s.get())[0] != 0;
}

}  // namespace aeris
