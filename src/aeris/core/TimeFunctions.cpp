/*
 * Runs timeouts and intervals as single main-loop tasks. start stores an entry in a shared map
 * under a fresh id, and arm schedules a task that carries just that id; fire looks the entry up
 * again, so a cleared id does nothing. clear removes the entry first, then cancels its pending
 * task.
 */
#include "aeris/core/TimeFunctions.h"

#include <memory>
#include <unordered_map>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"

namespace aeris {

namespace {

struct Interval {
    std::weak_ptr<MainLoop> loop;
    // 0 while no task is pending, which clear checks before it cancels.
    MainLoop::TaskId task = 0;
    std::function<void()> fn;
    double delay = 0;
    bool repeat = false;
};

std::unordered_map<unsigned, std::shared_ptr<Interval>>& intervals() {
    static std::unordered_map<unsigned, std::shared_ptr<Interval>> map;
    return map;
}

// When the counter wraps around, skips 0 and the ids still in use.
unsigned nextIntervalId() {
    static unsigned counter = 0;
    do {
        ++counter;
    } while (counter == 0 || intervals().count(counter));
    return counter;
}

void fire(unsigned id);

void arm(unsigned id, Interval& interval) {
    auto loop = interval.loop.lock();
    if (!loop) {
        // Drops the map's reference only; fire and start hold their own, so `interval` stays
        // valid.
        intervals().erase(id);
        return;
    }
    interval.task = loop->schedule(interval.delay, [id] { fire(id); });
}

void fire(unsigned id) {
    auto it = intervals().find(id);
    if (it == intervals().end()) return;
    auto interval = it->second;  // alive through fn, even if fn clears it
    interval->task = 0;
    // Arming comes before fn so that a clear inside fn finds the next task and cancels it; a
    // timeout has already left the map by then.
    if (interval->repeat) {
        arm(id, *interval);
    } else {
        intervals().erase(it);
    }
    interval->fn();
}

unsigned start(std::function<void()> fn, double delay, bool repeat) {
    if (!fn) throw TypeError("closure must not be null.", errorIds::NULL_PARAMETER);
    auto interval = std::make_shared<Interval>();
    interval->loop = MainLoop::instance();
    interval->fn = std::move(fn);
    // NaN is not below the minimum, so comparing delay with itself catches it; 0, negative and NaN
    // delays all become the minimum.
    interval->delay = delay < Timer::MINIMUM_DELAY || !(delay == delay) ? Timer::MINIMUM_DELAY : delay;
    interval->repeat = repeat;
    const unsigned id = nextIntervalId();
    intervals().emplace(id, interval);
    arm(id, *interval);
    return id;
}

void clear(unsigned id) {
    auto it = intervals().find(id);
    if (it == intervals().end()) return;
    auto interval = it->second;
    intervals().erase(it);
    if (auto loop = interval->loop.lock(); loop && interval->task) loop->cancel(interval->task);
}

}  // namespace

int getTimer() { return MainLoop::instance()->getTimer(); }

unsigned setInterval(std::function<void()> fn, double delay) { return start(std::move(fn), delay, true); }

unsigned setTimeout(std::function<void()> fn, double delay) { return start(std::move(fn), delay, false); }

void clearInterval(unsigned id) { clear(id); }

void clearTimeout(unsigned id) { clear(id); }

}  // namespace aeris
