/*
 * Lets the user refine a selection's edge by painting a band over it and runs an alpha matting job
 * on the marked document. Strokes gather in the layer manager's working bitmap, are merged at
 * stroke end into a grey patch, and reach iRefineBitmapData through the undo message's swap, which
 * also asks for a preview run. A run reduces the source layer, selection and band, hands them to
 * the extension and is polled on frame events. Its result goes to the overlay layer for a preview,
 * or to the selection for the final run, which may outlive the panel.
 */
#include "editor/brush/QKRefineEdgeProcessor.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/io/File.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKSimpleBrushPanelModule.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKAM.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "utils/QKDebugOutput.h"
#include "utils/QKImageUtils.h"

namespace editor::brush {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;
using extension::QKAM;

namespace {

constexpr int kSpinnerDelay = 500;
constexpr const char* kSwap = "swap";
constexpr const char* kUndoTitleKey = "$$$/QKRefineEdgeProcessor/Refine Edge=Refine Edge";
constexpr const char* kStrokeTitleKey = "$$$/QKRefineEdgeProcessor/Change Refinement=Change Refinement";
// Band pixels are this grey; their alpha is the band's coverage.
constexpr double kBandGrey = 128;

Value refineToggleValues(bool selected) {
    return Value::array({Value("QKBarButtonTypeToggle"), Value(true), Value(selected)});
}

std::shared_ptr<::ui::QKBasePanelModule> senderPanel(const std::shared_ptr<neb::NEBControlMessage>& message) {
    return std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender());
}

using processor::panelkit::either;

Value rectValue(const Rectangle& r) {
    return Value::map({{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
}
Rectangle rectOf(const Value& v) {
    return Rectangle(v.get("x").asNumber(), v.get("y").asNumber(), v.get("width").asNumber(), v.get("height").asNumber());
}

std::shared_ptr<neb::NEBApplicationInterface> application() { return neb::NEBApplicationInterface::get_instance(); }

}  // namespace

QKRefineEdgeProcessor::QKRefineEdgeProcessor()
    : iBrush(std::make_shared<QKBrush>()), iButtonBrush(std::make_shared<aeris::Sprite>()) {
    // iRadius is used as a diameter: initWorkingBrush draws an ellipse iRadius wide, and
    // drawFromTo and the outline halve it.
    iBrush->set_size(iRadius);
    iBrush->set_softness(0);
    iBrush->set_maxSize(100);
    iWantsTouch = true;
}

QKRefineEdgeProcessor::~QKRefineEdgeProcessor() {
    // A processor that goes while its job runs must not leave the worker behind.
    if (iRunning) extension::QKExtensionWrapper::get_instance()->AMRelease();
}

// The setup and close messages arrive for two panels, so refID tells the refine panel from the
// brush settings panel that opens over it.
bool QKRefineEdgeProcessor::ours(const std::shared_ptr<::ui::QKBasePanelModule>& panel) const {
    return panel && panel->get_refID() == REF_ID;
}

bool QKRefineEdgeProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == neb::NEBUndoManager::SELECTOR_UNDOCHANGED) {
        updateUndoButtons();
    } else if (selector == "undoButton") {
        if (iUndoManager) iUndoManager->undoGroup();
    } else if (selector == "redoButton") {
        if (iUndoManager) iUndoManager->redoGroup();
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(senderPanel(message));
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_DID_SETUP) {
        didSetupPanel(senderPanel(message));
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE) {
        willClosePanel(senderPanel(message));
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel(senderPanel(message));
    } else if (either(selector, SELECTOR_APPLY, "ApplyFilter")) {
        std::weak_ptr<QKRefineEdgeProcessor> self = sharedAs<QKRefineEdgeProcessor>();
        app::QKModelServices::instance()->wrapWithNativeSpinner(kSpinnerDelay, [self] {
            if (auto p = self.lock()) {
                // The run has to start before the UI ends: it reads the band and iSourceLayer,
                // which willClosePanel releases, and closePanel looks at iRunning to decide
                // whether the modal state must wait.
                p->startAlphaMatting(false);
                p->endUI();
            }
        });
    } else if (either(selector, SELECTOR_CANCEL, "CancelFilter")) {
        endUI();
    } else if (selector == "reset") {
        // Reset empties the stroke buffer and the band, then draws the plain selection mask into
        // the overlay so that the display matches the empty band.
        auto model = iModel.lock();
        if (model && model->layerManager() && model->layerManager()->workingBitmapData()) {
            auto working = model->layerManager()->workingBitmapData();
            working->fillRect(working->rect(), 0);
        }
        initRefineBitmapData();
        if (model && model->selection()) updatePreview(model->selection()->bitmapData());
    } else if (either(selector, "refineModeAdd", "refineModeClear")) {
        iMode = selector == "refineModeAdd" ? MODE_ADD : MODE_REM;
        initWorkingBrush();
        updateToggleButtons();
    } else {
        return QKPanelImageProcessor::controlMessage(message);
    }
    return true;
}

void QKRefineEdgeProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                    const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
    if (!model) return;
    iBrush->buildBrush();
    // These are divisors for the document size, so a larger number means a smaller job: a big-mode
    // document 4000 wide is matted at 4000 / 4 = 1000 for a preview and at 4000 / 2 = 2000 for the
    // final result.
    iQuality = model->isBigMode() ? 2.0 : 1.0;
    iPreviewQuality = model->isBigMode() ? 4.0 : 2.0;
    auto container = std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView());
    if (!container) return;
    container->openPanel(nullptr, MODULE_ID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                         ::ui::QKBasePanelModule::POSITION_MODE_BOTTOM, nullptr, true, REF_ID, 0, 200);
}

