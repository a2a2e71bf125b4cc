/*
 * Moves, scales, skews, rotates, grows and shrinks the selection's mask without touching the
 * document until the user applies. setupTransform copies the mask into a working bitmap, reduced
 * if it is large, and shows it as a hole in a red overlay. Gestures change only the matrix used to
 * draw that bitmap; the Expand amount changes its pixels through a shader that runs asynchronously
 * and reports back to onFilterComplete. doFinalTransform draws the bitmap through the same matrix
 * at document size and hands it to the selection. The filter session depends on the working
 * bitmap, so it starts after the bitmap is made and ends before it is disposed.
 */
#include "editor/processor/QKSelectionTransformProcessor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "editor/processor/QKShaderManager.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelView.h"

namespace editor::processor {

using aeris::Point;
using aeris::Rectangle;

namespace {

constexpr const char* kSetExpand = "$$$/QKSelectionTransformProcessor/Set Expand=Set Expand";

std::shared_ptr<extension::QKExtensionWrapper> glEngine() { return extension::QKExtensionWrapper::get_instance(); }

// Guards every use of the shader: without the GL module Expand leaves the mask unchanged, while
// the matrix transforms still work.
bool sizeFilterAvailable() { return glEngine()->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_GL); }

void logGLFailure(const std::string& text, int code) {
    QKProcessorHost::instance()->debugStr(text + std::to_string(code), true);
}

using panelkit::shaderSource;

using panelkit::typedNumber;

}  // namespace

QKSelectionTransformProcessor::QKSelectionTransformProcessor() {
    iSupportsFields = true;
    iPanelModuleName = "transformModule";
}

QKSelectionTransformProcessor::~QKSelectionTransformProcessor() = default;

void QKSelectionTransformProcessor::showExtendedView(bool show, bool animate) {
    // Panels opened over this one (the Expand slider's) close before it moves.
    if (auto module = iModule.lock())
        if (auto container = module->get_containerView()) container->forceCloseChildren(module);
    QKBaseTransformProcessor::showExtendedView(show, animate);
}

void QKSelectionTransformProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    // Other panels may pass through here as well. iModule has to stay the transform panel, because
    // showExtendedView closes the children of exactly that module.
    if (module && module->get_refID() == iPanelModuleName) iModule = module;
    QKBaseTransformProcessor::setupPanel(module);
}

void QKSelectionTransformProcessor::setupTransform() {
    QKBaseTransformProcessor::setupTransform();
    auto model = iModel.lock();
    if (!model) return;
    restoreExtendedView();
    auto selection = model->selection();
    // A copy: later changes of the selection must not move the transform's start.
    iStartRect = selection ? Rectangle(selection->getRect()) : Rectangle();
    // The position is the selection's top left corner in the document. The offset is the empty
    // margin in front of the mask, which gives it room to grow.
    iPosition = Point(iStartRect.x, iStartRect.y);
    iOffset = Point(MARGIN, MARGIN);
    const double inner = LIMIT - 2 * MARGIN;
    int w = int(std::ceil(iStartRect.width + 2 * MARGIN)), h = int(std::ceil(iStartRect.height + 2 * MARGIN));
    if (iStartRect.width > inner || iStartRect.height > inner) {
        // One factor for both axes keeps the mask's aspect, so a grow or shrink by n
        // working pixels is the same distance in every direction.
        const double c = std::max(iStartRect.width, iStartRect.height) / inner;
        // If the longer side is twice the inner limit, c is 2 and one working pixel stands for two
        // document pixels. The longer side then fills the inner limit and its margin shrinks by c
        // as well, so the bitmap stays within LIMIT.
        iScaleCorrection = Point(c, c);
        w = std::min(int(LIMIT), int(std::ceil((iStartRect.width + 2 * MARGIN) / c)));
        h = std::min(int(LIMIT), int(std::ceil((iStartRect.height + 2 * MARGIN) / c)));
    } else {
        iScaleCorrection = Point(1, 1);
    }
    iTransformData = std::make_shared<aeris::BitmapData>(w, h, true, 0x00000000);
    drawSelectionToBitmapData(iTransformData);
    iTransformBitmap = std::make_shared<aeris::Bitmap>(iTransformData, "auto", true);
    iTransformBitmap->setX(iStartRect.x);
    iTransformBitmap->setY(iStartRect.y);
    // "erase" cuts the mask's shape out of what lies below it in the same container. This works
    // only because the container is blended as a "layer"; otherwise the red would not be cut.
    iTransformBitmap->setBlendMode("erase");
    auto red = std::make_shared<aeris::Sprite>();
    red->graphics().beginFill(0xFF0000, 0.5);
    // The half-transparent red covers the whole document, so what stays red is the unselected
    // part.
    red->graphics().drawRect(0, 0, model->width(), model->height());
    red->graphics().endFill();
    iTransformContainer = std::make_shared<aeris::Sprite>();
    iTransformContainer->setBlendMode("layer");
    // The order matters: the bitmap must lie above the red to erase from it.
    iTransformContainer->addChild(red);
    iTransformContainer->addChild(iTransformBitmap);
    if (model->editorView() && model->editorView()->layerSprite)
        model->editorView()->layerSprite->addChild(iTransformContainer);
    iValue = 0;
    setValue(0);
    // Comes last, since the session takes its size and its source texture from the finished
    // working bitmap.
    startFilterSession();
}

