/*
 * Sends the brush tool's drawing calls to the base class or, in edge-aware mode, to the polygon
 * stamp. Whatever makes the edge map stale drops it and raises a flag; rebuildEdgeBitmap does the
 * costly work later, on the next frame or at a stroke's start, whichever comes first. The brush's
 * values live in iBrush, and syncEdgeBrush must copy them before the stamp is built. Stamps are
 * composited through virtual methods, so a derived tool can change what they paint and keep the
 * edge tracking.
 */
#include "editor/brush/QKEdgeAwareBrushTool.h"

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/tool/QKToolManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"

namespace editor::brush {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

void QKEdgeBrushTool::syncEdgeBrush() {
    iEdge.setBrush(iBrush->get_size(), iBrush->get_softness(), iBrush->get_flow(), getDrawingColor());
}

int QKEdgeBrushTool::get_minSteps() const { return iBrush->minSteps(iEdgeAware); }

std::shared_ptr<aeris::BitmapData> QKEdgeBrushTool::get_brushBitmap() const {
    return iEdgeAware ? iEdge.brushBitmap() : QKBrushTool::get_brushBitmap();
}

void QKEdgeBrushTool::postCreate() {
    QKBrushTool::postCreate();
    syncEdgeBrush();
    iEdge.initPointArray(Point(iBrush->get_size() / 2, iBrush->get_size() / 2));
    iEdge.buildEdgeBrush();
}

void QKEdgeBrushTool::activate(bool on) {
    QKBrushTool::activate(on);
    if (on) {
        if (iEdgeAware) iNeedsEdgeAwareRebuild = true;
        updateBrushCursor();
    } else {
        iEdge.dropEdgeBitmap();
    }
}

void QKEdgeBrushTool::modelStartsModal() {
    QKBrushTool::modelStartsModal();
    switchEdgeAwareOff();
}

void QKEdgeBrushTool::handleEnterFrame() {
    QKBrushTool::handleEnterFrame();
    rebuildEdgeBitmap();
}

void QKEdgeBrushTool::panZoomDidChange() { edgeAwareChanges(); }

void QKEdgeBrushTool::layerChanged() { edgeAwareChanges(); }

void QKEdgeBrushTool::setEdgeAware(bool on) {
    iEdgeAware = on;
    edgeAwareChanges();
}

void QKEdgeBrushTool::edgeAwareChanges() {
    // The old map goes at once, so no ray can follow edges of a layer or view that has changed;
    // until the rebuild the rays grow freely.
    iEdge.dropEdgeBitmap();
    if (iEdgeAware) iNeedsEdgeAwareRebuild = true;
}

void QKEdgeBrushTool::switchEdgeAwareOff() {
    setEdgeAware(false);
    auto manager = get_toolmanager();
    auto bar = manager ? manager->get_settingsBar() : nullptr;
    if (!bar) return;
    const int index = bar->getItemFromSelector(SELECTOR_EDGE_AWARE);
    // A spraying brush gets no check box in setupSettingsBar, so a negative index is an ordinary
    // case here, not an error.
    if (index < 0) return;
    bar->setControlValues(index, Value::array({false, true}));
    bar->updateItem(index);
}

void QKEdgeBrushTool::rebuildEdgeBitmap() {
    if (!iNeedsEdgeAwareRebuild) return;
    // Lowered before the work, so the per-frame call from handleEnterFrame costs nothing
    // afterwards, and several changes between two frames lead to a single rebuild.
    iNeedsEdgeAwareRebuild = false;
    syncEdgeBrush();
    auto model = get_model();
    auto manager = model ? model->layerManager() : nullptr;
    auto layer = manager ? manager->currentLayer() : nullptr;
    // Without a layer the rays grow freely.
    if (!layer || !layer->bitmapData()) return buildEdgeBrush();
    // The manager's working bitmap serves as scratch and comes back cleared, so whatever it held
    // before this call is lost.
    iEdge.rebuildEdgeBitmap(layer->bitmapData(), manager->workingBitmapData());
}

void QKEdgeBrushTool::buildEdgeBrush() {
    syncEdgeBrush();
    iEdge.buildEdgeBrush();
}

void QKEdgeBrushTool::updateEdgeBrush() { iEdge.updateEdgeBrush(); }

void QKEdgeBrushTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                         const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (iEdgeAware) {
        // A pending rebuild comes first, so that the stroke's samples meet a current map. The sync
        // brings in a colour changed since the last build, and startStroke redraws the stamp with
        // it. All this precedes the base call, which would otherwise begin with the outline the
        // last stroke ended with.
        rebuildEdgeBitmap();
        syncEdgeBrush();
        iEdge.startStroke();
    }
    QKBrushTool::startPointTracking(view, point, msg);
}

