/*
 * Builds command messages and routes them, either straight to a target or through the workspace's
 * responder chain. send and test differ only in the test flag and make a fresh message per call.
 * createMessage and releaseMessage instead share one reusable message, guarded by an in-use flag,
 * and have to be called as a pair for it to be reused.
 */
#include "neb/core/NEBControlMessage.h"

#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBObject.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"

namespace neb {

NEBControlMessage::NEBControlMessage(const std::string& selector, const NEBObjectPtr& sender, bool isTestMessage,
                                     const std::string& controlState)
    : NEBMessage(selector, sender), iIsTestMessage(isTestMessage), iControlState(controlState) {
    iType = TYPE_CONTROL;
}

// A given target has the only say: if it answers false, the chain is not tried.
bool NEBControlMessage::deliver(const NEBObjectPtr& target, const std::shared_ptr<NEBControlMessage>& message) {
    if (target) return target->takeMessage(message);
    auto application = NEBApplicationInterface::get_instance();
    if (!application) throwNullReference("NEBApplication.instance");
    auto workspace = application->get_workspace();
    if (!workspace) throwNullReference("NEBApplication.workspace");
    return workspace->dispatchChainMessage(message);
}

bool NEBControlMessage::send(const NEBObjectPtr& target, const std::string& selector, const NEBObjectPtr& sender,
                             const std::string& controlState) {
    return deliver(target, std::make_shared<NEBControlMessage>(selector, sender, false, controlState));
}

bool NEBControlMessage::test(const NEBObjectPtr& target, const std::string& selector, const NEBObjectPtr& sender,
                             const std::string& controlState) {
    return deliver(target, std::make_shared<NEBControlMessage>(selector, sender, true, controlState));
}

std::shared_ptr<NEBControlMessage> NEBControlMessage::createMessage(const std::string& selector,
                                                                    const NEBObjectPtr& sender, bool isTestMessage,
                                                                    const std::string& controlState) {
    // While the pooled message is out, for example when handling one command creates another, the
    // caller gets its own message and the outer one is not overwritten.
    if (cMessageIsUsed) {
        return std::make_shared<NEBControlMessage>(selector, sender, isTestMessage, controlState);
    }
    if (!cCurrentMessage) {
        cCurrentMessage = std::make_shared<NEBControlMessage>(selector, sender, isTestMessage, controlState);
    } else {
        cCurrentMessage->iSelector = selector;
        cCurrentMessage->iSender = sender;
        cCurrentMessage->iIsTestMessage = isTestMessage;
        cCurrentMessage->iControlState = controlState;
        // A stop left from the previous use would otherwise carry over to this command.
        cCurrentMessage->iStopPropagate = false;
        // Data from the last use is replaced by a new map; a map that is already empty is kept,
        // which saves an allocation.
        if (!cCurrentMessage->iData.isMap() || !cCurrentMessage->iData.empty()) {
            cCurrentMessage->iData = Value::map();
        }
    }
    cMessageIsUsed = true;
    return cCurrentMessage;
}

// Compares identity, not content. The caller must not use the message afterwards, as the next
// createMessage rewrites it in place.
void NEBControlMessage::releaseMessage(const std::shared_ptr<NEBControlMessage>& message) {
    if (message && message == cCurrentMessage) cMessageIsUsed = false;
}

}  // namespace neb
