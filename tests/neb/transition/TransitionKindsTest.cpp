#include <gtest/gtest.h>

#include <memory>

#include "TransitionTestSupport.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/GlowFilter.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBViewAlphaTransition.h"
#include "neb/view/NEBViewBlurTransition.h"
#include "neb/view/NEBViewMultiMoveTransition.h"
#include "neb/view/NEBViewRectTransition.h"
#include "neb/view/NEBViewVisibleTransition.h"
#include "neb/view/NEBViewWipeTransition.h"
#include "neb/view/NEBWindow.h"

namespace neb::test {
namespace {

using TransitionKindsTest = TransitionRun;

std::shared_ptr<NEBView> makeView(double width, double height, bool visible = true, double alpha = 1) {
    auto view = NEBObject::create<NEBView>();
    view->sizeTo(width, height);
    view->set_visible(visible);
    view->set_alpha(alpha);
    return view;
}

template <class T>
std::shared_ptr<T> kind(const std::shared_ptr<NEBView>& view, const std::string& mode) {
    auto transition = NEBObject::create<T>();
    transition->set_trigger(view);
    transition->set_mode(mode);
    return transition;
}

std::shared_ptr<aeris::BlurFilter> blurOf(const std::shared_ptr<NEBView>& view) {
    const auto& filters = view->get_displayObject()->filterList();
    return filters.size() == 1 ? std::dynamic_pointer_cast<aeris::BlurFilter>(filters.front()) : nullptr;
}

TEST_F(TransitionKindsTest, AlphaFadesToAndFromTheViewsOwnAlpha) {
    struct Step {
        double progress, alpha;
        bool visible;
    };
    struct Case {
        const char* mode;
        bool startVisible;
        std::vector<Step> steps;  // after the start step
        bool endVisible;
    };
    const Case cases[] = {
        {"fadein", false, {{0, 0, false}, {0.5, 0.4, true}}, true},
        {"fadeout", true, {{0, 0.8, true}, {0.25, 0.6, true}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto view = makeView(100, 100, c.startVisible, 0.8);
        auto transition = kind<NEBViewAlphaTransition>(view, c.mode);
        transition->startTransition(0);
        auto container = view->get_viewContainer();
        EXPECT_TRUE(view->get_isLocked());
        EXPECT_EQ(container->blendMode(), aeris::BlendMode::LAYER);
        EXPECT_TRUE(container->cacheAsBitmap());
        EXPECT_EQ(container->filterList().size(), 1u);
        for (const auto& step : c.steps) {
            transition->nextTick(step.progress);
            EXPECT_NEAR(view->get_alpha(), step.alpha, 1e-9) << "p " << step.progress;
            EXPECT_EQ(view->get_visible(), step.visible) << "p " << step.progress;
        }
        transition->stopTransition();
        EXPECT_NEAR(view->get_alpha(), 0.8, 1e-9);
        EXPECT_EQ(view->get_visible(), c.endVisible);
        EXPECT_FALSE(view->get_isLocked());
        EXPECT_EQ(container->blendMode(), aeris::BlendMode::NORMAL);
        EXPECT_FALSE(container->cacheAsBitmap());
        EXPECT_TRUE(container->filterList().empty());
    }
}

TEST_F(TransitionKindsTest, WipeChangesOnlyTheHeight) {
    auto view = makeView(200, 101, false);
    view->set_minHeight(0);  // a view never gets smaller than its minimum
    view->moveTo(7, 9);
    auto in = kind<NEBViewWipeTransition>(view, "fadein");
    in->startTransition(0);
    EXPECT_TRUE(view->get_visible());
    EXPECT_EQ(view->get_height(), 0);
    in->nextTick(0.5);
    EXPECT_EQ(view->get_height(), 51) << "rounded half up";
    in->stopTransition();
    EXPECT_EQ(view->get_height(), 101);
    EXPECT_EQ(view->get_width(), 200);
    EXPECT_EQ(view->get_x(), 7);
    EXPECT_EQ(view->get_y(), 9);
    EXPECT_FALSE(view->get_isLocked());

    auto out = kind<NEBViewWipeTransition>(view, "fadeout");
    out->startTransition(0);
    out->nextTick(0.25);
    EXPECT_EQ(view->get_height(), 76);
    out->stopTransition();
    EXPECT_FALSE(view->get_visible());
    EXPECT_EQ(view->get_height(), 101) << "a hidden view gets its full height back";
}

TEST_F(TransitionKindsTest, BlurRestoresTheViewsOwnFilters) {
    auto view = makeView(50, 50, false, 0.3);
    view->get_displayObject()->setFilters({std::make_shared<aeris::GlowFilter>()});
    auto in = kind<NEBViewBlurTransition>(view, "fadein");
    in->startTransition(0);
    in->nextTick(0.25);
    EXPECT_DOUBLE_EQ(view->get_alpha(), 0.25) << "the blur fades from 0, not from the view's alpha";
    auto blur = blurOf(view);
    ASSERT_TRUE(blur);
    EXPECT_DOUBLE_EQ(blur->blurX, 24);
    EXPECT_DOUBLE_EQ(blur->blurY, 24);
    EXPECT_TRUE(view->get_visible());
    in->stopTransition();
    ASSERT_EQ(view->get_displayObject()->filterList().size(), 1u);
    EXPECT_EQ(view->get_displayObject()->filterList().front()->className(), "GlowFilter");
    EXPECT_FALSE(view->get_isLocked());

    auto out = kind<NEBViewBlurTransition>(view, "fadeout");
    out->startTransition(0);
    out->nextTick(0.5);
    ASSERT_TRUE(blurOf(view));
    EXPECT_DOUBLE_EQ(blurOf(view)->blurX, 16);
    out->stopTransition();
    EXPECT_FALSE(view->get_visible());
    EXPECT_EQ(view->get_alpha(), 1);
}

TEST_F(TransitionKindsTest, RectMovesAndSizesBetweenTheRectangles) {
    auto view = makeView(10, 10);
    auto transition = kind<NEBViewRectTransition>(view, "");
    transition->set_startRectangle({0, 0, 100, 100});
    transition->set_endRectangle({100, 50, 200, 100});
    transition->startTransition(0);
    EXPECT_TRUE(view->get_isLocked());
    EXPECT_EQ(view->get_width(), 100);
    transition->nextTick(0.5);
    EXPECT_EQ(view->get_x(), 50);
    EXPECT_EQ(view->get_y(), 25);
    EXPECT_EQ(view->get_width(), 150);
    EXPECT_EQ(view->get_height(), 100);
    transition->stopTransition();
    EXPECT_EQ(view->get_x(), 100);
    EXPECT_EQ(view->get_width(), 200);
    EXPECT_FALSE(view->get_isLocked());

    transition->setStartFromTrigger();
    EXPECT_EQ(transition->get_startRectangle(), aeris::Rectangle(100, 50, 200, 100));
}

TEST_F(TransitionKindsTest, MultiMoveSharesOneMotionBlur) {
    auto command = [](const std::shared_ptr<NEBView>& view, double x, double y) {
        return Value::map({{"view", view}, {"newX", x}, {"newY", y}, {"newWidth", 20.0}, {"newHeight", 10.0}});
    };
    auto run = [](const std::shared_ptr<NEBObject>& trigger) {
        auto transition = NEBObject::create<NEBViewMultiMoveTransition>();
        transition->set_trigger(trigger);
        return transition;
    };

    // Alone, a view that moves only across is blurred only across.
    auto alone = makeView(10, 10);
    auto single = NEBObject::create<NEBMessageHandler>();
    single->get_data().set("commands", Value::array({command(alone, 100, 0)}));
    auto first = run(single);
    first->startTransition(0);
    first->nextTick(0.5);
    EXPECT_EQ(alone->get_x(), 50);
    EXPECT_EQ(alone->get_width(), 15);
    ASSERT_TRUE(blurOf(alone));
    EXPECT_EQ(blurOf(alone)->blurX, 20);
    EXPECT_EQ(blurOf(alone)->blurY, 0);
    first->stopTransition();

    // With a vertical mover in the list, the shared filter carries both blurs from the
    // first assignment after the vertical one on.
    auto across = makeView(10, 10);
    auto down = makeView(10, 10);
    across->get_displayObject()->setFilters({std::make_shared<aeris::GlowFilter>()});
    auto pair = NEBObject::create<NEBMessageHandler>();
    pair->get_data().set("commands", Value::array({command(across, 100, 0), command(down, 0, 40)}));
    auto second = run(pair);
    second->startTransition(0);
    EXPECT_TRUE(across->get_isLocked());
    EXPECT_TRUE(down->get_isLocked());
    EXPECT_EQ(blurOf(across)->blurY, 0) << "the start step reached it before the vertical mover";
    EXPECT_EQ(blurOf(down)->blurY, 20);
    second->nextTick(0.5);
    EXPECT_EQ(down->get_y(), 20);
    EXPECT_EQ(blurOf(across)->blurY, 20);

    second->stopTransition();
    EXPECT_EQ(across->get_x(), 100);
    EXPECT_EQ(down->get_y(), 40);
    EXPECT_FALSE(across->get_isLocked());
    ASSERT_EQ(across->get_displayObject()->filterList().size(), 1u);
    EXPECT_EQ(across->get_displayObject()->filterList().front()->className(), "GlowFilter");
    EXPECT_TRUE(down->get_displayObject()->filterList().empty());
    EXPECT_TRUE(across->get_data().get("multiMoveLastFilters").isNull());
}

TEST_F(TransitionKindsTest, MultiMoveEndsAtItsDataTargetWhenGiven) {
    auto trigger = NEBObject::create<StateRecorder>();
    trigger->set_id("trigger");
    auto other = NEBObject::create<StateRecorder>();
    other->set_id("other");
    trigger->get_data().set("commands", Value::array());
    for (bool withTarget : {false, true}) {
        SCOPED_TRACE(withTarget);
        transitionLog().clear();
        trigger->get_data().set("target", withTarget ? Value(other) : Value(nullptr));
        auto transition = NEBObject::create<NEBViewMultiMoveTransition>();
        transition->set_trigger(trigger);
        transition->set_doMessageTarget(true);
        transition->startTransition(0);
        transition->stopTransition();
        EXPECT_THAT(transitionLog(),
                    testing::ElementsAre(std::string(withTarget ? "other" : "trigger") + " transition endTransition"));
    }
}

TEST_F(TransitionKindsTest, MultiMoveRefusesABadCommandBeforeLockingAnyView) {
    auto trigger = NEBObject::create<NEBMessageHandler>();
    auto view = makeView(10, 10);
    trigger->get_data().set("commands",
                            Value::array({Value::map({{"view", view}}), Value::map({{"view", Value(nullptr)}})}));
    auto transition = NEBObject::create<NEBViewMultiMoveTransition>();
    transition->set_trigger(trigger);
    EXPECT_THROW(transition->startTransition(0), aeris::TypeError);
    EXPECT_FALSE(view->get_isLocked());
}

TEST_F(TransitionKindsTest, TheKindsAreSkippableAndShowByDefault) {
    struct Case {
        std::shared_ptr<NEBTransition> transition;
        bool canSkip;
        const char* mode;
    };
    const Case cases[] = {
        {NEBObject::create<NEBViewVisibleTransition>(), false, ""},
        {NEBObject::create<NEBViewAlphaTransition>(), true, "fadein"},
        {NEBObject::create<NEBViewWipeTransition>(), true, "fadein"},
        {NEBObject::create<NEBViewBlurTransition>(), true, "fadein"},
        {NEBObject::create<NEBViewRectTransition>(), true, "fadein"},
        {NEBObject::create<NEBViewMultiMoveTransition>(), true, "fadein"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transition->className());
        EXPECT_EQ(c.transition->get_canSkip(), c.canSkip);
        EXPECT_EQ(c.transition->get_mode(), c.mode);
        EXPECT_EQ(c.transition->get_group(), "all");
        auto copy = c.transition->copyTransition();
        EXPECT_EQ(copy->className(), c.transition->className());
        EXPECT_EQ(copy->get_canSkip(), c.canSkip);
    }
}

TEST_F(TransitionKindsTest, AFullRunOnTheManagerEndsInTheEndState) {
    auto view = makeView(100, 100, false, 1);
    auto transition = kind<NEBViewAlphaTransition>(view, "fadein");
    transition->set_duration(100);
    transition->set_easeIn(1);
    auto manager = NEBAnimationManager::get_instance();
    manager->addTransition(transition);
    EXPECT_FALSE(view->get_visible()) << "nothing shows at progress 0";
    loop->advance(50);
    EXPECT_TRUE(view->get_visible());
    EXPECT_NEAR(view->get_alpha(), 0.374975, 1e-9) << "eased progress at half time";
    loop->advance(50);
    EXPECT_EQ(view->get_alpha(), 1);
    EXPECT_FALSE(view->get_isLocked());
    EXPECT_FALSE(manager->get_timer());
}

TEST_F(TransitionKindsTest, WindowsShowAndHideWithTheTransitionOfTheirType) {
    loadTransitions(R"(<alphaViewTransition transitionName="toolwindowtransition" duration="100"/>
                       <wipeViewTransition transitionName="menutransition" duration="100"/>)");
    struct Case {
        const char* type;
        bool animated;
    };
    for (const Case& c : {Case{"tool", true}, Case{"menu", true}, Case{"dialog", false}, Case{"document", false}}) {
        SCOPED_TRACE(c.type);
        auto window = std::dynamic_pointer_cast<NEBWindow>(NEBCoreUtils::createObjectTree(
            aeris::XML::parse(std::string("<window id=\"") + c.type + "Window\" type=\"" + c.type +
                              "\" minHeight=\"0\" visible=\"false\"/>")));
        ASSERT_TRUE(window);
        EXPECT_EQ(NEBViewVisibleTransition::showWindow(window, true), c.animated);
        if (!c.animated) continue;
        const auto& running = NEBAnimationManager::get_instance()->get_transitionList();
        ASSERT_FALSE(running.empty());
        EXPECT_EQ(running.front()->get_group(), window->get_id());
        loop->advance(100);
        EXPECT_TRUE(window->get_visible());
        EXPECT_TRUE(NEBViewVisibleTransition::showWindow(window, false));
        EXPECT_EQ(NEBAnimationManager::get_instance()->get_transitionList().front()->get_mode(), "fadeout");
        loop->advance(100);
        EXPECT_FALSE(window->get_visible());
    }
}

}  // namespace
}  // namespace neb::test
