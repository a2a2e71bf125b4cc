/*
 * Shows a document's canvas and turns touches, mouse drags, the wheel and pen hover into tool
 * strokes, cursor moves, pan and zoom. Input comes as touch records held in iTouches, and the
 * track mode picked early in a touch decides which step handles the records after it. iZoomFactor
 * and iScrollOffset hold the placement; updatePanZoom applies them to the stage sprite, the
 * gesture pictures or the GPU compositor, and publishState copies them to the state object the
 * model is given. During a gesture flat pictures of canvas and interface stand in for the live
 * display objects, and idle frames prepare them in bands. Content stamps and invalidateStageCache
 * retire those pictures, so a change that reaches neither would leave an old one showing.
 */
#include "editor/app/QKEditorView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/StampMix.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/WorkClock.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Matrix3D.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Renderer.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/text/TextField.h"
#include "aeris/window/Accelerometer.h"
#include "aeris/window/Mouse.h"
#include "editor/app/QKBaseTumulusHandler.h"
#include "editor/app/QKCanvasGeometry.h"
#include "editor/app/QKCoarseReader.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBFramework.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBTheme.h"
#include "neb/view/NEBTouchRecord.h"
#include "utils/QKRuntime.h"
#include "utils/QKTableControlHelper.h"
#include "utils/QKUtils.h"

namespace editor::app {

using aeris::Point;
using aeris::Value;
using neb::NEBTouchRecord;
namespace geo = canvas;

namespace {

// Selector of the delayed message that hideInfoWindow sends to this same view and stateMessage
// answers. Both ends share the constant, so the delayed hide can't miss its receiver through a
// differing string.
const char* const kHideInfoWindow = "hideInfoWindow";

Point pointOf(const Value& record, const char* key) {
    return NEBTouchRecord::point(record, key);
}

// Tells which finger a record belongs to, counted from 0: the first finger's records carry 0, the
// second's 1 (see mirroredRecord). It is not how many fingers are down; that is iTouches.size(),
// called held in the tracking methods.
int countOf(const Value& record) {
    return record.get("count").asInt();
}

// The cursor artwork, drawn in code: a cross-hair, an arrow, the thumb marker and the
// click indicator.
std::shared_ptr<aeris::Sprite> crossShape() {
    auto s = std::make_shared<aeris::Sprite>();
    auto& g = s->graphics();
    // The same strokes are drawn twice, white 3 wide and then black 1 wide on top, so that the
    // cross keeps a light edge around a dark line and shows on dark and light pixels alike. In the
    // other order the white would cover the black. The gap from -3 to 3 leaves the aimed-at pixel
    // free.
    for (auto [colour, width] : {std::pair<std::uint32_t, double>{0xFFFFFF, 3}, {0x000000, 1}}) {
        g.lineStyle(width, colour, 1);
        g.moveTo(-10, 0);
        g.lineTo(-3, 0);
        g.moveTo(3, 0);
        g.lineTo(10, 0);
        g.moveTo(0, -10);
        g.lineTo(0, -3);
        g.moveTo(0, 3);
        g.lineTo(0, 10);
    }
    return s;
}

// The arrow's tip lies at (0, 0), the point updateCursor places on the cursor position, so the tip
// is what aims. Artwork drawn elsewhere in its own space would point beside the pixel in use.
std::shared_ptr<aeris::Sprite> pointerShape() {
    auto s = std::make_shared<aeris::Sprite>();
    auto& g = s->graphics();
    g.lineStyle(1, 0xFFFFFF, 1);
    g.beginFill(0x000000, 1);
    g.moveTo(0, 0);
    g.lineTo(0, 17);
    g.lineTo(4, 13);
    g.lineTo(8, 20);
    g.lineTo(10, 19);
    g.lineTo(7, 12);
    g.lineTo(12, 12);
    g.lineTo(0, 0);
    g.endFill();
    return s;
}

std::shared_ptr<aeris::Sprite> discShape(double radius, std::uint32_t colour, double alpha) {
    auto s = std::make_shared<aeris::Sprite>();
    auto& g = s->graphics();
    g.lineStyle(2, 0xFFFFFF, 1);
    g.beginFill(colour, alpha);
    g.drawCircle(0, 0, radius);
    g.endFill();
    return s;
}

}  // namespace

// The view state the document model drives: every call reaches the canvas, whose own
// state (offset, zoom, size, cursor) is copied back here after each change.
class QKEditorViewLink : public QKEditorViewState {
public:
    // Weak because the view owns this object through iState: a strong pointer back would keep both
    // alive for good. set_model fills it in; before that, and after the view is gone, the calls
    // below do nothing or fall back on this object's own values.
    std::weak_ptr<QKEditorView> view;

    void setupView(double viewWidth, double viewHeight) override {
        if (auto v = live()) v->setupView(viewWidth, viewHeight);
        else QKEditorViewState::setupView(viewWidth, viewHeight);
    }
    void bigModeChanged() override {
        if (auto v = live()) v->bigModeChanged();
    }
    void showCursorThumb(bool visible) override {
        if (auto v = live()) v->showCursorThumb(visible);
    }
    void updateCursor() override {
        if (auto v = live()) {
            // The position set on this state goes to the view before it redraws; otherwise the
            // view would draw the cursor at its own older position.
            v->set_cursorPosition(cursorPosition);
            v->updateCursor();
        }
    }
    aeris::Point viewToBitmapPoint(const aeris::Point& point) const override {
        auto v = live();
        // Without a live view there is no placement to convert by, and the point comes back
        // unchanged.
        return v ? v->viewToBitmapPoint(point) : point;
    }
    void invalidateStageCache() override {
        if (auto v = live()) v->invalidateStageCache();
    }
    void updateBackColor(std::uint32_t colour) override {
        if (auto v = live()) v->updateBackColor(colour);
    }
    void startGPUMode() override {
        auto v = live();
        if (v) v->startGPUMode();
        // The view may refuse GPU mode when no compositor is available, so the flag is read back
        // from it and not assumed. With no live view the mode counts as on, as it was asked for.
        gpuMode = !v || v->get_gpuMode();
    }
    void stopGPUMode() override {
        if (auto v = live()) v->stopGPUMode();
        gpuMode = false;
    }
    void endZLayers() override {
        if (auto v = live()) v->endZLayers();
    }
    std::shared_ptr<neb::NEBObject> currentProcessor() const override {
        auto v = live();
        // The view's processor wins when there is one that is also a NEBObject. Otherwise the
        // object last set here is returned, which covers a state without a live view.
        auto onCanvas = v ? std::dynamic_pointer_cast<neb::NEBObject>(v->get_currentProcessor()) : nullptr;
        return onCanvas ? onCanvas : iCurrentProcessor;
    }
    void setCurrentProcessor(const std::shared_ptr<neb::NEBObject>& processor) override {
        // The object is kept as given, while the view gets it as a QKCanvasProcessor. For an
        // object of another kind the cast yields null: the view then has no processor, yet
        // currentProcessor still returns the object from here.
        iCurrentProcessor = processor;
        if (auto v = live()) v->set_currentProcessor(std::dynamic_pointer_cast<QKCanvasProcessor>(processor));
    }
    // Carries values from this state to the view, the opposite way to publishState. Both offset
    // and zoom must be handed over before updatePanZoom, which ends by publishing the view's
    // values over these same fields. The background follows because the checker and its strips are
    // sized from the document.
    void documentSizeChanged() override {
        auto v = live();
        if (!v) return;
        v->set_scrollOffset(scrollOffset);
        v->set_zoomFactor(zoomFactor);
        v->updatePanZoom(true);
        v->drawViewBackground();
    }
    // Gives the view even while it shows no model, where the calls that go through live() treat it
    // as absent.
    std::shared_ptr<QKEditorView> canvasView() const override { return view.lock(); }

private:
    // The view while it shows the document this state belongs to.
    std::shared_ptr<QKEditorView> live() const {
        auto v = view.lock();
        return v && v->get_model() ? v : nullptr;
    }
};

std::string QKCanvasInput::getCursorForPoint(QKEditorView&, const Point&) { return QKEditorView::CURSOR_NAME_CROSS; }

QKEditorView::QKEditorView() {
    double z = interfaceZoom();
    // How far the cursor's thumb marker lies from the point it aims at, so that a finger on the
    // marker doesn't hide the target. Scaled with the interface: at zoom 2 it is (100, 200). It is
    // taken once, here, and not again if the interface zoom changes later.
    iCursorOffset = Point(50 * z, 100 * z);
    iWantsOverEvents = true;
    iViewBackSprite = std::make_shared<aeris::Sprite>();
    iViewBackSprite->setOpaqueBackground(DEFAULT_BACK_COLOR);
    iLayerSprite = std::make_shared<aeris::Sprite>();
    iStageBackSprite = std::make_shared<aeris::Sprite>();
    iStageSprite = std::make_shared<aeris::Sprite>();
    iStageBackBitmapData = std::make_shared<aeris::BitmapData>(8, 8, true, 0);
    iStageBackBitmap = std::make_shared<aeris::Bitmap>(iStageBackBitmapData);
    iStageBackBitmap->setScaleX(10);
    iStageBackBitmap->setScaleY(10);
    iStageBackSprite->addChild(iStageBackBitmap);
    iStageBackMask = std::make_shared<aeris::Shape>();
    // Added after the bitmap so that it lies over it: despite its name it masks nothing by
    // clipping. drawStrips paints the background colour there over the strips to the right of and
    // below the document.
    iStageBackSprite->addChild(iStageBackMask);
    iStageBackSprite->setOpaqueBackground(DEFAULT_BACK_COLOR);
    iLayerSprite->setBlendMode(aeris::BlendMode::LAYER);
    iStageSprite->addChild(iStageBackSprite);
    iStageSprite->addChild(iLayerSprite);
    iSelectionSprite = std::make_shared<aeris::Sprite>();
    iTempTrackSprite = std::make_shared<aeris::Sprite>();
    iCursorSprite = std::make_shared<aeris::Sprite>();
    // The order is the stacking order, ground first and cursor last. canvasSprites names the same
    // five and must be kept in step: a sprite added here alone would be drawn into the interface's
    // picture and then stand still over a moving canvas.
    for (const auto& s : {iViewBackSprite, iStageSprite, iSelectionSprite, iTempTrackSprite, iCursorSprite})
        iDrawContainer->addChild(s);
    iState = std::make_shared<QKEditorViewLink>();
    iState->layerSprite = iLayerSprite;
    iState->selectionSprite = iSelectionSprite;
}

// Defined here, where the types held by iCoarseReader and iCoarseRead are complete, as their smart
// pointers need in order to destroy them.
QKEditorView::~QKEditorView() = default;

// Yields a finite number above zero whatever the framework reports: 1 stands in when there is no
// framework, and for zero, negative, infinite or NaN values. The picture code divides by products
// of this value, so it relies on that.
double QKEditorView::interfaceZoom() const {
    auto framework = neb::NEBFramework::get_instance();
    double z = framework ? framework->get_zoomFactor() : 1;
    return z > 0 && std::isfinite(z) ? z : 1;
}

void QKEditorView::set_model(const std::shared_ptr<QKModel>& model) {
    // Layers still waiting after a pinch are brought up while the old model is in place, since the
    // catch-up state (next index, stamp) belongs to that model's layer list.
    showLayers();
    // The old model is let go only if it still holds this view's state. If another view has taken
    // the model over meanwhile, clearing it would cut that one off.
    if (iModel && iModel != model && iModel->editorView() == iState) iModel->setEditorView(nullptr);
    iModel = model;
    std::static_pointer_cast<QKEditorViewLink>(iState)->view = sharedAs<QKEditorView>();
    // Published before the model gets the state, so that whatever the model reads on being
    // attached is this view's present size, zoom and offset. bigModeChanged comes last because it
    // asks the new model.
    publishState();
    if (iModel) iModel->setEditorView(iState);
    bigModeChanged();
}

// True while the model holds this view's state. Pan and zoom notices then go to the model, and the
// view leaves out its own calls to the processor and the tool; doing both would notify them by two
// paths.
bool QKEditorView::modelTellsListeners() const { return iModel && iModel->editorView() == iState; }

bool QKEditorView::get_useStageCache() const {
    // A big document's gestures too move a picture of the screen with the interface off the
    // stage: only the compositor's keeps the interface where it is.
    return !iGPUMode;
}

// One-way copy of the view's fields into the state the model is given. Code that changes one of
// them without ending in updatePanZoom or panZoomDidChange must call this, as sizeTo does, or the
// model goes on with old values.
void QKEditorView::publishState() {
    iState->scrollOffset = iScrollOffset;
    iState->zoomFactor = iZoomFactor;
    iState->width = iWidth;
    iState->height = iHeight;
    iState->interfaceZoom = interfaceZoom();
    iState->cursorPosition = iCursorPosition;
    iState->gpuMode = iGPUMode;
}

void QKEditorView::postCreate() {
    neb::NEBView::postCreate();
    auto model = std::dynamic_pointer_cast<QKModel>(neb::NEBCoreUtils::getObjectForID(std::string(iXML.attribute("model"))));
    if (model) set_model(model);
    findZLayerButtons();
    setWantsTouchOverEvents(true);
}

void QKEditorView::findZLayerButtons() {
    // The buttons may be made after this view (they lie over it): looked for again later.
    auto find = [this](const char* attribute) {
        return std::dynamic_pointer_cast<neb::NEBButton>(neb::NEBCoreUtils::getObjectForID(iXML.attribute(attribute)));
    };
    if (!iAccelerometerButton) iAccelerometerButton = find("accelerometerButton");
    if (!iEndZLayersButton) iEndZLayersButton = find("endZLayersButton");
}

void QKEditorView::deleteView() {
    // Ends a catch-up without redrawing the layers, as the view is going away.
    showLayers(false);
    iWorkRateHeld = false;
    holdMotionRate(false);
    invalidateStageCache();
    // Has to follow invalidateStageCache, which starts the idle-frame listener again whenever it
    // drops a picture. Swapped, the two would leave the listener on a view that has been taken
    // down.
    retakeStageCache(false);
    dropCoarseCache();
    iCoarseReader.reset();
    if (iStageBackBitmapData) iStageBackBitmapData->dispose();
    iStageBackBitmapData = nullptr;
    if (iUICacheBitmap && iUICacheBitmap->bitmapData()) iUICacheBitmap->bitmapData()->dispose();
    iUICacheBitmap = nullptr;
    if (iInterfacePicture) iInterfacePicture->dispose();
    iInterfacePicture = nullptr;
    iInterfaceRow = -1;
    neb::NEBView::deleteView();
}

// Places a freshly opened document: picks the zoom and offset that fit it, builds the cursor on
// the first call, draws the background and announces the new placement. The fit comes first, since
// the cursor and the background are placed through the values it sets. Without a model nothing
// happens.
void QKEditorView::setupView(double width, double height) {
    if (!iModel) return;
    findZLayerButtons();
    // Both buttons belong to the exploded layer view: startZLayers shows them and endZLayers hides
    // them again.
    if (iAccelerometerButton) iAccelerometerButton->set_visible(false);
    if (iEndZLayersButton) iEndZLayersButton->set_visible(false);
    // Between the bars as they are drawn (the bottom one with its tool options); a view
    // without bars keeps the fixed allowance.
    const aeris::Rectangle free = emptyContentArea ? emptyContentArea() : aeris::Rectangle();
    geo::PanZoom fit = free.width > 0 && free.height > 0
                           ? geo::setupFitBetweenBars(iWidth, iHeight, width, height, free, iModel->width(),
                                                      iModel->height(), interfaceZoom())
                           : geo::setupFit(iWidth, iHeight, width, height, iModel->width(), iModel->height(),
                                           interfaceZoom());
    iZoomFactor = fit.zoom;
    iScrollOffset = fit.offset;
    setupCursor();
    drawViewBackground();
    // The placement is announced as a bracket: will change, then the update, then did change.
    // Listeners that put something aside in the first call get it back in the last, so a new
    // caller should keep all three in this order.
    panZoomWillChange();
    updatePanZoom(true);
    panZoomDidChange();
    // The first gesture finds the canvas's picture taken.
    retakeStageCache(true);
}

void QKEditorView::sizeTo(double width, double height) {
    // Taken before the base class changes iWidth and iHeight, because sizeToOffset works from the
    // old and the new size together.
    double oldWidth = iWidth, oldHeight = iHeight;
    neb::NEBView::sizeTo(width, height);
    iScrollOffset = geo::sizeToOffset(iScrollOffset, oldWidth, oldHeight, iWidth, iHeight);
    // The place to go back to after a panel moves as the picture would have without it.
    if (iBesidePanel) {
        iBesidePanel->before = geo::sizeToOffset(iBesidePanel->before, oldWidth, oldHeight, iWidth, iHeight);
        // leavePanel goes back only if the canvas still stands at the offset noted here. The
        // resize has just moved the canvas, so the note moves with it; otherwise the resize would
        // look like a move made by hand.
        iBesidePanel->fitted = iScrollOffset;
    }
    // Before the document is set up there is nothing to place.
    if (!iModel || !iModel->isSetUp()) {
        publishState();
        return;
    }
    updateCursor();
    panZoomWillChange();
    updatePanZoom(true);
    publishState();
    iModel->sizeChanged();
    panZoomDidChange();
}

// With the model in charge it passes the notice on alone; otherwise the processor and the tool
// hear it from here, each only if there is one. panZoomDidChange follows the same split.
void QKEditorView::panZoomWillChange() {
    if (modelTellsListeners()) {
        iModel->panZoomWillChange();
        return;
    }
    if (iCurrentProcessor) iCurrentProcessor->panZoomWillChange();
    if (iCurrentTool) iCurrentTool->panZoomWillChange();
}

void QKEditorView::panZoomDidChange() {
    publishState();
    if (modelTellsListeners()) {
        // The argument is false while the layers are left behind after a pinch. catchUpLayersFrame
        // is then bringing them to the new place a few at a time, which this call isn't to do at
        // once.
        iModel->panZoomDidChange(!iLayersBehind);
        return;
    }
    if (iModel) iModel->panZoomChanged(!iLayersBehind);
    if (iCurrentProcessor) iCurrentProcessor->panZoomDidChange();
    if (iCurrentTool) iCurrentTool->panZoomDidChange();
}

// Puts zoom and offset on whatever shows the canvas now: the compositor in GPU mode, the pictures
// during a gesture, or else the stage sprite itself. While a picture is being moved notify is
// turned off, so layers, processor and tool aren't told at each step; the gesture's end calls this
// again with notify once the picture is gone.
void QKEditorView::updatePanZoom(bool notify) {
    if (iGPUMode) {
        placeGPUModel();
        if (iGestureCached) notify = false;
    } else if (iStageCacheBitmap && iStageCacheEnabled) {
        placeStageCache();
        notify = false;
    } else {
        iStageSprite->setScaleX(iZoomFactor);
        iStageSprite->setScaleY(iZoomFactor);
        // The sprite sits on whole pixels, while iScrollOffset keeps its fraction so that small
        // moves add up and aren't lost. Floor rounds down on both sides of zero: 10.4 is shown at
        // 10 and -10.4 at -11.
        iStageSprite->setX(std::floor(iScrollOffset.x));
        iStageSprite->setY(std::floor(iScrollOffset.y));
        // The layers are hidden until they have all come here; the ones done showed another place.
        if (iLayersBehind) {
            placeStageCache();
            if (notify) iLayersNext = 0;
        }
    }
    publishState();
    if (notify) {
        if (iModel) iModel->panZoomChanged(!iLayersBehind);
        if (!modelTellsListeners()) {
            if (iCurrentProcessor) iCurrentProcessor->panZoomChanged();
            if (iCurrentTool) iCurrentTool->panZoomChanged();
        }
        updateCursor();
    }
}

void QKEditorView::placeStageCache() {
    // The pictures are children of the stage, not of this view, so they are placed in device
    // pixels: x turns view units into those. With scroll 10, a picture starting at document column
    // 40, zoom 0.5 and x 2, the left edge comes to (10 + 40 * 0.5) * 2 = 60. A stage cache bitmap
    // must exist when this is called.
    const double x = iDisplayObject->scaleX() * interfaceZoom();
    // iStageCacheScale undoes the scale the picture was taken at. A picture of the screen taken at
    // zoom 0.5 with x 2 holds one device pixel per document pixel, so it shows at scale 1; pinched
    // to zoom 1 it shows at 2. An unzoomed snapshot has scale 1 here and takes the full zoom.
    iStageCacheBitmap->setScaleX(iZoomFactor * x * iStageCacheScale);
    iStageCacheBitmap->setScaleY(iZoomFactor * x * iStageCacheScale);
    iStageCacheBitmap->setX(std::floor((iScrollOffset.x + iStageCacheOffset.x * iZoomFactor) * x));
    iStageCacheBitmap->setY(std::floor((iScrollOffset.y + iStageCacheOffset.y * iZoomFactor) * x));
    placeCoarseCache();
}

void QKEditorView::layerInserted(const QKLayerPtr& layer, int index) {
    if (!layer || !layer->sprite()) return;
    // An index outside the present children is brought to the nearest end: with 3 sprites, 7
    // appends and -1 puts the layer at the bottom.
    iLayerSprite->addChildAt(layer->sprite(), std::clamp(index, 0, iLayerSprite->numChildren()));
}

void QKEditorView::layerRemoved(const QKLayerPtr& layer) {
    // The parent is checked first: a sprite that has been moved elsewhere meanwhile is left where
    // it is.
    if (layer && layer->sprite() && layer->sprite()->parent() == iLayerSprite) iLayerSprite->removeChild(layer->sprite());
}

// Converts through the stage sprite's transform, not through iZoomFactor and iScrollOffset. After
// those fields change, the result follows only once updatePanZoom has moved the sprite, and while
// a gesture moves pictures the sprite stays at the place it had before.
Point QKEditorView::viewToBitmapPoint(const Point& p) const {
    return iStageSprite->globalToLocal(iDisplayObject->localToGlobal(p));
}

Point QKEditorView::bitmapToViewPoint(const Point& p) const {
    return iDisplayObject->globalToLocal(iStageSprite->localToGlobal(p));
}

double QKEditorView::snapZoomDelta(double zoom, double delta) {
    return geo::snapZoomDelta(zoom, delta);
}

bool QKEditorView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    const std::string& selector = msg->get_selector();
    if (selector == "toggleAccelerometer") {
        // A test message gets the same answer as a real one, without the action.
        if (!msg->get_isTestMessage()) setAccelerometerControl(iAccelerometerButton && iAccelerometerButton->get_selected());
        return true;
    }
    if (selector == "toggleGPUMode") {
        if (iGPUMode) stopGPUMode();
        else startGPUMode();
        return true;
    }
    if (selector == "endZLayers") {
        if (!msg->get_isTestMessage()) endZLayers();
        return true;
    }
    return neb::NEBView::controlMessage(msg);
}

