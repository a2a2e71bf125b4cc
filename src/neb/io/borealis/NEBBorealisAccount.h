#pragma once

#include <memory>
#include <string>

#include "aeris/core/XML.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"

namespace neb {

class NEBBorealis;
class NEBDialog;
class NEBImage;
class NEBImageView;
class NEBModule;
class NEBText;
class NEBTextField;

// The storage service's account dialogs: creating an account (the user types the text of
// a captcha image the service makes) and deleting one (e-mail and password). The main
// object of the module resource "nebBorealisAccountDialog"; a flow starts with one of the
// two class operations and answers its requester exactly once, with the complete, error
// or cancel state it was given. No answer carries a password: a created account answers
// its e-mail, first and last name. The application is busy while a request runs; the
// module goes when the flow ends.
class NEBBorealisAccount : public NEBMessageHandler {
public:
    static constexpr const char* MODULE_NAME = "nebBorealisAccountDialog";
    static constexpr const char* SELECTOR_CREATE = "responseCreate";
    static constexpr const char* KEY_NO_PASSWORD =
        "$$$/BorealisAccountDialog/Please enter a Password !=Please enter a Password !";
    static constexpr const char* KEY_NOT_EQUAL =
        "$$$/BorealisAccountDialog/Passwords are not equal !=Passwords are not equal !";

    NEBBorealisAccount();
    ~NEBBorealisAccount() override;

    // The module's main object (a null-reference error when the resource or its object
    // is missing).
    static void runCreateAccountDialog(const NEBStateMessagePtr& stateMsg, const std::string& stateComplete,
                                       const std::string& stateProgress, const std::string& stateError,
                                       const std::string& stateCancel);
    static void runDeleteAccountDialog(const NEBStateMessagePtr& stateMsg, const std::string& stateComplete,
                                       const std::string& stateProgress, const std::string& stateError,
                                       const std::string& stateCancel);

    void runCreate(const std::shared_ptr<NEBModule>& module, const NEBStateMessagePtr& stateMsg,
                   const std::string& stateComplete, const std::string& stateProgress, const std::string& stateError,
                   const std::string& stateCancel);
    void runDelete(const std::shared_ptr<NEBModule>& module, const NEBStateMessagePtr& stateMsg,
                   const std::string& stateComplete, const std::string& stateProgress, const std::string& stateError,
                   const std::string& stateCancel);

    void postCreate() override;
    // Handles "responseCreate" and still returns false, so the message goes on.
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    // The dialogs' parts (null when the resource lacks the id).
    std::shared_ptr<NEBDialog> get_createDialog() const { return iCreateDialog; }
    std::shared_ptr<NEBDialog> get_deleteDialog() const { return iDeleteDialog; }
    std::shared_ptr<NEBImageView> get_captchaImageView() const { return iCaptchaImageView; }
    // True while the flow has not answered its requester.
    bool get_isRunning() const { return iMsg != nullptr; }

    std::string className() const override { return "NEBBorealisAccount"; }

private:
    void store(const std::shared_ptr<NEBModule>& module, const NEBStateMessagePtr& stateMsg,
               const std::string& stateComplete, const std::string& stateProgress, const std::string& stateError,
               const std::string& stateCancel);
    // Sends the requester its one answer (nothing when it was answered already).
    void answer(const std::string& state, const aeris::XML& error = aeris::XML(), bool withError = false);
    void deleteModule();
    void startBusy();
    void endBusy();
    void createPressed();

    std::shared_ptr<NEBTextField> iEmailField;
    std::shared_ptr<NEBTextField> iDelEmailField;
    std::shared_ptr<NEBTextField> iFirstNameField;
    std::shared_ptr<NEBTextField> iLastNameField;
    std::shared_ptr<NEBTextField> iPasswordField;
    std::shared_ptr<NEBTextField> iPassword2Field;
    std::shared_ptr<NEBTextField> iDelPasswordField;
    std::shared_ptr<NEBDialog> iCreateDialog;
    std::shared_ptr<NEBDialog> iDeleteDialog;
    std::shared_ptr<NEBImageView> iCaptchaImageView;
    std::shared_ptr<NEBImage> iCaptchaImage;
    std::shared_ptr<NEBTextField> iCaptchaField;
    // Where the password checks speak when the framework's alerts are not loaded.
    std::shared_ptr<NEBText> iCreateMessage;
    NEBStateMessagePtr iMsg;
    std::string iStateComplete;
    std::string iStateProgress;
    std::string iStateError;
    std::string iStateCancel;
    std::shared_ptr<NEBModule> iModule;
    std::shared_ptr<NEBBorealis> iBorealis;
    std::string iCaptcha_id;
    // What the create request sent, for its answer (the dialog is gone by then).
    std::string iSentEmail;
    std::string iSentFirstName;
    std::string iSentLastName;
    int iBusy = 0;
    bool iCreateSent = false;
};

}  // namespace neb
