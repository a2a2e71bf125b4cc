// Easing curves, and animations stepped on the virtual clock.
#include <gtest/gtest.h>

#include <map>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "neb/animation/NEBAnimation.h"
#include "neb/core/NEBStateMessage.h"

using namespace neb;

namespace {

// The combined curves are built from halves. easeInOut at 0.25 is half of easeIn at 0.5, 0.125 / 2
// = 0.0625, and easeOutIn there is half of easeOut at 0.5, 0.875 / 2 = 0.4375. Each out curve
// mirrors its in curve: easeOut(t) = 1 - easeIn(1 - t).
TEST(NEBAnimationTiming, CurvesMatchTheirFormulas) {
    // Reference values computed apart from this code, from the curves' definitions.
    struct Case {
        double (*f)(double);
        const char* name;
        // Back and elastic curves leave the range from 0 to 1 on purpose, so a clamped result
        // would fail here.
        double at[5];  // t = 0, 0.25, 0.5, 0.75, 1
    } cases[] = {
        {&NEBAnimationTiming::linear, "linear", {0, 0.25, 0.5, 0.75, 1}},
        {&NEBAnimationTiming::easeIn, "easeIn", {0, 0.015625, 0.125, 0.421875, 1}},
        {&NEBAnimationTiming::easeOut, "easeOut", {0, 0.578125, 0.875, 0.984375, 1}},
        {&NEBAnimationTiming::easeInOut, "easeInOut", {0, 0.0625, 0.5, 0.9375, 1}},
        {&NEBAnimationTiming::easeOutIn, "easeOutIn", {0, 0.4375, 0.5, 0.5625, 1}},
        {&NEBAnimationTiming::easeInBack, "easeInBack", {0, -0.0641365625, -0.0876975, 0.1825903125, 1}},
        {&NEBAnimationTiming::easeOutBack, "easeOutBack", {0, 0.8174096875, 1.0876975, 1.0641365625, 1}},
        {&NEBAnimationTiming::easeInOutBack, "easeInOutBack", {0, -0.04384875, 0.5, 1.04384875, 1}},
        {&NEBAnimationTiming::easeOutInBack, "easeOutInBack", {0, 0.54384875, 0.5, 0.45615125, 1}},
        {&NEBAnimationTiming::easeInElastic,
         "easeInElastic",
         {0, -0.005524271728019903, -0.015625, 0.08838834764831845, 1}},
        {&NEBAnimationTiming::easeOutElastic, "easeOutElastic", {0, 0.9116116523516815, 1.015625, 1.00552427172802, 1}},
        {&NEBAnimationTiming::easeInOutElastic, "easeInOutElastic", {0, -0.0078125, 0.5, 1.0078125, 1}},
        {&NEBAnimationTiming::easeOutInElastic, "easeOutInElastic", {0, 0.5078125, 0.5, 0.4921875, 1}},
        {&NEBAnimationTiming::easeInBounce, "easeInBounce", {0, 0.02734375, 0.234375, 0.52734375, 1}},
        {&NEBAnimationTiming::easeOutBounce, "easeOutBounce", {0, 0.47265625, 0.765625, 0.97265625, 1}},
        {&NEBAnimationTiming::easeInOutBounce, "easeInOutBounce", {0, 0.1171875, 0.5, 0.8828125, 1}},
        {&NEBAnimationTiming::easeOutInBounce, "easeOutInBounce", {0, 0.3828125, 0.5, 0.6171875, 1}},
    };
    const double ts[5] = {0, 0.25, 0.5, 0.75, 1};
    for (const Case& c : cases)
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(c.f(ts[i]), c.at[i], 1e-12) << c.name << " at " << ts[i];

    // The bounce touches 1 at each breakpoint and has its arc minima at the centres.
    struct Point {
        // The arcs are parabolas with the factor 7.5625, which is 2.75 squared. That makes the
        // first one reach exactly 1 at t = 1 / 2.75; the later ones dip to 0.75, 0.9375 and
        // 0.984375.
        double t, value;
    } bounce[] = {{1 / 2.75, 1},      {2 / 2.75, 1},         {2.5 / 2.75, 1},
                  {1.5 / 2.75, 0.75}, {2.25 / 2.75, 0.9375}, {2.625 / 2.75, 0.984375}};
    for (const Point& p : bounce) EXPECT_NEAR(NEBAnimationTiming::easeOutBounce(p.t), p.value, 1e-12) << p.t;
    // Just before the first breakpoint the first arc still rises.
    EXPECT_LT(NEBAnimationTiming::easeOutBounce(1 / 2.75 - 0.01), 1);
}

// Records every value written, by property.
class Subject : public NEBAnimatable {
public:
    // Repeated values are kept in the history as well, so a test can tell how often and in what
    // order the ends were reached.
    void setAnimatedProperty(const std::string& name, double value) override {
        values[name] = value;
        history[name].push_back(value);
    }
    std::map<std::string, double> values;
    std::map<std::string, std::vector<double>> history;
};

class Owner : public NEBMessageHandler {
public:
    // The log pointer must be set before a message arrives, which watch() does right after
    // creating the owner.
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override {
        log->push_back("message " + message->get_state());
        return true;
    }
    // Not owned; points at the fixture's log.
    std::vector<std::string>* log = nullptr;
};

// How many runs reached `end`: each run may write it twice (at progress 1 and when ending).
int runsReaching(const std::vector<double>& h, double end) {
    int runs = 0;
    // Counts the last entry of each streak. For 0, 100, 100, 50, 100 and the end 100 that makes 2,
    // not 3.
    for (std::size_t i = 0; i < h.size(); ++i)
        if (h[i] == end && (i + 1 == h.size() || h[i + 1] != end)) ++runs;
    return runs;
}

// Steps animations by hand: frameAt() moves the virtual clock and then calls the manager once, so
// each test decides which times the animations see.
class AnimationTest : public ::testing::Test {
protected:
    // The clock starts at 1000, so frameAt(1000) is a frame without any time passing.
    AnimationTest() { loop->advance(1000); }

