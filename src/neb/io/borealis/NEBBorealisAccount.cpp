/*
 * Runs the modal dialogs that create or delete an account and reports the outcome once on the
 * requester's message. Creation goes from captcha request to image download to dialog to account
 * request; deletion opens its dialog first and contacts the service only after OK. Replies and
 * dialog ends arrive in stateMessage, told apart by selector, while the create button arrives in
 * controlMessage. The pending message, the module and the client are members shared by these
 * steps: answer gives up the message and the client, deleteModule the module and its parts. Busy
 * marks are counted so that they can be paired across asynchronous steps.
 */
#include "neb/io/borealis/NEBBorealisAccount.h"

#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBModule.h"
#include "neb/composite/NEBAlert.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/io/borealis/NEBBorealis.h"
#include "neb/io/borealis/NEBBorealisStates.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBText.h"

namespace neb {

namespace {

// Selectors of the messages this object addresses to itself. All of them arrive in stateMessage,
// so they must differ from one another, and a new one needs a branch there.
constexpr const char* kSelCaptchaGenerated = "captcha_generated";
constexpr const char* kSelCaptchaLoaded = "captcha_loaded";
constexpr const char* kSelDone = "done";
constexpr const char* kSelAccountCreated = "account_created";
constexpr const char* kSelDelDone = "deldone";
constexpr const char* kSelAccountDeleted = "accountDeleted";

// An object of another type yields null as well, so the result has to be tested before use.
template <class T>
std::shared_ptr<T> accountPart(const char* id) {
    return std::dynamic_pointer_cast<T>(NEBCoreUtils::getObjectForID(id));
}

// Reads the first child of that name. A missing parent, a missing child and an empty child all
// give "", so callers cannot tell them apart.
std::string accountChildText(const aeris::XML& parent, const char* name) {
    if (!parent) return "";
    const auto list = parent.child(name);
    return list.length() ? list[0].toString() : "";
}

// The reply's elements sit in its response (or directly in the result).
aeris::XML accountEntry(const aeris::XML& result, const char* name) {
    // Accepts both <result><response><captcha/></response></result> and
    // <result><captcha/></result>. Once a response exists only the first one is searched, with no
    // fallback to the result itself.
    if (!result) return aeris::XML();
    const auto responses = result.child("response");
    const auto list = (responses.length() ? responses[0] : result).child(name);
    return list.length() ? list[0] : aeris::XML();
}

void clearField(const std::shared_ptr<NEBTextField>& field) {
    if (!field) return;
    field->set_text("");
    field->refreshGraphics();
}

// A field missing from the module reads as empty, so a missing password field ends in the same
// message as an empty one.
std::string fieldText(const std::shared_ptr<NEBTextField>& field) { return field ? field->get_text() : std::string(); }

// Turns a missing module or a main object of the wrong type into an exception naming the module,
// so the two static entry points can call through the result directly.
std::shared_ptr<NEBBorealisAccount> accountOf(const std::shared_ptr<NEBModule>& module) {
    if (!module) throwNullReference("module resource \"nebBorealisAccountDialog\"");
    auto account = std::dynamic_pointer_cast<NEBBorealisAccount>(module->get_mainObject());
    if (!account) throwNullReference("account dialog of module \"nebBorealisAccountDialog\"");
    return account;
}

}  // namespace

NEBBorealisAccount::NEBBorealisAccount() = default;
NEBBorealisAccount::~NEBBorealisAccount() = default;

// Each call builds a fresh module. The local pointer is handed on and stored in iModule, which
// keeps the module after this function returns and until deleteModule.
void NEBBorealisAccount::runCreateAccountDialog(const NEBStateMessagePtr& stateMsg, const std::string& stateComplete,
                                                const std::string& stateProgress, const std::string& stateError,
                                                const std::string& stateCancel) {
    auto module = NEBModule::createFromResource(MODULE_NAME);
    accountOf(module)->runCreate(module, stateMsg, stateComplete, stateProgress, stateError, stateCancel);
}

void NEBBorealisAccount::runDeleteAccountDialog(const NEBStateMessagePtr& stateMsg, const std::string& stateComplete,
                                                const std::string& stateProgress, const std::string& stateError,
                                                const std::string& stateCancel) {
    auto module = NEBModule::createFromResource(MODULE_NAME);
    accountOf(module)->runDelete(module, stateMsg, stateComplete, stateProgress, stateError, stateCancel);
}

// Both dialogs live in one module and their parts are found by id, so the fields of the delete
// dialog have ids ending in 1. Parts that are not found stay null and are tested where they are
// used.
void NEBBorealisAccount::postCreate() {
    NEBMessageHandler::postCreate();
    iEmailField = accountPart<NEBTextField>("emailField");
    iFirstNameField = accountPart<NEBTextField>("firstnameField");
    iLastNameField = accountPart<NEBTextField>("lastnameField");
    iPasswordField = accountPart<NEBTextField>("passwordField");
    iPassword2Field = accountPart<NEBTextField>("password2Field");
    iCaptchaImageView = accountPart<NEBImageView>("captchaImage");
    iCaptchaField = accountPart<NEBTextField>("captchaField");
    iCreateDialog = accountPart<NEBDialog>("createAccount");
    iDelEmailField = accountPart<NEBTextField>("emailField1");
    iDelPasswordField = accountPart<NEBTextField>("passwordField1");
    iDeleteDialog = accountPart<NEBDialog>("deleteAccount");
    iCreateMessage = accountPart<NEBText>("createMessage");
}

// Must run before anything can answer. A non-null iMsg marks a request still waiting for its
// answer, and iCreateSent starts false so that closing the dialog counts as a cancel.
void NEBBorealisAccount::store(const std::shared_ptr<NEBModule>& module, const NEBStateMessagePtr& stateMsg,
                               const std::string& stateComplete, const std::string& stateProgress,
                               const std::string& stateError, const std::string& stateCancel) {
    iModule = module;
    iMsg = stateMsg;
    iStateComplete = stateComplete;
    iStateProgress = stateProgress;
    iStateError = stateError;
    iStateCancel = stateCancel;
    iCreateSent = false;
}

// The dialog is not shown here: it opens only when the captcha image has loaded, so a failure up
// to then is answered without the user seeing a dialog.
void NEBBorealisAccount::runCreate(const std::shared_ptr<NEBModule>& module, const NEBStateMessagePtr& stateMsg,
                                   const std::string& stateComplete, const std::string& stateProgress,
                                   const std::string& stateError, const std::string& stateCancel) {
    store(module, stateMsg, stateComplete, stateProgress, stateError, stateCancel);
    for (const auto& field : {iPasswordField, iPassword2Field, iEmailField, iFirstNameField, iLastNameField, iCaptchaField})
        clearField(field);
    if (iCreateMessage) {
        iCreateMessage->set_text("");
        iCreateMessage->refreshGraphics();
    }
    // Kept as a member because createPressed sends the account request through the same client.
    iBorealis = NEBObject::create<NEBBorealis>();
    // Stays in force across the captcha request and the image download, and is ended by whichever
    // branch of stateMessage finishes or fails that stretch.
    startBusy();
    iBorealis->generateCaptcha(std::make_shared<NEBStateMessage>(kSelCaptchaGenerated, sharedAs<NEBObject>()),
                               {NEBBorealisStates::STATE_COMPLETE});
}

// Nothing is sent before the user presses OK, so the client is created only then, in stateMessage.
void NEBBorealisAccount::runDelete(const std::shared_ptr<NEBModule>& module, const NEBStateMessagePtr& stateMsg,
                                   const std::string& stateComplete, const std::string& stateProgress,
                                   const std::string& stateError, const std::string& stateCancel) {
    store(module, stateMsg, stateComplete, stateProgress, stateError, stateCancel);
    clearField(iDelPasswordField);
    clearField(iDelEmailField);
    if (!iDeleteDialog) throwNullReference("delete dialog of module \"nebBorealisAccountDialog\"");
    iDeleteDialog->runModal(sharedAs<NEBObject>(), kSelDelDone, NEBDialog::RESPONSE_OK, NEBDialog::RESPONSE_CANCEL,
                            NEBDialog::RESPONSE_OTHER);
}

// A press is ignored when no request is waiting or when a creation has already been sent, so a
// double click creates one account request. It returns false in either case.
bool NEBBorealisAccount::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    if (message->get_selector() == SELECTOR_CREATE && iMsg && !iCreateSent) createPressed();
    return false;
}

