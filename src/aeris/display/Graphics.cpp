/*
 * Records drawing calls as a list of fill, stroke and triangle primitives, and answers queries for
 * bounds, hits and bitmaps from it. Segments go into the open fill path and the open stroke path
 * at once. A new style or the end of a fill turns these paths into primitives; strokes drawn
 * during a fill are held back so that they land above it. The queries read primitives(), which
 * shows open paths as if finished and caches that view by version_, raised in changed().
 */
#include "aeris/display/Graphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"
#include "aeris/display/CairoPtr.h"

namespace aeris {

using namespace gfx;

namespace {

constexpr double kKappa = 0.5522847498307936;  // cubic handle length of a quarter circle

Cap parseCap(const std::string& s) {
    if (s == CapsStyle::NONE) return Cap::None;
    if (s == CapsStyle::SQUARE) return Cap::Square;
    return Cap::Round;
}

Join parseJoin(const std::string& s) {
    if (s == JointStyle::BEVEL) return Join::Bevel;
    if (s == JointStyle::MITER) return Join::Miter;
    return Join::Round;
}

ScaleMode parseScaleMode(const std::string& s) {
    if (s == LineScaleMode::NONE) return ScaleMode::None;
    if (s == LineScaleMode::HORIZONTAL) return ScaleMode::Horizontal;
    if (s == LineScaleMode::VERTICAL) return ScaleMode::Vertical;
    return ScaleMode::Normal;
}

bool hasSegments(const Path& p) {
    for (const PathOp& op : p)
        if (op.type != PathOp::Move) return true;
    return false;
}

struct Extent {
    // The inverted infinities let the first add() set all four sides, and keep valid() false until
    // a point is added.
    double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    void add(double x, double y) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
    }
    bool valid() const { return l <= r && t <= b; }
    Rectangle rect(double grow) const {
        if (!valid()) return Rectangle();
        return Rectangle(l - grow, t - grow, r - l + 2 * grow, b - t + 2 * grow);
    }
};

// Adds the curve's end and turning points, as the control point itself usually lies off the curve.
// p0 must already be in e. For 0, 10, 0 on one axis, t = (0 - 10) / (0 - 20 + 0) = 0.5 and the
// curve reaches 5, not 10.
void quadExtent(Extent& e, Point p0, Point c, Point p1) {
    e.add(p1.x, p1.y);
    auto axis = [](double a, double b, double cc) -> double {
        double den = a - 2 * b + cc;
        // The derivative is constant here, so there is no turning point; -1 fails the range test
        // below.
        if (den == 0) return -1;
        return (a - b) / den;
    };
    for (double t : {axis(p0.x, c.x, p1.x), axis(p0.y, c.y, p1.y)}) {
        if (t > 0 && t < 1) {
            double u = 1 - t;
            e.add(u * u * p0.x + 2 * u * t * c.x + t * t * p1.x, u * u * p0.y + 2 * u * t * c.y + t * t * p1.y);
        }
    }
}

// Like quadExtent, this expects p0 to be in e already. A turning point found on one axis is added
// with both coordinates, which is harmless because it lies on the curve.
void cubicExtent(Extent& e, Point p0, Point c1, Point c2, Point p1) {
    e.add(p1.x, p1.y);
    auto at = [&](double t) {
        double u = 1 - t;
        double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        e.add(w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p1.x, w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p1.y);
    };
    auto roots = [&](double a0, double a1, double a2, double a3) {
        // derivative / 3: (a1-a0)(1-t)^2 + 2(a2-a1)(1-t)t + (a3-a2)t^2
        double p = a1 - a0, q = a2 - a1, r = a3 - a2;
        // The derivative as A t^2 + B t + C. Values 0, 10, 10, 0 give p = 10, q = 0, r = -10, so A
        // = 0, B = -20, C = 10; the linear case below finds t = 0.5, where the curve reaches 7.5.
        double A = p - 2 * q + r, B = 2 * (q - p), C = p;
        if (std::abs(A) < 1e-12) {
            if (B != 0) {
                double t = -C / B;
                if (t > 0 && t < 1) at(t);
            }
            return;
        }
        double disc = B * B - 4 * A * C;
        // Without a real root the curve runs one way along this axis, and its ends already bound
        // it.
        if (disc < 0) return;
        double s = std::sqrt(disc);
        for (double t : {(-B + s) / (2 * A), (-B - s) / (2 * A)})
            if (t > 0 && t < 1) at(t);
    };
    roots(p0.x, c1.x, c2.x, p1.x);
    roots(p0.y, c1.y, c2.y, p1.y);
}

// Points are transformed before the extent is taken: an affine map of a Bezier curve is the curve
// of the mapped points, so the box stays tight under rotation, unlike a finished box that is
// rotated.
void pathExtent(Extent& e, const Path& path, const Matrix& m) {
    Point cur;
    for (const PathOp& op : path) {
        switch (op.type) {
            case PathOp::Move:
            case PathOp::Line: {
                cur = m.transformPoint(Point(op.p[0], op.p[1]));
                // A lone move draws nothing, but fills and strokes start there.
                e.add(cur.x, cur.y);
                break;
            }
            case PathOp::Quad: {
                Point c = m.transformPoint(Point(op.p[0], op.p[1]));
                Point p = m.transformPoint(Point(op.p[2], op.p[3]));
                quadExtent(e, cur, c, p);
                cur = p;
                break;
            }
            case PathOp::Cubic: {
                Point c1 = m.transformPoint(Point(op.p[0], op.p[1]));
                Point c2 = m.transformPoint(Point(op.p[2], op.p[3]));
                Point p = m.transformPoint(Point(op.p[4], op.p[5]));
                cubicExtent(e, cur, c1, c2, p);
                cur = p;
                break;
            }
        }
    }
}

void appendPath(cairo_t* cr, const Path& path) {
    for (const PathOp& op : path) {
        switch (op.type) {
            case PathOp::Move: cairo_move_to(cr, op.p[0], op.p[1]); break;
            case PathOp::Line: cairo_line_to(cr, op.p[0], op.p[1]); break;
            case PathOp::Quad: {
                double x0, y0;
                cairo_get_current_point(cr, &x0, &y0);
                // Cairo has no quadratic curves, so this builds the equal cubic, its handles two
                // thirds of the way from each end to the control point. From 0 to 6 with control
                // 3, they are 2 and 4.
                cairo_curve_to(cr, x0 + 2.0 / 3 * (op.p[0] - x0), y0 + 2.0 / 3 * (op.p[1] - y0),
                               op.p[2] + 2.0 / 3 * (op.p[0] - op.p[2]), op.p[3] + 2.0 / 3 * (op.p[1] - op.p[3]),
                               op.p[2], op.p[3]);
                break;
            }
            case PathOp::Cubic: cairo_curve_to(cr, op.p[0], op.p[1], op.p[2], op.p[3], op.p[4], op.p[5]); break;
        }
    }
}

// Cairo's fill and stroke tests ignore the surface size, so one pixel is enough. Each thread keeps
// its own context between calls, which is why the path and matrix are reset here.
cairo_t* scratchContext() {
    thread_local CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    thread_local CairoPtr cr(cairo_create(surface.get()));
    cairo_new_path(cr.get());
    cairo_identity_matrix(cr.get());
    return cr.get();
}

// Inside unless the point is on different sides of two edges, so either winding works and edges
// count as inside. For (0,0), (4,0), (0,4), point (1,1) gives 4, 8, 4 and is in; (5,1) gives 4,
// -8, 20 and is out.
bool pointInTriangle(double px, double py, const double* v0, const double* v1, const double* v2) {
    auto cross = [](double ax, double ay, double bx, double by, double cx, double cy) {
        return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    };
    double d1 = cross(v0[0], v0[1], v1[0], v1[1], px, py);
    double d2 = cross(v1[0], v1[1], v2[0], v2[1], px, py);
    double d3 = cross(v2[0], v2[1], v0[0], v0[1], px, py);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0;
    bool pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Takes triples of indices, or of consecutive vertices when there are no indices. An incomplete
// triple is ignored: seven vertices make two triangles.
template <class F>
void forEachTriangle(const Mesh& mesh, F&& f) {
    size_t nv = mesh.vertices.size() / 2;
    auto emit = [&](int i0, int i1, int i2) {
        // An index outside the mesh drops the whole triangle, so f may read the vertices without
        // checking.
        if (i0 < 0 || i1 < 0 || i2 < 0) return;
        if (size_t(i0) >= nv || size_t(i1) >= nv || size_t(i2) >= nv) return;
        f(i0, i1, i2);
    };
    if (mesh.indices.empty()) {
        for (size_t i = 0; i + 2 < nv; i += 3) emit(int(i), int(i + 1), int(i + 2));
    } else {
        for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
            emit(mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]);
    }
}

}  // namespace

