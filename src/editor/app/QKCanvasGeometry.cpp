/*
 * Computes where the canvas, its cursors and its layers are drawn, as free functions that take the
 * present values and return new ones without keeping state. The zoom functions share one model: a
 * document point p appears at offset + p * zoom, and a zoom about a fixed point rescales the
 * offset's distance from that point. Fits go through fitZoom(), while pinch and wheel limit a
 * factor, snap it with snapZoomDelta() and then floor the offset. Two separate 3D paths build
 * layer matrices, and the gesture cache functions decide which picture of the document to keep and
 * when it stops being enough.
 */
#include "editor/app/QKCanvasGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Vector3D.h"

namespace editor::app::canvas {

using aeris::Matrix3D;
using aeris::Point;
using aeris::Rectangle;
using aeris::Vector3D;

double wholeInterfaceZoom(double interfaceZoom) {
    return std::max(1.0, std::floor(interfaceZoom));
}

double interfaceAreaFactor(double interfaceZoom) {
    // The part of the interface zoom that whole steps leave over: 2.5 gives 2.5 / 2 = 1.25, and
    // 0.75 gives 0.75 because the whole part is never below 1.
    return interfaceZoom / wholeInterfaceZoom(interfaceZoom);
}

// The tighter side decides, and the start at 1 means a small document is never enlarged. An area
// of 980 x 600 and a document of 1200 x 900 give min(0.817, 0.667) = 0.667. A side of zero is left
// out, which avoids dividing by it.
double fitZoom(double areaWidth, double areaHeight, int docWidth, int docHeight) {
    double zoom = 1.0;
    if (docWidth > 0) zoom = std::min(zoom, areaWidth / docWidth);
    if (docHeight > 0) zoom = std::min(zoom, areaHeight / docHeight);
    // A view smaller than the bars' allowance leaves no area: the smallest zoom, never a
    // zero or negative scale.
    if (!(zoom > 0)) zoom = MIN_ZOOM;
    return zoom;
}

PanZoom setupFit(double viewWidth, double viewHeight, double areaWidth, double areaHeight,
                 int docWidth, int docHeight, double interfaceZoom) {
    double factor = interfaceAreaFactor(interfaceZoom);
    PanZoom out;
    // The margins are taken off before scaling by the factor. For a view and area of 1000 x 750,
    // interface zoom 1 and a 1200 x 900 document, the zoom is 600 / 900, the drawn size 800 x 600
    // and the offset (100, 75).
    out.zoom = fitZoom((areaWidth - 20) * factor, (areaHeight - 150) * factor, docWidth, docHeight);
    out.offset.x = (viewWidth - docWidth * out.zoom) / 2;
    out.offset.y = (viewHeight - docHeight * out.zoom) / 2;
    return out;
}

PanZoom setupFitBetweenBars(double viewWidth, double viewHeight, double areaWidth, double areaHeight,
                            const Rectangle& freeArea, int docWidth, int docHeight, double interfaceZoom) {
    const double s = interfaceAreaFactor(interfaceZoom);
    PanZoom out;
    // Here the margin of 20 comes off after scaling, so it does not grow with the interface.
    out.zoom = fitZoom(freeArea.width * s - 20, freeArea.height * s - 20, docWidth, docHeight);
    // From the view's centre: a resize of the view that follows keeps the offset there.
    out.offset.x = (viewWidth - docWidth * out.zoom) / 2 + (freeArea.x + freeArea.width / 2 - areaWidth / 2) * s;
    // The second term moves the document from the view's centre to the free area's centre. Across,
    // a free area from 100 to 1000 in an area 1000 wide has its centre at 550, a shift of 50 * s.
    out.offset.y = (viewHeight - docHeight * out.zoom) / 2 + (freeArea.y + freeArea.height / 2 - areaHeight / 2) * s;
    return out;
}

Point sizeToOffset(const Point& offset, double oldWidth, double oldHeight, double newWidth, double newHeight) {
    // Half of the growth goes to the offset, which keeps the same document point at the centre:
    // from width 1000 to 1101, an offset of 100 becomes floor(150.5) = 150.
    return Point(std::floor(offset.x + (newWidth - oldWidth) / 2), std::floor(offset.y + (newHeight - oldHeight) / 2));
}

// Takes and returns a factor, not a zoom. When zoom * delta comes within 4% of a step, the factor
// that reaches the step is returned: zoom 1 and delta 1.97 allow 0.0788 either way, so the result
// is 2. The zoom must not be zero.
double snapZoomDelta(double zoom, double delta) {
    static constexpr double kSteps[] = {0.25, 0.5, 1, 1.5, 2, 3, 4};
    double candidate = zoom * delta;
    double tolerance = 0.04 * candidate;
    for (double step : kSteps) {
        if (step - tolerance <= candidate && candidate <= step + tolerance) return step / zoom;
    }
    return delta;
}

double distance(const Point& a, const Point& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

Point midpoint(const Point& a, const Point& b) {
    return Point((a.x + b.x) / 2, (a.y + b.y) / 2);
}

bool movedPastTap(const Point& start, const Point& current) {
    // A finger moved by exactly TAP_DISTANCE still counts as a tap.
    return distance(start, current) > TAP_DISTANCE;
}

bool grabsCursor(const Point& start, const Point& thumb) {
    return distance(start, thumb) < CURSOR_GRAB_DISTANCE;
}

namespace {

// The zoom factor kept within the limits, the upper one first.
double limitFactor(double oldZoom, double factor) {
    // An infinite factor from pinchStep() ends here as MAX_ZOOM / oldZoom, so it does not reach
    // the offsets.
    if (oldZoom * factor > MAX_ZOOM) factor = MAX_ZOOM / oldZoom;
    if (oldZoom * factor < MIN_ZOOM) factor = MIN_ZOOM / oldZoom;
    return factor;
}

}  // namespace

// oldZoom and oldOffset must be those of the moment the fingers were at startA and startB; the
// step is worked out from there, so rounding does not add up over a gesture.
PanZoom pinchStep(double oldZoom, const Point& oldOffset, const Point& startA, const Point& startB,
                  const Point& currentA, const Point& currentB) {
    Point mA = midpoint(startA, startB);
    Point mB = midpoint(currentA, currentB);
    double dA = distance(startA, startB);
    double dB = distance(currentA, currentB);
    // Both distances zero: no ratio, so the zoom stays; only dA zero: the limit takes it.
    double f = dA > 0 ? dB / dA : (dB > 0 ? std::numeric_limits<double>::infinity() : 1.0);
    f = snapZoomDelta(oldZoom, limitFactor(oldZoom, f));
    PanZoom out;
    out.zoom = oldZoom * f;
    // First the pan: the offset follows the movement of the fingers' midpoint. The scaling below
    // is then done about the present midpoint, so the document point between the fingers stays
    // there.
    double x = std::floor(oldOffset.x + (mB.x - mA.x));
    double y = std::floor(oldOffset.y + (mB.y - mA.y));
    // Fingers at x 100 and 200 that move to 100 and 300 give midpoints 150 and 200 and, if the
    // limits allow it, f = 2. The pan makes x = 50, then (50 - 200) * 2 + 200 = -100, and document
    // point 150 appears at -100 + 300 = 200.
    out.offset.x = std::floor((x - mB.x) * f + mB.x);
    out.offset.y = std::floor((y - mB.y) * f + mB.y);
    return out;
}

PanZoom resetZoom(double oldZoom, const Point& offset, const Rectangle& contentArea, int docWidth, int docHeight,
                  double interfaceZoom, const Point& centre) {
    PanZoom out;
    // Works as a toggle: at exactly 1 the document is fitted into the content area with 10 left
    // free on each side, at other zooms it goes back to 1. A document that already fits keeps zoom
    // 1 and is just centred.
    if (oldZoom == 1) {
        double s = interfaceAreaFactor(interfaceZoom);
        Rectangle r(contentArea.x * s + 10, contentArea.y * s + 10, contentArea.width * s - 20,
                    contentArea.height * s - 20);
        out.zoom = fitZoom(r.width, r.height, docWidth, docHeight);
        out.offset.x = (r.width - docWidth * out.zoom) / 2 + r.x;
        out.offset.y = (r.height - docHeight * out.zoom) / 2 + r.y;
        return out;
    }
    out.zoom = 1.0;
    // The point under centre stays in place: at zoom 2 with offset -100 and centre 200, the new
    // offset is -300 * 0.5 + 200 = 50.
    out.offset.x = std::floor((offset.x - centre.x) * (1 / oldZoom) + centre.x);
    out.offset.y = std::floor((offset.y - centre.y) * (1 / oldZoom) + centre.y);
    return out;
}

PanZoom wheelZoom(double zoom, const Point& offset, const Point& point, double delta) {
    // The wheel adds to the zoom, a twentieth for each unit of delta, and the sum is turned into a
    // factor: zoom 1 with delta 3 gives 1.15. The limits apply before the snap.
    double m = std::max(MIN_ZOOM / zoom, std::min(MAX_ZOOM / zoom, (zoom + delta / 20) / zoom));
    m = snapZoomDelta(zoom, m);
    PanZoom out;
    out.zoom = zoom * m;
    out.offset.x = std::floor((offset.x - point.x) * m + point.x);
    out.offset.y = std::floor((offset.y - point.y) * m + point.y);
    return out;
}

PanZoom wheelRunZoom(const PanZoom& start, const Point& point, double delta) {
    // Needed because wheelZoom() changes things even at delta 0: it would snap a zoom of 1.02 to 1
    // and floor the offset.
    if (delta == 0) return start;
    return wheelZoom(start.zoom, start.offset, point, delta);
}

CursorVisibility cursorVisibility(bool thumbVisible, bool penVisible, bool forceVisible) {
    // The second value gives way to the pen: with thumb and pen both visible the result is true,
    // false.
    return {thumbVisible || penVisible || forceVisible, thumbVisible && !penVisible};
}

Point clickCursorPosition(double clipWidth, double clipHeight, double viewHeight, double interfaceZoom,
                          double bottomStackPos) {
    // The bottom stack's height and the 70 above it grow with the interface zoom; the 20 and half
    // the clip do not.
    return Point(clipWidth / 2 + 30, viewHeight - interfaceZoom * (bottomStackPos + 70) - 20 - clipHeight / 2);
}

InfoPlacement infoWindowPlacement(double viewWidth, double clipWidth, double clipHeight, double interfaceZoom,
                                  bool useStageCache) {
    InfoPlacement out;
    double f = 1;
    double s = interfaceAreaFactor(interfaceZoom);
    if (useStageCache) {
        out.inRootContainer = true;
        out.scale = interfaceZoom;
        f = interfaceZoom;
        s = interfaceZoom;
    }
    // floor(f) of a zoom below 1 would centre the window on a zero-wide view. The clip's
    // width is the one it is drawn at in its parent (scaled on the stage).
    out.position.x = std::floor((viewWidth * wholeInterfaceZoom(f) - clipWidth * out.scale) / 2);
    out.position.y = std::floor(50 * s + clipHeight);
    return out;
}

std::string zoomLabel(const std::string& pattern, double zoom) {
    std::string text = pattern;
    auto at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(static_cast<long long>(std::floor(zoom * 100 + 1e-9))));
    return text;
}

namespace {

double clampTo(double v, double limit) {
    return std::max(-limit, std::min(limit, v));
}

}  // namespace

// Half a degree for each unit dragged from the start. The axes cross: a vertical drag turns about
// X and a horizontal one about Y, with the sign reversed, so 40 down adds 20 to x and 40 right
// takes 20 from y.
Angles dragRotation(const Angles& old, const Point& start, const Point& current) {
    return {clampTo(old.x + (current.y - start.y) * 0.5, ZLAYER_MAX_ANGLE),
            clampTo(old.y - (current.x - start.x) * 0.5, ZLAYER_MAX_ANGLE)};
}

Stack3D pinch3D(const Stack3D& old, const Point& startA, const Point& startB, const Point& currentA,
                const Point& currentB) {
    Point m0 = midpoint(startA, startB);
    Point m1 = midpoint(currentA, currentB);
    Stack3D out;
    // Spreading the fingers lowers the depth: from 100 apart to 160 apart changes it by -60.
    out.depth = clampTo(old.depth + (distance(startA, startB) - distance(currentA, currentB)), ZLAYER_MAX_DEPTH);
    out.position.x = clampTo(std::floor(old.position.x + (m1.x - m0.x)), ZLAYER_MAX_POSITION);
    out.position.y = clampTo(std::floor(old.position.y + (m1.y - m0.y)), ZLAYER_MAX_POSITION);
    return out;
}

Angles accelerometerRotation(double accelerationX, double accelerationY) {
    // Crossed like a drag, but not limited here; zLayerMatrix() clamps the angles it is given.
    return {accelerationY * ACCELEROMETER_DEGREES, accelerationX * ACCELEROMETER_DEGREES};
}

// The order matters: the document is centred on the origin first, so the tilt turns about its
// middle, and the move away by viewWidth comes after the tilt. With three layers the depths before
// the tilt are 200, 100 and 0, so the last layer is nearest and holds the pivot.
Matrix3D zLayerMatrix(int index, int count, int docWidth, int docHeight, double angleX, double angleY,
                      double viewWidth) {
    Matrix3D m;
    m.appendTranslation(docWidth / -2.0, docHeight / -2.0, (count - 1 - index) * 100.0);
    m.appendRotation(clampTo(angleX, ZLAYER_MAX_ANGLE), Vector3D::X_AXIS);
    m.appendRotation(clampTo(angleY, ZLAYER_MAX_ANGLE), Vector3D::Y_AXIS);
    m.appendTranslation(0, 0, viewWidth);
    return m;
}

Projected projectZ(const Matrix3D& m, double x, double y, double viewWidth, double viewHeight) {
    double f = viewWidth / 2;
    Vector3D p = m.transformVector(Vector3D(x, y, 0));
    Projected out;
    // The focal length is half the view's width, so an untilted last layer from zLayerMatrix(), at
    // depth viewWidth, is drawn at half size. The point's depth must not be zero.
    out.t = f / p.z;
    out.point = Point(viewWidth / 2 + p.x * f / p.z, viewHeight / 2 + p.y * f / p.z);
    return out;
}

// Picks a run of at most PERSPECTIVE_WINDOW layers, beginning three below the current one and
// pushed back inside the list at both ends. alphas[0] belongs to layer start, not layer 0. Without
// layers, start and count are 0 and alphas is empty.
LayerWindow layerWindow(const std::vector<bool>& visible, const std::vector<double>& alpha, int current) {
    LayerWindow out;
    int n = static_cast<int>(std::min(visible.size(), alpha.size()));
    int count = std::min(PERSPECTIVE_WINDOW, n);
    int start = current - 3;
    if (start < 0) start = 0;
    if (start + count > n) start = n - count;
    int last = start + count - 1;
    out.start = start;
    out.count = count;
    for (int i = start; i <= last; ++i) {
        // An end layer is halved when more layers lie beyond it, which hints at the cut; the
        // list's real first and last layers keep their full alpha. Hidden layers get 0.1 whatever
        // their own alpha.
        double factor = ((i == start && i > 0) || (i == last && i < n - 1)) ? 0.5 : 1.0;
        out.alphas.push_back(visible[i] ? factor * alpha[i] : 0.1);
    }
    return out;
}

// The longer side takes the whole texture size and the other follows in proportion, rounded to the
// nearest: 1200 x 900 gives a height of three quarters. An empty document gets the full square.
void perspectiveQuadSize(int docWidth, int docHeight, int& width, int& height) {
    const double side = PERSPECTIVE_TEXTURE_SIZE;
    if (docWidth > docHeight) {
        width = PERSPECTIVE_TEXTURE_SIZE;
        height = static_cast<int>(std::floor(docHeight * side / docWidth + 0.5));
    } else {
        width = docHeight > 0 ? static_cast<int>(std::floor(docWidth * side / docHeight + 0.5)) : PERSPECTIVE_TEXTURE_SIZE;
        height = PERSPECTIVE_TEXTURE_SIZE;
    }
}

Matrix3D makeOrthoProjection(double width, double height) {
    return Matrix3D({2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

Matrix3D makePerspectiveProjection(double width, double height, double a, double b, double c) {
    double k = 40 / (b - a);
    // The lone 1 carries z into w, so x and y are divided by depth. At z = c the factors cancel to
    // 2 / width, which draws at natural size; nearer is larger. a and b must differ.
    return Matrix3D({2 * c / width, 0, 0, 0, 0, 2 * c / height, 0, 0, 0, 0, k, 1, 0, 0, k, 0});
}

Matrix3D worldTransform(const WorldParams& p) {
    Matrix3D m;
    // The halves suit a quad that runs from -1 to 1, which comes out width by height.
    m.appendScale(p.width * p.zScale * p.scaleX / 2, p.height * p.zScale * p.scaleY / 2, 1);
    // Moved in depth before the rotations, so layers with different z turn together as one stack
    // about a shared centre. The moves after the rotations only place the turned stack.
    m.appendTranslation(0, 0, p.z + p.zOffset);
    m.appendRotation(p.rotationX, Vector3D::X_AXIS);
    m.appendRotation(p.rotationY, Vector3D::Y_AXIS);
    m.appendTranslation(p.positionOffset.x, p.positionOffset.y, 0);
    m.appendTranslation(p.width / 2 + p.x, p.height / 2 + p.y, 600);
    return m;
}

Matrix3D modelTransform(double bitmapWidth, double bitmapHeight, double scaleX, double scaleY, const Point& position) {
    Matrix3D m;
    // Scaled before it is moved, so the position is not multiplied by the bitmap's size.
    m.appendScale(bitmapWidth * scaleX, bitmapHeight * scaleY, 1);
    m.appendTranslation(position.x, position.y, 0);
    return m;
}

Matrix3D perspectiveViewMatrix(double viewWidth, double viewHeight) {
    Matrix3D m;
    // Puts the origin at the view's centre before y is flipped to point up; flipped first, the
    // vertical shift would go the wrong way.
    m.appendTranslation(-viewWidth / 2, -viewHeight / 2, 0);
    m.appendScale(1, -1, 1);
    return m;
}

Matrix3D perspectiveLayerMatrix(WorldParams p, int index, double viewWidth, double viewHeight) {
    // p is a copy, so the caller's z is untouched. With no zOffset or tilt, layer 0 lies at depth
    // 600 and is drawn at 500 / 600 of its size, while layer 2 lies at 500 and is drawn at natural
    // size.
    p.z = -50.0 * index;
    Matrix3D m = worldTransform(p);
    m.append(perspectiveViewMatrix(viewWidth, viewHeight));
    m.append(makePerspectiveProjection(viewWidth, viewHeight, 1, 1000, 500));
    return m;
}

int checkerWidth(int docWidth) {
    // One checker pixel for every 10 document pixels, rounded up so the last part is covered: 1201
    // gives 121. An empty document still gets 1, a valid bitmap size.
    return std::max(1, (docWidth + 9) / 10);
}

namespace {

// [from, to) of the document's extent [origin, origin + size) kept within [low, high).
void clipSpan(double origin, double size, double low, double high, double& from, double& to) {
    // Rounded outwards, so partly covered pixels are included. A document wholly outside gives an
    // empty span instead of a negative one.
    from = std::max(std::floor(origin), std::floor(low));
    to = std::min(std::ceil(origin + size), std::ceil(high));
    if (to < from) to = from;
}

}  // namespace

GestureCache gestureCacheArea(double docWidth, double docHeight, double scale, const Point& position,
                              double viewWidth, double viewHeight, int maxSide) {
    GestureCache cache;
    cache.scale = scale;
    cache.position = position;
    // The picture reaches up to half a view beyond each edge, less when maxSide would be passed: a
    // view of 1000 and a maxSide of 1600 leave 300 a side instead of 500. A view larger than
    // maxSide gets no margin, and its area is cut to maxSide below.
    const double mx = std::max(0.0, std::min(viewWidth / 2, (maxSide - viewWidth) / 2));
    const double my = std::max(0.0, std::min(viewHeight / 2, (maxSide - viewHeight) / 2));
    double x0, x1, y0, y1;
    clipSpan(position.x, docWidth * scale, -mx, viewWidth + mx, x0, x1);
    clipSpan(position.y, docHeight * scale, -my, viewHeight + my, y0, y1);
    cache.area = Rectangle(x0, y0, std::min(x1 - x0, double(maxSide)), std::min(y1 - y0, double(maxSide)));
    return cache;
}

bool gestureCacheCovers(const GestureCache& cache, double docWidth, double docHeight, double scale,
                        const Point& position, double viewWidth, double viewHeight, bool exact) {
    // Past twice its own scale the picture is refused, even where it covers the view.
    if (scale > 2 * cache.scale) return false;
    // An exact match needs the same scale and a shift by whole pixels, so that the picture's
    // pixels fall on the screen's without resampling.
    if (exact && (scale != cache.scale || position.x - cache.position.x != std::floor(position.x - cache.position.x) ||
                  position.y - cache.position.y != std::floor(position.y - cache.position.y)))
        return false;
    // In document pixels: what the view shows of the document, and what the picture holds.
    const double ax = std::max(0.0, -position.x / scale), ay = std::max(0.0, -position.y / scale);
    const double bx = std::min(docWidth, (viewWidth - position.x) / scale);
    const double by = std::min(docHeight, (viewHeight - position.y) / scale);
    // Nothing of the document is in view, so there is nothing the picture could lack.
    if (bx <= ax || by <= ay) return true;
    const double cx = std::max(0.0, (cache.area.x - cache.position.x) / cache.scale);
    const double cy = std::max(0.0, (cache.area.y - cache.position.y) / cache.scale);
    const double dx = std::min(docWidth, (cache.area.x + cache.area.width - cache.position.x) / cache.scale);
    const double dy = std::min(docHeight, (cache.area.y + cache.area.height - cache.position.y) / cache.scale);
    const double eps = 1e-6;
    // The tolerance absorbs rounding from the divisions. With both scales 1, a cache position of 0
    // and an area from 0 to 1500, a view 1000 wide at position -400 shows 400 to 1400 and is
    // covered; at -600 it shows up to 1600 and is not, if the document goes that far.
    return ax >= cx - eps && ay >= cy - eps && bx <= dx + eps && by <= dy + eps;
}

// Answers earlier than gestureCacheCovers() fails, leaving time for a new picture: the scale limit
// is 1.5 instead of 2, and the view is widened by a quarter on each side. In the example there,
// position -300 is still covered, but the widened view reaches 1550 and this is true.
bool gestureCacheNearsEdge(const GestureCache& cache, double docWidth, double docHeight, double scale,
                           const Point& position, double viewWidth, double viewHeight) {
    if (scale > 1.5 * cache.scale) return true;
    return !gestureCacheCovers(cache, docWidth, docHeight, scale,
                               Point(position.x + viewWidth / 4, position.y + viewHeight / 4), viewWidth * 1.5,
                               viewHeight * 1.5);
}

// The cut must lie inside whole. The top and bottom pieces take the full width and the side pieces
// only the cut's height, so none overlap. Cutting (20, 30, 50, 40) from 100 x 100 leaves areas of
// 3000, 3000, 800 and 1200, together 8000. Equal rectangles leave an empty list.
std::vector<Rectangle> rectangleMinus(const Rectangle& whole, const Rectangle& cut) {
    std::vector<Rectangle> out;
    const double top = cut.y, bottom = cut.y + cut.height;
    if (top > whole.y) out.emplace_back(whole.x, whole.y, whole.width, top - whole.y);
    if (bottom < whole.y + whole.height) out.emplace_back(whole.x, bottom, whole.width, whole.y + whole.height - bottom);
    if (cut.x > whole.x) out.emplace_back(whole.x, top, cut.x - whole.x, cut.height);
    if (cut.x + cut.width < whole.x + whole.width)
        out.emplace_back(cut.x + cut.width, top, whole.x + whole.width - cut.x - cut.width, cut.height);
    return out;
}

Rectangle gestureCacheQuad(const GestureCache& cache, double scale, const Point& position) {
    // The picture is stretched about the document's origin, not its own corner: a cached position
    // of 50, an area starting at 0, a new position of 20 and k = 1.5 put its left edge at 20 - 75
    // = -55.
    const double k = scale / cache.scale;
    return Rectangle(position.x + (cache.area.x - cache.position.x) * k,
                     position.y + (cache.area.y - cache.position.y) * k, cache.area.width * k, cache.area.height * k);
}

int checkerHeight(int docHeight) {
    return std::max(1, (docHeight + 9) / 10);
}

void drawChecker(aeris::BitmapData& target) {
    // Opaque pixels, stored as they are, written a row at a time and told as one change: a
    // change told a pixel at a time went to every display of the bitmap, 10,800 times for a
    // 1200 x 900 document's ground.
    for (int y = 0; y < target.height(); ++y) {
        std::uint32_t* row = target.row(y);
        // The parity of x + y alternates the cells in both directions, with grey at the top left.
        for (int x = 0; x < target.width(); ++x) row[x] = ((x + y) & 1) ? 0xFFFFFFFFu : 0xFFDDDDDDu;
    }
    target.markChanged();
}

Rectangle rightStrip(int docWidth, int docHeight) {
    // This strip takes the corner below the document as well, and the bottom strip stops at
    // docWidth, so the two do not overlap.
    return Rectangle(docWidth, 0, 10, docHeight + 10);
}

Rectangle bottomStrip(int docWidth, int docHeight) {
    return Rectangle(0, docHeight, docWidth, 10);
}

}  // namespace editor::app::canvas
