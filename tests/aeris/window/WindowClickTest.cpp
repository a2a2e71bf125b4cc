// Clicks of the window system reach the stage at their own point over the whole window,
// whatever size the window had before: a window opened anew for a larger stage after an
// earlier one was moved and resized, a window the user resized; a press after the window
// has rested, which no timed round is left to find.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SharedScreen.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Stage.h"
#include "aeris/display/Rectangle.h"
#include "aeris/window/NativeWindow.h"
#include "aeris/window/Window.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"

namespace aeris {
namespace {

using lumora::test::EnvGuard;
using lumora::test::findProgram;
using lumora::test::VirtualScreen;

class WindowClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb = findProgram("Xvfb");
        xdotool = findProgram("xdotool");
        if (!xvfb || !xdotool) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs them)";
        VirtualScreen& screen = sharedScreen(*xvfb);
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        display = screen.display();
        lumora::test::showOn(env, screen);
        stage->addEventListener(MouseEvent::MOUSE_DOWN, [this](const EventPtr& e) {
            auto m = std::dynamic_pointer_cast<MouseEvent>(e);
            downs.push_back({m->stageX, m->stageY});
        });
        options.title = "lumora-click-test";
        options.softwareRenderer = true;
    }
    void TearDown() override {
        if (window) window->close();
    }
    void open() {
        window = Window::open(stage, options);
        id = lumora::test::xdotoolWindowId(*xdotool, display, options.title);
        ASSERT_FALSE(id.empty());
    }
    int xdo(const std::string& arguments) { return lumora::test::xdotool(*xdotool, display, arguments); }
    // Clicks at each window point; every press reaches the stage there.
    void expectClicksArrive(const std::vector<std::pair<int, int>>& points) {
        for (const auto& [x, y] : points) {
            downs.clear();
            ASSERT_EQ(xdo("mousemove --sync --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
                          " click 1"),
                      0);
            for (int turn = 0; turn < 20000 && downs.empty(); ++turn) window->pumpEvents();
            ASSERT_EQ(downs.size(), 1u) << "a click at " << x << "," << y;
            EXPECT_EQ(downs[0].x, x) << "a click at " << x << "," << y;
            EXPECT_EQ(downs[0].y, y) << "a click at " << x << "," << y;
        }
    }

    EnvGuard env;
    MainLoop::Scope loop{MainLoop::createVirtual()};
    std::optional<std::string> xvfb, xdotool;
    std::string display;
    std::shared_ptr<Stage> stage = Stage::create(160, 200);
    WindowOptions options;
    std::shared_ptr<Window> window;
    std::string id;
    std::vector<Point> downs;
};

TEST_F(WindowClickTest, AWindowOpenedForALargerStageTakesClicksEverywhere) {
    // The first window is placed by its application and closed before its new size is
    // seen; the window after it must not take that size for its own.
    options.resizable = false;
    open();
    NativeWindow::forStage(stage)->setBounds(Rectangle(20, 10, 300, 420));
    window->close();
    stage->setSize(400, 300);
    open();
    expectClicksArrive({{100, 40}, {100, 280}, {390, 295}, {310, 210}});
}

TEST_F(WindowClickTest, AResizedWindowTakesClicksOverItsNewArea) {
    options.resizable = true;
    open();
    // On the screen as a whole: the pointer reaches no point off it.
    ASSERT_EQ(xdo("windowmove --sync " + id + " 0 0"), 0);
    ASSERT_EQ(xdo("windowsize --sync " + id + " 420 300"), 0);
    for (int turn = 0; turn < 20000 && stage->stageHeight() != 300; ++turn) window->pumpEvents();
    ASSERT_EQ(stage->stageWidth(), 420);
    ASSERT_EQ(stage->stageHeight(), 300);
    expectClicksArrive({{30, 20}, {100, 250}, {410, 290}});
}

TEST_F(WindowClickTest, APressAfterARestReachesTheStageWithNoTimeGoingBy) {
    open();
    ASSERT_EQ(xdo("mousemove --sync --window " + id + " 40 50"), 0);
    loop->advance(3000);
    ASSERT_TRUE(downs.empty());
    // A user's tap after a pause: only the window system's socket can start the round,
    // the loop's clock standing still.
    ASSERT_EQ(xdo("click 1"), 0);
    for (int turn = 0; turn < 2000 && downs.empty(); ++turn) {
        loop->runUntilIdle();
        if (downs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].x, 40);
    EXPECT_EQ(downs[0].y, 50);
    // The taps of the burst after it come in the busy rounds.
    ASSERT_EQ(xdo("click 1"), 0);
    for (int turn = 0; turn < 20000 && downs.size() < 2; ++turn) loop->advance(4);
    EXPECT_EQ(downs.size(), 2u);
}

}  // namespace
}  // namespace aeris
