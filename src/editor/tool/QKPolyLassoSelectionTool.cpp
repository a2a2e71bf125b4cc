/*
 * Builds a polygon selection corner by corner over several taps. Each press adds a provisional
 * last point to iPoints, moves drag it, and the release either fixes it as a corner or ends the
 * polygon, by a tap near the start or by a double tap. Fixed edges gather on iDrawSprite, while
 * its child iTempSprite holds just the edge being dragged. iPolygon stays true between taps, and
 * iPolygonMode remembers the selection mode from the first tap so that it can be put back
 * afterwards. Points are kept in document coordinates and converted to view coordinates when
 * drawn.
 */
#include "editor/tool/QKPolyLassoSelectionTool.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"

AERIS_ARTWORK_USES("toolIconSelectionPolyLasso");

namespace editor::tool {

using aeris::Point;
using aeris::Rectangle;

QKPolyLassoSelectionTool::QKPolyLassoSelectionTool() : iTempSprite(std::make_shared<aeris::Sprite>()) {}

// Dividing by the zoom keeps the catch range constant on screen: at zoom 2 it covers half as many
// document pixels. With no view or no positive zoom, 1 is used, which avoids a division by zero.
double QKPolyLassoSelectionTool::closeDistance() const {
    auto view = editorView();
    const double zoom = view && view->get_zoomFactor() > 0 ? view->get_zoomFactor() : 1.0;
    return CLOSE_DISTANCE / zoom;
}

void QKPolyLassoSelectionTool::activate(bool active) {
    QKShapeSelectionTool::activate(active);
    if (active) {
        iDrawSprite->addChild(iTempSprite);
        return;
    }
    clear();
    // The parent check covers a deactivation with no activation before it, when the sprite was
    // never attached.
    if (iTempSprite->parent()) iDrawSprite->removeChild(iTempSprite);
}

void QKPolyLassoSelectionTool::clear() {
    iPoints.clear();
    iPolygon = false;
    iDrawSprite->graphics().clear();
    restorePolygonMode();
}

// Resetting the saved mode makes a second call do nothing, so a mode chosen later is not
// overwritten.
void QKPolyLassoSelectionTool::restorePolygonMode() {
    if (!iPolygonMode) return;
    iMode = *iPolygonMode;
    iPolygonMode.reset();
    updateModeButtons();
}

void QKPolyLassoSelectionTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                                  const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Saved before the base call, so a change the base makes to iMode does not reach the saved
    // value. Later corners leave it alone.
    if (!iPolygon) iPolygonMode = iMode;
    QKShapeSelectionTool::startPointTracking(view, point, msg);
    // Read before iPolygon is set below: the first press may still move the selection, while
    // further corners may not.
    iCanMoveSelection = !iPolygon;
    if (iMode == MODE_NEW) hideSelection();
    if (!iPolygon) {
        iPoints.clear();
        iPolygon = true;
    }
    // This point is provisional: currentPointTracking overwrites it and doEndPointTracking
    // replaces or removes it.
    iPoints.push_back(point);
    drawLasso(view, *iTempSprite);
}

void QKPolyLassoSelectionTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                                    const Point& previous,
                                                    const std::shared_ptr<neb::NEBEventMessage>& msg) {
    QKShapeSelectionTool::currentPointTracking(view, start, current, previous, msg);
    iTempSprite->graphics().clear();
    // The gesture turned out to be a move of the selection, so the polygon just begun is dropped;
    // doEndPointTracking then sees iPolygon false and leaves the ending to the base.
    if (isTransformTracking()) {
        iPoints.clear();
        iPolygon = false;
        iDrawSprite->graphics().clear();
        return;
    }
    if (!iPolygon || iPoints.empty()) return;
    iPoints.back() = current;
    drawLasso(view, *iTempSprite);
}

void QKPolyLassoSelectionTool::doEndPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                                  const Point& previous,
                                                  const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (isTransformTracking() || !iPolygon) {
        // A move (or a gesture whose polygon a move dropped) ends as the base ends it.
        iPolygonMode.reset();
        QKShapeSelectionTool::doEndPointTracking(view, start, current, previous, msg);
        return;
    }
    iTempSprite->graphics().clear();
    const bool c = closed(iPoints);
    const int now = aeris::getTimer();
    const bool quick = now - iLastClick < DOUBLE_TAP_MS;
    if (c || quick) {
        // The second tap of a double tap added a point of its own. After A, B, C, D and a quick
        // tap the list is A, B, C, D, D', and D' goes.
        if (quick && !iPoints.empty()) iPoints.pop_back();
        // With too few corners the polygon stays open and waits for more taps.
        if (iPoints.size() < MIN_CORNERS) return;
        // A copy, because applyToSelection empties iPoints.
        const std::vector<Point> corners = iPoints;
        applyToSelection(corners);
        iTrackingInfo = aeris::Value(nullptr);
        restorePolygonMode();
        // Works only after applyToSelection has set iPolygon to false; until then showSelection
        // returns early in MODE_NEW.
        showSelection();
        iDrawSprite->graphics().clear();
        return;
    }
    iLastClick = now;
    if (!iPoints.empty()) iPoints.pop_back();
    // An empty list here means this is the first corner, the moment at which a new selection
    // replaces the old one.
    if (iPoints.empty() && iMode == MODE_NEW) clearSelection(true);
    iPoints.push_back(current);
    drawLasso(view, *iDrawSprite);
}