namespace {

// Media items dragged from the media handler carry its token; nothing else is taken.
bool carriesMediaToken(const std::shared_ptr<neb::NEBDragMessage>& msg) {
    if (!msg) return false;
    const Value& token = msg->get_data().get("token");
    return !token.isNullOrUndefined() && token.asString() == QKEditorView::MEDIA_DRAG_TOKEN;
}

}  // namespace

bool QKEditorView::dragMessageAccept(const std::shared_ptr<neb::NEBDragMessage>& msg) {
    return carriesMediaToken(msg);
}

bool QKEditorView::dragMessageDrop(const std::shared_ptr<neb::NEBDragMessage>& msg) {
    // Only says whether the items would be taken, by the same rule as dragMessageAccept; nothing
    // is read from them here.
    return carriesMediaToken(msg);
}

void QKEditorView::setAccelerometerControl(bool on) {
    iZLayerAccelerometer = on;
    // The drag angles start from zero when the accelerometer takes over. Its events turn the stack
    // without writing these fields, so a finger drag after it is switched off starts from the flat
    // view and not from an angle left by an earlier drag.
    if (on) iZLayerAngleX = iZLayerAngleY = 0;
}

bool QKEditorView::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    if (msg->get_selector() == kHideInfoWindow) {
        // The zero matters: any other delay would only send the same message again.
        hideInfoWindow(0);
        return true;
    }
    return false;
}

void QKEditorView::bigModeChanged() {
    showLayers();
    iViewBackSprite->setCacheAsBitmap(iModel && iModel->isBigMode());
    // While a gesture shows the coarse picture it stays, as it is on the stage then.
    if (!iStageCacheEnabled) dropCoarseCache();
}

// ---- background and stage cache ----

void QKEditorView::drawViewBackground() {
    if (!iModel) return;
    int w = iModel->width(), h = iModel->height();
    int cw = geo::checkerWidth(w), ch = geo::checkerHeight(h);
    // The checker bitmap is kept while its size still fits and replaced only when the document's
    // size asks for another. The old one is disposed first, and the new one must be handed to
    // iStageBackBitmap, which still shows the old data until then.
    if (!iStageBackBitmapData || iStageBackBitmapData->width() != cw || iStageBackBitmapData->height() != ch) {
        if (iStageBackBitmapData) iStageBackBitmapData->dispose();
        iStageBackBitmapData = std::make_shared<aeris::BitmapData>(cw, ch, true, 0);
        iStageBackBitmap->setBitmapData(iStageBackBitmapData);
    }
    geo::drawChecker(*iStageBackBitmapData);
    drawStrips();
}

void QKEditorView::drawStrips() {
    if (!iModel) return;
    auto& g = iStageBackMask->graphics();
    g.clear();
    g.beginFill(iBackColor, 1);
    aeris::Rectangle right = geo::rightStrip(iModel->width(), iModel->height());
    aeris::Rectangle bottom = geo::bottomStrip(iModel->width(), iModel->height());
    g.drawRect(right.x, right.y, right.width, right.height);
    g.drawRect(bottom.x, bottom.y, bottom.width, bottom.height);
    g.endFill();
}

// The colour is painted into several things: both opaque backgrounds, the strips and the view's
// ground. Each is refreshed, and the canvas picture is dropped because it contains the stage
// background and the strips. An unchanged colour returns early, so a good picture isn't thrown
// away for nothing.
void QKEditorView::updateBackColor(std::uint32_t color) {
    if (color == iBackColor) return;
    iBackColor = color;
    iViewBackSprite->setOpaqueBackground(color);
    iStageBackSprite->setOpaqueBackground(color);
    drawStrips();
    refreshGraphics("");
    invalidateStageCache();
}

void QKEditorView::refreshGraphics(const std::string&) {
    neb::NEBView::refreshGraphics("");
    if (!iViewBackSprite) return;
    auto& g = iViewBackSprite->graphics();
    // Repaints the view's ground from scratch at its present size. GPU mode and the exploded layer
    // view clear this drawing so that their picture, painted beneath, can show; their ending calls
    // this method to bring it back.
    g.clear();
    g.beginFill(iBackColor, 1);
    g.drawRect(0, 0, iWidth, iHeight);
    g.endFill();
}

void QKEditorView::deleteGraphics() {
    // The info clip may hang in the framework's root container or on the stage, outside this
    // view's own sprites, so taking down the view's graphics wouldn't remove it.
    hideInfoWindow(0);
    neb::NEBView::deleteGraphics();
}

// Makes the canvas's picture whole right now, for a gesture that is starting. Bands that idle
// frames have drawn are kept if still current, and the rest is drawn in one go: of 1200 rows with
// 900 done, 300 remain. Row -1 means that nothing is left to draw.
void QKEditorView::createStageCache() {
    dropStaleStageCache();
    if (!iStageCacheBitmap) beginStageCache();
    if (iStageCacheRow >= 0) drawStageCacheRows(iStageCacheBitmap->bitmapData()->height() - iStageCacheRow);
}

bool QKEditorView::screenStageCache() const { return iModel && iModel->isBigMode(); }

// Records all that the picture of a screen depends on besides content. The offset is floored just
// as updatePanZoom floors it, so a change in its fraction alone, which moves nothing on screen,
// doesn't make the picture stale.
QKEditorView::StageCachePlace QKEditorView::stageCachePlace() const {
    return {std::floor(iScrollOffset.x),
            std::floor(iScrollOffset.y),
            iZoomFactor,
            iDisplayObject->scaleX() * interfaceZoom(),
            iWidth,
            iHeight};
}

void QKEditorView::beginStageCache() {
    iStageCacheOnScreen = screenStageCache();
    // Noted before the first band is drawn. A change between bands then differs from this stamp,
    // and the half-made picture is dropped instead of being finished from two states of the
    // document.
    iStageCacheStamp = iStageSprite->contentStamp();
    iStageCacheRow = 0;
    iStageCacheRowMs = 0;
    if (iStageCacheOnScreen) {
        // A big document's layers hold only the part in view, at the screen's size: the
        // picture is of that part as the screen shows it. Device pixels per document pixel,
        // and where the document's origin shows.
        iStageCachePlace = stageCachePlace();
        // Example: x 2, zoom 0.5, scroll -100, a view 800 wide and a document 3000 wide. Then k is
        // 1 and ox is -200, left is 0 and right is min(1600, 2800) = 1600, so the picture is 1600
        // wide. The matrix shifts by -200, and iStageCacheOffset.x is 200: the picture's first
        // column shows document column 200.
        const double x = iStageCachePlace.scale;
        const double k = iZoomFactor * x;
        const double ox = iStageCachePlace.x * x, oy = iStageCachePlace.y * x;
        const double left = std::max(0.0, ox), top = std::max(0.0, oy);
        const double right = std::min(iWidth * x, ox + iModel->width() * k);
        const double bottom = std::min(iHeight * x, oy + iModel->height() * k);
        const int l = static_cast<int>(std::floor(left)), t = static_cast<int>(std::floor(top));
        const int w = std::max(1, static_cast<int>(std::ceil(right)) - l);
        const int h = std::max(1, static_cast<int>(std::ceil(bottom)) - t);
        iStageCacheBitmap = std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(w, h, true, 0));
        // False when no part of the document is in view. The picture then stays transparent,
        // counts as finished (row -1), and gets offset 0 and scale 1, so that nothing is divided
        // by k, which may be zero.
        const bool shown = right > left && bottom > top && k > 0;
        iStageCacheMatrix = aeris::Matrix(k, 0, 0, k, ox - l, oy - t);
        iStageCacheOffset = Point(shown ? (l - ox) / k : 0, shown ? (t - oy) / k : 0);
        iStageCacheScale = shown ? 1 / k : 1;
        if (!shown) iStageCacheRow = -1;
        return;
    }
    // Measured in the background sprite's space, a child of the stage sprite, so the bounds come
    // without pan and zoom. The width and height below are divided by the sprite's scale for the
    // same reason: 500 wide at scale 0.5 makes a picture 1000 wide.
    aeris::Rectangle r = iStageSprite->getBounds(iStageBackSprite);
    iStageCacheOffset = Point(r.x, r.y);
    int w = std::max(1, static_cast<int>(std::ceil(iStageSprite->width() / iStageSprite->scaleX())));
    int h = std::max(1, static_cast<int>(std::ceil(iStageSprite->height() / iStageSprite->scaleY())));
    iStageCacheBitmap = std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(w, h, true, 0));
    // The snapshot is unzoomed: the stage sprite's own content from its top-left bound (a
    // draw leaves out the sprite's own pan and zoom, and leaves the stage's picture alone).
    iStageCacheMatrix = aeris::Matrix(1, 0, 0, 1, -iStageCacheOffset.x, -iStageCacheOffset.y);
    iStageCacheScale = 1;
}