void QKSelectionTransformProcessor::drawSelectionToBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    auto model = iModel.lock();
    auto selection = model ? model->selection() : nullptr;
    auto mask = selection ? selection->bitmapData() : nullptr;
    if (!bitmap || !mask) return;
    // Moves the selection's corner to the margin and then reduces both. With a start of (100, 50)
    // and a correction of 2, that corner lands at half the margin. createTransformMatrix undoes
    // these two steps first, so they must be changed together.
    aeris::Matrix m(1, 0, 0, 1, iOffset.x - iStartRect.x, iOffset.y - iStartRect.y);
    m.scale(1 / iScaleCorrection.x, 1 / iScaleCorrection.y);
    bitmap->draw(mask, m, std::nullopt, "normal", std::nullopt, true);
}

// Leads from working pixels to document pixels. The first two steps undo the reduction and the
// margin, which puts the mask's corner at the origin; scale, skew and rotation therefore turn
// about that corner, and the position comes last. With a start of x = 100, a mask point at x = 140
// is 40 after the first two steps, 60 after a scale of 1.5, and 160 in the document.
aeris::Matrix QKSelectionTransformProcessor::createTransformMatrix() const {
    aeris::Matrix m;
    m.scale(iScaleCorrection.x, iScaleCorrection.y);
    m.translate(-iOffset.x, -iOffset.y);
    m.scale(iScale.x, iScale.y);
    // The angles are in radians. A horizontal skew of 45 degrees moves (0, 10) to (−10, 10).
    m.concat(aeris::Matrix(1, std::tan(iSkew.y), -std::tan(iSkew.x), 1, 0, 0));
    m.rotate(iRotation);
    m.translate(iPosition.x, iPosition.y);
    return m;
}

void QKSelectionTransformProcessor::setupControlBarView(const std::shared_ptr<::ui::QKControlBarView>& bar) {
    if (bar) {
        // Initial value, range, step, snap to zero, unit, factor, decimals.
        const aeris::Value values = aeris::Value::array({aeris::Value(0.0), aeris::Value(-20.0), aeris::Value(20.0),
                                                         aeris::Value(1.0), aeris::Value(true), aeris::Value("px"),
                                                         aeris::Value(1.0), aeris::Value(0.0)});
        bar->addControl(aeris::Value(), ::ui::QKControlBarView::TYPE_SLIDER, "expandValue",
                        "$$$/selectiontransform/label/Expand=Expand", nullptr, values, 0);
    }
    QKBaseTransformProcessor::setupControlBarView(bar);
}

void QKSelectionTransformProcessor::updateTransform() { doUpdateTransform(createTransformMatrix()); }

// Changes only how the bitmap is shown. Its pixels stay as they are, so many small gestures do not
// blur the mask step by step.
void QKSelectionTransformProcessor::doUpdateTransform(const aeris::Matrix& matrix) {
    if (iTransformBitmap) iTransformBitmap->setMatrix(matrix);
}

