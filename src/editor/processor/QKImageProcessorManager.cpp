/*
 * Runs image processors on a document's current layer and turns their output into an undoable
 * layer change. Small or untiled work is done within the call, from process() or from pixels
 * already in the working bitmap. Big documents with a tiling processor are worked through one tile
 * per ENTER_FRAME event, with iFilterApplyInfo holding the progress and barring a second run. GPU
 * filters instead read the rendered canvas back through the compositor. A tiled run locks the
 * layer and the working bitmap when it starts, so finishTiledRun() and abortTiledRun() must both
 * release them and stop the frame events.
 */
#include "editor/processor/QKImageProcessorManager.h"

#include "aeris/core/Event.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Shape.h"
#include "editor/app/QKBaseTumulusHandler.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "editor/processor/QKProcessorPixels.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "utils/QKDebugOutput.h"

namespace editor::processor {

namespace {
// The one slot that instance() and install() share. Being a function-local static, it is made on
// first use, so it does not depend on the initialisation order of other globals.
std::shared_ptr<QKProcessorHost>& hostSlot() {
    static std::shared_ptr<QKProcessorHost> host;
    return host;
}
}  // namespace

namespace {

// Neighbouring tiles overlap by twice the margin, because they advance by step and not by
// TILE_SIZE. Supposing a TILE_SIZE of 100 and a margin of 10, step is 80: a width of 250 puts
// tiles at x 0, 80, 160 and 240, with widths 100, 100, 90 and 10.
aeris::Rectangle tileRect(int width, int height, int margin, int xIdx, int yIdx) {
    const int step = QKImageProcessorManager::TILE_SIZE - 2 * margin;
    const int x = xIdx * step;
    const int y = yIdx * step;
    return aeris::Rectangle(x, y, std::min(QKImageProcessorManager::TILE_SIZE, width - x),
                            std::min(QKImageProcessorManager::TILE_SIZE, height - y));
}

// A document that fits one tile has no neighbours to overlap, so its margin drops to 0. Exceeding
// TILE_SIZE in one direction is enough to bring the margin back for both.
int tileMargin(int width, int height, int tilingMargin) {
    return width <= QKImageProcessorManager::TILE_SIZE && height <= QKImageProcessorManager::TILE_SIZE ? 0
                                                                                                       : tilingMargin;
}

// Rounds up, so a partial step still gets a tile: with a step of 80, a size of 250 gives (250 +
// 79) / 80 = 4. Twice the margin must stay below TILE_SIZE, or step is no longer a positive
// divisor. It must use the same step as tileRect(), or the tiles would not match the count.
int tileCount(int size, int margin) {
    const int step = QKImageProcessorManager::TILE_SIZE - 2 * margin;
    return (size + step - 1) / step;
}

}  // namespace

// Creates the default host only when none is installed. Installing null therefore brings the
// default back at the next call.
std::shared_ptr<QKProcessorHost> QKProcessorHost::instance() {
    auto& host = hostSlot();
    if (!host) host = std::make_shared<QKProcessorHost>();
    return host;
}

void QKProcessorHost::install(const std::shared_ptr<QKProcessorHost>& host) { hostSlot() = host; }

void QKProcessorHost::debugStr(const std::string& text, bool) { utils::QKDebugOutput::debugStr(text); }

QKImageProcessorManager::QKImageProcessorManager() = default;
QKImageProcessorManager::~QKImageProcessorManager() = default;

// The manager must already be owned by a shared_ptr here, since shared_from_this() throws
// otherwise. A manager constructed later takes over cInstance.
void QKImageProcessorManager::construct(const aeris::XML& xml) {
    neb::NEBModule::construct(xml);
    cInstance = std::static_pointer_cast<QKImageProcessorManager>(shared_from_this());
}

void QKImageProcessorManager::readXML() {
    // The processors only: the resource holds no windows or menus. A processor whose class
    // is not built into this application is left out with a line in the debug console, so
    // that the others stay usable.
    neb::NEBMessageHandler::readXML();
    // Counted by element name, so a class used by many processors gives one console line and not
    // one for each.
    std::map<std::string, int> missing;
    for (const aeris::XML& group : iXML.elements("objects")) {
        for (const aeris::XML& child : group.elements()) {
            const neb::NEBClass* cls = neb::NEBClasses::classForName(child.localName());
            // Only a known class that cannot be constructed is skipped; a name without a class
            // entry still goes to createObjectFromXML(), and a null result is not listed.
            if (cls && !cls->canConstruct()) {
                ++missing[child.localName()];
                continue;
            }
            if (auto object = neb::NEBCoreUtils::createObjectFromXML(child)) iObjectList.push_back(object);
        }
    }
    for (const auto& [name, count] : missing)
        QKProcessorHost::instance()->debugStr("imageProcessorManager: " + std::to_string(count) + " processors of <" +
                                              name + "> left out: the class is not built");
}

void QKImageProcessorManager::postCreate() {
    neb::NEBModule::postCreate();
    if (!iXML.isNull()) {
        const std::string dispatcherID = iXML.attribute("refDispatcher");
        if (!dispatcherID.empty())
            iReferenceDispatcher =
                std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(neb::NEBCoreUtils::getObjectForID(dispatcherID));
    }
    // Rebuilt from the object list, keeping its order and passing over objects that are not
    // processors. The processors' link back to the manager is not set here; they resolve it in
    // their own postCreate().
    iProcessorList.clear();
    for (const auto& object : get_objectList())
        if (auto processor = std::dynamic_pointer_cast<QKImageProcessor>(object)) iProcessorList.push_back(processor);
}

bool QKImageProcessorManager::controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) { return false; }