void QKEditorView::dropStaleStageCache() {
    // Not every change reaches invalidateStageCache (a document's pixels read in after the
    // view was set up): what the stage sprite shows has changed since the picture began. A
    // picture of the screen also goes when the document moved or the kind of picture changed.
    if (!iStageCacheBitmap || iStageCacheEnabled) return;
    const bool moved = iStageCacheOnScreen && !(stageCachePlace() == iStageCachePlace);
    if (iStageSprite->contentStamp() == iStageCacheStamp && iStageCacheOnScreen == screenStageCache() && !moved) return;
    if (iStageCacheBitmap->bitmapData()) iStageCacheBitmap->bitmapData()->dispose();
    iStageCacheBitmap = nullptr;
    iStageCacheRow = -1;
}

// Draws the next rows of the canvas's picture and moves iStageCacheRow on. The caller must have a
// picture with rows left (row at least 0) and ask for no more than remain. The clip rectangle
// limits the draw to the band, and -1 after the last one tells the callers that the picture is
// complete.
void QKEditorView::drawStageCacheRows(int rows) {
    const auto& data = iStageCacheBitmap->bitmapData();
    data->draw(iStageSprite, iStageCacheMatrix, std::nullopt, "",
               aeris::Rectangle(0, iStageCacheRow, data->width(), rows));
    iStageCacheRow += rows;
    if (iStageCacheRow >= data->height()) iStageCacheRow = -1;
}

void QKEditorView::retakeStageCache(bool start) {
    // Taken at a gesture's start the picture of a large document costs that first frame a
    // good part of a second; taken here it costs idle frames a band each. The frames go on
    // watching for changes once it is whole.
    if (!iDisplayObject) return;
    const bool wanted = start && iModel;
    // Calls may come repeatedly, as each dropped picture asks for this. The listener is added or
    // removed only when the wish changes, so there is at most one. A start without a model counts
    // as a stop.
    if (wanted == iRetaking) return;
    iRetaking = wanted;
    if (wanted)
        iDisplayObject->addEventListener(aeris::Event::ENTER_FRAME, sharedAs<QKEditorView>(),
                                         &QKEditorView::retakeStageCacheFrame);
    else
        iDisplayObject->removeEventListener(aeris::Event::ENTER_FRAME, sharedAs<QKEditorView>(),
                                            &QKEditorView::retakeStageCacheFrame);
}

// Runs on idle frames and does one kind of work in each: first layers left behind, then the
// canvas's picture, then the interface's, then the coarse one. Each stage returns while it has
// rows left, so the later ones start only when those before are whole, and a change noticed in an
// earlier one takes the frames back.
void QKEditorView::retakeStageCacheFrame() {
    // The layers a pinch left behind come first: its pictures show until they are here.
    if (iLayersBehind) {
        catchUpLayersFrame();
        return;
    }
    // Nothing while the canvas moves or a stroke runs: its end changes the document again. A
    // tool's work (a stroke's commit in pieces) has the idle frames first: each of its frames
    // changed the picture begun in the one before, and a band of it cost each 1.2 ms.
    if (iStageCacheEnabled || iTrackMode != TRACK_MODE_NONE || iDoPan || iGPUMode || iZLayerMode || iWorkRateHeld)
        return;
    dropStaleStageCache();
    if (!iStageCacheBitmap) beginStageCache();
    if (iStageCacheRow >= 0) {
        drawStageCacheBands();
        return;
    }
    // The canvas's picture taken, the open's work is done: a first stroke meets its memory ready.
    if (auto manager = iModel ? iModel->layerManager() : nullptr) manager->readyWorkingBitmap();
    if (iDisplayObject && iDisplayObject->stage()) {
        if (!iInterfacePicture || iInterfaceStamp != interfaceStamp()) {
            // Begun once the interface held still for an idle frame: one that changes at
            // every frame (a slide, a panel's animation) had its picture begun afresh at each,
            // never finished, a whole walk of the interface a frame.
            const std::uint64_t now = interfaceStamp();
            if (now != iInterfaceSeen) {
                iInterfaceSeen = now;
                return;
            }
            beginInterfacePicture();
        }
        if (iInterfaceRow >= 0) {
            drawRowsInTimeLeft(iInterfacePicture->width(), iInterfacePicture->height(), iInterfaceRow, iInterfaceRowMs,
                               [this](int rows) { drawInterfaceRows(rows); });
            return;
        }
    }
    // A document that isn't big has all its pixels in the snapshot, so a gesture can't bring an
    // unpictured part into view and no coarse picture is needed.
    if (!screenStageCache()) {
        dropCoarseCache();
        return;
    }
    if (iCoarseBitmap && iCoarseStamp != documentStamp()) dropCoarseCache();
    if (!iCoarseBitmap) beginCoarseCache();
    if (iCoarseRow >= 0) drawCoarseBands();
}

// Gives the milliseconds idle work may still use in this frame: a fixed share, less the time since
// the frame began, less what the last render took. If the share came to 8 ms, 2 ms gone and a
// render of 3 ms would leave 3. A busy frame gives a negative number, which callers must expect:
// the row and step loops still do one piece, prepareLayersBelow none.
double QKEditorView::idleTimeLeftMs() const {
    // Against the display's frame, not the idle rate's: a touch that comes meanwhile waits
    // for the rest of this frame.
    auto loop = aeris::MainLoop::instance();
    const double share = IDLE_WORK_SHARE * 1000 / MOTION_FRAME_RATE;
    if (!loop) return share;
    return share - (loop->now() - loop->frameBegan()) - loop->lastFrameRenderMs();
}

void QKEditorView::drawStageCacheBands() {
    const auto& data = iStageCacheBitmap->bitmapData();
    drawRowsInTimeLeft(data->width(), data->height(), iStageCacheRow, iStageCacheRowMs,
                       [this](int rows) { drawStageCacheRows(rows); });
}

// row is a reference to the caller's counter, which drawRows itself moves on and sets to -1 at the
// end; the loop stops by watching it, so it must not become a copy. rowMs is written back and
// lives on between frames, which lets the next frame begin with a measured cost. Zero there means
// nothing is measured yet.
void QKEditorView::drawRowsInTimeLeft(int width, int height, const int& row, double& rowMs,
                                      const std::function<void(int)>& drawRows) const {
    const int least = std::max(1, STAGE_CACHE_BAND_PIXELS / 8 / std::max(1, width));
    const double budget = idleTimeLeftMs();
    double spent = 0;
    do {
        // As many rows as the time left allows at the last rows' cost, a quarter of the frame's
        // share at most (rows differ in cost: measured again); the first few tell it.
        int rows = least;
        // Example: with a budget of 8 ms, 2 spent and 0.05 ms a row, the smaller of 6 and 2 ms
        // allows 40 rows. The next line raises this to the least number and cuts it to the rows
        // that remain, so the last band comes out shorter.
        if (rowMs > 0) rows = static_cast<int>(std::min<double>(std::min(budget - spent, budget / 4) / rowMs, height));
        rows = std::min(std::clamp(rows, least, height), height - row);
        const double t0 = aeris::WorkClock::now();
        drawRows(rows);
        const double took = aeris::WorkClock::now() - t0;
        rowMs = took / rows;
        spent += took;
    } while (row >= 0 && spent + least * rowMs <= budget);
}

// Runs step at least once, even when no time is left, so that the work goes on in busy frames too.
// Another follows while more() agrees and one as long as the last would still fit: with 6 ms and
// steps of 2 ms it runs three, since a fourth would end at 8.
void QKEditorView::stepInTimeLeft(const std::function<void()>& step, const std::function<bool()>& more) const {
    const double budget = idleTimeLeftMs();
    double spent = 0, last = 0, t = aeris::WorkClock::now();
    do {
        step();
        const double now = aeris::WorkClock::now();
        last = now - t;
        spent += last;
        t = now;
    } while (more() && spent + last <= budget);
}

void QKEditorView::drawCoarseBands() {
    // A layer of a band a step: a band of 20 layers at once took 16 ms of its own.
    bool drew = true;
    // drew turns false when the band's rows are still being read by the reader. The loop then ends
    // and a later frame asks again, where spinning here would use up the frame for nothing.
    stepInTimeLeft([this, &drew] { drew = drawCoarseStep(); }, [this, &drew] { return drew && iCoarseRow >= 0; });
}

void QKEditorView::catchUpLayersFrame() {
    // A change meanwhile (pixels, a layer shown, added or taken away) shows at once: the
    // pictures no longer show the document. The layers show in the frame after the last is
    // brought: their first render took a frame of its own (10 ms of 20 layers).
    const auto& layers = iModel->layerList();
    const int count = static_cast<int>(layers.size());
    if (documentStamp() != iLayersStamp || (iLayersNext >= count && iLayersBelowReady)) {
        showLayers();
        return;
    }
    if (iLayersNext < count) {
        // Cleared whenever a layer is moved, so that the picture of the lower layers is made after
        // the last of them has arrived. The list is fetched anew in each step because a step may
        // change it.
        iLayersBelowReady = false;
        // A layer a step; a copy, as a step may call out.
        stepInTimeLeft(
            [this] { QKLayerPtr(iModel->layerList()[static_cast<std::size_t>(iLayersNext++)])->updatePanZoom(); },
            [this] { return iLayersNext < static_cast<int>(iModel->layerList().size()); });
    }
    // Then the picture kept of the layers under the current one, in what time is left: made
    // in the render that showed the layers, it held that frame 24-29 ms of 20 layers.
    if (iLayersNext >= count) iLayersBelowReady = prepareLayersBelow();
    holdMotionRate(motionRateWanted());
}

// Answers true when the picture is ready or there is nothing to make it for; without a current
// layer a false would keep the catch-up waiting for good. False means that time ran out and
// another frame has to go on. The callback tells the renderer whether a further piece as long as
// the last would fit.
bool QKEditorView::prepareLayersBelow() {
    auto manager = iModel ? iModel->layerManager() : nullptr;
    auto current = manager ? manager->currentLayer() : nullptr;
    auto sprite = current ? current->sprite() : nullptr;
    if (!sprite) return true;
    const double budget = idleTimeLeftMs();
    if (budget <= 0) return false;
    double spent = 0, last = 0, t = aeris::WorkClock::now();
    return aeris::Renderer::preparePictureBelow(*sprite, [&] {
        const double now = aeris::WorkClock::now();
        last = now - t;
        spent += last;
        t = now;
        return spent + last <= budget;
    });
}

// Ends the state after a pinch in which snapshots stand in for the layers: the remaining layers
// are brought to the present place, the pictures go, and the live sprites show again. Without such
// a state it does nothing, so whatever is about to read or change the canvas can call it first.
void QKEditorView::showLayers(bool update) {
    if (!iLayersBehind) return;
    // Cleared before the work below, because updatePanZoom and motionRateWanted both look at it,
    // and because a layer's update that led back here would otherwise start the whole thing over.
    iLayersBehind = false;
    iLayersBelowReady = false;
    if (update && iModel) {
        // Layers below iLayersNext have been brought already and are skipped, unless the document
        // has changed since the stamp was taken: then all of them are done again from the first.
        // The loop walks a copy of the list, since an update may alter the list itself.
        if (documentStamp() != iLayersStamp) iLayersNext = 0;
        const std::vector<QKLayerPtr> layers = iModel->layerList();
        for (std::size_t i = static_cast<std::size_t>(std::max(0, iLayersNext)); i < layers.size(); ++i)
            layers[i]->updatePanZoom();
    }
    iLayersNext = 0;
    if (auto stage = iCacheStage.lock()) putCanvasBack(*stage);
    for (const auto& s : {iViewBackSprite, iStageSprite}) s->setVisible(true);
    updatePanZoom(false);
    holdMotionRate(motionRateWanted());
}

std::uint64_t QKEditorView::documentStamp() const {
    // Whatever the composite of the whole document depends on (the layers' display
    // bitmaps follow pan and zoom, so the stage sprite's stamp does not serve).
    if (!iModel) return 0;
    // No pixels are read: a layer counts with its address, which tells a replaced layer from the
    // old one, with its pixel generation, and with how its sprite shows. A new property that
    // alters how layers are composited has to be mixed in here too, or the coarse picture and the
    // pinch snapshot would outlive a change to it.
    std::uint64_t h = aeris::STAMP_SEED;
    auto mix = [&h](std::uint64_t v) { aeris::mixStamp(h, v); };
    mix(std::uint64_t(iModel->width()));
    mix(std::uint64_t(iModel->height()));
    mix(iBackColor);
    for (const auto& layer : iModel->layerList()) {
        if (!layer) continue;
        mix(reinterpret_cast<std::uintptr_t>(layer.get()));
        mix(layer->pixelGeneration());
        const auto& sprite = layer->sprite();
        mix(sprite && sprite->visible());
        mix(sprite ? std::hash<double>{}(sprite->alpha()) : 0);
        mix(sprite ? std::hash<std::string>{}(sprite->blendMode()) : 0);
    }
    return h;
}

void QKEditorView::beginCoarseCache() {
    dropCoarseCache();
    if (!iModel || iModel->width() < 1 || iModel->height() < 1 || !iDisplayObject) return;
    // About the screen's longer side: as sharp as a fitted view of the whole document.
    const double x = iDisplayObject->scaleX() * interfaceZoom();
    const double side = std::clamp(std::max(iWidth, iHeight) * x, 1.0, double(COARSE_CACHE_SIDE));
    const double longer = std::max(iModel->width(), iModel->height());
    // Example: where the side comes to 2000, a document of 8000 by 6000 gets the scale 0.25 and a
    // picture of 2000 by 1500. The cap at 1 keeps a small document from being enlarged. Sizes are
    // rounded up, so the last row or column may reach slightly past the document's edge.
    iCoarseScale = std::min(1.0, side / longer);
    const int w = std::max(1, static_cast<int>(std::ceil(iModel->width() * iCoarseScale)));
    const int h = std::max(1, static_cast<int>(std::ceil(iModel->height() * iCoarseScale)));
    iCoarseBitmap = std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(w, h, true, 0));
    // Noted at the start; the idle frames compare it before each batch of steps and drop the
    // picture when a layer has changed meanwhile.
    iCoarseStamp = documentStamp();
    iCoarseRow = 0;
    iCoarseLayer = 0;
}

