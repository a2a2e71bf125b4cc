#include "neb/composite/NEBAuthDialog.h"

#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"
#include "neb/view/NEBText.h"

namespace neb {

namespace {

template <class T>
std::shared_ptr<T> smallDialogPart(const aeris::XML& xml, const char* attribute) {
    if (!xml.hasAttribute(attribute)) return nullptr;
    return std::dynamic_pointer_cast<T>(NEBCoreUtils::getObjectForID(xml.attribute(attribute)));
}

}  // namespace

// ---- NEBAuthDialog ----

void NEBAuthDialog::postCreate() {
    NEBDialog::postCreate();
    iUserTextField = smallDialogPart<NEBTextField>(iXML, "userTextField");
    iPasswordTextField = smallDialogPart<NEBTextField>(iXML, "passwordTextField");
    iText = smallDialogPart<NEBText>(iXML, "text");
}

void NEBAuthDialog::stopModal(const std::string& response) {
    if (!get_isRunning()) return;
    const auto self = sharedAs<NEBAuthDialog>();
    if (response == RESPONSE_OK) {
        Value data = iStateMessage->get_data();
        if (!data.isMap()) {
            data = Value::map();
            iStateMessage->set_data(data);
        }
        data.set("login", Value(iUserTextField ? iUserTextField->get_text() : std::string()));
        data.set("password", Value(iPasswordTextField ? iPasswordTextField->get_text() : std::string()));
    }
    NEBDialog::stopModal(response);
    if (auto module = iModule) {
        iModule = nullptr;
        module->deleteModule();
    }
}

void NEBAuthDialog::deleteView() {
    iModule = nullptr;
    NEBDialog::deleteView();
}

void NEBAuthDialog::run(const std::shared_ptr<NEBStateMessage>& stateMessage, const std::string& title,
                        const std::string& message, const std::string& userName, const std::string& password) {
    auto module = NEBModule::createFromResource(MODULE_NAME);
    if (!module) throwNullReference("module resource \"nebAuthDialog\" of NEBAuthDialog.run");
    auto dialog = std::dynamic_pointer_cast<NEBAuthDialog>(module->get_mainObject());
    if (!dialog || !dialog->iUserTextField || !dialog->iPasswordTextField || !dialog->iText) {
        module->deleteModule();
        throwNullReference("sign-in dialog of module \"nebAuthDialog\"");
    }
    dialog->set_module(module);
    dialog->startModal(stateMessage, RESPONSE_OK, RESPONSE_CANCEL, RESPONSE_OTHER);
    dialog->set_title(title);
    if (!message.empty()) {
        dialog->iText->set_text(message);
    } else {
        dialog->sizeTo(dialog->get_width(), 160);
        dialog->iText->set_visible(false);
    }
    if (!userName.empty()) dialog->iUserTextField->set_text(userName);
    if (!password.empty()) dialog->iPasswordTextField->set_text(password);
    dialog->refreshGraphics(REFRESH_ALL);
    dialog->iText->refreshGraphics(REFRESH_ALL);
    dialog->iUserTextField->refreshGraphics(REFRESH_ALL);
    dialog->iPasswordTextField->refreshGraphics(REFRESH_ALL);
}

// ---- NEBInplaceEdit ----

void NEBInplaceEdit::postCreate() {
    NEBDialog::postCreate();
    iTextField = smallDialogPart<NEBTextField>(iXML, "textField");
}

std::string NEBInplaceEdit::get_content() const { return iTextField ? iTextField->get_text() : std::string(); }

void NEBInplaceEdit::set_content(const std::string& text) {
    if (!iTextField) return;
    iTextField->set_text(text);
    iTextField->refreshGraphics(REFRESH_ALL);
}

void NEBInplaceEdit::run(const std::shared_ptr<NEBStateMessage>& stateMessage, const aeris::Rectangle& rect,
                         const std::string& text) {
    const auto self = sharedAs<NEBInplaceEdit>();
    set_content(text);
    set_centerPosition(false);
    setFocusView(iTextField);
    stateMessage->set_sender(self);
    stateMessage->set_state(STATE_SETUP);
    stateMessage->send();
    startModal(stateMessage, RESPONSE_OK, RESPONSE_CANCEL, RESPONSE_OTHER);
    moveTo(rect.x, rect.y);
    sizeTo(rect.width, iHeight);
}

void NEBInplaceEdit::endNow(const std::string& response) {
    const auto self = sharedAs<NEBInplaceEdit>();
    iDelayStopModal = false;
    if (!iPendingResponse.empty()) {
        iPendingResponse.clear();
        NEBMessage::unregisterForBroadcast(NEBFramework::SELECTOR_EVENT_PROCESSED, self);
    }
    if (!get_isRunning()) return;
    NEBDialog::stopModal(response);
    if (auto module = iModule) {
        iModule = nullptr;
        module->deleteModule();
    }
}

void NEBInplaceEdit::stopModal(const std::string& response) {
    if (!get_isRunning()) return;
    if (iDelayStopModal) {
        iDelayStopModal = false;
        iPendingResponse = response.empty() ? std::string(RESPONSE_OK) : response;
        NEBMessage::registerForBroadcast(NEBFramework::SELECTOR_EVENT_PROCESSED, sharedAs<NEBObject>());
        return;
    }
    endNow(response);
}

bool NEBInplaceEdit::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == NEBFramework::SELECTOR_EVENT_PROCESSED) {
        if (iPendingResponse.empty()) return true;
        const std::string response = iPendingResponse;
        endNow(response);
        return true;
    }
    if (selector == STATE_TEXTCHANGED) {
        if (get_isRunning()) {
            iStateMessage->set_state(STATE_TEXTCHANGED);
            iStateMessage->send();
        }
        return true;
    }
    return NEBDialog::controlMessage(message);
}

