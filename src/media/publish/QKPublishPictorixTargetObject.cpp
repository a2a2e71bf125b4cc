/*
 * Answers a publishing request in two steps: doPublishing posts "initCrypto" to this same object,
 * and stateMessage turns its arrival into the error that ends the run.
 */
#include "media/publish/QKPublishPictorixTargetObject.h"

#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"

namespace media::publish {

QKPublishPictorixTargetObject::QKPublishPictorixTargetObject() = default;

void QKPublishPictorixTargetObject::doSetupUI() { validatePublishing(); }

// Nothing to check until a transfer exists.
void QKPublishPictorixTargetObject::validatePublishing() {}

// Neither the index nor the data is used. The error is raised from the message's handler, not from
// inside this call.
void QKPublishPictorixTargetObject::doPublishing(int, const aeris::Value&) {
    auto step = std::make_shared<neb::NEBStateMessage>("initCrypto", sharedAs<neb::NEBObject>(), "None");
    step->sendLater(0);
}

// Claims messages from the two input fields; any other selector is reported as not handled.
bool QKPublishPictorixTargetObject::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector != "ip" && selector != "password") return false;
    validatePublishing();
    return true;
}

bool QKPublishPictorixTargetObject::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_selector() != "initCrypto") return QKPublishTargetObject::stateMessage(message);
    // No transfer is defined: the run ends here rather than never.
    error(neb::NEBLocale::getStringForKey(NOT_AVAILABLE));
    return true;
}

}  // namespace media::publish
