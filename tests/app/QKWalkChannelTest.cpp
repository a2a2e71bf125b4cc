#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
#include "support/TempDir.h"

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

// A loop held where the channel cannot see it (in a call to an X server that stopped
// answering) does not hold the client for good: past the limit it hears that the screen
// did not answer, and once the loop runs again the next request is answered as ever.
TEST(WalkChannelHeldLoop, ARequestTheLoopDoesNotTakeHearsTheScreenDidNotAnswer) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir;
    const std::string path = (dir.path() / "walk.sock").string();
    ::setenv("LUMORA_WALK", path.c_str(), 1);
    QKWalkChannel::startFromEnvironment(nullptr, nullptr);
    ::unsetenv("LUMORA_WALK");
    struct Stop {
        ~Stop() { QKWalkChannel::stop(); }
    } stop;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closing{fd};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // One line back; the loop run meanwhile where `running`.
    const auto ask = [&](bool running) {
        EXPECT_EQ(::send(fd, "idle\n", 5, MSG_NOSIGNAL), 5);
        std::string reply;
        const auto until = std::chrono::steady_clock::now() + 2 * QKWalkChannel::kLoopAnswerLimit;
        while ((reply.empty() || reply.back() != '\n') && std::chrono::steady_clock::now() < until) {
            if (running) aeris::MainLoop::instance()->runUntilIdle();
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) != 1) continue;
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, std::size_t(n));
        }
        return reply;
    };
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = ask(false);
    ASSERT_FALSE(reply.empty()) << "no answer while the loop was held";
    const auto held = aeris::JSON::parse(reply);
    EXPECT_EQ(held.get("error").stringOr(),
              "the screen did not answer within " + std::to_string(QKWalkChannel::kLoopAnswerLimit.count()) + " s");
    EXPECT_GE(std::chrono::steady_clock::now() - start, QKWalkChannel::kLoopAnswerLimit);
    const auto again = aeris::JSON::parse(ask(true));
    EXPECT_TRUE(again.get("idle").isBool()) << aeris::JSON::stringify(again);
}

}  // namespace
}  // namespace app::test