void NEBBorealisAccount::createPressed() {
    const std::string password = fieldText(iPasswordField);
    const std::string password2 = fieldText(iPassword2Field);
    if (password.empty() || password != password2) {
        // Two empty fields give the "no password" text. "" against "x", or "a" against "b", gives
        // "not equal".
        const char* key = password.empty() && password2.empty() ? KEY_NO_PASSWORD : KEY_NOT_EQUAL;
        const std::string text = NEBLocale::getStringForKey(key);
        try {
            NEBAlert::info(sharedAs<NEBObject>(), "", text, "", "", "", NEBAlert::OK_TITLE);
        } catch (const aeris::TypeError&) {
            // Without the framework's alert module the dialog says it itself.
            if (iCreateMessage) {
                iCreateMessage->set_text(text);
                iCreateMessage->refreshGraphics();
            }
        }
        // The dialog stays open and iCreateSent stays false, so the user can correct the fields
        // and press again, or still cancel.
        return;
    }
    // Taken before the dialog closes: its end deletes the module with the fields.
    iSentEmail = fieldText(iEmailField);
    iSentFirstName = fieldText(iFirstNameField);
    iSentLastName = fieldText(iLastNameField);
    const std::string captcha = fieldText(iCaptchaField);
    // Has to be set before stopModal: the dialog's end arrives as "done", and with the flag still
    // false that branch would answer cancel and let go of both iMsg and iBorealis, which are
    // needed below.
    iCreateSent = true;
    // Holds this object while the dialog's end deletes the module that contains it.
    const auto self = sharedAs<NEBBorealisAccount>();
    if (iCreateDialog) iCreateDialog->stopModal("");
    startBusy();
    // The client is still there because deleteModule leaves iBorealis alone. The password and
    // captcha text are locals, needed for this call only, while the email and names are members
    // because the final answer reports them.
    iBorealis->createAccount(iSentEmail, password, iSentFirstName, iSentLastName, true, {}, iCaptcha_id, captcha,
                             std::make_shared<NEBStateMessage>(kSelAccountCreated, self),
                             {NEBBorealisStates::STATE_CREATED});
}