// ---- panels ----

void QKRefineEdgeProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    if (!panel) return;
    if (ours(panel)) {
        doRefineEdegSetupPanel(panel);
    } else if (panel->get_refID() == BRUSH_REF_ID) {
        if (auto brushPanel = std::dynamic_pointer_cast<QKSimpleBrushPanelModule>(panel)) {
            brushPanel->set_owner(sharedAs<QKRefineEdgeProcessor>());
            brushPanel->set_hasSoftness(false);
        }
    }
}

void QKRefineEdgeProcessor::doRefineEdegSetupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    auto model = iModel.lock();
    if (!model) return;
    auto self = std::static_pointer_cast<neb::NEBObject>(shared_from_this());
    iMode = MODE_ADD;
    if (model->editorView()) model->editorView()->setCurrentProcessor(self);
    iModule = panel;
    panel->set_dontClose(true);
    if (auto dispatcher = panel->get_refDispatcher()) dispatcher->set_delegate(self);
    createParamUI(panel);
    if (model->selectionDisplay()) model->selectionDisplay()->hide();
    // finishModal ends this modal state and shows the selection display again, either when the
    // panel closes or after a final run.
    model->startModal(false, "none");
    updateBrushButton();
    updateToggleButtons();
    // Until a stroke moves, startAlphaMatting returns without starting a job, so Apply on an
    // untouched band leaves the selection as it is.
    iDidRefinements = false;
    // Strokes get an undo manager of their own for the life of the panel; the document's manager
    // receives one group when the final result is applied.
    iUndoManager = neb::NEBObject::create<neb::NEBUndoManager>();
    neb::NEBMessage::registerForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, self);
}

void QKRefineEdgeProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    auto dispatcher = panel ? panel->get_refDispatcher() : nullptr;
    iControlBarView = std::dynamic_pointer_cast<::ui::QKControlBarView>(
        dispatcher ? dispatcher->getReference(Value("controlBarView")) : nullptr);
    if (!iControlBarView) return;
    auto& bar = *iControlBarView;
    bar.set_target(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    iIndexBtnAdd = bar.addControl(
        Value(nullptr), ::ui::QKControlBarView::TYPE_BUTTON, "refineModeAdd", "$$$/QKRefineEdgeProcessor/Add=Add",
        neb::NEBImageResource::loadImage("settingsAddRefineIcon"), refineToggleValues(iMode == MODE_ADD), 0);
    iIndexBtnClear = bar.addControl(
        Value(nullptr), ::ui::QKControlBarView::TYPE_BUTTON, "refineModeClear", "$$$/QKRefineEdgeProcessor/Clear=Clear",
        neb::NEBImageResource::loadImage("settingsClearRefineIcon"), refineToggleValues(iMode == MODE_REM), 0);
    bar.addControl(Value(nullptr), ::ui::QKControlBarView::TYPE_BRUSHSETTINGS, "brushSettings",
                   "$$$/QKRefineEdgeProcessor/Brush=Brush", nullptr,
                   Value::array({Value(std::static_pointer_cast<neb::NEBObject>(shared_from_this())),
                                 Value(iButtonBrush), Value("simpleBrushPanelModule")}),
                   0);
    bar.set_containerView(panel->get_containerView());
    // The brush panel opens over this one; without the module it would close it.
    bar.set_module(panel);
    bar.calcLayout();
}

