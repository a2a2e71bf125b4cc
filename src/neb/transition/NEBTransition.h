#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBStateMessage;

// One animated change: drives its trigger (normally a view) from a start state to an
// end state over a duration, with optional easing, on the animation manager's timer.
// The base class keeps the timing and the messages; the kinds override nextTick (the
// step at a progress from 0 to 1) and, where they set views up or restore them,
// startTransition and stopTransition.
//
// Registered transitions (built from the "transitions" resource) are templates: clients
// take a copy (copyTransition), set its mode, group, trigger and optional state message,
// and hand the copy to NEBAnimationManager::addTransition. A copy is used once.
//
// Messages: the state message, when set, is sent at every step with the state
// "tickTransition" (the progress is in the transition's data under "t") and once more
// with "endTransition"; with doMessageTarget the message target also receives a new
// state message "transition" / "endTransition" at the end.
class NEBTransition : public NEBMessageHandler {
public:
    static constexpr const char* TRANSITION_MESSAGE = "transition";
    static constexpr const char* TRANSITION_TICK_MESSAGE = "tickTransition";
    static constexpr const char* TRANSITION_END_MESSAGE = "endTransition";
    static constexpr const char* MODE_FADEIN = "fadein";
    static constexpr const char* MODE_FADEOUT = "fadeout";
    static constexpr const char* GROUP_ALL = "all";

    NEBTransition();
    ~NEBTransition() override;

    // ---- accessors ----
    // The trigger is held strongly while the copy lives: a running transition keeps the
    // view it animates.
    virtual NEBObjectPtr get_trigger() const { return iTrigger; }
    virtual void set_trigger(const NEBObjectPtr& trigger) { iTrigger = trigger; }
    virtual const std::string& get_group() const { return iGroup; }
    virtual void set_group(const std::string& group) { iGroup = group; }
    virtual const std::string& get_mode() const { return iMode; }
    virtual void set_mode(const std::string& mode) { iMode = mode; }
    virtual bool get_isRunning() const { return iIsRunning; }
    virtual void set_isRunning(bool running) { iIsRunning = running; }
    virtual bool get_doMessageTarget() const { return iDoMessageTarget; }
    virtual void set_doMessageTarget(bool doTarget) { iDoMessageTarget = doTarget; }
    // Receives the end message when doMessageTarget is set: the trigger here.
    virtual NEBObjectPtr get_messageTarget() const { return iTrigger; }
    virtual bool get_canSkip() const { return iCanSkip; }
    virtual void set_canSkip(bool canSkip) { iCanSkip = canSkip; }
    virtual std::int32_t get_duration() const { return iDuration; }
    virtual void set_duration(std::int32_t duration) { iDuration = duration; }
    virtual double get_easeIn() const { return iEaseInValue; }
    virtual void set_easeIn(double value) { iEaseInValue = value; }
    virtual double get_easeOut() const { return iEaseOutValue; }
    virtual void set_easeOut(double value) { iEaseOutValue = value; }
    virtual std::shared_ptr<NEBStateMessage> get_stateMsg() const { return iStateMsg; }
    virtual void set_stateMsg(const std::shared_ptr<NEBStateMessage>& message) { iStateMsg = message; }
    virtual std::int32_t get_startTime() const { return iStartTime; }
    // Steps delivered since the start (the start and end steps included).
    virtual std::int32_t get_countCalls() const { return iCountCalls; }

    // ---- copies ----
    // A new object of the same registered class, made without XML (its defaults).
    virtual std::shared_ptr<NEBTransition> clone();
    // Group, duration, canSkip, easing and doMessageTarget; never mode, trigger, state
    // message, id or data.
    virtual void copyTo(const std::shared_ptr<NEBTransition>& target);
    virtual std::shared_ptr<NEBTransition> copyTransition();

    // ---- running ----
    // The eased progress: linear without easing, else a cubic curve through 0 and 1.
    virtual double filterTime(double progress);
    // Marks it running and delivers the step 0 at once.
    virtual void startTransition(std::int32_t time);
    // Delivers the step for `time`; false, and no step, once the duration is over.
    virtual bool continueTransition(double time);
    // Delivers the end step (1, not eased) and the end messages.
    virtual void stopTransition();
    virtual void myNextTick(double progress);
    // The step itself; nothing here.
    virtual void nextTick(double progress);

    void readXML() override;

protected:
    NEBObjectPtr iTrigger;
    std::string iGroup = GROUP_ALL;
    bool iIsRunning = false;
    bool iCanSkip = false;
    bool iDoMessageTarget = false;
    std::string iMode;
    std::int32_t iStartTime = 0;
    std::int32_t iDuration = 0;
    double iEaseInValue = 0;
    double iEaseOutValue = 0;
    std::int32_t iCountCalls = 0;
    std::shared_ptr<NEBStateMessage> iStateMsg;
};

using NEBTransitionPtr = std::shared_ptr<NEBTransition>;

}  // namespace neb
