/*
 * Changes the selection mask by a signed amount with a multi-pass GL shader, shows the result as a
 * coloured overlay on the canvas and writes it back to the selection as one undo group. Control
 * messages set iValue, setValue copies it to the field and slider, and updatePreview filters the
 * mask and redraws the overlay. apply takes the new mask from the overlay's bitmap instead of
 * filtering again. setupPanel resets the state, didSetupPanel then builds the bitmap and GL
 * filter, and willClosePanel releases both.
 */
#include "editor/processor/QKSizeSelectionProcessor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKProcessorShaders.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKNumberFieldInterface.h"
#include "utils/QKImageUtils.h"

namespace editor::processor {

namespace {

constexpr const char* kSizeUndoKey = "$$$/QKSizeSelectionModule/Size Selection=Size Selection";

std::shared_ptr<extension::QKExtensionWrapper> gl() { return extension::QKExtensionWrapper::get_instance(); }

void logError(const std::string& text, int code) { QKProcessorHost::instance()->debugStr(text + std::to_string(code)); }

using panelkit::either;

using panelkit::typedNumber;

using panelkit::shaderSource;

}  // namespace

QKSizeSelectionProcessor::QKSizeSelectionProcessor() : QKSelectionPanelProcessor(REF_ID) {}

// Gives null when the panel is gone or has no dispatcher. Callers cast the result and test it, so
// a panel without the field or slider still works.
std::shared_ptr<neb::NEBObject> QKSizeSelectionProcessor::item(const char* name) const {
    auto module = iModule.lock();
    auto dispatcher = module ? module->get_refDispatcher() : nullptr;
    return dispatcher ? dispatcher->getReference(aeris::Value(name)) : nullptr;
}

bool QKSizeSelectionProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(item("valueSlider"));
    if (either(selector, SELECTOR_APPLY, "apply") || selector == "ApplyFilter") {
        apply();
        // The panel ends only after apply, which still reads the preview bitmap that
        // willClosePanel disposes.
        endUI();
    } else if (either(selector, SELECTOR_CANCEL, "cancel") || selector == "CancelFilter") {
        endUI();
    } else if (selector == "reset") {
        iValue = iDefaultValue;
        setValue();
        updatePreview();
    } else if (selector == "valueField") {
        auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(item("valueField"));
        const double typed = field ? typedNumber(field->get_text()) : NAN;
        // Text that is no finite number leaves the amount as it was.
        if (std::isfinite(typed)) {
            // Clamps to the slider's range: with limits -10 and 10, a typed 25 becomes 10. Without
            // a slider both limits equal the typed number, so it passes unchanged.
            const double low = slider ? slider->get_minValue() : typed;
            const double high = slider ? slider->get_maxValue() : typed;
            iValue = std::max(low, std::min(high, typed));
        }
        setValue();
        updatePreview();
    } else if (selector == "valueSlider") {
        // While the slider moves, only the number follows. The filter runs on "valueSliderFinal",
        // which spares a GL run for each step of the drag.
        if (slider) iValue = slider->get_sliderValue();
        setValue();
    } else if (selector == "valueSliderFinal") {
        updatePreview();
    } else {
        return QKSelectionPanelProcessor::controlMessage(message);
    }
    return true;
}

void QKSizeSelectionProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                       const std::shared_ptr<::ui::QKBasePanelModule>&) {
    aeris::Point at(0, 0);
    openPanel(model, MODULE_ID, &at);
}

void QKSizeSelectionProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!ours(module) || !model) return;
    enterPanel(*model, module);
    // An amount of 0 means no shader passes, so the first preview shows the selection as it
    // stands.
    iValue = iDefaultValue = 0;
    iFailed = false;
}

