#include "aeris/core/Timer.h"

#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/TimerEvent.h"

namespace aeris {

namespace {

double checkedDelay(double delay) {
    if (!std::isfinite(delay) || delay < 0)
        throw RangeError("The Timer delay specified is out of range.", errorIds::TIMER_DELAY_OUT_OF_RANGE);
    return delay;
}

double interval(double delay) { return delay < Timer::MINIMUM_DELAY ? Timer::MINIMUM_DELAY : delay; }

}  // namespace

Timer::Timer(double delay, int repeatCount) : delay_(checkedDelay(delay)), repeatCount_(repeatCount) {}

Timer::~Timer() { unschedule(); }

void Timer::setDelay(double delay) {
    delay_ = checkedDelay(delay);
    if (!running_) return;
    auto keep = weak_from_this().lock();
    unschedule();
    ++generation_;
    schedule(interval(delay_), loop_.lock());
}

void Timer::setRepeatCount(int count) {
    repeatCount_ = count;
    if (running_ && repeatCount_ > 0 && currentCount_ >= repeatCount_) stop();
}

void Timer::start() {
    if (running_) return;
    running_ = true;
    ++generation_;
    schedule(interval(delay_), MainLoop::instance());
}

void Timer::stop() {
    if (!running_) return;
    auto keep = weak_from_this().lock();
    running_ = false;
    ++generation_;
    unschedule();
}

void Timer::reset() {
    stop();
    currentCount_ = 0;
}

void Timer::schedule(double delay, std::shared_ptr<MainLoop> loop) {
    if (!loop) loop = MainLoop::instance();
    loop_ = loop;
    const double due = loop->now() + delay;
    std::shared_ptr<Object> held = weak_from_this().lock();
    if (held) {
        // The task holds the timer: a running timer lives as long as it runs.
        auto self = std::static_pointer_cast<Timer>(held);
        scheduled_ = loop->schedule(delay, [self, due] {
            if (self.use_count() == 1 && !self->hasLiveTimerListeners()) {
                // Nobody holds it and nobody listens: nothing could tell it still runs.
                self->scheduled_ = 0;
                self->stop();
                return;
            }
            self->tick(due);
        });
    } else {
        // Not owned by a shared_ptr: the destructor takes the task back.
        scheduled_ = loop->schedule(delay, [this, due] { tick(due); });
    }
}

void Timer::unschedule() {
    if (!scheduled_) return;
    const auto id = scheduled_;
    scheduled_ = 0;
    if (auto loop = loop_.lock()) loop->cancel(id);
}

bool Timer::hasLiveTimerListeners() const {
    return hasEventListener(TimerEvent::TIMER) || hasEventListener(TimerEvent::TIMER_COMPLETE);
}

void Timer::tick(double due) {
    scheduled_ = 0;
    ++currentCount_;
    const auto generation = generation_;
    try {
        dispatchEvent(std::make_shared<TimerEvent>(TimerEvent::TIMER));
    } catch (...) {
        finishTick(generation, due, false);
        throw;
    }
    finishTick(generation, due, true);
}

void Timer::finishTick(std::uint64_t generation, double due, bool sendComplete) {
    // A handler that stopped, reset, restarted or re-timed the timer has decided for us.
    if (generation != generation_ || !running_) return;
    if (repeatCount_ > 0 && currentCount_ >= repeatCount_) {
        running_ = false;
        ++generation_;
        if (sendComplete) dispatchEvent(std::make_shared<TimerEvent>(TimerEvent::TIMER_COMPLETE));
        return;
    }
    auto loop = loop_.lock();
    if (!loop) {
        running_ = false;
        ++generation_;
        return;
    }
    // Keep the cadence of the start; a loop that fell behind does not catch up in a burst.
    const double next = due + interval(delay_);
    const double now = loop->now();
    schedule(next > now ? next - now : 0, std::move(loop));
}

}  // namespace aeris