// Replaces the whole list and, unlike postCreate(), sets the link back to this manager on each
// processor. Entries must not be null.
void QKImageProcessorManager::setProcessorList(const std::vector<QKImageProcessorPtr>& processors) {
    iProcessorList = processors;
    auto self = std::static_pointer_cast<QKImageProcessorManager>(shared_from_this());
    for (const auto& processor : iProcessorList) processor->set_processormanager(self);
}

// With duplicate ids the first processor in list order wins; an unknown id gives null.
QKImageProcessorPtr QKImageProcessorManager::getProcessorForID(const std::string& id) const {
    for (const auto& processor : iProcessorList)
        if (processor->get_id() == id) return processor;
    return nullptr;
}

// The abort comes first because it still calls the processor's endTilingProcess(), which may need
// the data that cleanupModelData() then drops.
void QKImageProcessorManager::cleanupProcessors() {
    if (iFilterApplyInfo) abortTiledRun("applyFilter(): the document closed during the run");
    if (iReferenceDispatcher) iReferenceDispatcher->set_delegate(nullptr);
    for (const auto& processor : iProcessorList) processor->cleanupModelData();
}

namespace {

// Makes the working bitmap on demand. The answer can still be null, without a layer manager or
// when the setup leaves no bitmap.
std::shared_ptr<aeris::BitmapData> workingBitmapOf(app::QKModel& model) {
    auto layers = model.layerManager();
    if (!layers) return nullptr;
    if (!layers->workingBitmapData()) layers->setupWorkingBitmap();
    return layers->workingBitmapData();
}

// An empty selection counts as no selection, so filters then affect the whole layer instead of
// nothing.
bool selectionUsed(app::QKModel& model) { return model.selection() && !model.selection()->empty(); }

}  // namespace

void QKImageProcessorManager::clearCurrentProcessor(app::QKModel& model) {
    if (auto view = model.editorView()) {
        view->setCurrentProcessor(nullptr);
        view->updateCursor();
    }
}