void QKSelectionTransformProcessor::startPointTracking(app::QKEditorView& view, const Point& point,
                                                       const std::shared_ptr<neb::NEBEventMessage>& event) {
    // Drawing without smoothing is cheaper while the matrix changes with each move;
    // endPointTracking turns it on again.
    if (iTransformBitmap) iTransformBitmap->setSmoothing(false);
    QKBaseTransformProcessor::startPointTracking(view, point, event);
}

void QKSelectionTransformProcessor::endPointTracking(app::QKEditorView& view, const Point& startPoint,
                                                     const Point& currentPoint, const Point& previousPoint,
                                                     const std::shared_ptr<neb::NEBEventMessage>& event) {
    if (iTransformBitmap) iTransformBitmap->setSmoothing(true);
    QKBaseTransformProcessor::endPointTracking(view, startPoint, currentPoint, previousPoint, event);
}

void QKSelectionTransformProcessor::doFinalTransform() {
    auto model = iModel.lock();
    auto selection = model ? model->selection() : nullptr;
    if (!model || !selection || !iTransformData) return;
    auto group = model->undoManager()->createGroup("Apply Transform", "", nullptr);
    // A bitmap needs at least one pixel per side. Being as large as the document, it also cuts off
    // what was moved outside.
    auto result = std::make_shared<aeris::BitmapData>(std::max(1, model->width()), std::max(1, model->height()), true,
                                                      0x00000000);
    result->draw(iTransformData, createTransformMatrix(), std::nullopt, "normal", std::nullopt, false);
    // The bounds of all pixels that are not fully transparent; they are empty when the mask was
    // moved off the document or shrunk to nothing.
    const Rectangle b = result->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
    if (b.width <= 0 || b.height <= 0) {
        result->dispose();
        if (auto display = model->selectionDisplay()) display->skipFadeOutNextTime();
        // An empty result is applied as no mask at all, in the same undo group. The bitmap is then
        // of no use and is disposed here, whereas in the other branch it goes to the selection.
        selection->applyToSelection(nullptr, std::nullopt, false, group, false, true);
    } else {
        selection->applyToSelection(result, Rectangle(0, 0, model->width(), model->height()), false, group, false,
                                    true);
    }
    group->submit();
}

void QKSelectionTransformProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    QKBaseTransformProcessor::closePanel(module);
    if (!module || module->get_refID() != iPanelModuleName) return;
    // Waits for a running pass and removes the listener before the bitmap that onFilterComplete
    // fills is disposed.
    endFilterSession();
    returnExtendedView(module);
    // Taken off the display before the disposal, so the editor does not draw a bitmap without
    // pixels.
    if (iTransformContainer && iTransformContainer->parent()) iTransformContainer->parent()->removeChild(iTransformContainer);
    if (iTransformData) iTransformData->dispose();
    if (iTransformBitmap) iTransformBitmap->setBitmapData(nullptr);
    iTransformData = nullptr;
    iTransformBitmap = nullptr;
    iTransformContainer = nullptr;
}

// ---- grow and shrink ----

void QKSelectionTransformProcessor::setValue(double amount) {
    // Only shows the amount; iValue and the mask stay unchanged. Without the field the slider is
    // left alone too.
    auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(getPanelObject("valueField"));
    if (!field) return;
    if (auto model = iModel.lock())
        field->set_containerView(std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()));
    // The text drops the fraction as applyFilter does: 3.7 shows as 3, while the slider keeps 3.7.
    field->set_text(std::to_string(static_cast<long long>(std::trunc(amount))));
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(field)) view->refreshGraphics("");
    if (auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(getPanelObject("valueSlider"))) {
        slider->set_sliderValue(amount);
        slider->refreshGraphics("");
    }
}