bool QKEditorView::get_coarseCacheReading() const { return iCoarseReader && iCoarseReader->reading(); }

std::size_t QKEditorView::get_coarseCacheBandsRead() const { return iCoarseReader ? iCoarseReader->read() : 0; }

// Rows in the band that starts at this row: at least one, and no more than are left. The bands
// handed to the reader and the bands composited both get their height here, which is why a band
// that was read fits the row it is later asked for.
int QKEditorView::coarseBandRows(int row) const {
    const auto& data = iCoarseBitmap->bitmapData();
    return std::min(std::max(1, STAGE_CACHE_BAND_PIXELS / data->width()), data->height() - row);
}

std::pair<aeris::Rectangle, aeris::Rectangle> QKEditorView::coarseBandParts(int row, int rows) const {
    // The last band's rows may reach a little past the document's edge (whole pixels).
    const double s = iCoarseScale;
    const double top = row / s, tall = std::min(rows / s, iModel->height() - top);
    // Gives the band twice, as document pixels to read and as picture pixels to fill. At scale
    // 0.25, row 100 with 50 rows reads document rows 400 to 600. For a document 1001 high the
    // picture has 251 rows; a last band from row 200 would read 204 rows, is cut to the 201 that
    // exist, and fills 50.25 of its 51.
    return {aeris::Rectangle(0, top, iModel->width(), tall),
            aeris::Rectangle(0, 0, iCoarseBitmap->bitmapData()->width(), tall * s)};
}

// Hands all bands from this row down to the reader, to be read from the layers' stored files. True
// means reading has begun and the caller waits; false means there is no resampler or no visible
// layer with a stored file, and the pixels have to come straight from the layers.
bool QKEditorView::readCoarseBands(int row) {
    auto resample = extension::QKExtensionWrapper::get_instance()->bitmapFileWordsResampler();
    if (!resample) return false;
    // The layers' files as they are now: a band read stands only while its layer's store
    // has not moved since (coarseLayerPart).
    std::vector<std::optional<QKCoarseRead>> files;
    bool any = false;
    for (const auto& layer : iModel->layerList()) {
        std::optional<QKCoarseRead> read;
        const auto& sprite = layer ? layer->sprite() : nullptr;
        const auto& store = layer && layer->isBigMode() ? layer->bigData() : nullptr;
        if (sprite && sprite->visible() && sprite->alpha() > 0 && store) {
            if (auto file = store->storedFile()) read = QKCoarseRead{std::move(*file), {}, {}, store.get()};
        }
        any = any || read.has_value();
        // A layer that can't be read this way gets an empty entry and isn't left out, because
        // coarseLayerPart finds its data by the layer's index in the list.
        files.push_back(std::move(read));
    }
    if (!any) return false;
    std::vector<QKCoarseBand> bands;
    const int height = iCoarseBitmap->bitmapData()->height();
    for (int at = row; at < height; at += coarseBandRows(at)) {
        QKCoarseBand band;
        // The generation ties the band to the present picture; dropCoarseCache raises it, and
        // coarseBandReady passes over bands that carry an older one.
        band.generation = iCoarseGeneration;
        band.row = at;
        band.width = std::uint32_t(iCoarseBitmap->bitmapData()->width());
        band.rows = std::uint32_t(coarseBandRows(at));
        const auto [source, target] = coarseBandParts(at, int(band.rows));
        band.reads = files;
        for (auto& read : band.reads)
            if (read) read->source = source, read->target = target;
        bands.push_back(std::move(band));
    }
    if (!iCoarseReader) iCoarseReader = std::make_unique<QKCoarseReader>(aeris::MainLoop::instance());
    iCoarseReader->start(std::move(bands), std::move(resample));
    return true;
}

// Tells whether the current band can be composited now, with rows from the reader or, where
// nothing can be read that way, without them. False means wait. If the reader has stopped and left
// no fitting band, reading starts afresh from the current row.
bool QKEditorView::coarseBandReady() {
    if (iCoarseRead && iCoarseRead->row == iCoarseRow) return true;
    iCoarseRead.reset();
    if (iCoarseReader) {
        // Bands read for another row or picture are passed over.
        while (auto band = iCoarseReader->take()) {
            if (band->generation != iCoarseGeneration || band->row != iCoarseRow) continue;
            iCoarseRead = std::make_unique<QKCoarseBand>(std::move(*band));
            return true;
        }
        if (iCoarseReader->reading()) return false;
    }
    // Composited from what is read, even where the reader is done before this returns.
    return !readCoarseBands(iCoarseRow);
}

bool QKEditorView::coarseLayerPart(std::size_t index, QKLayer& layer, const aeris::Rectangle& source,
                                   const aeris::Rectangle& target) {
    // Rows read ahead count only if they came from this very store and its stamp is still the one
    // the file had when reading was arranged. Otherwise the layer's present pixels are read here
    // instead, slower but up to date.
    const bool read = iCoarseRead && index < iCoarseRead->words.size() && !iCoarseRead->words[index].empty();
    const auto& store = layer.bigData();
    if (read && store && store.get() == iCoarseRead->reads[index]->store &&
        store->storeStamp() == iCoarseRead->reads[index]->file.stamp) {
        const auto& words = iCoarseRead->words[index];
        const std::uint32_t width = iCoarseRead->width;
        // Copied a row at a time because the words are packed without gaps, width by width at four
        // bytes each, while the bitmap gives its rows by address and may be taller than this band.
        for (std::uint32_t y = 0; y < iCoarseRead->rows; ++y)
            std::memcpy(iCoarseBand->row(int(y)), words.data() + std::size_t(y) * width, std::size_t(width) * 4);
        // The pixels were written straight into the rows, past the bitmap's drawing methods, so it
        // has to be told that it changed before it is drawn on.
        iCoarseBand->markChanged();
        return true;
    }
    return layer.bigDataGetPixelsResampled(iCoarseBand, source, target);
}

// Does one step of the coarse picture: the background and the first showing layer of a band, or
// one further layer, or the finishing copy. It returns false only while the band's rows are still
// being read. iCoarseLayer and iCoarseRow keep the place between steps, so a band may spread over
// several frames.
bool QKEditorView::drawCoarseStep() {
    const auto& data = iCoarseBitmap->bitmapData();
    const int rows = coarseBandRows(iCoarseRow);
    const aeris::Rectangle band(0, 0, data->width(), rows);
    const double s = iCoarseScale;
    // The checker and the strips beside it, then each layer's rows read from its store at
    // this scale, composited as the stage sprite composites them. The band is mixed apart
    // and copied in whole, so a gesture between its steps never shows it with only its
    // lower layers. A change to the layers between steps drops the picture first (its stamp).
    if (iCoarseLayer == 0) {
        if (!coarseBandReady()) return false;
        for (auto* buffer : {&iCoarseBand, &iCoarseMix})
            if (!*buffer || (*buffer)->width() != data->width() || (*buffer)->height() < rows) {
                if (*buffer) (*buffer)->dispose();
                *buffer = std::make_shared<aeris::BitmapData>(data->width(), rows, true, 0);
            }
        // The shift by -iCoarseRow brings this band's rows to the top of the mixing bitmap, which
        // is only a band high. A band from row 300 is mixed at rows 0 and up and goes to row 300
        // in the final copy.
        iCoarseMix->draw(iStageBackSprite, aeris::Matrix(s, 0, 0, s, 0, -iCoarseRow), std::nullopt, "", band);
    }
    const auto [source, target] = coarseBandParts(iCoarseRow, rows);
    const auto& layers = iModel->layerList();
    while (iCoarseLayer < static_cast<int>(layers.size())) {
        const std::size_t index = static_cast<std::size_t>(iCoarseLayer++);
        const auto& layer = layers[index];
        const auto& sprite = layer ? layer->sprite() : nullptr;
        if (!sprite || !sprite->visible() || sprite->alpha() <= 0) continue;
        // Emptied for each layer: where this layer has no pixels, those of the layer read before
        // it would otherwise be composited a second time.
        iCoarseBand->fillRect(aeris::Rectangle(0, 0, iCoarseBand->width(), iCoarseBand->height()), 0);
        // A layer that yields no pixels costs little, so the loop goes on to the next; after one
        // that was drawn it stops, which makes one composited layer the size of a step.
        if (!coarseLayerPart(index, *layer, source, target)) continue;
        iCoarseMix->draw(iCoarseBand, std::nullopt, aeris::ColorTransform(1, 1, 1, sprite->alpha()),
                         sprite->blendMode(), band);
        break;
    }
    if (iCoarseLayer < static_cast<int>(layers.size())) return true;
    data->copyPixels(iCoarseMix, band, aeris::Point(0, iCoarseRow));
    iCoarseLayer = 0;
    iCoarseRow += rows;
    if (iCoarseRow >= data->height()) {
        // The picture is whole. The mixing bitmaps are given up here, as nothing needs them until
        // another picture is begun.
        iCoarseRow = -1;
        iCoarseRead.reset();
        iCoarseBand->dispose();
        iCoarseBand = nullptr;
        iCoarseMix->dispose();
        iCoarseMix = nullptr;
    }
    return true;
}

void QKEditorView::dropCoarseCache() {
    // Raised first, so that bands still under way for the old picture are known as such when they
    // arrive. Every pointer below is checked, so the method may be called when there is no coarse
    // picture at all.
    ++iCoarseGeneration;
    iCoarseRead.reset();
    if (iCoarseReader) iCoarseReader->drop();
    if (iCoarseBitmap && iCoarseBitmap->parent()) iCoarseBitmap->parent()->removeChild(iCoarseBitmap);
    if (iCoarseBitmap && iCoarseBitmap->bitmapData()) iCoarseBitmap->bitmapData()->dispose();
    if (iCoarseBand) iCoarseBand->dispose();
    if (iCoarseMix) iCoarseMix->dispose();
    iCoarseBitmap = nullptr;
    iCoarseBand = nullptr;
    iCoarseMix = nullptr;
    iCoarseRow = -1;
    iCoarseLayer = 0;
}

void QKEditorView::placeCoarseCache() {
    if (!iCoarseBitmap) return;
    const double x = iDisplayObject->scaleX() * interfaceZoom();
    // Dividing by the picture's own scale brings it back to document size: at scale 0.25, zoom 0.5
    // and x 2 the bitmap is shown four times as large.
    iCoarseBitmap->setScaleX(iZoomFactor * x / iCoarseScale);
    iCoarseBitmap->setScaleY(iZoomFactor * x / iCoarseScale);
    // On the document's origin as the sharp picture (placed on whole pixels) shows it:
    // rounded apart, the two showed the document up to a pixel apart in a pinch.
    const double k = iZoomFactor * x;
    const bool sharp = iStageCacheBitmap && (iStageCacheEnabled || iLayersBehind);
    iCoarseBitmap->setX(sharp ? iStageCacheBitmap->x() - iStageCacheOffset.x * k : std::floor(iScrollOffset.x * x));
    iCoarseBitmap->setY(sharp ? iStageCacheBitmap->y() - iStageCacheOffset.y * k : std::floor(iScrollOffset.y * x));
}

namespace {

// The display object of the interface: this view's ancestor that sits on the stage.
std::shared_ptr<aeris::DisplayObject> interfaceRoot(const std::shared_ptr<aeris::DisplayObject>& from) {
    // Climbs until the parent is the stage. A view that hangs in no stage ends at a node without a
    // parent and gives null, which callers take to mean that there is no interface to picture.
    std::shared_ptr<aeris::DisplayObject> node = from;
    while (node && node->parent() && !std::dynamic_pointer_cast<aeris::Stage>(node->parent())) node = node->parent();
    return node && node->parent() ? node : nullptr;
}

}  // namespace

// The canvas as the interface's picture and stamp see it: these sprites are left out of both, so
// strokes and cursor moves don't make the interface's picture stale.
std::vector<std::shared_ptr<aeris::DisplayObject>> QKEditorView::canvasSprites() const {
    return {iViewBackSprite, iStageSprite, iSelectionSprite, iTempTrackSprite, iCursorSprite};
}

std::uint64_t QKEditorView::interfaceStamp() const {
    auto root = interfaceRoot(iDisplayObject);
    auto stage = root ? root->stage() : nullptr;
    return stage ? interfaceStamp(*root, *stage) : 0;
}

std::uint64_t QKEditorView::interfaceStamp(const aeris::DisplayObject& root, const aeris::Stage& stage) const {
    std::vector<const aeris::DisplayObject*> canvas;
    for (const auto& s : canvasSprites()) canvas.push_back(s.get());
    // What lies beneath the canvas counts: it is left out only while the canvas covers it.
    std::uint64_t h = aeris::Renderer::stampLeavingOut(root, canvas);
    auto mix = [&h](std::uint64_t v) { aeris::mixStamp(h, v); };
    mix(reinterpret_cast<std::uintptr_t>(&root));
    // The stage's size and the zoom count although no object has changed, since the picture's
    // dimensions and scale come from them.
    for (double v : {double(stage.stageWidth()), double(stage.stageHeight()), interfaceZoom()})
        mix(std::hash<double>{}(v));
    return h;
}

void QKEditorView::beginInterfacePicture() {
    auto stage = iDisplayObject ? iDisplayObject->stage() : nullptr;
    if (!stage) return;
    const int w = std::max(1, static_cast<int>(std::ceil(stage->stageWidth())));
    const int h = std::max(1, static_cast<int>(std::ceil(stage->stageHeight())));
    if (!iInterfacePicture || iInterfacePicture->width() != w || iInterfacePicture->height() != h) {
        if (iInterfacePicture) iInterfacePicture->dispose();
        iInterfacePicture = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    }
    // Taken before the rows are drawn, so that a change to the interface between two bands shows
    // up as a differing stamp and the picture is begun again. The bitmap itself is reused when its
    // size still fits.
    iInterfaceStamp = interfaceStamp();
    iInterfaceRow = 0;
    iInterfaceRowMs = 0;
    iInterfaceLeftOut.clear();
    // The picture lies over the canvas's: what lies beneath the canvas there (the project
    // screen under the editor, its ground opaque) must not be in it.
    for (const auto& o : canvasSprites()) iInterfaceLeftOut.push_back(o);
    for (const auto& o : coveredByCanvas()) iInterfaceLeftOut.push_back(o);
}

void QKEditorView::drawInterfaceRows(int rows) {
    auto root = interfaceRoot(iDisplayObject);
    // The left-out list holds weak pointers, while the renderer is given plain ones. The strong
    // copies in held keep those objects alive until the draw is over; objects that are gone
    // already are passed by.
    std::vector<std::shared_ptr<aeris::DisplayObject>> held;
    std::vector<const aeris::DisplayObject*> leftOut;
    for (const auto& weak : iInterfaceLeftOut)
        if (auto o = weak.lock()) held.push_back(o), leftOut.push_back(o.get());
    const aeris::Rectangle band(0, iInterfaceRow, iInterfacePicture->width(), rows);
    // The bitmap may hold an earlier picture of the interface, so each band is emptied first; old
    // pixels would otherwise show through wherever the interface is transparent.
    iInterfacePicture->fillRect(band, 0);
    const double z = interfaceZoom();
    if (root)
        aeris::Renderer::drawObject(*iInterfacePicture, *root, aeris::Matrix(z, 0, 0, z, 0, 0), aeris::ColorTransform(),
                                    aeris::BlendMode::Kind::Normal, band, leftOut);
    iInterfaceRow += rows;
    if (iInterfaceRow >= iInterfacePicture->height()) iInterfaceRow = -1;
}

