/*
 * Drives MainLoop mostly on virtual time, which moves only when a test or the loop moves it, so
 * due times, frames and renders can be compared with exact numbers. Tasks, posts and frame ticks
 * append to local logs as the loop runs them, and the logs are checked afterwards. A Scope makes a
 * loop the current instance, which getTimer() relies on, and puts the former one back at its end.
 * Other threads reach the loop through post(); scheduling from one is refused.
 */
#include "aeris/core/MainLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "aeris/core/Clock.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/EventDispatcher.h"
#include "aeris/core/FrameObserver.h"
#include "aeris/core/RealClock.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/VirtualClock.h"

namespace aeris {
namespace {

using Log = std::vector<std::string>;

// Gives each test its own virtual loop, starting at time 0 and installed as the current instance.
class MainLoopTest : public testing::Test {
protected:
    MainLoop::Scope scope{MainLoop::createVirtual()};
    // Must be declared after scope, because members are initialised in declaration order and this
    // one reads scope.
    MainLoop& loop = *scope.loop();
};

TEST_F(MainLoopTest, TasksRunInTimeOrderAtTheirOwnTime) {
    struct Item {
        std::string name;
        double delay;
    };
    // a10 and b10 are due together and must keep the order they were scheduled in. d25.5 runs at
    // 25.5 by now(), while getTimer() gives 25.
    const std::vector<Item> items = {{"c30", 30}, {"a10", 10}, {"b10", 10}, {"now", 0}, {"d25.5", 25.5}, {"late", 200}};
    Log log;
    for (const auto& item : items) {
        loop.schedule(item.delay, [&log, &item, this] {
            log.push_back(item.name + "@" + std::to_string(getTimer()));
            EXPECT_DOUBLE_EQ(loop.now(), item.delay);
        });
    }
    loop.advance(100);
    EXPECT_EQ(log, (Log{"now@0", "a10@10", "b10@10", "d25.5@25", "c30@30"}));
    // Time goes on to the end of the span, although the last task ran at 30.
    EXPECT_DOUBLE_EQ(loop.now(), 100);
    loop.advance(100);
    EXPECT_EQ(log.back(), "late@200");
}

TEST_F(MainLoopTest, CallLaterRunsOnALaterTurnWithoutMovingTime) {
    Log log;
    // The inner callLater is queued while its caller still runs, so "third" comes after "second".
    // The same runUntilIdle call still picks it up.
    loop.callLater([&] {
        log.push_back("first");
        loop.callLater([&] { log.push_back("third"); });
        log.push_back("second");
    });
    EXPECT_TRUE(log.empty()) << "never inside the call";
    loop.runUntilIdle();
    EXPECT_EQ(log, (Log{"first", "second", "third"}));
    EXPECT_DOUBLE_EQ(loop.now(), 0);
}

TEST_F(MainLoopTest, RunUntilIdleLeavesFutureItemsAlone) {
    bool ran = false;
    loop.schedule(1, [&] { ran = true; });
    loop.runUntilIdle();
    EXPECT_FALSE(ran);
    loop.advance(1);
    EXPECT_TRUE(ran);
}

TEST_F(MainLoopTest, CancelDropsTheTaskAndWhatItHolds) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    bool ran = false;
    const auto id = loop.schedule(10, [held, &ran] { ran = true; });
    // From here the task holds the only strong reference, so an expired watch proves that cancel
    // destroyed the task at once and did not just mark it.
    held.reset();
    EXPECT_TRUE(loop.isScheduled(id));
    EXPECT_TRUE(loop.cancel(id));
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(loop.cancel(id));
    loop.advance(20);
    EXPECT_FALSE(ran);
}

TEST_F(MainLoopTest, TaskCanCancelALaterOneDueAtTheSameTime) {
    Log log;
    // Captured by reference and filled in below, before advance runs the first task, which reads
    // it then.
    MainLoop::TaskId second = 0;
    loop.schedule(5, [&] {
        log.push_back("first");
        loop.cancel(second);
    });
    second = loop.schedule(5, [&] { log.push_back("second"); });
    loop.advance(5);
    EXPECT_EQ(log, (Log{"first"}));
}

TEST_F(MainLoopTest, FrameCadenceFollowsTheFrameRate) {
    struct Case {
        double fps;
        double span;
        int frames;
    };
    // A frame comes only after a full interval: at 10 fps, 250 ms hold the frames at 100 and 200,
    // and at 24 fps the first is due at 41.67, just past a span of 41.
    const std::vector<Case> cases = {
        {24, 1000, 24}, {60, 1000, 60}, {10, 250, 2},
        {24, 41, 0},    {30, 3000, 90}, {5000, 10, 10},  // clamped to 1000 fps
        {0, 1000, 0},                                    // clamped to 0.01 fps: one frame in 100 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps over " << c.span << " ms");
        auto fresh = MainLoop::createVirtual();
        MainLoop::Scope s(fresh);
        fresh->setFrameRate(c.fps);
        auto target = std::make_shared<EventDispatcher>();
        std::vector<double> times;
        target->addEventListener(Event::ENTER_FRAME, [&](const EventPtr& e) {
            times.push_back(fresh->now());
            EXPECT_EQ(e->target(), target);
        });
        fresh->addEnterFrameTarget(target);
        fresh->advance(c.span);
        ASSERT_EQ(static_cast<int>(times.size()), c.frames);
        // frameRate() gives the rate after clamping, so the case asking for 5000 fps expects its
        // first frame at 1 ms, not at 0.2.
        for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], (i + 1) * 1000.0 / fresh->frameRate(), 1e-6);
    }
}