// Changes nothing itself but records the step from iValue to the new amount. The message is
// handled in undoMessage, which stores the value, updates the controls and runs the filter, so
// doing and undoing take one path. Without an undo manager the amount is dropped.
void QKSelectionTransformProcessor::setExpand(double amount) {
    if (!iUndoManager) return;
    auto group = iUndoManager->createGroup(neb::NEBLocale::getStringForKey(kSetExpand), "undoExpand",
                                           std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    auto m = group->createMessage("setExpand", std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    m->setValue("value", iValue, amount);
    group->preSubmit();
    group->submit();
}

// The amount counts from the original mask, not from the last result. Texture 0 keeps that
// original for the whole session, so going from 5 to 3 runs three passes from the start and brings
// back detail that five had lost.
void QKSelectionTransformProcessor::applyFilter(double amount) {
    if (!sizeFilterAvailable() || !iTransformData) return;
    auto engine = glEngine();
    // A pass still running would land after this amount and replace its mask.
    engine->asyncInterrupt();
    if (amount == 0) {
        // Zero needs no shader. The mask is drawn anew from the selection, over a cleared bitmap
        // because drawing alone would leave the grown edge standing.
        iTransformData->fillRect(iTransformData->rect(), 0x00000000);
        drawSelectionToBitmapData(iTransformData);
        return;
    }
    // Counted in working pixels: with a scale correction of 2, an amount of 5 moves the edge by
    // about 10 document pixels.
    const int n = int(std::trunc(std::abs(amount)));
    extension::QKGLCommandSequence seq;
    // The sign picks the direction, 1 for shrinking and 0 for growing; the size of the amount goes
    // into the number of passes.
    seq.setParamFloat("type", amount < 0 ? 1.0 : 0.0);
    seq.setMainTexture(0);
    int s = 0, t = 1;
    // All passes but the last swap between textures 1 and 2, so a pass never reads the texture it
    // writes, and texture 0 is never overwritten. For an amount of 4 they go 0 to 1, 1 to 2 and 2
    // to 1; the last pass then reads 1.
    for (int i = 0; i < n - 1; ++i) {
        seq.setRenderTarget(t);
        seq.clear(7);
        seq.draw();
        s = (s % 2) + 1;
        t = (t % 2) + 1;
        seq.setMainTexture(std::uint32_t(s));
    }
    // The last pass goes to the render buffer, from which getPixels fetches the result.
    seq.setRenderTarget(extension::QKGLCommandSequence::kRenderTargetRenderBuffer);
    seq.clear(7);
    seq.draw();
    seq.getPixels();
    // Returns before the passes are done; the working bitmap changes only when onFilterComplete
    // reads the pixels.
    engine->asyncExecuteSequence(seq.sequence());
}

// Builds up in a fixed order: context, filter, textures, listener. A failed context or filter ends
// the set-up at once, while a failed texture is only logged. In this engine a result other than 0
// is an error code.
void QKSelectionTransformProcessor::startFilterSession() {
    if (!sizeFilterAvailable() || !iTransformData) return;
    auto engine = glEngine();
    if (int r = engine->createContext()) {
        logGLFailure("createContext(): ", r);
        return;
    }
    const int w = iTransformData->width(), h = iTransformData->height();
    // The filter has the working bitmap's size, so the pixels read back later fit it exactly.
    if (int r = engine->createFilterEx(w, h, shaderSource("genericVertexShader"), shaderSource("sizeShader"))) {
        const std::string info = engine->getShaderInfoLog();
        QKProcessorHost::instance()->debugStr("createFilter(): " + std::to_string(r) + (info.empty() ? "\n" : ": " + info),
                                              false);
        return;
    }
    // Texture 0 receives the untouched mask, the source of every later amount. The two empty ones
    // after it are the swap targets of applyFilter.
    if (int r = engine->prepareTextureFromBitmapData(0, iTransformData, 0, 0))
        logGLFailure("prepareTextureFromBitmapData(): ", r);
    for (std::uint32_t unit = 1; unit <= 2; ++unit)
        if (int r = engine->prepareTextureEmpty(unit, std::uint32_t(w), std::uint32_t(h), 0, 0))
            logGLFailure("prepareTextureFromBitmapData(): ", r);
    // The flag keeps a second start from adding a second listener, which would read each result
    // twice.
    if (sizeFilterAvailable() && !iListening) {
        if (auto context = engine->getExtensionContext(extension::QKExtensionWrapper::EXT_MODULE_GL)) {
            std::weak_ptr<QKSelectionTransformProcessor> self = sharedAs<QKSelectionTransformProcessor>();
            iStatusListener = context->addEventListener(aeris::StatusEvent::STATUS, self,
                                                        &QKSelectionTransformProcessor::onFilterComplete);
            iListening = true;
        }
    }
}

void QKSelectionTransformProcessor::onFilterComplete(const std::shared_ptr<aeris::Event>& event) {
    auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(event);
    // The context can report other states too; only a finished pass with the success code has
    // pixels to read. A missing bitmap means the panel has closed meanwhile.
    if (!status || status->level() != "finished" ||
        status->code() != std::to_string(extension::QKGL::kECGLResultSuccess) || !iTransformData)
        return;
    // The lock holds back the display until all pixels are in. The overlay shows this same bitmap,
    // so the new edge appears without any change of the matrix.
    iTransformData->lock();
    if (int r = glEngine()->asyncReadPixels(iTransformData)) logGLFailure("asyncReadPixels(): ", r);
    iTransformData->unlock();
}

void QKSelectionTransformProcessor::endFilterSession() {
    if (!sizeFilterAvailable()) return;
    auto engine = glEngine();
    // A pass may still be using the filter and its textures, so it has to end before they are
    // destroyed.
    engine->asyncJoin();
    if (iListening && sizeFilterAvailable()) {
        if (auto context = engine->getExtensionContext(extension::QKExtensionWrapper::EXT_MODULE_GL))
            context->removeEventListener(iStatusListener);
        iListening = false;
    }
    destroyFilter();
}

void QKSelectionTransformProcessor::destroyFilter() {
    if (!sizeFilterAvailable()) return;
    auto engine = glEngine();
    // Runs against the order of the set-up: the filter belongs to the context and must go first.
    if (int r = engine->destroyFilter()) logGLFailure("destroyFilter(): ", r);
    if (int r = engine->destroyContext()) logGLFailure("destroyContext(): ", r);
}

bool QKSelectionTransformProcessor::undoMessage(const std::shared_ptr<neb::NEBUndoMessage>& message) {
    if (message->get_selector() != "setExpand") return QKBaseTransformProcessor::undoMessage(message);
    // Carries the new amount when the step is done and the earlier one when it is undone; the
    // filter then rebuilds the mask from the original in both cases.
    iValue = message->getValue("value").asNumber();
    setValue(iValue);
    applyFilter(iValue);
    return true;
}

bool QKSelectionTransformProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& sel = message->get_selector();
    auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(getPanelObject("valueSlider"));
    // Updates the number only. The live message below also runs the filter but records nothing,
    // and the final one records a single step. As iValue stays unchanged during the drag, moving
    // from 0 through 3 to 7 gives one undo step from 0 to 7.
    if (sel == "valueSlider") {
        if (slider) setValue(slider->get_sliderValue());
        return true;
    }
    if (sel == "valueSliderLive") {
        if (slider) {
            const double v = slider->get_sliderValue();
            setValue(v);
            applyFilter(v);
        }
        return true;
    }
    if (sel == "valueSliderFinal") {
        if (slider) setExpand(slider->get_sliderValue());
        return true;
    }
    if (sel == "valueField") {
        auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(getPanelObject("valueField"));
        const double v = field ? typedNumber(field->get_text()) : NAN;
        // Text that is no number leaves the amount as it was.
        if (std::isfinite(v))
            setExpand(slider ? std::max(slider->get_minValue(), std::min(slider->get_maxValue(), v)) : v);
        else
            setValue(iValue);
        return true;
    }
    if (sel == "expandValue") {
        const aeris::Value& data = message->get_data();
        // Data that is no map becomes NAN and is ignored by the check below, yet the message still
        // counts as handled.
        const double v = data.isMap() ? data.get("value").asNumber() : NAN;
        if (std::isfinite(v)) setExpand(std::max(-20.0, std::min(20.0, v)));
        return true;
    }
    return QKBaseTransformProcessor::controlMessage(message);
}

}  // namespace editor::processor