    // One frame at the given clock value.
    void frameAt(int ms) {
        // Takes an absolute time and advances by the difference, so the times in a test must not
        // go backwards.
        loop->advance(ms - loop->getTimer());
        NEBCoreAnimationManager::instance()->update();
    }

    // Sets neither duration nor curve: the defaults are 300 ms and easeOut, which the basic run
    // below relies on.
    std::shared_ptr<NEBBasicAnimation> moveX(double from, double to) {
        auto a = NEBBasicAnimation::animationWithPropertyAndValues("x", from, to);
        a->set_subject(subject);
        return a;
    }

    // Ends the animation with a closure and an owner's message, both logged.
    void watch(const NEBAnimationPtr& a) {
        a->set_completeClosure([this](const NEBAnimationPtr&) { log.push_back("closure"); });
        // The local pointer ends with this method; the message must keep the owner alive until it
        // is delivered.
        auto owner = NEBObject::create<Owner>();
        owner->log = &log;
        // The state "moved" is replaced when the animation ends, so the log shows STATE_ENDED
        // instead.
        a->set_stateMsg(std::make_shared<NEBStateMessage>("moved", owner));
    }

    // Declared first and so destroyed last: the class state and the subject go while the clock
    // still exists.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    std::shared_ptr<Subject> subject = std::make_shared<Subject>();
    std::vector<std::string> log;
};

TEST_F(AnimationTest, BasicRunEasesAndEndsWithClosureThenMessage) {
    auto a = moveX(0, 100);
    watch(a);
    NEBCoreAnimationManager::instance()->addAnimation(a);
    frameAt(1000);
    EXPECT_EQ(subject->values.count("x"), 0u);  // the first step only starts the run
    frameAt(1150);
    // Half of 300 ms with easeOut: 1 - 0.5 * 0.5 * 0.5 = 0.875, times 100.
    EXPECT_DOUBLE_EQ(subject->values["x"], 87.5);
    frameAt(1300);
    EXPECT_DOUBLE_EQ(subject->values["x"], 100);
    EXPECT_FALSE(a->get_ended());  // progress exactly 1 does not end yet
    frameAt(1310);
    EXPECT_TRUE(a->get_ended());
    EXPECT_TRUE(NEBCoreAnimationManager::instance()->animations().empty());
    // Closure and message are sent 20 ms after the end and not from within the frame: at 19 ms the
    // log is still empty, and one more brings both.
    loop->advance(19);
    EXPECT_TRUE(log.empty());
    loop->advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"closure", std::string("message ") + NEBAnimation::STATE_ENDED}));
    EXPECT_EQ(a->get_subject(), nullptr);  // disposed by its last release
}

