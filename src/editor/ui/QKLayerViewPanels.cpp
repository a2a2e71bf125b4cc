/*
 * Runs the panels opened from the layers list: layer info, merge, add and photo sources. Messages
 * enter at controlMessage, which looks first among the panel messages, then needs a live layer
 * manager before it looks among the layer messages, and leaves unmatched selectors to the base
 * view. A panel's setup message stores a reference to it and its will-close message drops that
 * reference, which is how the openers know whether a panel is already up. The info panel's
 * handlers act on the layer captured at its setup and send edits to the manager; updateLayerAlpha
 * and updateLayerBlendMode carry changes back into the controls.
 */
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

namespace editor::ui {

namespace {

// These entries fill the info panel's popup in this order. The popup's selection is set straight
// from a layer's blendMode() and passed straight back to setLayerBlendMode, with no mapping
// between, so the list must stay in step with the values the layers use.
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
    // The casts to unsigned char, here and below, matter for text beyond ASCII: where char is
    // signed, such a byte would reach isspace or isdigit as a negative number, which is undefined
    // behaviour.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // Takes one sign at most and steps past it in the same expression. A second sign then fails
    // the digit test, so "-5" gives -5 but "--5" gives none.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    long value = 0;
    // Reading stops at the first character that is no digit, so "45%" gives 45 and "12.7" gives
    // 12. The cap is applied after each digit, so the largest intermediate value is 1000000 * 10 +
    // 9 and a long run of digits cannot overflow even a 32-bit long.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(value * 10 + (text[i] - '0'), 1000000L);
    return negative ? -value : value;
}

// A null pointer or an object that is no view is passed over, so callers can hand in a sender or a
// looked-up control without testing it first.
void redraw(const neb::NEBObjectPtr& object) {
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(object)) view->refreshGraphics(neb::NEBView::REFRESH_ALL);
}

}  // namespace

// Rounds to the nearest whole percent, halves upwards: 0.456 becomes floor(45.6 + 0.5) = 46, and
// 0.454 becomes 45. alphaField compares these texts to decide whether an opacity has changed, so
// altering the rounding alters that decision too.
std::string QKLayerView::percentText(double opacity) {
    return std::to_string(static_cast<long>(std::floor(opacity * 100 + 0.5)));
}

// Does nothing when the manager, its model or a container of the expected kind is missing. Closing
// can release the last outside reference to this view, so a caller that goes on using members
// afterwards relies on the one controlMessage holds.
void QKLayerView::closePanels() {
    auto manager = layerManager();
    auto model = manager ? manager->model() : nullptr;
    if (auto container = model ? std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()) : nullptr)
        container->closeChildren(nullptr);
}

// Gives null when no info panel is held, when it has no dispatcher, or when nothing is registered
// under the name. Callers cast the result, and casting null gives null again, so their single test
// covers a missing control as well as one of another type.
neb::NEBObjectPtr QKLayerView::infoControl(const char* name) const {
    auto refs = iLayerInfoPanel ? iLayerInfoPanel->get_refDispatcher() : nullptr;
    return refs ? refs->getReference(aeris::Value(name)) : nullptr;
}

// Writes the number field only and leaves the slider alone, because the slider's own handlers call
// this while it is being dragged. With no info panel held, the lookup fails and nothing happens.
void QKLayerView::showOpacity(double opacity) {
    auto field = infoControl("alphaField");
    if (auto number = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(field)) {
        number->set_text(percentText(opacity));
        redraw(field);
    }
}

void QKLayerView::setupInfoPanel(const std::shared_ptr<::ui::QKPanelModule>& panel) {
    auto manager = layerManager();
    if (!manager) return;
    // The layer is captured once here. If another layer becomes current while the panel is open,
    // the fields keep showing and editing this one until the panel is set up again.
    iInspectedLayer = manager->currentLayer();
    // This has to come before the first infoControl call, which finds the controls through this
    // member. It is stored even when there is no current layer, so buttonClick still sees the
    // panel as open.
    iLayerInfoPanel = panel;
    if (!iInspectedLayer) return;
    auto model = manager->model();
    auto field = infoControl("alphaField");
    if (auto number = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(field)) {
        number->set_containerView(std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()));
        showOpacity(iInspectedLayer->alpha());
    }
    if (auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(infoControl("alphaSlider"))) {
        slider->set_sliderValue(iInspectedLayer->alpha());
        redraw(slider);
    }
    if (auto popup = std::dynamic_pointer_cast<::ui::QKPopup>(infoControl("blendModePopup"))) {
        // Its list opens from this panel: without it a touch on the field opened nothing.
        popup->set_panelModule(panel);
        // Emptying the popup first keeps a repeated setup from listing the modes twice, and the
        // entries go in before the selection so that there is something to select.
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
    // With a single layer, merge and match are hidden and delete is disabled, so the last layer
    // cannot be deleted from here. With layers [A, B], inspecting B shows both buttons, while
    // inspecting A, the first in the list, shows merge but hides match.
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

// The info panel is held by a strong pointer, unlike the other three, so this is where the view
// lets go of it. Clearing the layer as well turns later field, slider and popup messages into
// no-ops for the layer.
void QKLayerView::willCloseInfoPanel(const std::shared_ptr<::ui::QKPanelModule>&) {
    iLayerInfoPanel = nullptr;
    iInspectedLayer = nullptr;
}

// Held weakly, so this view does not keep the merge panel alive.
void QKLayerView::setupMergePanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) { iLayerMergePanel = panel; }

