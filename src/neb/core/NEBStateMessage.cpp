/*
 * Delivers a message to its target through the target's takeMessage, either inside send, which
 * returns the answer, or from a timer, which drops it. sendLater starts the timer and passes it to
 * holdForDelivery; its tick reaches timerTrigger, which passes it to releaseDelivery before
 * delivering.
 */
#include "neb/core/NEBStateMessage.h"

#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "neb/core/NEBObject.h"

namespace neb {

NEBStateMessage::NEBStateMessage(const std::string& selector, const NEBObjectPtr& target, const std::string& state,
                                 const std::shared_ptr<NEBStateMessage>& superMsg)
    : NEBMessage(selector, nullptr), iState(state), iTarget(target), iSuperMsg(superMsg) {
    iType = TYPE_STATE;
}

void NEBStateMessage::set_target(const NEBObjectPtr& target) {
    iTarget = target;
    refreshDeliveries();
}

bool NEBStateMessage::send() {
    auto target = get_target();
    if (!target) return false;
    return target->takeMessage(sharedAs<NEBMessage>());
}

bool NEBStateMessage::sendSuperMsg(const std::string& state) {
    auto superMsg = get_superMsg();
    if (!superMsg) return false;
    // The new state stays on the super message even when its send then answers false.
    superMsg->set_state(state);
    return superMsg->send();
}

void NEBStateMessage::sendLater(double delay) {
    // A target set after this return does not revive the delivery; sendLater has to be called
    // again.
    if (!get_target()) return;
    auto self = sharedAs<NEBStateMessage>();
    // Each call makes its own timer, so two calls deliver twice.
    auto timer = std::make_shared<aeris::Timer>(delay, 1);
    // The id is known only once addEventListener returns, so the closure shares a slot that is
    // filled afterwards.
    auto listener = std::make_shared<aeris::ListenerId>();
    *listener = timer->addEventListener(aeris::TimerEvent::TIMER, [self, listener](const aeris::EventPtr& event) {
        // Locals, because unregistering may destroy this closure.
        auto message = self;
        auto id = *listener;
        // The listener owns the message, so leaving it on the timer would keep the message alive
        // as long as the timer.
        if (auto fired = event->targetAs<aeris::Timer>()) fired->removeEventListener(id);
        message->timerTrigger(event);
    });
    timer->start();
    holdForDelivery(timer);
}

void NEBStateMessage::timerTrigger(const aeris::EventPtr& event) {
    // The hold ends here; the message and its sender stay for the delivery itself.
    auto self = sharedAs<NEBMessage>();
    auto sender = get_sender();
    if (auto fired = event->targetAs<aeris::Timer>()) {
        fired->stop();
        releaseDelivery(fired.get());
    }
    if (auto target = get_target()) target->takeMessage(self);
}

}  // namespace neb
