/*
 * Draws the edges of the current layer as lines of one colour on a ground of another. startUI
 * computes a grey edge map once for the session, and renderEdges turns it into a picture through
 * two lookup tables and a glow. A changed setting rebuilds at most the table that depends on it
 * and then calls previewFilter, which redraws the working bitmap from the kept map.
 * endFilterSession releases that map. process writes no pixels, so the picture comes from the
 * preview alone.
 */
#include "editor/processor/QKEdgeProcessor.h"

#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/GlowFilter.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"
#include "ui/QKImagePreviewInterface.h"
#include "utils/QKImageUtils.h"

namespace editor::processor {

// Named: the unity build joins this file with others that have helpers of these names.
namespace edges {

using panelkit::either;

// A colour item's colour with its opacity as the top byte.
std::uint32_t colorOf(const aeris::Value& data) {
    const std::uint32_t rgb = std::uint32_t(data.get("color").asNumber()) & 0xFFFFFF;
    // The opacity is a fraction cut down to a byte: 0.5 gives 127, so black at half opacity is
    // 0x7F000000.
    const std::uint32_t alpha = std::uint32_t(data.get("alphaValue").asNumber() * 255) & 0xFF;
    return rgb | alpha << 24;
}

}  // namespace edges

QKEdgeProcessor::QKEdgeProcessor() { iWantsTouch = true; }

// Builds both tables and the edge map before opening the panel, because setting up the panel draws
// the first preview from them. The edges are worked out on a clone, which leaves the layer's
// pixels as they were.
void QKEdgeProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                              const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
    if (!model) return;
    calcThreshold();
    buildColorLUT();
    auto layers = model->layerManager();
    auto layer = layers ? layers->currentLayer() : nullptr;
    if (layer) {
        auto pixels = layer->lockBigBitmapData();
        // A map left from an earlier start is released before its pointer is replaced.
        if (iEdgeMap) iEdgeMap->dispose();
        // Unreadable pixels: no edges to show rather than those of a clear layer.
        iEdgeMap = pixels ? pixels->clone() : nullptr;
        if (iEdgeMap)
            utils::QKImageUtils::calculateEdgeMap(pixels, iEdgeMap, aeris::Point(0, 0), layers->workingBitmapData());
        // Runs even when the lock gave no pixels, so each lock has its unlock.
        layer->unlockBigBitmapData(false);
        // Gives red, green and blue the same weighted brightness, with weights that add up to 1,
        // and keeps alpha. renderEdges can then read the edge strength from the blue channel
        // alone.
        const std::vector<double> grey = {0.299, 0.587, 0.114, 0, 0, 0.299, 0.587, 0.114, 0, 0,
                                          0.299, 0.587, 0.114, 0, 0, 0,     0,     0,     1, 0};
        if (iEdgeMap)
            iEdgeMap->applyFilter(iEdgeMap, iEdgeMap->rect(), aeris::Point(0, 0), aeris::ColorMatrixFilter(grey));
    }
    auto container = std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView());
    if (!container) return;
    container->openPanel(nullptr, MODULE_ID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                         ::ui::QKBasePanelModule::POSITION_MODE_BOTTOM, nullptr, true, REF_ID, 0, 200);
}

// Maps an edge strength of 0 to 255 to an alpha in the top byte, with a soft ramp 0.25 wide above
// the threshold. At a threshold of 0.2, strengths up to 51 give 0 and those from 115 give 255. At
// 1.0 even 255 gives 0, so no edge shows. Must run again whenever iThreshold changes.
void QKEdgeProcessor::calcThreshold() {
    iThresholdArray.assign(256, 0);
    for (int i = 0; i < 256; ++i) {
        const double s = utils::QKImageUtils::smoothstep(iThreshold, iThreshold + 0.25, i / 255.0);
        iThresholdArray[std::size_t(i)] = std::uint32_t(int(s * 255)) << 24;
    }
}