TEST_F(MainLoopTest, FrameRateChangeCountsFromTheLastFrame) {
    auto target = std::make_shared<EventDispatcher>();
    std::vector<double> times;
    target->addEventListener(Event::ENTER_FRAME, [&](const EventPtr&) { times.push_back(loop.now()); });
    loop.addEnterFrameTarget(target);
    loop.setFrameRate(10);
    loop.advance(250);  // frames at 100, 200
    // The last frame was at 200 and the new interval is 50, so the next one is due at 250, which
    // is now. Counting from the change would put it at 300.
    loop.setFrameRate(20);
    loop.advance(150);  // 250, 300, 350, 400
    EXPECT_EQ(times, (std::vector<double>{100, 200, 250, 300, 350, 400}));
    EXPECT_DOUBLE_EQ(loop.frameRate(), 20);
}

TEST_F(MainLoopTest, EnterFrameReachesTargetsInSubscriptionOrderThenRenders) {
    Log log;
    std::vector<std::shared_ptr<EventDispatcher>> targets;
    for (const char* name : {"a", "b", "c", "d"}) {
        auto t = std::make_shared<EventDispatcher>();
        t->addEventListener(Event::ENTER_FRAME, [&log, name](const EventPtr&) { log.push_back(name); });
        targets.push_back(t);
    }
    // Runs once per frame, after the last target has been served.
    loop.setFrameRenderer([&] { log.push_back("render"); });
    loop.addEnterFrameTarget(targets[2]);
    loop.addEnterFrameTarget(targets[0]);
    loop.addEnterFrameTarget(targets[2]);  // keeps its first place
    loop.addEnterFrameTarget(targets[1]);
    loop.setFrameRate(100);
    loop.advance(10);
    EXPECT_EQ(log, (Log{"c", "a", "b", "render"}));

    // "a" removes "b" before b's turn and adds "d", which waits for the next frame;
    // "c" dies between frames.
    log.clear();
    // This second listener on "a" runs in each later frame too; adding "d" again then changes
    // nothing, so "d" is logged once per frame.
    targets[0]->addEventListener(Event::ENTER_FRAME, [&](const EventPtr&) {
        loop.removeEnterFrameTarget(targets[1].get());
        loop.addEnterFrameTarget(targets[3]);
    });
    // targets[2] is the only strong reference left to "c", so resetting it must destroy the
    // dispatcher even though it is still subscribed.
    std::weak_ptr<EventDispatcher> c = targets[2];
    targets[2].reset();
    EXPECT_TRUE(c.expired()) << "the frame tick must not keep its targets alive";
    loop.advance(10);
    EXPECT_EQ(log, (Log{"a", "render"}));
    log.clear();
    loop.advance(10);
    EXPECT_EQ(log, (Log{"a", "d", "render"}));
    EXPECT_FALSE(loop.hasEnterFrameTarget(targets[1].get()));
}

TEST_F(MainLoopTest, RequestedRenderRunsRightAfterTheItem) {
    Log log;
    loop.setFrameRenderer([&] { log.push_back("render"); });
    loop.schedule(1, [&] {
        log.push_back("handler");
        // Only asks for a render; it happens once the handler has returned, yet before the next
        // item due at the same time.
        loop.requestRender();
        log.push_back("handler end");
    });
    loop.schedule(1, [&] { log.push_back("next"); });
    loop.advance(1);
    EXPECT_EQ(log, (Log{"handler", "handler end", "render", "next"}));
}