void QKImageProcessorManager::startUIFilter(const std::shared_ptr<app::QKModel>& model,
                                            const std::shared_ptr<QKPanelImageProcessor>& processor,
                                            const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!model || !processor) return;
    if (processor->get_wantsTouch()) {
        if (auto view = model->editorView()) {
            view->setCurrentProcessor(processor);
            view->updateCursor();
        }
    }
    // The bar must be set up before getCustomBarView() is asked for it on the next line.
    processor->setupBarView();
    model->setModalTopBar(processor->getCustomBarView());
    if (iReferenceDispatcher) iReferenceDispatcher->set_delegate(processor);
    processor->setupMaps(*model);
    model->layerManager()->beginPreviewBitmap(processor->get_needsShrinkPreview(), processor->get_shrinkSize());
    model->setupWorkingRect();
    if (auto tools = model->toolManager())
        if (auto tool = tools->currentTool()) tool->imageProcessorStarts();
    // Called once the bar, maps, preview bitmap and working rectangle are ready, so the
    // processor's panel can rely on them. Fitting the canvas beside the panels has to follow, when
    // the panels exist.
    processor->startUI(model, module);
    panelkit::fitCanvasBesidePanels(model);
}

// The layer itself is not touched here: the preview is ended and the processor detached from the
// view before the delegate, if it is still alive, hears of the cancel.
void QKImageProcessorManager::cancelFilter(app::QKModel& model, const QKImageProcessorPtr& processor) {
    model.layerManager()->endPreviewBitmap(model.workingRect());
    clearCurrentProcessor(model);
    if (auto delegate = iSpecialDelegate.lock())
        neb::NEBControlMessage::send(delegate, CANCEL_FILTER_SELECTOR, processor);
}

// Unlike startUIFilter(), it begins no preview bitmap and sets up no maps or top bar. The view,
// when there is one, enters GPU mode after the processor's interface has started.
void QKImageProcessorManager::startGPUUIFilter(const std::shared_ptr<app::QKModel>& model,
                                               const std::shared_ptr<QKPanelImageProcessor>& processor,
                                               const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!model || !processor) return;
    auto view = model->editorView();
    if (processor->get_wantsTouch() && view) {
        view->setCurrentProcessor(processor);
        view->updateCursor();
    }
    if (auto tools = model->toolManager())
        if (auto tool = tools->currentTool()) tool->imageProcessorStarts();
    processor->startUI(model, module);
    if (view) view->startGPUMode();
    panelkit::fitCanvasBesidePanels(model);
}

// Success or failure, the method ends by leaving GPU mode and detaching the processor. It sends no
// done or cancel message, so callers cannot wait for one.
void QKImageProcessorManager::applyGPUFilter(const std::shared_ptr<app::QKModel>& model,
                                             const QKImageProcessorPtr& processor) {
    if (!model || !processor) return;
    auto compositor = app::QKBaseTumulusHandler::get_instance();
    auto view = model->editorView();
    app::QKLayerPtr layer = model->layerManager()->currentLayer();
    if (!compositor->isAvailable() || !view || !view->gpuMode || !layer) {
        // An empty read-back would replace the layer with nothing.
        QKProcessorHost::instance()->debugStr("applyGPUFilter(): the canvas is not in GPU mode");
    } else {
        // Starts transparent and at document size, so the rendered pixels line up with the layer
        // and with the selection.
        auto bitmap = std::make_shared<aeris::BitmapData>(model->width(), model->height(), true, 0);
        compositor->renderFilterToBitmap(bitmap);
        bool kept = true;
        if (selectionUsed(*model)) {
            // The original pixels are needed only to restore what lies outside the selection, so
            // without a selection the layer is not locked at all. The unlock below runs even when
            // the lock gave no pixels.
            auto pixels = layer->lockBigBitmapData();
            // Unreadable: what lies outside the selection is not known, so nothing is taken.
            kept = pixels != nullptr;
            if (kept) QKProcessorPixels::keepOutsideSelection(pixels, bitmap, model->selection()->bitmapData());
            layer->unlockBigBitmapData(false);
        }
        if (kept) {
            // An undo group is opened only after the pixels are known to be good, so a failed read
            // leaves no empty undo step.
            auto group = model->undoManager()->createGroup(processor->getUndoTitle());
            model->takeSimpleLayerBitmap(layer, bitmap, bitmap->rect(), group);
            group->submit();
        } else {
            QKProcessorHost::instance()->debugStr("applyGPUFilter(): the layer could not be read");
        }
        bitmap->dispose();
    }
    if (view) view->stopGPUMode();
    clearCurrentProcessor(*model);
}

