#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "aeris/core/ClassState.h"
#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/window/Window.h"
#include "app/QKWalkChannel.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransition.h"
#include "neb/transition/NEBTransitionClasses.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewClasses.h"

namespace app::test {
namespace {

class WalkChannelIdleTest : public ::testing::Test {
protected:
    WalkChannelIdleTest() {
        neb::NEBResourceClasses::define();
        neb::NEBViewClasses::define();
        neb::NEBTransitionClasses::define();
    }

    static bool idle() { return aeris::JSON::parse(QKWalkChannel::answer(nullptr, 1, "idle")).get("idle").asBool(); }

    static void loadFade() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            R"(<resource><xmlResource id="transitions"><transitions>
                 <alphaViewTransition transitionName="fade" duration="150"/>
               </transitions></xmlResource></resource>)"));
    }

    // The registered fade started on a new view, as a window's or a chapter's fade starts.
    static std::shared_ptr<neb::NEBView> fadeInAView() {
        auto view = neb::NEBObject::create<neb::NEBView>();
        view->sizeTo(100, 100);
        auto manager = neb::NEBAnimationManager::get_instance();
        auto registered = manager->getTransitionObject("fade");
        if (!registered) return nullptr;
        auto fade = registered->copyTransition();
        fade->set_mode(neb::NEBTransition::MODE_FADEIN);
        fade->set_trigger(view);
        manager->addTransition(fade);
        return view;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState_;
};

// The view a framework transition drives is locked until it ends: a press on it then is lost.
TEST_F(WalkChannelIdleTest, NotIdleWhileAFrameworkTransitionLocksItsView) {
    loadFade();
    EXPECT_TRUE(idle());
    auto view = fadeInAView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->get_isLocked());
    EXPECT_FALSE(idle()) << "at the start";
    loop_->advance(100);
    EXPECT_FALSE(idle()) << "mid-fade";
    loop_->advance(60);
    EXPECT_FALSE(view->get_isLocked());
    EXPECT_TRUE(idle()) << "after the end";
}

// Asking before the resources load leaves the manager unmade, so it still finds the templates.
TEST_F(WalkChannelIdleTest, AskingEarlyKeepsTheTransitionsOfLaterResources) {
    EXPECT_TRUE(idle());
    loadFade();
    auto view = fadeInAView();
    ASSERT_TRUE(view) << "the fade was registered";
    EXPECT_FALSE(idle());
}

// A change made since the last frame tick is drawn before "idle" answers: a picture taken
// after the answer holds it, not the frame before (the next tick may be a frame interval away).
TEST_F(WalkChannelIdleTest, IdleDrawsWhatChangedSinceTheLastFrame) {
    auto stage = aeris::Stage::create(200, 120);
    const auto square = [](uint32_t colour) {
        auto s = std::make_shared<aeris::Sprite>();
        s->graphics().beginFill(colour);
        s->graphics().drawRect(0, 0, 40, 40);
        return s;
    };
    auto tip = square(0xFF0000);
    stage->addChild(tip);
    aeris::WindowOptions options;
    options.headless = true;
    auto window = aeris::Window::open(stage, options);
    std::shared_ptr<aeris::Sprite> alert;
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"a view moved", [&] { tip->setX(60); }},
        {"an alert come up over a tip",
         [&] {
             alert = square(0x0000FF);
             stage->addChild(alert);
         }},
        {"the alert gone", [&] { stage->removeChild(alert); }},
    };
    for (const auto& c : changes) {
        stage->renderFrame();
        c.make();
        const auto answer = aeris::JSON::parse(QKWalkChannel::answer(stage, 1, "idle", window));
        ASSERT_TRUE(answer.get("idle").asBool()) << c.change;
        EXPECT_FALSE(stage->renderFrame()) << c.change << ": left for the next frame tick";
    }
    window->close();
}

// "last" counts the releases the views handle, one that no view tracks too, and no other
// input: a screen test judges a tap once its release has been handled.
class WalkChannelLastTest : public WalkChannelIdleTest {
protected:
    static double releases() {
        return aeris::JSON::parse(QKWalkChannel::answer(nullptr, 1, "last")).get("releases").asNumber();
    }
};

TEST_F(WalkChannelLastTest, CountsTheReleasesTheViewsHandled) {
    auto view = neb::NEBObject::create<neb::NEBView>();
    auto input = [&](const char* type) {
        view->mouseEvent(std::make_shared<neb::NEBEventMessage>(view, std::make_shared<aeris::MouseEvent>(type)));
    };
    const double before = releases();
    input(aeris::MouseEvent::MOUSE_UP);
    EXPECT_EQ(releases(), before + 1);
    input(aeris::MouseEvent::MOUSE_OUT);
    input(aeris::MouseEvent::MOUSE_UP);
    EXPECT_EQ(releases(), before + 2);
}

}  // namespace
}  // namespace app::test
