#pragma once

#include <cstdint>
#include <memory>

#include "aeris/core/EventDispatcher.h"

namespace aeris {

class MainLoop;

// Sends TimerEvent::TIMER every `delay` ms on the main loop, `repeatCount` times (0 means
// without end), then TimerEvent::TIMER_COMPLETE.
//
// - delay: milliseconds as a double; negative or not finite raises RangeError 2066. A
//   delay below 1 ms runs as 1 ms, so even a 0 ms timer fires on a later turn, never
//   inside start(). Setting it while running restarts the interval from now and keeps
//   currentCount.
// - The tick first counts, then sends TIMER; if that was the last one (and the handlers
//   did not stop, reset or restart the timer) it stops and sends TIMER_COMPLETE, so
//   running is true in the last TIMER handler and false in TIMER_COMPLETE.
// - Setting repeatCount at or below currentCount while running stops the timer without
//   TIMER_COMPLETE.
// - start() on a running timer does nothing; stop() keeps currentCount; reset() stops and
//   sets it to 0. start() after completion without reset() ticks once more and completes
//   again.
// - Lifetime: a running timer is held by the main loop, as in the runtime, so a started
//   timer with a listener keeps ticking with no other owner. A stopped timer is held by
//   nobody but its owners. A running timer that only the loop still holds and whose
//   listeners are all gone (their objects died) is stopped at its next tick, so dropping
//   an owner that listened with a member function ends its timer.
//
// Make timers with std::make_shared. Main thread only.
class Timer : public EventDispatcher {
public:
    // The smallest interval a timer runs at, in ms.
    static constexpr double MINIMUM_DELAY = 1;

    explicit Timer(double delay, int repeatCount = 0);
    ~Timer() override;

    double delay() const { return delay_; }
    void setDelay(double delay);
    int repeatCount() const { return repeatCount_; }
    void setRepeatCount(int count);
    int currentCount() const { return currentCount_; }
    bool running() const { return running_; }

    void start();
    void stop();
    void reset();

    std::string className() const override { return "Timer"; }

private:
    // On `loop`, or on the current instance when that is null.
    void schedule(double delay, std::shared_ptr<MainLoop> loop);
    void unschedule();
    void tick(double due);
    void finishTick(std::uint64_t generation, double due, bool sendComplete);
    bool hasLiveTimerListeners() const;

    double delay_;
    int repeatCount_;
    int currentCount_ = 0;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t scheduled_ = 0;
    std::weak_ptr<MainLoop> loop_;
};

}  // namespace aeris