// A frame's work is its handlers and its render, timed on the loop's clock, with the rate
// it was ticked at; an item that renders outside a frame is heard as no tick, one that
// does not render not at all.
TEST(MainLoopFrameObserverTest, HearsEachFrameWithItsWorkAndRate) {
    // Kept at hand so that handlers and the renderer can move time themselves and so appear to
    // take that long.
    auto clock = std::make_shared<VirtualClock>();
    MainLoop::Scope s(std::make_shared<MainLoop>(clock));
    auto& fresh = *s.loop();
    struct Heard {
        bool tick;
        double start, work, rate;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard;
    setFrameObserver([&](bool tick, double start, double work, double rate) {
        heard.push_back({tick, start, work, rate});
    });
    // Frames are 20 ms apart. The one at 20 spends 3 ms in its handler and 2 in the render, so its
    // work is 5. The item at 30 takes 1 + 2 = 3 and is heard as no tick.
    fresh.setFrameRate(50);
    auto target = std::make_shared<EventDispatcher>();
    target->addEventListener(Event::ENTER_FRAME, [&](const EventPtr&) {
        clock->advance(3);
        // now() already includes the 3 ms above, so this first holds in the frame at 60. That
        // frame is still reported at 50 fps; the next follows after 10 ms, at 70, and is reported
        // at 100.
        if (fresh.now() > 50) fresh.setFrameRate(100);
    });
    fresh.addEnterFrameTarget(target);
    fresh.setFrameRenderer([&] { clock->advance(2); });
    fresh.schedule(30, [&] {
        clock->advance(1);
        fresh.requestRender();
    });
    fresh.schedule(45, [&] { clock->advance(1); });
    fresh.advance(70);
    // The observer is not tied to this loop and refers to a local vector, so it must be removed
    // before the test ends. The advance that follows has further frames due, which must leave no
    // entry.
    setFrameObserver(nullptr);
    fresh.advance(20);
    EXPECT_EQ(heard,
              (std::vector<Heard>{
                  {true, 20, 5, 50}, {false, 30, 3, 50}, {true, 40, 5, 50}, {true, 60, 5, 50}, {true, 70, 5, 100}}));
}

// The render reckoned for a tick's frame counts the renders of the items since the tick before
// (a drag's moves render there while the tick finds little left to draw), fading by a tenth a
// tick and held to a frame interval; the tick's handlers already reckon with the items'
// renders since the tick before. Before, only the ticks' own renders counted, and the
// handlers saw the items' renders only a tick later.
TEST(MainLoopRenderEstimateTest, CountsTheRendersOfTheItemsBetweenTheTicks) {
    auto clock = std::make_shared<VirtualClock>();
    MainLoop::Scope s(std::make_shared<MainLoop>(clock));
    auto& fresh = *s.loop();
    fresh.setFrameRate(50);
    // render is what the next render will cost: an item sets it before asking for one, and the
    // tick's handler sets it to tickRender. reckoned starts at -1, which no row expects.
    double render = 0, tickRender = 0, reckoned = -1;
    int ticks = 0;
    fresh.setFrameRenderer([&] { clock->advance(render); });
    auto target = std::make_shared<EventDispatcher>();
    target->addEventListener(Event::ENTER_FRAME, [&](const EventPtr&) {
        ++ticks, render = tickRender;
        reckoned = fresh.frameRenderEstimateMs();
    });
    fresh.addEnterFrameTarget(target);
    struct Case {
        std::vector<double> items;
        double tickRender, estimate, reckoned;
    };
    // The frame interval is 20 ms; the items come 5 ms after the tick before. `reckoned` is
    // what the tick's handlers see: the items' renders and the tick before's, or the estimate.
    for (const Case& c : {Case{{}, 2, 2, 0}, Case{{4, 4}, 1, 9, 10}, Case{{}, 1, 8.1, 9}, Case{{}, 8, 8, 8.1},
                          Case{{15, 15}, 1, 20, 20}, Case{{}, 0.5, 18, 20}}) {
        SCOPED_TRACE(testing::Message() << c.items.size() << " items before a tick rendering " << c.tickRender);
        for (double cost : c.items) {
            // cost is copied because the loop variable is gone by the time the item runs.
            fresh.schedule(5, [&, cost] {
                render = cost;
                fresh.requestRender();
            });
        }
        tickRender = c.tickRender;
        // Waits for the next tick by count, not by a fixed 20 ms, because the renders move the
        // clock too: two items of 15 ms take longer than a whole frame.
        const int before = ticks;
        while (ticks == before) fresh.advance(1);
        EXPECT_NEAR(reckoned, c.reckoned, 1e-9);
        EXPECT_NEAR(fresh.frameRenderEstimateMs(), c.estimate, 1e-9);
        EXPECT_DOUBLE_EQ(fresh.lastFrameRenderMs(), c.tickRender);
    }
}

TEST_F(MainLoopTest, PostsFromSeveralThreadsArriveCompleteAndInOrder) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 2000;
    // Needs no lock: the workers only post, and the posted tasks touch the map on the thread that
    // drains the loop.
    std::map<int, std::vector<int>> received;
    std::vector<std::thread> workers;
    auto target = scope.loop();
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t, target, &received] {
            for (int i = 0; i < kPerThread; ++i) target->post([t, i, &received] { received[t].push_back(i); });
        });
    }
    // Drain while the workers are still posting, then once more after they end.
    for (int round = 0; round < 50; ++round) loop.runUntilIdle();
    // Joining first means that everything has been posted before the last drain. Order is promised
    // within one thread's posts, not between threads, hence a list for each.
    for (auto& w : workers) w.join();
    loop.runUntilIdle();

    ASSERT_EQ(static_cast<int>(received.size()), kThreads);
    for (const auto& [t, values] : received) {
        SCOPED_TRACE(t);
        ASSERT_EQ(static_cast<int>(values.size()), kPerThread);
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(values[i], i);
    }
}

