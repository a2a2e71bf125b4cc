#include "aeris/artwork/SvgDrawing.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "aeris/core/Errors.h"

namespace aeris {

namespace {

RsvgHandle* rsvg(void* h) { return static_cast<RsvgHandle*>(h); }

// The pieces are written with a 1 x 1 viewport, no viewBox and overflow visible, so that
// the viewport only fixes the origin and user units are pixels of the target.
const RsvgRectangle kViewport{0, 0, 1, 1};

Rectangle toRect(const RsvgRectangle& r) { return Rectangle(r.x, r.y, r.width, r.height); }

}  // namespace

SvgDrawing::SvgDrawing(const std::string& svg) {
    GError* error = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(),
                                              &error);
    if (!h) {
        std::string why = error ? error->message : "unreadable SVG";
        if (error) g_error_free(error);
        throw ArgumentError("artwork drawing: " + why);
    }
    handle_ = h;
    RsvgRectangle ink{}, logical{};
    if (rsvg_handle_get_geometry_for_layer(h, nullptr, &kViewport, &ink, &logical, &error)) {
        ink_ = toRect(ink);
        geometry_ = toRect(logical);
    } else if (error) {
        g_error_free(error);
    }
}

SvgDrawing::~SvgDrawing() {
    if (handle_) g_object_unref(rsvg(handle_));
}

void SvgDrawing::draw(cairo_t* cr, const Matrix& m) const {
    if (empty()) return;
    cairo_save(cr);
    cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.tx, m.ty};
    cairo_set_matrix(cr, &cm);
    GError* error = nullptr;
    if (!rsvg_handle_render_document(rsvg(handle_), cr, &kViewport, &error) && error)
        g_error_free(error);
    cairo_restore(cr);
}

bool SvgDrawing::covers(double x, double y) const {
    if (!ink_.contains(x, y)) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    draw(cr, Matrix(1, 0, 0, 1, 0.5 - x, 0.5 - y));
    cairo_destroy(cr);
    cairo_surface_flush(s);
    bool hit = cairo_image_surface_get_data(s)[0] != 0;
    cairo_surface_destroy(s);
    return hit;
}

}  // namespace aeris
