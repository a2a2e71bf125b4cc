#include "neb/composite/NEBSmallEdit.h"

#include <cmath>

#include "neb/application/NEBApplication.h"
#include "neb/application/NEBModule.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

void NEBSmallEdit::runSmallEdit(const NEBObjectPtr& target, const std::string& selector, const std::string& title,
                                const std::string& prompt, const std::string& text, const std::string& okTitle,
                                const std::string& cancelTitle) {
    auto prompter = NEBObject::create<NEBSmallEdit>();
    prompter->run(target, selector, title, prompt, text, okTitle, cancelTitle);
}

void NEBSmallEdit::run(const NEBObjectPtr& target, const std::string& selector, const std::string& title,
                       const std::string& prompt, const std::string& text, const std::string& okTitle,
                       const std::string& cancelTitle) {
    iTarget = target;
    iModule = NEBModule::createFromResource(MODULE_NAME);
    if (!iModule) throwNullReference("module resource \"nebSmallEdit\" of NEBSmallEdit.run");
    iDialog = std::dynamic_pointer_cast<NEBDialog>(iModule->get_mainObject());
    if (iDialog) {
        iText = std::dynamic_pointer_cast<NEBText>(iDialog->findViewByID("text"));
        iTextField = std::dynamic_pointer_cast<NEBTextField>(iDialog->findViewByID("textField"));
        iCancelButton = std::dynamic_pointer_cast<NEBButton>(iDialog->findViewByID("buttonCancel"));
        iOkButton = std::dynamic_pointer_cast<NEBButton>(iDialog->findViewByID("buttonOk"));
    }
    if (!iDialog || !iText || !iTextField || !iCancelButton || !iOkButton) {
        auto module = iModule;
        iModule = nullptr;
        module->deleteModule();
        throwNullReference("prompt dialog of module \"nebSmallEdit\"");
    }
    iDialog->set_title(title);
    iDialog->refreshGraphics(NEBView::REFRESH_ALL);
    iText->set_text(prompt);
    iText->refreshGraphics(NEBView::REFRESH_ALL);
    iTextField->set_text(text);
    iTextField->refreshGraphics(NEBView::REFRESH_ALL);
    iCancelButton->set_title(cancelTitle);
    iCancelButton->refreshGraphics(NEBView::REFRESH_ALL);
    iOkButton->set_title(okTitle);
    iOkButton->refreshGraphics(NEBView::REFRESH_ALL);
    if (auto workspace = iDialog->getWorkspace()) {
        iDialog->moveTo((workspace->get_width() - iDialog->get_width()) / 2,
                        (workspace->get_height() - iDialog->get_height()) / 2 - 40);
    }
    iDialog->setFocusView(iTextField);
    iDialog->runModal(sharedAs<NEBObject>(), selector, NEBDialog::RESPONSE_OK, NEBDialog::RESPONSE_CANCEL,
                      NEBDialog::RESPONSE_OTHER);
}

bool NEBSmallEdit::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    // The dialog's answer holds this prompt; the prompt lets go of everything it built.
    const auto self = sharedAs<NEBSmallEdit>();
    Value data = message->get_data();
    if (!data.isMap()) {
        data = Value::map();
        message->set_data(data);
    }
    data.set(RESULT_STRING, Value(iTextField ? iTextField->get_text() : std::string()));
    message->set_target(iTarget);
    message->send();
    if (auto module = iModule) {
        iModule = nullptr;
        module->deleteModule();
    }
    iDialog = nullptr;
    iText = nullptr;
    iTextField = nullptr;
    iCancelButton = nullptr;
    iOkButton = nullptr;
    iTarget = nullptr;
    return true;
}

}  // namespace neb