void QKSizeSelectionProcessor::didSetupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto model = iModel.lock();
    if (!ours(module) || !model) return;
    // At least one pixel each way, so a model with a zero dimension still gets a bitmap.
    // updatePreview sizes its scratch bitmap by the same rule, keeping the two equal.
    auto data = std::make_shared<aeris::BitmapData>(std::max(1, model->width()), std::max(1, model->height()), true, 0);
    iPreviewBitmap = std::make_shared<aeris::Bitmap>(data);
    iPreviewBitmap->setAlpha(iMaskType.alpha);
    auto canvas = model->canvasView();
    std::shared_ptr<aeris::Sprite> parent = canvas ? canvas->get_stageSprite() : nullptr;
    if (!parent && model->editorView()) parent = model->editorView()->layerSprite;
    if (parent) parent->addChild(iPreviewBitmap);
    setValue();
    // Must come before updatePreview: with GL present, a nonzero amount fails until the filter is
    // ready.
    setupFilter();
    updatePreview();
}

void QKSizeSelectionProcessor::setValue() {
    auto model = iModel.lock();
    auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(item("valueField"));
    if (field) {
        if (model)
            field->set_containerView(std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()));
        // Cuts towards zero, as applyFilter does for its pass count: 3.7 shows as 3 and -3.7 as
        // -3. iValue keeps its fraction, and the slider receives it uncut.
        field->set_text(std::to_string(static_cast<long long>(std::trunc(iValue))));
        if (auto view = std::dynamic_pointer_cast<neb::NEBView>(field)) view->refreshGraphics("");
    }
    if (auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(item("valueSlider"))) {
        slider->set_sliderValue(iValue);
        slider->refreshGraphics("");
    }
}

void QKSizeSelectionProcessor::setupFilter() {
    auto model = iModel.lock();
    auto mask = model && model->selection() ? model->selection()->bitmapData() : nullptr;
    auto engine = gl();
    // Cleared first, so every early return below leaves the filter marked unusable.
    iFilterReady = false;
    if (!model || !mask || !engine->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_GL)) return;
    if (int e = engine->createContext()) {
        logError("createContext(): ", e);
        return;
    }
    if (int e = engine->createFilterEx(model->width(), model->height(), shaderSource("genericVertexShader"),
                                       shaderSource("sizeShader"))) {
        const std::string log = engine->getShaderInfoLog();
        // Without a log the line still ends.
        QKProcessorHost::instance()->debugStr("createFilter(): " + std::to_string(e) + (log.empty() ? "\n" : ": " + log),
                                              false);
    }
    if (int e = engine->prepareTextureFromBitmapData(0, mask, 0, 0)) logError("prepareTextureFromBitmapData(): ", e);
    // Texture 0 holds the selection mask; 1 and 2 start empty at the mask's size. If either cannot
    // be made, iFilterReady stays false.
    for (int i = 1; i <= 2; ++i) {
        if (int e = engine->prepareTextureEmpty(i, std::uint32_t(mask->width()), std::uint32_t(mask->height()), 0, 0)) {
            logError("prepareTextureEmpty(): ", e);
            return;
        }
    }
    iFilterReady = true;
}

// The sign picks the shader's "type" and the whole part of the magnitude the number of passes:
// -3.7 runs 3 passes with type 1. An amount such as 0.5 gives 0 passes, so the mask is copied
// unchanged, as it also is without the GL module. With no mask to copy, the target keeps its
// content and the call still succeeds.
bool QKSizeSelectionProcessor::applyFilter(double value, const std::shared_ptr<aeris::BitmapData>& target) {
    auto model = iModel.lock();
    auto mask = model && model->selection() ? model->selection()->bitmapData() : nullptr;
    if (!target) return false;
    const double passes = std::trunc(std::abs(value));
    auto engine = gl();
    if (passes != 0 && engine->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_GL)) {
        if (!iFilterReady) return false;
        engine->setParamFloat("type", value < 0 ? 1.0 : 0.0);
        if (int e = engine->applyFilter(target, int(passes), true)) {
            logError("applyFilter(): ", e);
            return false;
        }
        return true;
    }
    if (mask) target->copyPixels(mask, mask->rect(), aeris::Point(0, 0));
    return true;
}

