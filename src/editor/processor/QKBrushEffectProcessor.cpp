/*
 * Runs an effect's textured quads through one GL filter, first as asynchronous previews while a
 * panel is open and later, for a big document, as synchronous tiles. A setting change queues a new
 * run, its status event leads to a read-back, and compose puts the picture into the working
 * bitmap. Counters of started, ended and shown runs decide which picture may appear and whether
 * Apply has to draw once more. Subclasses supply the atlas, the background and the quads. The
 * preview session is closed before the manager applies, because tiling opens a context and filter
 * of its own.
 */
#include "editor/processor/QKBrushEffectProcessor.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/Matrix.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "ui/QKImagePreviewInterface.h"
#include "ui/QKPanelMessageRoute.h"

namespace editor::processor {

// Named: the unity build joins this file with others that have helpers of these names.
namespace brushfx {

std::shared_ptr<extension::QKExtensionWrapper> gl() { return extension::QKExtensionWrapper::get_instance(); }

void trace(const std::string& text, bool newline = true) { QKProcessorHost::instance()->debugStr(text, newline); }

std::string code(int e) { return std::to_string(e); }

// "text" and the code, then ": " and the compiler's log, or a line break without one.
void traceFilterFailure(const char* text, int e) {
    const std::string log = gl()->getShaderInfoLog();
    trace(text + code(e) + (log.empty() ? std::string("\n") : ": " + log), false);
}

bool selected(const app::QKModel& model) { return model.selection() && !model.selection()->empty(); }

// Null without a layer manager; callers test the result before drawing.
std::shared_ptr<aeris::BitmapData> working(const app::QKModel& model) {
    auto layers = model.layerManager();
    return layers ? layers->workingBitmapData() : nullptr;
}

}  // namespace brushfx

QKBrushEffectProcessor::QKBrushEffectProcessor() {
    iNeedsShrinkPreview = true;
    iNeedsTiling = true;
    iWantsTouch = true;
}

QKBrushEffectProcessor::~QKBrushEffectProcessor() = default;

// ---- maps and atlases ----

std::shared_ptr<aeris::BitmapData> QKBrushEffectProcessor::drawArtwork(const char* artworkID, int w, int h, double dx,
                                                                       double dy) {
    auto bitmap = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    auto image = neb::NEBImageResource::loadImage(artworkID);
    // Artwork that cannot be loaded leaves the bitmap fully transparent, so callers get a bitmap
    // of the requested size and not null. The offsets move the artwork, and whatever falls outside
    // the bitmap is cut off.
    if (auto object = image ? image->get_displayObject() : nullptr)
        bitmap->draw(object, aeris::Matrix(1, 0, 0, 1, dx, dy));
    return bitmap;
}

std::shared_ptr<aeris::BitmapData> QKBrushEffectProcessor::halfSizeBlurred(app::QKModel& model, double blur) {
    auto layer = model.layerManager() ? model.layerManager()->currentLayer() : nullptr;
    if (!layer) return nullptr;
    auto pixels = layer->lockBigBitmapData();
    // The lock is paired with an unlock even when it gave no pixels.
    if (!pixels) {
        layer->unlockBigBitmapData(false);
        return nullptr;
    }
    // Integer division rounds down, so 5 pixels become 2. The lower bound of 1 keeps a layer one
    // pixel wide or high from asking for an empty bitmap.
    const int w = std::max(1, pixels->width() / 2), h = std::max(1, pixels->height() / 2);
    auto map = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    map->draw(pixels, aeris::Matrix(0.5, 0, 0, 0.5, 0, 0));
    layer->unlockBigBitmapData(false);
    map->applyFilter(map, map->rect(), aeris::Point(0, 0), aeris::BlurFilter(blur, blur, 3));
    return map;
}

// Draws the map through the shader and writes the result back into the same bitmap. A filter that
// cannot be made ends the call with false; errors of the other steps are logged and the call still
// answers true. The filter and context are torn down here only if this call created the context.
bool QKBrushEffectProcessor::renderDirection(const std::shared_ptr<aeris::BitmapData>& map, const char* filterFailure) {
    using brushfx::code;
    using brushfx::trace;
    auto gl = brushfx::gl();
    const int made = gl->createContext();
    const bool context = made == 0;
    if (!context) {
        trace("createContext(): " + code(made));
    } else {
        const int e = gl->createFilterEx(map->width(), map->height(), panelkit::shaderSource("genericVertexShader"),
                                         panelkit::shaderSource("directionShader"));
        if (e) {
            // The shader log is fetched before the context is destroyed, while the failed filter's
            // context still exists.
            brushfx::traceFilterFailure(filterFailure, e);
            gl->destroyContext();
            return false;
        }
        if (int t = gl->prepareTextureFromBitmapData(0, map, 0, 0)) trace("prepareTextureFromBitmapData(): " + code(t));
    }
    if (int e = gl->applyFilter(map, 1, true)) trace("applyFilter(): " + code(e));
    if (context) {
        if (int e = gl->destroyFilter()) trace("destroyFilter(): " + code(e));
        if (int e = gl->destroyContext()) trace("destroyContext(): " + code(e));
    }
    return true;
}

// ---- panel ----

void QKBrushEffectProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                     const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
    if (!model) return;
    // Done before the panel opens, because compose fills the area outside the selection from this
    // map as soon as the first preview arrives.
    calcInvertSelection(*model);
    auto container = std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView());
    if (!container) return;
    container->openPanel(nullptr, MODULE_ID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                         ::ui::QKBasePanelModule::POSITION_MODE_BOTTOM, nullptr, true, variant().refID, 0, 200);
}

