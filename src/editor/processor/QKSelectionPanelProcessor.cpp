/*
 * Runs the panel of a processor that works on the selection, and takes over the editor while that
 * panel is up. openPanel stores the model and shows the panel; the panel's life-cycle messages
 * then arrive in controlMessage, which passes them to the hooks of the derived class. enterPanel
 * and leavePanel are a pair for those hooks: what the first takes, the second gives back, so each
 * enter needs its leave.
 */
#include "editor/processor/QKSelectionPanelProcessor.h"

#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKBasePanelModule.h"

namespace editor::processor {

QKSelectionPanelProcessor::QKSelectionPanelProcessor(std::string refID) : iRefID(std::move(refID)) {
    // Canvas touches come here while the panel is open, so no tool paints meanwhile.
    iWantsTouch = true;
}

bool QKSelectionPanelProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // Null when the sender is no panel module; the hooks then receive a null module.
    auto module = std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender());
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(module);
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_DID_SETUP) {
        didSetupPanel(module);
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE) {
        willClosePanel(module);
    } else if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel(module);
    } else {
        return QKPanelImageProcessor::controlMessage(message);
    }
    return true;
}

void QKSelectionPanelProcessor::openPanel(const std::shared_ptr<app::QKModel>& model, const char* moduleID,
                                          aeris::Point* at) {
    iModel = model;
    panelkit::openBottomPanel(model, moduleID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()), iRefID,
                              true, at);
}

// Lets a hook tell its own panel from others: controlMessage hands on the life-cycle messages
// without comparing reference ids. A null module counts as foreign.
bool QKSelectionPanelProcessor::ours(const std::shared_ptr<::ui::QKBasePanelModule>& module) const {
    return module && module->get_refID() == iRefID;
}

void QKSelectionPanelProcessor::enterPanel(app::QKModel& model,
                                           const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    // The module must not be null here, and this object must already be owned by a shared pointer.
    auto self = std::static_pointer_cast<neb::NEBObject>(shared_from_this());
    if (model.editorView()) model.editorView()->setCurrentProcessor(self);
    iModule = module;
    module->set_dontClose(true);
    if (auto dispatcher = module->get_refDispatcher()) dispatcher->set_delegate(self);
    if (model.selectionDisplay()) model.selectionDisplay()->hide();
    model.startModal(false, "none");
}

void QKSelectionPanelProcessor::leavePanel(app::QKModel& model) {
    // The module is forgotten first, then the outline and the canvas input are given back, and the
    // modal state ends last.
    iModule.reset();
    if (model.selectionDisplay()) model.selectionDisplay()->show();
    if (model.editorView()) model.editorView()->setCurrentProcessor(nullptr);
    model.exitModal(true);
}

}  // namespace editor::processor