// Switches between the live canvas and the gesture pictures. On, it completes both pictures, takes
// the interface off the stage and stacks coarse picture, canvas picture and interface picture in
// that order. Off, it puts the interface back and either shows the layers at once or, for a big
// document with layersLater, leaves the snapshot up while idle frames bring them. In GPU mode the
// compositor is told instead.
void QKEditorView::setStageCache(bool enable, bool layersLater) {
    // While the cache shows, the interface (and this view) is off the stage.
    auto stage = iStageCacheEnabled ? iCacheStage.lock() : (iDisplayObject ? iDisplayObject->stage() : nullptr);
    // A big document's layers are redrawn from its pixels at each step of pan and zoom (a
    // good part of a second): a gesture moves the picture of the part in view instead.
    const bool big = iModel && iModel->isBigMode();
    // A new gesture may start while the last one's snapshot still stands in for the layers. That
    // state is ended first, since the new picture has to be drawn from layers in their right
    // place.
    if (enable) showLayers();
    if (!iGPUMode && stage) {
        if (enable) {
            if (iStageCacheEnabled) return;
            createStageCache();
            auto root = interfaceRoot(iDisplayObject);
            std::shared_ptr<aeris::BitmapData> ui;
            if (root) {
                // Made ahead by idle frames, unless the interface changed since. Drawn leaving
                // the canvas out, not taking it off: the interface's cached pictures stay
                // whole for the release.
                if (!iInterfacePicture || iInterfaceStamp != interfaceStamp()) beginInterfacePicture();
                if (iInterfaceRow >= 0) drawInterfaceRows(iInterfacePicture->height() - iInterfaceRow);
                ui = iInterfacePicture;
                // Comes after the interface's picture is finished: beginInterfacePicture finds the
                // stage through this view's display object, which leaves the stage together with
                // the root here.
                stage->removeChild(root);
            } else {
                int w = std::max(1, static_cast<int>(std::ceil(stage->stageWidth())));
                int h = std::max(1, static_cast<int>(std::ceil(stage->stageHeight())));
                ui = std::make_shared<aeris::BitmapData>(w, h, true, 0);
            }
            // The root is held strongly while it has no parent, and is what goes back on the stage
            // at the end. The stage is remembered too, because this view can't reach it through
            // its own display object any more.
            iUICacheRoot = root;
            iCacheStage = stage;
            iUICacheBitmap = std::make_shared<aeris::Bitmap>(ui);
            // The stage's colour stands in for the view's ground, which has left with the
            // interface: it fills what the moved pictures don't cover. putCanvasBack sets it to
            // black again.
            stage->setColor(0xFF000000u | iBackColor);
            // What the gesture brings into view shows coarse until the release redraws it.
            if (big && iCoarseBitmap) stage->addChild(iCoarseBitmap);
            stage->addChild(iStageCacheBitmap);
            stage->addChild(iUICacheBitmap);
            iStageCacheEnabled = true;
            updatePanZoom(false);
        } else {
            if (!iStageCacheEnabled) return;
            if (iUICacheBitmap && iUICacheBitmap->parent()) stage->removeChild(iUICacheBitmap);
            // Added last, so the interface lies above the pictures that are still on the stage.
            // This is what lets a big document's snapshot show beneath it while the layers catch
            // up.
            if (iUICacheRoot) stage->addChild(iUICacheRoot);
            iUICacheRoot = nullptr;
            // The interface's picture is kept for the next gesture.
            const auto& ui = iUICacheBitmap ? iUICacheBitmap->bitmapData() : nullptr;
            if (ui && ui != iInterfacePicture) ui->dispose();
            iUICacheBitmap = nullptr;
            iStageCacheEnabled = false;
            // The delay applies only where asked for, for a big document, and with a snapshot to
            // show meanwhile. Otherwise the pictures go right away and the caller's next
            // updatePanZoom with notify redraws the layers.
            iLayersBehind = layersLater && big && iStageCacheBitmap;
            if (iLayersBehind) {
                // The snapshot shows beneath the interface until the layers come: what lies
                // beneath the canvas must not hide it.
                iCacheUncovered = uncoverCanvas(true);
                for (const auto& s : {iViewBackSprite, iStageSprite}) s->setVisible(false);
                iLayersNext = 0;
                // Lets catchUpLayersFrame notice that the document changed while its snapshot is
                // showing. The listener started on the next line is what brings the layers.
                iLayersStamp = documentStamp();
                retakeStageCache(true);
            } else {
                putCanvasBack(*stage);
            }
            // With the flag off this moves the stage sprite itself to where the gesture ended.
            // Passing false leaves the layers and listeners for the caller, which follows with its
            // own notifying update.
            updatePanZoom(false);
        }
        return;
    }
    // In GPU mode the compositor moves one picture of its composite instead.
    if (iGPUMode) {
        QKBaseTumulusHandler::get_instance()->setGestureCache(enable);
        iGestureCached = enable;
    }
    if (!(iModel && iModel->isBigMode())) iStageSprite->setCacheAsBitmap(enable);
}

void QKEditorView::putCanvasBack(aeris::Stage& stage) {
    if (iStageCacheBitmap && iStageCacheBitmap->parent()) stage.removeChild(iStageCacheBitmap);
    if (iCoarseBitmap && iCoarseBitmap->parent()) stage.removeChild(iCoarseBitmap);
    // Only what this gesture uncovered is covered again: the flag is false when uncoverCanvas
    // found the canvas uncovered by someone else, whose state must stay.
    if (iCacheUncovered) uncoverCanvas(false);
    iCacheUncovered = false;
    stage.setColor(0xFF000000u);
    // A picture of the screen shows only where the gesture started.
    if (screenStageCache() && iStageCacheBitmap) {
        if (iStageCacheBitmap->bitmapData()) iStageCacheBitmap->bitmapData()->dispose();
        iStageCacheBitmap = nullptr;
        iStageCacheRow = -1;
    }
}

// To be called when something the pictures show has changed. A picture on the stage is left alone
// during a gesture; afterwards its content stamp differs, and dropStaleStageCache catches it in an
// idle frame. A picture that isn't showing goes at once, and its remake is set going.
void QKEditorView::invalidateStageCache() {
    showLayers();
    if (iStageCacheBitmap && !iStageCacheEnabled) {
        if (iStageCacheBitmap->bitmapData()) iStageCacheBitmap->bitmapData()->dispose();
        iStageCacheBitmap = nullptr;
        iStageCacheRow = -1;
        retakeStageCache(true);
    }
    if (!iStageCacheEnabled) dropCoarseCache();
}

// ---- cursors and info window ----

void QKEditorView::registerCursor(const std::string& name, const std::shared_ptr<aeris::Sprite>& clip) {
    iCursorHash[name] = clip;
}

void QKEditorView::unregisterCursor(const std::string& name) {
    // The entry stays with a null clip. updateCursor treats that like a name it doesn't know and
    // shows the cross instead.
    iCursorHash[name] = nullptr;
}

void QKEditorView::setupCursor() {
    // Built once; later calls return, so opening another document keeps the cursor's position and
    // artwork.
    if (iCursorClip) return;
    double z = interfaceZoom();
    registerCursor(CURSOR_NAME_POINTER, pointerShape());
    registerCursor(CURSOR_NAME_CROSS, crossShape());
    iCursorClip = std::make_shared<aeris::Sprite>();
    iCursorClip->setCacheAsBitmap(true);
    auto layer = std::make_shared<aeris::Sprite>();
    iCursorThumb = discShape(22, 0x3399FF, 0.35);
    iCursorThumb->setScaleX(z);
    iCursorThumb->setScaleY(z);
    iCursorClip->addChild(layer);
    iCursorSprite->addChild(iCursorClip);
    iCursorClipClick = discShape(18, 0x3399FF, 0.8);
    // The click disc is added beside the cursor clip, not into it, so it stays at the spot
    // showClickCursor gives it while the cursor moves.
    iCursorSprite->addChild(iCursorClipClick);
    iCursorClipClick->setAlpha(0.5);
    iCursorClipClick->setVisible(false);
    iCursorClipClick->setScaleX(z);
    iCursorClipClick->setScaleY(z);
    iCursorLayer = std::make_shared<aeris::Sprite>();
    layer->addChild(iCursorLayer);
    // Kept in document pixels, not view pixels: in a document of 640 by 480 the cursor starts at
    // (320, 240).
    iCursorPosition = Point(iModel ? iModel->width() / 2.0 : 0, iModel ? iModel->height() / 2.0 : 0);
    updateCursor();
}

void QKEditorView::updateCursor() {
    if (!iCursorClip || !iModel) return;
    // Converts the document position to the screen anew on each call, so after a pan or zoom the
    // cursor still marks the same document pixel. Whatever moves the stage sprite has to lead
    // here, as updatePanZoom does when it notifies.
    Point p = iCursorSprite->globalToLocal(iStageSprite->localToGlobal(iCursorPosition));
    iCursorClip->setX(std::floor(p.x));
    iCursorClip->setY(std::floor(p.y));
    geo::CursorVisibility vis = geo::cursorVisibility(iCursorThumbVisible, iCursorPenVisible, iForceCursorVisible);
    iCursorClip->setVisible(vis.visible);
    bool attached = iCursorThumb->parent() != nullptr;
    if (attached && !vis.thumb) iCursorClip->removeChild(iCursorThumb);
    if (!attached && vis.thumb) iCursorClip->addChild(iCursorThumb);
    if (vis.thumb) {
        iCursorThumb->setX(iCursorOffset.x);
        iCursorThumb->setY(iCursorOffset.y);
    }
    std::string name;
    // An active processor decides the cursor before the tool does. An unknown or unregistered name
    // falls back to the cross, which setupCursor has registered.
    if (iCurrentProcessor) name = iCurrentProcessor->getCursorForPoint(*this, iCursorPosition);
    else if (iCurrentTool) name = iCurrentTool->getCursorForPoint(*this, iCursorPosition);
    else name = CURSOR_NAME_CROSS;
    // Swapping the artwork is skipped while the name stays the same, so a clip registered anew
    // under the name being shown appears only after another cursor was in use.
    if (name == iCurrentCursor) return;
    auto it = iCursorHash.find(name);
    if (it == iCursorHash.end() || !it->second) name = CURSOR_NAME_CROSS;
    auto clip = iCursorHash[name];
    if (iCursorLayer->numChildren() > 0) iCursorLayer->removeChildAt(0);
    if (clip) iCursorLayer->addChild(clip);
    iCurrentCursor = name;
}

void QKEditorView::showCursorThumb(bool visible) {
    iCursorThumbVisible = visible;
    updateCursor();
}

void QKEditorView::showClickCursor(bool visible) {
    if (!iCursorClipClick) return;
    Point p = geo::clickCursorPosition(iCursorClipClick->width(), iCursorClipClick->height(), iHeight, interfaceZoom(),
                                       bottomStackPos ? bottomStackPos() : 0);
    // The disc is drawn about its centre.
    iCursorClipClick->setX(p.x);
    iCursorClipClick->setY(p.y);
    iCursorClipClick->setVisible(visible);
}

void QKEditorView::updateMoveCursor(const Point& point) {
    iCursorPosition = viewToBitmapPoint(point);
    Point global = iDisplayObject->localToGlobal(point);
    // Climbs to the outermost view and asks it what lies under the pointer. The system pointer
    // gives way to the drawn cursor only when that is this very view; over a panel or bar lying on
    // the canvas it comes back. With no superview to ask, the pointer counts as over the canvas.
    auto window = get_superview();
    while (window && window->get_superview()) window = window->get_superview();
    auto under = window ? window->findViewForGlobalPoint(global) : nullptr;
    if (!window || under.get() == this) {
        aeris::Mouse::hide();
        iCursorPenVisible = true;
    } else {
        aeris::Mouse::show();
        iCursorPenVisible = false;
    }
    updateCursor();
}

std::shared_ptr<aeris::Sprite> QKEditorView::infoWindowClip() {
    auto image = neb::NEBImageResource::loadImage(INFO_CLIP);
    if (auto clip = image ? image->getMovieClip() : nullptr) return clip;
    // Without the artwork (a bare framework): a pill of its own, light text on dark.
    auto clip = std::make_shared<aeris::Sprite>();
    auto back = std::make_shared<aeris::Sprite>();
    // The names matter: showInfoWindow widens the children called text and back, and
    // updateInfoWindow finds its field by name.
    back->setName("back");
    back->graphics().beginFill(0x0D0D0D, 0.8);
    back->graphics().drawRoundRect(0, 0, 150, 30, 30, 30);
    back->graphics().endFill();
    clip->addChild(back);
    auto text = std::make_shared<aeris::TextField>();
    text->setName("text");
    text->setTextColor(0xECECEC);
    text->setY(8);
    text->setHeight(18);
    clip->addChild(text);
    return clip;
}

void QKEditorView::showInfoWindow(double width) {
    hideInfoWindow(0);
    double z = interfaceZoom();
    std::shared_ptr<aeris::Sprite> clip = infoWindowClip();
    if (auto text = std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("text"))) {
        auto theme = std::dynamic_pointer_cast<utils::QKApplicationThemeFonts>(neb::NEBTheme::get_instance());
        if (theme && text->parent())
            theme->setStandardBoldFont(*text, neb::NEBTheme::get_instance()->get_smallFontSize(),
                                       neb::NEBTheme::get_instance()->get_hiliteFontAlpha());
    }
    // The theme may have put a copy of the field in its place.
    for (const char* part : {"text", "back"})
        if (auto child = clip->getChildByName(part)) child->setWidth(width);
    // Outside GPU mode a gesture takes the interface off the stage, and this view with it, so the
    // label needs a parent that stays. It tries the framework's root container, then the
    // remembered stage, then the view's own. Hung there it gets the interface zoom itself, and
    // infoWindowPlacement is told which case applies. In GPU mode, or with no such parent, it goes
    // into the view's own container.
    bool root = get_useStageCache();
    std::shared_ptr<aeris::DisplayObjectContainer> parent;
    if (root) {
        clip->setScaleX(z);
        clip->setScaleY(z);
        auto framework = neb::NEBFramework::get_instance();
        parent = framework ? framework->get_rootContainer() : nullptr;
        if (!parent) parent = iStageCacheEnabled ? iCacheStage.lock() : nullptr;
        if (!parent && iDisplayObject) parent = iDisplayObject->stage();
    }
    if (!parent) {
        parent = iDrawContainer;
        clip->setCacheAsBitmap(true);
    }
    geo::InfoPlacement place = geo::infoWindowPlacement(iWidth, width, 30, z, root);
    clip->setX(place.position.x);
    clip->setY(place.position.y);
    if (parent) parent->addChild(clip);
    iInfoClip = clip;
    iInfoParent = parent;
    iInfoText.clear();
}

