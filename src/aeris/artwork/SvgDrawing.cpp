#include "aeris/artwork/SvgDrawing.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <pugixml.hpp>
#include <sstream>

#include "aeris/core/Errors.h"
#include "aeris/display/CairoPtr.h"

namespace aeris {

namespace {

// The pieces are written with a 1 x 1 viewport, no viewBox and overflow visible, so that
// the viewport only fixes the origin and user units are pixels of the target.
const RsvgRectangle kViewport{0, 0, 1, 1};

Rectangle toRect(const RsvgRectangle& r) { return Rectangle(r.x, r.y, r.width, r.height); }

GObjectPtr<RsvgHandle> readHandle(const std::string& svg) {
    GError* error = nullptr;
    GObjectPtr<RsvgHandle> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) {
        GErrorPtr failed(error);
        throw ArgumentError("artwork drawing: " + std::string(failed ? failed->message : "unreadable SVG"));
    }
    return handle;
}

// librsvg draws a group with opacity, a mask, a clip path or a filter into a layer only as
// large as the viewport; such a drawing gets a viewport around its ink, mapped one to one.
bool drawsInLayers(const std::string& svg) {
    for (const char* word : {"opacity", "mask", "filter", "clip-path"})
        if (svg.find(word) != std::string::npos) return true;
    return false;
}

// A drawing carries all of its document's gradients; only one its fill or stroke refers to
// paints (a clip path or a mask is referred to by url too).
bool paintsWithGradient(const std::string& svg) {
    for (const char* use : {"fill=\"url(#", "stroke=\"url(#", "fill:url(#", "stroke:url(#"})
        if (svg.find(use) != std::string::npos) return true;
    return false;
}

}  // namespace

SvgDrawing::SvgDrawing(const std::string& svg)
    : handle_(readHandle(svg)), viewport_(toRect(kViewport)), gradient_(paintsWithGradient(svg)) {
    RsvgRectangle ink{}, logical{};
    GError* noGeometry = nullptr;
    if (rsvg_handle_get_geometry_for_layer(handle_.get(), nullptr, &kViewport, &ink, &logical, &noGeometry)) {
        ink_ = toRect(ink);
        geometry_ = toRect(logical);
    }
    GErrorPtr dropped(noGeometry);
    if (ink_.isEmpty() || !drawsInLayers(svg)) return;
    pugi::xml_document d;
    if (!d.load_buffer(svg.data(), svg.size())) return;
    const double x = std::floor(ink_.x) - 1, y = std::floor(ink_.y) - 1;
    const double w = std::ceil(ink_.x + ink_.width) + 1 - x, h = std::ceil(ink_.y + ink_.height) + 1 - y;
    auto root = d.document_element();
    for (const char* name : {"width", "height", "viewBox"}) root.remove_attribute(name);
    root.append_attribute("width") = w;
    root.append_attribute("height") = h;
    std::ostringstream box;
    box << x << ' ' << y << ' ' << w << ' ' << h;
    root.append_attribute("viewBox") = box.str().c_str();
    std::ostringstream out;
    d.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    handle_ = readHandle(out.str());
    viewport_ = Rectangle(x, y, w, h);
}

SvgDrawing::~SvgDrawing() = default;

void SvgDrawing::draw(cairo_t* cr, const Matrix& m) const {
    // A singular matrix squeezes the drawing to nothing; given to cairo it would leave the
    // context failed for everything drawn on it afterwards.
    const double det = m.determinant();
    if (empty() || det == 0 || !std::isfinite(det)) return;
    cairo_save(cr);
    cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.tx, m.ty};
    cairo_set_matrix(cr, &cm);
    GError* error = nullptr;
    const RsvgRectangle viewport{viewport_.x, viewport_.y, viewport_.width, viewport_.height};
    rsvg_handle_render_document(handle_.get(), cr, &viewport, &error);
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