std::shared_ptr<::ui::QKControlBarView> QKBrushEffectProcessor::controlBar(
    const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelkit::panelObject(module, "controlBarView"));
    if (bar) bar->set_target(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    return bar;
}

void QKBrushEffectProcessor::addSlider(::ui::QKControlBarView& bar, const char* selector, const char* title,
                                       double value, double minimum, double maximum) {
    // The array starts with value, minimum and maximum. With the factor of 100 a value of 0.25
    // reads as 25%.
    bar.addControl(aeris::Value(), ::ui::QKControlBarView::TYPE_SLIDER, selector, title, nullptr,
                   aeris::Value::array({value, minimum, maximum, 0.0, false, "%", 100.0, 0.0}), 0);
}

void QKBrushEffectProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!model) return;
    iModule = module;
    if (module) {
        if (auto preview =
                std::dynamic_pointer_cast<::ui::QKImagePreviewInterface>(panelkit::panelObject(module, "imageView"))) {
            preview->set_title(iLabel);
            preview->loadImage(variant().previewImage);
            if (auto view = std::dynamic_pointer_cast<neb::NEBView>(preview)) view->refreshGraphics("");
        }
        createParamUI(module);
        if (auto bar = controlBar(module)) {
            bar->set_containerView(module->get_containerView());
            // The slider's own panel opens over this one; without the module it would close it.
            bar->set_module(module);
            bar->calcLayout();
            bar->set_firstItemAtStart(true);
        }
        if (auto dispatcher = module->get_refDispatcher())
            dispatcher->set_delegate(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    }
    // The counters start level at zero, which means that no run is waiting to be shown. The alert
    // flag is cleared too, so a new session can report its own failure.
    iFailed = iAlerted = false;
    iRunsStarted = iRunsEnded = iRunShown = 0;
    iSessionOpen = true;
    auto gl = brushfx::gl();
    if (int e = gl->createContext()) {
        brushfx::trace("createContext(): " + brushfx::code(e));
        fail("");
    } else {
        iHasContext = true;
        // The filter covers just the working rectangle, and compose later places its picture at
        // that rectangle's corner.
        const aeris::Rectangle& rect = model->workingRect();
        if (!openFilter(int(rect.width), int(rect.height), variant().filterFailure)) fail("");
    }
    // Registered once a session. A second registration would count each finished run twice, and
    // the ended count would no longer match the started one.
    if (gl->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_GL) && !iListening) {
        if (auto context = gl->getExtensionContext(extension::QKExtensionWrapper::EXT_MODULE_GL)) {
            std::weak_ptr<QKBrushEffectProcessor> self = sharedAs<QKBrushEffectProcessor>();
            iStatusListener =
                context->addEventListener(aeris::StatusEvent::STATUS, self, &QKBrushEffectProcessor::onAsyncComplete);
            iListening = true;
        }
    }
    // Modal even without a filter: the editor under the panel stays still.
    model->startModal(false, "none");
    // Comes after the listener is in place; a run that ended earlier would be missing from
    // iRunsEnded and its picture would not be shown.
    previewFilter(module);
}

