/*
 * Runs two commands that start in execute and then wait for a message to end them. The sign-in
 * hands the host a reply message made with the command itself, and the answer comes back through
 * stateMessage. The picture command registers for a broadcast, which reaches it through
 * controlMessage. Both act on the application through the hooks of QKDocumentCommandHost and pass
 * over a hook that is unset.
 */
#include "gallery/QKServiceCommands.h"

#include "aeris/display/BitmapData.h"
#include "media/QKServiceClient.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"

namespace gallery {

void QKDocumentCloudSigninCommand::construct(const aeris::XML& xml) {
    QKDocumentCommand::construct(xml);
    iClient = media::QKServiceClientManager::getServiceClient("skyvault");
}

void QKDocumentCloudSigninCommand::execute() {
    auto& host = QKDocumentCommandHost::hooks();
    // Signed in, or nothing to sign in with: the target hears of the end at once.
    if (!iClient || iClient->isServiceClientAuthenticated() || !host.authenticate) {
        finished();
        return;
    }
    auto reply = std::make_shared<neb::NEBStateMessage>(SELECTOR_AUTHENTICATION, sharedAs<neb::NEBObject>(), "None");
    // Set before the call, so an answer delivered while authenticate is still running is not
    // dropped as a late one.
    iWaiting = true;
    host.authenticate(iClient, reply, PANEL_NAME);
}

void QKDocumentCloudSigninCommand::cancel() {
    if (iWaiting) {
        // Cleared first, so an answer set off by closing the sign-in is swallowed by stateMessage.
        iWaiting = false;
        if (auto& cancelSignIn = QKDocumentCommandHost::hooks().cancelAuthentication) cancelSignIn();
    }
    QKDocumentCommand::cancel();
}

bool QKDocumentCloudSigninCommand::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() != SELECTOR_AUTHENTICATION) return false;
    // An answer after a cancel reaches nobody.
    if (!iWaiting || hasFinished()) return true;
    iWaiting = false;
    // Any other state leaves the panels open but still finishes the command.
    if (message->get_state() == media::QKServiceClient::STATE_COMPLETE) {
        if (auto& close = QKDocumentCommandHost::hooks().closePanels) close();
    }
    finished();
    return true;
}

void QKBitmapDataRecoveringCommand::execute() {
    neb::NEBMessage::registerForBroadcast(SELECTOR_CONTEXT_LOST_HANDLED, sharedAs<neb::NEBObject>());
    iRegistered = true;
}

bool QKBitmapDataRecoveringCommand::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() != SELECTOR_CONTEXT_LOST_HANDLED) return false;
    return onContextLostHandled(message);
}

bool QKBitmapDataRecoveringCommand::onContextLostHandled(const std::shared_ptr<neb::NEBControlMessage>&) {
    // Opened once: a second broadcast before the end finds the run over.
    if (hasFinished() || !iCommandMessage) return true;
    auto bitmap = iCommandMessage->getValue("bitmapData").asObject<aeris::BitmapData>();
    // A message without this value counts as not blank.
    const aeris::Value blank = iCommandMessage->getValue("isBlankDocument");
    const bool isBlankDocument = !blank.isNullOrUndefined() && blank.asBool();
    auto& open = QKDocumentCommandHost::hooks().openModelWithBitmap;
    // With no bitmap or no hook nothing opens, yet the command still finishes and gives up its
    // registration.
    if (bitmap && open) open(bitmap, isBlankDocument);
    finished();
    return true;
}

void QKBitmapDataRecoveringCommand::finished() {
    if (hasFinished()) return;
    // False when execute never ran, so only a registration really made is undone.
    if (iRegistered) {
        iRegistered = false;
        neb::NEBMessage::unregisterForBroadcast(SELECTOR_CONTEXT_LOST_HANDLED, sharedAs<neb::NEBObject>());
    }
    QKCommand::finished();
}

void QKBitmapDataRecoveringCommand::dispose() { QKCommand::dispose(); }

}  // namespace gallery
