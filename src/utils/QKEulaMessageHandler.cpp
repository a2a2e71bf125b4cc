/*
 * Runs the agreement dialog from the selectors its panel sends back. showDialog opens the panel
 * with this handler as target; controlMessage then opens a legal page, grows the dialog or sends
 * an answer through dispatchState. What a press on decline means depends on iExpanded, which is
 * set when the grow transition reports its end and not by the press itself.
 */
#include "utils/QKEulaMessageHandler.h"

#include "aeris/core/ClassState.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "utils/QKDialogPanelHost.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKUtils.h"

namespace utils {

namespace {

const aeris::ClassState::Entry kQKEulaMessageHandlerState(&QKEulaMessageHandler::resetForTesting);

}  // namespace

std::shared_ptr<QKEulaMessageHandler> QKEulaMessageHandler::instance() {
    // Made on first use, so the call after a reset gets a new handler that is not expanded.
    if (!cInstance) cInstance = std::make_shared<QKEulaMessageHandler>();
    return cInstance;
}

void QKEulaMessageHandler::showDialog(const std::shared_ptr<QKDialogPanelHost>& host,
                                      const std::shared_ptr<neb::NEBStateMessage>& stateMessage) {
    // Both are stored before the panel opens, so a message arriving during the opening already
    // finds them. The text follows the opening because it goes to an object of the panel's layout.
    iContainerView = host;
    iStateMessage = stateMessage;
    host->openDialog(MODULE_ID, sharedAs<neb::NEBMessageHandler>());
    host->setObjectText(MODULE_ID, "textDetail", getDetailText());
}

void QKEulaMessageHandler::hideDialog() {
    // Moving the pointer out empties the member first, so a second call does nothing and the
    // handler no longer holds the host.
    if (const auto host = std::move(iContainerView)) host->closeDialog(MODULE_ID);
}

void QKEulaMessageHandler::dispatchState(const std::string& state) {
    if (!iStateMessage) return;
    iStateMessage->set_state(state);
    iStateMessage->send();
}

bool QKEulaMessageHandler::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == SELECTOR_EULA || selector == SELECTOR_OPP) {
        const bool eula = selector == SELECTOR_EULA;
        aeris::navigateToURL(
            aeris::URLRequest(QKUtils::localized(eula ? "$$$/GoURL/Eula=https://www.orvane.example/legal/eula"
                                                      : "$$$/GoURL/Opp=https://www.orvane.example/legal/privacy")));
        return true;
    }
    if (selector == SELECTOR_DECLINE) {
        // Before expansion a press only asks for the growth, and SELECTOR_EXPAND comes back when
        // that ends. Without a host nothing grows, yet the message still counts as handled.
        if (iExpanded)
            dispatchState(STATE_DECLINED);
        else if (iContainerView)
            iContainerView->growDialog(MODULE_ID, EXPAND_HEIGHT, TRANSITION_DURATION, SELECTOR_EXPAND);
        return true;
    }
    if (selector == SELECTOR_EXPAND) {
        iExpanded = true;
        if (iContainerView) {
            iContainerView->setObjectVisible(MODULE_ID, "actionTextRequired", true);
            iContainerView->setObjectText(MODULE_ID, "buttonDecline",
                                          QKUtils::localized("$$$/QKEulaMessageHandler/button/title/Quit=Quit App"));
        }
        return true;
    }
    if (selector == SELECTOR_ACCEPT) {
        // The panel is closed before the answer goes out, so whatever the receiver does in reply
        // runs with the agreement gone. Declining sends its answer with the dialog left open.
        hideDialog();
        dispatchState(STATE_ACCEPTED);
        return true;
    }
    // Tells the caller that the selector is not one of this dialog's.
    return false;
}

std::string QKEulaMessageHandler::getDetailText() const {
    if (QKMetrionWrapper::isApplicationBundle())
        return QKUtils::localized(
            "$$$/QKEulaMessageHandler/EulaGlobalDetailText=I have read and agree to the Orvane Tapline (Montagio, "
            "Showcast, Notiva, Chromatix, Pictorix Go, Wirefox) End User License Agreement and Online Privacy Policy.");
    return QKUtils::localized(
        "$$$/QKEulaMessageHandler/EulaLocalDetailText=I have read and agree to the Orvane Pictorix Go End User License "
        "Agreement and Online Privacy Policy.");
}

}  // namespace utils
