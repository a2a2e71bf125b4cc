#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/ui/QKLayerView.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelButton.h"
#include "ui/QKContainerView.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPopup.h"

namespace editor {

namespace {

const char* const kBlendModes[] = {
    "$$$/QKLayerView/Normal=Normal",
    "$$$/QKLayerView/Darken=Darken",
    "$$$/QKLayerView/Multiply=Multiply",
    "$$$/QKLayerView/Lighten=Lighten",
    "$$$/QKLayerView/Screen=Screen",
    "$$$/QKLayerView/Linear Dodge (Add)=Linear Dodge (Add)",
    "$$$/QKLayerView/Overlay=Overlay",
    "$$$/QKLayerView/Difference=Difference",
    "$$$/QKLayerView/Subtract=Subtract",
};

// The whole number at the start of the text (leading blanks and a sign allowed); none
// when the text does not start with one.
std::optional<long> leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(value * 10 + (text[i] - '0'), 1000000L);
    return negative ? -value : value;
}

void redraw(const neb::NEBObjectPtr& object) {
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(object)) view->refreshGraphics(neb::NEBView::REFRESH_ALL);
}

}  // namespace

std::string QKLayerView::percentText(double opacity) {
    return std::to_string(static_cast<long>(std::floor(opacity * 100 + 0.5)));
}

void QKLayerView::closePanels() {
    auto manager = layerManager();
    auto model = manager ? manager->model() : nullptr;
    if (auto container = model ? std::dynamic_pointer_cast<ui::QKBaseContainerView>(model->containerView()) : nullptr)
        container->closeChildren(nullptr);
}

neb::NEBObjectPtr QKLayerView::infoControl(const char* name) const {
    auto refs = iLayerInfoPanel ? iLayerInfoPanel->get_refDispatcher() : nullptr;
    return refs ? refs->getReference(aeris::Value(name)) : nullptr;
}

void QKLayerView::showOpacity(double opacity) {
    auto field = infoControl("alphaField");
    if (auto number = std::dynamic_pointer_cast<ui::QKNumberFieldInterface>(field)) {
        number->set_text(percentText(opacity));
        redraw(field);
    }
}

void QKLayerView::setupInfoPanel(const std::shared_ptr<ui::QKPanelModule>& panel) {
    auto manager = layerManager();
    if (!manager) return;
    iInspectedLayer = manager->currentLayer();
    iLayerInfoPanel = panel;
    if (!iInspectedLayer) return;
    auto model = manager->model();
    auto field = infoControl("alphaField");
    if (auto number = std::dynamic_pointer_cast<ui::QKNumberFieldInterface>(field)) {
        number->set_containerView(std::dynamic_pointer_cast<ui::QKBaseContainerView>(model->containerView()));
        showOpacity(iInspectedLayer->alpha());
    }
    if (auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(infoControl("alphaSlider"))) {
        slider->set_sliderValue(iInspectedLayer->alpha());
        redraw(slider);
    }
    if (auto popup = std::dynamic_pointer_cast<ui::QKPopup>(infoControl("blendModePopup"))) {
        // Its list opens from this panel: without it a touch on the field opened nothing.
        popup->set_panelModule(panel);
        popup->removeAllItems();
        for (const char* key : kBlendModes) popup->addItem(neb::NEBLocale::getStringForKey(key));
        popup->set_selectedItem(iInspectedLayer->blendMode());
        redraw(popup);
    }
    if (auto name = std::dynamic_pointer_cast<neb::NEBTextField>(infoControl("nameField"))) {
        name->set_text(iInspectedLayer->name());
        redraw(name);
    }
    const auto& layers = model->layerList();
    const bool several = layers.size() > 1;
    auto match = std::dynamic_pointer_cast<neb::NEBView>(infoControl("matchColorButton"));
    auto merge = std::dynamic_pointer_cast<neb::NEBView>(infoControl("mergeLayerButton"));
    auto remove = std::dynamic_pointer_cast<neb::NEBControl>(infoControl("deleteLayerButton"));
    if (merge) merge->set_visible(several);
    if (match) match->set_visible(several && layers.front() != iInspectedLayer);
    if (remove) {
        remove->set_enabled(several);
        redraw(remove);
    }
}

void QKLayerView::willCloseInfoPanel(const std::shared_ptr<ui::QKPanelModule>&) {
    iLayerInfoPanel = nullptr;
    iInspectedLayer = nullptr;
}

void QKLayerView::setupMergePanel(const std::shared_ptr<ui::QKBasePanelModule>& panel) { iLayerMergePanel = panel; }

void QKLayerView::willCloseMergePanel(const std::shared_ptr<ui::QKBasePanelModule>&) { iLayerMergePanel.reset(); }

