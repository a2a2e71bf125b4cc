// The transition engine on the virtual clock: 10 ms frames, so a 100 ms transition
// moves a tenth of the way per frame after the frame that stamps it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "aeris/core/Errors.h"
#include "aeris/display/Sprite.h"
#include "support/ErrorId.h"
#include "ui/PanelTestSupport.h"
#include "utils/QKOrientationLock.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;
using CV = QKBaseContainerView;

class TransitionEngineTest : public PanelWorld {
protected:
    std::shared_ptr<LogView> view(const std::string& name, double w = 100, double h = 100) {
        auto v = neb::NEBObject::create<LogView>();
        v->name = name;
        v->log = &log;
        v->sizeTo(w, h);
        container->addSubview(v);
        return v;
    }
    static std::shared_ptr<QKTransitionRecord> recordOf(const neb::NEBViewPtr& v, int type) {
        for (const auto& r : CV::transitionList())
            if (r->view == v && r->type == type) return r;
        return nullptr;
    }
    int lockDepth() { return utils::QKOrientationLock::instance()->lockedIndex() + 1; }
};

TEST_F(TransitionEngineTest, EveryKindAtSetProgressPoints) {
    struct Case {
        const char* name;
        int type;
        QKTransitionValue value;
        std::function<std::string(neb::NEBView&)> read;
        std::string atStart, atThreeTenths, atEnd;
    };
    auto position = [](neb::NEBView& v) { return num(v.get_x()) + "," + num(v.get_y()); };
    auto size = [](neb::NEBView& v) { return num(v.get_width()) + "x" + num(v.get_height()); };
    auto alpha = [](neb::NEBView& v) { return num(std::round(v.get_alpha() * 100) / 100); };
    auto content = [](neb::NEBView& v) {
        auto d = v.get_drawContainer(), c = v.get_viewContainer();
        EXPECT_EQ(d->x(), c->x());
        EXPECT_EQ(d->y(), c->y());
        return num(c->x()) + "," + num(c->y());
    };
    const std::vector<Case> cases = {
        {"move", CV::TRANSITION_MOVE, aeris::Point(100, -51), position, "0,0", "30,-16", "100,-51"},
        {"size", CV::TRANSITION_SIZE, aeris::Point(300, 50), size, "100x100", "160x85", "300x50"},
        {"fade", CV::TRANSITION_ALPHA, 0.0, alpha, "1", "0.7", "0"},
        {"wipe in from the right", CV::TRANSITION_WIPE_LEFT, true, content, "100,0", "70,0", "0,0"},
        {"wipe out to the left", CV::TRANSITION_WIPE_RIGHT, false, content, "0,0", "-30,0", "-100,0"},
        {"wipe in from below", CV::TRANSITION_WIPE_TOP, true, content, "0,100", "0,70", "0,0"},
        {"wipe out upwards", CV::TRANSITION_WIPE_BOTTOM, false, content, "0,0", "0,-30", "0,-100"},
        {"wipe with a number wipes out", CV::TRANSITION_WIPE_TOP, 1.0, content, "0,0", "0,30", "0,100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = view("v");
        CV::transitionView("t", v, nullptr, c.type, c.value, nullptr, 100);
        loop->advance(10);  // the stamping step: progress 0
        EXPECT_EQ(c.read(*v), c.atStart);
        loop->advance(30);
        EXPECT_EQ(c.read(*v), c.atThreeTenths);
        loop->advance(70);
        EXPECT_EQ(c.read(*v), c.atEnd);
        if (c.type >= CV::TRANSITION_WIPE_RIGHT) {
            EXPECT_TRUE(v->get_hasMask());
            EXPECT_EQ(v->get_data().get("transition").asInt(), c.type);
        }
        settle();
        EXPECT_EQ(c.read(*v), c.atEnd) << "finalising applies nothing";
        v->removeFromSuperview();
    }
}

TEST_F(TransitionEngineTest, StartAndEndReachTheSubtreeAndTheTargetOneFrameAfterTheEnd) {
    auto v = view("view");
    auto sub = neb::NEBObject::create<LogView>();
    sub->name = "sub";
    sub->log = &log;
    v->addSubview(sub);
    auto to = target("target");
    CV::transitionView("slide", v, to, CV::TRANSITION_MOVE, aeris::Point(10, 0), std::string("mine"), 100);
    EXPECT_THAT(log, ElementsAre("view:QKBaseContainerViewSelectorTransitionStarts",
                                 "sub:QKBaseContainerViewSelectorTransitionStarts"));
    EXPECT_TRUE(v->get_displayObject()->cacheAsBitmap());
    log.clear();
    loop->advance(10 + 110);  // stamped, then past the end
    EXPECT_EQ(v->get_x(), 10);
    EXPECT_TRUE(log.empty());
    loop->advance(10);
    EXPECT_THAT(log, ElementsAre("view:QKBaseContainerViewSelectorTransitionEnded",
                                 "sub:QKBaseContainerViewSelectorTransitionEnded", "target:slide"));
    auto record = to->last->get_data().get("info").asObject<QKTransitionRecord>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->refObject.asString(), "mine");
    EXPECT_FALSE(v->get_displayObject()->cacheAsBitmap());
    EXPECT_FALSE(CV::get_transitionRunning());
}