bool QKBrushEffectProcessor::openFilter(int width, int height, const char* filterFailure) {
    using brushfx::trace;
    auto gl = brushfx::gl();
    const Variant& v = variant();
    const int e = gl->createFilterEx(width, height, panelkit::shaderSource(VERTEX_SHADER),
                                     panelkit::shaderSource(FRAGMENT_SHADER));
    if (e) {
        brushfx::traceFilterFailure(filterFailure, e);
        return false;
    }
    // Set as soon as the filter exists and before the steps that may still fail, so closeFilter
    // destroys it even when this method answers false.
    iHasFilter = true;
    iFilterWidth = width;
    iFilterHeight = height;
    const double s = v.quadSide;
    bool ok = true;
    // Four corners with two numbers each: a side of 32 gives (0,0), (32,0), (0,32) and (32,32). A
    // failing step does not stop the following ones, so the log names each step that failed.
    if (gl->setVertexAttribDataFloat(0, 2, {0, 0, s, 0, 0, s, s, s})) {
        trace(v.stepFailure ? v.stepFailure : "setVertexAttribDataFloat", false);
        ok = false;
    }
    if (gl->prepareTextureFromBitmapData(0, atlas(), extension::QKGL::kECGLMinificationLinearMipmapLinear,
                                         extension::QKGL::kECGLMagnificationLinear)) {
        trace(v.stepFailure ? v.stepFailure : "prepareTextureFromBitmapData", false);
        ok = false;
    }
    if (gl->setParamFloatMulti("texTessel", {v.columns, v.rows}, 2)) {
        trace(v.stepFailure ? v.stepFailure : "setParamFloatMulti", false);
        ok = false;
    }
    return ok;
}

// The filter goes before the context it belongs to. Clearing both flags makes a repeated call do
// nothing, which matters because tiling and the session end both come through here.
void QKBrushEffectProcessor::closeFilter() {
    auto gl = brushfx::gl();
    if (iHasFilter)
        if (int e = gl->destroyFilter()) brushfx::trace("destroyFilter(): " + brushfx::code(e));
    if (iHasContext)
        if (int e = gl->destroyContext()) brushfx::trace("destroyContext(): " + brushfx::code(e));
    iHasFilter = iHasContext = false;
}

// An empty text means that the caller has already logged the reason. The failed mark is set on
// each call, while the alert appears once until setupPanel or startTilingProcess clears iAlerted.
void QKBrushEffectProcessor::fail(const std::string& traceText) {
    if (!traceText.empty()) brushfx::trace(traceText);
    iFailed = true;
    if (iAlerted) return;
    iAlerted = true;
    if (auto model = iModel.lock())
        app::QKModelServices::instance()->showAlert(*model, neb::NEBLocale::getStringForKey(ALERT_TITLE),
                                                    neb::NEBLocale::getStringForKey(ALERT_TEXT), "", "OK_TITLE");
}

// ---- previews ----

aeris::Point QKBrushEffectProcessor::previewOffset(const app::QKModel& model) const {
    if (!brushfx::selected(model)) return aeris::Point(0, 0);
    // Turns the working rectangle's corner from preview pixels into layer pixels. With a corner at
    // x = 100 and a scale of 0.5 the offset is 200; a quad at layer position 260 is then drawn at
    // (260 - 200) * 0.5 = 30 inside the filter, which is 130 in the working bitmap.
    const double k = model.bigPreviewScale();
    return aeris::Point(model.workingRect().x / k, model.workingRect().y / k);
}

void QKBrushEffectProcessor::previewSequence(extension::QKGLCommandSequence& sequence) {
    auto model = iModel.lock();
    auto layer = model && model->layerManager() ? model->layerManager()->currentLayer() : nullptr;
    // Without a layer or its pixels the sequence stays as it was passed in.
    if (!layer || !layer->bitmapData()) return;
    renderInto(*layer->bitmapData(), sequence, previewOffset(*model), std::nullopt, model->bigPreviewScale());
}

