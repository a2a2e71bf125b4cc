/*
 * Gives controls their common attributes, a target and the messages sent to it. The target is
 * looked up in postCreate and dropped in deleteView. The send methods differ only in test flag and
 * state; internalSendMessage builds, fills, delivers and releases the message.
 */
#include "neb/controls/NEBControl.h"

#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"

namespace neb {

void NEBControl::readXML() {
    NEBView::readXML();
    if (iXML.hasAttribute("selector")) iSelector = iXML.attribute("selector");
    if (iXML.hasAttribute("enabled")) iEnabled = iXML.attribute("enabled") == "true";
}

void NEBControl::postCreate() {
    NEBView::postCreate();
    // A control without markup looks up an empty ID; the result replaces any earlier target.
    iTarget = NEBCoreUtils::getObjectForID(iXML.isNull() ? std::string() : iXML.attribute("target"));
}

// The family goes straight into the text: "button" gives "no button theme for" and then the
// control.
void NEBControl::throwNoTheme(const char* family) const {
    std::string what = "no ";
    what += family;
    what += " theme for ";
    what += toString();
    throwNullReference(what);
}

void NEBControl::deleteView() {
    NEBView::deleteView();
    // From here on, sending returns false without building a message.
    iTarget.reset();
}

bool NEBControl::focusEnabled() { return get_canHaveFocus() && iEnabled; }

void NEBControl::setupMessage(const ControlMessagePtr& message) {
    Value data = message->get_data();
    data.set("value", Value(0));
    data.set("selector", Value(iSelector));
}

bool NEBControl::sendMessage(bool isTest, const std::string& state) { return internalSendMessage(isTest, state); }

bool NEBControl::sendStartMessage() { return internalSendMessage(true, NEBControlMessage::STATE_START); }

bool NEBControl::sendCurrentMessage() { return internalSendMessage(true, NEBControlMessage::STATE_CURRENT); }

bool NEBControl::sendEndMessage() { return internalSendMessage(true, NEBControlMessage::STATE_END); }

bool NEBControl::sendCommitMessage() { return internalSendMessage(false, NEBControlMessage::STATE_COMMIT); }

bool NEBControl::internalSendMessage(bool isTest, const std::string& state) {
    if (!iTarget) return false;
    // The target may go while it handles the message; hold it and ourselves.
    NEBObjectPtr target = iTarget;
    auto message = NEBControlMessage::createMessage(iSelector, sharedAs<NEBObject>(), isTest, state);
    // Virtual, so a subclass's data is in place before the target sees the message.
    setupMessage(message);
    const bool result = target->takeMessage(message);
    NEBControlMessage::releaseMessage(message);
    return result;
}

}  // namespace neb