void QKImageProcessorManager::cancelGPUFilter(app::QKModel& model, const QKImageProcessorPtr&) {
    if (auto view = model.editorView()) view->stopGPUMode();
    clearCurrentProcessor(model);
}

// The target hears first, then the special delegate; both get the manager as the message's
// argument. A null target or an expired delegate is passed over.
void QKImageProcessorManager::sendApplyDone(const neb::NEBObjectPtr& target) {
    auto self = std::static_pointer_cast<neb::NEBObject>(shared_from_this());
    if (target) neb::NEBControlMessage::send(target, FILTER_APPLY_DONE_SELECTOR, self);
    if (auto delegate = iSpecialDelegate.lock())
        neb::NEBControlMessage::send(delegate, FILTER_APPLY_DONE_SELECTOR, self);
}

// May return before the work is done: a tiled run only begins here, and its end is reported later
// through sendApplyDone() or the cancel message. Otherwise the working bitmap is taken as the
// finished result, except for a processor with a shrunken preview.
void QKImageProcessorManager::applyFilter(const std::shared_ptr<app::QKModel>& model,
                                          const QKImageProcessorPtr& processor, bool copyLayer, bool applySelection) {
    if (!model || !processor) return;
    auto layers = model->layerManager();
    // Ended before workingBitmapOf() is called, so that a working bitmap lost with the preview is
    // made anew.
    if (model->bigPreviewMode()) layers->endPreviewBitmap(model->workingRect());
    if (model->isBigMode() && processor->get_needsTiling()) {
        startTiledRun(model, processor, copyLayer, applySelection);
        return;
    }
    auto working = workingBitmapOf(*model);
    auto panel = std::dynamic_pointer_cast<QKPanelImageProcessor>(processor);
    const bool shrunk = panel && panel->get_needsShrinkPreview();
    // The preview was computed at reduced size, so its pixels cannot go into a big layer. The
    // processor runs again from the layer's full pixels into the working bitmap.
    if (model->isBigMode() && shrunk) {
        app::QKLayerPtr layer = layers->currentLayer();
        auto source = layer->lockBigBitmapData();
        // A null source skips process() and counts as failure, which takes the cancel path below
        // and returns before any undo group is made.
        const bool done = source && processor->process(*model, source, working, model->workingRect());
        if (done && selectionUsed(*model))
            QKProcessorPixels::blendBySelection(source, working, model->selection()->bitmapData());
        layer->unlockBigBitmapData(true);
        if (!done) {
            // The full-size result could not be made: nothing changes.
            QKProcessorHost::instance()->debugStr("applyFilter(): " + processor->get_id() + " failed");
            layers->endPreviewBitmap(model->workingRect());
            clearCurrentProcessor(*model);
            if (auto delegate = iSpecialDelegate.lock())
                neb::NEBControlMessage::send(delegate, CANCEL_FILTER_SELECTOR, processor);
            return;
        }
    }
    if (applySelection && selectionUsed(*model))
        working->copyPixels(working, working->rect(), aeris::Point(0, 0), model->selection()->bitmapData(),
                            aeris::Point(0, 0), false);
    // With iCreateUndos off, the layer is not changed here and the preview is not ended: the
    // result stays in the working bitmap, and the done message is still sent.
    if (iCreateUndos) {
        auto group = model->undoManager()->createGroup(processor->getUndoTitle());
        if (copyLayer) {
            model->copySimpleLayerBitmap(layers->currentLayer(), working, model->workingRect(), group, false);
        } else {
            model->takeSimpleLayerBitmap(layers->currentLayer(), working, model->workingRect(), group);
        }
        group->submit();
        layers->endPreviewBitmap(model->workingRect());
    }
    sendApplyDone(processor);
    clearCurrentProcessor(*model);
}