void QKBrushEffectProcessor::previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    if (!iSessionOpen || !iHasFilter) return;
    auto gl = brushfx::gl();
    // The older run is interrupted before the new one is queued, so dragging a slider does not
    // wait for pictures that are already out of date.
    gl->asyncInterrupt();
    extension::QKGLCommandSequence sequence;
    previewSequence(sequence);
    // The read-back is part of the asynchronous run, and onAsyncComplete fetches its pixels.
    // catchUp leaves this command out because it reads the pixels itself.
    sequence.getPixels();
    // Only an accepted run raises the count, since onAsyncComplete waits until as many runs have
    // ended as were started.
    if (gl->asyncExecuteSequence(sequence.sequence()) == extension::QKGL::kECGLResultSuccess) ++iRunsStarted;
}

void QKBrushEffectProcessor::onAsyncComplete(const std::shared_ptr<aeris::Event>& event) {
    auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(event);
    if (!status || status->level() != "finished" || !iSessionOpen) return;
    // Counted before the result is examined, so failed and aborted runs count too. With three runs
    // started, the first two events give 1 and 2 and stop at the comparison; the third gives 3 and
    // goes on.
    ++iRunsEnded;
    // Events arrive in run order: one of an older run than the newest is never shown.
    if (iRunsEnded != iRunsStarted) return;
    const std::string& result = status->code();
    // An aborted run is no failure. iRunShown stays behind, so catchUp still draws these settings
    // if Apply follows.
    if (result == std::to_string(extension::QKGL::kECGLResultAborted)) return;
    auto model = iModel.lock();
    if (!model) return;
    if (result != "0") {
        fail("asyncExecuteSequence(): " + result);
        return;
    }
    auto quads = std::make_shared<aeris::BitmapData>(iFilterWidth, iFilterHeight, true, 0);
    if (int e = brushfx::gl()->asyncReadPixels(quads)) {
        fail("asyncReadPixels(): " + brushfx::code(e));
        return;
    }
    compose(*model, quads);
    quads->dispose();
    iRunShown = iRunsStarted;
    // A good picture of the newest settings lifts an earlier failure, so Apply works again.
    // iAlerted stays set, and a later failure in the same session shows no second alert.
    iFailed = false;
}

// Rebuilds the whole working bitmap for each picture: cleared, then background, then quads. With a
// selection, the inverse selection map supplies the surroundings and the new picture is added
// through the selection's mask.
void QKBrushEffectProcessor::compose(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& quads) {
    auto target = brushfx::working(model);
    if (!target) return;
    const aeris::Rectangle& rect = model.workingRect();
    const double k = model.bigPreviewScale();
    auto under = background();
    target->lock();
    target->fillRect(target->rect(), 0);
    const aeris::Point at(rect.x, rect.y);
    if (!brushfx::selected(model)) {
        // The background is a map at half the layer's size, so 2 * k brings it to preview size: a
        // layer 2000 wide has a map 1000 wide, and at k = 0.5 it is drawn 1000 wide.
        if (under) target->draw(under, aeris::Matrix(2 * k, 0, 0, 2 * k, 0, 0));
        // The last argument asks for blending, needed only when a background must show between the
        // quads. Without one the target has just been cleared.
        target->copyPixels(quads, quads->rect(), at, nullptr, std::nullopt, under != nullptr);
    } else {
        if (iInvertSelectionMap) target->copyPixels(iInvertSelectionMap, target->rect(), aeris::Point(0, 0));
        // Background and quads are joined in a separate bitmap first, so that the mask cuts both
        // alike. Its origin is the rectangle's corner: with rect.x = 40, position 40 of the
        // background lands at 0 here and returns to 40 when copied to the target.
        auto inside = std::make_shared<aeris::BitmapData>(quads->width(), quads->height(), true, 0);
        if (under) inside->draw(under, aeris::Matrix(2 * k, 0, 0, 2 * k, -rect.x, -rect.y));
        inside->copyPixels(quads, quads->rect(), aeris::Point(0, 0), nullptr, std::nullopt, true);
        target->copyPixels(inside, inside->rect(), at, model.selection()->bitmapData(), at, true);
        inside->dispose();
    }
    target->unlock();
}

