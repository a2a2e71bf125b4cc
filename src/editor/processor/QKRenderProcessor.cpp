/*
 * Draws a fill, an edge stroke, noise or clouds in one colour over a layer, either as a live
 * preview or as the final result. startUI prepares the session and opens the panel, whose messages
 * arrive in controlMessage and change the kind, colour or amount before previewFilter redraws.
 * Preview and process both go through compose, which gets a temporary picture from effectBitmap
 * and merges it over the target. iHelpMap is the shared scratch bitmap: document-sized edge
 * coverage for the stroke, noise for the clouds. It must be released or rebuilt whenever the kind
 * changes.
 */
#include "editor/processor/QKRenderProcessor.h"

#include <random>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/GlowFilter.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"

namespace editor::processor {

namespace render {

using Channel = aeris::BitmapDataChannel;
using neb::NEBLocale;

constexpr const char* kPixelUnit = "px";
// Position of the amount slider in the control bar: the third addControl call in createParamUI,
// counted from 0. Adding a control ahead of it means changing this number.
constexpr int kAmountItem = 2;

// Indexed directly by iType in showLabel, so the order must follow the RENDER_TYPE values, and
// these must run from 0 to 3.
const char* const kLabelKeys[] = {"$$$/RenderProcessor/Fill=Fill", "$$$/RenderProcessor/Stroke=Stroke",
                                  "$$$/RenderProcessor/Noise=Noise", "$$$/RenderProcessor/Clouds=Clouds"};

// The colour's alpha as a multiplier; the colour offsets of 1 are the runtime's own.
aeris::ColorTransform alphaOf(std::uint32_t color) {
    // An alpha byte of 0x80 gives the multiplier 128 / 255, about 0.502, so a coverage of 255 ends
    // as 128.
    return aeris::ColorTransform(1, 1, 1, (color >> 24) / 255.0, 1, 1, 1, 0);
}

// The selection's empty flag for the lifetime of the guard, put back however it ends.
class EmptyFlag {
public:
    // A null selection is accepted, and the guard then does nothing. The shared pointer keeps the
    // selection alive until the flag is restored.
    explicit EmptyFlag(const std::shared_ptr<app::QKSelection>& selection) : selection_(selection) {
        if (selection_) {
            saved_ = selection_->empty();
            selection_->setEmpty(true);
        }
    }
    ~EmptyFlag() {
        if (selection_) selection_->setEmpty(saved_);
    }
    // A copy would write the saved flag back a second time, possibly after someone else had
    // changed it.
    EmptyFlag(const EmptyFlag&) = delete;
    EmptyFlag& operator=(const EmptyFlag&) = delete;

private:
    std::shared_ptr<app::QKSelection> selection_;
    bool saved_ = false;
};

}  // namespace render

QKRenderProcessor::QKRenderProcessor() { iWantsTouch = true; }

// The result lies in [0, 1). The generator is seeded once and shared by all instances without a
// lock.
double QKRenderProcessor::drawRandom() {
    static std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0, 1)(generator);
}

// For the stroke, 0.04 gives renderStroke a blur of 0.04 x 50 + 1 = 3 and a strength of 8. For
// noise, 0.5 asks for half of the pixels. Fill and clouds do not read the amount.
double QKRenderProcessor::defaultAmount(int type) {
    if (type == RENDER_TYPE_STROKE) return 0.04;
    if (type == RENDER_TYPE_NOISE) return 0.5;
    return 1.0;
}

void QKRenderProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                const std::shared_ptr<::ui::QKBasePanelModule>&) {
    // Drawn once per session rather than once per preview.
    iRandomSeed = drawRandom();
    iModel = model;
    if (!model) return;
    iAmount = defaultAmount(iType);
    // Drops a map left from an earlier session before the one for the current kind is built.
    releaseMap();
    if (iType == RENDER_TYPE_STROKE) startStroke();
    if (iType == RENDER_TYPE_CLOUDS) makeCloudMap(int(model->workingRect().width), int(model->workingRect().height));
    panelkit::openBottomPanel(model, MODULE_ID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                              MODULE_ID, true);
}

