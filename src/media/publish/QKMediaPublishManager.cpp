/*
 * Takes files through one publishing run and reports the result to the caller's state message.
 * setup() makes the target object and asks about authentication; the reply either shows the
 * target's own page or goes straight to startPublishing(), which locks the orientation, shows the
 * info panel and starts the formatting. From there the target object drives the run with
 * "publishing" messages, which stateMessage() passes to publishingAnswer(). The paths that finish
 * a run take the views down with endPublishing() and then call answer(), which sends at most one
 * final state. iIsPublishing decides whether messages and questions use the info panel or an
 * alert.
 */
#include "media/publish/QKMediaPublishManager.h"

#include "media/publish/QKPublishTarget.h"
#include "media/publish/QKPublishTargetObject.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/view/NEBText.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewStack.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKProgressView.h"
#include "utils/QKOrientationLock.h"

namespace media::publish {

namespace {

using TO = QKPublishTargetObject;

std::string localized(const char* key) { return neb::NEBLocale::getStringForKey(key); }

// Accepts null and views without a parent, so the clean-up paths can call it repeatedly without
// tracking what is on screen.
void detach(const std::shared_ptr<neb::NEBView>& view) {
    if (view && view->get_superview()) view->removeFromSuperview();
}

}  // namespace

// Gives null without a dispatcher, for an unknown name, and for an object that isn't a view.
// Layout parts are therefore optional, and callers have to test the result.
std::shared_ptr<neb::NEBView> QKMediaPublishManager::layoutView(const std::string& name) const {
    return iRefDispatcher ? std::dynamic_pointer_cast<neb::NEBView>(iRefDispatcher->getReference(aeris::Value(name)))
                          : nullptr;
}

std::shared_ptr<neb::NEBView> QKMediaPublishManager::mainView() const { return layoutView("mainView"); }

std::string QKMediaPublishManager::layoutText(const std::string& name) const {
    auto text = std::dynamic_pointer_cast<neb::NEBText>(layoutView(name));
    return text ? text->get_text() : std::string();
}

void QKMediaPublishManager::setText(const std::string& name, const std::string& value) {
    auto text = std::dynamic_pointer_cast<neb::NEBText>(layoutView(name));
    if (!text) return;
    text->set_text(value);
    text->refreshGraphics();
}

void QKMediaPublishManager::switchPage(int page) {
    iPage = page;
    if (auto stack = std::dynamic_pointer_cast<neb::NEBViewStack>(layoutView("uploadStateViewstack")))
        stack->switchToView(aeris::Value(page), false);
}

void QKMediaPublishManager::busy(bool on) {
    auto info = layoutView("infoView");
    if (!info) return;
    if (on) {
        ui::QKProgressView::sendStartBusyMessage(info);
    } else {
        ui::QKProgressView::sendEndBusyMessage(info);
    }
}

void QKMediaPublishManager::answer(const char* state) {
    // One answer a run, whichever way it ends.
    if (iAnswered || !iStateMsg) return;
    // Set before sending, so that a call coming back in from the receiver during send() stops at
    // the test above.
    iAnswered = true;
    // The receiver may drop its last reference to this manager when it gets the answer; the local
    // pointer keeps the object alive until send() returns.
    auto protector = sharedAs<QKMediaPublishManager>();
    iStateMsg->set_state(state);
    iStateMsg->send();
}

void QKMediaPublishManager::setup(const std::shared_ptr<ui::QKBaseContainerView>& container,
                                  const std::shared_ptr<QKPublishTarget>& target, std::vector<aeris::Value> files,
                                  int formatIndex, const std::shared_ptr<neb::NEBStateMessage>& stateMsg,
                                  const std::string& storeRoot) {
    // Stored first, because the branch for an unavailable target already answers through it.
    iStateMsg = stateMsg;
    if (iStateMsg) iStateMsg->set_sender(sharedAs<neb::NEBObject>());
    iCurrentPublishTarget = target;
    // This copy has to be made before the list is moved into the target object further down.
    iFilesToPublish = files;
    iContainer = container;
    // Takes the panel out of the layout's own parent; showInfoPanel() adds it to the container
    // when it is needed.
    detach(layoutView("infoView"));
    if (!target || !target->available()) {
        // The run is over before the alert appears. The alert gets no reply message, so its OK
        // doesn't lead to the "alertPanel" branch of stateMessage() and a second ending.
        answer(PUBLISHING_CANCELED);
        if (container)
            ui::QKAlertPanelModule::showAlert(
                nullptr, container, nullptr,
                localized("$$$/QKMediaPublishManager/Publish target not available on this device=Publish target not "
                          "available on this device"),
                "", "", ui::QKAlertPanelModule::OK_TITLE);
        return;
    }
    if (container) attachToView(container);
    iCurrentPublishTargetObject = target->createPublishTargetObject(std::move(files));
    iCurrentPublishTargetObject->set_storeRoot(storeRoot);
    // The selector "publishing" is what stateMessage() uses to send the object's reports to
    // publishingAnswer(); the two strings have to match.
    iCurrentPublishTargetObject->set_stateMsg(
        std::make_shared<neb::NEBStateMessage>("publishing", sharedAs<neb::NEBObject>(), "None"));
    // A negative index counts as 0, as one beyond the last does.
    iCurrentPublishTargetObject->setupConverter(target->clampFormatIndex(formatIndex));
    if (std::dynamic_pointer_cast<QKPublishOpenInTarget>(target))
        setText("stateText", localized("$$$/QKMediaPublishManager/Formatting File...=Formatting File..."));
    // Comes last, because the answer can lead straight to doFormatting(), which needs the
    // converter and the state message in place.
    requestAuthentication();
}

void QKMediaPublishManager::attachToView(const std::shared_ptr<neb::NEBView>& view) {
    auto main = mainView();
    if (!main || !view) return;
    view->addSubview(main);
    main->moveTo(0, 0);
    main->sizeTo(view->get_width(), view->get_height());
}

// The result doesn't come back as a return value but as a "needsAuthentication" message, handled
// in authenticationAnswer().
void QKMediaPublishManager::requestAuthentication() {
    if (!iCurrentPublishTargetObject) return;
    iCurrentPublishTargetObject->needsAuthentication(
        std::make_shared<neb::NEBStateMessage>("needsAuthentication", sharedAs<neb::NEBObject>(), "None"));
}

void QKMediaPublishManager::setupPublishTargetUI() {
    if (iCurrentPublishTargetObject) iCurrentPublishTargetObject->setupUI(mainView());
}

void QKMediaPublishManager::startPublishing() {
    // Two paths lead here, a finished authentication and the target's request to begin. The flag
    // keeps a second request from taking another lock and formatting twice.
    if (!iCurrentPublishTargetObject || iIsPublishing) return;
    auto protector = sharedAs<QKMediaPublishManager>();
    // The token is kept for endPublishing(), which hands this lock back.
    iLockToken = utils::QKOrientationLock::instance()->acquire(utils::QKOrientationLock::LOCK_ASPECT_RATIO_CURRENT);
    iCurrentPublishTargetObject->targetObjectWillPublish();
    switchPage(PAGE_PROGRESS);
    showInfoPanel();
    busy(true);
    // Has to be set before doFormatting(). An answer arriving during that call would otherwise be
    // treated as one from before the run: progress would be ignored and an error would open an
    // alert.
    iIsPublishing = true;
    iCurrentPublishTargetObject->doFormatting();
}

bool QKMediaPublishManager::showInfoPanel() {
    auto info = layoutView("infoView");
    if (!iContainer || !info) return false;
    // Already up for a question asked before the run: it stays, without a second fade.
    const bool shown = info->get_superview() == iContainer;
    // The backdrop is added first and the panel after it, so the panel lies on top and both lie
    // above whatever the container already shows.
    if (auto backdrop = layoutView("backgroundView")) {
        detach(backdrop);
        backdrop->moveTo(0, 0);
        backdrop->sizeTo(iContainer->get_width(), iContainer->get_height());
        iContainer->addSubview(backdrop);
    }
    detach(info);
    iContainer->addSubview(info);
    // Centred across and placed above the bottom edge. In a container of 1000 by 800, a panel of
    // 400 by 200 goes to x = 300 and y = 600 less the margin.
    info->moveTo((iContainer->get_width() - info->get_width()) / 2,
                 iContainer->get_height() - info->get_height() - INFO_BOTTOM_MARGIN);
    if (!shown) {
        info->set_alpha(0);
        ui::QKBaseContainerView::transitionView("publishInfoView", info, sharedAs<neb::NEBObject>(),
                                                ui::QKBaseContainerView::TRANSITION_ALPHA, 1.0, aeris::Value::null(), 500,
                                                true);
    }
    return true;
}

// Can be called without a run and more than once: the lock is released only while iIsPublishing is
// set, and the views are detached only if they have a parent.
void QKMediaPublishManager::endPublishing() {
    auto protector = sharedAs<QKMediaPublishManager>();
    if (iIsPublishing) {
        try {
            utils::QKOrientationLock::instance()->release(nullptr, iLockToken);
        } catch (...) {
            // Taken away by someone else already.
        }
    }
    iIsPublishing = false;
    iLockToken = 0;
    if (iCurrentPublishTargetObject && iCurrentPublishTargetObject->wantsUI()) iCurrentPublishTargetObject->removeUI();
    busy(false);
    detach(layoutView("infoView"));
    detach(layoutView("rootView"));
    detach(layoutView("backgroundView"));
    detach(mainView());
}

// The target object stops first, then the views go, and the caller is told last, since it may
// react at once by dropping this manager.
void QKMediaPublishManager::cancelPublishing() {
    if (iCurrentPublishTargetObject) iCurrentPublishTargetObject->cancel();
    endPublishing();
    answer(PUBLISHING_CANCELED);
}

void QKMediaPublishManager::showMessage(const std::string& text, const std::string& title) {
    busy(false);
    // Within a run the text goes to the panel's error page and the title isn't used. The run stays
    // open, with its orientation lock, until "dismissErrorDialog" arrives.
    if (iIsPublishing) {
        switchPage(PAGE_ERROR);
        setText("errorMessageText", text);
        return;
    }
    const std::string shownTitle = title.empty() ? localized("$$$/QKMediaManager/LostConnection=Lost Connection") : title;
    // The alert's answer comes back under the selector "alertPanel", where stateMessage() ends the
    // run as cancelled.
    auto reply = std::make_shared<neb::NEBStateMessage>("alertPanel", sharedAs<neb::NEBObject>(), "None");
    auto alert = iContainer ? ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), iContainer, nullptr,
                                                                shownTitle, text, "", ui::QKAlertPanelModule::OK_TITLE,
                                                                reply)
                            : nullptr;
    // Nowhere to ask: the run ends as the alert's OK would end it.
    if (!alert) {
        endPublishing();
        answer(PUBLISHING_CANCELED);
    }
}