void QKLayerView::willCloseMergePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) { iLayerMergePanel.reset(); }

void QKLayerView::setupAddPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    // Stored before the button lookup, so buttonClick knows the panel is open even if the button
    // is not found.
    iLayerAddPanel = panel;
    auto manager = layerManager();
    auto selection = manager && manager->model() ? manager->model()->selection() : nullptr;
    auto refs = panel->get_refDispatcher();
    auto button = refs ? std::dynamic_pointer_cast<neb::NEBControl>(refs->getReference(aeris::Value("addLayerSelectionButton")))
                       : nullptr;
    if (!button) return;
    // A missing manager, model or selection counts as an empty selection. The state is worked out
    // once, at setup, and is not updated here if the selection changes while the panel is open.
    button->set_enabled(selection && !selection->empty());
    redraw(button);
}

void QKLayerView::setupPhotoPanel(const std::shared_ptr<::ui::QKBasePanelModule>& panel) {
    // Stored before the lookup can return early, because openPhotoSources relies on this reference
    // to avoid opening a second panel.
    iPhotoLayerPanel = panel;
    auto refs = panel->get_refDispatcher();
    auto button = refs ? std::dynamic_pointer_cast<neb::NEBControl>(refs->getReference(aeris::Value("clipboardButton")))
                       : nullptr;
    if (!button) return;
    button->set_enabled(app::QKModelServices::instance()->clipboardHasImage());
    redraw(button);
}

// Returns false only when there is no container to open the panel in. A photo panel that is
// already open also gives true.
bool QKLayerView::openPhotoSources() {
    auto manager = layerManager();
    auto model = manager ? manager->model() : nullptr;
    auto container = model ? std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()) : nullptr;
    if (!container) return false;
    // The other panels must be closed before the photo panel opens; in the reverse order this call
    // would close the new panel along with them.
    container->forceCloseChildren(nullptr);
    aeris::Point position(0, 0);
    if (!iPhotoLayerPanel.lock())
        ::ui::QKBasePanelModule::openPanel(container, nullptr, PHOTO_PANEL_ID, sharedAs<QKLayerView>(),
                                           ::ui::QKBasePanelModule::POSITION_MODE_CENTER, &position, false,
                                           PHOTO_PANEL_ID);
    return true;
}

void QKLayerView::updateLayerAlpha(const app::QKLayerPtr& layer) {
    // Changes to any layer other than the inspected one are ignored, since the controls show that
    // layer alone. The null test is needed as well: with nothing inspected, a null layer would
    // compare equal.
    if (!iLayerInfoPanel || !layer || layer != iInspectedLayer) return;
    showOpacity(layer->alpha());
    if (auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(infoControl("alphaSlider"))) {
        slider->set_sliderValue(layer->alpha());
        redraw(slider);
    }
}

void QKLayerView::updateLayerBlendMode(const app::QKLayerPtr& layer) {
    // The same filter as in updateLayerAlpha: the popup follows the inspected layer only,
    // whichever layer is current.
    if (!iLayerInfoPanel || !layer || layer != iInspectedLayer) return;
    if (auto popup = std::dynamic_pointer_cast<::ui::QKPopup>(infoControl("blendModePopup"))) {
        popup->set_selectedItem(layer->blendMode());
        redraw(popup);
    }
}