// The version rises before the callback, so a listener that calls primitives() at once does not
// get the old snapshot.
void Graphics::changed() {
    ++version_;
    if (onChange_) onChange_();
}

// Styles and pen are reset along with the shapes. version_ is raised, not reset, or a snapshot of
// the old drawing could still match it.
void Graphics::clear() {
    prims_.clear();
    fillPath_.clear();
    pendingStrokes_.clear();
    strokePath_.clear();
    fillOpen_ = false;
    fill_ = Fill();
    fillEvenOdd_ = true;
    line_ = Line();
    penX_ = penY_ = startX_ = startY_ = 0;
    changed();
}

// Ends the current stroke in the style it was drawn with, so it must run before line_ changes. The
// next segment starts a new path at the pen.
void Graphics::flushStroke() {
    if (hasSegments(strokePath_)) {
        Primitive p{Primitive::StrokePath, strokePath_, true, Fill(), line_, nullptr};
        (fillOpen_ ? pendingStrokes_ : prims_).push_back(std::move(p));
    }
    strokePath_.clear();
}

// The fill goes in first and the held strokes after it, so outlines lie over their shape. A fill
// of kind None loses its path here but keeps its strokes. fillOpen_ is left for startFill and
// endFill to set.
void Graphics::closeFill() {
    flushStroke();
    if (fillOpen_ && hasSegments(fillPath_) && fill_.kind != Fill::None)
        prims_.push_back(Primitive{Primitive::FillPath, fillPath_, fillEvenOdd_, fill_, Line(), nullptr});
    for (auto& s : pendingStrokes_) prims_.push_back(std::move(s));
    pendingStrokes_.clear();
    fillPath_.clear();
}

