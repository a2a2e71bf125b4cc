/*
 * Drives timers, intervals and timeouts on a virtual clock that the tests move with advance, so
 * tick times are exact and nothing really waits. The fixture puts a virtual loop in force; start
 * hands a timer to it, advance runs whatever falls due in that span, and listeners append name and
 * time to a log that is compared as a whole. Order, missing events and surplus events therefore
 * all show up in one comparison. The ownership tests watch timers through weak pointers, because a
 * running timer can be held by the loop as well as by its owner.
 */
#include "aeris/core/Timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/TimerEvent.h"
#include "support/ErrorId.h"

namespace aeris {
namespace {

using Log = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so every test starts with an empty log and its
// own loop.
class TimerTest : public testing::Test {
protected:
    // Must stay above loop, which is bound to what this scope holds; members are initialised in
    // the order they are declared.
    MainLoop::Scope scope{MainLoop::createVirtual()};
    MainLoop& loop = *scope.loop();
    Log log;

    // A timer that logs "name@ms" for every tick and "name done@ms" on completion.
    std::shared_ptr<Timer> logged(const std::string& name, double delay, int repeat = 0) {
        auto t = std::make_shared<Timer>(delay, repeat);
        // The name is captured by copy because the parameter is a reference that may be gone long
        // before the first tick.
        t->addEventListener(TimerEvent::TIMER,
                            [this, name](const EventPtr&) { log.push_back(name + "@" + std::to_string(getTimer())); });
        t->addEventListener(TimerEvent::TIMER_COMPLETE, [this, name](const EventPtr&) {
            log.push_back(name + " done@" + std::to_string(getTimer()));
        });
        return t;
    }
};

TEST_F(TimerTest, SeveralTimersTickInTimeOrder) {
    auto a = logged("a", 30);
    auto b = logged("b", 20, 2);
    auto c = logged("c", 45, 1);
    auto d = logged("d", 30, 1);
    a->start();
    b->start();
    c->start();
    d->start();
    loop.advance(90);
    // At 30 both a and d are due, and a goes first because it was started first; d's completion
    // follows its tick at once. The end of the span is included, so a still ticks at 90.
    EXPECT_EQ(log,
              (Log{"b@20", "a@30", "d@30", "d done@30", "b@40", "b done@40", "c@45", "c done@45", "a@60", "a@90"}));
}

TEST_F(TimerTest, RepeatCountEndsWithTimerComplete) {
    struct Case {
        double delay;
        int repeat;
        double span;
        int count;
        bool running;
        int completes;
    };
    // With 10 ms and three repeats, a span of 25 reaches the ticks at 10 and 20 only, so the timer
    // is still running and has sent no completion.
    const std::vector<Case> cases = {
        {10, 3, 100, 3, false, 1}, {10, 3, 25, 2, true, 0}, {10, 0, 100, 10, true, 0},  // endless
        {10, -2, 50, 5, true, 0},                                                       // negative counts as endless
        {0, 1, 1, 1, false, 1},                                                         // a 0 ms timer ticks after 1 ms
        {250, 1, 249, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << " repeat " << c.repeat << " span " << c.span);
        // Each row gets its own loop, put in force over the fixture's, so that no timer or elapsed
        // time from an earlier row counts towards this one.
        auto fresh = MainLoop::createVirtual();
        MainLoop::Scope s(fresh);
        auto t = std::make_shared<Timer>(c.delay, c.repeat);
        int completes = 0;
        // During the last tick the timer still reports that it is running; it is stopped by the
        // time the completion event arrives.
        bool runningInLastTick = false;
        t->addEventListener(TimerEvent::TIMER, [&](const EventPtr&) { runningInLastTick = t->running(); });
        t->addEventListener(TimerEvent::TIMER_COMPLETE, [&](const EventPtr& e) {
            ++completes;
            EXPECT_FALSE(t->running());
            EXPECT_EQ(e->target(), t);
        });
        t->start();
        fresh->advance(c.span);
        EXPECT_EQ(t->currentCount(), c.count);
        EXPECT_EQ(t->running(), c.running);
        EXPECT_EQ(completes, c.completes);
        // The row of 250 ms with a span of 249 never ticks, so its flag was never set.
        if (c.count > 0) {
            EXPECT_TRUE(runningInLastTick);
        }
    }
}

TEST_F(TimerTest, ZeroDelayNeverFiresInsideStartOrTheSameTurn) {
    auto t = logged("zero", 0, 1);
    t->start();
    EXPECT_TRUE(log.empty());
    // Runs what is due now without moving the clock: the tick that follows is logged at 1, not
    // later.
    loop.runUntilIdle();
    EXPECT_TRUE(log.empty());
    loop.advance(Timer::MINIMUM_DELAY);
    EXPECT_EQ(log, (Log{"zero@1", "zero done@1"}));
}

TEST_F(TimerTest, StartedAndStoppedInsideAnotherTimersHandler) {
    auto starter = logged("starter", 10, 1);
    auto started = logged("started", 5);
    auto victim = logged("victim", 10);
    // Both timers are due at 10, and the starter is served first. Stopping the victim there must
    // cancel a tick that is already due, so its count stays 0. With 22 ms in all, the started
    // timer reaches 15 and 20 but not 25.
    starter->addEventListener(TimerEvent::TIMER, [&](const EventPtr&) {
        started->start();  // counts from now: 15, 20, ...
        victim->stop();    // due at this very moment, after the starter
    });
    starter->start();
    victim->start();
    loop.advance(22);
    EXPECT_EQ(log, (Log{"starter@10", "starter done@10", "started@15", "started@20"}));
    EXPECT_EQ(victim->currentCount(), 0);
    EXPECT_FALSE(victim->running());
}

TEST_F(TimerTest, StoppingItselfInTheLastTickSendsNoComplete) {
    auto t = logged("t", 10, 2);
    t->addEventListener(TimerEvent::TIMER, [&](const EventPtr& e) {
        // The second tick is also the last one allowed. An explicit stop inside it wins over the
        // normal end, so no completion is logged.
        if (t->currentCount() == 2) e->targetAs<Timer>()->stop();
    });
    t->start();
    loop.advance(50);
    EXPECT_EQ(log, (Log{"t@10", "t@20"}));
}

TEST_F(TimerTest, DelayChangedWhileRunningRestartsFromNow) {
    // A first repeat at 600 ms, then every 100 ms.
    auto t = logged("t", 600);
    // This runs in every tick, not just the first. Setting the delay again each time must neither
    // add a second tick nor lose one, so the times go 600, 700, 800 and so on.
    t->addEventListener(TimerEvent::TIMER, [&](const EventPtr&) { t->setDelay(100); });
    t->start();
    loop.advance(1000);
    EXPECT_EQ(log, (Log{"t@600", "t@700", "t@800", "t@900", "t@1000"}));
    EXPECT_EQ(t->currentCount(), 5);

    // Changed from outside a handler: the interval restarts at the change, count kept.
    auto u = logged("u", 100, 3);
    // Starts at 1000 and ticks at 1100. The delay changes at 1150, so the two remaining ticks come
    // at 1180 and 1210.
    u->start();
    loop.advance(150);  // u@1100
    u->setDelay(30);
    loop.advance(100);
    // The other timer is still running and logs too, but its ticks at 1200 and 1300 fall before
    // this entry and after the clock's end at 1250, so this one is last.
    EXPECT_EQ(log.back(), "u done@1210");
    EXPECT_EQ(u->currentCount(), 3);
    t->stop();
}

TEST_F(TimerTest, ResetStopsAndClearsTheCount) {
    auto t = logged("t", 10, 3);
    t->start();
    loop.advance(25);
    t->reset();
    EXPECT_FALSE(t->running());
    EXPECT_EQ(t->currentCount(), 0);
    loop.advance(100);
    EXPECT_EQ(log, (Log{"t@10", "t@20"}));

    // The clock stands at 125 here. The count was cleared, so the timer has all three repeats
    // again, at 135, 145 and 155.
    t->start();
    loop.advance(30);
    EXPECT_EQ(log, (Log{"t@10", "t@20", "t@135", "t@145", "t@155", "t done@155"}));
}

TEST_F(TimerTest, StopKeepsTheCountAndStartResumesAFullInterval) {
    auto t = logged("t", 10);
    t->start();
    loop.advance(15);
    // Stops 5 ms into the second interval. Those 5 ms are not remembered: the start at 35 waits a
    // full 10 and ticks at 45.
    t->stop();
    loop.advance(20);
    t->start();
    t->start();  // already running: no effect
    loop.advance(10);
    EXPECT_EQ(log, (Log{"t@10", "t@45"}));
    EXPECT_EQ(t->currentCount(), 2);
}

TEST_F(TimerTest, LoweringRepeatCountBelowTheCountStops) {
    auto t = logged("t", 10, 10);
    t->start();
    loop.advance(30);
    // Three ticks have already happened, more than the new limit, so the timer stops at once, and
    // the log shows no completion event.
    t->setRepeatCount(2);
    EXPECT_FALSE(t->running());
    loop.advance(30);
    EXPECT_EQ(log, (Log{"t@10", "t@20", "t@30"}));
}

TEST_F(TimerTest, InvalidDelayIsARangeError) {
    // NaN needs its own row because every ordered comparison with it is false, so a test for
    // "below zero" alone would let it through.
    for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        EXPECT_THROWS_ERROR_ID(Timer t(bad), RangeError, aeris::errorIds::TIMER_DELAY_OUT_OF_RANGE);
        auto ok = std::make_shared<Timer>(10);
        // A refused delay must leave the old one in place.
        EXPECT_THROW(ok->setDelay(bad), RangeError);
        EXPECT_DOUBLE_EQ(ok->delay(), 10);
    }
}

TEST_F(TimerTest, StoppedTimerIsFreedWithItsLastOwner) {
    auto t = logged("t", 10);
    std::weak_ptr<Timer> watch = t;
    t->start();
    loop.advance(10);
    // Stopping makes the loop give up its hold, which leaves the test's pointer as the last owner.
    t->stop();
    // This is the reset of the shared pointer, which drops the owner; the timer's own reset would
    // be called with an arrow.
    t.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(TimerTest, RunningTimerWithAListenerOutlivesItsOwner) {
    std::weak_ptr<Timer> watch;
    {
        // The only owning pointer in the test ends with this block, so from then on the weak
        // pointer shows whether the loop holds the timer.
        auto t = logged("t", 10, 3);
        watch = t;
        t->start();
    }
    EXPECT_FALSE(watch.expired()) << "a running timer is held by the loop";
    loop.advance(100);
    EXPECT_EQ(log, (Log{"t@10", "t@20", "t@30", "t done@30"}));
    EXPECT_TRUE(watch.expired()) << "released once it completes";
}

TEST_F(TimerTest, TimerOfADroppedOwnerStopsFiring) {
    class Poller : public Object {
    public:
        explicit Poller(int& ticks) : ticks_(ticks) {}
        void begin() {
            timer_ = std::make_shared<Timer>(10);
            // Registers the object and its method without keeping the object alive; otherwise
            // dropping the poller below would not end the ticks.
            timer_->addEventListener(TimerEvent::TIMER, this, &Poller::onTick);
            timer_->start();
        }
        void onTick(const std::shared_ptr<TimerEvent>&) { ++ticks_; }
        std::shared_ptr<Timer> timer_;

    private:
        // Refers to a counter in the test, so the count can still be read after the poller is
        // gone.
        int& ticks_;
    };
    int ticks = 0;
    auto poller = std::make_shared<Poller>(ticks);
    poller->begin();
    std::weak_ptr<Timer> timer = poller->timer_;
    loop.advance(25);
    EXPECT_EQ(ticks, 2);

    // This also drops the poller's pointer to its timer. In the test before, the listener was a
    // free function and kept the timer useful; here the only listener goes with the poller, so the
    // loop releases the timer although it was never stopped.
    poller.reset();
    loop.advance(100);
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(timer.expired()) << "the loop let go of a timer nobody can see";
}

TEST_F(TimerTest, UpdateAfterEventRendersRightAfterTheHandler) {
    Log order;
    loop.setFrameRenderer([&] { order.push_back("render"); });
    auto t = std::make_shared<Timer>(5, 1);
    t->addEventListener(TimerEvent::TIMER, [&](const EventPtr& e) {
        // Only asks for a frame. The renderer runs once the handler has returned, which is why
        // "tick" is logged first although it is pushed after this call.
        std::static_pointer_cast<TimerEvent>(e)->updateAfterEvent();
        order.push_back("tick");
    });
    t->start();
    loop.advance(5);
    EXPECT_EQ(order, (Log{"tick", "render"}));
}

TEST_F(TimerTest, IntervalsAndTimeouts) {
    Log calls;
    const unsigned every = setInterval([&] { calls.push_back("every@" + std::to_string(getTimer())); }, 100);
    const unsigned once = setTimeout([&] { calls.push_back("once@" + std::to_string(getTimer())); }, 150);
    const unsigned cancelled = setTimeout([&] { calls.push_back("cancelled"); }, 50);
    EXPECT_NE(every, 0u);
    EXPECT_NE(every, once);
    clearTimeout(cancelled);
    // Declared before the call so the callback can refer to it. The id is stored in time because
    // even a 0 ms interval does not fire inside setInterval.
    unsigned selfClearing = 0;
    int selfCalls = 0;
    selfClearing = setInterval(
        [&] {
            ++selfCalls;
            clearInterval(selfClearing);
        },
        0);
    loop.advance(350);
    // At 350 the interval has fired at 100, 200 and 300. The next 500 ms must add nothing.
    clearInterval(every);
    loop.advance(500);
    EXPECT_EQ(calls, (Log{"every@100", "once@150", "every@200", "every@300"}));
    EXPECT_EQ(selfCalls, 1);
    clearInterval(12345);  // unknown: ignored
}

}  // namespace
}  // namespace aeris