// The filter goes before the context it was created in. Clearing iFilterReady makes a later
// nonzero applyFilter return false instead of using the destroyed filter.
void QKSizeSelectionProcessor::destroyFilter() {
    auto engine = gl();
    if (!engine->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_GL)) return;
    if (int e = engine->destroyFilter()) logError("destroyFilter(): ", e);
    if (int e = engine->destroyContext()) logError("destroyContext(): ", e);
    iFilterReady = false;
}

void QKSizeSelectionProcessor::updatePreview() {
    auto model = iModel.lock();
    auto preview = iPreviewBitmap ? iPreviewBitmap->bitmapData() : nullptr;
    if (!model || !preview) return;
    auto result = std::make_shared<aeris::BitmapData>(std::max(1, model->width()), std::max(1, model->height()), true, 0);
    // Remembered for apply, which refuses to write back a failed result. The overlay is redrawn
    // either way.
    iFailed = !applyFilter(iValue, result);
    utils::QKImageUtils::renderMask(result, iMaskType.color, iMaskType.backColor, preview);
    result->dispose();
}

void QKSizeSelectionProcessor::apply() {
    auto model = iModel.lock();
    auto preview = iPreviewBitmap ? iPreviewBitmap->bitmapData() : nullptr;
    auto selection = model ? model->selection() : nullptr;
    // A failed GL run would otherwise empty the selection: nothing is recorded.
    if (!model || !preview || !selection || iFailed) return;
    // Works in place on the overlay's pixels, so from here the bitmap holds the mask to store and
    // no longer the picture to show. That is why it is blanked at the end.
    app::QKSelection::invertSelection(preview);
    // The smallest rectangle around all pixels that are not fully zero. If those span x 10 to 29
    // and y 20 to 49, the bounds are 20 by 30 at (10, 20), and only that part is copied.
    const aeris::Rectangle bounds = preview->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
    std::shared_ptr<aeris::BitmapData> mask;
    if (bounds.width > 0 && bounds.height > 0) {
        mask = std::make_shared<aeris::BitmapData>(int(bounds.width), int(bounds.height), true, 0);
        mask->copyPixels(preview, bounds, aeris::Point(0, 0));
    }
    auto undo = model->undoManager();
    auto group = undo->createGroup(neb::NEBLocale::getStringForKey(kSizeUndoKey), "", nullptr);
    // With empty bounds the mask is still null here, and the selection receives that null with the
    // empty rectangle.
    selection->applyToSelection(mask, bounds, false, group, false, true);
    undo->addGroup(group);
    preview->fillRect(preview->rect(), 0);
}

void QKSizeSelectionProcessor::willClosePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!ours(module)) return;
    if (iPreviewBitmap) {
        // Taken off the canvas before its pixels are disposed, so the display list never holds a
        // disposed bitmap. The null pointer then makes updatePreview and apply return early.
        if (iPreviewBitmap->parent()) iPreviewBitmap->parent()->removeChild(iPreviewBitmap);
        if (iPreviewBitmap->bitmapData()) iPreviewBitmap->bitmapData()->dispose();
        iPreviewBitmap = nullptr;
    }
    destroyFilter();
}

void QKSizeSelectionProcessor::leavePreviewState() {
    // The manager's start put the layers into their preview state; this processor never
    // applies through the manager, so it ends that state itself (no layer stays hidden).
    auto model = iModel.lock();
    auto manager = iProcessorManager.lock();
    if (model && manager) manager->cancelFilter(*model, std::static_pointer_cast<QKImageProcessor>(shared_from_this()));
}

// Both steps need the model, so nothing happens once it is gone.
void QKSizeSelectionProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!ours(module)) return;
    auto model = iModel.lock();
    if (!model) return;
    leavePreviewState();
    leavePanel(*model);
}

}  // namespace editor::processor