// The old map is disposed first, so a size of zero or less leaves no map at all; effectBitmap
// checks for that before reading it.
void QKRenderProcessor::makeCloudMap(int width, int height) {
    if (iHelpMap) iHelpMap->dispose();
    iHelpMap = nullptr;
    if (width <= 0 || height <= 0) return;
    iHelpMap = std::make_shared<aeris::BitmapData>(width, height, true, 0xFFFFFFFF);
    iHelpMap->perlinNoise(64, 64, 6, seed(), true, true, 7, true);
}

// Can be called repeatedly, since the pointer is cleared after disposal. For the stroke, endStroke
// has already cleared it and the second test finds nothing.
void QKRenderProcessor::releaseMap() {
    if (iType == RENDER_TYPE_STROKE) endStroke();
    if (iHelpMap) iHelpMap->dispose();
    iHelpMap = nullptr;
}

// The map covers the whole document, not the working rectangle, because the stroke is drawn at the
// document's origin and may lie outside the selection's bounds.
void QKRenderProcessor::startStroke() {
    auto model = iModel.lock();
    if (!model || model->width() <= 0 || model->height() <= 0) return;
    if (iHelpMap) iHelpMap->dispose();
    iHelpMap = std::make_shared<aeris::BitmapData>(model->width(), model->height(), true, 0);
}

void QKRenderProcessor::endStroke() {
    if (iHelpMap) iHelpMap->dispose();
    iHelpMap = nullptr;
}

// Builds the stroke from the edge of a shape: the selection if there is one, otherwise the current
// layer's alpha. It needs the map from startStroke and draws nothing without it.
void QKRenderProcessor::renderStroke(const std::shared_ptr<aeris::BitmapData>& target) {
    auto model = iModel.lock();
    if (!model || !target || !iHelpMap) return;
    // The map is reused between previews, so the last stroke has to go. Zeroed colour also
    // matters: only alpha is copied in below, so any red found later comes from the glows.
    iHelpMap->fillRect(iHelpMap->rect(), 0);
    auto selection = model->selection();
    if (selection && !selection->empty() && selection->bitmapData()) {
        auto mask = selection->bitmapData();
        iHelpMap->copyChannel(mask, mask->rect(), aeris::Point(0, 0), render::Channel::ALPHA, render::Channel::ALPHA);
    } else if (auto layer = model->layerManager() ? model->layerManager()->currentLayer() : nullptr) {
        auto pixels = layer->lockBigBitmapData();
        if (pixels)
            iHelpMap->copyChannel(pixels, pixels->rect(), aeris::Point(0, 0), render::Channel::ALPHA,
                                  render::Channel::ALPHA);
        // Runs even when no pixels came back, so each lock has its unlock.
        layer->unlockBigBitmapData(false);
    }
    // The amount sets both width and hardness: 0.1 gives a blur of 6 and a strength of 20. The
    // added 1 keeps a blur at amount 0, though the strength is then 0.
    const double blur = iAmount * 50 + 1, strength = iAmount * 50 * 4;
    // The inner glow reddens the inside of the edge and the outer glow below it the outside.
    // Pixels that neither reaches keep red 0, whether inside or outside the shape.
    iHelpMap->applyFilter(iHelpMap, iHelpMap->rect(), aeris::Point(0, 0),
                          aeris::GlowFilter(0xFF0000, 1, blur, blur, strength, 3, true, false));
    iHelpMap->applyFilter(iHelpMap, iHelpMap->rect(), aeris::Point(0, 0),
                          aeris::GlowFilter(0xFF0000, 1, blur, blur, strength, 3, false, false));
    // The fill is opaque so that the full colour is there when the red channel replaces the alpha.
    // The colour's own alpha is applied last, as a factor on that coverage.
    target->fillRect(target->rect(), iColor1 | 0xFF000000u);
    target->copyChannel(iHelpMap, iHelpMap->rect(), aeris::Point(0, 0), render::Channel::RED, render::Channel::ALPHA);
    target->colorTransform(target->rect(), render::alphaOf(iColor1));
}