const neb::NEBDispatchTable& QKLayerView::panelMessages() {
    using T = neb::NEBDispatchTable;
    // Built on the first call and shared by all views of this class. That works because the
    // entries are member pointers and controlMessage supplies the instance at each call.
    static const T table(nullptr,
                         {
                             T::entry(::ui::QKBasePanelModule::SELECTOR_SETUP, &QKLayerView::panelSetup),
                             T::entry(::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, &QKLayerView::panelWillClose),
                             T::entry(::ui::QKBasePanelModule::SELECTOR_CLOSE, &QKLayerView::panelClose),
                         });
    return table;
}

const neb::NEBDispatchTable& QKLayerView::layerMessages() {
    using T = neb::NEBDispatchTable;
    // Handlers in this table may use layerManager() without testing it, because controlMessage
    // searches here only after finding a manager. A handler moved to panelMessages loses that
    // guarantee and needs its own test.
    static const T table(nullptr, {
                                      T::entry("deleteLayer", &QKLayerView::forwardToManager),
                                      T::entry("matchColor", &QKLayerView::forwardToManager),
                                      T::entry("selectPixels", &QKLayerView::forwardToManager),
                                      // The layer stack checks the limit and opens the sources (openPhotoSources).
                                      T::entry("addPhotoLayer", &QKLayerView::forwardToManager),
                                      T::entry("mergeDownLayer", &QKLayerView::mergeDown),
                                      // The panels go first: the alert of a merge that fails stays.
                                      T::entry("mergeVisibleLayers", &QKLayerView::closePanelsAndForward),
                                      T::entry("flattenImage", &QKLayerView::closePanelsAndForward),
                                      T::entry("addLayer", &QKLayerView::closePanelsAndForward),
                                      T::entry("duplicateLayer", &QKLayerView::closePanelsAndForward),
                                      T::entry("addSelectionLayer", &QKLayerView::closePanelsAndForward),
                                      T::entry("addClipboardLayer", &QKLayerView::closePanelsAndForward),
                                      T::entry("newFromCamera", &QKLayerView::closePanelsAndForward),
                                      T::entry("newFromCameraRoll", &QKLayerView::closePanelsAndForward),
                                      T::entry("newFromClipboard", &QKLayerView::closePanelsAndForward),
                                      T::entry("cancelAddLayer", &QKLayerView::closePanelsOnly),
                                      T::entry("mergeLayersDone", &QKLayerView::closePanelsOnly),
                                      T::entry(::ui::QKBasePanelButton::SELECTOR_CLICK, &QKLayerView::buttonClick),
                                      T::entry("mergeLayers", &QKLayerView::openMergePanel),
                                      T::entry("nameField", &QKLayerView::nameField),
                                      T::entry("alphaField", &QKLayerView::alphaField),
                                      T::entry("alphaSlider", &QKLayerView::alphaSliderDrag),
                                      T::entry("alphaSliderPreview", &QKLayerView::alphaSliderPreview),
                                      T::entry("alphaSliderFinal", &QKLayerView::alphaSliderFinal),
                                      T::entry("blendModePopup", &QKLayerView::blendModePopup),
                                  });
    return table;
}

bool QKLayerView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto self = sharedAs<QKLayerView>();  // closing a panel may let go of us
    // Panel messages are answered before the manager is tested, so a panel that closes after the
    // manager has gone still has its reference dropped. The handlers in both tables return true
    // even when they find nothing to do, so a matched selector does not go on to the base view.
    if (auto handler = panelMessages().find(selector)) return (*handler)(*this, message);
    if (!layerManager()) return neb::NEBView::controlMessage(message);
    if (auto handler = layerMessages().find(selector)) return (*handler)(*this, message);
    return neb::NEBView::controlMessage(message);
}

std::shared_ptr<::ui::QKBasePanelModule> QKLayerView::senderPanel(
    const std::shared_ptr<neb::NEBControlMessage>& message, const std::string& refID) {
    auto panel = std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender());
    // The comparison uses the reference ID, not the module ID. The two differ for the add panel,
    // which is opened from module "addLayerPanelModule" under the reference "addLayerPanel".
    return panel && panel->get_refID() == refID ? panel : nullptr;
}

bool QKLayerView::panelSetup(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // The add and photo panels are picked out by reference ID first. They are base panel modules
    // too, so the type tests further down would otherwise store them as the merge panel.
    if (auto addPanel = senderPanel(message, ADD_PANEL_ID)) {
        setupAddPanel(addPanel);
        return true;
    }
    if (auto photoPanel = senderPanel(message, PHOTO_PANEL_ID)) {
        setupPhotoPanel(photoPanel);
        return true;
    }
    const auto sender = message->get_sender();
    // What remains is told apart by type alone: a QKBasePanelModule is handled as the merge panel
    // and a QKPanelModule as the info panel. A further kind of panel needs its own ID test above.
    if (auto panel = std::dynamic_pointer_cast<::ui::QKBasePanelModule>(sender)) setupMergePanel(panel);
    if (auto panel = std::dynamic_pointer_cast<::ui::QKPanelModule>(sender)) setupInfoPanel(panel);
    return true;
}