TEST_F(MainLoopTest, PostWakesRunAndQuitEndsIt) {
    std::vector<int> got;
    std::thread worker([target = scope.loop(), &got] {
        for (int i = 0; i < 3; ++i) target->post([&got, i] { got.push_back(i); });
        // Posted last by the same thread, so it runs after the three values are in.
        target->post([target] { target->quit(); });
    });
    // Nothing may be queued yet, so run() has to wait for the worker's posts instead of returning
    // when idle.
    loop.run();
    worker.join();
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
}

TEST_F(MainLoopTest, QuitFromAHandlerReturnsFromRun) {
    Log log;
    loop.schedule(500, [&] {
        log.push_back("quit");
        loop.quit();
    });
    loop.schedule(900, [&] { log.push_back("too late"); });
    // No advance is needed: run() takes virtual time to the next due item by itself. It stops at
    // 500 and leaves the item at 900 unrun.
    loop.run();
    EXPECT_EQ(log, (Log{"quit"}));
    EXPECT_DOUBLE_EQ(loop.now(), 500);
}

TEST_F(MainLoopTest, ThrowingItemLeavesTheLoopUsable) {
    Log log;
    loop.schedule(1, [] { throw std::runtime_error("boom"); });
    loop.schedule(2, [&] { log.push_back("after"); });
    // Without an error handler the exception leaves advance(). The item due at 2 stays queued and
    // runs in the next call.
    EXPECT_THROW(loop.advance(5), std::runtime_error);
    loop.advance(5);
    EXPECT_EQ(log, (Log{"after"}));

    std::vector<std::string> errors;
    // With a handler set, the exception goes there and the same advance() carries on with the
    // following item.
    loop.setErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            errors.push_back(ex.what());
        }
    });
    loop.schedule(1, [] { throw std::runtime_error("handled"); });
    loop.schedule(2, [&] { log.push_back("still runs"); });
    loop.advance(5);
    EXPECT_EQ(errors, (std::vector<std::string>{"handled"}));
    EXPECT_EQ(log.back(), "still runs");
}

TEST_F(MainLoopTest, MisuseIsRefused) {
    EXPECT_THROW(loop.advance(-1), ArgumentError);
    // A running item may not drive the loop again.
    loop.schedule(0, [this] { EXPECT_THROW(loop.runUntilIdle(), IllegalOperationError); });
    loop.runUntilIdle();

    bool refused = false;
    // The exception is caught inside the thread, since one that escaped it would end the program.
    // join() comes before refused is read.
    std::thread([&] {
        try {
            loop.schedule(1, [] {});
        } catch (const IllegalOperationError&) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused) << "only post() may be called off the main thread";

    // A real clock cannot be moved by hand.
    auto real = std::make_shared<MainLoop>(std::make_shared<RealClock>());
    EXPECT_THROW(real->advance(1), IllegalOperationError);
}

TEST_F(MainLoopTest, GetTimerCountsWholeMillisecondsFromTheStart) {
    // The fraction in the start time matters: after 12.5 ms the clock stands at 5013.25, and
    // rounding both times down before subtracting would give 13 instead of 12.
    auto late = MainLoop::createVirtual(5000.75);
    MainLoop::Scope s(late);
    EXPECT_EQ(getTimer(), 0);
    late->advance(12.5);
    EXPECT_EQ(getTimer(), 12);
    late->advance(0.5);
    EXPECT_EQ(getTimer(), 13);
}

TEST_F(MainLoopTest, ScopeRestoresThePreviousInstance) {
    auto outer = MainLoop::instance();
    EXPECT_EQ(outer, scope.loop());
    {
        // Replaces the instance only until the closing brace, where its destructor puts the outer
        // loop back.
        MainLoop::Scope inner(MainLoop::createVirtual());
        EXPECT_NE(MainLoop::instance(), outer);
    }
    EXPECT_EQ(MainLoop::instance(), outer);
}

}  // namespace
}  // namespace aeris
