/*
 * Paints by copying pixels of the current layer from a source point the user picks. iOffsetSetMode
 * drives it: in SET the next touch picks the source, in GO the source is known and marked by a
 * cross, in NONE strokes paint. iOffset changes meaning on the way: in GO it is the source point
 * in bitmap coordinates, and the touch that starts painting turns it into the distance from
 * painted point to source. Touches reach the base brush in NONE alone, so a pick never starts a
 * stroke.
 */
#include "editor/brush/QKCloneTool.h"

#include <cmath>

#include "aeris/display/BitmapData.h"
#include "editor/brush/QKBrushStamp.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/tool/QKToolManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarHandlers.h"
#include "ui/QKControlBarView.h"

namespace editor::brush {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

namespace {

Value toggleValues(bool selected) {
    return Value::array({Value(::ui::QKButtonBarHandler::TYPE_TOGGLE), Value(true), Value(selected)});
}

// The cross and circle of the source mark, in one line style.
void drawCross(aeris::Graphics& g, const Point& p) {
    // The arms run 8 back and 9 forward, so their middle is at p + 0.5, where the circle has its
    // centre.
    g.moveTo(p.x, p.y - 8);
    g.lineTo(p.x, p.y + 9);
    g.moveTo(p.x - 8, p.y);
    g.lineTo(p.x + 9, p.y);
    g.drawCircle(p.x + 0.5, p.y + 0.5, 9);
}

}  // namespace

void QKCloneTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    QKBrushTool::setupSettingsBar(bar);
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_BUTTON, SELECTOR_OFFSET_BUTTON,
                   neb::NEBLocale::getStringForKey("$$$/QKCloneTool/Source=Source"),
                   neb::NEBImageResource::loadImage("settingsSpotTarget"), toggleValues(true), 0);
}

void QKCloneTool::showButtonSelected(bool selected) {
    auto manager = get_toolmanager();
    auto bar = manager ? manager->get_settingsBar() : nullptr;
    if (!bar) return;
    bar->setControlValues(1, toggleValues(selected));
    bar->updateItem(1);
}

// Leaving the tool wipes the cross from the view's sprite but keeps the mode and iOffset, so a
// source picked earlier is marked again on return.
void QKCloneTool::activate(bool on) {
    QKBrushTool::activate(on);
    auto view = editorView();
    if (on) {
        showButtonSelected(iOffsetSetMode == OFFSET_SET_MODE_SET);
        if (view && iOffsetSetMode == OFFSET_SET_MODE_GO) showSourceCross(*view, true);
    } else if (view) {
        showSourceCross(*view, false);
    }
}

std::string QKCloneTool::getCursorForPoint(app::QKEditorView& view, const Point& point) {
    // A held pen button shows the cross too, because a touch made with it picks a source.
    if (iOffsetSetMode == OFFSET_SET_MODE_SET || view.get_penButtonDown()) return app::QKEditorView::CURSOR_NAME_CROSS;
    return QKBrushTool::getCursorForPoint(view, point);
}

void QKCloneTool::updateBrushCursor() {
    double zoom = 1;
    if (auto model = get_model(); model && model->editorView()) zoom = model->editorView()->zoomFactor;
    else if (auto view = editorView()) zoom = view->get_zoomFactor();
    const double r = iBrush->get_size() / 2 * zoom;
    // The circle is drawn around the sprite's origin, so the source mark sits at the distance
    // scaled to the view: an offset of -7.3 at zoom 1.5 is -10.95, floored to -11.
    const Point t(std::floor(iOffset.x * zoom), std::floor(iOffset.y * zoom));
    aeris::Graphics& g = iBrushCursorSprite->graphics();
    g.clear();
    auto pass = [&](double thickness, std::uint32_t colour, double alpha) {
        g.lineStyle(thickness, colour, alpha, false, "normal", "", "", 3);
        g.drawCircle(0, 0, r);
        // The mark needs iOffset as a distance; in GO it holds a point, and showSourceCross draws
        // that one instead.
        if (iOffsetSetMode != OFFSET_SET_MODE_NONE) return;
        g.moveTo(t.x, t.y - 6);
        g.lineTo(t.x, t.y + 7);
        g.moveTo(t.x - 6, t.y);
        g.lineTo(t.x + 7, t.y);
    };
    // The wide light pass goes first and the thin dark one over it, so the outline shows on dark
    // and light pictures alike.
    pass(3, 0xFFFFFF, 0.5);
    pass(1, 0x000000, 0.9);
}