bool QKLayerView::panelWillClose(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // The tests follow the same order as in panelSetup, so each panel clears the reference its
    // setup stored. If the add panel's reference stayed while something kept the old panel alive,
    // buttonClick would refuse to open a new one.
    if (senderPanel(message, ADD_PANEL_ID)) {
        iLayerAddPanel.reset();
        return true;
    }
    if (senderPanel(message, PHOTO_PANEL_ID)) {
        iPhotoLayerPanel.reset();
        return true;
    }
    const auto sender = message->get_sender();
    if (auto panel = std::dynamic_pointer_cast<::ui::QKBasePanelModule>(sender)) willCloseMergePanel(panel);
    if (auto panel = std::dynamic_pointer_cast<::ui::QKPanelModule>(sender)) willCloseInfoPanel(panel);
    return true;
}

// The references are dropped in panelWillClose, so this only marks the message as handled and
// keeps it from the base view.
bool QKLayerView::panelClose(const std::shared_ptr<neb::NEBControlMessage>&) { return true; }

bool QKLayerView::forwardToManager(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // The panels are left open here; actions that need them gone go through closePanelsAndForward
    // instead.
    layerManager()->takeMessage(message);
    return true;
}

bool QKLayerView::mergeDown(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto manager = layerManager();
    manager->takeMessage(message);
    // The list and the current layer are read after the manager has acted, so they describe the
    // result of the merge. If that leaves B current in [A, B], the panels stay open for another
    // merge; if it leaves A, the first layer, current, they close.
    const auto& layers = manager->model()->layerList();
    if (!layers.empty() && layers.front() == manager->currentLayer()) closePanels();
    return true;
}

bool QKLayerView::closePanelsAndForward(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // This strong reference is taken before the panels close, so the manager outlives that call
    // and can still take the message after it.
    auto manager = layerManager();
    // The panels go first: a photo source opens its own panel or places the picture.
    closePanels();
    manager->takeMessage(message);
    return true;
}

bool QKLayerView::closePanelsOnly(const std::shared_ptr<neb::NEBControlMessage>&) {
    closePanels();
    return true;
}

bool QKLayerView::buttonClick(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto model = layerManager()->model();
    const auto sender = message->get_sender();
    if (sender && sender->get_id() == ADD_BUTTON_ID) {
        auto container = std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView());
        aeris::Point position(0, 0);
        // The reference is filled by setupAddPanel and cleared at will-close, so further clicks
        // while the panel is up open nothing, yet still count as handled.
        if (container && !iLayerAddPanel.lock())
            ::ui::QKBasePanelModule::openPanel(container, nullptr, ADD_PANEL_MODULE_ID, sharedAs<QKLayerView>(),
                                               ::ui::QKBasePanelModule::POSITION_MODE_CENTER, &position, false,
                                               ADD_PANEL_ID);
        return true;
    }
    // The layers panel's info button: the info panel opens beside the list.
    auto container = std::dynamic_pointer_cast<::ui::QKContainerView>(model->containerView());
    // The point lies 316 units left of the list's own origin: the panel's width of 300 plus a gap
    // of 16. Without scaling, a list whose left edge is at global x = 700 gets its panel at 384.
    aeris::Point position = iDisplayObject->localToGlobal(aeris::Point(-INFO_PANEL_WIDTH - 16, 0));
    // Keeps the panel from starting beyond the left edge: a list at global x = 200 would give
    // -116, which becomes 0.
    position.x = std::max(0.0, position.x);
    if (container && !iLayerInfoPanel)
        ::ui::QKPanelModule::openPanel(container->get_model(), nullptr, INFO_PANEL_ID, sharedAs<QKLayerView>(),
                                       ::ui::QKBasePanelModule::POSITION_MODE_ABSOLUT, &position, INFO_PANEL_ID);
    return true;
}