void QKLayerView::setupAddPanel(const std::shared_ptr<ui::QKBasePanelModule>& panel) {
    iLayerAddPanel = panel;
    auto manager = layerManager();
    auto selection = manager && manager->model() ? manager->model()->selection() : nullptr;
    auto refs = panel->get_refDispatcher();
    auto button = refs ? std::dynamic_pointer_cast<neb::NEBControl>(refs->getReference(aeris::Value("addLayerSelectionButton")))
                       : nullptr;
    if (!button) return;
    button->set_enabled(selection && !selection->empty());
    redraw(button);
}

void QKLayerView::setupPhotoPanel(const std::shared_ptr<ui::QKBasePanelModule>& panel) {
    iPhotoLayerPanel = panel;
    auto refs = panel->get_refDispatcher();
    auto button = refs ? std::dynamic_pointer_cast<neb::NEBControl>(refs->getReference(aeris::Value("clipboardButton")))
                       : nullptr;
    if (!button) return;
    button->set_enabled(app::QKModelServices::instance()->clipboardHasImage());
    redraw(button);
}

bool QKLayerView::openPhotoSources() {
    auto manager = layerManager();
    auto model = manager ? manager->model() : nullptr;
    auto container = model ? std::dynamic_pointer_cast<ui::QKBaseContainerView>(model->containerView()) : nullptr;
    if (!container) return false;
    container->forceCloseChildren(nullptr);
    aeris::Point position(0, 0);
    if (!iPhotoLayerPanel.lock())
        ui::QKBasePanelModule::openPanel(container, nullptr, PHOTO_PANEL_ID, sharedAs<QKLayerView>(),
                                         ui::QKBasePanelModule::POSITION_MODE_CENTER, &position, false, PHOTO_PANEL_ID);
    return true;
}

void QKLayerView::updateLayerAlpha(const app::QKLayerPtr& layer) {
    if (!iLayerInfoPanel || !layer || layer != iInspectedLayer) return;
    showOpacity(layer->alpha());
    if (auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(infoControl("alphaSlider"))) {
        slider->set_sliderValue(layer->alpha());
        redraw(slider);
    }
}

void QKLayerView::updateLayerBlendMode(const app::QKLayerPtr& layer) {
    if (!iLayerInfoPanel || !layer || layer != iInspectedLayer) return;
    if (auto popup = std::dynamic_pointer_cast<ui::QKPopup>(infoControl("blendModePopup"))) {
        popup->set_selectedItem(layer->blendMode());
        redraw(popup);
    }
}

