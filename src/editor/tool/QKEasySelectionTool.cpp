/*
 * Collects a drag as a ring of vertices in document coordinates, pulls the ring onto edges of the
 * picture when the drag ends, and fills the result into the selection. startPointTracking makes
 * the ring, currentPointTracking extends it, and endPointTracking runs closePoints, adjustPoints
 * and applyToSelection in that order. In a vertex, p is the working position, oldP the last one
 * the walk accepted and saveP the drawn one kept as a fallback. The steps hand over through these
 * fields: smoothPoints reads oldP and writes p, then iteratePoints tests one step beyond p and, if
 * it moves, writes both.
 */
#include "editor/tool/QKEasySelectionTool.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "ui/QKProgressSprite.h"
#include "utils/QKImageUtils.h"

AERIS_ARTWORK_USES("toolIconSelectionLasso");

namespace editor::tool {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;

namespace {

double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

Point lerp(const Point& a, const Point& b, double t) { return Point(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)); }

unsigned blueAt(const BitmapData& map, double x, double y) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // The cast truncates towards zero, so x = -0.5 gives ix = 0; the tests on x and y themselves
    // keep such a point off the map.
    if (ix < 0 || iy < 0 || ix >= map.width() || iy >= map.height() || x < 0 || y < 0) return 0;
    return map.getPixel(ix, iy) & 0xFF;
}

}  // namespace

QKEasySelectionTool::QKEasySelectionTool() : iDrawSprite(std::make_shared<aeris::Sprite>()) {}

void QKEasySelectionTool::activate(bool active) {
    QKSelectionTool::activate(active);
    auto view = editorView();
    if (active) {
        if (view && view->get_tempTrackSprite()) view->get_tempTrackSprite()->addChild(iDrawSprite);
        return;
    }
    // Without a ring, currentPointTracking and panZoomChanged have nothing to draw, so a gesture
    // cut short by the switch adds no more vertices.
    iPoints = nullptr;
    // The sprite is taken from its actual parent, not through the view, so this works even when
    // editorView() gives null.
    if (auto parent = iDrawSprite->parent()) parent->removeChild(iDrawSprite);
}

// Clamps the point and appends it with every position field set to the same place, so each later
// step has a valid start. The width and height of bounds serve as the right and bottom
// coordinates, which presumes a rectangle that starts at 0,0.
void QKEasySelectionTool::addVertex(Points& points, const Point& point, const Rectangle& bounds) const {
    Point q = point;
    if (q.x < bounds.x) q.x = bounds.x;
    if (q.y < bounds.y) q.y = bounds.y;
    if (q.x > bounds.width) q.x = bounds.width;
    if (q.y > bounds.height) q.y = bounds.height;
    Vertex v;
    v.p = v.oldP = v.saveP = q;
    v.leftP = v.rightP = v.oldLeftP = v.oldRightP = v.bestLeftP = v.bestRightP = q;
    points.push_back(v);
}

void QKEasySelectionTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                             const std::shared_ptr<neb::NEBEventMessage>& msg) {
    QKSelectionTool::startPointTracking(view, point, msg);
    iPoints = std::make_shared<Points>();
    addVertex(*iPoints, point, documentBounds());
    drawLasso(view, *iDrawSprite, *iPoints);
}

void QKEasySelectionTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                               const Point& previous,
                                               const std::shared_ptr<neb::NEBEventMessage>& msg) {
    QKSelectionTool::currentPointTracking(view, start, current, previous, msg);
    if (!iPoints) return;
    const Rectangle bounds = documentBounds();
    const int n = static_cast<int>(std::floor(distance(previous, current) / 2));
    // The last vertex lands on current, and previous is left out because the move before has added
    // it. A move of 7 pixels gives n = 3, so four vertices 1.75 apart; a move of 0 still adds one.
    for (int k = 1; k <= n + 1; ++k) addVertex(*iPoints, lerp(previous, current, double(k) / (n + 1)), bounds);
    drawLasso(view, *iDrawSprite, *iPoints);
}

void QKEasySelectionTool::drawLasso(app::QKEditorView& view, aeris::Sprite& sprite, const Points& points) const {
    aeris::Graphics& g = sprite.graphics();
    g.clear();
    if (points.size() <= 1) return;
    g.lineStyle(12, 0x0000FF, 0.5, false, "normal", "round", "round", 3);
    // Vertices stay in document coordinates and are converted on each draw, which is why a pan or
    // zoom needs the whole line drawn again.
    const Point first = view.bitmapToViewPoint(points.front().p);
    g.moveTo(first.x, first.y);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point v = view.bitmapToViewPoint(points[i].p);
        g.lineTo(v.x, v.y);
    }
}

