/*
 * Gathers the points of a freehand drag, shows them as a line stamped onto a bitmap, and fills the
 * closed outline into the selection on release. activate creates that bitmap and the tracking
 * methods draw into it through iCacheSprite, which is emptied after every segment. A drag that
 * transforms the selection discards the points and leaves the release to the base class.
 */
#include "editor/tool/QKLassoSelectionTool.h"

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"

AERIS_ARTWORK_USES("toolIconSelectionLasso");

namespace editor::tool {

using aeris::Point;
using aeris::Rectangle;

QKLassoSelectionTool::QKLassoSelectionTool() : iCacheSprite(std::make_shared<aeris::Sprite>()) {
    iCanMoveSelection = true;
}

void QKLassoSelectionTool::activate(bool active) {
    QKShapeSelectionTool::activate(active);
    if (active) {
        auto view = editorView();
        const int w = view ? static_cast<int>(view->get_width()) : 0;
        const int h = view ? static_cast<int>(view->get_height()) : 0;
        // A view without a size gets no bitmap; the points are still collected and applied, just
        // without the visible line.
        if (w > 0 && h > 0) {
            iBitmap = std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(w, h, true, 0x00000000));
            iDrawSprite->addChild(iBitmap);
        }
        return;
    }
    if (iBitmap) {
        iDrawSprite->removeChild(iBitmap);
        // Removing the bitmap does not free its pixels, so they are disposed here before the last
        // reference is dropped.
        if (auto data = iBitmap->bitmapData()) data->dispose();
    }
    iBitmap = nullptr;
    iPoints.clear();
}

void QKLassoSelectionTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                              const std::shared_ptr<neb::NEBEventMessage>& msg) {
    QKShapeSelectionTool::startPointTracking(view, point, msg);
    if (iMode == MODE_NEW) hideSelection();
    iPoints = {point};
    const Point v = view.bitmapToViewPoint(point);
    iCacheSprite->graphics().moveTo(v.x, v.y);
}

void QKLassoSelectionTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                                const Point& previous,
                                                const std::shared_ptr<neb::NEBEventMessage>& msg) {
    QKShapeSelectionTool::currentPointTracking(view, start, current, previous, msg);
    if (!iTrackingInfo.isMap()) return;
    if (isTransformTracking()) {
        // The press has already stored its point, which must not count as an outline when the drag
        // turns out to be a transform.
        iPoints.clear();
        return;
    }
    iPoints.push_back(current);
    const Point a = view.bitmapToViewPoint(previous), b = view.bitmapToViewPoint(current);
    aeris::Graphics& g = iCacheSprite->graphics();
    // The same segment is drawn twice, once in each feedback style, the second over the first.
    feedbackStyle(*iCacheSprite, true);
    g.moveTo(a.x, a.y);
    g.lineTo(b.x, b.y);
    feedbackStyle(*iCacheSprite, false);
    g.moveTo(a.x, a.y);
    g.lineTo(b.x, b.y);
    if (iBitmap && iBitmap->bitmapData()) iBitmap->bitmapData()->draw(iCacheSprite);
    // Once stamped, the vectors are dropped, so a move costs one segment however long the outline
    // has grown.
    g.clear();
}

void QKLassoSelectionTool::doEndPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                              const Point& previous,
                                              const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!isTransformTracking()) {
        if (!moved()) {
            clearSelection(true);
        } else {
            applyToSelection(iPoints);
            if (iBitmap && iBitmap->bitmapData()) {
                auto data = iBitmap->bitmapData();
                // The rectangle encloses the pixels that are not fully transparent, so the erase
                // touches the drawn area and not the whole view.
                data->fillRect(data->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false), 0x00000000);
            }
        }
    }
    QKShapeSelectionTool::doEndPointTracking(view, start, current, previous, msg);
}

void QKLassoSelectionTool::applyToSelection(const std::vector<Point>& points) {
    if (!points.empty()) {
        const Rectangle bounds = roundedBounds(points);
        // The polygon is built relative to the corner of its bounds, and the rectangle puts it
        // back in its place.
        drawToSelection(polygonShape(points, Point(bounds.x, bounds.y)), getShapeRect(bounds));
    }
    // points may be a reference to iPoints itself, so the clearing comes after its last use.
    iPoints.clear();
}

}  // namespace editor::tool