void QKEdgeBrushTool::brushChanged() {
    QKBrushTool::brushChanged();
    // Skipping this with the mode off loses nothing: switching it on raises the rebuild flag, and
    // rebuildEdgeBitmap copies the brush anew.
    if (iEdgeAware) buildEdgeBrush();
}

void QKEdgeBrushTool::drawBrush(const std::shared_ptr<aeris::BitmapData>& bits, const Point& point) {
    if (!iEdgeAware) return QKBrushTool::drawBrush(bits, point);
    const Point dest = iEdge.firstStampPosition(point);
    if (bits && iEdge.brushBitmap())
        bits->copyPixels(iEdge.brushBitmap(), iEdge.brushBitmap()->rect(), dest, nullptr, std::nullopt, true);
    alterRect(dest);
}

Point QKEdgeBrushTool::doDrawFromTo(const std::shared_ptr<aeris::BitmapData>& bits, const Point& from,
                                    const Point& to) {
    if (!iEdgeAware) return QKBrushTool::doDrawFromTo(bits, from, to);
    auto model = get_model();
    std::optional<aeris::Matrix> toEdgeMap;
    // In big mode the stroke's points are full-resolution pixels while the map is made from the
    // layer's display bitmap, so samples are mapped before the lookup. Stamp positions stay
    // unmapped.
    if (model && model->isBigMode() && model->layerManager()) toEdgeMap = model->layerManager()->bigToDisplayMatrix();
    return iEdge.drawFromTo(
        from, to,
        [&](const Point& u, const Rectangle& rect) {
            if (iPenEraser)
                compositeEraseBrush(bits, u, rect);
            else
                compositeBrush(bits, u, rect);
            alterRect(u);
        },
        toEdgeMap);
}

void QKEdgeBrushTool::compositeEraseBrush(const std::shared_ptr<aeris::BitmapData>& bits, const Point& pos,
                                          const Rectangle& rect) {
    if (!iEdgeAware) return QKBrushTool::compositeEraseBrush(bits, pos, rect);
    compositeBrush(bits, pos, rect);
}

void QKEdgeBrushTool::compositeBrush(const std::shared_ptr<aeris::BitmapData>& bits, const Point& pos,
                                     const Rectangle& rect) {
    if (!iEdgeAware) return QKBrushTool::compositeBrush(bits, pos, rect);
    if (bits && iEdge.brushBitmap()) bits->copyPixels(iEdge.brushBitmap(), rect, pos, nullptr, std::nullopt, true);
}

bool QKEdgeBrushTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != SELECTOR_EDGE_AWARE) return QKBrushTool::controlMessage(message);
    setEdgeAware(message->get_data().get("selected").asBool());
    settingsChanged();
    // Rebuilt here without waiting for the next frame, so the stamp matches the mode when the
    // message returns.
    rebuildEdgeBitmap();
    return true;
}

void QKEdgeBrushTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    QKBrushTool::setupSettingsBar(bar);
    if (iBrush->get_doesSpray()) return;
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_CHECKBOX, SELECTOR_EDGE_AWARE,
                   neb::NEBLocale::getStringForKey("$$$/QKBrushTool/Edge Aware=Edge Aware"), nullptr,
                   Value::array({iEdgeAware, true}), 0);
}

void QKEdgeBrushTool::settingsFromXML(const aeris::XML& xml) {
    QKBrushTool::settingsFromXML(xml);
    // A missing attribute keeps the present state, and a value other than "true" turns the mode
    // off. No rebuild is requested here; activate does that.
    if (auto v = xml.attributeIfPresent("edgeAware")) iEdgeAware = *v == "true";
}

void QKEdgeBrushTool::settingsToXML(aeris::XML& xml) {
    QKBrushTool::settingsToXML(xml);
    xml.setAttribute("edgeAware", iEdgeAware ? "true" : "false");
}

void QKEdgeBrushTool::registerPickColorCursor(const char* name) {
    auto view = editorView();
    if (!view) return;
    auto image = neb::NEBImageResource::loadImage("qkCursorPickColor");
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return;
    auto cursor = std::make_shared<aeris::Sprite>();
    cursor->addChild(clip);
    view->registerCursor(name, cursor);
}

}  // namespace editor::brush
