/*
 * Paints the recorded primitives of a drawing onto a cairo context, in the order they were
 * recorded. Points are mapped to device pixels here and the context matrix is set to identity, so
 * line widths, snapping and pattern matrices are in device pixels too. Paths go through devicePath
 * and then a fill or a stroke; meshes are culled, filled triangle by triangle or written straight
 * into the target image, and then outlined. The colour transform goes into solid colours, gradient
 * stops or a copy of the bitmap, except that an alpha-only change to a bitmap is applied while
 * painting. In coverage mode shapes are painted opaque white instead.
 */
#include "aeris/display/GraphicsRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/MeshRaster.h"
#include "aeris/display/SurfaceColor.h"

namespace aeris {

using namespace gfx;

namespace {

// Guards the inversion in setPatternMatrix. The translation does not enter the determinant, so it
// is tested on its own. A scale of 1e-8 both ways gives 1e-16 and counts as collapsed.
bool invertible(const Matrix& m) {
    double d = m.determinant();
    return std::isfinite(d) && std::abs(d) > 1e-14 && std::isfinite(m.tx) && std::isfinite(m.ty);
}

// Cairo's pattern matrix leads from user space to pattern space, the reverse of toDevice, hence
// the inversion. The caller must have ruled out a singular matrix, since cairo puts the pattern in
// an error state when given one.
void setPatternMatrix(cairo_pattern_t* p, const Matrix& toDevice) {
    Matrix inv = toDevice;
    inv.invert();
    cairo_matrix_t cm{inv.a, inv.b, inv.c, inv.d, inv.tx, inv.ty};
    cairo_pattern_set_matrix(p, &cm);
}

enum class Snap { None, Half, Whole };

// For 3.7, Half gives 3.5 and Whole gives 4.
double snapValue(double v, Snap s) {
    switch (s) {
        case Snap::Half: return std::floor(v) + 0.5;
        case Snap::Whole: return std::round(v);
        case Snap::None: break;
    }
    return v;
}

// Replaces the context's current path. Subpaths are left open: cairo closes them itself when
// filling, while a stroke gets no closing edge. Only end points are snapped; curve control points
// keep their exact place.
void devicePath(cairo_t* cr, const Path& path, const Matrix& m, Snap snap) {
    cairo_new_path(cr);
    for (const PathOp& op : path) {
        switch (op.type) {
            case PathOp::Move:
            case PathOp::Line: {
                Point p = m.transformPoint(Point(op.p[0], op.p[1]));
                p.x = snapValue(p.x, snap);
                p.y = snapValue(p.y, snap);
                if (op.type == PathOp::Move)
                    cairo_move_to(cr, p.x, p.y);
                else
                    cairo_line_to(cr, p.x, p.y);
                break;
            }
            // Cairo has cubic curves only, so the quadratic is raised a degree: each cubic control
            // lies two thirds of the way from an end to the quadratic control. With ends at 0 and
            // 12 and the control at 6, the new controls are 4 and 8. The start comes from cairo's
            // current point, so it already carries any snapping.
            case PathOp::Quad: {
                double x0, y0;
                cairo_get_current_point(cr, &x0, &y0);
                Point c = m.transformPoint(Point(op.p[0], op.p[1]));
                Point p = m.transformPoint(Point(op.p[2], op.p[3]));
                p.x = snapValue(p.x, snap);
                p.y = snapValue(p.y, snap);
                cairo_curve_to(cr, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), p.x + 2.0 / 3 * (c.x - p.x),
                               p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
                break;
            }
            case PathOp::Cubic: {
                Point c1 = m.transformPoint(Point(op.p[0], op.p[1]));
                Point c2 = m.transformPoint(Point(op.p[2], op.p[3]));
                Point p = m.transformPoint(Point(op.p[4], op.p[5]));
                p.x = snapValue(p.x, snap);
                p.y = snapValue(p.y, snap);
                cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
                break;
            }
        }
    }
}

// Straight colour, not premultiplied, with channels in 0..1 as cairo_set_source_rgba and the
// gradient stops take them.
struct Rgba {
    double r, g, b, a;
};

// A straight colour through the colour transform, without rounding to bytes.
Rgba transformColor(uint32_t rgb, double alpha, const ColorTransform& ct) {
    // Multiplier and offset work on the 0..255 scale, and the clamp comes after both: 200 with
    // multiplier 0.5 and offset 30 gives 130, returned as about 0.51.
    auto ch = [](double v, double mult, double off) { return std::clamp(v * mult + off, 0.0, 255.0) / 255.0; };
    // Alpha arrives as 0..1 and is widened to 0..255 first, because its offset is on the byte
    // scale like the others.
    return Rgba{ch((rgb >> 16) & 0xFF, ct.redMultiplier, ct.redOffset),
                ch((rgb >> 8) & 0xFF, ct.greenMultiplier, ct.greenOffset),
                ch(rgb & 0xFF, ct.blueMultiplier, ct.blueOffset), ch(alpha * 255, ct.alphaMultiplier, ct.alphaOffset)};
}

// With coverage set, the colour, its alpha and the transform are all ignored, so even a fully
// transparent fill leaves an opaque mark.
void setColor(cairo_t* cr, uint32_t rgb, double alpha, const ColorTransform& ct, bool coverage) {
    if (coverage) {
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        return;
    }
    Rgba c = transformColor(rgb, alpha, ct);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// The sRGB transfer curve and its inverse, for channels in 0..1; each has a straight piece near
// black.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// A cairo pattern for a gradient; null when its box has collapsed.
CairoPatternPtr gradientPattern(const Gradient& g, const Matrix& m, const ColorTransform& ct) {
    // Gradient square to local space to device. The order matters: g.matrix is applied first, then
    // m.
    Matrix full = Matrix::multiply(g.matrix, m);
    if (!invertible(full)) return nullptr;
    // Both kinds span the square's half side of 819.2. The radial one starts as a point at the
    // focus, and the factor 0.999 keeps that point inside the outer circle: a focal ratio of 1
    // puts it at about 818.4. On the circle itself the gradient would no longer cover the whole
    // plane.
    CairoPatternPtr owner(g.radial ? cairo_pattern_create_radial(g.focal * 819.2 * 0.999, 0, 0, 0, 0, 819.2)
                                   : cairo_pattern_create_linear(-819.2, 0, 819.2, 0));
    cairo_pattern_t* p = owner.get();
    setPatternMatrix(p, full);
    size_t n = g.colors.size();
    std::vector<Rgba> cols(n);
    // Stops are transformed before cairo blends between them, so nothing of ct is left to apply
    // when painting; fillAlpha returns 1 for gradients for this reason. Alphas and ratios need an
    // entry for each colour.
    for (size_t i = 0; i < n; ++i) cols[i] = transformColor(g.colors[i], g.alphas[i], ct);
    for (size_t i = 0; i < n; ++i) {
        double off = g.ratios[i] / 255.0;
        cairo_pattern_add_color_stop_rgba(p, off, cols[i].r, cols[i].g, cols[i].b, cols[i].a);
        if (g.linearRGB && i + 1 < n) {
            // Blend in linear light between the two stops.
            double next = g.ratios[i + 1] / 255.0;
            // Cairo blends the stored sRGB values evenly, so seven extra stops approximate the
            // linear-light curve. Halfway from black to white the stop is about 0.735 instead of
            // 0.5. Alpha is not gamma coded and is mixed directly.
            const int steps = 8;
            for (int k = 1; k < steps; ++k) {
                double t = double(k) / steps;
                auto mix = [&](double a, double b) { return toSrgb(toLinear(a) * (1 - t) + toLinear(b) * t); };
                cairo_pattern_add_color_stop_rgba(p, off + (next - off) * t, mix(cols[i].r, cols[i + 1].r),
                                                  mix(cols[i].g, cols[i + 1].g), mix(cols[i].b, cols[i + 1].b),
                                                  cols[i].a * (1 - t) + cols[i + 1].a * t);
            }
        }
    }
    cairo_pattern_set_extend(p, g.spread == Spread::Reflect  ? CAIRO_EXTEND_REFLECT
                                : g.spread == Spread::Repeat ? CAIRO_EXTEND_REPEAT
                                                             : CAIRO_EXTEND_PAD);
    return owner;
}

// The bitmap's surface, or a colour-transformed copy of it.
cairo_surface_t* fillSurface(const BitmapData& bd, const ColorTransform& ct, CairoSurfacePtr& keep) {
    // An alpha-only transform needs no copy, as fillAlpha supplies the multiplier at paint time.
    // The returned pointer is not owned by the caller: it belongs to the bitmap or to keep, so
    // keep has to stay in scope while the surface is in use.
    if (ct.isIdentity() || ct.isAlphaOnly()) return bd.surface();
    keep = colorTransformedCopy(bd.surface(), ct);
    return keep.get();
}

// The bitmap fill's pattern, its pixels mapped by toDevice; toDevice must be invertible.
CairoPatternPtr surfacePattern(const Fill& f, cairo_surface_t* surface, const Matrix& toDevice) {
    CairoPatternPtr p(cairo_pattern_create_for_surface(surface));
    setPatternMatrix(p.get(), toDevice);
    cairo_pattern_set_extend(p.get(), f.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p.get(), f.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    return p;
}

// The checked way into surfacePattern. Null tells fillPath to paint nothing, as for a bitmap
// scaled to zero width.
CairoPatternPtr bitmapPattern(const Fill& f, cairo_surface_t* surface, const Matrix& toDevice) {
    if (!invertible(toDevice)) return nullptr;
    return surfacePattern(f, surface, toDevice);
}

// The alpha a non-solid fill is painted with (its colour transform otherwise applied to
// the source itself).
double fillAlpha(const Fill& f, const ColorTransform& ct) {
    // Solid colours, gradient stops and copied bitmaps already carry the transform, so the
    // multiplier would fade them twice. A bitmap used without a copy gets it here: 0.4 stays 0.4,
    // and 1.5 is cut to 1.
    if (f.kind == Fill::Solid) return 1;
    if (f.kind == Fill::BitmapFill && !(ct.isIdentity() || ct.isAlphaOnly())) return 1;
    if (f.kind == Fill::GradientFill) return 1;
    return std::clamp(ct.alphaMultiplier, 0.0, 1.0);
}

// Fills the current path with the fill; false when nothing could be set up.
void fillPath(cairo_t* cr, const Fill& f, const Matrix& m, const ColorTransform& ct, bool coverage) {
    // Coverage is tested before the kind, so gradients and bitmaps mark their whole path without a
    // pattern being built.
    if (coverage || f.kind == Fill::Solid) {
        setColor(cr, f.color, f.alpha, ct, coverage);
        cairo_fill(cr);
        return;
    }
    if (f.kind == Fill::GradientFill) {
        CairoPatternPtr p = gradientPattern(*f.gradient, m, ct);
        if (!p) {
            // A collapsed gradient box shows the colour at its end.
            const Gradient& g = *f.gradient;
            setColor(cr, g.colors.back(), g.alphas.back(), ct, false);
            cairo_fill(cr);
            return;
        }
        cairo_set_source(cr, p.get());
        cairo_fill(cr);
        return;
    }
    if (f.kind == Fill::BitmapFill && f.bitmap && !f.bitmap->disposed()) {
        CairoSurfacePtr keep;
        cairo_surface_t* s = fillSurface(*f.bitmap, ct, keep);
        CairoPatternPtr p = bitmapPattern(f, s, Matrix::multiply(f.matrix, m));
        if (!p) {
            // cairo_fill and cairo_clip use up the path; a branch that paints nothing must drop it
            // by hand, so that every return leaves the path empty.
            cairo_new_path(cr);
            return;
        }
        double alpha = fillAlpha(f, ct);
        cairo_set_source(cr, p.get());
        // cairo_fill takes no alpha, so the path becomes a clip and the pattern is painted through
        // it. The save and restore keep that clip from limiting later primitives.
        if (alpha < 1) {
            cairo_save(cr);
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, alpha);
            cairo_restore(cr);
        } else {
            cairo_fill(cr);
        }
        return;
    }
    cairo_new_path(cr);
}

// Cairo scales the line width by the context matrix when stroking; with the identity matrix set in
// draw, width is in device pixels.
void setupStroke(cairo_t* cr, const Line& line, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, line.cap == Cap::None     ? CAIRO_LINE_CAP_BUTT
                           : line.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, line.join == Join::Miter   ? CAIRO_LINE_JOIN_MITER
                            : line.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_ROUND);
    // The miter length is never less than the line width, so a limit below 1 has no meaning. At 3,
    // corners sharper than about 39 degrees are bevelled.
    cairo_set_miter_limit(cr, std::max(1.0, line.miterLimit));
}

// Device width of a line and how its points snap.
double strokeWidth(const Line& line, const Matrix& m, Snap& snap) {
    // Thickness 0 skips the scaling and stays one pixel wide under any matrix. With pixel hinting
    // the width is rounded to at least 1 and its parity picks the snap: thickness 1.5 at scale 2
    // gives 3 and Half, while 2.4 at scale 1 gives 2 and Whole.
    double w = line.thickness == 0 ? 1 : line.thickness * strokeScale(line, m);
    snap = Snap::None;
    if (line.pixelHinting) {
        w = std::max(1.0, std::round(w));
        snap = static_cast<long long>(w) % 2 == 1 ? Snap::Half : Snap::Whole;
    }
    return w;
}

// The width has to be worked out first, because it decides the snap that devicePath applies to the
// points.
void strokePath(cairo_t* cr, const Primitive& p, const Matrix& m, const ColorTransform& ct, bool coverage) {
    Snap snap;
    double w = strokeWidth(p.line, m, snap);
    devicePath(cr, p.path, m, snap);
    setupStroke(cr, p.line, w);
    setColor(cr, p.line.color, p.line.alpha, ct, coverage);
    cairo_stroke(cr);
}

// Affine map taking the texture points t0..t2 to the device points p0..p2.
void trianglePath(cairo_t* cr, const Point p[3]) {
    cairo_new_path(cr);
    cairo_move_to(cr, p[0].x, p[0].y);
    cairo_line_to(cr, p[1].x, p[1].y);
    cairo_line_to(cr, p[2].x, p[2].y);
    cairo_close_path(cr);
}

void texturedTriangle(cairo_t* cr, const Fill& f, cairo_surface_t* surface, const Point p[3], const Point uv[3]) {
    // Texture coordinates are fractions of the bitmap and become pixels here: u of 0.5 on a bitmap
    // 64 wide is 32. A triangle for which textureToDevice finds no map is left out.
    double W = f.bitmap->width(), H = f.bitmap->height();
    Point t[3] = {Point(uv[0].x * W, uv[0].y * H), Point(uv[1].x * W, uv[1].y * H), Point(uv[2].x * W, uv[2].y * H)};
    Matrix A;
    if (!textureToDevice(t, p, A)) return;
    CairoPatternPtr pat = surfacePattern(f, surface, A);
    trianglePath(cr, p);
    cairo_set_source(cr, pat.get());
    cairo_fill(cr);
}

// Unsmoothed textured triangles laid straight over an image target: a pixel whose centre
// lies in a triangle (half-open spans, so neighbours share no pixel) takes the texel under
// that centre, the tie going to the lower texel as the image backend's nearest filter
// takes it. The pixels cairo's fill with a pattern per triangle gives, at a fraction of
// its cost; large meshes are drawn in row bands on up to 4 threads (each band sees every
// triangle in order, so overlaps land as they would in one pass). False, and nothing
// drawn, where the target is not a plain ARGB image under one clip rectangle.
bool meshOverImage(cairo_t* cr, const Fill& f, cairo_surface_t* texture, const std::vector<Point>& dev,
                   const std::vector<std::array<int, 3>>& tris, const Mesh& mesh) {
    // The group target is where drawing currently lands, inside a pushed group too. Pixels are
    // read and written below as raw 32-bit words, so both surfaces must be ARGB32 images, and they
    // must differ or the texture would change while being read.
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (!target || target == texture || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        cairo_surface_get_type(texture) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(texture) != CAIRO_FORMAT_ARGB32 || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
        return false;
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    // Only a whole-pixel offset lets user pixels line up with buffer pixels by integer addition.
    if (offsetX != std::floor(offsetX) || offsetY != std::floor(offsetY)) return false;
    // The list has an error status when the clip is not made of rectangles. No rectangles at all
    // means everything is clipped away; that becomes an empty area and ends in the early true
    // below.
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    const bool simple = clips->status == CAIRO_STATUS_SUCCESS && clips->num_rectangles <= 1;
    const cairo_rectangle_t clip = simple && clips->num_rectangles == 1 ? clips->rectangles[0] : cairo_rectangle_t{0, 0, 0, 0};
    cairo_rectangle_list_destroy(clips);
    if (!simple) return false;
    const int targetW = cairo_image_surface_get_width(target), targetH = cairo_image_surface_get_height(target);
    // The area drawn, in user pixels (device pixels less the offset).
    const int x0 = std::max(int(std::ceil(clip.x)), int(-offsetX)), y0 = std::max(int(std::ceil(clip.y)), int(-offsetY));
    // Bounds are rounded inwards, so partly clipped pixels are left out: a clip from 2.3 to 7.3
    // gives columns 3 to 6. With an offset of 10 and a target 100 wide, x runs from -10 up to but
    // not including 90.
    const int x1 = std::min(int(std::floor(clip.x + clip.width)), targetW - int(offsetX));
    const int y1 = std::min(int(std::floor(clip.y + clip.height)), targetH - int(offsetY));
    // Nothing is visible, yet the answer is true: the mesh is dealt with and the caller need not
    // draw it triangle by triangle.
    if (x0 >= x1 || y0 >= y1) return true;
    // Cairo may hold pending drawing, so both surfaces are flushed before their memory is touched,
    // and the target is marked dirty after the writes.
    cairo_surface_flush(target);
    cairo_surface_flush(texture);
    auto* out = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    const int outStride = cairo_image_surface_get_stride(target) / 4;
    const auto* tex = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(texture));
    const int texStride = cairo_image_surface_get_stride(texture) / 4;
    const int W = cairo_image_surface_get_width(texture), H = cairo_image_surface_get_height(texture);
    if (!out || !tex || W < 1 || H < 1) return false;
    // Onto the target's rows in bands; each pixel takes the triangles in their order.
    const MeshRaster raster(dev, mesh.uvt, tris, MeshRaster::Texture{tex, size_t(texStride), W, H, f.repeat});
    const double work = raster.work(x1 - x0, y1 - y0);
    // Draws the rows from rowFrom up to but not including rowTo. Bands cover separate rows, so
    // threads never write the same pixel and need no lock; the raster and the texture are only
    // shared for reading.
    auto band = [&](int rowFrom, int rowTo) {
        for (const int t : raster.crossing(rowFrom, rowTo))
            for (int y = rowFrom; y < rowTo; ++y)
                raster.drawRow(t, y, x0, x1, out + size_t(y + int(offsetY)) * outStride + int(offsetX));
    };
    const int bands = work > 262144 ? int(std::clamp<unsigned>(aeris::usableCores(), 1, 4)) : 1;
    if (bands == 1) {
        band(y0, y1);
    } else {
        std::vector<std::thread> workers;
        // Rounded up so that the bands reach the last row. Ten rows in 4 bands give a step of 3,
        // with one row in the last band. Five rows give a step of 2, and the fourth band would
        // start past the end, which the from < to test catches.
        const int step = (y1 - y0 + bands - 1) / bands;
        for (int b = 1; b < bands; ++b) {
            const int from = y0 + b * step, to = std::min(y1, from + step);
            if (from < to) workers.emplace_back(band, from, to);
        }
        // The calling thread takes the first band itself. The joins must come before this function
        // returns, as the workers hold references to its locals.
        band(y0, std::min(y1, y0 + step));
        for (auto& w : workers) w.join();
    }
    cairo_surface_mark_dirty(target);
    return true;
}

// Maps the vertices to device space once, selects the triangles, fills them and finally strokes
// their outlines. Culling and invalid indices are settled while selecting, so the fill and the
// outline see the same triangles.
void drawMesh(cairo_t* cr, const Primitive& prim, const Matrix& m, const ColorTransform& ct, bool coverage) {
    const Mesh& mesh = *prim.mesh;
    size_t nv = mesh.vertices.size() / 2;
    std::vector<Point> dev(nv);
    for (size_t i = 0; i < nv; ++i) dev[i] = m.transformPoint(Point(mesh.vertices[2 * i], mesh.vertices[2 * i + 1]));
    std::vector<std::array<int, 3>> tris;
    auto add = [&](int a, int b, int c) {
        // A triangle with an index outside the vertex list is dropped, and the rest of the mesh is
        // still drawn.
        if (a < 0 || b < 0 || c < 0 || size_t(a) >= nv || size_t(b) >= nv || size_t(c) >= nv) return;
        // Twice the signed area in device space, so a mirroring matrix flips which side is culled.
        // The points (0,0), (10,0), (0,10) give 100, which positive culling drops. Triangles of
        // zero area pass either test.
        double cross = (dev[b].x - dev[a].x) * (dev[c].y - dev[a].y) - (dev[b].y - dev[a].y) * (dev[c].x - dev[a].x);
        if (mesh.culling > 0 && cross > 0) return;
        if (mesh.culling < 0 && cross < 0) return;
        tris.push_back({a, b, c});
    };
    if (mesh.indices.empty()) {
        // One or two vertices left over at the end form no triangle and are ignored.
        for (size_t i = 0; i + 2 < nv; i += 3) add(int(i), int(i + 1), int(i + 2));
    } else {
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
            add(mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]);
    }
    const Fill& f = prim.fill;
    cairo_save(cr);
    // Neighbouring triangles must meet without a seam.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    bool textured = !coverage && f.kind == Fill::BitmapFill && f.bitmap && !f.bitmap->disposed();
    double alpha = coverage ? 1 : fillAlpha(f, ct);
    // The triangles are gathered in a group and faded once as a whole; fading each by itself would
    // let overlaps show through one another.
    if (f.kind != Fill::None && alpha < 1) cairo_push_group(cr);
    CairoSurfacePtr keep;
    cairo_surface_t* surface = textured ? fillSurface(*f.bitmap, ct, keep) : nullptr;
    // The direct route takes plain u, v pairs, no smoothing, no fading and an untransformed
    // bitmap. If it declines, the loop below draws the same triangles through cairo.
    const bool direct = textured && mesh.uvtStride == 2 && !f.smooth && alpha >= 1 && !keep &&
                        meshOverImage(cr, f, surface, dev, tris, mesh);
    for (const auto& tri : tris) {
        Point p[3] = {dev[tri[0]], dev[tri[1]], dev[tri[2]]};
        if (f.kind == Fill::None || direct) break;
        if (textured && mesh.uvtStride) {
            int s = mesh.uvtStride;
            auto uvOf = [&](int i) { return Point(mesh.uvt[size_t(i) * s], mesh.uvt[size_t(i) * s + 1]); };
            auto tOf = [&](int i) { return s == 3 ? mesh.uvt[size_t(i) * 3 + 2] : 1.0; };
            Point uv[3] = {uvOf(tri[0]), uvOf(tri[1]), uvOf(tri[2])};
            double tt[3] = {tOf(tri[0]), tOf(tri[1]), tOf(tri[2])};
            // Equal t values cancel out in the division, so the affine map is already exact for
            // them. Requiring all three to be positive keeps the divisor q above zero.
            bool perspective = s == 3 && (tt[0] != tt[1] || tt[1] != tt[2]) && tt[0] > 0 && tt[1] > 0 && tt[2] > 0;
            if (!perspective) {
                texturedTriangle(cr, f, surface, p, uv);
                continue;
            }
            // Perspective: split into small triangles with correctly divided coordinates.
            const int n = 6;
            // Gives the point at weights a/n and b/n. Products such as u times t vary linearly
            // across the triangle, but u itself does not, hence the division by the blended t.
            // Halfway between u 0 with t 1 and u 1 with t 3, the result is 1.5 / 2 = 0.75, where a
            // plain blend gives 0.5.
            auto vertex = [&](int a, int b, Point& pos, Point& tex) {
                double w1 = double(a) / n, w2 = double(b) / n, w0 = 1 - w1 - w2;
                pos = Point(w0 * p[0].x + w1 * p[1].x + w2 * p[2].x, w0 * p[0].y + w1 * p[1].y + w2 * p[2].y);
                double q = w0 * tt[0] + w1 * tt[1] + w2 * tt[2];
                tex = Point((w0 * uv[0].x * tt[0] + w1 * uv[1].x * tt[1] + w2 * uv[2].x * tt[2]) / q,
                            (w0 * uv[0].y * tt[0] + w1 * uv[1].y * tt[1] + w2 * uv[2].y * tt[2]) / q);
            };
            // Each grid cell holds one upright triangle and, unless it touches the slanted edge,
            // an inverted one beside it. For n = 6 that is 21 + 15 = 36 pieces, each mapped
            // affinely.
            for (int a = 0; a < n; ++a)
                for (int b = 0; a + b < n; ++b) {
                    Point sp[3], st[3];
                    vertex(a, b, sp[0], st[0]);
                    vertex(a + 1, b, sp[1], st[1]);
                    vertex(a, b + 1, sp[2], st[2]);
                    texturedTriangle(cr, f, surface, sp, st);
                    if (a + b + 1 < n) {
                        vertex(a + 1, b, sp[0], st[0]);
                        vertex(a + 1, b + 1, sp[1], st[1]);
                        vertex(a, b + 1, sp[2], st[2]);
                        texturedTriangle(cr, f, surface, sp, st);
                    }
                }
            continue;
        }
        trianglePath(cr, p);
        // When a group is open its final paint applies the alpha, so ct is withheld here; a
        // multiplier of 0.5 would otherwise count twice and give 0.25.
        fillPath(cr, f, m, alpha < 1 ? ColorTransform() : ct, coverage);
    }
    if (f.kind != Fill::None && alpha < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
    // The restore above has ended the unsmoothed drawing, so outlines use the context's own
    // antialiasing. All the triangles go into one path with a single stroke, so a translucent line
    // is not darkened where two of them share an edge.
    if (prim.line.active && !tris.empty()) {
        Snap snap;
        double w = strokeWidth(prim.line, m, snap);
        cairo_new_path(cr);
        for (const auto& tri : tris) {
            Point p[3] = {dev[tri[0]], dev[tri[1]], dev[tri[2]]};
            cairo_move_to(cr, snapValue(p[0].x, snap), snapValue(p[0].y, snap));
            cairo_line_to(cr, snapValue(p[1].x, snap), snapValue(p[1].y, snap));
            cairo_line_to(cr, snapValue(p[2].x, snap), snapValue(p[2].y, snap));
            cairo_close_path(cr);
        }
        setupStroke(cr, prim.line, w);
        setColor(cr, prim.line.color, prim.line.alpha, ct, coverage);
        cairo_stroke(cr);
    }
}

}  // namespace

// The sum turns infinite or NaN as soon as one entry is, so a single test covers the matrix;
// nothing is drawn then.
void GraphicsRenderer::draw(cairo_t* cr, const Graphics& g, const Matrix& m, const ColorTransform& ct, bool coverage) {
    if (!std::isfinite(m.a + m.b + m.c + m.d + m.tx + m.ty)) return;
    cairo_save(cr);
    // m already leads to device pixels, so the caller's own matrix is put aside until the restore,
    // while its clip stays in force.
    cairo_identity_matrix(cr);
    for (const Primitive& p : g.primitives()) {
        switch (p.kind) {
            case Primitive::FillPath:
                devicePath(cr, p.path, m, Snap::None);
                cairo_set_fill_rule(cr, p.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                fillPath(cr, p.fill, m, ct, coverage);
                break;
            case Primitive::StrokePath:
                if (p.line.active) strokePath(cr, p, m, ct, coverage);
                break;
            case Primitive::Triangles: drawMesh(cr, p, m, ct, coverage); break;
        }
    }
    // The path is not part of what cairo_save keeps, so it is cleared by hand. A path the caller
    // had begun before this call is lost.
    cairo_new_path(cr);
    cairo_restore(cr);
}

}  // namespace aeris