void QKEasySelectionTool::panZoomChanged() {
    auto view = editorView();
    if (view && iPoints) drawLasso(*view, *iDrawSprite, *iPoints);
}

void QKEasySelectionTool::closePoints(Points& points, const Rectangle& bounds) const {
    if (points.empty()) return;
    // Both ends are copied because addVertex may reallocate the vector and would leave references
    // dangling.
    const Point a = points.back().p, b = points.front().p;
    const double d = distance(a, b);
    if (!(d > 2)) return;
    // The new vertices lie strictly between the ends, so the first vertex is not repeated. A gap
    // of 10 gives m = 5, placed at 1/6 to 5/6 of the way, about 1.67 pixels apart.
    const int m = static_cast<int>(std::floor(d / 2 + 0.5));
    for (int u = 1; u <= m; ++u) addVertex(points, lerp(a, b, double(u) / (m + 1)), bounds);
}

void QKEasySelectionTool::endPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                           const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // An end while an earlier one is pending is dropped as a whole, its outline with it.
    if (::ui::QKProgressSprite::wrapperCount() != 0) return;
    if (moved() && iPoints) {
        closePoints(*iPoints, documentBounds());
        adjustPoints(*iPoints);
        applyToSelection(*iPoints);
    } else if (iMode == MODE_NEW) {
        clearSelection(true);
    }
    iDrawSprite->graphics().clear();
    QKSelectionTool::endPointTracking(view, start, current, previous, msg);
}

// Returns a new bitmap that the caller must dispose, or null when there is no picture to read. The
// edge strength ends up as grey, so the blue byte that blueAt reads carries all of it.
std::shared_ptr<BitmapData> QKEasySelectionTool::buildEdgeMap(int scale) const {
    auto model = get_model();
    if (!model) return nullptr;
    std::shared_ptr<BitmapData> source;
    if (iUseMerged) {
        const auto merge = [&] { return (source = model->createMergedBitmapData()) != nullptr; };
        if (!model->flattenOrTell("$$$/QKEasySelectionTool/EdgesUnread=The edges in the picture could not be found: "
                                  "the selection follows the outline as drawn.",
                                  merge))
            return nullptr;
    } else if (auto layer = model->layerManager() ? model->layerManager()->currentLayer() : nullptr) {
        // A clone is taken because source is disposed below, and the layer must keep its own
        // pixels.
        if (layer->bitmapData()) source = layer->bitmapData()->clone();
    }
    if (!source) return nullptr;
    std::shared_ptr<BitmapData> result;
    if (scale == 1) {
        result = source->clone();
    } else {
        const double f = 1.0 / scale;
        // The size is held to at least 1: at scale 8 a picture 5 pixels wide would come to 0,
        // while 1000 becomes 125.
        result = std::make_shared<BitmapData>(std::max(1, static_cast<int>(source->width() * f)),
                                              std::max(1, static_cast<int>(source->height() * f)), true, 0x00000000);
        result->draw(source, aeris::Matrix(f, 0, 0, f, 0, 0));
        source->dispose();
        // calculateEdgeMap gets separate bitmaps to read and to write, so the reduced picture is
        // copied before result is overwritten.
        source = result->clone();
    }
    utils::QKImageUtils::calculateEdgeMap(source, result);
    // Red, green and blue each become 0.3 R + 0.4 G + 0.3 B and alpha is kept: (100, 200, 50)
    // gives 30 + 80 + 15 = 125 on all three.
    const std::vector<double> grey = {0.3, 0.4, 0.3, 0, 0, 0.3, 0.4, 0.3, 0, 0, 0.3, 0.4, 0.3, 0, 0, 0, 0, 0, 1, 0};
    result->applyFilter(result, result->rect(), Point(0, 0), aeris::ColorMatrixFilter(grey));
    result->applyFilter(result, result->rect(), Point(0, 0), aeris::BlurFilter(1.1, 1.1, 3));
    source->dispose();
    return result;
}

void QKEasySelectionTool::applyToSelection(Points& points) {
    if (!points.empty()) {
        // The box comes from getBitmapPoint, while the shape keeps the vertices' own coordinates
        // shifted by lo, so its origin falls on the corner of the box passed to drawToSelection.
        Point lo = getBitmapPoint(points.front().p), hi = lo;
        for (const Vertex& v : points) {
            const Point q = getBitmapPoint(v.p);
            lo = Point(std::min(lo.x, q.x), std::min(lo.y, q.y));
            hi = Point(std::max(hi.x, q.x), std::max(hi.y, q.y));
        }
        auto shape = std::make_shared<aeris::Sprite>();
        aeris::Graphics& g = shape->graphics();
        g.beginFill(0xFFFFFF, 1);
        g.moveTo(points.front().p.x - lo.x, points.front().p.y - lo.y);
        for (std::size_t i = 1; i < points.size(); ++i) g.lineTo(points[i].p.x - lo.x, points[i].p.y - lo.y);
        g.endFill();
        drawToSelection(shape, Rectangle(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y));
    }
    // The caller passes the vector that iPoints owns, so this reset may free points and has to
    // follow their last use.
    iPoints = nullptr;
}