void QKMediaPublishManager::showConfirmation(const aeris::Value& title, const aeris::Value& text) {
    busy(false);
    // A question before the run (a target's own page asking, say, about a clash) is asked on
    // the info panel's question page too, above that page: its buttons name the answers.
    if (iIsPublishing || showInfoPanel()) {
        switchPage(PAGE_CONFIRM);
        // A value that isn't a string leaves the text already on the page, whereas the alert
        // further down uses its own default wording.
        if (text.isString()) setText("confirmMessageText", text.asString());
        if (title.isString()) setText("confirmMessageTitle", title.asString());
        return;
    }
    const std::string shownTitle =
        title.isString() ? title.asString()
                         : localized("$$$/qkmediapublishmanager/text/text/Confirm Publishing=Confirm Publishing");
    const std::string shownText =
        text.isString() ? text.asString() : localized("$$$/qkmediapublishmanager/text/text/Confirm Message=Confirm Message");
    auto reply = std::make_shared<neb::NEBStateMessage>("alertPanelConfirmation", sharedAs<neb::NEBObject>(), "None");
    auto alert = iContainer ? ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), iContainer, nullptr,
                                                                shownTitle, shownText, ui::QKAlertPanelModule::CANCEL_TITLE,
                                                                ui::QKAlertPanelModule::OK_TITLE, reply)
                            : nullptr;
    // With nowhere to ask, the question is answered with no, so the sender isn't left waiting.
    if (!alert) confirmAnswer(false, false);
}

