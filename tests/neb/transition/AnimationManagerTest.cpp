/*
 * Runs transitions through the shared animation manager on a loop whose time the tests advance by
 * hand, and checks their steps, messages and life span. Adding a transition takes its start step
 * at once; timer events then move it on until progress 1, when it sends its end message and leaves
 * the list. Recording transitions and receivers write to one common log, so the order between them
 * can be compared, and tests clear it before the stretch they look at. The last group covers
 * transitions loaded by name from a resource, their copies, and one that fails to start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TransitionTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Timer.h"
#include "neb/view/NEBViewAlphaTransition.h"
#include "neb/view/NEBViewRectTransition.h"

namespace neb::test {
namespace {

using AnimationManagerTest = TransitionRun;
using testing::ElementsAre;

// Ease-in and ease-out mirror each other: at half time they give 0.374975 and 0.625025, which add
// up to 1, and at full strength together they cancel out to 0.5. Progress 0 and 1 stay fixed under
// the easings tried, so a transition still begins and ends exactly on its end points.
TEST_F(AnimationManagerTest, EasingFollowsTheCubicCurve) {
    struct Case {
        double easeIn, easeOut, progress, expected;
    };
    const Case cases[] = {
        {0, 0, 0.5, 0.5},  {0, 0, 0.3, 0.3},  {1, 0, 0.5, 0.374975}, {0, 1, 0.5, 0.625025},
        {1, 1, 0.5, 0.5},  {1, 0, 0, 0},      {1, 0, 1, 1},          {0.5, 0.25, 0, 0},
        {0.5, 0.25, 1, 1}, {-1, 0, 0.5, 0.5},  // negative easing counts as none
    };
    // One transition serves all rows. Both easings are set each time, so no row inherits a value
    // from the row before.
    auto transition = NEBObject::create<NEBTransition>();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "in " << c.easeIn << " out " << c.easeOut << " p " << c.progress);
        transition->set_easeIn(c.easeIn);
        transition->set_easeOut(c.easeOut);
        // The tolerance is tight enough to tell 0.374975 from a rounded 0.375.
        EXPECT_NEAR(transition->filterTime(c.progress), c.expected, 1e-12);
    }
}

TEST_F(AnimationManagerTest, RunsOnTheSharedTimerUntilTheDurationIsOver) {
    auto manager = NEBAnimationManager::get_instance();
    auto receiver = NEBObject::create<StateRecorder>();
    receiver->set_id("rx");
    auto transition = recorder("A", 300);
    transition->set_stateMsg(std::make_shared<NEBStateMessage>("fade", receiver));

    manager->addTransition(transition);
    ASSERT_THAT(transition->steps, ElementsAre(0.0)) << "the start step comes inside addTransition";
    ASSERT_TRUE(manager->get_timer());
    EXPECT_EQ(manager->get_timer()->delay(), 5);

    // Stops one event short of the end: 295 / 5 makes 59 events, and the start step brings the
    // count to 60.
    loop->advance(295);
    EXPECT_TRUE(transition->get_isRunning());
    EXPECT_EQ(transition->steps.size(), 60u) << "one step per 5 ms event before the end";
    EXPECT_DOUBLE_EQ(transition->steps.back(), 295.0 / 300);

    // Emptied here so that the exact list below holds just what the final event writes: the step
    // to 1, then the tick message, then the end message.
    transitionLog().clear();
    loop->advance(5);
    EXPECT_FALSE(transition->get_isRunning());
    EXPECT_EQ(transition->steps.back(), 1.0);
    EXPECT_THAT(transitionLog(), ElementsAre("A step 1.000000", "rx fade tickTransition", "rx fade endTransition"));
    EXPECT_EQ(receiver->tickProgress.back(), 1.0);
    EXPECT_TRUE(manager->get_transitionList().empty());
    EXPECT_FALSE(manager->get_timer()) << "the timer goes with the last transition";

    // The count stays at 61, the 60 steps from before plus the final one.
    loop->advance(100);
    EXPECT_EQ(transition->steps.size(), 61u) << "nothing after the end";
}

// Dividing elapsed time by these durations would give no usable progress: at 5 ms, -50 would yield
// -0.1 and 0 would yield infinity. The first timer event takes them straight to 1 instead, and the
// timer goes as usual.
TEST_F(AnimationManagerTest, TransitionsWithoutAPositiveDurationEndAtTheFirstEvent) {
    auto manager = NEBAnimationManager::get_instance();
    for (int duration : {0, -50}) {
        SCOPED_TRACE(duration);
        auto transition = recorder("Z", duration);
        manager->addTransition(transition);
        loop->advance(5);
        EXPECT_THAT(transition->steps, ElementsAre(0.0, 1.0)) << "no step with a progress that is no number";
        EXPECT_FALSE(manager->get_timer());
    }
}

TEST_F(AnimationManagerTest, ANewcomerReplacesItsGroupButNotTheGroupAll) {
    auto manager = NEBAnimationManager::get_instance();
    auto first = recorder("A", 300, "panel");
    auto second = recorder("B", 300, "panel");
    manager->addTransition(first);
    loop->advance(50);
    transitionLog().clear();
    // The first is 50 ms into 300, about a sixth of the way. Being replaced takes it to progress 1
    // instead of leaving it there, so its target ends in the final state.
    manager->addTransition(second);
    EXPECT_THAT(transitionLog(), ElementsAre("A step 1.000000", "B step 0.000000"))
        << "the replaced one ends before the newcomer starts";
    EXPECT_FALSE(first->get_isRunning());
    EXPECT_EQ(manager->get_transitionList(), NEBAnimationManager::TransitionList({second}));

    // Members of the group "all" do not replace each other, nor the one still running in "panel".
    // The list shows the newest first.
    auto third = recorder("C", 300, "all");
    auto fourth = recorder("D", 300, "all");
    manager->addTransition(third);
    manager->addTransition(fourth);
    EXPECT_TRUE(third->get_isRunning());
    EXPECT_EQ(manager->get_transitionList(), NEBAnimationManager::TransitionList({fourth, third, second}));
}

TEST_F(AnimationManagerTest, OnlySkippableNewcomersCutTheOldestShortWhenFull) {
    auto manager = NEBAnimationManager::get_instance();
    NEBAnimationManager::TransitionList running;
    // Here the oldest comes first, the reverse of the manager's own list. No time passes in this
    // test, so age means the order of adding.
    for (int i = 0; i < 5; ++i) {
        running.push_back(recorder("R" + std::to_string(i), 1000));
        manager->addTransition(running.back());
    }
    auto plain = recorder("plain", 1000);
    manager->addTransition(plain);
    EXPECT_EQ(manager->get_transitionList().size(), 6u) << "a transition that cannot skip is added whatever the count";

    auto skipper = recorder("skipper", 1000);
    skipper->set_canSkip(true);
    // Room is made before the newcomer goes in: six are running, R0 and R1 are ended to leave
    // four, and the skipper makes five. R2, R3, R4 and the plain one survive.
    manager->addTransition(skipper);
    EXPECT_FALSE(running[0]->get_isRunning());
    EXPECT_FALSE(running[1]->get_isRunning());
    EXPECT_TRUE(running[2]->get_isRunning());
    EXPECT_EQ(manager->get_transitionList().size(), 5u);
    EXPECT_EQ(manager->get_transitionList().front(), skipper);
}

TEST_F(AnimationManagerTest, StoppingAGroupStopsOnlyThatGroup) {
    auto manager = NEBAnimationManager::get_instance();
    auto a = recorder("A", 300, "x");
    auto b = recorder("B", 300, "all");
    manager->addTransition(a);
    manager->addTransition(b);

    // A name that no running transition carries changes nothing.
    manager->stopTransitions("nobody");
    EXPECT_EQ(manager->get_transitionList().size(), 2u);

    // "all" exempts its members from replacement, but gives no wildcard when stopping: the
    // transition in "x" runs on and keeps the timer alive.
    manager->stopTransitions("all");
    EXPECT_FALSE(b->get_isRunning()) << "\"all\" is a plain group name here";
    EXPECT_TRUE(a->get_isRunning());
    EXPECT_TRUE(manager->get_timer());

    // Stopping also takes the final step to 1, and with the list empty the timer goes without
    // waiting for another event.
    manager->stopTransitions("x");
    EXPECT_EQ(a->steps.back(), 1.0);
    EXPECT_TRUE(manager->get_transitionList().empty());
    EXPECT_FALSE(manager->get_timer());
}

TEST_F(AnimationManagerTest, EndHandlersMayAddAndStopTransitions) {
    // A receiver that starts a follow-up from the end message of the first: the timer
    // event that ended the first must carry on with the changed list.
    class Chainer : public NEBMessageHandler {
    public:
        std::shared_ptr<NEBTransition> next;
        bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override {
            if (message->get_state() == NEBTransition::TRANSITION_END_MESSAGE && next) {
                // The follow-up is taken out of the field before it is added, so a further end
                // message finds nothing to start and cannot add it twice.
                auto follow = next;
                next = nullptr;
                NEBAnimationManager::get_instance()->addTransition(follow);
            }
            return true;
        }
    };
    auto manager = NEBAnimationManager::get_instance();
    auto chainer = NEBObject::create<Chainer>();
    auto first = recorder("A", 20);
    auto second = recorder("B", 20);
    chainer->next = second;
    first->set_stateMsg(std::make_shared<NEBStateMessage>("chain", chainer));
    manager->addTransition(first);
    // The event at 20 ms ends A, and A's end message adds B while that event is still being
    // handled. B must be in the list afterwards, still running, with a timer to drive it.
    loop->advance(20);
    EXPECT_FALSE(first->get_isRunning());
    EXPECT_TRUE(second->get_isRunning());
    EXPECT_EQ(manager->get_transitionList(), NEBAnimationManager::TransitionList({second}));
    EXPECT_TRUE(manager->get_timer());
    // B's time counts from when it was added, so it needs a full 20 ms of its own and ends at 40.
    loop->advance(20);
    EXPECT_FALSE(second->get_isRunning());
    EXPECT_FALSE(manager->get_timer());
}

TEST_F(AnimationManagerTest, DoMessageTargetSendsTheEndToTheTrigger) {
    auto manager = NEBAnimationManager::get_instance();
    auto trigger = NEBObject::create<StateRecorder>();
    trigger->set_id("trigger");
    for (bool doTarget : {false, true}) {
        SCOPED_TRACE(doTarget);
        transitionLog().clear();
        // No state message is set, so the trigger is the one receiver named here. A new transition
        // and a cleared log for each pass keep the first result out of the second.
        auto transition = recorder("A", 10);
        transition->set_trigger(trigger);
        transition->set_doMessageTarget(doTarget);
        manager->addTransition(transition);
        loop->advance(10);
        if (doTarget) {
            EXPECT_THAT(transitionLog(), testing::Contains("trigger transition endTransition"));
        } else {
            EXPECT_THAT(transitionLog(), testing::Not(testing::Contains("trigger transition endTransition")));
        }
    }
}

TEST_F(AnimationManagerTest, RegistersTheTransitionsResourceByName) {
    // Two children share the name "fade" but differ in kind, so the cast below shows which one was
    // kept. The fraction in 250.9 is cut off, not rounded, and canSkip="false" has no effect on
    // this kind.
    loadTransitions(R"(
        <alphaViewTransition transitionName="fade" duration="100"/>
        <viewRectTransition transitionName="fade" duration="250.9" easeIn="1" group="g" canSkip="false"/>
        <notATransition transitionName="ghost"/>
        <layoutColumn transitionName="column"/>
        <transition duration="40"/>)");
    auto manager = NEBAnimationManager::get_instance();
    auto fade = std::dynamic_pointer_cast<NEBViewRectTransition>(manager->getTransitionObject("fade"));
    ASSERT_TRUE(fade) << "a later child of the same name wins";
    EXPECT_EQ(fade->get_duration(), 250);
    EXPECT_EQ(fade->get_easeIn(), 1);
    EXPECT_EQ(fade->get_group(), "g");
    EXPECT_TRUE(fade->get_canSkip()) << "the kinds are always skippable";
    EXPECT_FALSE(manager->getTransitionObject("ghost"));
    EXPECT_FALSE(manager->getTransitionObject("column")) << "objects that are no transition are skipped";
    EXPECT_FALSE(manager->getTransitionObject("unknown"));
    ASSERT_TRUE(manager->getTransitionObject("")) << "no name registers under the empty name";
    EXPECT_EQ(manager->getTransitionObject("")->get_duration(), 40);
}

TEST_F(AnimationManagerTest, WithoutTheResourceNothingIsRegistered) {
    EXPECT_FALSE(NEBAnimationManager::get_instance()->getTransitionObject("viewstacktransition"));
    // The registry is read through a static call, so this holds only while nothing loaded by
    // another test is left in it.
    EXPECT_TRUE(NEBAnimationManager::get_transitionObjects().empty());
}

TEST_F(AnimationManagerTest, ACopyTakesTheSettingsButNotTheClientState) {
    loadTransitions(R"(<transition transitionName="t" duration="120" group="g" easeIn="0.5" easeOut="0.25"
                                   canSkip="true" doMessageTarget="true" id="template"/>)");
    auto original = NEBAnimationManager::get_instance()->getTransitionObject("t");
    ASSERT_TRUE(original);
    // Mode, trigger and state message are filled in on the original, and the resource gives it an
    // id; otherwise their being empty in the copy would prove nothing.
    original->set_mode("fadeout");
    original->set_trigger(NEBObject::create<NEBObject>());
    original->set_stateMsg(std::make_shared<NEBStateMessage>("s", nullptr));

    auto copy = original->copyTransition();
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->className(), original->className());
    EXPECT_EQ(copy->get_duration(), 120);
    EXPECT_EQ(copy->get_group(), "g");
    EXPECT_EQ(copy->get_easeIn(), 0.5);
    EXPECT_EQ(copy->get_easeOut(), 0.25);
    EXPECT_TRUE(copy->get_canSkip());
    EXPECT_TRUE(copy->get_doMessageTarget());
    EXPECT_EQ(copy->get_mode(), "");
    EXPECT_FALSE(copy->get_trigger());
    EXPECT_FALSE(copy->get_stateMsg());
    EXPECT_EQ(copy->get_id(), "");

    auto rect = NEBObject::create<NEBViewRectTransition>();
    rect->set_startRectangle({1, 2, 3, 4});
    rect->set_endRectangle({5, 6, 7, 8});
    // Copying through the base type must keep the kind and its own fields, here both rectangles.
    // The mode was never set on this one, so "fadein" is what the kind itself starts with, unlike
    // the empty mode of the plain transition above.
    auto rectCopy = std::dynamic_pointer_cast<NEBViewRectTransition>(rect->copyTransition());
    ASSERT_TRUE(rectCopy);
    EXPECT_EQ(rectCopy->get_startRectangle(), aeris::Rectangle(1, 2, 3, 4));
    EXPECT_EQ(rectCopy->get_endRectangle(), aeris::Rectangle(5, 6, 7, 8));
    EXPECT_EQ(rectCopy->get_mode(), "fadein");
}

TEST_F(AnimationManagerTest, ATransitionThatCannotStartIsNotKept) {
    auto manager = NEBAnimationManager::get_instance();
    auto alpha = NEBObject::create<NEBViewAlphaTransition>();
    alpha->set_trigger(NEBObject::create<NEBObject>());
    // The trigger is a plain object and not a view. The start step runs inside addTransition, so
    // the error reaches the caller, and the manager must be left as before: no entry in the list,
    // no timer, and the transition not marked as running.
    EXPECT_THROW(manager->addTransition(alpha), aeris::TypeError);
    EXPECT_FALSE(alpha->get_isRunning());
    EXPECT_TRUE(manager->get_transitionList().empty());
    EXPECT_FALSE(manager->get_timer());
}

}  // namespace
}  // namespace neb::test