// ---- the walk ----

double QKEasySelectionTool::edgeStrength(const BitmapData& fine, const BitmapData& coarse, const Point& q) {
    const double v1 = blueAt(fine, q.x, q.y);
    // A zero here also covers a point off the fine map, so the coordinates divided below are never
    // negative.
    if (v1 == 0) return 0;
    // The coarse map's strongest edge about the point: a coarse pixel holds the blocky
    // shape of one eighth of the picture, so a rim of moderate contrast often lies in a
    // pixel of little strength beside one of much, and the product let it pass.
    const int cx = static_cast<int>(q.x / COARSE_SCALE), cy = static_cast<int>(q.y / COARSE_SCALE);
    unsigned v8 = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) v8 = std::max(v8, blueAt(coarse, cx + dx, cy + dy));
    // Both maps must show an edge for a high value: 100 on the fine map and 128 on the coarse one
    // give 50, but 10 and 128 give 5, which is below WEAK_EDGE.
    return v1 * v8 / 256.0;
}

void QKEasySelectionTool::adjustPoints(Points& points) const {
    // Once the fine map has failed the coarse one is not tried: its failure would be told again.
    auto fine = buildEdgeMap(1);
    if (!fine) return;
    auto coarse = buildEdgeMap(COARSE_SCALE);
    if (!coarse) {
        fine->dispose();
        return;
    }
    // This pass evens out p before the directions are taken from it. It leaves oldP alone, so the
    // first pass of the loop starts again from the drawn positions.
    smoothPoints(points);
    // The directions are taken once and kept for all passes; the sign turns them inward whichever
    // way round the loop was drawn.
    const double dir = calculateDirections(points, 40) ? 1 : -1;
    for (int pass = 0; pass < PASSES; ++pass) {
        // Smoothing has to come before the step, since it rebuilds p from oldP and would undo a p
        // that was moved without its oldP.
        smoothPoints(points);
        iteratePoints(points, dir, *fine, *coarse, pass);
    }
    interpolatePoints(points);
    fine->dispose();
    coarse->dispose();
}

// Averages each vertex with its two neighbours and drops one whose neighbours have come within
// CROWDING of each other, as happens where the ring folds or shrinks. With two vertices both
// neighbours are the same point, so such a ring is emptied.
void QKEasySelectionTool::smoothPoints(Points& points) {
    int n = static_cast<int>(points.size());
    if (n == 0) return;
    // prev stays a copy: a removal shifts the array under it.
    Point prevOld = points.back().oldP;
    for (int i = 0; i < n;) {
        const Point nextOld = points[(i + 1) % n].oldP;
        if (distance(nextOld, prevOld) < CROWDING) {
            points.erase(points.begin() + i);
            --n;
            // The index stays put because the next vertex has moved into this slot; prevOld stays
            // too, as the vertex before it is unchanged.
            continue;
        }
        Vertex& cur = points[i];
        cur.p = Point((nextOld.x + cur.oldP.x + prevOld.x) / 3, (nextOld.y + cur.oldP.y + prevOld.y) / 3);
        prevOld = cur.oldP;
        ++i;
    }
}

// Gives each vertex a unit normal and returns true when these normals point into the loop. The
// test moves every vertex PROBE along its normal and compares the bounding boxes: a loop 100 by
// 100 drawn clockwise on screen shrinks to about 90 by 90.
bool QKEasySelectionTool::calculateDirections(Points& points, double) {
    const std::size_t n = points.size();
    if (n == 0) return false;
    double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0, dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& prev = points[(i + n - 1) % n];
        const Vertex& next = points[(i + 1) % n];
        Vertex& cur = points[i];
        // This is the chord from prev to next turned a quarter: for a chord (4, 0) it is (0, 4),
        // down the screen. Neighbours that coincide give a zero direction, and the walk then
        // leaves the vertex to the smoothing.
        Point d(prev.p.y - next.p.y, next.p.x - prev.p.x);
        const double len = std::hypot(d.x, d.y);
        cur.direct = len > 0 ? Point(d.x / len, d.y / len) : Point(0, 0);
        cur.leftP = cur.rightP = cur.p;
        const Point probe(cur.p.x + PROBE * cur.direct.x, cur.p.y + PROBE * cur.direct.y);
        if (i == 0) {
            bx0 = bx1 = cur.p.x;
            by0 = by1 = cur.p.y;
            dx0 = dx1 = probe.x;
            dy0 = dy1 = probe.y;
        } else {
            bx0 = std::min(bx0, cur.p.x), bx1 = std::max(bx1, cur.p.x);
            by0 = std::min(by0, cur.p.y), by1 = std::max(by1, cur.p.y);
            dx0 = std::min(dx0, probe.x), dx1 = std::max(dx1, probe.x);
            dy0 = std::min(dy0, probe.y), dy1 = std::max(dy1, probe.y);
        }
    }
    return (dx1 - dx0) < (bx1 - bx0) && (dy1 - dy0) < (by1 - by0);
}