// What only guards a motion (the busy level of a slide) goes on the step that draws the end
// value, while the end messages keep to the frame after.
TEST_F(TransitionEngineTest, TheEndHookRunsOnceOnTheStepThatDrawsTheEndValue) {
    struct Case {
        const char* name;
        int duration;
    };
    for (const Case& c :
         {Case{"a step lands on the end", 100}, Case{"the end falls between steps", 35}, Case{"no length", 0}}) {
        SCOPED_TRACE(c.name);
        auto v = view("v");
        auto to = target("target");
        auto record = CV::transitionView("slide", v, to, CV::TRANSITION_MOVE, aeris::Point(10, 0), nullptr, c.duration);
        int calls = 0;
        record->reachedEnd = [&] {
            ++calls;
            EXPECT_EQ(v->get_x(), 10) << "the view already stands at its end";
        };
        for (int frame = 0; frame < 20 && v->get_x() != 10; ++frame) {
            EXPECT_EQ(calls, 0);
            loop->advance(10);
        }
        EXPECT_EQ(calls, 1);
        log.clear();
        settle();
        EXPECT_EQ(calls, 1);
        EXPECT_THAT(log, ElementsAre("v:QKBaseContainerViewSelectorTransitionEnded", "target:slide"));
        v->removeFromSuperview();
        log.clear();
    }
}

TEST_F(TransitionEngineTest, OneSharedLoopRaisesTheFrameRateAndHoldsOneLock) {
    loop->setFrameRate(24);
    auto v = view("v");
    CV::transitionView("move", v, nullptr, CV::TRANSITION_MOVE, aeris::Point(50, 0), nullptr, 100);
    CV::transitionView("fade", v, nullptr, CV::TRANSITION_ALPHA, 0.5, nullptr, 300);
    EXPECT_TRUE(CV::get_transitionRunning());
    EXPECT_EQ(stage->frameRate(), 60);
    EXPECT_EQ(lockDepth(), 1);
    // The move ends first; the fade goes on in the same loop.
    loop->advance(200);
    EXPECT_EQ(v->get_x(), 50);
    EXPECT_FALSE(recordOf(v, CV::TRANSITION_MOVE));
    EXPECT_TRUE(recordOf(v, CV::TRANSITION_ALPHA));
    EXPECT_TRUE(CV::get_transitionRunning());
    loop->advance(200);
    EXPECT_EQ(v->get_alpha(), 0.5);
    EXPECT_FALSE(CV::get_transitionRunning());
    EXPECT_EQ(stage->frameRate(), 24);
    EXPECT_EQ(lockDepth(), 0);
    EXPECT_TRUE(v->get_displayObject()->filterList().empty()) << "the fade's helper filter is gone";
}

TEST_F(TransitionEngineTest, ANewTransitionOfTheSameKindTakesOverSilently) {
    auto v = view("v");
    auto to = target("target");
    CV::transitionView("first", v, to, CV::TRANSITION_MOVE, aeris::Point(100, 0), nullptr, 100);
    loop->advance(10 + 50);
    EXPECT_EQ(v->get_x(), 50);
    CV::transitionView("second", v, to, CV::TRANSITION_MOVE, aeris::Point(0, 0), nullptr, 100);
    EXPECT_EQ(CV::transitionList().size(), 1u);
    settle();
    EXPECT_EQ(v->get_x(), 0);
    EXPECT_THAT(log, ::testing::Contains("target:second"));
    EXPECT_THAT(log, ::testing::Not(::testing::Contains("target:first")));
}

TEST_F(TransitionEngineTest, LargeViewsTakeTheirEndAtOnceUnlessAskedOrMoved) {
    auto big = view("big", 600, 600);
    CV::transitionView("fade", big, target("target"), CV::TRANSITION_ALPHA, 0.25);
    EXPECT_EQ(big->get_alpha(), 0.25);
    EXPECT_THAT(log, ElementsAre("big:QKBaseContainerViewSelectorTransitionStarts",
                                 "big:QKBaseContainerViewSelectorTransitionEnded", "target:fade"));
    EXPECT_FALSE(CV::get_transitionRunning());

    CV::transitionView("wipe", big, nullptr, CV::TRANSITION_WIPE_TOP, false);
    EXPECT_EQ(big->get_viewContainer()->y(), 600);
    EXPECT_TRUE(big->get_hasMask());

    CV::transitionView("fade", big, nullptr, CV::TRANSITION_ALPHA, 1.0, nullptr, 100, false);
    EXPECT_TRUE(CV::get_transitionRunning());
    CV::transitionView("move", big, nullptr, CV::TRANSITION_MOVE, aeris::Point(5, 5));
    EXPECT_TRUE(recordOf(big, CV::TRANSITION_MOVE));
}