// An open fill is closed first, while fill_ still holds its style. Winding returns to even-odd
// until a drawPath changes it.
void Graphics::startFill(const Fill& fill) {
    closeFill();
    fill_ = fill;
    fillOpen_ = true;
    fillEvenOdd_ = true;
    startX_ = penX_;
    startY_ = penY_;
    changed();
}

void Graphics::lineStyle(double thickness, uint32_t color, double alpha, bool pixelHinting,
                         const std::string& scaleMode, const std::string& caps, const std::string& joints,
                         double miterLimit) {
    flushStroke();
    Line l;
    // A NaN thickness turns the line off, while 0 keeps it on as a hairline. NaN is replaced
    // before clamping, as clamping would not remove it.
    l.active = !std::isnan(thickness);
    l.thickness = std::clamp(l.active ? thickness : 0.0, 0.0, 255.0);
    l.color = color & 0xFFFFFF;
    l.alpha = std::clamp(std::isnan(alpha) ? 1.0 : alpha, 0.0, 1.0);
    l.pixelHinting = pixelHinting;
    l.scaleMode = parseScaleMode(scaleMode);
    l.cap = parseCap(caps);
    l.join = parseJoin(joints);
    l.miterLimit = std::isnan(miterLimit) ? 3 : std::clamp(miterLimit, 1.0, 255.0);
    line_ = l;
    changed();
}

void Graphics::beginFill(uint32_t color, double alpha) {
    Fill f;
    f.kind = Fill::Solid;
    f.color = color & 0xFFFFFF;
    f.alpha = std::clamp(std::isnan(alpha) ? 1.0 : alpha, 0.0, 1.0);
    startFill(f);
}