// A 5 x 5 matrix by rows that moves from identity (t = 0) to the luminance times the tint (t = 1).
// The weights 0.3086, 0.6094 and 0.082 add up to 1. With t = 0.5 and tint (1, 0, 0), white becomes
// (255, 127.5, 127.5). Alpha is untouched.
std::vector<double> QKRenderProcessor::createTintMatrix(double t, double r, double g, double b) {
    return {1 - t + r * 0.3086 * t, r * 0.6094 * t,         r * 0.082 * t,         0, 0,
            g * 0.3086 * t,         1 - t + g * 0.6094 * t, g * 0.082 * t,         0, 0,
            b * 0.3086 * t,         b * 0.6094 * t,         1 - t + b * 0.082 * t, 0, 0,
            0,                      0,                      0,                     1, 0,
            0,                      0,                      0,                     0, 1};
}

// Returns a new bitmap that the caller disposes, or null when there is no area to draw. The stroke
// ignores w and h and takes the document's size.
std::shared_ptr<aeris::BitmapData> QKRenderProcessor::effectBitmap(int w, int h) {
    auto model = iModel.lock();
    if (iType == RENDER_TYPE_STROKE) {
        if (!model || model->width() <= 0 || model->height() <= 0) return nullptr;
        auto e = std::make_shared<aeris::BitmapData>(model->width(), model->height(), true, 0);
        renderStroke(e);
        return e;
    }
    if (w <= 0 || h <= 0) return nullptr;
    auto e = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    if (iType == RENDER_TYPE_FILL) {
        e->fillRect(e->rect(), iColor1);
    } else if (iType == RENDER_TYPE_NOISE) {
        // At 200 x 100 with amount 0.5 this is 10000 pixels. Multiplying as doubles keeps the
        // fraction until the end; the cast then drops it.
        const int count = int(double(e->width()) * iAmount * double(e->height()));
        e->pixelDissolve(e, e->rect(), aeris::Point(0, 0), seed(), count, iColor1);
    } else if (iType == RENDER_TYPE_CLOUDS) {
        // A map of the right size is kept, so a change of colour does not compute the noise again.
        if (!iHelpMap || iHelpMap->width() != w || iHelpMap->height() != h) makeCloudMap(w, h);
        e->fillRect(e->rect(), iColor1 | 0xFF000000u);
        if (iHelpMap)
            e->copyChannel(iHelpMap, iHelpMap->rect(), aeris::Point(0, 0), render::Channel::RED, render::Channel::ALPHA);
        e->colorTransform(e->rect(), render::alphaOf(iColor1));
    }
    return e;
}

// The kind's picture over `target`: inside `area` (through the selection when asked),
// the stroke over the whole document and never through the selection.
void QKRenderProcessor::compose(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Rectangle& area,
                                bool throughSelection) {
    auto model = iModel.lock();
    auto e = effectBitmap(int(area.width), int(area.height));
    if (!model || !e) return;
    const bool stroke = iType == RENDER_TYPE_STROKE;
    // The point serves both the target and the mask, since the selection's bitmap is read at the
    // same coordinates as the target.
    const aeris::Point at = stroke ? aeris::Point(0, 0) : aeris::Point(area.x, area.y);
    auto selection = model->selection();
    // An empty selection, or one without a bitmap, counts as no selection: the picture is merged
    // unmasked.
    const bool masked = throughSelection && !stroke && selection && !selection->empty() && selection->bitmapData();
    if (masked)
        target->copyPixels(e, e->rect(), at, selection->bitmapData(), at, true);
    else
        target->copyPixels(e, e->rect(), at, nullptr, std::nullopt, true);
    e->dispose();
}

void QKRenderProcessor::previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    auto model = iModel.lock();
    auto layers = model ? model->layerManager() : nullptr;
    auto working = layers ? layers->workingBitmapData() : nullptr;
    auto layer = layers ? layers->currentLayer() : nullptr;
    if (!working || !layer) return;
    auto pixels = layer->lockBigBitmapData();
    // Each preview starts again from the layer's pixels, otherwise translucent colour would build
    // up with every slider move. Clearing first removes old pixels where the layer's bitmap does
    // not cover the working one.
    working->fillRect(working->rect(), 0);
    working->copyPixels(pixels, working->rect(), aeris::Point(0, 0));
    layer->unlockBigBitmapData(false);
    compose(working, model->workingRect(), true);
}