// Blends from the back colour at index 0 to the edge colour at 255, in each channel and in alpha.
// With an opaque white back and opaque black edge, index 51 is a blend of 0.2 and gives
// 0xFFCCCCCC. Must run again whenever either colour changes.
void QKEdgeProcessor::buildColorLUT() {
    iColorArray.assign(256, 0);
    for (int i = 0; i < 256; ++i) {
        const double m = i / 255.0;
        std::uint32_t entry = 0;
        for (int shift : {24, 16, 8, 0}) {
            const double b = (iBackColor >> shift) & 255, e = (iEdgeColor >> shift) & 255;
            entry |= std::uint32_t(int(b + (e - b) * m)) << shift;
        }
        iColorArray[std::size_t(i)] = entry;
    }
}

// Works in three passes that build on each other in the target: edge strength becomes alpha, the
// glow widens it, and alpha picks the final colour. The offset is where in the edge map the
// target's top-left corner lies. Without a map the target is left as it is.
void QKEdgeProcessor::renderEdges(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& offset) {
    if (!target || !iEdgeMap) return;
    // The third table is indexed by blue, and its entries sit in the top byte, so the outcome is
    // black with the thresholded strength as alpha.
    target->paletteMap(iEdgeMap, aeris::Rectangle(offset.x, offset.y, target->width(), target->height()),
                       aeris::Point(0, 0), iZeroArray, iZeroArray, iThresholdArray, iZeroArray);
    // The width sets both the blur and, times 4, the strength: a width of 2 gives a strength of 8.
    // The glow is black because only its alpha is used by the next pass.
    target->applyFilter(target, target->rect(), aeris::Point(0, 0),
                        aeris::GlowFilter(0x000000, 1, iEdgeWidth, iEdgeWidth, iEdgeWidth * 4, 3, false, false));
    // Alpha is now the index into the blend table. Pixels with no edge have alpha 0 and get the
    // back colour, so the whole target is filled.
    target->paletteMap(target, target->rect(), aeris::Point(0, 0), iZeroArray, iZeroArray, iZeroArray, iColorArray);
}

void QKEdgeProcessor::previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    auto model = iModel.lock();
    auto layers = model ? model->layerManager() : nullptr;
    auto working = layers ? layers->workingBitmapData() : nullptr;
    if (!working) return;
    // Cleared first, so a missing edge map shows an empty preview and not an old one.
    working->fillRect(working->rect(), 0);
    auto selection = model->selection();
    const bool selected = selection && !selection->empty();
    working->lock();
    renderEdges(working, aeris::Point(0, 0));
    // With a selection, the layer's pixels are blended in using the selection's bitmap. This has
    // to follow renderEdges, whose last pass overwrites the whole bitmap. The layer is unlocked
    // even if its pixels could not be had.
    if (selected && layers->currentLayer()) {
        auto layer = layers->currentLayer();
        auto pixels = layer->lockBigBitmapData();
        if (pixels)
            extension::QKExtensionWrapper::get_instance()->alphaBlend(pixels, working, selection->bitmapData(),
                                                                      std::nullopt, nullptr, false);
        layer->unlockBigBitmapData(false);
    }
    working->unlock();
}

// Touches neither bitmap and reports success, so a caller finds nothing new in the destination.
bool QKEdgeProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>&,
                              const std::shared_ptr<aeris::BitmapData>&, const std::optional<aeris::Rectangle>&,
                              const std::vector<aeris::Value>&) {
    return true;
}