void Graphics::beginGradientFill(const std::string& type, const std::vector<uint32_t>& colors,
                                 const std::vector<double>& alphas, const std::vector<double>& ratios,
                                 const std::optional<Matrix>& matrix, const std::string& spreadMethod,
                                 const std::string& interpolationMethod, double focalPointRatio) {
    auto g = std::make_shared<Gradient>();
    g->radial = type == GradientType::RADIAL;
    size_t n = std::min({colors.size(), alphas.size(), ratios.size()});
    double last = 0;
    for (size_t i = 0; i < n; ++i) {
        g->colors.push_back(colors[i] & 0xFFFFFF);
        g->alphas.push_back(std::clamp(std::isnan(alphas[i]) ? 1.0 : alphas[i], 0.0, 1.0));
        // Ratios must not go backwards; a smaller one is taken as the previous.
        double r = std::clamp(std::isnan(ratios[i]) ? last : ratios[i], 0.0, 255.0);
        // Ratios 0, 200, 100, 255 are stored as 0, 200, 200, 255; a NaN repeats the previous
        // ratio.
        last = std::max(last, r);
        g->ratios.push_back(last);
    }
    if (matrix) g->matrix = *matrix;
    g->spread = spreadMethod == SpreadMethod::REFLECT  ? Spread::Reflect
                : spreadMethod == SpreadMethod::REPEAT ? Spread::Repeat
                                                       : Spread::Pad;
    g->linearRGB = interpolationMethod == InterpolationMethod::LINEAR_RGB;
    g->focal = std::clamp(std::isnan(focalPointRatio) ? 0.0 : focalPointRatio, -1.0, 1.0);
    Fill f;
    // Without stops a fill is still opened, with kind None: it ends the fill before it, and
    // closeFill later drops its path but not its strokes.
    if (n == 0) {
        f.kind = Fill::None;
    } else {
        f.kind = Fill::GradientFill;
        f.gradient = g;
    }
    startFill(f);
}

void Graphics::beginBitmapFill(const std::shared_ptr<BitmapData>& bitmap, const std::optional<Matrix>& matrix,
                               bool repeat, bool smooth) {
    Fill f;
    f.kind = bitmap ? Fill::BitmapFill : Fill::None;
    f.bitmap = bitmap;
    if (matrix) f.matrix = *matrix;
    f.repeat = repeat;
    f.smooth = smooth;
    startFill(f);
}

void Graphics::endFill() {
    closeFill();
    fillOpen_ = false;
    fill_ = Fill();
    changed();
}

// Gives an empty path its starting move when the first segment comes, for example after a
// lineStyle in mid-shape. With the pen at 5, 5, lineTo(9, 5) records a move to 5, 5 and then the
// line. pathExtent and appendPath rely on this first move.
void Graphics::ensureStarted() {
    if (fillOpen_ && fillPath_.empty()) fillPath_.push_back(PathOp{PathOp::Move, {penX_, penY_}});
    if (line_.active && strokePath_.empty()) strokePath_.push_back(PathOp{PathOp::Move, {penX_, penY_}});
}

void Graphics::addSegment(const PathOp& op) {
    ensureStarted();
    if (fillOpen_) fillPath_.push_back(op);
    if (line_.active) strokePath_.push_back(op);
    changed();
}

void Graphics::moveTo(double x, double y) {
    penX_ = startX_ = x;
    penY_ = startY_ = y;
    PathOp op{PathOp::Move, {x, y}};
    if (fillOpen_) fillPath_.push_back(op);
    if (line_.active) strokePath_.push_back(op);
}

void Graphics::lineTo(double x, double y) {
    // The pen moves after the segment is added, because ensureStarted takes the old position as
    // the start. The curve methods keep the same order.
    addSegment(PathOp{PathOp::Line, {x, y}});
    penX_ = x;
    penY_ = y;
}

void Graphics::curveTo(double cx, double cy, double ax, double ay) {
    addSegment(PathOp{PathOp::Quad, {cx, cy, ax, ay}});
    penX_ = ax;
    penY_ = ay;
}

void Graphics::cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double ax, double ay) {
    addSegment(PathOp{PathOp::Cubic, {c1x, c1y, c2x, c2y, ax, ay}});
    penX_ = ax;
    penY_ = ay;
}