void QKRefineEdgeProcessor::updateToggleButtons() {
    if (!iControlBarView || iIndexBtnAdd < 0) return;
    iControlBarView->setControlValues(iIndexBtnAdd, refineToggleValues(iMode == MODE_ADD));
    iControlBarView->setControlValues(iIndexBtnClear, refineToggleValues(iMode == MODE_REM));
    iControlBarView->updateItem(iIndexBtnAdd);
    iControlBarView->updateItem(iIndexBtnClear);
}

void QKRefineEdgeProcessor::didSetupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    auto model = iModel.lock();
    if (!ours(panel) || !model) return;
    // The overlay must exist before updatePreview, which draws into iWorkingLayer and returns
    // without it. The band starts empty, so the first picture is the selection alone.
    initLayers();
    initWorkingBrush();
    initRefineBitmapData();
    if (model->selection()) updatePreview(model->selection()->bitmapData());
}

// Frees what didSetupPanel made, in reverse order. A final run already under way goes on without
// these objects, since it keeps its size and factor in the iRun fields.
void QKRefineEdgeProcessor::willClosePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    if (!ours(panel)) return;
    releaseRefineBitmapData();
    releaseWorkingBrush();
    releaseLayers();
}

void QKRefineEdgeProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    if (!panel) return;
    if (panel->get_refID() == BRUSH_REF_ID) {
        if (auto brushPanel = std::dynamic_pointer_cast<QKSimpleBrushPanelModule>(panel)) brushPanel->set_owner(nullptr);
        return;
    }
    if (!ours(panel)) return;
    auto model = iModel.lock();
    if (model && model->editorView()) model->editorView()->setCurrentProcessor(nullptr);
    // A preview still running would write into the overlay that is gone: it ends here.
    if (iRunning && iRunIsPreview) releaseRun();
    // A final run outlives the panel, so the modal state stays until checkAlphaMatting has its
    // result or its error; with no run left it ends here.
    if (iRunning) iModalPending = true;
    else finishModal();
    iModule.reset();
    if (iUndoManager) iUndoManager->reset();
    iUndoManager = nullptr;
    neb::NEBMessage::unregisterForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED,
                                            std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    iControlBarView = nullptr;
    iIndexBtnAdd = iIndexBtnClear = -1;
}

void QKRefineEdgeProcessor::finishModal() {
    iModalPending = false;
    auto model = iModel.lock();
    if (!model) return;
    if (model->selectionDisplay()) model->selectionDisplay()->show();
    model->exitModal(true);
}

// ---- layers, band and mask display ----

void QKRefineEdgeProcessor::initLayers() {
    auto model = iModel.lock();
    if (!model) return;
    auto manager = model->layerManager();
    // Remembered before the overlay becomes current: the matting image is drawn from this layer,
    // and releaseLayers makes it current again.
    iSourceLayer = manager->currentLayer();
    iWorkingLayer = app::QKLayer::createLayerWithSize(model->width(), model->height());
    iWorkingLayer->setAlpha(MASK_ALPHA);
    manager->insertLayer(iWorkingLayer, int(model->layerList().size()));
    manager->setCurrentLayer(iWorkingLayer);
    model->layerChanged();
}