bool QKLayerView::openMergePanel(const std::shared_ptr<neb::NEBControlMessage>&) {
    auto model = layerManager()->model();
    auto container = std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView());
    aeris::Point position(0, 0);
    if (container)
        ::ui::QKBasePanelModule::openPanel(container, nullptr, MERGE_PANEL_ID, sharedAs<QKLayerView>(),
                                           ::ui::QKBasePanelModule::POSITION_MODE_CENTER, &position, false,
                                           MERGE_PANEL_ID);
    return true;
}

bool QKLayerView::nameField(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto field = std::dynamic_pointer_cast<neb::NEBTextField>(message->get_sender());
    // An empty field keeps the name: a layer without one cannot be written out.
    if (iInspectedLayer && field && !field->get_text().empty())
        layerManager()->setLayerName(iInspectedLayer, field->get_text());
    return true;
}

bool QKLayerView::alphaField(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const auto sender = message->get_sender();
    auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(sender);
    // Both a sender that is no number field and a text without a leading number end up as no
    // value, which is why the branch below tests the field again before writing to it.
    const auto percent = field ? leadingInteger(field->get_text()) : std::nullopt;
    const auto& layer = iInspectedLayer;
    if (!layer) return true;
    // Text that is no number puts the field back instead of an opacity step.
    if (!percent) {
        if (field) field->set_text(percentText(layer->alpha()));
        redraw(sender);
        return true;
    }
    // Out-of-range input is limited, not refused: "150" gives 1.0 and "-5" gives 0.0. The result
    // is then compared as shown text, not as a number: a layer at 0.456 shows 46, and reading that
    // back gives 0.46, so comparing numbers would shift the opacity although nothing was typed.
    const double alpha = std::clamp(static_cast<double>(*percent) / 100, 0.0, 1.0);
    // The keypad hands back the shown percent when nothing new was typed: no step.
    if (percentText(alpha) == percentText(layer->alpha())) {
        // The text is written again even though the opacity stays, because what was typed may look
        // different: "046" goes back to "46", and "150" on a fully opaque layer goes back to
        // "100".
        if (field) field->set_text(percentText(layer->alpha()));
        redraw(sender);
        return true;
    }
    // The field is not rewritten here; its new text comes through updateLayerAlpha when the
    // manager reports the change.
    layerManager()->setLayerAlpha(layer, alpha);
    return true;
}

bool QKLayerView::alphaSliderDrag(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(message->get_sender());
    if (!slider) return true;
    const double v = slider->get_sliderValue();
    // The value at the start of the drag is kept in a member because alphaSliderFinal needs it in
    // a later message. The layer itself is not touched here; only the shown percent follows the
    // slider.
    if (message->get_controlState() == "controlStateStart") iSaveAlpha = v;
    if (iLayerInfoPanel) showOpacity(v);
    return true;
}

bool QKLayerView::alphaSliderPreview(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(message->get_sender());
    if (!slider) return true;
    const double v = slider->get_sliderValue();
    if (iLayerInfoPanel) showOpacity(v);
    // Uses doSetLayerAlpha so that the layer follows the drag without a step for each movement;
    // setLayerAlpha is left to alphaSliderFinal.
    if (iInspectedLayer) layerManager()->doSetLayerAlpha(iInspectedLayer, v);
    return true;
}

bool QKLayerView::alphaSliderFinal(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto slider = std::dynamic_pointer_cast<neb::NEBSlider>(message->get_sender());
    if (!slider || !iInspectedLayer) return true;
    // Read before the old opacity is put back, because that change can come round through
    // updateLayerAlpha and move the slider, and the final value would be lost.
    const double v = slider->get_sliderValue();
    auto manager = layerManager();
    // One step from the opacity before the drag to the final one.
    if (std::isfinite(iSaveAlpha)) manager->doSetLayerAlpha(iInspectedLayer, iSaveAlpha);
    // For a drag from 0.8 to 0.3, the previews have already brought the layer to 0.3. It is first
    // put back to 0.8, so this call sees a change from 0.8 to 0.3 and not from 0.3 to 0.3. The
    // saved value begins as NaN, so the restore is skipped if no drag start has ever been seen.
    manager->setLayerAlpha(iInspectedLayer, v);
    return true;
}

bool QKLayerView::blendModePopup(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // A message flagged as a test is reported as handled but must change nothing; without this
    // return it would set the layer's blend mode.
    if (message->get_isTestMessage()) return true;
    auto popup = std::dynamic_pointer_cast<::ui::QKPopup>(message->get_sender());
    if (iInspectedLayer && popup) layerManager()->setLayerBlendMode(iInspectedLayer, popup->get_selectedItem());
    return true;
}

}  // namespace editor::ui
