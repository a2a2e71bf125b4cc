/*
 * Carries the document model's reads, writes and redraws to the resize panel's controls, which are
 * looked up by name at each use and not kept. setup and close are a pair: the first hands the
 * panel to the document, the second takes it back and clears the controls' targets. In between,
 * the document calls the text, lock and closing methods. A failed lookup gives null, the casts
 * pass it on, and the step for that control is skipped.
 */
#include "editor/ui/QKResizeDocumentPanelModule.h"

#include "editor/app/QKModel.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKNumberFieldInterface.h"

namespace editor::ui {

namespace {

constexpr const char* kControls[] = {"widthText", "heightText", "aspectButton", "resizeDocumentOk",
                                     "resizeDocumentCancel"};

}  // namespace

void QKResizeDocumentPanelModule::defineClass() {
    neb::NEBClasses::registerClass(
        "qkresizedocumentpanelmodule",
        neb::NEBClass::define<QKResizeDocumentPanelModule, ::ui::QKPanelModule>("editor::QKResizeDocumentPanelModule"));
}

neb::NEBObjectPtr QKResizeDocumentPanelModule::control(const std::string& name) const {
    return iRefDispatcher ? iRefDispatcher->getReference(aeris::Value(name)) : nullptr;
}

void QKResizeDocumentPanelModule::setup() {
    // The model's container wins; the panel's own is the fallback when there is no model or the
    // model has no container.
    auto model = get_model();
    auto container = model ? model->get_containerView() : nullptr;
    if (!container) container = get_containerView();
    for (const char* name : {"widthText", "heightText"}) {
        if (auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(control(name)); field && container)
            field->set_containerView(container);
    }
    // Comes after the loop, so the number fields have their container by the time the document
    // gets the panel. A target of another type is passed over.
    if (auto document = std::dynamic_pointer_cast<editor::app::QKModel>(get_target()))
        document->setupResizePanel(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
}

void QKResizeDocumentPanelModule::close() {
    // The document lets go first, so it no longer holds the panel while the controls are being
    // detached.
    if (auto document = std::dynamic_pointer_cast<editor::app::QKModel>(get_target()))
        document->setupResizePanel(nullptr);
    for (const char* name : kControls) {
        if (auto found = std::dynamic_pointer_cast<neb::NEBControl>(control(name))) found->set_target(nullptr);
    }
}

std::string QKResizeDocumentPanelModule::fieldText(const std::string& fieldId) {
    auto found = control(fieldId);
    if (auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(found)) return field->get_text();
    if (auto field = std::dynamic_pointer_cast<neb::NEBTextField>(found)) return field->get_text();
    return {};
}

void QKResizeDocumentPanelModule::showFieldText(const std::string& fieldId, const std::string& text) {
    auto found = control(fieldId);
    if (auto field = std::dynamic_pointer_cast<::ui::QKNumberFieldInterface>(found)) {
        field->set_text(text);
    } else if (auto textField = std::dynamic_pointer_cast<neb::NEBTextField>(found)) {
        textField->set_text(text);
    }
    // One redraw serves both field types, since this cast does not depend on which branch set the
    // text.
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(found)) view->refreshGraphics("");
}

void QKResizeDocumentPanelModule::showAspectLock(bool locked) {
    auto button = std::dynamic_pointer_cast<neb::NEBButton>(control("aspectButton"));
    if (!button) return;
    button->set_image(neb::NEBImageResource::loadImage(locked ? "qkLockAspectRatioIcon" : "qkFreeAspectRatioIcon"));
    button->refreshGraphics("");
}

void QKResizeDocumentPanelModule::closePanels() {
    if (auto model = get_model(); model && model->get_containerView()) {
        ::ui::QKPanelModule::closeChildren(model, nullptr);
    } else if (auto container = get_containerView()) {
        ::ui::QKBasePanelModule::closeChildren(container, nullptr);
    }
}

}  // namespace editor::ui