bool NEBInplaceEdit::stateMessage(const std::shared_ptr<NEBStateMessage>&) { return false; }

bool NEBInplaceEdit::keyEvent(const std::shared_ptr<NEBEventMessage>& message) {
    if (message->get_isKeyDown()) {
        const std::uint32_t code = message->get_keyCode();
        if (code == NEBEventMessage::KEY_RETURN || code == NEBEventMessage::KEY_ESC) {
            endNow(code == NEBEventMessage::KEY_RETURN ? RESPONSE_OK : RESPONSE_CANCEL);
            return true;
        }
    }
    return NEBDialog::keyEvent(message);
}

void NEBInplaceEdit::deleteView() {
    iModule = nullptr;
    if (!iPendingResponse.empty()) {
        iPendingResponse.clear();
        NEBMessage::unregisterForBroadcast(NEBFramework::SELECTOR_EVENT_PROCESSED, sharedAs<NEBObject>());
    }
    NEBDialog::deleteView();
}

std::shared_ptr<NEBInplaceEdit> NEBInplaceEdit::load(const std::string& moduleId) {
    auto module = NEBModule::createFromResource(moduleId);
    if (!module) return nullptr;
    auto editor = std::dynamic_pointer_cast<NEBInplaceEdit>(module->get_mainObject());
    if (!editor) {
        module->deleteModule();
        return nullptr;
    }
    editor->set_module(module);
    return editor;
}

std::shared_ptr<NEBInplaceEdit> NEBInplaceEdit::edit(const NEBObjectPtr& target, const std::string& selector,
                                                     const std::string& text, const aeris::Rectangle& rect,
                                                     const std::shared_ptr<NEBStateMessage>& stateMessage) {
    auto editor = load(DEFAULT_MODULE_NAME);
    if (!editor) return nullptr;
    auto answer = stateMessage ? stateMessage : std::make_shared<NEBStateMessage>(selector, target, "None");
    editor->run(answer, rect, text);
    return editor;
}

}  // namespace neb