void QKRefineEdgeProcessor::releaseLayers() {
    auto model = iModel.lock();
    if (!model) return;
    auto manager = model->layerManager();
    // The source layer becomes current before the overlay is removed, so the current layer is not
    // the one being taken out.
    if (iSourceLayer) manager->setCurrentLayer(iSourceLayer);
    iSourceLayer = nullptr;
    if (iWorkingLayer) manager->removeLayer(iWorkingLayer);
    iWorkingLayer = nullptr;
    model->layerChanged();
}

void QKRefineEdgeProcessor::initRefineBitmapData() {
    releaseRefineBitmapData();
    auto model = iModel.lock();
    if (!model) return;
    // One transparent bitmap of the document's size holds the band, with alpha 0 meaning unmarked.
    // The max keeps an empty document from asking for a bitmap of size 0.
    iRefineBitmapData = std::make_shared<BitmapData>(std::max(1, model->width()), std::max(1, model->height()), true, 0);
}

void QKRefineEdgeProcessor::releaseRefineBitmapData() {
    if (iRefineBitmapData) iRefineBitmapData->dispose();
    iRefineBitmapData = nullptr;
}

// Redraws the overlay from a mask of document size. The caller keeps ownership of the mask:
// checkAlphaMatting disposes its own right after the call, while the selection's bitmap must stay.
void QKRefineEdgeProcessor::updatePreview(const std::shared_ptr<BitmapData>& mask) {
    if (!iWorkingLayer || !mask) return;
    auto pixels = iWorkingLayer->lockBigBitmapData();
    if (pixels) utils::QKImageUtils::renderMask(mask, MASK_COLOR, MASK_BACK_COLOR, pixels);
    iWorkingLayer->bitmapDataDidChange();
    iWorkingLayer->unlockBigBitmapData(true);
}

// ---- the band brush ----

void QKRefineEdgeProcessor::brushChanged() {
    iRadius = iBrush->get_size();
    initWorkingBrush();
    updateBrushButton();
}

void QKRefineEdgeProcessor::initWorkingBrush() {
    releaseWorkingBrush();
    const int side = std::max(1, int(iRadius));
    iWorkingBrush = std::make_shared<BitmapData>(side, side, true, 0);
    // For a transparent colour the dab is opaque white: the stroke is then composited with ERASE,
    // where the dab's alpha does the work and its colour does not matter.
    const std::uint32_t colour = getCurrentColorTransparent() ? 0xFFFFFFFF : getCurrentColor();
    auto sprite = std::make_shared<aeris::Sprite>();
    sprite->graphics().beginFill(colour & 0xFFFFFF, 1.0);
    sprite->graphics().drawEllipse(0, 0, iRadius, iRadius);
    sprite->graphics().endFill();
    iWorkingBrush->draw(sprite);
}

void QKRefineEdgeProcessor::releaseWorkingBrush() {
    if (iWorkingBrush) iWorkingBrush->dispose();
    iWorkingBrush = nullptr;
}

void QKRefineEdgeProcessor::updateBrushButton() {
    auto& g = iButtonBrush->graphics();
    g.clear();
    g.beginFill(0x888888, iBrush->get_flow());
    g.drawCircle(15, 15, 15);
    g.endFill();
    const double blur = 17 * iBrush->get_softness() + 1;
    iButtonBrush->setFilters({std::make_shared<aeris::BlurFilter>(blur, blur, 3)});
}

void QKRefineEdgeProcessor::buildBrushOutline(aeris::Shape& shape, double zoom) {
    shape.setBlendMode(aeris::BlendMode::INVERT);
    auto& g = shape.graphics();
    g.clear();
    g.lineStyle(2, 0x000000, 1.0, false, "normal", "", "", 3);
    // The outline is scaled to the view: a brush size of 40 at zoom 2 gives a circle of radius 40
    // / 2 * 2 = 40.
    g.drawCircle(0, 0, iRadius / 2 * zoom);
}