void QKEditorView::updateInfoWindow(const std::string& text) {
    if (!iInfoClip) return;
    iInfoText = text;
    if (auto field = std::dynamic_pointer_cast<aeris::TextField>(iInfoClip->getChildByName("text")))
        field->setText(text);
}

void QKEditorView::hideInfoWindow(double delay) {
    // A delay only posts the message; the clip goes when it comes back through stateMessage. With
    // zero the removal happens here, and a label that is gone already is no error.
    if (delay != 0) {
        auto msg = std::make_shared<neb::NEBStateMessage>(kHideInfoWindow, sharedAs<neb::NEBObject>(), "None");
        msg->sendLater(delay);
        return;
    }
    if (!iInfoClip) return;
    if (iInfoClip->parent()) iInfoClip->parent()->removeChild(iInfoClip);
    iInfoClip = nullptr;
    iInfoParent = nullptr;
    iInfoText.clear();
}

void QKEditorView::showZoomLabel() {
    updateInfoWindow(geo::zoomLabel(iZoomInfoTxt, iZoomFactor));
}

// ---- touch tracking ----

void QKEditorView::injectToolButtonData(Value& touch, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    auto event = msg ? std::dynamic_pointer_cast<aeris::TouchEvent>(msg->get_event()) : nullptr;
    // Either source is enough: a button already marked in the record stays marked even if the
    // event says nothing of it.
    bool down = touch.get("buttonDown").asBool() || (event && event->isToolButtonDown(0));
    touch.set("buttonDown", down);
}

// Point tracking hands the tool bare positions, so the pen's state is remembered here and set on
// the tool just before each point call.
void QKEditorView::updatePenState(const Value& touch) {
    iPenEraser = touch.get("intent").asString() == aeris::TouchEvent::INTENT_ERASER;
    iPenButtonDown = touch.get("buttonDown").asBool();
}

void QKEditorView::startToolTouchTracking(Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iBlockToolInput && !iZLayerMode) {
        if (iCurrentTool) iCurrentTool->startTouchTracking(*this, touch, msg);
    } else if (showHiddenLayerNotice && iModel && iModel->layerManager() && iModel->layerManager()->currentLayer() &&
               !iModel->layerManager()->currentLayer()->visible()) {
        showHiddenLayerNotice();
    }
}

void QKEditorView::currentToolTouchTracking(Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iBlockToolInput && !iZLayerMode && iCurrentTool) iCurrentTool->currentTouchTracking(*this, touch, msg);
}

void QKEditorView::endToolTouchTracking(Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iBlockToolInput && !iZLayerMode && iCurrentTool) iCurrentTool->endTouchTracking(*this, touch, msg);
}

void QKEditorView::startToolPointTracking(const Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iCurrentTool) return;
    iCurrentTool->set_penButtonDown(iPenButtonDown);
    iCurrentTool->set_penEraser(iPenEraser);
    if (!iBlockToolInput) {
        iCurrentTool->startPointTracking(*this, point, msg);
    } else if (showHiddenLayerNotice && iModel && iModel->layerManager() && iModel->layerManager()->currentLayer() &&
               !iModel->layerManager()->currentLayer()->visible()) {
        showHiddenLayerNotice();
    }
}

void QKEditorView::currentToolPointTracking(const Point& start, const Point& current, const Point& last,
                                            const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iCurrentTool) return;
    iCurrentTool->set_penButtonDown(iPenButtonDown);
    iCurrentTool->set_penEraser(iPenEraser);
    if (!iBlockToolInput) iCurrentTool->currentPointTracking(*this, start, current, last, msg);
}

void QKEditorView::endToolPointTracking(const Point& start, const Point& current, const Point& last,
                                        const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!iCurrentTool) return;
    iCurrentTool->set_penButtonDown(iPenButtonDown);
    iCurrentTool->set_penEraser(iPenEraser);
    if (!iBlockToolInput) iCurrentTool->endPointTracking(*this, start, current, last, msg);
}

void QKEditorView::startTouchTracking(Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Whatever the touch starts reads the layers or a picture of them as they show.
    showLayers();
    injectToolButtonData(touch, msg);
    // Decided afresh for each touch that starts, so a layer hidden or shown between strokes counts
    // from the next one. It blocks only while the current layer is hidden and the tool says it
    // needs a visible one.
    iBlockToolInput = false;
    if (iModel && iModel->layerManager() && iModel->layerManager()->currentLayer() &&
        !iModel->layerManager()->currentLayer()->visible())
        iBlockToolInput = iCurrentTool && iCurrentTool->needsVisibleLayer();
    iTrackBlockUntilStartTouch = false;
    // The starting touch must be in iTouches already, as startMouseTracking arranges. A third
    // finger asks for the zoom reset, carried out when a finger lifts; tool input is blocked so
    // that it leaves no mark.
    if (iTouches.size() == 3 && iTrackMode == TRACK_MODE_NONE) {
        iTrackMode = TRACK_MODE_RESETZOOM;
        iOldScroll = iScrollOffset;
        iOldZoom = iZoomFactor;
        iBlockToolInput = true;
    }
}

void QKEditorView::moveTrackedCursor(const Value& touch) {
    // The cursor moves by as much as the finger has, not to where it is. From a cursor at (200,
    // 100), a drag from (250, 200) to (260, 230) takes it to (210, 130) in the view, which is then
    // turned into document pixels.
    Point p = iTrackCursorStartPos.add(pointOf(touch, "currentPoint").subtract(pointOf(touch, "startPoint")));
    iCursorPosition = viewToBitmapPoint(p);
    updateCursor();
}

void QKEditorView::releaseCursorPress(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Cleared before the processor or tool is told, so that the one press ends once even if both
    // fingers lift in turn.
    iTrackCursorButtonDown = false;
    if (iCurrentProcessor) iCurrentProcessor->endPointTracking(*this, iTrackCursorSPos, iCursorPosition, iTrackCursorLPos, msg);
    else endToolPointTracking(iTrackCursorSPos, iCursorPosition, iTrackCursorLPos, msg);
}

void QKEditorView::currentTouchTracking(Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    injectToolButtonData(touch, msg);
    updatePenState(touch);
    // held is how many fingers are down, count is which of them this record is for. The two
    // together keep a move that reports several fingers from being handled once per finger.
    const int held = static_cast<int>(iTouches.size());
    const int count = countOf(touch);
    auto compositor = QKBaseTumulusHandler::get_instance();
    // Each step may pick the mode the next one tracks in, within the same touch.
    if (iTrackMode == TRACK_MODE_NONE && count == 0 && !iTrackBlockUntilStartTouch)
        chooseTouchTrackMode(touch, held, *compositor, msg);
    if (iTrackMode == TRACK_MODE_ZLAYER || iTrackMode == TRACK_MODE_ZLAYERPINCH)
        trackZLayerTouch(touch, held, count, *compositor);
    if (iTrackMode == TRACK_MODE_CURSOR && count == 0) trackCursorTouch(touch, held, msg);
    if (iTrackMode == TRACK_MODE_PROCESSOR || iTrackMode == TRACK_MODE_TOOL) trackEditTouch(touch, count, msg);
    if (iTrackMode == TRACK_MODE_PANZOOM && held == 2 && count == 1) trackPanZoomPinch();
    holdMotionRate(motionRateWanted());
}

void QKEditorView::chooseTouchTrackMode(const Value& touch, int held, QKBaseTumulusHandler& compositor,
                                        const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // The finger drives the cursor by remote when the thumb marker is on and no pen hovers; a
    // hovering pen points for itself.
    const bool touchCursorOn = iCursorThumbVisible && !iCursorPenVisible;
    if (iZLayerMode && !iZLayerAccelerometer) startZLayerRotation(compositor);
    if (iTrackMode == TRACK_MODE_NONE && touchCursorOn && iCursorClip) grabCursorThumb(touch);
    // No mode is picked until the finger has gone further than a tap may. A shorter touch reaches
    // endTouchTracking with no mode and is handled there as a tap. This delay also gives a second
    // or third finger time to land before the choice is made.
    if (iTrackMode == TRACK_MODE_NONE &&
        geo::movedPastTap(pointOf(touch, "startPoint"), pointOf(touch, "currentPoint")))
        startFingerTracking(touch, held, touchCursorOn, msg);
}

void QKEditorView::startZLayerRotation(QKBaseTumulusHandler& compositor) {
    iTrackMode = TRACK_MODE_ZLAYER;
    // The angles as the drag begins. rotateZLayer adds the whole drag to these each time, so moves
    // that were dropped on the way make no difference.
    iOldZLayerAngleX = iZLayerAngleX;
    iOldZLayerAngleY = iZLayerAngleY;
    compositor.setXRotation(iZLayerAngleX);
    compositor.setYRotation(iZLayerAngleY);
}

void QKEditorView::grabCursorThumb(const Value& touch) {
    // The marker's place in the view is the cursor's plus the fixed offset. A touch near enough to
    // it takes hold of the cursor before any movement, and the cursor keeps its distance to the
    // finger.
    Point thumb(iCursorClip->x() + iCursorOffset.x, iCursorClip->y() + iCursorOffset.y);
    if (!geo::grabsCursor(pointOf(touch, "startPoint"), thumb)) return;
    iTrackMode = TRACK_MODE_CURSOR;
    iTrackCursorStartPos = Point(iCursorClip->x(), iCursorClip->y());
    iTrackCursorButtonDown = false;
    showClickCursor(true);
}

// The number of fingers down at the first real movement decides: one edits, two pan and zoom,
// three reset the zoom. With more, no mode is set and nothing starts.
void QKEditorView::startFingerTracking(const Value& touch, int held, bool touchCursorOn,
                                       const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (held == 1) {
        if (touchCursorOn) {
            iTrackMode = TRACK_MODE_CURSOR;
            // The touch was away from the marker, so the cursor jumps to where the marker lies
            // under the finger. At interface zoom 1, with the offset (50, 100), a finger at (250,
            // 200) puts the cursor at (200, 100).
            iTrackCursorStartPos = pointOf(touch, "startPoint").subtract(iCursorOffset);
            iTrackCursorButtonDown = false;
            showClickCursor(true);
        } else if (iCurrentProcessor) {
            iTrackMode = TRACK_MODE_PROCESSOR;
            iCurrentProcessor->startTouchTracking(*this, touch, msg);
        } else {
            iTrackMode = TRACK_MODE_TOOL;
            startToolTouchTracking(touch, msg);
        }
    } else if (held == 2) {
        startPanZoom();
    } else if (held == 3) {
        iTrackMode = TRACK_MODE_RESETZOOM;
        iOldScroll = iScrollOffset;
        iOldZoom = iZoomFactor;
    }
}

void QKEditorView::startPanZoom() {
    if (iCursorThumbVisible) iCursorSprite->setVisible(false);
    iTrackZoom = false;
    iTrackMode = TRACK_MODE_PANZOOM;
    // Measured from where the fingers are as it starts: however many of its moves come, it
    // ends where they lift.
    iTrackPosA = pointOf(iTouches.at(0), "currentPoint");
    iTrackPosB = pointOf(iTouches.at(1), "currentPoint");
    iOldScroll = iScrollOffset;
    iOldZoom = iZoomFactor;
    if (iCurrentProcessor) {
        // Under a processor the selection may have been hidden already, so its state is noted and
        // doEndTouchTrackingWork shows it again only if it was showing. Without a processor it is
        // hidden here and shown again in any case. The gesture's pictures don't contain it, so it
        // couldn't follow the canvas.
        iSelectionWasVisible = iCurrentTool && iCurrentTool->selectionVisible();
        if (iSelectionWasVisible) iCurrentTool->hideSelection();
    } else if (iCurrentTool) {
        iCurrentTool->hideSelection();
    }
    setStageCache(true);
    showInfoWindow(150);
    showZoomLabel();
}

void QKEditorView::trackZLayerTouch(const Value& touch, int held, int count, QKBaseTumulusHandler& compositor) {
    // A second finger turns the rotation into a pinch, and lifting one doesn't turn it back. A
    // pinch then goes by the second finger's records and a rotation by the first's, so a move that
    // reports both is handled once.
    if (held == 2) iTrackMode = TRACK_MODE_ZLAYERPINCH;
    if (iTrackMode == TRACK_MODE_ZLAYERPINCH && count == 1)
        pinchZLayer(compositor);
    else if (iTrackMode == TRACK_MODE_ZLAYER && count == 0)
        rotateZLayer(touch, compositor);
}

void QKEditorView::pinchZLayer(QKBaseTumulusHandler& compositor) {
    const Value& t0 = iTouches.at(0);
    const Value& t1 = iTouches.at(1);
    // The first step of a pinch only notes where the fingers, the position and the depth are; the
    // ones after it are measured from there. endTouchTracking sets the flag again when the last
    // finger lifts, ready for the next pinch.
    if (iTrackFirstTouch) {
        iTrackPosA = pointOf(t0, "currentPoint");
        iTrackPosB = pointOf(t1, "currentPoint");
        iOldPos3D = iPos3D;
        iOldZ3D = iZ3D;
        iTrackFirstTouch = false;
    }
    geo::Stack3D s = geo::pinch3D({iOldPos3D, iOldZ3D}, iTrackPosA, iTrackPosB, pointOf(t0, "currentPoint"),
                                  pointOf(t1, "currentPoint"));
    iZ3D = s.depth;
    iPos3D = s.position;
    compositor.setScale(iZ3D);
    compositor.setPosition(iPos3D);
    compositor.updateView();
}

void QKEditorView::rotateZLayer(const Value& touch, QKBaseTumulusHandler& compositor) {
    geo::Angles a = geo::dragRotation({iOldZLayerAngleX, iOldZLayerAngleY}, pointOf(touch, "startPoint"),
                                      pointOf(touch, "currentPoint"));
    iZLayerAngleX = a.x;
    iZLayerAngleY = a.y;
    compositor.setXRotation(iZLayerAngleX);
    compositor.setYRotation(iZLayerAngleY);
    compositor.updateView();
}

void QKEditorView::trackCursorTouch(const Value& touch, int held, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    moveTrackedCursor(touch);
    // In cursor mode the second finger is the button: its landing presses at the cursor and its
    // lifting releases, while the first finger goes on steering. The cursor is moved before this,
    // so that the press starts where the cursor now is.
    if (!iTrackCursorButtonDown && held == 2) {
        iTrackCursorSPos = iCursorPosition;
        iTrackCursorLPos = iCursorPosition;
        iTrackCursorButtonDown = true;
        if (iCurrentProcessor)
            iCurrentProcessor->startPointTracking(*this, iTrackCursorSPos, msg);
        else
            startToolPointTracking(iTrackCursorSPos, msg);
    }
    if (iTrackCursorButtonDown) {
        if (held == 1) {
            releaseCursorPress(msg);
        } else if (iCursorPosition.x != iTrackCursorLPos.x || iCursorPosition.y != iTrackCursorLPos.y) {
            if (iCurrentProcessor)
                iCurrentProcessor->currentPointTracking(*this, iTrackCursorSPos, iCursorPosition, iTrackCursorLPos,
                                                        msg);
            else
                currentToolPointTracking(iTrackCursorSPos, iCursorPosition, iTrackCursorLPos, msg);
        }
    }
    iTrackCursorLPos = iCursorPosition;
}

