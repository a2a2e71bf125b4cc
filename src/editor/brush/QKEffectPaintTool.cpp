/*
 * Paints an effect by keeping a processed copy of the layer, the effect source, and letting each
 * stamp copy from it through the brush tip. effect_PrepareBitmaps provides the copy when a stroke
 * starts, either by running the processor directly or by opening its settings panel, whose result
 * arrives later as a message. iEffectNeedsPrepare marks the copy as stale. iPaintCounter changes
 * with each new copy and is written into the undo groups of strokes, so that controlMessage can
 * tell an undo of strokes made from the present copy from other changes to the layer.
 */
#include "editor/brush/QKEffectPaintTool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/BitmapData.h"
#include "editor/brush/QKBrushStamp.h"
#include "aeris/display/Sprite.h"
#include "aeris/artwork/MovieClip.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "editor/tool/QKToolManager.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/view/NEBText.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKControlBarView.h"

namespace editor::brush {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;
using processor::QKImageProcessorManager;

namespace {

// The optional separates "not loaded yet" from "loaded but empty", so a missing resource is not
// read again at each call. Pointers and references into the vector end with resetEffectsInfos or a
// new load.
std::optional<std::vector<QKEffectPaintTool::EffectInfo>>& table() {
    static std::optional<std::vector<QKEffectPaintTool::EffectInfo>> infos;
    return infos;
}

std::string attr(const aeris::XML& xml, const char* name) { return xml.attributeIfPresent(name).value_or(""); }

}  // namespace

QKEffectPaintTool::QKEffectPaintTool() { iBrush->set_softness(1.0); }

// ---- the effect table ----

void QKEffectPaintTool::loadEffectsInfos() {
    std::vector<EffectInfo> infos;
    aeris::XML doc = neb::NEBXMLResource::getXML(FX_RESOURCE);
    if (!doc.isNull()) {
        for (const aeris::XML& e : doc.elements()) {
            EffectInfo info;
            info.id = attr(e, "id");
            info.uiname = neb::NEBLocale::getStringForKey(attr(e, "uiname"));
            info.icon = attr(e, "icon");
            info.isNative = attr(e, "native") == "true";
            info.processorID = attr(e, "processor");
            info.panelModuleID = attr(e, "panel");
            if (auto v = e.attributeIfPresent("values")) info.values = {Value(*v)};
            info.restartOnStroke = attr(e, "restartOnStroke") == "true";
            // Settings are on unless the attribute says "none", whereas the native and restart
            // flags are off unless it says "true".
            info.doSettings = attr(e, "settings") != "none";
            infos.push_back(std::move(info));
        }
    }
    table() = std::move(infos);
}

const std::vector<QKEffectPaintTool::EffectInfo>& QKEffectPaintTool::effectsInfos() {
    if (!table()) loadEffectsInfos();
    return *table();
}

void QKEffectPaintTool::resetEffectsInfos() { table().reset(); }

// An unknown id, such as one from older settings, falls back to the first effect; null comes back
// just for an empty table.
const QKEffectPaintTool::EffectInfo* QKEffectPaintTool::getEffectsInfoForIdent(const std::string& ident) {
    const auto& infos = effectsInfos();
    for (const auto& info : infos)
        if (info.id == ident) return &info;
    return infos.empty() ? nullptr : &infos.front();
}

// ---- life cycle ----

void QKEffectPaintTool::listenToUndo(bool on) {
    auto self = std::static_pointer_cast<neb::NEBObject>(shared_from_this());
    if (on)
        neb::NEBMessage::registerForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, self);
    else
        neb::NEBMessage::unregisterForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, self);
}

void QKEffectPaintTool::disposeSource() {
    if (iEffectSourceBitmap) iEffectSourceBitmap->dispose();
    iEffectSourceBitmap = nullptr;
}

void QKEffectPaintTool::activate(bool on) {
    QKEdgeBrushTool::activate(on);
    if (on) {
        iEffectNeedsPrepare = true;
        // The result is not used: the call loads the table now, so the first stroke does not have
        // to.
        getEffectsInfoForIdent(iEffectsIdent);
        listenToUndo(true);
    } else {
        disposeSource();
        listenToUndo(false);
    }
}

void QKEffectPaintTool::releaseSelectionDisplayHandler() {
    QKEdgeBrushTool::releaseSelectionDisplayHandler();
    disposeSource();
    listenToUndo(false);
}

void QKEffectPaintTool::setup() {
    QKEdgeBrushTool::setup();
    registerPickColorCursor(PICK_COLOR_CURSOR);
}

std::string QKEffectPaintTool::getCursorForPoint(app::QKEditorView& view, const Point& point) {
    if (view.get_penButtonDown()) return PICK_COLOR_CURSOR;
    return QKEdgeBrushTool::getCursorForPoint(view, point);
}

