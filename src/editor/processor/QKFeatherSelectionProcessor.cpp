/*
 * Previews and applies a blur of the selection mask, steered by one radius. A slider message
 * stores the radius and redraws the preview, where a half-opaque red sheet is erased by a softened
 * copy of the mask. Preview and Apply run the same blur on copies, so the selection itself stays
 * as it was until Apply hands it the result. The preview bitmap exists from didSetupPanel to
 * willClosePanel, and its absence is what turns redraw requests outside that span into no-ops.
 */
#include "editor/processor/QKFeatherSelectionProcessor.h"

#include <cmath>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"

namespace editor::processor {

namespace {

constexpr int kFeatherSpinnerDelay = 500;
constexpr const char* kTitleKey = "$$$/featherselmodule/Feather=Feather";
constexpr const char* kFeatherUndoKey = "$$$/QKFeatherSelectionModule/Feather Selection=Feather Selection";

using panelkit::either;

}  // namespace

QKFeatherSelectionProcessor::QKFeatherSelectionProcessor() : QKSelectionPanelProcessor(REF_ID) {}

// Overwrites the bitmap it is given, so callers pass a copy and not the selection's own mask. A
// null mask is accepted and ignored.
void QKFeatherSelectionProcessor::featherMask(const std::shared_ptr<aeris::BitmapData>& mask, double radius) {
    // A box one pixel wide changes nothing.
    if (!mask || radius <= 1) return;
    // Masks are grey: the runtime blurs them in place from a snapshot of one byte a pixel.
    mask->applyFilter(mask, mask->rect(), aeris::Point(0, 0), aeris::BlurFilter(radius, radius, 3));
}

bool QKFeatherSelectionProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (either(selector, SELECTOR_APPLY, "ApplyFilter")) {
        // The callback holds only a weak pointer: if the processor is gone when it runs, nothing
        // is applied.
        std::weak_ptr<QKFeatherSelectionProcessor> self = sharedAs<QKFeatherSelectionProcessor>();
        app::QKModelServices::instance()->wrapWithNativeSpinner(kFeatherSpinnerDelay, [self] {
            if (auto p = self.lock()) p->apply();
        });
    } else if (either(selector, SELECTOR_CANCEL, "CancelFilter")) {
        endUI();
    } else if (either(selector, VALUE_SELECTOR, "featherValueLive")) {
        // The slider's values while it is dragged come as "Live": the tint follows the finger.
        const aeris::Value& data = message->get_data();
        // The number may arrive bare or under "value" in a map; both forms end up in iValue.
        const double value = data.isMap() ? data.get("value").asNumber() : data.asNumber();
        // A value that is no number would blur with NaN: the radius stays.
        if (std::isfinite(value)) iValue = value;
        // Runs for a rejected value too and then simply redraws with the old radius.
        updatePreview();
    } else {
        // Selectors not handled above go to the base class, whose answer is returned as it is.
        return QKSelectionPanelProcessor::controlMessage(message);
    }
    return true;
}

void QKFeatherSelectionProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                          const std::shared_ptr<::ui::QKBasePanelModule>&) {
    openPanel(model, MODULE_ID, nullptr);
}

// In big mode the preview is drawn at display resolution through a matrix that belongs to the
// current view, so it has to be rebuilt when the view changes. Otherwise it has the mask's own
// pixels and needs no redraw.
void QKFeatherSelectionProcessor::panZoomDidChange() {
    auto model = iModel.lock();
    if (model && model->isBigMode() && iPreviewBitmap) updatePreview();
}

void QKFeatherSelectionProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto dispatcher = module ? module->get_refDispatcher() : nullptr;
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(
        dispatcher ? dispatcher->getReference(aeris::Value("controlBarView")) : nullptr);
    // A panel without this bar gets no slider; the preview still works with the stored radius.
    if (!bar) return;
    bar->set_firstItemAtStart(true);
    bar->set_target(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    // Starts at the stored radius, 10 unless it was changed. The selector given here is the one
    // controlMessage matches, along with its "Live" form.
    bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_SLIDER, VALUE_SELECTOR, kTitleKey, nullptr,
                    aeris::Value::array({iValue, MIN_RADIUS, MAX_RADIUS, 1.0, false, "px", 1.0, 0.0}), 0);
    bar->set_containerView(module->get_containerView());
    // The slider's own panel opens over this one; without the module it would close it.
    bar->set_module(module);
    bar->calcLayout();
}

void QKFeatherSelectionProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    // Panel calls for another module are ignored here, as in the other panel hooks of this class.
    if (!ours(module) || !model) return;
    enterPanel(*model, module);
    createParamUI(module);
    iDefaultValue = iValue;
}