bool QKLayerView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const auto sender = message->get_sender();
    auto manager = layerManager();
    auto self = sharedAs<QKLayerView>();  // closing a panel may let go of us
    auto addPanel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(sender);
    auto photoPanel = addPanel && addPanel->get_refID() == PHOTO_PANEL_ID ? addPanel : nullptr;
    if (addPanel && addPanel->get_refID() != ADD_PANEL_ID) addPanel = nullptr;
    if (selector == ui::QKBasePanelModule::SELECTOR_SETUP) {
        if (addPanel) {
            setupAddPanel(addPanel);
            return true;
        }
        if (photoPanel) {
            setupPhotoPanel(photoPanel);
            return true;
        }
        if (auto panel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(sender)) setupMergePanel(panel);
        if (auto panel = std::dynamic_pointer_cast<ui::QKPanelModule>(sender)) setupInfoPanel(panel);
        return true;
    }
    if (selector == ui::QKBasePanelModule::SELECTOR_WILL_CLOSE) {
        if (addPanel) {
            iLayerAddPanel.reset();
            return true;
        }
        if (photoPanel) {
            iPhotoLayerPanel.reset();
            return true;
        }
        if (auto panel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(sender)) willCloseMergePanel(panel);
        if (auto panel = std::dynamic_pointer_cast<ui::QKPanelModule>(sender)) willCloseInfoPanel(panel);
        return true;
    }
    if (selector == ui::QKBasePanelModule::SELECTOR_CLOSE) return true;
    if (!manager) return neb::NEBView::controlMessage(message);
    const auto& layer = iInspectedLayer;
    if (selector == "deleteLayer" || selector == "matchColor" || selector == "selectPixels") {
        manager->takeMessage(message);
        return true;
    }
    if (selector == "mergeDownLayer") {
        manager->takeMessage(message);
        const auto& layers = manager->model()->layerList();
        if (!layers.empty() && layers.front() == manager->currentLayer()) closePanels();
        return true;
    }
    if (selector == "mergeVisibleLayers" || selector == "flattenImage") {
        manager->takeMessage(message);
        closePanels();
        return true;
    }
    if (selector == "addLayer" || selector == "duplicateLayer" || selector == "addSelectionLayer" ||
        selector == "addClipboardLayer" || selector == "newFromCamera" || selector == "newFromCameraRoll" ||
        selector == "newFromClipboard") {
        // The panels go first: a photo source opens its own panel or places the picture.
        closePanels();
        manager->takeMessage(message);
        return true;
    }
    if (selector == "addPhotoLayer") {
        // The layer stack checks the limit and opens the sources (openPhotoSources).
        manager->takeMessage(message);
        return true;
    }
    if (selector == "cancelAddLayer") {
        closePanels();
        return true;
    }
    if (selector == "mergeLayersDone") {
        closePanels();
        return true;
    }
    if (selector == ui::QKBasePanelButton::SELECTOR_CLICK && sender && sender->get_id() == ADD_BUTTON_ID) {
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(manager->model()->containerView());
        aeris::Point position(0, 0);
        if (container && !iLayerAddPanel.lock())
            ui::QKBasePanelModule::openPanel(container, nullptr, ADD_PANEL_MODULE_ID, self,
                                             ui::QKBasePanelModule::POSITION_MODE_CENTER, &position, false, ADD_PANEL_ID);
        return true;
    }
    if (selector == ui::QKBasePanelButton::SELECTOR_CLICK) {
        // The layers panel's info button: the info panel opens beside the list.
        auto container = std::dynamic_pointer_cast<ui::QKContainerView>(manager->model()->containerView());
        aeris::Point position = iDisplayObject->localToGlobal(aeris::Point(-INFO_PANEL_WIDTH - 16, 0));
        position.x = std::max(0.0, position.x);
        if (container && !iLayerInfoPanel)
            ui::QKPanelModule::openPanel(container->get_model(), nullptr, INFO_PANEL_ID, self,
                                         ui::QKBasePanelModule::POSITION_MODE_ABSOLUT, &position, INFO_PANEL_ID);
        return true;
    }
    if (selector == "mergeLayers") {
        auto model = manager->model();
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model->containerView());
        aeris::Point position(0, 0);
        if (container)
            ui::QKBasePanelModule::openPanel(container, nullptr, MERGE_PANEL_ID, self,
                                             ui::QKBasePanelModule::POSITION_MODE_CENTER, &position, false,
                                             MERGE_PANEL_ID);
        return true;
    }
    if (selector == "nameField") {
        auto field = std::dynamic_pointer_cast<neb::NEBTextField>(sender);
        // An empty field keeps the name: a layer without one cannot be written out.
        if (layer && field && !field->get_text().empty()) manager->setLayerName(layer, field->get_text());
        return true;
    }
    if (selector == "alphaField") {
        auto field = std::dynamic_pointer_cast<ui::QKNumberFieldInterface>(sender);
        const auto percent = field ? leadingInteger(field->get_text()) : std::nullopt;
        if (!layer) return true;
        // Text that is no number puts the field back instead of an opacity step.
        if (!percent) {
            if (field) field->set_text(percentText(layer->alpha()));
            redraw(sender);
            return true;
        }
        const double alpha = std::clamp(static_cast<double>(*percent) / 100, 0.0, 1.0);
        // The keypad hands back the shown percent when nothing new was typed: no step.
        if (percentText(alpha) == percentText(layer->alpha())) {
            if (field) field->set_text(percentText(layer->alpha()));
            redraw(sender);
            return true;
        }
        manager->setLayerAlpha(layer, alpha);
        return true;
    }
    if (selector == "alphaSlider" || selector == "alphaSliderPreview" || selector == "alphaSliderFinal") {
        auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(sender);
        if (!slider) return true;
        const double v = slider->get_sliderValue();
        if (selector == "alphaSlider") {
            if (message->get_controlState() == "controlStateStart") iSaveAlpha = v;
            if (iLayerInfoPanel) showOpacity(v);
        } else if (selector == "alphaSliderPreview") {
            if (iLayerInfoPanel) showOpacity(v);
            if (layer) manager->doSetLayerAlpha(layer, v);
        } else if (layer) {
            // One step from the opacity before the drag to the final one.
            if (std::isfinite(iSaveAlpha)) manager->doSetLayerAlpha(layer, iSaveAlpha);
            manager->setLayerAlpha(layer, v);
        }
        return true;
    }
    if (selector == "blendModePopup") {
        if (message->get_isTestMessage()) return true;
        auto popup = std::dynamic_pointer_cast<ui::QKPopup>(sender);
        if (layer && popup) manager->setLayerBlendMode(layer, popup->get_selectedItem());
        return true;
    }
    return neb::NEBView::controlMessage(message);
}

}  // namespace editor