void QKEffectPaintTool::layerChanged() {
    // The flag suffices here, without a new paint number, because the next preparation raises
    // iPaintCounter itself.
    edgeAwareChanges();
    iEffectNeedsPrepare = true;
}

void QKEffectPaintTool::modelSizeChanged() {
    iEffectNeedsPrepare = true;
    // A new number disowns the strokes painted so far: undoing a group marked 5 when the counter
    // stands at 6 makes the source stale.
    ++iPaintCounter;
}

// ---- strokes ----

void QKEffectPaintTool::startPointTracking(app::QKEditorView& view, const Point& point,
                                           const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // False means there is nothing to paint from, for instance because the settings panel is about
    // to open. iStroking then holds back the move and end events too, so the base class does not
    // see half a stroke.
    iStroking = effect_PrepareBitmaps();
    if (iStroking) QKEdgeBrushTool::startPointTracking(view, point, msg);
}

void QKEffectPaintTool::currentPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                             const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (iStroking) QKEdgeBrushTool::currentPointTracking(view, start, current, previous, msg);
}

void QKEffectPaintTool::endPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                         const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (iStroking) QKEdgeBrushTool::endPointTracking(view, start, current, previous, msg);
    iStroking = false;
}

void QKEffectPaintTool::compositeBrush(const std::shared_ptr<BitmapData>& target, const Point& pos,
                                       const Rectangle& rect) {
    auto tip = get_brushBitmap();
    if (!iEffectSourceBitmap || !target || !tip) return;
    // Source and target share coordinates, so a stamp at (12.7, 8.2) reads from (12, 8). Floor,
    // unlike a cast, also rounds down left of the edge: -0.5 becomes -1, not 0. The tip is the
    // edge-aware polygon when that mode is on.
    stampThroughTip(*target, pos, *iEffectSourceBitmap, Point(std::floor(pos.x), std::floor(pos.y)), *tip, rect);
}

std::shared_ptr<neb::NEBUndoGroup> QKEffectPaintTool::doWork(app::QKModel& model) {
    // While this is above zero, controlMessage ignores undo broadcasts. One sent during the base
    // call would find the group without its marks and take the stroke for a foreign change.
    ++iOwnUndo;
    auto group = QKEdgeBrushTool::doWork(model);
    if (group) {
        Value data = group->get_data();
        if (!data.isMap()) data = Value::map({});
        data.set("isEffectPainTool", true);
        data.set("paintIdent", iPaintCounter);
        group->set_data(data);
    }
    --iOwnUndo;
    return group;
}

// ---- the effect source ----

void QKEffectPaintTool::runEffect(const EffectInfo& info, const std::shared_ptr<BitmapData>& layer) {
    auto processors = QKImageProcessorManager::get_instance();
    auto proc = processors ? processors->getProcessorForID(info.processorID) : nullptr;
    auto model = get_model();
    if (!proc || !model) return;
    const int tile = QKImageProcessorManager::TILE_SIZE;
    if (layer->width() <= tile && layer->height() <= tile) {
        // A layer that fits one tile in both directions is processed in a single run, straight
        // into the source.
        proc->process(*model, layer, iEffectSourceBitmap, std::nullopt, info.values);
        return;
    }
    // One tile at a time, each read with the processor's margin around it; a tile whose
    // run writes nothing keeps the layer's pixels.
    const int margin = std::clamp(proc->get_tilingMargin(), 0, tile / 4);
    // The margin is capped at a quarter tile, so the step is at least half a tile and the loops
    // move on. With a tile of 1000 and a margin of 50 the step is 900.
    const int step = tile - 2 * margin;
    for (int y = 0; y < layer->height(); y += step)
        for (int x = 0; x < layer->width(); x += step) {
            const Rectangle inner(x, y, std::min(step, layer->width() - x), std::min(step, layer->height() - y));
            // In that example the tile at x = 900 reads 850 to 1850, and 900 to 1800 is kept. At
            // the layer's borders the intersection cuts the margin off, so the kept part starts at
            // inner.x - outer.x: 0 for the first column, 50 for the second.
            const Rectangle outer =
                Rectangle(x - margin, y - margin, inner.width + 2 * margin, inner.height + 2 * margin)
                    .intersection(layer->rect());
            auto in = std::make_shared<BitmapData>(int(outer.width), int(outer.height), true, 0);
            // Read from the layer and not from the source under construction, so a margin holds no
            // pixels that the effect has already changed.
            in->copyPixels(layer, outer, Point(0, 0));
            auto out = in->clone();
            proc->process(*model, in, out, std::nullopt, info.values);
            iEffectSourceBitmap->copyPixels(
                out, Rectangle(inner.x - outer.x, inner.y - outer.y, inner.width, inner.height), Point(inner.x, inner.y));
            in->dispose();
            out->dispose();
        }
}

