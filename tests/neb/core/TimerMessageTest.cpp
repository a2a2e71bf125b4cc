/*
 * Runs timer messages on a virtual main loop, where time moves only when a test calls advance, so
 * tick counts and times are exact. A recording target stores the state of the message at each
 * tick, and the tests compare those records with the expected course of loops. The last two
 * constructor arguments used here decide whether the message deletes itself after its final loop
 * and whether it ticks once at start. The final tests follow ownership through weak pointers: a
 * started message stays alive until its run ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBTimerMessage.h"

namespace neb {
namespace {

// Equality compares percentage exactly, which suits values such as 0, 0.5 and 1. Where thirds are
// involved, the test compares field by field instead.
struct Tick {
    int elapsed;  // current time - start time
    double percentage;
    int frame;  // of 10 frames
    int loop;
    bool operator==(const Tick&) const = default;
};

// Lets a failed comparison print the values of a tick instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const Tick& t) {
    return out << "{" << t.elapsed << ", " << t.percentage << ", " << t.frame << ", " << t.loop << "}";
}

class TickRecorder : public NEBMessageHandler {
public:
    std::vector<Tick> ticks;
    std::function<void(const std::shared_ptr<NEBTimerMessage>&)> onTick;

    // The tick is recorded before onTick runs, because the callback may delete the message. Frames
    // count from 1: halfway through, 1 + int(0.5 * 9) gives frame 5 of 10.
    bool timerMessage(const std::shared_ptr<NEBTimerMessage>& message) override {
        ticks.push_back({message->get_currentTime() - message->get_startTime(), message->getPercentage(),
                         message->getFrame(10), message->get_currentLoop()});
        if (onTick) onTick(message);
        return true;
    }
};

class TimerMessageTest : public ::testing::Test {
protected:
    // Declared before target, so the virtual loop is in place when target is created and is
    // removed after target has been released.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<TickRecorder> target = NEBObject::create<TickRecorder>();
};

// Ticks fall at 0, 100 and so on up to 1000, which makes 11. The last one still reports loop 0, as
// the loop is counted after its final tick has been delivered. Deletion then drops the timer, and
// from there on start and get_running throw.
TEST_F(TimerMessageTest, OneLoopOfADurationEndsAtFullProgressAndDeletesItself) {
    auto message = std::make_shared<NEBTimerMessage>("animate", target, 1000, 100, 1, true, true);
    message->start();
    ASSERT_EQ(target->ticks.size(), 1u) << "the first tick comes at start";
    loop->advance(3000);
    ASSERT_EQ(target->ticks.size(), 11u);
    EXPECT_EQ(target->ticks.front(), (Tick{0, 0, 1, 0}));
    EXPECT_EQ(target->ticks[5], (Tick{500, 0.5, 5, 0}));
    EXPECT_EQ(target->ticks.back(), (Tick{1000, 1, 10, 0}));
    EXPECT_EQ(message->get_currentLoop(), 1);
    EXPECT_EQ(message->get_timer(), nullptr);
    EXPECT_THROW(message->start(), aeris::TypeError);
    EXPECT_THROW(message->get_running(), aeris::TypeError);
}

TEST_F(TimerMessageTest, LoopsRestartFromTheClockAndStopAfterTheCount) {
    struct Case {
        int duration, interval, loopCount;
        double advance;
        std::size_t ticks;
        int loops;
        bool running;
    };
    // The counts include the tick at start. Three loops of 300 at 100 give 1 + 9 = 10 ticks; 1000
    // at 100 gives 1 + 10 = 11, which is five loops of 200. In the last row the only later tick
    // comes at 400, past the duration of 150, and its percentage is held at 1.
    const Case cases[] = {
        {300, 100, 3, 2000, 10, 3, false},  // ends after the third loop
        {200, 100, 0, 1000, 11, 5, true},   // no loop count: loops without end
        {0, 100, 1, 1000, 11, 0, true},     // no duration: ticks until stopped
        {150, 400, 1, 1000, 2, 1, false},   // one late tick completes the loop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << "/" << c.interval << " x" << c.loopCount);
        auto recorder = NEBObject::create<TickRecorder>();
        auto message = std::make_shared<NEBTimerMessage>("t", recorder, c.duration, c.interval, c.loopCount, false);
        message->start();
        loop->advance(c.advance);
        EXPECT_EQ(recorder->ticks.size(), c.ticks);
        EXPECT_EQ(message->get_currentLoop(), c.loops);
        ASSERT_TRUE(message->get_timer()) << "kept without auto delete";
        EXPECT_EQ(message->get_running(), c.running);
        for (const Tick& tick : recorder->ticks) {
            EXPECT_LE(tick.percentage, 1);
            // Elapsed time and loop are copied from the tick itself, so this checks just that
            // percentage stays 0 and frame stays 1 when there is no duration.
            if (c.duration <= 0) {
                EXPECT_EQ(tick, (Tick{tick.elapsed, 0, 1, tick.loop}));
            }
        }
        // Two of the cases never end by themselves and would go on ticking while the next case
        // advances the shared loop.
        message->deleteMessage();
    }
}

// A new loop counts from the tick that completed the one before. With no tick at start, the ticks
// at 300 and 400 have elapsed times of 300 and 100, and none reports 0.
TEST_F(TimerMessageTest, EachLoopStartsNearZeroAgain) {
    auto message = std::make_shared<NEBTimerMessage>("t", target, 300, 100, 3, true, false);
    message->start();
    loop->advance(900);
    std::vector<Tick> expected;
    for (int loopIndex = 0; loopIndex < 3; ++loopIndex) {
        expected.push_back({100, 1.0 / 3, 1 + static_cast<int>(9.0 / 3), loopIndex});
        expected.push_back({200, 2.0 / 3, 1 + static_cast<int>(18.0 / 3), loopIndex});
        expected.push_back({300, 1, 10, loopIndex});
    }
    ASSERT_EQ(target->ticks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(target->ticks[i].elapsed, expected[i].elapsed) << i;
        EXPECT_DOUBLE_EQ(target->ticks[i].percentage, expected[i].percentage) << i;
        EXPECT_EQ(target->ticks[i].frame, expected[i].frame) << i;
        EXPECT_EQ(target->ticks[i].loop, expected[i].loop) << i;
    }
}

// The lower limit holds in the constructor and in the setter, which is tried here with -1, -6 and
// 0. The timer exists before start and takes over a new interval at once.
TEST_F(TimerMessageTest, IntervalIsAtLeastOne) {
    for (int interval : {0, -5, 1}) {
        auto message = std::make_shared<NEBTimerMessage>("t", target, 0, interval);
        EXPECT_EQ(message->get_interval(), 1);
        EXPECT_EQ(message->get_timer()->delay(), 1);
        message->set_interval(interval - 1);
        EXPECT_EQ(message->get_interval(), 1);
        EXPECT_EQ(message->get_timer()->delay(), 1);
    }
    auto message = std::make_shared<NEBTimerMessage>("t", target, 0, 10);
    message->set_interval(25);
    EXPECT_EQ(message->get_timer()->delay(), 25);
}

// After 1300 there have been 13 ticks: one full loop and 300 into the second. Stopping freezes
// these values while the clock runs on to 1800. Starting again doesn't resume: the loop count
// returns to 0 and the start time becomes 1800.
TEST_F(TimerMessageTest, StopKeepsProgressAndStartBeginsAgain) {
    auto message = std::make_shared<NEBTimerMessage>("t", target, 1000, 100, 2, true, false);
    message->start();
    loop->advance(1300);
    EXPECT_EQ(message->get_currentLoop(), 1);
    message->stop();
    loop->advance(500);
    EXPECT_EQ(target->ticks.size(), 13u);
    EXPECT_EQ(message->get_currentTime() - message->get_startTime(), 300);

    message->start();
    EXPECT_EQ(message->get_currentLoop(), 0);
    EXPECT_EQ(message->get_startTime(), 1800);
    loop->advance(100);
    EXPECT_EQ(target->ticks.back(), (Tick{100, 0.1, 1, 0}));
}

// A missing target only means that nobody is told. Loops are still counted, and the message still
// deletes itself after the last one.
TEST_F(TimerMessageTest, WithoutTargetLoopsCompleteSilently) {
    auto message = std::make_shared<NEBTimerMessage>("t", nullptr, 200, 100, 1);
    message->start();
    loop->advance(500);
    EXPECT_EQ(message->get_currentLoop(), 1);
    EXPECT_EQ(message->get_timer(), nullptr);
}

TEST_F(TimerMessageTest, RedrawIsAskedAfterEachDeliveredTickWhileSwitchedOn) {
    // One frame in 100 seconds, far longer than the 150 ms this test runs, so the renders counted
    // are those asked for by ticks. Five ticks in 50 ms give 5.
    loop->setFrameRate(0.01);  // keep frame renders out of the count
    int renders = 0;
    loop->setFrameRenderer([&] { ++renders; });
    struct Case {
        bool updateAfterEvent;
        bool withTarget;
        int renders;
    };
    for (const Case& c : {Case{true, true, 5}, Case{false, true, 0}, Case{true, false, 0}}) {
        renders = 0;
        NEBFrameworkInterface::set_updateAfterEvent(c.updateAfterEvent);
        auto message = std::make_shared<NEBTimerMessage>("t", c.withTarget ? target : nullptr, 0, 10, 1, true, false);
        message->start();
        loop->advance(50);
        message->deleteMessage();
        EXPECT_EQ(renders, c.renders) << c.updateAfterEvent << c.withTarget;
    }
    // The switch is global, so it is turned on again for whatever runs next.
    NEBFrameworkInterface::set_updateAfterEvent(true);
}

TEST_F(TimerMessageTest, TargetMayEndTheMessageWhileItTicks) {
    auto message = std::make_shared<NEBTimerMessage>("t", target, 100, 10, 1, true, false);
    // The callback works on the message it is given instead of capturing one, so the target holds
    // no reference back to the message. Deletion at 30 leaves the ticks at 10, 20 and 30, and
    // advancing on to 200 adds none.
    target->onTick = [](const std::shared_ptr<NEBTimerMessage>& m) {
        if (m->get_currentTime() - m->get_startTime() >= 30) m->deleteMessage();
    };
    message->start();
    loop->advance(200);
    EXPECT_EQ(target->ticks.size(), 3u);
    EXPECT_EQ(message->get_timer(), nullptr);
}

// A running message is held by its run: nobody else needs to keep it, its target or
// its sender, and all three are let go when it ends.
TEST_F(TimerMessageTest, RunningMessageNeedsNoOtherOwner) {
    auto sender = NEBObject::create<NEBObject>();
    std::weak_ptr<NEBObject> watchSender = sender;
    std::weak_ptr<TickRecorder> watchTarget = target;
    auto message = std::make_shared<NEBTimerMessage>("animate", target, 4000, 100, 1, true, true);
    message->set_sender(sender);
    std::weak_ptr<NEBTimerMessage> watchMessage = message;
    // A second owner for the recorder, needed to read its ticks after the run. It has to be
    // released before the check that the target is gone.
    auto recorder = target;
    message->start();
    // The owners are let go only after start, since it is the run that holds the message.
    message.reset();
    target.reset();
    sender.reset();
    loop->advance(5000);
    ASSERT_EQ(recorder->ticks.size(), 41u);
    EXPECT_EQ(recorder->ticks.back(), (Tick{4000, 1, 10, 0}));
    recorder.reset();
    EXPECT_TRUE(watchMessage.expired());
    EXPECT_TRUE(watchTarget.expired());
    EXPECT_TRUE(watchSender.expired());
}

// Three ways to end a run that has no end of its own. releaseHeld takes no message: it lets go of
// what is held for running messages.
TEST_F(TimerMessageTest, StoppingOrTheEndOfTheRunLetsGo) {
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<NEBTimerMessage>&)> end;
    };
    const Case cases[] = {
        {"stop", [](const auto& m) { m->stop(); }},
        {"deleteMessage", [](const auto& m) { m->deleteMessage(); }},
        {"end of the run", [](const auto&) { NEBMessage::releaseHeld(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = NEBObject::create<TickRecorder>();
        std::weak_ptr<TickRecorder> watchTarget = recorder;
        auto message = std::make_shared<NEBTimerMessage>("t", recorder, 0, 10);
        std::weak_ptr<NEBTimerMessage> watchMessage = message;
        message->start();
        // From here the message is what keeps the recorder alive. The four ticks are the one at
        // start and those at 10, 20 and 30.
        recorder.reset();
        loop->advance(30);
        ASSERT_FALSE(watchTarget.expired()) << "a running message keeps its target";
        EXPECT_EQ(watchTarget.lock()->ticks.size(), 4u);
        c.end(message);
        // Dropped after the run has ended, so that an expired weak pointer proves the run kept no
        // reference of its own.
        message.reset();
        EXPECT_TRUE(watchMessage.expired());
        EXPECT_TRUE(watchTarget.expired());
    }
}

}  // namespace
}  // namespace neb