// Shows the brush outline at p, or removes it when view is null, as the end of a stroke does. The
// shape is made once per stroke, so its size follows the zoom factor at the time of its creation.
void QKRefineEdgeProcessor::drawBrushOutline(app::QKEditorView* view, const Point& p) {
    if (!view) {
        if (iBrushOutlineShape && iBrushOutlineShape->parent()) iBrushOutlineShape->parent()->removeChild(iBrushOutlineShape);
        iBrushOutlineShape = nullptr;
        return;
    }
    auto track = view->get_tempTrackSprite();
    if (!track) return;
    if (!iBrushOutlineShape) {
        iBrushOutlineShape = std::make_shared<aeris::Shape>();
        track->addChild(iBrushOutlineShape);
        buildBrushOutline(*iBrushOutlineShape, view->get_zoomFactor());
    }
    Point at = p;
    auto model = iModel.lock();
    auto buffer = model ? model->layerManager()->workingBitmap() : nullptr;
    // p is in the working bitmap's coordinates, while the shape lives in the tracking sprite, so
    // the point goes through global coordinates.
    if (buffer) at = track->globalToLocal(buffer->localToGlobal(p));
    iBrushOutlineShape->setX(at.x);
    iBrushOutlineShape->setY(at.y);
}

void QKRefineEdgeProcessor::startPointTracking(app::QKEditorView& view, const Point& p,
                                               const std::shared_ptr<neb::NEBEventMessage>&) {
    auto model = iModel.lock();
    if (!model || !iWorkingBrush) return;
    // Nothing is stamped on touch down; a tap without a move leaves iMoved false, and
    // doEndPointTrackingWork then records no stroke.
    iMoved = false;
    iLastPoint = p;
    // The live stroke erases in the same cases as the merge into the overlay at stroke end.
    model->layerManager()->beginWorkingBitmap(
        1.0, getCurrentColorTransparent() ? aeris::BlendMode::ERASE : aeris::BlendMode::LAYER, false);
    drawBrushOutline(&view, p);
}

void QKRefineEdgeProcessor::currentPointTracking(app::QKEditorView& view, const Point&, const Point& current,
                                                 const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iWorkingBrush) return;
    iMoved = true;
    iDidRefinements = true;
    const double dx = std::trunc(std::fabs(iLastPoint.x - current.x));
    const double dy = std::trunc(std::fabs(iLastPoint.y - current.y));
    // One step per whole pixel of the longer axis, and at least one: from (10, 10) to (13.5, 12)
    // dx is 3 and dy is 2, so three dabs are placed.
    const int steps = int(std::max({1.0, dx, dy}));
    iLastPoint = drawFromTo(iLastPoint, current, steps);
    drawBrushOutline(&view, current);
}

void QKRefineEdgeProcessor::endPointTracking(app::QKEditorView&, const Point&, const Point&, const Point&,
                                             const std::shared_ptr<neb::NEBEventMessage>&) {
    std::weak_ptr<QKRefineEdgeProcessor> self = sharedAs<QKRefineEdgeProcessor>();
    app::QKModelServices::instance()->wrapWithNativeSpinner(kSpinnerDelay, [self] {
        if (auto p = self.lock()) p->doEndPointTrackingWork();
    });
}

Point QKRefineEdgeProcessor::drawFromTo(const Point& from, const Point& to, int steps) {
    auto model = iModel.lock();
    auto buffer = model ? model->layerManager()->workingBitmapData() : nullptr;
    if (steps <= 0 || !buffer || !iWorkingBrush) return from;
    Point q = from;
    const double half = iRadius / 2;
    // Counting from 1 leaves out the start, which is where the previous segment ended; at i =
    // steps t is 1, so the last dab is placed for the target itself.
    for (int i = 1; i <= steps; ++i) {
        const double t = double(i) / steps;
        q = Point(from.x * (1 - t) + to.x * t, from.y * (1 - t) + to.y * t);
        // Dabs land on whole pixels: the corner nearest the exact one.
        buffer->copyPixels(iWorkingBrush, iWorkingBrush->rect(), Point(std::round(q.x - half), std::round(q.y - half)),
                           nullptr, std::nullopt, true);
    }
    return q;
}