bool QKEffectPaintTool::effect_PrepareBitmaps() {
    if (!iEffectNeedsPrepare) return true;
    const EffectInfo* info = getEffectsInfoForIdent(iEffectsIdent);
    if (!info) return false;
    if (info->doSettings) {
        if (!iDelayTimer) {
            // The panel opens from a timer, after the touch that asked for it has been turned
            // down. The timer is kept until it fires, so further touches meanwhile do not start a
            // second one. Its listener holds a weak pointer, so a pending timer does not keep the
            // tool alive.
            iDelayTimer = std::make_shared<aeris::Timer>(SETTINGS_DELAY_MS, 0);
            std::weak_ptr<QKEffectPaintTool> weak = std::static_pointer_cast<QKEffectPaintTool>(shared_from_this());
            iDelayTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const std::shared_ptr<aeris::Event>&) {
                auto self = weak.lock();
                if (!self || !self->iDelayTimer) return;
                self->iDelayTimer->stop();
                self->iDelayTimer = nullptr;
                self->effectsSettings();
            });
            iDelayTimer->start();
        }
        return false;
    }
    auto model = get_model();
    auto layer = get_currLayer();
    if (!model || !layer) return false;
    disposeSource();
    const bool big = model->isBigMode();
    auto manager = model->layerManager();
    // In big mode the lock taken here is given back further down, so no return may be added in
    // between.
    auto pixels = big ? manager->lockLayerBigBitmapData(*layer) : layer->bitmapData();
    if (pixels) {
        // The layer's own pixels wherever the effect writes nothing.
        iEffectSourceBitmap = pixels->clone();
        runEffect(*info, pixels);
    }
    ++iPaintCounter;
    // With the flag lowered, later strokes copy from the same source, and painting twice over a
    // spot does not apply the effect twice. A restarting effect leaves it up, so each stroke
    // processes the layer with the earlier strokes in it.
    if (!info->restartOnStroke) iEffectNeedsPrepare = false;
    if (big) manager->unlockLayerBigBitmapData(*layer, false);
    return static_cast<bool>(iEffectSourceBitmap);
}

void QKEffectPaintTool::effectsSettings() {
    const EffectInfo* info = getEffectsInfoForIdent(iEffectsIdent);
    auto processors = QKImageProcessorManager::get_instance();
    auto model = get_model();
    if (!info || !processors || !model) return;
    auto proc = std::dynamic_pointer_cast<processor::QKPanelImageProcessor>(processors->getProcessorForID(info->processorID));
    if (!proc) return;
    model->setupWorkingRect();
    // Stays raised while the panel is open, so a cancelled panel leaves the source stale and the
    // next stroke prepares again.
    iEffectNeedsPrepare = true;
    ++iPaintCounter;
    // Both settings are made on the shared processor manager: the filter records no undo, and its
    // messages come to this tool. They hold until restoreProcessorManager, so the apply branch and
    // the cancel branch of controlMessage must both call it.
    processors->set_createUndos(false);
    processors->set_specialDelegate(std::static_pointer_cast<neb::NEBMessageHandler>(shared_from_this()));
    processors->startUIFilter(model, proc, nullptr);
}

void QKEffectPaintTool::restoreProcessorManager() {
    if (auto processors = QKImageProcessorManager::get_instance()) {
        processors->set_createUndos(true);
        processors->set_specialDelegate(nullptr);
    }
}

void QKEffectPaintTool::effectsMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // The prefix "effectIndex_" is 12 characters long, so "effectIndex_3" gives 3, the position in
    // the table that setupPanel numbered. The caller has checked the prefix, which keeps substr
    // within the string.
    const int index = std::atoi(message->get_selector().substr(12).c_str());
    const auto& infos = effectsInfos();
    if (index < 0 || index >= static_cast<int>(infos.size())) return;
    iEffectsIdent = infos[static_cast<std::size_t>(index)].id;
    iEffectNeedsPrepare = true;
    ++iPaintCounter;
    settingsChanged();
    auto processors = QKImageProcessorManager::get_instance();
    auto proc = processors ? processors->getProcessorForID(infos[static_cast<std::size_t>(index)].processorID) : nullptr;
    // An effect with a panel asks for its settings right after being chosen; others wait for the
    // next stroke to be prepared.
    if (std::dynamic_pointer_cast<processor::QKPanelImageProcessor>(proc)) effectsSettings();
}

