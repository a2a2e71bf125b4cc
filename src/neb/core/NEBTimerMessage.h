#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/core/ListenerId.h"
#include "neb/core/NEBMessage.h"

namespace aeris {
class Timer;
}

namespace neb {

// A message that delivers itself to one target at a fixed interval, optionally over a
// duration and a number of loops, and reports its progress (getPercentage, getFrame).
// The target receives the same message object on every tick.
//
// The message owns its platform timer and refers to its target weakly (a target usually
// keeps its timer message). While it runs (from start until stop, deleteMessage or the
// end of its last loop) the kernel holds the message, its target and its sender, so a
// running message ticks to its end whoever else keeps it (see NEBMessage). A message
// that is not running lives as long as its owners keep it; when it dies its timer stops.
class NEBTimerMessage : public NEBMessage {
public:
    static constexpr const char* TYPE_TIMER = "NEBTimerMessage";

    NEBTimerMessage(const std::string& selector, const NEBObjectPtr& target, std::int32_t duration = 0,
                    std::int32_t interval = 0, std::int32_t loopCount = 1, bool autoDelete = true,
                    bool tickAtStart = true);
    ~NEBTimerMessage() override;

    // Null after deleteMessage. Replacing the timer does not move the listener.
    virtual std::shared_ptr<aeris::Timer> get_timer() const { return iTimer; }
    virtual void set_timer(const std::shared_ptr<aeris::Timer>& timer) { iTimer = timer; }
    virtual NEBObjectPtr get_target() const { return iTarget.lock(); }
    virtual void set_target(const NEBObjectPtr& target);
    virtual std::int32_t get_duration() const { return iDuration; }
    virtual void set_duration(std::int32_t duration) { iDuration = duration; }
    virtual std::int32_t get_interval() const { return iInterval; }
    // At least 1; also becomes the timer's delay.
    virtual void set_interval(std::int32_t interval);
    virtual std::int32_t get_loopCount() const { return iLoopCount; }
    virtual void set_loopCount(std::int32_t loopCount) { iLoopCount = loopCount; }
    virtual bool get_autoDelete() const { return iAutoDelete; }
    virtual void set_autoDelete(bool autoDelete) { iAutoDelete = autoDelete; }
    virtual bool get_running() const;
    virtual std::int32_t get_startTime() const { return iStartTime; }
    virtual std::int32_t get_currentTime() const { return iCurrentTime; }
    virtual std::int32_t get_currentLoop() const { return iCurrentLoop; }
    virtual bool get_ticksAtStart() const { return iTickAtStart; }
    virtual void set_ticksAtStart(bool tickAtStart) { iTickAtStart = tickAtStart; }

    // Stops the timer, removes the listener and releases the timer.
    virtual void deleteMessage();
    // Restarts the progress from loop 0 at the current time, ticks once at once when
    // asked to, and starts the timer.
    virtual void start();
    // Stops the timer; the progress keeps its values.
    virtual void stop();
    // 0 without a duration, else the share of the current loop that has passed (1 on
    // the tick that completes a loop, never more).
    virtual double getPercentage() const;
    // 1 without a duration, else the frame (counted from 1) of `frames` that the
    // current point of the loop shows.
    virtual std::int32_t getFrame(std::int32_t frames) const;
    // Delivers the message to the target, ignoring the answer.
    virtual void timerTick();
    // The timer's tick: advances the progress, delivers, and ends or restarts the loop.
    virtual void timerMethod(const aeris::EventPtr& event);

    std::string className() const override { return "NEBTimerMessage"; }

protected:
    NEBObjectPtr deliveryTarget() const override { return get_target(); }

    std::shared_ptr<aeris::Timer> iTimer;
    std::weak_ptr<NEBObject> iTarget;
    std::int32_t iDuration;
    std::int32_t iInterval;
    std::int32_t iLoopCount;
    bool iAutoDelete;
    bool iTickAtStart;
    std::int32_t iStartTime = 0;
    std::int32_t iCurrentTime = 0;
    std::int32_t iCurrentLoop = 0;

private:
    void forgetListener();

    // The timer the listener was put on, and its registration.
    std::shared_ptr<aeris::Timer> iListenedTimer;
    aeris::ListenerId iListener;
};

using NEBTimerMessagePtr = std::shared_ptr<NEBTimerMessage>;

}  // namespace neb