void QKEditorView::trackEditTouch(const Value& touch, int count, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (get_cursorVisible() && count == 0) {
        iCursorPosition = viewToBitmapPoint(pointOf(touch, "currentPoint"));
        updateCursor();
    }
    if (iTrackMode == TRACK_MODE_PROCESSOR) {
        if (iCurrentProcessor) iCurrentProcessor->currentTouchTracking(*this, touch, msg);
    } else {
        currentToolTouchTracking(touch, msg);
    }
}

void QKEditorView::trackPanZoomPinch() {
    const Value& t0 = iTouches.at(0);
    const Value& t1 = iTouches.at(1);
    iTrackZoom = true;
    // Worked out from the fingers, zoom and offset at the pinch's start and not from the last
    // step, so rounding doesn't pile up and a dropped move costs nothing. It reads the first two
    // touches, so both must still be in iTouches.
    geo::PanZoom pz = geo::pinchStep(iOldZoom, iOldScroll, iTrackPosA, iTrackPosB, pointOf(t0, "currentPoint"),
                                     pointOf(t1, "currentPoint"));
    iZoomFactor = pz.zoom;
    iScrollOffset = pz.offset;
    panZoomWillChange();
    updatePanZoom(true);
    showZoomLabel();
}

void QKEditorView::holdMotionRate(bool hold) {
    // The idle rate leaves a moving picture or a stroke visibly behind the finger. The rate is
    // the stage's, and whatever else ends meanwhile (a slide, a glide, a transition) puts the
    // idle rate back for all: a held rate is asked for again at each step.
    const auto stage = utils::QKRuntime::stage();
    const bool lowered = hold && iMotionRateHeld && stage && stage->frameRate() < MOTION_FRAME_RATE;
    if (hold == iMotionRateHeld && !lowered) return;
    iMotionRateHeld = hold;
    if (hold)
        utils::QKUtils::setFrameRate(MOTION_FRAME_RATE);
    else
        utils::QKUtils::resetFrameRate();
}

bool QKEditorView::motionRateWanted() const {
    // Four things may need the fast rate at once. Code that ends one of them asks this and doesn't
    // simply let go, so the rate stays up while another goes on.
    return iTrackMode != TRACK_MODE_NONE || iDoPan || iWorkRateHeld || iLayersBehind;
}

void QKEditorView::holdRateForWork(bool hold) {
    // Also keeps retakeStageCacheFrame from drawing pictures while the work goes on, since each
    // piece of it would make them stale. The caller has to release it when the work is done.
    iWorkRateHeld = hold;
    holdMotionRate(motionRateWanted());
}

void QKEditorView::endTouchTracking(Value touch, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    injectToolButtonData(touch, msg);
    updatePenState(touch);
    const int count = countOf(touch);
    // A pinch ends where the first finger lifts: the moves before the release may have been
    // dropped while the application was busy, which keeps the release for afterwards.
    if (iTouches.size() == 2) {
        if (iTrackMode == TRACK_MODE_PANZOOM) trackPanZoomPinch();
        if (iTrackMode == TRACK_MODE_ZLAYERPINCH && !iTrackFirstTouch)
            pinchZLayer(*QKBaseTumulusHandler::get_instance());
    }
    if (iTrackMode == TRACK_MODE_NONE) {
        // The touch ended without a mode, so it was a tap. Start and end are sent together,
        // because nothing was sent while it was undecided. The first finger alone counts, and not
        // what is left of a pinch that has just ended.
        if (!iCursorThumbVisible) {
            if (count == 0 && !iTrackBlockUntilStartTouch) {
                if (iCurrentProcessor) {
                    iCurrentProcessor->startTouchTracking(*this, touch, msg);
                    iCurrentProcessor->endTouchTracking(*this, touch, msg);
                } else {
                    startToolTouchTracking(touch, msg);
                    endToolTouchTracking(touch, msg);
                }
            }
        } else if (count == 0) {
            // With the marker on, a tap only moves the cursor to where the marker comes under the
            // finger; it doesn't draw.
            iCursorPosition = viewToBitmapPoint(pointOf(touch, "currentPoint").subtract(iCursorOffset));
            updateCursor();
        }
    }
    if (iTrackMode == TRACK_MODE_ZLAYER || iTrackMode == TRACK_MODE_ZLAYERPINCH) iTrackMode = TRACK_MODE_NONE;
    if (iTrackMode == TRACK_MODE_CURSOR) {
        // Lifting the first finger ends the cursor drag, with the press if there is one. Lifting
        // the second, handled below, only releases the press and leaves the first finger steering.
        if (count == 0) {
            moveTrackedCursor(touch);
            if (iTrackCursorButtonDown) releaseCursorPress(msg);
            showClickCursor(false);
            iTrackMode = TRACK_MODE_NONE;
        }
        if (count == 1 && iTrackCursorButtonDown) releaseCursorPress(msg);
    }
    if (iTrackMode == TRACK_MODE_PROCESSOR) {
        if (iCurrentProcessor) iCurrentProcessor->endTouchTracking(*this, touch, msg);
    } else if (iTrackMode == TRACK_MODE_TOOL) {
        endToolTouchTracking(touch, msg);
    }
    if (iTrackMode == TRACK_MODE_RESETZOOM) {
        Point centre;
        const auto items = iTouches.items();
        // The middle of the fingers, the one being lifted included: (100, 100), (200, 100) and
        // (300, 400) give (200, 200). The check for an empty list keeps the division from being by
        // zero.
        for (const Value& t : items) centre = centre.add(pointOf(t, "currentPoint"));
        if (!items.empty()) centre = Point(centre.x / items.size(), centre.y / items.size());
        aeris::Rectangle area = emptyContentArea ? emptyContentArea() : aeris::Rectangle(0, 0, iWidth, iHeight);
        geo::PanZoom pz = geo::resetZoom(iOldZoom, iScrollOffset, area, iModel ? iModel->width() : 0,
                                         iModel ? iModel->height() : 0, interfaceZoom(), centre);
        iZoomFactor = pz.zoom;
        iScrollOffset = pz.offset;
        iTrackMode = TRACK_MODE_NONE;
        updatePanZoom(true);
        panZoomDidChange();
        if (iCurrentTool) iCurrentTool->updateSelection();
    }
    // The first finger to lift ends the pinch altogether. Other modes last until a single touch is
    // left in the list, which is the one now lifting.
    if (iTrackMode == TRACK_MODE_PANZOOM) {
        // No platform spinner: the finishing work runs at once.
        doEndTouchTrackingWork();
    } else if (iTouches.size() == 1) {
        iTrackFirstTouch = true;
        iTrackMode = TRACK_MODE_NONE;
    }
    holdMotionRate(motionRateWanted());
}

void QKEditorView::doEndTouchTrackingWork() {
    if (iCursorThumbVisible) {
        iCursorSprite->setVisible(true);
        updateCursor();
    }
    if ((!iCurrentProcessor || iSelectionWasVisible) && iCurrentTool) iCurrentTool->showSelection();
    hideInfoWindow(0);
    // One finger is often still down after a pinch. This keeps it from starting a stroke or
    // counting as a tap until a new touch begins.
    iTrackBlockUntilStartTouch = true;
    iTrackMode = TRACK_MODE_NONE;
    // The pictures must go before the update below: while they show, updatePanZoom moves only them
    // and drops the notification, and layers and tool would stay at the old place.
    setStageCache(false, true);
    updatePanZoom(true);
    panZoomDidChange();
    if (iCurrentTool) iCurrentTool->updateSelection();
    if (iTouches.size() <= 1) iTrackFirstTouch = true;
}

// ---- mouse, wheel and pen hover ----

Value QKEditorView::mirroredRecord(int type, const Point& start, const Point& current, const Point& previous,
                                   const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Alt makes the drag a pinch: a second finger mirrored about the press, so that the
    // fingers part or close as the pointer leaves or nears it.
    auto mirror = [&start](const Point& p) { return Point(2 * start.x - p.x, 2 * start.y - p.y); };
    Value second = mouseRecord(type, start, mirror(current), mirror(previous), msg);
    second.set("id", 1);
    second.set("count", 1);
    return second;
}

bool QKEditorView::mouseFromTouch(const std::shared_ptr<neb::NEBEventMessage>& msg) const {
    // Only mouse events that a touch made are left to the touch path: a touch screen
    // usually comes with a mouse, which must keep working.
    auto event = msg ? std::dynamic_pointer_cast<aeris::MouseEvent>(msg->get_event()) : nullptr;
    return event && event->fromTouch;
}

Value QKEditorView::mouseRecord(int type, const Point& start, const Point& current, const Point& previous,
                                const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Builds a record with the fields the touch methods read, so that a mouse drag runs through
    // the same tracking as a finger. Shift stands for the pen's eraser end. The button flag starts
    // false, and injectToolButtonData may still set it from the event.
    Value record = Value::map();
    record.set("id", 0);
    record.set("type", type);
    record.set("time", aeris::getTimer());
    record.set("startPoint", NEBTouchRecord::makePoint(start));
    record.set("currentPoint", NEBTouchRecord::makePoint(current));
    record.set("previousPoint", NEBTouchRecord::makePoint(previous));
    record.set("msg", Value(msg));
    record.set("count", 0);
    record.set("intent", msg && msg->get_shiftKey() ? aeris::TouchEvent::INTENT_ERASER : aeris::TouchEvent::INTENT_UNKNOWN);
    record.set("buttonDown", false);
    return record;
}

void QKEditorView::startMouseTracking(const Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (mouseFromTouch(msg)) return;
    showLayers();
    // Alt at the press makes the drag a plain pan for its whole length. Pressed later, during an
    // ordinary drag, it turns into the two-finger pinch in currentMouseTracking.
    iDoPan = msg && msg->get_altKey();
    if (iDoPan) {
        iOldScroll = iScrollOffset;
        panZoomWillChange();
        setStageCache(true);
        holdMotionRate(true);
        return;
    }
    Value record = mouseRecord(TOUCH_BEGIN, start, start, start, msg);
    iTouches = Value::array({record});
    startTouchTracking(record, msg);
    // The record stands in iTouches only while it is being handled. The tracking counts the
    // fingers held by the list's size, so each mouse method must take out as many records as it
    // put in.
    iTouches.removeAt(iTouches.size() - 1);
}

void QKEditorView::currentMouseTracking(const Point& start, const Point& current, const Point& previous, bool moved,
                                        const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!moved || mouseFromTouch(msg)) return;
    if (iDoPan) {
        // Measured from the offset at the press: from (10, 20), a drag by (5, -3) gives (15, 17),
        // whatever came between.
        iScrollOffset = Point(iOldScroll.x + current.x - start.x, iOldScroll.y + current.y - start.y);
        holdMotionRate(true);
        updatePanZoom(true);
        if (!iCurrentProcessor && iCurrentTool) iCurrentTool->updateSelection();
        return;
    }
    if (!iTouches.isArray()) iTouches = Value::array();
    Value record = mouseRecord(TOUCH_MOVE, start, current, previous, msg);
    bool twice = msg && msg->get_altKey();
    iTouches.push(record);
    if (!twice) {
        currentTouchTracking(record, msg);
        iTouches.removeAt(iTouches.size() - 1);
        return;
    }
    Value second = mirroredRecord(TOUCH_MOVE, start, current, previous, msg);
    iTouches.push(second);
    currentTouchTracking(record, msg);
    // The second finger's step is what moves a pinch; a drag that was a stroke keeps its one point.
    if (iTrackMode == TRACK_MODE_PANZOOM || iTrackMode == TRACK_MODE_ZLAYERPINCH) currentTouchTracking(second, msg);
    iTouches.removeAt(iTouches.size() - 1);
    iTouches.removeAt(iTouches.size() - 1);
}

void QKEditorView::endMouseTracking(const Point& start, const Point& end, const Point& previous,
                                    const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (mouseFromTouch(msg)) return;
    if (iDoPan) {
        // The pan is over, where the release is: the moves before it may have been dropped
        // while the application was busy, which keeps the release for afterwards. Idle frames
        // may retake the canvas's picture.
        iScrollOffset = Point(iOldScroll.x + end.x - start.x, iOldScroll.y + end.y - start.y);
        iDoPan = false;
        holdMotionRate(motionRateWanted());
        setStageCache(false, true);
        updatePanZoom(true);
        panZoomDidChange();
        if (iCurrentTool) iCurrentTool->updateSelection();
        return;
    }
    if (!iTouches.isArray()) iTouches = Value::array();
    Value record = mouseRecord(TOUCH_END, start, end, previous, msg);
    iTouches.push(record);
    if (iTrackMode != TRACK_MODE_PANZOOM && iTrackMode != TRACK_MODE_ZLAYERPINCH) {
        endTouchTracking(record, msg);
        iTouches.removeAt(iTouches.size() - 1);
        return;
    }
    // A pinch's two fingers lift where the release is (alt may be up by then), the pointer's first.
    Value second = mirroredRecord(TOUCH_END, start, end, previous, msg);
    iTouches.push(second);
    endTouchTracking(record, msg);
    // Takes out the pointer's record and leaves the mirrored one, so the second call sees a single
    // touch lifting, just as when real fingers leave one after the other. With one touch left the
    // tracking state resets for the next gesture.
    iTouches.removeAt(iTouches.size() - 2);
    endTouchTracking(second, msg);
    iTouches.removeAt(iTouches.size() - 1);
}

void QKEditorView::zoomTo(double zoom) {
    // Written this way round it turns away NaN as well as zero and negative values. The offset
    // isn't touched, so the document's top-left corner stays where it is and the picture grows or
    // shrinks from there.
    if (!(zoom > 0)) return;
    iZoomFactor = zoom;
    panZoomWillChange();
    updatePanZoom(true);
    panZoomDidChange();
}

void QKEditorView::fitBesidePanel(const aeris::Rectangle& free, double areaWidth, double areaHeight) {
    if (!iModel || !(free.width > 0) || !(free.height > 0)) return;
    const geo::PanZoom fit = geo::setupFitBetweenBars(iWidth, iHeight, areaWidth, areaHeight, free, iModel->width(),
                                                      iModel->height(), interfaceZoom());
    // The place to go back to is noted only by the first fit. Further fits while the panel is open
    // replace what was fitted but keep the user's own view from before it.
    if (!iBesidePanel) iBesidePanel = PanZoomPair{iScrollOffset, {}, iZoomFactor, 1};
    iBesidePanel->fitted = fit.offset;
    iBesidePanel->zoomFitted = fit.zoom;
    iZoomFactor = fit.zoom;
    iScrollOffset = fit.offset;
    panZoomWillChange();
    updatePanZoom(true);
    panZoomDidChange();
}