// Chosen by selector first, then by state. A state that a branch does not name, such as progress,
// is taken as handled and changes nothing, so the flow waits for the next message.
bool NEBBorealisAccount::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    // Keeps the object alive to the end of this method, since deleteModule may drop the module's
    // hold on it.
    const auto self = sharedAs<NEBBorealisAccount>();
    // Data that is not a map gives an empty XML, which the helpers above read as missing elements.
    const aeris::XML result = [&] {
        const aeris::Value data = message->get_data();
        return data.isMap() ? data["result"].asXML() : aeris::XML();
    }();
    if (selector == kSelCaptchaGenerated) {
        if (state == NEBBorealisStates::STATE_COMPLETE) {
            iCaptchaImage = NEBObject::create<NEBImage>();
            const aeris::XML captcha = accountEntry(result, "captcha");
            iCaptcha_id = accountChildText(captcha, "captcha_id");
            const std::string uri = accountChildText(captcha, "uri");
            // The server names the image: only a verified download, never a local file.
            if (uri.rfind("https://", 0) != 0) {
                endBusy();
                answer(iStateError);
                deleteModule();
                return true;
            }
            iCaptchaImage->initFromURL(uri, std::make_shared<NEBStateMessage>(kSelCaptchaLoaded, sharedAs<NEBObject>()));
        } else if (state == NEBBorealisStates::STATE_ERROR) {
            endBusy();
            answer(iStateError, result, true);
            deleteModule();
        }
        return true;
    }
    if (selector == kSelCaptchaLoaded) {
        if (state == NEBImage::STATE_LOADED) {
            // The busy mark is ended before the modal dialog opens, since the user has to be able
            // to work in it.
            endBusy();
            if (iCaptchaImageView) {
                iCaptchaImageView->set_image(iCaptchaImage);
                iCaptchaImageView->initGraphics();
                iCaptchaImageView->refreshGraphics();
            }
            if (!iCreateDialog) throwNullReference("create dialog of module \"nebBorealisAccountDialog\"");
            iCreateDialog->runModal(self, kSelDone, NEBDialog::RESPONSE_OK, NEBDialog::RESPONSE_CANCEL,
                                    NEBDialog::RESPONSE_OTHER);
        } else if (state == NEBImage::STATE_ERROR) {
            endBusy();
            answer(iStateError);
            deleteModule();
        }
        return true;
    }
    if (selector == kSelDone) {
        // Any end but a sent creation answers as a cancel, so the requester always hears once.
        if (!iCreateSent) answer(iStateCancel);
        // After a sent creation the module goes while the request is still running, so the
        // account_created branch can rely on the iSent members but not on the fields.
        deleteModule();
        return true;
    }
    if (selector == kSelAccountCreated) {
        if (state == NEBBorealisStates::STATE_CREATED) {
            endBusy();
            // Filled in before answer, which gives up iMsg and sends it.
            if (iMsg) {
                aeris::Value data = iMsg->get_data();
                data.set("email", aeris::Value(iSentEmail));
                data.set("firstname", aeris::Value(iSentFirstName));
                data.set("lastname", aeris::Value(iSentLastName));
            }
            answer(iStateComplete);
        } else if (state == NEBBorealisStates::STATE_ERROR) {
            endBusy();
            answer(iStateError, result, true);
        }
        return true;
    }
    if (selector == kSelDelDone) {
        if (state == NEBDialog::RESPONSE_OK) {
            startBusy();
            const std::string email = fieldText(iDelEmailField);
            iBorealis = NEBObject::create<NEBBorealis>();
            // deleteAccount asks for a ticket, so the credentials typed by the user must be set on
            // the new client first. The fields are still readable because the module is kept until
            // the reply.
            iBorealis->setAccountInfo(email, fieldText(iDelPasswordField));
            iBorealis->deleteAccount(email, std::make_shared<NEBStateMessage>(kSelAccountDeleted, sharedAs<NEBObject>()),
                                     {NEBBorealisStates::STATE_DELETED});
        } else {
            answer(iStateCancel);
            deleteModule();
        }
        return true;
    }
    if (selector == kSelAccountDeleted) {
        if (state == NEBBorealisStates::STATE_DELETED) {
            endBusy();
            answer(iStateComplete);
            deleteModule();
        } else if (state == NEBBorealisStates::STATE_ERROR) {
            endBusy();
            answer(iStateError, result, true);
            deleteModule();
        }
        return true;
    }
    return false;
}