TEST_F(TransitionEngineTest, ARecordAddedDuringAStepWaitsForTheNextFrame) {
    auto first = view("first");
    auto second = view("second");
    struct Chain : LogTarget {
        std::shared_ptr<neb::NEBView> next;
        bool takeMessage(const neb::NEBMessagePtr& message) override {
            if (message->get_selector() == "first")
                CV::transitionView("second", next, nullptr, CV::TRANSITION_MOVE, aeris::Point(0, 100), nullptr, 100);
            return true;
        }
    };
    auto chain = neb::NEBObject::create<Chain>();
    chain->next = second;
    CV::transitionView("first", first, chain, CV::TRANSITION_MOVE, aeris::Point(10, 0), nullptr, 20);
    loop->advance(10 + 40);  // stamped, passed the end, finalised: the handler starts the second
    auto added = recordOf(second, CV::TRANSITION_MOVE);
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->started) << "not stepped in the frame that added it";
    EXPECT_TRUE(CV::get_transitionRunning());
    loop->advance(10);
    EXPECT_TRUE(added->started);
    settle();
    EXPECT_EQ(second->get_y(), 100);
}

TEST_F(TransitionEngineTest, DurationOfZeroOrLessEndsAtItsFirstStep) {
    for (int duration : {0, -50}) {
        SCOPED_TRACE(duration);
        auto v = view("v");
        CV::transitionView("fade", v, target("target"), CV::TRANSITION_ALPHA, 0.0, nullptr, duration);
        CV::transitionView("move", v, nullptr, CV::TRANSITION_MOVE, aeris::Point(40, 0), nullptr, duration);
        loop->advance(10);
        EXPECT_EQ(v->get_alpha(), 0);
        EXPECT_EQ(v->get_x(), 40);
        log.clear();
        loop->advance(10);
        EXPECT_THAT(log, ::testing::Contains("target:fade"));
        EXPECT_FALSE(CV::get_transitionRunning());
    }
}

TEST_F(TransitionEngineTest, AValueOfTheWrongKindIsRefusedBeforeAnythingChanges) {
    auto v = view("v");
    EXPECT_THROWS_ERROR_ID(CV::transitionView("m", v, nullptr, CV::TRANSITION_MOVE, 1.0), aeris::TypeError,
                           aeris::errorIds::PARAMETER_WRONG_TYPE);
    EXPECT_THROWS_ERROR_ID(CV::transitionView("s", v, nullptr, CV::TRANSITION_SIZE, true), aeris::TypeError,
                           aeris::errorIds::PARAMETER_WRONG_TYPE);
    EXPECT_THROWS_ERROR_ID(CV::transitionView("a", v, nullptr, CV::TRANSITION_ALPHA, aeris::Point(1, 1)),
                           aeris::TypeError, aeris::errorIds::PARAMETER_WRONG_TYPE);
    EXPECT_THROWS_ERROR_ID(CV::transitionView("a", v, nullptr, CV::TRANSITION_ALPHA, false), aeris::TypeError,
                           aeris::errorIds::PARAMETER_WRONG_TYPE);
    EXPECT_THROWS_ERROR_ID(CV::transitionView("n", nullptr, nullptr, CV::TRANSITION_ALPHA, 1.0), aeris::ArgumentError,
                           aeris::errorIds::NULL_PARAMETER);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(CV::transitionList().empty());
    EXPECT_FALSE(CV::get_transitionRunning());
}

TEST_F(TransitionEngineTest, KillingHalfWayLeavesTheViewWhereItStands) {
    loop->setFrameRate(30);
    loop->advance(100);
    auto v = view("v");
    CV::transitionView("move", v, target("target"), CV::TRANSITION_MOVE, aeris::Point(300, 0), nullptr, 1000);
    loop->advance(500);
    const double x = v->get_x();
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 300);
    CV::killAllTransitions();
    EXPECT_EQ(v->get_x(), x);
    EXPECT_FALSE(v->get_displayObject()->cacheAsBitmap());
    EXPECT_THAT(log, ::testing::Contains("target:move"));
    EXPECT_FALSE(CV::get_transitionRunning());
    EXPECT_EQ(stage->frameRate(), 30);
    EXPECT_EQ(lockDepth(), 0);
}

TEST_F(TransitionEngineTest, AnUnknownKindOnlyMeasuresItsDuration) {
    auto v = view("v");
    CV::transitionView("odd", v, target("target"), 42, std::monostate{}, nullptr, 50);
    loop->advance(10 + 60);
    EXPECT_THAT(log, ::testing::Not(::testing::Contains("target:odd")));
    loop->advance(10);
    EXPECT_THAT(log, ::testing::Contains("target:odd"));
    EXPECT_EQ(v->get_x(), 0);
    EXPECT_EQ(v->get_alpha(), 1);
}

}  // namespace
}  // namespace ui::test