void Graphics::drawRect(double x, double y, double w, double h) {
    moveTo(x, y);
    lineTo(x + w, y);
    lineTo(x + w, y + h);
    lineTo(x, y + h);
    // The outline is closed with a real line, so a stroke covers the fourth side too.
    lineTo(x, y);
}

void Graphics::drawRoundRect(double x, double y, double w, double h, double ew, double eh) {
    if (std::isnan(eh)) eh = ew;
    // Radii are capped at half the side so that neighbouring corners cannot overlap: a corner
    // width of 40 on a box 30 wide gives 15, not 20.
    double rx = std::min(std::abs(ew) / 2, std::abs(w) / 2);
    double ry = std::min(std::abs(eh) / 2, std::abs(h) / 2);
    // Written as a negated test so that a NaN radius also ends in the plain rectangle.
    if (!(rx > 0) || !(ry > 0)) {
        drawRect(x, y, w, h);
        return;
    }
    // Corners follow the sign of the size so negative sizes mirror the shape.
    double sx = w < 0 ? -1 : 1, sy = h < 0 ? -1 : 1;
    // With w = -100 and ew = 20, rx becomes -10 and the first edge runs from x - 10 to x - 90.
    rx *= sx;
    ry *= sy;
    double r = x + w, b = y + h, k = kKappa;
    moveTo(x + rx, y);
    lineTo(r - rx, y);
    cubicCurveTo(r - rx + rx * k, y, r, y + ry - ry * k, r, y + ry);
    lineTo(r, b - ry);
    cubicCurveTo(r, b - ry + ry * k, r - rx + rx * k, b, r - rx, b);
    lineTo(x + rx, b);
    cubicCurveTo(x + rx - rx * k, b, x, b - ry + ry * k, x, b - ry);
    lineTo(x, y + ry);
    cubicCurveTo(x, y + ry - ry * k, x + rx - rx * k, y, x + rx, y);
}

void Graphics::drawCircle(double x, double y, double radius) {
    drawEllipse(x - radius, y - radius, radius * 2, radius * 2);
}

void Graphics::drawEllipse(double x, double y, double w, double h) {
    // Four cubic quarters, starting and ending at cx + rx. Handles of kKappa times the radius keep
    // each quarter very close to a true ellipse.
    double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry, k = kKappa;
    moveTo(cx + rx, cy);
    cubicCurveTo(cx + rx, cy + ry * k, cx + rx * k, cy + ry, cx, cy + ry);
    cubicCurveTo(cx - rx * k, cy + ry, cx - rx, cy + ry * k, cx - rx, cy);
    cubicCurveTo(cx - rx, cy - ry * k, cx - rx * k, cy - ry, cx, cy - ry);
    cubicCurveTo(cx + rx * k, cy - ry, cx + rx, cy - ry * k, cx + rx, cy);
}

void Graphics::drawPath(const std::vector<int>& commands, const std::vector<double>& data, const std::string& winding) {
    // Winding belongs to the whole open fill, so the last drawPath also decides it for contours
    // drawn earlier.
    if (fillOpen_) fillEvenOdd_ = winding != GraphicsPathWinding::NON_ZERO;
    size_t i = 0;
    // When the data runs short, drawing stops at that command and the segments before it stay.
    auto have = [&](size_t n) { return i + n <= data.size(); };
    for (int cmd : commands) {
        switch (cmd) {
            case GraphicsPathCommand::MOVE_TO:
                if (!have(2)) return;
                moveTo(data[i], data[i + 1]);
                i += 2;
                break;
            case GraphicsPathCommand::LINE_TO:
                if (!have(2)) return;
                lineTo(data[i], data[i + 1]);
                i += 2;
                break;
            case GraphicsPathCommand::CURVE_TO:
                if (!have(4)) return;
                curveTo(data[i], data[i + 1], data[i + 2], data[i + 3]);
                i += 4;
                break;
            // The wide forms carry two leading values that are skipped, so a move or line takes
            // four values, as a curve does.
            case GraphicsPathCommand::WIDE_MOVE_TO:
                if (!have(4)) return;
                moveTo(data[i + 2], data[i + 3]);
                i += 4;
                break;
            case GraphicsPathCommand::WIDE_LINE_TO:
                if (!have(4)) return;
                lineTo(data[i + 2], data[i + 3]);
                i += 4;
                break;
            case GraphicsPathCommand::CUBIC_CURVE_TO:
                if (!have(6)) return;
                cubicCurveTo(data[i], data[i + 1], data[i + 2], data[i + 3], data[i + 4], data[i + 5]);
                i += 6;
                break;
            default: break;
        }
    }
    changed();
}