// Applies a processor by id without its interface. An unknown id returns silently. It makes an
// undo group whatever iCreateUndos says, and sends a done message only when the work goes through
// a tiled run.
void QKImageProcessorManager::applyFilterDirect(const std::shared_ptr<app::QKModel>& model, const std::string& id,
                                                const std::vector<aeris::Value>& args, bool applySelection) {
    QKImageProcessorPtr processor = getProcessorForID(id);
    if (!processor || !model) return;
    if (iFilterApplyInfo) return;  // one tiled run at a time
    model->setupWorkingRect();
    if (model->isBigMode() && processor->get_needsTiling()) {
        startTiledRun(model, processor, false, applySelection);
        return;
    }
    auto layers = model->layerManager();
    auto working = layers->beginPreviewBitmap(false, TILE_SIZE);
    if (!working) return;
    app::QKLayerPtr layer = layers->currentLayer();
    auto source = layer->lockBigBitmapData();
    const bool done = source && processor->process(*model, source, working, working->rect(), args);
    // The selection is honoured here only on request, while the tiled path above blends through a
    // non-empty selection regardless.
    if (done && applySelection && selectionUsed(*model))
        QKProcessorPixels::blendBySelection(source, working, model->selection()->bitmapData());
    layer->unlockBigBitmapData(false);
    if (done) {
        auto group = model->undoManager()->createGroup(processor->getUndoTitle());
        model->takeSimpleLayerBitmap(layer, working, model->workingRect(), group);
        group->submit();
    } else {
        QKProcessorHost::instance()->debugStr("applyFilterDirect(): " + id + " failed");
    }
    layers->endPreviewBitmap(model->workingRect());
    if (auto view = model->editorView()) view->setCurrentProcessor(nullptr);
}

// Only prepares the run and returns; the hooks are first called on the next frame event. The layer
// and working bitmap stay locked until the run finishes or aborts.
void QKImageProcessorManager::startTiledRun(const std::shared_ptr<app::QKModel>& model,
                                            const QKImageProcessorPtr& processor, bool copyLayer, bool applySelection) {
    if (iFilterApplyInfo) return;  // one run at a time
    auto working = workingBitmapOf(*model);
    // Checked before the layer is locked, so this return has nothing to release.
    if (!working) return;
    auto layer = model->layerManager()->currentLayer();
    auto source = layer->lockBigBitmapData();
    if (!source) {
        // Unreadable: no tile is made of pixels that are not the layer's.
        layer->unlockBigBitmapData(false);
        QKProcessorHost::instance()->debugStr("startTiledRun(): " + processor->get_id() + " could not read the layer");
        model->layerManager()->endPreviewBitmap(model->workingRect());
        clearCurrentProcessor(*model);
        if (auto delegate = iSpecialDelegate.lock())
            neb::NEBControlMessage::send(delegate, CANCEL_FILTER_SELECTOR, processor);
        return;
    }
    auto info = std::make_shared<QKTilingInfo>();
    info->model = model;
    info->processor = processor;
    info->copyLayer = copyLayer;
    info->applySelection = applySelection;
    info->workingRect = model->workingRect();
    info->margin = tileMargin(model->width(), model->height(), processor->get_tilingMargin());
    info->xCount = tileCount(model->width(), info->margin);
    info->yCount = tileCount(model->height(), info->margin);
    info->firstCall = true;
    // Remembered because the current layer may change between frames; the end of the run must
    // write to and unlock the layer that was locked here.
    iTiledLayer = layer;
    info->sourceBitmap = source;
    // From here on the run counts as active, and further starts are refused until this is null
    // again.
    iFilterApplyInfo = info;
    working->lock();
    if (!iFrameSource) iFrameSource = std::make_shared<aeris::Shape>();
    iFrameSource->addEventListener(aeris::Event::ENTER_FRAME, this, &QKImageProcessorManager::tileProcessFilter);
}