void QKRefineEdgeProcessor::doEndPointTrackingWork() {
    auto model = iModel.lock();
    if (!model) return;
    auto manager = model->layerManager();
    auto buffer = manager->workingBitmapData();
    const Rectangle r = buffer ? buffer->getColorBoundsRect(0xFFFFFFFF, 0, false) : Rectangle();
    if (iMoved && r.width > 0 && r.height > 0 && iRefineBitmapData && iWorkingLayer && iUndoManager) {
        const bool add = getCurrentColorTransparent();
        auto shown = std::make_shared<aeris::Bitmap>(buffer);
        auto pixels = iWorkingLayer->lockBigBitmapData();
        if (pixels) pixels->draw(shown, std::nullopt, std::nullopt, add ? aeris::BlendMode::ERASE : "");
        iWorkingLayer->bitmapDataDidChange();
        iWorkingLayer->unlockBigBitmapData(true);

        // The patch is the band as it will be after this stroke: a copy of the old content inside
        // r, with the stroke drawn over it or erased from it. The negative offset brings the
        // document position r.x, r.y to the patch's 0, 0.
        auto band = std::make_shared<BitmapData>(int(r.width), int(r.height), true, 0);
        band->copyPixels(iRefineBitmapData, r, Point(0, 0));
        band->draw(shown, aeris::Matrix(1, 0, 0, 1, -r.x, -r.y), std::nullopt,
                   iMode == MODE_ADD ? "" : aeris::BlendMode::ERASE);
        // Colour multipliers of 0 and an offset of 128 give the grey whatever the stroke's colour
        // was, while the multiplier 1 keeps alpha: white 255 becomes 0 * 255 + 128 = 128.
        band->colorTransform(band->rect(), aeris::ColorTransform(0, 0, 0, 1, kBandGrey, kBandGrey, kBandGrey, 0));

        auto group = iUndoManager->createGroup(neb::NEBLocale::getStringForKey(kStrokeTitleKey), "", nullptr);
        auto message = group->createMessage(kSwap, std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
        // This method does not write to iRefineBitmapData. The message carries the new content,
        // and undoMessage puts it in place while taking the old content into the message.
        message->set_data(Value::map({{"data", Value(band)}, {"rect", rectValue(r)}, {"dataFile", Value(nullptr)}}));
        group->preSubmit();
        group->submit();
    }
    // Reached for a tap or an empty stroke too, since beginWorkingBitmap was called at touch down
    // and has to be closed.
    manager->endWorkingBitmap(r);
    drawBrushOutline(nullptr, Point());
}

// One swap works in both directions: the patch in the message and the area of the band under it
// trade places, so the next call reverses this one. A missing model or band counts as handled and
// leaves the message untouched.
bool QKRefineEdgeProcessor::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    if (message->get_selector() != kSwap) return QKPanelImageProcessor::undoMessage(message);
    auto model = iModel.lock();
    if (!model || !iRefineBitmapData) return true;
    Value data = message->get_data();
    const Rectangle rect = rectOf(data.get("rect"));
    auto stored = data.get("data").asObject<BitmapData>();
    auto file = data.get("dataFile").asObject<aeris::File>();
    if (!stored && file) stored = model->fileToBitmapData(file);
    // The current content has to be copied before the stored patch overwrites that area.
    auto current = std::make_shared<BitmapData>(int(rect.width), int(rect.height), true, 0);
    current->copyPixels(iRefineBitmapData, rect, Point(0, 0));
    if (stored) {
        iRefineBitmapData->copyPixels(stored, Rectangle(0, 0, rect.width, rect.height), Point(rect.x, rect.y));
        stored->dispose();
    }
    if (model->useUndoFileCache()) {
        data.set("dataFile", Value(model->bitmapDataToFile(current, file)));
        current->dispose();
        data.set("data", Value(nullptr));
    } else {
        data.set("data", Value(current));
    }
    message->set_data(data);
    startAlphaMatting(true);
    return true;
}

// Frees whichever form the patch is in, file or bitmap. A failed file deletion is ignored, and
// both entries are nulled so that a second delete finds nothing to free.
bool QKRefineEdgeProcessor::undoDelete(const std::shared_ptr<neb::NEBUndoMessage>& message, bool forward) {
    if (message->get_selector() != kSwap) return QKPanelImageProcessor::undoDelete(message, forward);
    Value data = message->get_data();
    if (auto file = data.get("dataFile").asObject<aeris::File>()) {
        try {
            file->deleteFile();
        } catch (const aeris::Error&) {}
    }
    if (auto stored = data.get("data").asObject<BitmapData>()) stored->dispose();
    data.set("dataFile", Value(nullptr));
    data.set("data", Value(nullptr));
    message->set_data(data);
    return true;
}