void QKBrushEffectProcessor::catchUp(app::QKModel& model) {
    // Nothing is drawn when the newest run is already shown, nor after a failure, which Apply
    // handles by itself.
    if (!iSessionOpen || !iHasFilter || iFailed || iRunShown == iRunsStarted) return;
    auto gl = brushfx::gl();
    // Waits for the asynchronous run to end before the same filter is used synchronously.
    gl->asyncJoin();
    extension::QKGLCommandSequence sequence;
    previewSequence(sequence);
    if (int e = gl->executeSequence(sequence.sequence())) return fail("executeSequence(): " + brushfx::code(e));
    auto quads = std::make_shared<aeris::BitmapData>(iFilterWidth, iFilterHeight, true, 0);
    if (int e = gl->readPixels(quads)) return fail("readPixels(): " + brushfx::code(e));
    compose(model, quads);
    quads->dispose();
    iRunShown = iRunsStarted;
}

// ---- session end ----

void QKBrushEffectProcessor::stopListening() {
    if (!iListening) return;
    if (auto context = brushfx::gl()->getExtensionContext(extension::QKExtensionWrapper::EXT_MODULE_GL))
        context->removeEventListener(iStatusListener);
    iListening = false;
}

void QKBrushEffectProcessor::endFilterSession() {
    // The wait comes first, so no run is still using the filter and context when closeFilter
    // destroys them. On a second call the flags are down and only the selection cleanup repeats.
    if (iSessionOpen) brushfx::gl()->asyncJoin();
    stopListening();
    closeFilter();
    iSessionOpen = false;
    cleanupInvertSelection();
}

void QKBrushEffectProcessor::endUI() {
    brushfx::gl()->asyncInterrupt();
    QKPanelImageProcessor::endUI();
}

void QKBrushEffectProcessor::cleanupModelData() {
    // A preview still running would finish into a released document.
    endFilterSession();
    freeSessionMaps();
    QKPanelImageProcessor::cleanupModelData();
}

void QKBrushEffectProcessor::apply() {
    auto model = iModel.lock();
    auto self = std::static_pointer_cast<QKImageProcessor>(shared_from_this());
    // Needs the open filter, so it precedes endFilterSession. In big mode it is skipped, because
    // the tiles draw the settings afresh at full size.
    if (model && !model->isBigMode()) catchUp(*model);
    // Read after catchUp, which can itself fail and set the mark.
    const bool failed = iFailed;
    endFilterSession();
    auto manager = iProcessorManager.lock();
    if (failed || !model || !manager) {
        // Nothing was drawn for these settings: no step, the layer as it was.
        if (model) {
            model->exitModal(true);
            if (manager) manager->cancelFilter(*model, self);
        }
        freeSessionMaps();
    } else {
        // The modal state and the session maps are kept here, because tiles still draw the atlas
        // and background. Both are released when the apply-done message arrives, or in tileFailed.
        manager->applyFilter(model, self, false, false);
    }
    endUI();
}

void QKBrushEffectProcessor::cancel() {
    auto model = iModel.lock();
    // The session is closed before the manager restores the layer, so no late preview can be
    // composed over it.
    endFilterSession();
    if (model) {
        model->exitModal(true);
        if (auto manager = iProcessorManager.lock())
            manager->cancelFilter(*model, std::static_pointer_cast<QKImageProcessor>(shared_from_this()));
    }
    freeSessionMaps();
    endUI();
}

bool QKBrushEffectProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // The end of a successful Apply: the manager's message releases what apply left in place.
    if (selector == QKImageProcessorManager::FILTER_APPLY_DONE_SELECTOR) {
        if (auto model = iModel.lock()) model->exitModal(true);
        freeSessionMaps();
        return true;
    }
    if (::ui::routePanelMessage(
            message, [&](const auto& module) { setupPanel(module); }, [&](const auto& module) { closePanel(module); }))
        return true;
    if (panelkit::either(selector, SELECTOR_APPLY, "ApplyFilter")) {
        apply();
        return true;
    }
    if (panelkit::either(selector, SELECTOR_CANCEL, "CancelFilter")) {
        cancel();
        return true;
    }
    // Any selector not handled above is offered to the effect. One it does not know answers false
    // and goes on to the base class, so a new preview starts only for the effect's own settings.
    if (takeSetting(selector, message->get_data().get("value").asNumber())) {
        previewFilter(get_module());
        return true;
    }
    return QKPanelImageProcessor::controlMessage(message);
}