void QKMediaPublishManager::confirmAnswer(bool yes, bool busyAgain) {
    switchPage(PAGE_PROGRESS);
    if (busyAgain) busy(true);
    // Taken out of the member before sending, because the reply may bring up the next question,
    // which stores its own message there; clearing it afterwards would lose that one. A second tap
    // finds nothing pending and sends nothing.
    if (auto pending = std::move(iConfirmStateMsg)) {
        iConfirmStateMsg = nullptr;
        pending->set_state(yes ? STATE_CONFIRM_YES : STATE_CONFIRM_NO);
        pending->send();
    }
}

bool QKMediaPublishManager::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Several branches end in answer(), whose receiver may let go of this manager while the method
    // is still running.
    auto protector = sharedAs<QKMediaPublishManager>();
    const std::string& selector = message->get_selector();
    if (selector == "cancelPublishing") {
        cancelPublishing();
    } else if (selector == "dismissErrorDialog") {
        endPublishing();
        answer(PUBLISHING_CANCELED);
    } else if (selector == "confirmDialogOk") {
        // Yes starts the busy display again, as work goes on; no leaves it off. The
        // "alertPanelConfirmation" branch of stateMessage() does the same for the alert.
        confirmAnswer(true, true);
    } else if (selector == "confirmDialogCancel") {
        confirmAnswer(false, false);
    } else {
        return neb::NEBModule::controlMessage(message);
    }
    return true;
}

void QKMediaPublishManager::authenticationAnswer(const std::string& state) {
    if (state == TO::STATE_AUTHENTICATED) {
        // With a page of its own the target isn't published yet: the run waits until the object
        // reports STATE_PUBLISH_BEGIN. Without one it starts at once.
        if (iCurrentPublishTargetObject && iCurrentPublishTargetObject->wantsUI()) {
            setupPublishTargetUI();
        } else {
            startPublishing();
        }
    } else if (state == TO::STATE_ERROR) {
        showMessage(localized("$$$/QKMediaPublishManager/CheckNetwork=Please check your connection and try again."));
    } else if (state == TO::STATE_CANCEL) {
        endPublishing();
        answer(PUBLISHING_CANCELED);
    }
}