// ---- the matting run ----

void QKRefineEdgeProcessor::checkError(const std::string& name, int code) {
    if (code != 0) processor::QKProcessorHost::instance()->debugStr(name + ": " + std::to_string(code));
}

// Builds the matting input and starts one job. iIsPreview notes the latest request, while
// iRunIsPreview, set once the job has started, describes the job that is running.
void QKRefineEdgeProcessor::startAlphaMatting(bool preview) {
    iIsPreview = preview;
    // Apply while a preview runs: that run is dropped, the final one starts now.
    if (iRunning && iRunIsPreview && !preview) releaseRun();
    // One job at a time: a preview asked for during a run is not started, and neither is a second
    // final run.
    if (iRunning || !iDidRefinements) return;
    auto model = iModel.lock();
    if (!model || !iRefineBitmapData || !iSourceLayer) return;
    auto facade = extension::QKExtensionWrapper::get_instance();
    if (!facade->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_GL)) {
        if (model->selection()) updatePreview(model->selection()->bitmapData());
        return;
    }
    const double f = preview ? iPreviewQuality : iQuality;
    // A width of 1001 at factor 2 is cut to 500, and a side smaller than the factor gives 0, which
    // starts no job.
    const int w = int(model->width() / f), h = int(model->height() / f);
    if (w < 1 || h < 1) return;
    const aeris::Matrix reduce(1 / f, 0, 0, 1 / f, 0, 0);
    auto image = std::make_shared<BitmapData>(w, h, true, 0);
    iSourceLayer->drawBitmapData(image, reduce, std::nullopt, std::nullopt, true);
    // The trimap starts opaque black, then takes the selection mask, and last the grey band. The
    // band must come last: its grey marks the pixels the matting has to decide, and it has to
    // cover both the mask and the black.
    auto trimap = std::make_shared<BitmapData>(w, h, true, 0xFF000000);
    if (auto mask = model->selection() ? model->selection()->bitmapData() : nullptr)
        trimap->draw(mask, reduce, std::nullopt, "", std::nullopt, true);
    trimap->draw(iRefineBitmapData, reduce, std::nullopt, "", std::nullopt, true);
    int code = facade->AMInit(w, h, image, trimap);
    // After a failed AMInit nothing is released; after a failed AMRun the initialised job is.
    if (code != 0) {
        checkError("AMInit", code);
    } else if ((code = facade->AMRun()) != 0) {
        checkError("AMRun", code);
        checkError("AMRelease", facade->AMRelease());
    } else {
        // Stored for checkAlphaMatting, which needs the job's own size and factor to fetch and
        // enlarge the result, even if a later request has changed iIsPreview.
        iRunIsPreview = preview;
        iRunFactor = f;
        iRunWidth = w;
        iRunHeight = h;
        startTimer();
    }
    image->dispose();
    trimap->dispose();
}

// Starts what endTimer undoes: the busy state and the frame listener through which the job is
// polled. iFrameSource serves just as the event's source and is not added to a parent here.
void QKRefineEdgeProcessor::startTimer() {
    if (auto app = application()) app->startBusy();
    iRunning = true;
    iRunningTime = aeris::getTimer();
    iProgressShown = false;
    if (!iFrameSource) iFrameSource = std::make_shared<aeris::Shape>();
    iFrameSource->addEventListener(aeris::Event::ENTER_FRAME, this, &QKRefineEdgeProcessor::onEnterFrame);
}

void QKRefineEdgeProcessor::endTimer() {
    iRunning = false;
    if (auto app = application()) app->endBusy();
    if (iProgressShown) processor::QKProcessorHost::instance()->progressEnd();
    iProgressShown = false;
    if (iFrameSource)
        iFrameSource->removeEventListener(aeris::Event::ENTER_FRAME, this, &QKRefineEdgeProcessor::onEnterFrame);
}

