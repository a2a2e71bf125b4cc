/*
 * Runs a window as a dialog that answers its requester. startModal stores the message and one
 * state per response, marks the run and opens through the workspace; response messages and the
 * window's close request end in stopModal, which closes the dialog and sends the message with the
 * matching state. Keys take no such shortcut: they click the dialog's buttons. iRunning tells a
 * dialog that owes an answer from one merely shown.
 */
#include "neb/view/NEBDialog.h"

#include "aeris/display/KeyboardEvent.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/view/NEBDialogButtonInterface.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

constexpr std::uint32_t kDialogKeyD = 68;

// Null for a missing attribute, an object that is no view and a view without the button interface.
// pressButton accepts null, so each button is optional.
NEBViewPtr dialogButtonFor(const aeris::XML& xml, const char* attribute) {
    if (!xml.hasAttribute(attribute)) return nullptr;
    auto view = std::dynamic_pointer_cast<NEBView>(NEBCoreUtils::getObjectForID(xml.attribute(attribute)));
    if (!dynamic_cast<NEBDialogButtonInterface*>(view.get())) return nullptr;
    return view;
}

}  // namespace

NEBDialog::NEBDialog() = default;
NEBDialog::~NEBDialog() = default;

void NEBDialog::construct(const aeris::XML& xml) {
    // A message without a receiver, so that iStateMessage is set before the base class's construct
    // runs.
    iStateMessage = std::make_shared<NEBStateMessage>("", nullptr, "None");
    NEBWindow::construct(xml);
    // Set after the base call, so these replace whatever type and layer it leaves.
    iType = TYPE_DIALOG;
    iLayer = LAYER_DIALOG;
}

void NEBDialog::readXML() {
    NEBWindow::readXML();
    // Only the exact word "true" turns these two flags on; a missing attribute keeps the current
    // value.
    if (iXML.hasAttribute("centerPosition")) iCenterPosition = iXML.attribute("centerPosition") == "true";
    if (iXML.hasAttribute("clickModal")) iClickModal = iXML.attribute("clickModal") == "true";
}

void NEBDialog::postCreate() {
    NEBWindow::postCreate();
    iOkButton = dialogButtonFor(iXML, "okButton");
    iCancelButton = dialogButtonFor(iXML, "cancelButton");
    iOtherButton = dialogButtonFor(iXML, "otherButton");
}

void NEBDialog::openDialog() { requireWorkspace()->openDialog(sharedAs<NEBDialog>()); }

void NEBDialog::closeDialog() { requireWorkspace()->closeDialog(sharedAs<NEBDialog>()); }

void NEBDialog::startModal(const std::shared_ptr<NEBStateMessage>& stateMessage, const std::string& okState,
                           const std::string& cancelState, const std::string& otherState) {
    iStateMessage = stateMessage ? stateMessage : std::make_shared<NEBStateMessage>("", nullptr, "None");
    iOKState = okState;
    iCancelState = cancelState;
    iOtherState = otherState;
    // The old response goes and the run is marked before openDialog, so a stopModal that arrives
    // during opening already finds a complete run.
    iResponse.clear();
    iRunning = true;
    openDialog();
    if (auto application = NEBApplication::get_instance()) application->notifyUser(sharedAs<NEBObject>());
}

void NEBDialog::runModal(const NEBObjectPtr& target, const std::string& selector, const std::string& okState,
                         const std::string& cancelState, const std::string& otherState) {
    startModal(std::make_shared<NEBStateMessage>(selector, target, "None"), okState, cancelState, otherState);
}

void NEBDialog::stopModal(const std::string& response) {
    const bool running = iRunning;
    if (!running && !get_visible()) return;
    // Cleared before closeDialog, so a second stopModal during closing sees no run and sends no
    // second answer.
    iRunning = false;
    iResponse = response;
    closeDialog();
    // A dialog the workspace opened without a run closes, but has no one to answer; an
    // answer goes out once per run.
    if (!running) return;
    // The answer may end the requester's interest in this dialog; keep it for the send.
    const auto answer = iStateMessage;
    // A response that matches none of the three leaves the state as it is, "None" for a message
    // fresh from runModal, and the message still goes out.
    if (response == RESPONSE_OK) {
        answer->set_state(iOKState);
    } else if (response == RESPONSE_CANCEL) {
        answer->set_state(iCancelState);
    } else if (response == RESPONSE_OTHER) {
        answer->set_state(iOtherState);
    }
    answer->send();
}

void NEBDialog::pressButton(const NEBViewPtr& button) {
    // A hidden button is no choice the user was offered.
    auto* pressable = dynamic_cast<NEBDialogButtonInterface*>(button.get());
    if (pressable && button->get_visible() && pressable->dialogButtonEnabled()) pressable->dialogButtonClick();
}

bool NEBDialog::keyEvent(const std::shared_ptr<NEBEventMessage>& message) {
    if (!message->get_isKeyDown()) return NEBWindow::keyEvent(message);
    const std::uint32_t code = message->get_keyCode();
    // The press may end the run and with it the last holder of this dialog.
    const auto self = sharedAs<NEBDialog>();
    // Escape, Return and Ctrl+D are used up here even when their button is missing, hidden or
    // disabled; a D without Ctrl goes on to the window.
    if (code == NEBEventMessage::KEY_ESC) {
        pressButton(iCancelButton);
        return true;
    }
    if (code == NEBEventMessage::KEY_RETURN) {
        pressButton(iOkButton);
        return true;
    }
    if (code == kDialogKeyD && message->get_ctrlKey()) {
        pressButton(iOtherButton);
        return true;
    }
    return NEBWindow::keyEvent(message);
}

bool NEBDialog::msgOpen(const std::shared_ptr<NEBControlMessage>& message) {
    if (get_visible()) return false;
    // A test message only learns that the dialog could open; a real one starts a run without a
    // target.
    if (!message->get_isTestMessage()) runModal(nullptr, "");
    return true;
}

bool NEBDialog::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == RESPONSE_OK || selector == RESPONSE_CANCEL || selector == RESPONSE_OTHER) {
        const auto self = sharedAs<NEBDialog>();
        stopModal(selector);
        return true;
    }
    return NEBWindow::controlMessage(message);
}

// Closing the window counts as cancelling, so a running dialog still answers, with iCancelState.
void NEBDialog::windowShouldClose() { stopModal(RESPONSE_CANCEL); }

}  // namespace neb