// Changes the list: a last point nearer to the first than closeDistance() is removed, as it
// repeats the start. The size test comes first so that at least MIN_CORNERS points remain after
// the removal.
bool QKPolyLassoSelectionTool::closed(std::vector<Point>& points) {
    if (points.size() <= MIN_CORNERS) return false;
    const Point& first = points.front();
    const Point& last = points.back();
    const double d = std::sqrt((first.x - last.x) * (first.x - last.x) + (first.y - last.y) * (first.y - last.y));
    if (d >= closeDistance()) return false;
    points.pop_back();
    return true;
}

void QKPolyLassoSelectionTool::cleanPoints(std::vector<Point>& points) {
    if (points.size() <= 1) return;
    const Point& last = points.back();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double dx = points[i].x - last.x, dy = points[i].y - last.y;
        if (std::sqrt(dx * dx + dy * dy) < closeDistance()) {
            points.pop_back();
            return;
        }
    }
}

void QKPolyLassoSelectionTool::applyToSelection(const std::vector<Point>& points) {
    if (!points.empty()) {
        // The polygon is drawn relative to the corner of its rounded bounds, and the same bounds
        // give its place in the selection.
        const Rectangle bounds = roundedBounds(points);
        drawToSelection(polygonShape(points, Point(bounds.x, bounds.y)), getShapeRect(bounds));
    }
    iPoints.clear();
    iPolygon = false;
}

// Keeps the old selection hidden while a polygon that will replace it is still open.
void QKPolyLassoSelectionTool::showSelection() {
    if (iMode == MODE_NEW && iPolygon) return;
    QKShapeSelectionTool::showSelection();
}

void QKPolyLassoSelectionTool::panZoomWillChange() { iDrawSprite->setVisible(false); }

// The lines were drawn in view coordinates, which no longer fit after a pan or zoom, so they are
// rebuilt from iPoints. Four points give three edges, with no closing one.
void QKPolyLassoSelectionTool::panZoomDidChange() {
    iDrawSprite->setVisible(true);
    auto view = editorView();
    if (!iPolygon || !view) return;
    iDrawSprite->graphics().clear();
    if (iPoints.empty()) return;
    drawStart(*iDrawSprite, view->bitmapToViewPoint(iPoints.front()));
    for (std::size_t i = 0; i + 1 < iPoints.size(); ++i)
        drawLine(*iDrawSprite, view->bitmapToViewPoint(iPoints[i]), view->bitmapToViewPoint(iPoints[i + 1]));
}

void QKPolyLassoSelectionTool::imageProcessorStarts() {
    // Must come first: it ends the polygon, which would otherwise make showSelection return early,
    // and restores the mode tested next.
    clear();
    if (iMode == MODE_NEW) showSelection();
}

// Adds just the newest edge, or the start circle for a single point; earlier edges stay because
// the sprite is not cleared here.
void QKPolyLassoSelectionTool::drawLasso(app::QKEditorView& view, aeris::Sprite& sprite) {
    if (iPoints.empty()) return;
    if (iPoints.size() == 1) {
        drawStart(sprite, view.bitmapToViewPoint(iPoints.front()));
        return;
    }
    drawLine(sprite, view.bitmapToViewPoint(iPoints[iPoints.size() - 2]), view.bitmapToViewPoint(iPoints.back()));
}

void QKPolyLassoSelectionTool::drawStart(aeris::Sprite& sprite, const Point& point) {
    aeris::Graphics& g = sprite.graphics();
    g.beginFill(0x000000, 0);
    feedbackStyle(sprite, true);
    g.drawCircle(point.x, point.y, START_RADIUS);
    feedbackStyle(sprite, false);
    g.drawCircle(point.x, point.y, START_RADIUS);
    g.endFill();
}

void QKPolyLassoSelectionTool::drawLine(aeris::Sprite& sprite, const Point& from, const Point& to) {
    aeris::Graphics& g = sprite.graphics();
    feedbackStyle(sprite, true);
    g.moveTo(from.x, from.y);
    g.lineTo(to.x, to.y);
    feedbackStyle(sprite, false);
    g.moveTo(from.x, from.y);
    g.lineTo(to.x, to.y);
}

}  // namespace editor::tool