// The delay counts from the first frame, not from addAnimation(), and has to be exceeded, not just
// reached.
TEST_F(AnimationTest, DelayWaitsFromTheFirstStep) {
    auto a = moveX(0, 100);
    a->set_delay(100);
    NEBCoreAnimationManager::instance()->addAnimation(a);
    frameAt(1000);
    frameAt(1100);
    // A second frame at the same time must not start the run either: exactly 100 ms have passed.
    frameAt(1100);
    EXPECT_EQ(subject->values.count("x"), 0u);
    frameAt(1101);  // more than 100 ms after the first step: the run starts now
    // 150 ms after the start at 1101, again the halfway value.
    frameAt(1251);
    EXPECT_DOUBLE_EQ(subject->values["x"], 87.5);
}

// A repeat count of 2 with reversing makes three trips out and back, ending at 0. Without
// reversing the count of 3 has no effect: one run, ending at 100. Reversing with a count of 0 is
// one trip out and back.
TEST_F(AnimationTest, RepeatsNeedAutoReverse) {
    struct Case {
        int repeat;
        bool reverse;
        int runs;
        double last;
    } cases[] = {{2, true, 3, 0}, {3, false, 1, 100}, {0, true, 1, 0}};
    for (const Case& c : cases) {
        aeris::ClassState::Scope fresh;
        subject->history.clear();
        log.clear();
        auto a = moveX(0, 100);
        a->set_timingFunc(&NEBAnimationTiming::linear);
        a->set_repeatCount(c.repeat);
        a->set_autoReverses(c.reverse);
        watch(a);
        NEBCoreAnimationManager::instance()->addAnimation(a);
        // The clock goes on from case to case, so the frames start from its present value.
        int t = loop->getTimer();
        // 60 frames of 50 ms make 3000 ms, enough for the longest case with six runs of 300 ms.
        for (int i = 0; i < 60; ++i) frameAt(t += 50);
        loop->advance(100);
        const auto& h = subject->history["x"];
        EXPECT_EQ(runsReaching(h, 100), c.runs) << c.repeat;
        EXPECT_EQ(h.back(), c.last) << c.repeat;
        EXPECT_EQ(log.size(), 2u) << c.repeat;  // one ending: closure and message
    }
}