// The frame source is kept for the next run; only the listener goes. Harmless before the first
// run, when there is no source yet.
void QKImageProcessorManager::stopFrames() {
    if (iFrameSource)
        iFrameSource->removeEventListener(aeris::Event::ENTER_FRAME, this, &QKImageProcessorManager::tileProcessFilter);
}

void QKImageProcessorManager::calculateSourceRect(QKTilingInfo& info) {
    info.sourceRect = tileRect(info.model->width(), info.model->height(), info.margin, info.xIdx, info.yIdx);
}

// Gives the layout of a tiled run without starting one, row by row from the top, in the order in
// which tileProcessFilter() visits the tiles. The margin is dropped for a document that fits one
// tile, as in a run.
std::vector<aeris::Rectangle> QKImageProcessorManager::tileRects(int width, int height, int tilingMargin) {
    const int margin = tileMargin(width, height, tilingMargin);
    std::vector<aeris::Rectangle> rects;
    for (int y = 0; y < tileCount(height, margin); ++y)
        for (int x = 0; x < tileCount(width, margin); ++x) rects.push_back(tileRect(width, height, margin, x, y));
    return rects;
}

bool QKImageProcessorManager::startProcessTiling(QKTilingInfo& info) {
    return info.processor->startTilingProcess(info);
}

bool QKImageProcessorManager::currentProcessTiling(QKTilingInfo& info) { return info.processor->processTile(info); }

void QKImageProcessorManager::endProcessTiling(QKTilingInfo& info) { info.processor->endTilingProcess(info); }

// Does one step per frame: the first call prepares, and each later one makes a single tile. A grid
// of 3 by 2 therefore takes seven calls, with the last tile and the finish sharing the seventh.
void QKImageProcessorManager::tileProcessFilter() {
    // Keeps the manager and the record alive through the hooks.
    auto self = std::static_pointer_cast<QKImageProcessorManager>(shared_from_this());
    std::shared_ptr<QKTilingInfo> info = iFilterApplyInfo;
    if (!info) {
        stopFrames();
        return;
    }
    // A model that has never been opened also reports no open document, so hasOpened() keeps such
    // a model from being aborted.
    if (!info->model->isOpenDocument() && info->model->hasOpened()) {
        abortTiledRun("applyFilter(): the document closed during the run");
        return;
    }
    if (info->firstCall) {
        neb::NEBControlMessage::send(info->processor, FILTER_APPLY_START_SELECTOR, self);
        info->sourceRect = aeris::Rectangle();
        info->textureRect = aeris::Rectangle();
        info->idx = 0;
        info->tileCount = info->xCount * info->yCount;
        // Cleared before the start hook runs, so that abortTiledRun() still calls
        // endTilingProcess() when the start fails.
        info->firstCall = false;
        calculateSourceRect(*info);
        // The first tile is the largest, since later ones only shrink at the right and bottom
        // edges, so one bitmap of its size serves them all.
        if (info->processor->get_needsTileBitmap())
            info->tileBitmap = std::make_shared<aeris::BitmapData>(static_cast<int>(info->sourceRect.width),
                                                                   static_cast<int>(info->sourceRect.height), true, 0);
        QKProcessorHost::instance()->progressStart();
        if (!startProcessTiling(*info))
            abortTiledRun("applyFilter(): " + info->processor->get_id() + " could not start");
        return;
    }
    calculateSourceRect(*info);
    if (!currentProcessTiling(*info)) {
        abortTiledRun("applyFilter(): tile " + std::to_string(info->idx) + " of " + info->processor->get_id() +
                      " failed");
        return;
    }
    // Reports the index before it advances: six tiles report 0 to 5.
    QKProcessorHost::instance()->progressBusy(info->idx, info->tileCount);
    info->idx += 1;
    info->xIdx += 1;
    // Moves to the next row after the last column. In a grid of 3 by 2, xIdx goes 0, 1, 2 and back
    // to 0 while yIdx becomes 1; when yIdx reaches 2 the run is over.
    if (info->xIdx == info->xCount) {
        info->xIdx = 0;
        info->yIdx += 1;
        if (info->yIdx == info->yCount) finishTiledRun();
    }
}