void QKFeatherSelectionProcessor::didSetupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!ours(module) || !model) return;
    auto mask = model->selection() ? model->selection()->bitmapData() : nullptr;
    std::shared_ptr<aeris::BitmapData> data;
    // Picks the bitmap's size: the display size in big mode, the mask's size if there is a
    // selection, else the document's. The lower limit of 1 keeps a zero size from reaching the
    // bitmap.
    if (model->isBigMode()) {
        auto manager = model->layerManager();
        data = std::make_shared<aeris::BitmapData>(std::max(1, int(manager->displayWidth())),
                                                   std::max(1, int(manager->displayHeight())), true, 0);
    } else if (mask) {
        // A clone, because updatePreview blurs this bitmap in place and would otherwise soften the
        // real selection.
        data = mask->clone();
    } else {
        // Fully transparent, so it erases nothing: with no selection the whole picture is tinted.
        data = std::make_shared<aeris::BitmapData>(std::max(1, model->width()), std::max(1, model->height()), true, 0);
    }
    iPreviewBitmap = std::make_shared<aeris::Bitmap>(data);
    iPreviewBitmap->setBlendMode(aeris::BlendMode::ERASE);
    auto tint = std::make_shared<aeris::Sprite>();
    tint->graphics().beginFill(0xFF0000, 0.5);
    tint->graphics().drawRect(0, 0, model->width(), model->height());
    tint->graphics().endFill();
    iPreviewContainer = std::make_shared<aeris::Sprite>();
    // LAYER composes the children on their own first, so the ERASE bitmap cuts holes in the red
    // sheet only and not in the picture below. The bitmap must come after the tint for the same
    // reason.
    iPreviewContainer->setBlendMode(aeris::BlendMode::LAYER);
    iPreviewContainer->addChild(tint);
    iPreviewContainer->addChild(iPreviewBitmap);
    if (auto view = model->editorView(); view && view->layerSprite) view->layerSprite->addChild(iPreviewContainer);
    updatePreview();
    // The feathered edge previews on the picture: it goes beside the panel as an effect's does.
    panelkit::fitCanvasBesidePanels(model);
}

// Starts again from the unblurred mask on each call. Blurring the previous result instead would
// add up, and dragging the slider back could not sharpen the edge.
void QKFeatherSelectionProcessor::updatePreview() {
    auto model = iModel.lock();
    auto data = iPreviewBitmap ? iPreviewBitmap->bitmapData() : nullptr;
    auto mask = model && model->selection() ? model->selection()->bitmapData() : nullptr;
    if (!model || !data) return;
    double radius = iValue;
    if (model->isBigMode()) {
        auto manager = model->layerManager();
        const aeris::Matrix m = manager->bigToDisplayMatrix();
        // Over the layers' display pixels, one for one.
        iPreviewBitmap->setScaleX(m.a != 0 ? 1 / m.a : 1);
        iPreviewBitmap->setScaleY(m.d != 0 ? 1 / m.d : 1);
        iPreviewBitmap->setX(manager->bigRect().x);
        iPreviewBitmap->setY(manager->bigRect().y);
        // Drawing blends over what is there, so the last view's mask must be cleared first.
        data->fillRect(data->rect(), 0);
        if (mask) data->draw(std::make_shared<aeris::Bitmap>(mask), m, std::nullopt, "", std::nullopt, true);
        // The radius is in image pixels but this bitmap is in display pixels. With m.a = 0.25, a
        // radius of 10 becomes 2.5 here, and the bitmap is shown at scale 4. At m.a = 0.05 it
        // becomes 0.5, which featherMask leaves unblurred.
        radius = iValue * m.a;
    } else if (mask) {
        data->copyPixels(mask, mask->rect(), aeris::Point(0, 0));
    } else {
        data->fillRect(data->rect(), 0);
    }
    featherMask(data, radius);
}

void QKFeatherSelectionProcessor::apply() {
    auto model = iModel.lock();
    auto selection = model ? model->selection() : nullptr;
    auto mask = selection ? selection->bitmapData() : nullptr;
    // Without a mask or a positive radius no undo step is made and the panel just closes.
    if (model && mask && iValue > 0) {
        auto copy = mask->clone();
        featherMask(copy, iValue);
        // The box around the pixels that are not fully transparent. It is measured after the blur,
        // which spreads the mask beyond its old edge.
        const aeris::Rectangle bounds = copy->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
        // Stays null when the blurred mask is empty; the selection then receives null together
        // with the empty bounds.
        std::shared_ptr<aeris::BitmapData> cut;
        if (bounds.width > 0 && bounds.height > 0) {
            cut = std::make_shared<aeris::BitmapData>(int(bounds.width), int(bounds.height), true, 0);
            cut->copyPixels(copy, bounds, aeris::Point(0, 0));
        }
        // Only after the cut has taken its pixels, since it was copied from this bitmap.
        copy->dispose();
        auto undo = model->undoManager();
        // The selection records its change in this group, which is added afterwards as a single
        // undo step.
        auto group = undo->createGroup(neb::NEBLocale::getStringForKey(kFeatherUndoKey), "", nullptr);
        selection->applyToSelection(cut, bounds, false, group, false, true);
        undo->addGroup(group);
    }
    endUI();
}

void QKFeatherSelectionProcessor::willClosePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!ours(module)) return;
    // The container leaves the stage before its bitmap's pixels are disposed, so nothing on
    // display refers to them. Clearing iPreviewBitmap then makes later pan, zoom or slider
    // messages harmless to the closed preview.
    if (iPreviewContainer && iPreviewContainer->parent()) iPreviewContainer->parent()->removeChild(iPreviewContainer);
    if (iPreviewBitmap && iPreviewBitmap->bitmapData()) iPreviewBitmap->bitmapData()->dispose();
    iPreviewBitmap = nullptr;
}

void QKFeatherSelectionProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!ours(module)) return;
    // Counterpart of the enterPanel call in setupPanel.
    if (auto model = iModel.lock()) leavePanel(*model);
}

}  // namespace editor::processor
