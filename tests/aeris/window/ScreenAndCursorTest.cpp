// The screen the window is on and the system pointer, on a real X server (Xvfb).
#include <SDL.h>
#include <gtest/gtest.h>

#include "SharedScreen.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Capabilities.h"
#include "aeris/window/Mouse.h"
#include "aeris/window/Screen.h"
#include "aeris/window/Window.h"
#include "support/VirtualScreen.h"

namespace aeris {
namespace {

using lumora::test::EnvGuard;
using lumora::test::findProgram;
using lumora::test::VirtualScreen;

// Each name goes in through setCursor and comes back through cursor(), which gives the stored name
// and not the given one: "beamCursor" reads back as "beam", "waitCursor" as "busy". An unknown or
// empty name ends as "auto".
TEST(ScreenAndCursorTest, CursorNamesIncludeTheFrameworksIds) {
    struct Case {
        const char* given;
        const char* shown;
    };
    const Case cases[] = {
        {"arrow", "arrow"},           {"hand", "hand"},       {"ibeam", "ibeam"},
        {"beamCursor", "beam"},       {"cross", "cross"},     {"splitSizeHCursor", "splitSizeH"},
        {"splitSizeV", "splitSizeV"}, {"waitCursor", "busy"}, {"busy", "busy"},
        {"Cursor", "auto"},           {"nonsense", "auto"},   {"", "auto"},
    };
    for (const Case& c : cases) {
        Mouse::setCursor(c.given);
        EXPECT_EQ(Mouse::cursor(), c.shown) << c.given;
    }
    // The cursor is shared by the whole process, so it goes back to AUTO for the tests that
    // follow.
    Mouse::setCursor(MouseCursor::AUTO);
}

TEST(ScreenAndCursorTest, WindowReportsItsScreenAndShowsThePointers) {
    auto xvfb = findProgram("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    VirtualScreen& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    EnvGuard env;
    // Has to come before Window::open, so that the window connects to this screen.
    lumora::test::showOn(env, screen);
    MainLoop::Scope loop(MainLoop::createVirtual());

    WindowOptions options;
    options.title = "lumora-screen-test";
    options.softwareRenderer = true;
    auto window = Window::open(Stage::create(200, 100), options);
    ASSERT_FALSE(window->isHeadless());
    // The size of the shared Xvfb, well apart from the stage's 200 x 100, so the window's own size
    // cannot pass for the screen's.
    EXPECT_EQ(Screen::mainScreen().bounds(), Rectangle(0, 0, 640, 480));
    EXPECT_TRUE(Screen::mainScreen().bounds().containsRect(Screen::mainScreen().visibleBounds()));

    // Every shape is a system pointer of its own, put on the window.
    SDL_Cursor* previous = nullptr;
    for (const char* name : {"arrow", "hand", "ibeam", "cross", "splitSizeH", "splitSizeV", "busy"}) {
        Mouse::setCursor(name);
        SDL_Cursor* now = SDL_GetCursor();
        EXPECT_NE(now, nullptr) << name;
        // Each pointer is compared with the one before it: hand with arrow, ibeam with hand. For
        // arrow, `previous` is still null.
        EXPECT_NE(now, previous) << name;
        // SDL's default pointer here would mean that the name had put no shape of its own on the
        // window.
        EXPECT_NE(now, SDL_GetDefaultCursor()) << name;
        previous = now;
    }
    Mouse::hide();
    // SDL_QUERY reads the state without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    Mouse::show();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    Mouse::setCursor(MouseCursor::AUTO);

    // Closed before the last check, which is about the answer given while no window is open.
    window->close();
    // Without a window, the screen Capabilities knows (the last one the window saw).
    EXPECT_EQ(Screen::mainScreen().bounds(),
              Rectangle(0, 0, Capabilities::screenResolutionX(), Capabilities::screenResolutionY()));
}

}  // namespace
}  // namespace aeris