// Answers at most once: the message is moved out first, so a second or nested call finds iMsg null
// and returns. With `withError`, <code>5</code> in the result becomes errorCode "5", and a missing
// element becomes "". Sending comes last, after the members have been given up, because the
// receiver may act at once.
void NEBBorealisAccount::answer(const std::string& state, const aeris::XML& error, bool withError) {
    if (!iMsg) return;
    const NEBStateMessagePtr msg = std::move(iMsg);
    iMsg = nullptr;
    if (withError) {
        aeris::Value data = msg->get_data();
        data.set("errorCode", aeris::Value(accountChildText(error, "code")));
        data.set("errorDescription", aeris::Value(accountChildText(error, "description")));
    }
    // The client that answered is still on the stack: it is let go on a later turn.
    if (auto client = std::move(iBorealis)) aeris::MainLoop::instance()->schedule(0, [client] {});
    msg->set_state(state);
    msg->send();
}

// Can be called repeatedly: iModule is moved out before the module is deleted, so a nested call
// does not delete it twice. iMsg, iBorealis and the iSent values are untouched, which lets a
// running creation still be answered.
void NEBBorealisAccount::deleteModule() {
    if (auto module = std::move(iModule)) module->deleteModule();
    // The dialogs keep their last answer, addressed to this object: the parts are let go
    // (on a later turn, a dialog may still be ending) so that nothing holds the other.
    auto parts = std::make_shared<std::vector<NEBObjectPtr>>(std::vector<NEBObjectPtr>{
        iEmailField, iDelEmailField, iFirstNameField, iLastNameField, iPasswordField, iPassword2Field,
        iDelPasswordField, iCreateDialog, iDeleteDialog, iCaptchaImageView, iCaptchaImage, iCaptchaField,
        iCreateMessage});
    // From here on the fields read as empty, so anything still needed from them must have been
    // copied before.
    iEmailField = iDelEmailField = iFirstNameField = iLastNameField = iPasswordField = iPassword2Field =
        iDelPasswordField = iCaptchaField = nullptr;
    iCreateDialog = iDeleteDialog = nullptr;
    iCaptchaImageView = nullptr;
    iCaptchaImage = nullptr;
    iCreateMessage = nullptr;
    // The empty function matters only for its capture, which holds the parts until the main loop
    // has run and discarded it.
    aeris::MainLoop::instance()->schedule(0, [parts] {});
}

// Counts this object's own marks, and does so even when there is no application to tell.
void NEBBorealisAccount::startBusy() {
    ++iBusy;
    if (auto app = NEBApplication::get_instance()) app->startBusy();
}

// Does nothing at zero, so a surplus call cannot end a busy mark that other code has set on the
// application.
void NEBBorealisAccount::endBusy() {
    if (iBusy == 0) return;
    --iBusy;
    if (auto app = NEBApplication::get_instance()) app->endBusy();
}

}  // namespace neb