bool QKRenderProcessor::process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                                const std::shared_ptr<aeris::BitmapData>& destination,
                                const std::optional<aeris::Rectangle>&, const std::vector<aeris::Value>&) {
    if (!destination) return false;
    // compose and its helpers read only iModel, so a call without startUI needs it set here.
    if (iModel.expired()) iModel = model.sharedAs<app::QKModel>();
    // With source and destination the same bitmap, the clearing would wipe the input, so the copy
    // is skipped.
    if (source && source != destination) {
        destination->fillRect(destination->rect(), 0);
        destination->copyPixels(source, destination->rect(), aeris::Point(0, 0));
    }
    const bool stroke = iType == RENDER_TYPE_STROKE;
    // effectBitmap makes a missing cloud map itself, but not a stroke map; without this call
    // renderStroke would return at once.
    if (stroke) startStroke();
    // The caller blends the result through the selection.
    compose(destination, destination->rect(), false);
    // Outside a session no map is kept.
    if (stroke || iType == RENDER_TYPE_CLOUDS) releaseMap();
    return true;
}

void QKRenderProcessor::showLabel() {
    auto label = std::dynamic_pointer_cast<neb::NEBText>(panelkit::panelObject(iModule, "labelText"));
    if (!label) return;
    label->set_text(neb::NEBLocale::getStringForKey(render::kLabelKeys[iType]));
    label->refreshGraphics("");
}

// Fits the amount slider to the kind. During set-up the item's flag is written directly, as
// setupPanel lays the bar out afterwards; later changes go through the bar, and switchKind then
// recalculates the layout.
void QKRenderProcessor::showKindControls(bool atSetUp) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelkit::panelObject(iModule, "controlBarView"));
    if (!bar) return;
    using neb::NEBLocale;
    const bool slider = iType == RENDER_TYPE_STROKE || iType == RENDER_TYPE_NOISE;
    if (!slider) {
        if (atSetUp) {
            if (auto item = bar->getContolItemAt(render::kAmountItem)) item->visible = false;
        } else {
            bar->setControlVisible(render::kAmountItem, false);
        }
        return;
    }
    if (!atSetUp) bar->setControlVisible(render::kAmountItem, true);
    const bool stroke = iType == RENDER_TYPE_STROKE;
    bar->setControlTitle(render::kAmountItem,
                         NEBLocale::getStringForKey(stroke ? "$$$/PanelProcessor/Width=Width"
                                                           : "$$$/PanelProcessor/Amount=Amount"));
    // The same eight entries as in createParamUI, with the unit chosen by kind; keep the two in
    // step.
    bar->setControlValues(render::kAmountItem,
                          aeris::Value::array({iAmount, 0.0, 1.0, 0.0, false, stroke ? render::kPixelUnit : "%", 100.0, 0.0}));
}

void QKRenderProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelkit::panelObject(module, "controlBarView"));
    if (!bar) return;
    using Bar = ::ui::QKControlBarView;
    using neb::NEBLocale;
    bar->set_target(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    if (module) bar->set_containerView(module->get_containerView());
    bar->set_module(module);
    // The popup's selected index goes straight to switchKind as the new kind, so these entries
    // must stay in the order of the RENDER_TYPE values.
    bar->addControl(aeris::Value(), Bar::TYPE_POPUP, "renderType", "$$$/lensflaremodule/label/title/Type=Type", nullptr,
                    aeris::Value::array({double(iType), "$$$/PanelProcessor/Fill=Fill", "$$$/PanelProcessor/Stroke=Stroke",
                                         "$$$/PanelProcessor/Noise=Noise", "$$$/PanelProcessor/Clouds=Clouds"}),
                    0);
    // Splits the packed colour into RGB and an alpha of 0 to 1; the "color1" branch of
    // controlMessage joins them again.
    bar->addControl(aeris::Value(), Bar::TYPE_COLOR, "color1", "$$$/edgesmodule/label/title/Color=Color", nullptr,
                    aeris::Value::array({double(iColor1 & 0xFFFFFF), double(iColor1 >> 24) / 255}), 0);
    bar->addControl(aeris::Value(), Bar::TYPE_SLIDER, "amount", "$$$/PanelProcessor/Amount=Amount", nullptr,
                    aeris::Value::array({iAmount, 0.0, 1.0, 0.0, false, "%", 100.0, 0.0}), 0);
    showKindControls(true);
}

void QKRenderProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!model) return;
    // Must come before showLabel and createParamUI, which find their controls through iModule.
    iModule = module;
    if (module) {
        showLabel();
        createParamUI(module);
        panelkit::layoutBarPanel(module, std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    }
    model->startModal(false, "none");
    previewFilter(module);
}

void QKRenderProcessor::switchKind(int type) {
    // Choosing the current kind again keeps the amount the user set. The range check also protects
    // the table lookup in showLabel.
    if (type == iType || type < RENDER_TYPE_FILL || type > RENDER_TYPE_CLOUDS) return;
    releaseMap();
    iType = type;
    // Stroke and noise share iAmount but not its meaning: noise's 0.5 kept for a stroke would give
    // a blur of 26.
    iAmount = defaultAmount(type);
    showLabel();
    showKindControls(false);
    if (auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelkit::panelObject(iModule, "controlBarView")))
        bar->recalcLayout();
    auto model = iModel.lock();
    if (type == RENDER_TYPE_STROKE) startStroke();
    if (type == RENDER_TYPE_CLOUDS && model)
        makeCloudMap(int(model->workingRect().width), int(model->workingRect().height));
    previewFilter(get_module());
}

void QKRenderProcessor::endFilterSession() { releaseMap(); }

void QKRenderProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    endFilterSession();
    if (auto model = iModel.lock()) model->exitModal(true);
}

std::string QKRenderProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply Render=Apply Render");
}

void QKRenderProcessor::applyOrCancel(bool apply) {
    auto model = iModel.lock();
    auto manager = iProcessorManager.lock();
    // Holds a reference to this object until the method ends, whatever the manager or endUI lets
    // go of.
    auto self = std::static_pointer_cast<QKImageProcessor>(shared_from_this());
    if (model && iType == RENDER_TYPE_STROKE) {
        // The stroke reaches beyond the selection's bounds.
        aeris::Rectangle grown = model->workingRect();
        // Moving the origin by the reach and widening by twice the reach grows the rectangle
        // equally on each side; the intersection then cuts it back to the document.
        grown.x -= STROKE_REACH;
        grown.y -= STROKE_REACH;
        grown.width += 2 * STROKE_REACH;
        grown.height += 2 * STROKE_REACH;
        model->setWorkingRect(grown.intersection(aeris::Rectangle(0, 0, model->width(), model->height())));
    }
    if (model && manager) {
        if (apply) {
            // The preview went through the selection already.
            render::EmptyFlag flag(model->selection());
            // The guard is a named local, so the selection reads as empty until this call has
            // returned.
            manager->applyFilter(model, self, false, false);
        } else {
            manager->cancelFilter(*model, self);
        }
    }
    // Runs after both outcomes, and also when the model or manager has gone.
    endUI();
}

// Returns true for the messages handled here; others get the base class's answer.
bool QKRenderProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const aeris::Value& data = message->get_data();
    using panelkit::either;
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        // A sender of another type becomes null; setupPanel then skips the controls but still
        // starts the modal state and the preview.
        setupPanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    } else if (selector == "color1") {
        const std::uint32_t rgb = std::uint32_t(data.get("color").asNumber()) & 0xFFFFFF;
        // The cast truncates: alphaValue 0.5 gives 127.5, so 127, and with red the packed colour
        // is 0x7FFF0000.
        const std::uint32_t alpha = std::uint32_t(data.get("alphaValue").asNumber() * 255) & 0xFF;
        iColor1 = rgb | alpha << 24;
        previewFilter(get_module());
    } else if (either(selector, SELECTOR_APPLY, "ApplyFilter")) {
        applyOrCancel(true);
    } else if (either(selector, SELECTOR_CANCEL, "CancelFilter")) {
        applyOrCancel(false);
    } else if (either(selector, "amount", "amountLive")) {
        iAmount = data.get("value").asNumber();
        previewFilter(get_module());
    } else if (selector == "renderType") {
        switchKind(int(data.get("selectedItem").asNumber()));
    } else {
        return QKPanelImageProcessor::controlMessage(message);
    }
    return true;
}

}  // namespace editor::processor