void QKEasySelectionTool::iteratePoints(Points& points, double dir, const BitmapData& fine, const BitmapData& coarse,
                                        int) {
    for (Vertex& v : points) {
        const Point q(v.p.x + dir * v.direct.x, v.p.y + dir * v.direct.y);
        const double s = edgeStrength(fine, coarse, q);
        // Below WEAK_EDGE a vertex moves on whatever it held before; above it, it climbs while the
        // strength does not fall. Holding 40, it stops before a 25 but walks on over a 5, which
        // then becomes its new value.
        if (s < WEAK_EDGE || s >= v.edgeValue) {
            v.edgeValue = s;
            v.p = v.oldP = v.bestLeftP = v.bestRightP = q;
            v.sticky = false;
        } else {
            // oldP keeps the last accepted place, so later smoothing starts from there and does
            // not add up. The vertex is tested again next pass and may come loose.
            v.sticky = true;
        }
    }
}

void QKEasySelectionTool::interpolatePoints(Points& points) {
    const bool anySticky = std::any_of(points.begin(), points.end(), [](const Vertex& v) { return v.sticky; });
    if (anySticky) {
        points.erase(std::remove_if(points.begin(), points.end(), [](const Vertex& v) { return !v.sticky; }),
                     points.end());
        return;
    }
    // With no vertex on an edge the ring returns to the drawn positions, less the vertices that
    // smoothPoints removed.
    for (Vertex& v : points) v.p = v.oldP = v.saveP;
}

void QKEasySelectionTool::smoothNonStickyPoints(Points& points) {
    const std::size_t n = points.size();
    std::vector<Point> old(n);
    // The copy makes every average use positions from before this call, whatever the order. The
    // weights are 1, 2, 1: neighbours at 0 around a vertex at 4 give 2.
    for (std::size_t i = 0; i < n; ++i) old[i] = points[i].oldP;
    for (std::size_t i = 0; i < n; ++i) {
        if (points[i].sticky) continue;
        const Point& a = old[(i + n - 1) % n];
        const Point& b = old[(i + 1) % n];
        points[i].p = Point((b.x + 2 * old[i].x + a.x) / 4, (b.y + 2 * old[i].y + a.y) / 4);
    }
}

// Reads the old margin positions and writes the current ones, so it needs no copy of the ring;
// iterateMarginPoints then makes the current ones old.
void QKEasySelectionTool::smoothMarginPoints(Points& points) {
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vertex& a = points[(i + n - 1) % n];
        const Vertex& b = points[(i + 1) % n];
        Vertex& c = points[i];
        c.leftP = Point((b.oldLeftP.x + 2 * c.oldLeftP.x + a.oldLeftP.x) / 4,
                        (b.oldLeftP.y + 2 * c.oldLeftP.y + a.oldLeftP.y) / 4);
        c.rightP = Point((b.oldRightP.x + 2 * c.oldRightP.x + a.oldRightP.x) / 4,
                         (b.oldRightP.y + 2 * c.oldRightP.y + a.oldRightP.y) / 4);
    }
}

void QKEasySelectionTool::iterateMarginPoints(Points& points, double dir, const BitmapData& edgeMap, double step) {
    for (Vertex& v : points) {
        const Point probe(v.p.x + v.direct.x * step * dir, v.p.y + v.direct.y * step * dir);
        const double l = blueAt(edgeMap, probe.x, probe.y) / 255.0;
        if (v.leftEdgeValue < l) {
            v.leftEdgeValue = l;
            v.bestLeftP = v.leftP;
        }
        const double r = blueAt(edgeMap, v.rightP.x, v.rightP.y) / 255.0;
        // The strict comparison keeps the first of several equally strong places.
        if (v.rightEdgeValue < r) {
            v.rightEdgeValue = r;
            v.bestRightP = v.rightP;
        }
        v.oldLeftP = v.leftP;
        v.oldRightP = v.rightP;
    }
}

}  // namespace editor::tool