// cancel() writes the start value at once, while leaving the manager takes one more frame. Unlike
// the cancelling by subject below, it still sends closure and message.
TEST_F(AnimationTest, CancelEndsEndlessRepeatAtTheStart) {
    auto a = moveX(10, 100);
    a->set_repeatCount(NEBAnimation::REPEAT_INIFINITE);
    a->set_autoReverses(true);
    watch(a);
    NEBCoreAnimationManager::instance()->addAnimation(a);
    // Close to four seconds, many times a single run, to show that the animation does not end by
    // itself.
    for (int t = 1000; t < 5000; t += 40) frameAt(t);
    EXPECT_FALSE(a->get_ended());
    a->cancel();
    EXPECT_EQ(subject->values["x"], 10);
    frameAt(5000);
    EXPECT_TRUE(NEBCoreAnimationManager::instance()->animations().empty());
    loop->advance(20);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(AnimationTest, CancelAllForSubjectSendsNothing) {
    auto a = moveX(0, 100);
    auto b = moveX(0, 50);
    auto other = NEBBasicAnimation::animationWithPropertyAndValues("x", 0, 1);
    auto otherSubject = std::make_shared<Subject>();
    other->set_subject(otherSubject);
    watch(a);
    watch(b);
    auto& manager = *NEBCoreAnimationManager::instance();
    manager.addAnimation(a);
    // Placed between the two that are cancelled, so removing entries must neither skip one nor
    // take the wrong one.
    manager.addAnimation(other);
    manager.addAnimation(b);
    frameAt(1000);
    frameAt(1100);
    manager.cancelAllAnimationsForSubject(subject.get());
    ASSERT_EQ(manager.animations().size(), 1u);
    EXPECT_EQ(manager.animations()[0], other);
    // Far more than the 20 ms after which an ending would be reported.
    loop->advance(1000);
    EXPECT_TRUE(log.empty());
}

TEST_F(AnimationTest, ParallelGroupRepeatsChildrenItHolds) {
    // The children are held by the group only: each ends, sends its own ended message
    // and is stepped again by the repeat.
    auto group =
        NEBAnimationGroup::animationGroupFromArray({NEBBasicAnimation::animationWithPropertyAndValues("x", 0, 100),
                                                    NEBBasicAnimation::animationWithPropertyAndValues("alpha", 1, 0)});
    // The children were made without a subject and take the group's; stepping one that has none
    // throws.
    group->set_subject(subject);
    group->set_duration(200);
    group->set_repeatCount(1);
    group->set_autoReverses(true);
    watch(group);
    NEBCoreAnimationManager::instance()->addAnimation(group);
    for (int t = 1000; t <= 2500; t += 30) frameAt(t);
    loop->advance(100);
    for (const char* p : {"x", "alpha"}) {
        const auto& h = subject->history[p];
        // alpha runs from 1 down to 0, so its end value differs from that of x.
        double end = std::string(p) == "x" ? 100 : 0;
        // A repeat count of 1 means two passes, and each child has to reach its end in both.
        EXPECT_EQ(runsReaching(h, end), 2) << p;
    }
    // One ending of the whole group, not one per pass or per child.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(subject->values["x"], 0);  // the second run reversed
}

TEST_F(AnimationTest, SequentialGroupRepeatsFromTheFirst) {
    auto first = moveX(0, 10);
    auto second = moveX(20, 30);
    for (auto& a : {first, second}) a->set_timingFunc(&NEBAnimationTiming::linear);
    auto group = NEBAnimationGroup::animationGroupFromArray({first, second});
    group->set_sequential(true);
    // The group repeats without reversing, which a single animation does not do.
    group->set_repeatCount(1);
    group->set_duration(100);
    watch(group);
    NEBCoreAnimationManager::instance()->addAnimation(group);
    for (int t = 1000; t <= 2000; t += 25) frameAt(t);
    loop->advance(100);
    const auto& h = subject->history["x"];
    // Two passes: first reaches 10 before second starts at 20, twice.
    std::vector<double> ends;
    // Takes the last entry of each streak at either end value, since a run may write its end
    // twice.
    for (std::size_t i = 0; i < h.size(); ++i)
        if ((h[i] == 10 || h[i] == 30) && (i + 1 == h.size() || h[i + 1] != h[i])) ends.push_back(h[i]);
    EXPECT_EQ(ends, (std::vector<double>{10, 30, 10, 30}));
    EXPECT_EQ(log.size(), 2u);
}

// Cancelling must not let the waiting children start: the group finishes in a few frames and no
// property is written on the way.
TEST_F(AnimationTest, CancelledSequentialGroupEndsWithinFourSteps) {
    std::vector<NEBAnimationPtr> children;
    for (const char* p : {"x", "y", "z"}) {
        auto a = NEBBasicAnimation::animationWithPropertyAndValues(p, 0, 100);
        children.push_back(a);
    }
    auto group = NEBAnimationGroup::animationGroupFromArray(children);
    group->set_subject(subject);
    group->set_sequential(true);
    NEBCoreAnimationManager::instance()->addAnimation(group);
    frameAt(1000);
    frameAt(1100);
    group->cancel();
    // Copied after cancel(), so values written by the cancelling itself are not held against the
    // later frames.
    auto before = subject->history;
    int steps = 0;
    // The limit of 10 stops the loop if the group never ends, so the test fails instead of
    // hanging.
    for (int t = 1101; !group->get_ended() && steps < 10; ++t, ++steps) frameAt(t);
    EXPECT_LE(steps, 4);
    EXPECT_TRUE(group->get_ended());
    EXPECT_EQ(subject->history, before);
}

TEST_F(AnimationTest, SteppingWithoutSubjectIsANullReference) {
    auto a = NEBBasicAnimation::animationWithPropertyAndValues("x", 0, 1);
    // The first step just starts the run and writes nothing, so it passes without a subject; the
    // second has a value to write and throws.
    a->update(1000, 0);
    EXPECT_THROW(a->update(1100, 0), aeris::TypeError);
}

}  // namespace