// ---- tiled apply ----

bool QKBrushEffectProcessor::tileFailed(QKTilingInfo& info, const std::string& traceText) {
    fail(traceText);
    // The manager ends the run with the layer unchanged and sends no apply-done.
    if (info.model) info.model->exitModal(true);
    freeSessionMaps();
    return false;
}

bool QKBrushEffectProcessor::startTilingProcess(QKTilingInfo& info) {
    iAlerted = false;
    auto gl = brushfx::gl();
    // apply has already closed the preview's context, so the tiles get a new one, which stays open
    // until endTilingProcess.
    if (int e = gl->createContext()) return tileFailed(info, "createContext(): " + brushfx::code(e));
    iHasContext = true;
    if (!openFilter(int(info.sourceRect.width), int(info.sourceRect.height), "createFilter(): ")) {
        closeFilter();
        // openFilter has logged the reason, hence the empty text.
        return tileFailed(info, "");
    }
    auto target = info.model ? brushfx::working(*info.model) : nullptr;
    if (!target) {
        closeFilter();
        return tileFailed(info, "startTilingProcess(): no working bitmap");
    }
    // Stays locked across the tiles; endTilingProcess unlocks it.
    target->lock();
    target->fillRect(target->rect(), 0);
    // The same doubling as in compose with a scale of 1. It is drawn once for the whole layer, so
    // the tiles only add their quads.
    if (auto under = background()) target->draw(under, aeris::Matrix(2, 0, 0, 2, 0, 0));
    return true;
}

bool QKBrushEffectProcessor::processTile(QKTilingInfo& info) {
    auto gl = brushfx::gl();
    const int w = int(info.sourceRect.width), h = int(info.sourceRect.height);
    // An edge tile is smaller than the first: a filter of its own size, not a shifted one.
    if (w != iFilterWidth || h != iFilterHeight) {
        if (iHasFilter) gl->destroyFilter();
        // Cleared before the new filter is made; if that fails, closeFilter will not destroy the
        // old one a second time.
        iHasFilter = false;
        if (!openFilter(w, h, "createFilter(): ")) return tileFailed(info, "");
    }
    extension::QKGLCommandSequence sequence;
    // The tile's rectangle does the shifting here, so the offset is zero: in a tile that starts at
    // x = 1000, a quad at layer position 1030 is drawn at 30. A quad crossing a tile edge is drawn
    // in both tiles, each keeping its own part.
    renderInto(*info.sourceBitmap, sequence, aeris::Point(0, 0), info.sourceRect, 1.0);
    if (int e = gl->executeSequence(sequence.sequence()))
        return tileFailed(info, "executeSequence(): " + brushfx::code(e));
    if (int e = gl->readPixels(info.tileBitmap)) return tileFailed(info, "readPixels(): " + brushfx::code(e));
    auto target = brushfx::working(*info.model);
    if (!target) return tileFailed(info, "processTile(): no working bitmap");
    // Puts the tile back at its place in the layer, blending only when there is a background
    // beneath it.
    target->copyPixels(info.tileBitmap, info.tileBitmap->rect(), aeris::Point(info.sourceRect.x, info.sourceRect.y),
                       nullptr, std::nullopt, background() != nullptr);
    return true;
}

void QKBrushEffectProcessor::endTilingProcess(QKTilingInfo& info) {
    // Matches the lock taken in startTilingProcess. The session maps are left for the apply-done
    // message to free.
    if (auto target = info.model ? brushfx::working(*info.model) : nullptr) target->unlock();
    closeFilter();
}

bool QKBrushEffectProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>&,
                                     const std::shared_ptr<aeris::BitmapData>&, const std::optional<aeris::Rectangle>&,
                                     const std::vector<aeris::Value>&) {
    return true;
}

}  // namespace editor::processor
