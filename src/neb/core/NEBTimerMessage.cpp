/*
 * Drives a repeating delivery from one platform timer and measures progress by the clock, not by
 * counting ticks. start resets the progress and sets the timer going; each tick enters
 * timerMethod, which updates the time, delivers through timerTick and then closes or restarts the
 * loop. The target can call stop or deleteMessage from inside a delivery, so the code after a tick
 * checks the timer again.
 */
#include "neb/core/NEBTimerMessage.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NEBObject.h"
#include "neb/core/NullReference.h"

namespace neb {

NEBTimerMessage::NEBTimerMessage(const std::string& selector, const NEBObjectPtr& target, std::int32_t duration,
                                 std::int32_t interval, std::int32_t loopCount, bool autoDelete, bool tickAtStart)
    : NEBMessage(selector, nullptr),
      iTarget(target),
      iDuration(duration),
      iInterval(std::max<std::int32_t>(interval, 1)),
      iLoopCount(loopCount),
      iAutoDelete(autoDelete),
      iTickAtStart(tickAtStart) {
    iType = TYPE_TIMER;
    iTimer = std::make_shared<aeris::Timer>(iInterval, 0);
    iListenedTimer = iTimer;
    // The closure holds no reference: the destructor takes it off the timer, and a tick
    // that arrives while the message is being dropped finds nothing to lock.
    iListener = iTimer->addEventListener(aeris::TimerEvent::TIMER, [this](const aeris::EventPtr& event) {
        // The locked pointer also keeps the message alive through timerMethod, even if the target
        // drops its own reference meanwhile.
        auto self = std::static_pointer_cast<NEBTimerMessage>(weak_from_this().lock());
        if (self) self->timerMethod(event);
    });
}

NEBTimerMessage::~NEBTimerMessage() {
    // A timer put in by set_timer does not carry this listener and is left as it is.
    if (iListenedTimer && iListenedTimer == iTimer) iTimer->stop();
    forgetListener();
}

void NEBTimerMessage::forgetListener() {
    if (iListenedTimer) iListenedTimer->removeEventListener(iListener);
    iListenedTimer.reset();
    iListener = aeris::ListenerId();
}

void NEBTimerMessage::set_target(const NEBObjectPtr& target) {
    iTarget = target;
    refreshDeliveries();
}

void NEBTimerMessage::set_interval(std::int32_t interval) {
    iInterval = std::max<std::int32_t>(interval, 1);
    if (!iTimer) throwNullReference("NEBTimerMessage.timer");
    iTimer->setDelay(iInterval);
}

bool NEBTimerMessage::get_running() const {
    if (!iTimer) throwNullReference("NEBTimerMessage.timer");
    return iTimer->running();
}

void NEBTimerMessage::deleteMessage() {
    if (!iTimer) throwNullReference("NEBTimerMessage.timer");
    // Releasing the delivery can drop the last other reference, so this one keeps the object valid
    // until the method returns.
    auto keep = weak_from_this().lock();
    iTimer->stop();
    forgetListener();
    iTimer.reset();
    releaseDelivery(nullptr);
}

void NEBTimerMessage::start() {
    if (!iTimer) throwNullReference("NEBTimerMessage.timer");
    iStartTime = iCurrentTime = aeris::getTimer();
    iCurrentLoop = 0;
    if (iTickAtStart) timerTick();
    // The first tick may have deleted the message's timer.
    if (!iTimer) throwNullReference("NEBTimerMessage.timer");
    iTimer->start();
    holdForDelivery(iTimer);
}

void NEBTimerMessage::stop() {
    if (!iTimer) throwNullReference("NEBTimerMessage.timer");
    auto keep = weak_from_this().lock();
    iTimer->stop();
    releaseDelivery(nullptr);
}

double NEBTimerMessage::getPercentage() const {
    if (iDuration <= 0) return 0;
    return static_cast<double>(iCurrentTime - iStartTime) / iDuration;
}

std::int32_t NEBTimerMessage::getFrame(std::int32_t frames) const {
    if (iDuration <= 0) return 1;
    // With 5 frames and 600 of 1000 ms gone, 0.6 * 4 = 2.4 is cut to 2, giving frame 3; frame 5
    // appears only at the full duration.
    double position = static_cast<double>(iCurrentTime - iStartTime) / iDuration * (frames - 1);
    return 1 + static_cast<std::int32_t>(std::trunc(position));
}

void NEBTimerMessage::timerTick() {
    if (auto target = get_target()) target->takeMessage(sharedAs<NEBMessage>());
}

void NEBTimerMessage::timerMethod(const aeris::EventPtr& event) {
    iCurrentTime = aeris::getTimer();
    // Without a positive duration no loop completes, and the ticks go on until stop or
    // deleteMessage.
    const bool complete = iDuration > 0 && iCurrentTime - iStartTime >= iDuration;
    // A tick at 1016 ms of a 1000 ms loop counts as 1000, so the target sees exactly 1 from
    // getPercentage.
    if (complete) iCurrentTime = iStartTime + iDuration;
    timerTick();
    if (get_target() && NEBFrameworkInterface::get_updateAfterEvent()) {
        if (auto tick = std::dynamic_pointer_cast<aeris::TimerEvent>(event)) tick->updateAfterEvent();
    }
    if (!complete) return;
    // Raised after the delivery: during the last tick of three loops the target still reads 2.
    ++iCurrentLoop;
    // A loop count of 0 or less repeats without end.
    if (iLoopCount > 0 && iCurrentLoop >= iLoopCount) {
        // The target may already have stopped or deleted the message while it ticked.
        if (iTimer) iTimer->stop();
        if (iAutoDelete && iTimer) deleteMessage();
        releaseDelivery(nullptr);
    } else {
        // The clock is read afresh, so neither the overshoot nor the time spent in the target
        // shortens the next loop.
        iStartTime = iCurrentTime = aeris::getTimer();
    }
}

}  // namespace neb