void Graphics::drawTriangles(const std::vector<double>& vertices, const std::vector<int>& indices,
                             const std::vector<double>& uvtData, const std::string& culling) {
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices = vertices;
    if (mesh->vertices.size() % 2) mesh->vertices.pop_back();
    mesh->indices = indices;
    size_t nv = mesh->vertices.size() / 2;
    // The length tells the layout: for four vertices, 12 values mean three per vertex and 8 mean
    // two.
    if (nv > 0 && uvtData.size() == nv * 3)
        mesh->uvtStride = 3;
    else if (nv > 0 && uvtData.size() == nv * 2)
        mesh->uvtStride = 2;
    if (mesh->uvtStride) mesh->uvt = uvtData;
    mesh->culling = culling == TriangleCulling::POSITIVE ? 1 : culling == TriangleCulling::NEGATIVE ? -1 : 0;
    Primitive p{Primitive::Triangles, {}, false, fillOpen_ ? fill_ : Fill(), line_, mesh};
    // The stroke so far goes in before the triangles, to keep the drawing order. During a fill the
    // mesh waits with the strokes and so lies above the fill path.
    flushStroke();
    (fillOpen_ ? pendingStrokes_ : prims_).push_back(std::move(p));
    changed();
}

// onChange_ is not copied, so this object keeps its own listener. Nor is version_, which goes on
// rising here so that an earlier snapshot no longer matches.
void Graphics::copyFrom(const Graphics& o) {
    prims_ = o.prims_;
    fillPath_ = o.fillPath_;
    pendingStrokes_ = o.pendingStrokes_;
    strokePath_ = o.strokePath_;
    fillOpen_ = o.fillOpen_;
    fill_ = o.fill_;
    fillEvenOdd_ = o.fillEvenOdd_;
    line_ = o.line_;
    penX_ = o.penX_;
    penY_ = o.penY_;
    startX_ = o.startX_;
    startY_ = o.startY_;
    changed();
}

const std::vector<Primitive>& Graphics::primitives() const {
    bool open = (fillOpen_ && hasSegments(fillPath_)) || !pendingStrokes_.empty() || hasSegments(strokePath_);
    if (!open) return prims_;
    // The result refers to a member, either prims_ or this cache, so later drawing can change it
    // under a caller that keeps the reference.
    if (snapshotVersion_ == version_) return snapshot_;
    // Show the open drawing as if it were closed now, without ending it.
    std::vector<Primitive>& snapshot = snapshot_;
    snapshotVersion_ = version_;
    snapshot = prims_;
    // The order must match closeFill: the fill, the held strokes, then the stroke in progress,
    // which flushStroke would append last.
    if (fillOpen_ && hasSegments(fillPath_) && fill_.kind != Fill::None)
        snapshot.push_back(Primitive{Primitive::FillPath, fillPath_, fillEvenOdd_, fill_, Line(), nullptr});
    for (const auto& s : pendingStrokes_) snapshot.push_back(s);
    if (hasSegments(strokePath_))
        snapshot.push_back(Primitive{Primitive::StrokePath, strokePath_, true, Fill(), line_, nullptr});
    return snapshot;
}

Rectangle Graphics::bounds(const Matrix& m, bool withStrokes) const { return extent(m, withStrokes, false); }

Rectangle Graphics::inkBounds(const Matrix& m) const { return extent(m, true, true); }