bool QKEffectPaintTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "basePanelButtonClick") return true;
    if (selector == neb::NEBUndoManager::SELECTOR_UNDOCHANGED) {
        auto model = get_model();
        auto group = message->get_data().get("undoGroup").asObject<neb::NEBUndoGroup>();
        // The broadcast can come from another document's undo manager, hence the comparison with
        // this model's own.
        if (iOwnUndo == 0 && model && message->get_sender() == model->undoManager() && group) {
            Value data = group->get_data();
            // Undoing or redoing a stroke painted from the present source leaves that source
            // valid, since it was taken before the stroke. Any other group may have changed the
            // layer's pixels, so the source has to be made again.
            const bool ours = data.isMap() && data.get("isEffectPainTool").isBool() &&
                              data.get("paintIdent").isNumber() && data.get("paintIdent").asInt() == iPaintCounter;
            if (!ours) iEffectNeedsPrepare = true;
        }
        return true;
    }
    if (selector == QKImageProcessorManager::FILTER_APPLY_DONE_SELECTOR) {
        auto model = get_model();
        // The panel's result lies in the manager's working bitmap, which other code reuses, so it
        // is cloned before endPreviewBitmap is called. The working rectangle passed there is the
        // one effectsSettings set up.
        disposeSource();
        if (model && model->layerManager()->workingBitmapData())
            iEffectSourceBitmap = model->layerManager()->workingBitmapData()->clone();
        if (model) model->layerManager()->endPreviewBitmap(model->workingRect());
        restoreProcessorManager();
        iEffectNeedsPrepare = false;
        return true;
    }
    if (selector == QKImageProcessorManager::CANCEL_FILTER_SELECTOR) {
        restoreProcessorManager();
        return true;
    }
    if (selector.rfind("effectIndex_", 0) == 0) {
        effectsMessage(message);
        return true;
    }
    return QKEdgeBrushTool::controlMessage(message);
}

// ---- bar and chooser ----

void QKEffectPaintTool::setupSettingsBar(::ui::QKControlBarView& bar) {
    QKEdgeBrushTool::setupSettingsBar(bar);
    if (iBrush->get_doesSpray()) return;
    auto self = std::static_pointer_cast<QKEffectPaintTool>(shared_from_this());
    bar.insertControlAt(1, Value(nullptr), ::ui::QKControlBarView::TYPE_PAINTEFFECT, "effects",
                        neb::NEBLocale::getStringForKey("$$$/QKEffectPaintTool/Effect=Effect"), nullptr,
                        Value::array({Value(self), Value(iBrushIconSprite)}), 0);
}

void QKEffectPaintTool::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    if (!panel || panel->get_refID() != "effectChooser") return QKEdgeBrushTool::setupPanel(panel);
    auto list = std::dynamic_pointer_cast<::ui::QKColumnListPanelModule>(panel);
    if (!list) return;
    auto refs = list->get_refDispatcher();
    if (auto title = std::dynamic_pointer_cast<neb::NEBText>(refs ? refs->getReference(Value("titleText")) : nullptr)) {
        title->set_text(neb::NEBLocale::getStringForKey("$$$/PaintTool/Effects=Effects"));
        title->refreshGraphics();
    }
    auto model = get_model();
    auto container = model ? model->containerView() : nullptr;
    // Four columns when the container is wider than high, three otherwise, also when there is no
    // container.
    if (list->get_listView())
        list->get_listView()->set_columnCount(container && container->get_width() > container->get_height() ? 4 : 3);
    // Emptied first, so that setting up the same panel again does not list the effects twice.
    list->removeAllItems();
    auto wrapper = extension::QKExtensionWrapper::get_instance();
    const bool gl = wrapper && wrapper->isAvailable("gl");
    auto self = std::static_pointer_cast<neb::NEBObject>(shared_from_this());
    const auto& infos = effectsInfos();
    // The selector carries the table position, so the table must not be reloaded with another
    // order while the list is shown.
    for (std::size_t i = 0; i < infos.size(); ++i)
        list->addItem(infos[i].id, infos[i].uiname, infos[i].icon, "effectIndex_" + std::to_string(i), self, Value(self),
                      infos[i].isNative && !gl);
}

void QKEffectPaintTool::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    if (!panel || panel->get_refID() != "effectChooser") QKEdgeBrushTool::closePanel(panel);
}

void QKEffectPaintTool::settingsFromXML(const aeris::XML& xml) {
    QKEdgeBrushTool::settingsFromXML(xml);
    // The id is stored unchecked and written back as it is, so an id missing from the table
    // survives loading and saving while the first effect stands in for it.
    if (auto v = xml.attributeIfPresent("effectID")) iEffectsIdent = *v;
}

void QKEffectPaintTool::settingsToXML(aeris::XML& xml) {
    QKEdgeBrushTool::settingsToXML(xml);
    xml.setAttribute("effectID", iEffectsIdent);
}

}  // namespace editor::brush