void QKCloneTool::showSourceCross(app::QKEditorView& view, bool show) {
    auto sprite = view.get_tempTrackSprite();
    if (!sprite) return;
    aeris::Graphics& g = sprite->graphics();
    // Clearing comes before the test of show, so hiding is just this clear and repeated calls do
    // not pile up crosses.
    g.clear();
    if (!show) return;
    Point p = view.bitmapToViewPoint(iOffset);
    p = Point(std::floor(p.x), std::floor(p.y));
    g.lineStyle(3, 0xFFFFFF, 0.8, false, "normal", "", "", 3);
    drawCross(g, p);
    g.lineStyle(1, 0x000000, 0.9, false, "normal", "", "", 3);
    drawCross(g, p);
}

void QKCloneTool::panZoomChanged() {
    QKBrushTool::panZoomChanged();
    // The cross is drawn in view coordinates while iOffset is a bitmap point, so each pan or zoom
    // has to place it anew.
    if (iOffsetSetMode != OFFSET_SET_MODE_GO) return;
    if (auto view = editorView()) showSourceCross(*view, true);
}

void QKCloneTool::compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const Point& pos,
                                 const Rectangle& rect) {
    auto model = get_model();
    auto layer = get_currLayer();
    auto tip = get_brushBitmap();
    // These returns stand before the lock below, so a big-mode lock is always followed by its
    // unlock.
    if (!model || !layer || !tip || !target) return;
    const bool big = model->isBigMode();
    auto manager = model->layerManager();
    // The pixels come from the layer, not from the target, so stamps that are still only in the
    // working bitmap are not copied again.
    auto source = big ? manager->lockLayerBigBitmapData(*layer) : layer->bitmapData();
    if (source) {
        const Point from(std::floor(pos.x + iOffset.x), std::floor(pos.y + iOffset.y));
        stampThroughTip(*target, pos, *source, from, *tip, rect);
    }
    if (big) manager->unlockLayerBigBitmapData(*layer, false);
}

void QKCloneTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                     const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // The pen button overrides the mode, even with a source already picked: this touch then picks
    // a new one and paints nothing.
    if (iPenButtonDown) iOffsetSetMode = OFFSET_SET_MODE_SET;
    if (iOffsetSetMode == OFFSET_SET_MODE_GO) {
        showSourceCross(view, false);
        // A source at (100, 80) and a first touch at (300, 200) give (-200, -120); a stamp at
        // (290, 190) then reads from (90, 70). Later strokes keep this distance until a new pick.
        iOffset = Point(iOffset.x - point.x, iOffset.y - point.y);
        // Set before updateBrushCursor, which draws the source mark in this mode only, and before
        // the test below, which lets the same touch start the stroke.
        iOffsetSetMode = OFFSET_SET_MODE_NONE;
        updateBrushCursor();
    }
    if (iOffsetSetMode == OFFSET_SET_MODE_NONE) QKBrushTool::startPointTracking(view, point, msg);
}

void QKCloneTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                       const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (iOffsetSetMode == OFFSET_SET_MODE_NONE) QKBrushTool::currentPointTracking(view, start, current, previous, msg);
}

void QKCloneTool::endPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                   const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (iOffsetSetMode == OFFSET_SET_MODE_SET) {
        // The point where the touch ends counts, so the user can slide to the exact spot before
        // lifting.
        iOffset = current;
        iOffsetSetMode = OFFSET_SET_MODE_GO;
        showButtonSelected(false);
        updateBrushCursor();
        showSourceCross(view, true);
        // The base tool was given no start for this touch, so it must not get the end either.
        return;
    }
    if (iOffsetSetMode == OFFSET_SET_MODE_NONE) QKBrushTool::endPointTracking(view, start, current, previous, msg);
}

bool QKCloneTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != SELECTOR_OFFSET_BUTTON) return QKBrushTool::controlMessage(message);
    // Answered before anything changes: a test message must leave the mode alone.
    if (message->get_isTestMessage()) return true;
    iOffsetSetMode = message->get_data().get("selected").asBool() ? OFFSET_SET_MODE_SET : OFFSET_SET_MODE_NONE;
    updateBrushCursor();
    // getCursorForPoint depends on the mode, so the view's cursor is updated along with the brush
    // outline.
    if (auto view = editorView()) view->updateCursor();
    return true;
}

}  // namespace editor::brush