void QKRefineEdgeProcessor::onEnterFrame(const std::shared_ptr<aeris::Event>&) { checkAlphaMatting(); }

// Drops the job without reading its result. The guard on iRunning keeps a second call from
// releasing the same job again.
void QKRefineEdgeProcessor::releaseRun() {
    if (!iRunning) return;
    endTimer();
    checkError("AMRelease", extension::QKExtensionWrapper::get_instance()->AMRelease());
}

void QKRefineEdgeProcessor::checkAlphaMatting() {
    if (!iRunning) return;
    auto facade = extension::QKExtensionWrapper::get_instance();
    // With nullptr the call is used as a status query; the bitmap is filled by the second call
    // below, once the job is done.
    const int status = facade->AMGetResult(nullptr);
    if (status == QKAM::kECAMStatusRunning) {
        // A final run shows progress at once, a preview only after PREVIEW_PROGRESS_AFTER_MS, so
        // quick previews do not flash a progress display.
        const bool show = !iRunIsPreview || aeris::getTimer() - iRunningTime >= PREVIEW_PROGRESS_AFTER_MS;
        if (show) {
            auto host = processor::QKProcessorHost::instance();
            if (!iProgressShown) host->progressStart();
            iProgressShown = true;
            const int done = facade->AMGetProgress();
            host->progressBusy(done, 100);
            host->progressState(std::to_string(done) + " %");
        }
        return;
    }
    if (status != QKAM::kECAMStatusDone) {
        // A failed or vanished job never finishes: polling it again would never end.
        checkError("AMGetResult", status);
        const bool final = !iRunIsPreview;
        releaseRun();
        // If the panel closed while this final run was going, the modal state is still open and
        // has to end on failure as well.
        if (final && iModalPending) finishModal();
        return;
    }
    // Polling stops before the result is read, but the job is released after it, since the result
    // is read from the job.
    endTimer();
    auto model = iModel.lock();
    auto result = std::make_shared<BitmapData>(iRunWidth, iRunHeight, true, 0);
    const int read = facade->AMGetResult(result);
    if (read != QKAM::kECAMStatusDone) checkError("AMGetResult", read);
    checkError("AMRelease", facade->AMRelease());
    if (!model || read != QKAM::kECAMStatusDone) {
        result->dispose();
        if (!iRunIsPreview && iModalPending) finishModal();
        return;
    }
    auto full = std::make_shared<BitmapData>(std::max(1, model->width()), std::max(1, model->height()), true, 0);
    // Enlarges the result back to document scale: at factor 2 the result pixel at x = 100 lands at
    // x = 200.
    full->draw(result, aeris::Matrix(iRunFactor, 0, 0, iRunFactor, 0, 0), std::nullopt, "", std::nullopt, true);
    result->dispose();
    if (iRunIsPreview) {
        updatePreview(full);
        full->dispose();
        return;
    }
    if (iModalPending) finishModal();
    applyResult(full);
    full->dispose();
}

void QKRefineEdgeProcessor::applyResult(const std::shared_ptr<BitmapData>& full) {
    auto model = iModel.lock();
    if (!model || !model->selection()) return;
    const Rectangle bounds = full->getColorBoundsRect(0xFFFFFFFF, 0, false);
    std::shared_ptr<BitmapData> crop;
    // An empty result leaves crop null, and the selection is given that null with the empty
    // bounds; otherwise just the covered area is copied, so the bitmap stays as small as the
    // result.
    if (bounds.width > 0 && bounds.height > 0) {
        crop = std::make_shared<BitmapData>(int(bounds.width), int(bounds.height), true, 0);
        crop->copyPixels(full, bounds, Point(0, 0));
    }
    auto undo = model->undoManager();
    // The group goes to the selection change first and is added to the document's undo manager
    // afterwards, so the whole refinement is one group there, however many strokes led to it.
    auto group = undo->createGroup(neb::NEBLocale::getStringForKey(kUndoTitleKey), "", nullptr);
    model->selection()->applyToSelection(crop, bounds, false, group, false, true);
    undo->addGroup(group);
}

}  // namespace editor::brush