aeris::Rectangle QKEditorView::documentOnStage() const {
    if (!iModel || !iDrawContainer) return {};
    // Floored as the stage sprite is placed, so the rectangle matches what is on the screen.
    // Taking the smaller corner and absolute sizes keeps it well formed if a parent mirrors the
    // view.
    const double x = std::floor(iScrollOffset.x), y = std::floor(iScrollOffset.y);
    const Point a = iDrawContainer->localToGlobal(Point(x, y));
    const Point b =
        iDrawContainer->localToGlobal(Point(x + iModel->width() * iZoomFactor, y + iModel->height() * iZoomFactor));
    return aeris::Rectangle(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

void QKEditorView::leavePanel() {
    if (!iBesidePanel) return;
    const PanZoomPair pair = *iBesidePanel;
    iBesidePanel.reset();
    // Goes back only if zoom and offset are exactly those the fit set; a canvas moved since then
    // stays where the user put it. Comparing doubles for equality works here because the values
    // were copied and not worked out again. The note is cleared first in both cases.
    if (iZoomFactor != pair.zoomFitted || iScrollOffset.x != pair.fitted.x || iScrollOffset.y != pair.fitted.y) return;
    iZoomFactor = pair.zoomBefore;
    iScrollOffset = pair.before;
    panZoomWillChange();
    updatePanZoom(true);
    panZoomDidChange();
}

void QKEditorView::mouseWheel(const Point& point, double, double vertical) {
    if (!neb::NEBEventMessage::get_cAltKey() || !iModel) return;
    // A run of notches at one pointer goes on from where it began, as long as nothing else
    // moved the canvas.
    const bool goesOn = iWheelRun && iWheelRun->point.x == point.x && iWheelRun->point.y == point.y &&
                        iWheelRun->shown.zoom == iZoomFactor && iWheelRun->shown.offset.x == iScrollOffset.x &&
                        iWheelRun->shown.offset.y == iScrollOffset.y;
    if (!goesOn) iWheelRun = WheelRun{{iScrollOffset, iZoomFactor}, {iScrollOffset, iZoomFactor}, point, 0};
    // The notches are summed and applied to the run's starting view, not step by step to the last
    // one. One up, one up and one down come to exactly the view of a single notch up, and the same
    // number back returns to the start.
    iWheelRun->notches += vertical;
    geo::PanZoom pz = geo::wheelRunZoom(iWheelRun->start, point, iWheelRun->notches);
    // Remembered so that the next notch can tell whether the canvas still stands where the wheel
    // left it; if not, a new run begins from the present view.
    iWheelRun->shown = pz;
    iZoomFactor = pz.zoom;
    iScrollOffset = pz.offset;
    panZoomWillChange();
    updatePanZoom(true);
    panZoomDidChange();
    if (iCurrentTool) iCurrentTool->updateSelection();
}

void QKEditorView::touchEnter() {
    aeris::Mouse::hide();
    iCursorPenVisible = true;
    updateCursor();
}

void QKEditorView::touchMove(const Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    auto event = msg ? std::dynamic_pointer_cast<aeris::TouchEvent>(msg->get_event()) : nullptr;
    iPenButtonDown = event && event->isToolButtonDown(0);
    iPenEraser = event && event->touchIntent == aeris::TouchEvent::INTENT_ERASER;
    updateMoveCursor(point);
}

void QKEditorView::touchExit() {
    iCursorPenVisible = false;
    updateCursor();
    aeris::Mouse::show();
}

// ---- exploded 3D layer view ----

bool QKEditorView::accelerometerEvent(const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // Reports the event as handled in every case; it turns the stack only while the exploded view
    // is on and set to the accelerometer. The angle fields aren't written, so they keep serving
    // finger drags alone.
    if (!iZLayerMode || !iZLayerAccelerometer) return true;
    auto event = msg ? std::dynamic_pointer_cast<aeris::AccelerometerEvent>(msg->get_event()) : nullptr;
    if (!event) return true;
    geo::Angles a = geo::accelerometerRotation(event->accelerationX, event->accelerationY);
    auto compositor = QKBaseTumulusHandler::get_instance();
    compositor->setXRotation(a.x);
    compositor->setYRotation(a.y);
    compositor->updateView();
    return true;
}

// Hands the canvas over to the compositor, which shows the layers as a turnable stack. Whatever
// would cover the stack is hidden, and what was showing is noted so that endZLayers can undo it. A
// second call while the mode is on does nothing, which keeps the note about the panel from being
// overwritten.
void QKEditorView::startZLayers() {
    if (iZLayerMode) return;
    showLayers();
    // The layers panel and the bars would lie over the stack; they come back as they were.
    auto panel = iModel ? iModel->layerView() : nullptr;
    iZLayerPanelWasShown = panel && panel->get_visible();
    if (iZLayerPanelWasShown) panel->set_visible(false);
    if (iModel) iModel->startModal(false, "none");
    if (auto framework = neb::NEBFramework::get_instance())
        framework->registerAccelerometerTarget(sharedAs<neb::NEBObject>());
    findZLayerButtons();
    if (iAccelerometerButton) iAccelerometerButton->set_visible(true);
    if (iEndZLayersButton) iEndZLayersButton->set_visible(true);
    iZLayerMode = true;
    for (const auto& s : {iLayerSprite, iSelectionSprite, iCursorSprite, iStageBackSprite}) s->setVisible(false);
    // The stage sprite is set to no pan and no zoom before the compositor is set up with it. The
    // canvas's own placement stays in iZoomFactor and iScrollOffset, from which endZLayers
    // restores the sprite.
    iStageSprite->setScaleX(1);
    iStageSprite->setScaleY(1);
    iStageSprite->setX(0);
    iStageSprite->setY(0);
    if (iCurrentTool) iCurrentTool->hideSelection();
    iViewBackSprite->graphics().clear();
    iZ3D = 0;
    iPos3D = Point(0, 0);
    double z = geo::wholeInterfaceZoom(interfaceZoom());
    auto compositor = QKBaseTumulusHandler::get_instance();
    compositor->setupView(iStageSprite, aeris::Rectangle(0, 0, iWidth * z, iHeight * z), iModel);
    compositor->setZScale(interfaceZoom());
    compositor->setPosition(iPos3D);
    compositor->setScale(iZ3D);
    // The stack is painted under the display list, as GPU mode's picture is.
    iZLayerUncovered = uncoverCanvas(true);
}

void QKEditorView::startGPUMode() {
    showLayers();
    auto compositor = QKBaseTumulusHandler::get_instance();
    // Without a GPU compositor nothing would show the document in place of the canvas.
    if (!compositor->isAvailable()) return;
    // The selection sprite isn't in this list: the compositor's picture lies under the display
    // list, so the selection can still show over it. The cleared ground below would otherwise hide
    // that picture.
    for (const auto& sprite : {iLayerSprite, iCursorSprite, iStageBackSprite}) sprite->setVisible(false);
    iViewBackSprite->graphics().clear();
    placeGPUModel();
    const double z = geo::wholeInterfaceZoom(interfaceZoom());
    compositor->setupModelView(iModel, aeris::Rectangle(0, 0, iWidth * z, iHeight * z));
    iGPUMode = true;
    uncoverCanvas(true);
}

bool QKEditorView::uncoverCanvas(bool uncover) {
    // What lies beneath the canvas (the project screen under the editor) has its own opaque
    // ground, which the canvas's ground hides while the canvas is drawn, but which would hide
    // the GPU picture (painted under the whole display list) and the canvas's snapshot (under
    // the interface's). Only what lies wholly within the canvas is taken off: nothing of it
    // showed before. The canvas's ground, cleared from the display list, becomes the stage's
    // colour.
    if (!uncover) {
        std::vector<std::shared_ptr<aeris::DisplayObject>> shown;
        for (const auto& weak : iUncovered)
            if (auto o = weak.lock()) shown.push_back(o);
        showLeftOut(shown, true);
        iUncovered.clear();
        if (auto stage = iUncoveredStage.lock()) stage->setColor(iUncoveredStageColor);
        iUncoveredStage.reset();
        return true;
    }
    // A second start (a GPU filter in GPU View) keeps what the first took off.
    if (!iDisplayObject || !iUncoveredStage.expired()) return false;
    auto stage = iDisplayObject->stage();
    if (!stage) return false;
    iUncoveredStage = stage;
    iUncoveredStageColor = stage->color();
    stage->setColor(iBackColor);
    const auto covered = coveredByCanvas();
    showLeftOut(covered, false);
    for (const auto& below : covered) iUncovered.push_back(below);
    return true;
}

void QKEditorView::showLeftOut(const std::vector<std::shared_ptr<aeris::DisplayObject>>& objects, bool show) {
    // What the interface's picture leaves out, shown or hidden, changes nothing in it (a big
    // document's release hides and shows what lies beneath the canvas).
    auto leftOut = [this](const std::shared_ptr<aeris::DisplayObject>& o) {
        return std::any_of(iInterfaceLeftOut.begin(), iInterfaceLeftOut.end(),
                           [&](const std::weak_ptr<aeris::DisplayObject>& w) { return w.lock() == o; });
    };
    // Must be worked out before anything is shown or hidden, as that changes the stamp. Only a
    // finished picture that is still current, and that left out all of these objects, keeps its
    // worth; its stamp is then taken again below, which saves drawing the whole interface once
    // more.
    const bool kept = iInterfacePicture && iInterfaceRow < 0 && iInterfaceStamp == interfaceStamp() &&
                      std::all_of(objects.begin(), objects.end(), leftOut);
    for (const auto& o : objects) o->setVisible(show);
    if (kept) iInterfaceStamp = interfaceStamp();
}

std::vector<std::shared_ptr<aeris::DisplayObject>> QKEditorView::coveredByCanvas() const {
    std::vector<std::shared_ptr<aeris::DisplayObject>> covered;
    auto stage = iDisplayObject ? iDisplayObject->stage() : nullptr;
    if (!stage) return covered;
    const Point a = iDisplayObject->localToGlobal(Point(0, 0));
    const Point b = iDisplayObject->localToGlobal(Point(iWidth, iHeight));
    // A margin of one pixel on each side allows for rounding: over a canvas from 0 to 800 an
    // object ending at 801 still counts as covered, one ending at 802 doesn't.
    const double left = std::min(a.x, b.x) - 1, top = std::min(a.y, b.y) - 1;
    const double right = std::max(a.x, b.x) + 1, bottom = std::max(a.y, b.y) + 1;
    std::shared_ptr<aeris::DisplayObject> node = iDisplayObject;
    // Goes up from the view to the stage and looks, at each level, at the siblings before the
    // branch it came from: these are painted earlier and so lie beneath the canvas. Hidden ones
    // are left out, so uncoverCanvas won't later show something that was hidden all along.
    while (auto parent = node->parent()) {
        const int index = parent->getChildIndex(node);
        for (int i = 0; i < index; ++i) {
            auto below = parent->getChildAt(i);
            if (!below || !below->visible()) continue;
            const aeris::Rectangle r = below->getBounds(stage);
            if (r.x < left || r.y < top || r.x + r.width > right || r.y + r.height > bottom) continue;
            covered.push_back(below);
        }
        node = parent;
    }
    return covered;
}

void QKEditorView::placeGPUModel() {
    // The canvas is drawn at the whole part of the interface zoom (its display takes off the
    // fraction): the model view, in device pixels, takes the same part, so that switching
    // modes moves no pixel.
    const double z = geo::wholeInterfaceZoom(interfaceZoom());
    auto compositor = QKBaseTumulusHandler::get_instance();
    // Floored before scaling, in the same order as for the stage sprite: an offset of 10.7 at z 2
    // gives 20, where flooring afterwards would give 21 and shift the picture by a pixel.
    compositor->setPosition(Point(std::floor(iScrollOffset.x) * z, std::floor(iScrollOffset.y) * z));
    compositor->setModelScale(iZoomFactor * z);
}

void QKEditorView::stopGPUMode() {
    QKBaseTumulusHandler::get_instance()->stopModelView();
    uncoverCanvas(false);
    for (const auto& sprite : {iCursorSprite, iLayerSprite, iStageBackSprite}) sprite->setVisible(true);
    // Cleared before updatePanZoom, which would otherwise place the compositor's model again and
    // leave the stage sprite where it stood when the mode began. refreshGraphics then repaints the
    // ground that startGPUMode cleared.
    iGPUMode = false;
    updatePanZoom(true);
    drawViewBackground();
    refreshGraphics("");
}

void QKEditorView::drawZLayers(double angleX, double angleY) {
    if (!iModel) return;
    // Corners 0..3 of the plane: (0, 0), (w, 0), (w, h), (0, h); two triangles 0, 1, 3 and
    // 1, 2, 3 with their texture coordinates and perspective t.
    static const int kOrder[6] = {0, 1, 3, 1, 2, 3};
    static const double kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    const double w = iModel->width(), h = iModel->height();
    const double cx[4] = {0, w, w, 0}, cy[4] = {0, 0, h, h};
    // Six corners make the two triangles: two numbers each for the position and three for the
    // texture, u, v and the perspective factor. The vectors are filled anew for each layer. Layers
    // are drawn in list order, so a later one covers those before it.
    std::vector<double> vertices(12), uvt(18);
    auto& g = iStageSprite->graphics();
    g.clear();
    const auto& layers = iModel->layerList();
    const int n = static_cast<int>(layers.size());
    for (int i = 0; i < n; ++i) {
        aeris::Matrix3D m = geo::zLayerMatrix(i, n, iModel->width(), iModel->height(), angleX, angleY, iWidth);
        for (int k = 0; k < 6; ++k) {
            int c = kOrder[k];
            geo::Projected p = geo::projectZ(m, cx[c], cy[c], iWidth, iHeight);
            vertices[static_cast<std::size_t>(2 * k)] = p.point.x;
            vertices[static_cast<std::size_t>(2 * k + 1)] = p.point.y;
            uvt[static_cast<std::size_t>(3 * k)] = kU[c];
            uvt[static_cast<std::size_t>(3 * k + 1)] = kV[c];
            uvt[static_cast<std::size_t>(3 * k + 2)] = p.t;
        }
        const QKLayerPtr& layer = layers[static_cast<std::size_t>(i)];
        auto pixels = layer->lockBigBitmapData();
        // A layer without pixels draws nothing, but the unlock below still runs, so each lock has
        // its match.
        if (pixels) {
            g.beginBitmapFill(pixels, std::nullopt, false, false);
            g.drawTriangles(vertices, {}, uvt, "none");
            g.endFill();
        }
        // Only read: nothing goes back into the layer's buffer.
        layer->unlockBigBitmapData(false);
    }
}

void QKEditorView::endZLayers() {
    if (!iZLayerMode) return;
    QKBaseTumulusHandler::get_instance()->stopView();
    if (iZLayerUncovered) uncoverCanvas(false);
    iZLayerUncovered = false;
    refreshGraphics("");
    if (iAccelerometerButton) iAccelerometerButton->set_visible(false);
    if (iEndZLayersButton) iEndZLayersButton->set_visible(false);
    // Moves the stage sprite from the neutral placement that startZLayers gave it back to the
    // canvas's own zoom and offset, before the layers are made visible again further down.
    updatePanZoom(true);
    drawViewBackground();
    for (const auto& s : {iCursorSprite, iSelectionSprite, iLayerSprite, iStageBackSprite}) s->setVisible(true);
    iZLayerMode = false;
    if (auto framework = neb::NEBFramework::get_instance())
        framework->unregisterAccelerometerTarget(sharedAs<neb::NEBObject>());
    if (iModel) iModel->exitModal(true);
    if (iCurrentTool) iCurrentTool->showSelection();
    // The layers panel returns only if it was open when the mode began; one the user had closed
    // stays closed.
    if (auto panel = iModel ? iModel->layerView() : nullptr; panel && iZLayerPanelWasShown) panel->set_visible(true);
    iZLayerPanelWasShown = false;
}

}  // namespace editor::app