// iFilterApplyInfo is cleared last, so a new tiled run requested from the end hook or the done
// message is refused.
void QKImageProcessorManager::finishTiledRun() {
    std::shared_ptr<QKTilingInfo> info = iFilterApplyInfo;
    app::QKModel& model = *info->model;
    auto working = workingBitmapOf(model);
    app::QKLayerPtr layer = std::move(iTiledLayer);
    // Gone before the end hook is called, here as in abortTiledRun(), so endTilingProcess() must
    // not use tileBitmap.
    if (info->tileBitmap) info->tileBitmap->dispose();
    info->tileBitmap = nullptr;
    QKProcessorHost::instance()->progressEnd();
    stopFrames();
    endProcessTiling(*info);
    // Follows the end hook, so pixels that the hook still writes are blended through the selection
    // too. The source must remain locked until this is done.
    if (selectionUsed(model))
        QKProcessorPixels::blendBySelection(info->sourceBitmap, working, model.selection()->bitmapData());
    if (iCreateUndos) {
        auto group = model.undoManager()->createGroup(info->processor->getUndoTitle());
        // Taken pixels leave the working bitmap transparent already.
        if (info->copyLayer) {
            model.copySimpleLayerBitmap(layer, working, model.workingRect(), group, false);
            working->fillRect(working->rect(), 0);
        } else if (!model.takeSimpleLayerBitmap(layer, working, model.workingRect(), group)) {
            working->fillRect(working->rect(), 0);
        }
        working->unlock();
        layer->unlockBigBitmapData(true);
        group->submit();
    } else {
        working->unlock();
        layer->unlockBigBitmapData(true);
    }
    sendApplyDone(info->processor);
    clearCurrentProcessor(model);
    iFilterApplyInfo = nullptr;
}

// Also covers a run whose first frame never came. Without an active run it does nothing, so
// calling it twice is harmless.
void QKImageProcessorManager::abortTiledRun(const std::string& reason) {
    std::shared_ptr<QKTilingInfo> info = iFilterApplyInfo;
    if (!info) return;
    // Cleared first, unlike in finishTiledRun(), so that a hook or message leading back here finds
    // no run and returns.
    iFilterApplyInfo = nullptr;
    stopFrames();
    if (info->tileBitmap) info->tileBitmap->dispose();
    info->tileBitmap = nullptr;
    QKProcessorHost::instance()->progressEnd();
    // A processor that was never asked to start gets no end call.
    if (!info->firstCall) endProcessTiling(*info);
    app::QKModel& model = *info->model;
    if (auto layers = model.layerManager()) {
        // Asks for the existing bitmap directly, not through workingBitmapOf(), which would create
        // one just to clear it.
        if (auto working = layers->workingBitmapData()) {
            working->fillRect(working->rect(), 0);
            working->unlock();
        }
    }
    // The move empties iTiledLayer, so the layer is unlocked once and not held after the run.
    if (auto layer = std::move(iTiledLayer)) layer->unlockBigBitmapData(false);
    QKProcessorHost::instance()->debugStr(reason);
    clearCurrentProcessor(model);
    // Sent last, when the locks are released and the record is cleared, so the delegate may start
    // another run in response.
    if (auto delegate = iSpecialDelegate.lock())
        neb::NEBControlMessage::send(delegate, CANCEL_FILTER_SELECTOR, info->processor);
}

// Callers choose the size, the two bases and the octaves; the other noise settings are fixed.
// octaves must not be negative, because the cast to unsigned would wrap it to a huge count.
std::shared_ptr<aeris::BitmapData> QKImageProcessorManager::createNoiseBitmapData(int width, int height, double baseX,
                                                                                  double baseY, int octaves) {
    auto bitmap = std::make_shared<aeris::BitmapData>(width, height, true, 0);
    bitmap->perlinNoise(baseX, baseY, static_cast<unsigned>(octaves), 127, true, true, 7, true);
    return bitmap;
}

}  // namespace editor::processor