void QKMediaPublishManager::publishingAnswer(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    const aeris::Value data = message->get_data();
    if (state == TO::STATE_COMPLETE) {
        endPublishing();
        answer(PUBLISHING_COMPLETE);
    } else if (state == TO::STATE_ERROR) {
        const aeris::Value& text = data.get("error");
        // An empty error text counts as none, so the user sees the general wording and not a blank
        // message.
        const bool given = text.isString() && !text.asString().empty();
        // Applies only before a run. During one, the info panel is up and shows the error on its
        // own page.
        if (!iIsPublishing && iCurrentPublishTargetObject && iCurrentPublishTargetObject->wantsUI()) {
            // An error of the object's own page: the page goes, the alert says why.
            if (iCurrentPublishTargetObject) iCurrentPublishTargetObject->removeUI();
            detach(mainView());
        }
        showMessage(given ? text.asString() : localized("$$$/QKMediaPublishManager/UnknownError=Unknown Error"));
    } else if (state == TO::STATE_CONFIRMATION) {
        // Stored before the question is shown, because showConfirmation() answers immediately when
        // it can't open an alert and needs the message by then.
        iConfirmStateMsg = data.get("message").asObject<neb::NEBStateMessage>();
        showConfirmation(data.get("title"), data.get("text"));
    } else if (state == TO::STATE_CANCEL) {
        cancelPublishing();
    } else if (state == TO::STATE_PUBLISH_BEGIN) {
        // The target's own page asks for the start this way; startPublishing() ignores the request
        // if a run is already on.
        startPublishing();
    } else if (state == TO::STATE_PROGRESS && iIsPublishing) {
        const double total = data.get("bytesTotal").asNumber();
        // Avoids a division by zero while the size is unknown; the text then stays as it was. The
        // percentage is cut, not rounded: 512 of 2048 bytes gives "25 %", and 1999 of 2000 gives
        // "99 %".
        if (total > 0) {
            const int percent = int(data.get("bytesLoaded").asNumber() * 100 / total);
            setText("progressText", std::to_string(percent) + " %");
        }
    }
}

// The selectors are the names given to the reply messages created in this class, so renaming one
// means changing both places. Unknown selectors go on to the base class.
bool QKMediaPublishManager::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    auto protector = sharedAs<QKMediaPublishManager>();
    const std::string& selector = message->get_selector();
    if (selector == "alertPanel" || selector == "alert") {
        endPublishing();
        answer(PUBLISHING_CANCELED);
    } else if (selector == "alertPanelConfirmation") {
        const bool ok = message->get_state() == "responseOk";
        confirmAnswer(ok, ok);
    } else if (selector == "publishing") {
        publishingAnswer(message);
    } else if (selector == "needsAuthentication") {
        authenticationAnswer(message->get_state());
    } else {
        return neb::NEBModule::stateMessage(message);
    }
    return true;
}

void QKMediaPublishManager::postCreate() {
    neb::NEBModule::postCreate();
    // The attribute is optional. Without it the dispatcher stays null, and each layout lookup
    // gives null.
    if (!iXML.isNull() && iXML.hasAttribute("refDispatcher"))
        iRefDispatcher = std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(
            neb::NEBCoreUtils::getObjectForID(iXML.attribute("refDispatcher")));
    if (iRefDispatcher) iRefDispatcher->set_delegate(sharedAs<neb::NEBObject>());
}

void QKMediaPublishManager::moduleDidInit() {
    neb::NEBModule::moduleDidInit();
    // The main view stays off screen until setup() puts it into a container with attachToView().
    detach(mainView());
}

void QKMediaPublishManager::moduleWillTerminate() {
    if (iCurrentPublishTargetObject) {
        // Taken away before cancel(), so that the object has no state message through which to
        // report back into a module that is shutting down.
        iCurrentPublishTargetObject->set_stateMsg(nullptr);
        // An object whose run has ended and been answered needs no cancel; one still waiting on
        // authentication or its own page does.
        if (iIsPublishing || !iAnswered) iCurrentPublishTargetObject->cancel();
    }
    endPublishing();
    // Deleted after endPublishing() has detached them, while the dispatcher can still find them by
    // name.
    for (const char* name : {"mainView", "infoView", "backgroundView"})
        if (auto view = layoutView(name)) view->deleteView();
    if (iRefDispatcher) iRefDispatcher->set_delegate(nullptr);
    neb::NEBModule::moduleWillTerminate();
}

}  // namespace media::publish