// The selectors named here are those controlMessage compares: "color1" is the edge colour and
// "color2" the back colour.
void QKEdgeProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(panelkit::panelObject(module, "controlBarView"));
    if (!bar) return;
    using Bar = ::ui::QKControlBarView;
    bar->set_target(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    bar->addControl(aeris::Value(), Bar::TYPE_SLIDER, "edgeWidth", "$$$/edgesmodule/label/title/Width=Width", nullptr,
                    aeris::Value::array({iEdgeWidth, 0.1, 8.0, 0.0, false, "", 1.0, 1.0}), 0);
    bar->addControl(aeris::Value(), Bar::TYPE_SLIDER, "threshold", "$$$/edgesmodule/label/title/Threshold=Threshold",
                    nullptr, aeris::Value::array({iThreshold, 0.01, 1.0, 0.0, false, "%", 100.0, 0.0}), 0);
    // The packed colour is split into its lower 24 bits and an opacity from 0 to 1, the reverse of
    // what colorOf does with the item's answer.
    bar->addControl(aeris::Value(), Bar::TYPE_COLOR, "color1", "$$$/edgesmodule/label/title/Edge Color=Edge Color",
                    nullptr, aeris::Value::array({double(iEdgeColor & 0xFFFFFF), double(iEdgeColor >> 24) / 255}), 0);
    bar->addControl(aeris::Value(), Bar::TYPE_COLOR, "color2", "$$$/edgesmodule/label/title/Back Color=Back Color",
                    nullptr, aeris::Value::array({double(iBackColor & 0xFFFFFF), double(iBackColor >> 24) / 255}), 0);
    if (auto own = iModule.lock()) bar->set_containerView(own->get_containerView());
    // The items' own panels open over this one; without the module they would close it.
    bar->set_module(module);
}

// iModule is stored before createParamUI, which locks it to find the container view. A null module
// still starts the modal state and draws the preview.
void QKEdgeProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!model) return;
    iModule = module;
    if (module) {
        panelkit::showExample(module, iLabel, "fxEdgesImage");
        createParamUI(module);
        panelkit::layoutBarPanel(module, std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    }
    model->startModal(false, "none");
    previewFilter(module);
}

void QKEdgeProcessor::endFilterSession() {
    // Released once and forgotten: nothing reads a freed map.
    if (iEdgeMap) iEdgeMap->dispose();
    // renderEdges checks for null, so a preview asked for after this draws no edges.
    iEdgeMap = nullptr;
}

// The edge map is released whether or not the model still exists; leaving the modal state needs
// the model.
void QKEdgeProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {
    endFilterSession();
    if (auto model = iModel.lock()) model->exitModal(true);
}

std::string QKEdgeProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply Edges=Apply Edges");
}

// Each setting refreshes just what depends on it: a colour rebuilds the blend table, the threshold
// its own table, and the width neither, as it goes straight into the glow. The edge map is not
// recomputed for any of them. Selectors not handled here go to the base class.
bool QKEdgeProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const aeris::Value& data = message->get_data();
    auto model = iModel.lock();
    auto self = std::static_pointer_cast<QKImageProcessor>(shared_from_this());
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    } else if (selector == "color1") {
        iEdgeColor = edges::colorOf(data);
        // The table must be rebuilt before the preview, which reads the table and not the colour
        // fields.
        buildColorLUT();
        previewFilter(get_module());
    } else if (selector == "color2") {
        iBackColor = edges::colorOf(data);
        buildColorLUT();
        previewFilter(get_module());
    } else if (edges::either(selector, "threshold", "thresholdLive")) {
        iThreshold = data.get("value").asNumber();
        calcThreshold();
        previewFilter(get_module());
    } else if (edges::either(selector, "edgeWidth", "edgeWidthLive")) {
        iEdgeWidth = data.get("value").asNumber();
        previewFilter(get_module());
    } else if (edges::either(selector, SELECTOR_APPLY, "ApplyFilter")) {
        if (auto manager = iProcessorManager.lock()) manager->applyFilter(model, self, false, false);
        endUI();
    } else if (edges::either(selector, SELECTOR_CANCEL, "CancelFilter")) {
        // Cancelling dereferences the model, so it is skipped when the model has gone; the UI ends
        // all the same.
        if (auto manager = iProcessorManager.lock(); manager && model) manager->cancelFilter(*model, self);
        endUI();
    } else {
        return QKPanelImageProcessor::controlMessage(message);
    }
    return true;
}

}  // namespace editor::processor
