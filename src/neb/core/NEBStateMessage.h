#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"
#include "neb/core/NEBMessage.h"

namespace neb {

// An answer or continuation addressed to one target: a state naming the outcome and an
// optional super message that waits for this one's outcome. Delivered now (send) or on
// a later timer turn (sendLater), never inside the sendLater call.
//
// The message owns its target: it is often the only link to the object that must learn
// the outcome. A pending sendLater keeps the message and its sender alive until it fires
// (see NEBMessage); an owner that keeps a message whose target keeps that owner makes a
// cycle, so such an owner drops the message once it has answered.
class NEBStateMessage : public NEBMessage {
public:
    static constexpr const char* TYPE_STATE = "NEBStateMessage";

    NEBStateMessage(const std::string& selector, const NEBObjectPtr& target, const std::string& state = "None",
                    const std::shared_ptr<NEBStateMessage>& superMsg = nullptr);

    virtual const std::string& get_state() const { return iState; }
    virtual void set_state(const std::string& state) { iState = state; }
    virtual NEBObjectPtr get_target() const { return iTarget; }
    virtual void set_target(const NEBObjectPtr& target);
    virtual std::shared_ptr<NEBStateMessage> get_superMsg() const { return iSuperMsg; }
    virtual void set_superMsg(const std::shared_ptr<NEBStateMessage>& superMsg) { iSuperMsg = superMsg; }

    // The target's answer to this message; false without a target.
    virtual bool send();
    // Sets the super message's state and sends it; false without a super message.
    virtual bool sendSuperMsg(const std::string& state);
    // Schedules one delivery after `delay` ms on a one-shot timer of its own (a delay of
    // 0 still waits for a later turn). Does nothing without a target.
    virtual void sendLater(double delay = 0);
    // The timer's tick: stops the timer that fired and delivers the message to the target
    // it has now, ignoring the answer.
    virtual void timerTrigger(const aeris::EventPtr& event);

    std::string className() const override { return "NEBStateMessage"; }

protected:
    std::string iState;
    NEBObjectPtr iTarget;
    std::shared_ptr<NEBStateMessage> iSuperMsg;
};

using NEBStateMessagePtr = std::shared_ptr<NEBStateMessage>;

}  // namespace neb