namespace {
double inkGrow(const Line& line, const Matrix& m) {
    // A line of zero thickness still leaves ink, so it counts as half a unit on each side.
    double half = line.thickness == 0 ? 0.5 : line.thickness / 2 * strokeScale(line, m);
    if (line.pixelHinting) half = std::max(half, 0.5) + 0.5;
    // A miter tip can reach miterLimit half widths from its corner: thickness 10, limit 3 and
    // scale 1 give 5 * 3 = 15, where bounds() grows by 5.
    double k = line.join == Join::Miter ? std::max(1.0, line.miterLimit) : 1.0;
    // The corner of a square cap lies sqrt(2) half widths from the line's end; 1.415 is just above
    // that.
    if (line.cap == Cap::Square) k = std::max(k, 1.415);
    return half * k;
}
}  // namespace

Rectangle Graphics::extent(const Matrix& m, bool withStrokes, bool ink) const {
    Extent total;
    for (const Primitive& p : primitives()) {
        Extent e;
        double grow = 0;
        if (p.kind == Primitive::Triangles) {
            const Mesh& mesh = *p.mesh;
            forEachTriangle(mesh, [&](int a, int b, int c) {
                for (int i : {a, b, c}) {
                    Point q = m.transformPoint(Point(mesh.vertices[2 * i], mesh.vertices[2 * i + 1]));
                    e.add(q.x, q.y);
                }
            });
            if (p.line.active && withStrokes)
                grow = ink ? inkGrow(p.line, m) : p.line.thickness / 2 * strokeScale(p.line, m);
        } else {
            pathExtent(e, p.path, m);
            if (p.kind == Primitive::StrokePath && withStrokes)
                grow = ink ? inkGrow(p.line, m) : p.line.thickness / 2 * strokeScale(p.line, m);
        }
        // Each primitive grows by its own stroke before it joins the total, as widths differ. One
        // without points is skipped, because its infinite sides would spoil the total.
        if (e.valid()) {
            total.add(e.l - grow, e.t - grow);
            total.add(e.r + grow, e.b + grow);
        }
    }
    return total.rect(0);
}

// The point is in the drawing's own coordinates; no matrix or line scale mode is applied.
bool Graphics::hitTest(double x, double y) const {
    cairo_t* cr = scratchContext();
    bool hit = false;
    for (const Primitive& p : primitives()) {
        if (p.kind == Primitive::Triangles) {
            const Mesh& mesh = *p.mesh;
            forEachTriangle(mesh, [&](int a, int b, int c) {
                if (!hit && pointInTriangle(x, y, &mesh.vertices[2 * a], &mesh.vertices[2 * b], &mesh.vertices[2 * c]))
                    hit = true;
            });
            if (hit) return true;
            continue;
        }
        cairo_new_path(cr);
        appendPath(cr, p.path);
        if (p.kind == Primitive::FillPath) {
            cairo_set_fill_rule(cr, p.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            if (cairo_in_fill(cr, x, y)) hit = true;
        } else {
            // Thinner strokes are tested as 1 wide, so a hairline can be hit up to half a unit to
            // either side.
            cairo_set_line_width(cr, std::max(p.line.thickness, 1.0));
            cairo_set_line_cap(cr, p.line.cap == Cap::None     ? CAIRO_LINE_CAP_BUTT
                                   : p.line.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                               : CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, p.line.join == Join::Miter   ? CAIRO_LINE_JOIN_MITER
                                    : p.line.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                 : CAIRO_LINE_JOIN_ROUND);
            if (cairo_in_stroke(cr, x, y)) hit = true;
        }
        cairo_new_path(cr);
        if (hit) return true;
    }
    return false;
}

// Lists each bitmap once, in order of first use, compared by pointer. Going through primitives()
// includes the bitmap of a fill still open, once something is drawn with it.
std::vector<std::shared_ptr<BitmapData>> Graphics::bitmaps() const {
    std::vector<std::shared_ptr<BitmapData>> out;
    for (const Primitive& p : primitives())
        if (p.fill.kind == Fill::BitmapFill && p.fill.bitmap &&
            std::find(out.begin(), out.end(), p.fill.bitmap) == out.end())
            out.push_back(p.fill.bitmap);
    return out;
}

}  // namespace aeris
