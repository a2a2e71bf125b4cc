// The application's window on a private X server: placed at start, moved and resized
// from outside (xdotool), read back by the window system (xwininfo), remembered between
// runs, and closed by the quit route.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "DriverTestSupport.h"
#include "aeris/io/SharedObject.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/NativeWindow.h"
#include "aeris/window/Screen.h"
#include "aeris/window/Window.h"
#include "support/FileSizeLimit.h"
#include "support/VirtualScreen.h"

namespace neb::test {
namespace {

constexpr const char* kTitle = "lumora-native-window-test";

// What a program answers on its standard output; empty when it fails.
std::string outputOf(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        if (pclose(pipe) != 0) text.clear();
    }
    return text;
}

// A number xwininfo reports after the label ("Width:").
int reported(const std::string& info, const std::string& label) {
    auto at = info.find(label);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + label.size()));
}

class NativeWindowTest : public StartupRun {
protected:
    void SetUp() override {
        StartupRun::SetUp();
        xvfb = lumora::test::findProgram("Xvfb");
        xdotool = lumora::test::findProgram("xdotool");
        xwininfo = lumora::test::findProgram("xwininfo");
        if (!xvfb || !xdotool || !xwininfo) GTEST_SKIP() << "Xvfb, xdotool or xwininfo is missing (scripts/setup)";
        // The window system stays connected once a window was shown: one server for the
        // whole program.
        static lumora::test::VirtualScreen screen(*xvfb, "800x600x24");
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        display = screen.display();
        env.set("DISPLAY", display.c_str());
        env.set("WAYLAND_DISPLAY", nullptr);
        env.set("LUMORA_HEADLESS", nullptr);
        env.set("SDL_VIDEODRIVER", "x11");
        env.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        beforeStart = [this] {
            if (window) window->close();
            aeris::WindowOptions options;
            options.title = kTitle;
            options.softwareRenderer = true;
            options.highDpi = false;
            window = aeris::Window::open(stage, options);
        };
    }
    void TearDown() override {
        if (window) window->close();
        StartupRun::TearDown();
    }

    std::shared_ptr<aeris::NativeWindow> native() { return aeris::NativeWindow::forStage(stage); }
    // The window's place as the X server has it.
    aeris::Rectangle serverBounds() {
        const std::string info = outputOf(*xwininfo + " -display " + display + " -name " + kTitle);
        return aeris::Rectangle(reported(info, "Absolute upper-left X:"), reported(info, "Absolute upper-left Y:"),
                                reported(info, "Width:"), reported(info, "Height:"));
    }
    // Moves and resizes the window from outside and waits until the window has seen it.
    void moveFromOutside(int x, int y, int w, int h) {
        const std::string id = outputOf(*xdotool + " search --name " + kTitle);
        ASSERT_FALSE(id.empty());
        const std::string target = std::to_string(std::stol(id));
        const std::string prefix = "DISPLAY=" + display + " " + *xdotool;
        ASSERT_EQ(std::system((prefix + " windowmove --sync " + target + " " + std::to_string(x) + " " +
                               std::to_string(y) + " >/dev/null")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system((prefix + " windowsize --sync " + target + " " + std::to_string(w) + " " +
                               std::to_string(h) + " >/dev/null")
                                  .c_str()),
                  0);
        const aeris::Rectangle wanted(x, y, w, h);
        // The change is on our connection once xdotool has seen it (--sync).
        for (int turn = 0; turn < 1000 && native()->bounds() != wanted; ++turn) window->pumpEvents();
    }
    void quit() {
        aeris::NativeApplication::nativeApplication()->requestExit();
        loop->advance(1);
    }

    std::optional<std::string> xvfb, xdotool, xwininfo;
    std::string display;
    lumora::test::EnvGuard env;
    std::shared_ptr<aeris::Window> window;
};

TEST_F(NativeWindowTest, TheWindowFillsTheUsableAreaAndComesBackWhereItWasLeft) {
    start();
    ASSERT_EQ(startupError, "");
    ASSERT_TRUE(native());
    const aeris::Rectangle usable = aeris::Screen::mainScreen().visibleBounds();
    EXPECT_EQ(usable, aeris::Rectangle(0, 0, 800, 600));
    window->pumpEvents();
    EXPECT_EQ(native()->bounds(), usable) << "the first start fills the usable area";
    EXPECT_EQ(serverBounds(), usable);

    moveFromOutside(120, 90, 400, 300);
    EXPECT_EQ(native()->bounds(), aeris::Rectangle(120, 90, 400, 300));
    quit();
    const Value& stored = aeris::SharedObject::getLocal(NEBDriverAERIS::WINDOW_PREF_NAME)->data();
    EXPECT_EQ(stored.get("aerisWindowState").asString(), aeris::NativeWindowDisplayState::NORMAL);
    EXPECT_EQ(stored.get("aerisWindowStateWidth").asNumber(), 400);

    restart();
    ASSERT_EQ(startupError, "");
    window->pumpEvents();
    EXPECT_EQ(native()->bounds(), aeris::Rectangle(120, 90, 400, 300));
    EXPECT_EQ(serverBounds(), aeris::Rectangle(120, 90, 400, 300)) << "the window system has it there too";
}

TEST_F(NativeWindowTest, TheApplicationAsksForAttentionThroughTheUrgencyHint) {
    auto xprop = lumora::test::findProgram("xprop");
    if (!xprop) GTEST_SKIP() << "xprop is missing (scripts/setup)";
    start();
    ASSERT_EQ(startupError, "");
    auto hints = [&] {
        window->pumpEvents();  // sends what the window asked of the server
        return outputOf(*xprop + " -display " + display + " -name " + kTitle + " WM_HINTS");
    };
    EXPECT_EQ(hints().find("urgency"), std::string::npos);
    // The user is elsewhere: the keyboard focus on the desktop's root.
    const std::string root = outputOf(*xwininfo + " -display " + display + " -root");
    const auto at = root.find("Window id: ");
    ASSERT_NE(at, std::string::npos);
    const std::string rootId = root.substr(at + 11, root.find(' ', at + 11) - at - 11);
    ASSERT_EQ(std::system(("DISPLAY=" + display + " " + *xdotool + " windowfocus --sync " + rootId).c_str()), 0);
    window->pumpEvents();
    NEBApplication::get_instance()->notifyUser(nullptr);
    EXPECT_NE(hints().find("urgency"), std::string::npos) << hints();
}

TEST_F(NativeWindowTest, AMinimizedOrDamagedRecordFillsTheUsableArea) {
    struct Case {
        const char* what;
        Value record;
    };
    auto record = [](const char* state, Value x, Value y, Value w, Value h) {
        Value data = Value::map();
        if (state) data["aerisWindowState"] = state;
        data["aerisWindowStateX"] = x;
        data["aerisWindowStateY"] = y;
        if (!w.isUndefined()) data["aerisWindowStateWidth"] = w;
        data["aerisWindowStateHeight"] = h;
        return data;
    };
    const Case cases[] = {
        {"minimized", record("minimized", 10, 10, 300, 200)},
        {"no state", record(nullptr, 10, 10, 300, 200)},
        {"not numbers", record("normal", "left", 10, 300, 200)},
        {"width missing", record("normal", 10, 10, Value(), 200)},
        {"off the screen", record("normal", 5000, 4000, 300, 200)},
        {"empty", record("normal", 10, 10, 0, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetRun();
        auto store = aeris::SharedObject::getLocal(NEBDriverAERIS::WINDOW_PREF_NAME);
        store->clear();
        for (const auto& key : c.record.keys()) store->data()[key] = c.record.get(key);
        store->flush(0);
        start();
        window->pumpEvents();
        EXPECT_EQ(native()->bounds(), aeris::Screen::mainScreen().visibleBounds());
    }
}

// A record from a larger screen that still touches this one: the window comes back
// whole in the usable area, its title bar in reach.
TEST_F(NativeWindowTest, APartlyOffScreenRecordIsMovedIntoTheUsableArea) {
    start();  // the screen as the running application sees it
    const aeris::Rectangle usable = aeris::Screen::mainScreen().visibleBounds();
    const double right = usable.x + usable.width, bottom = usable.y + usable.height;
    struct Case {
        const char* what;
        aeris::Rectangle stored, shown;
    };
    const Case cases[] = {
        {"title bar above the screen", {usable.x + 40, usable.y - 150, 300, 200}, {usable.x + 40, usable.y, 300, 200}},
        {"beyond the right and bottom", {right - 100, bottom - 50, 300, 200}, {right - 300, bottom - 200, 300, 200}},
        {"left of the screen", {usable.x - 280, usable.y + 30, 300, 200}, {usable.x, usable.y + 30, 300, 200}},
        {"larger than the screen", {usable.x - 10, usable.y - 10, usable.width + 400, usable.height + 400}, usable},
        {"inside", {usable.x + 20, usable.y + 30, 300, 200}, {usable.x + 20, usable.y + 30, 300, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetRun();
        auto store = aeris::SharedObject::getLocal(NEBDriverAERIS::WINDOW_PREF_NAME);
        store->clear();
        store->data()["aerisWindowState"] = "normal";
        store->data()["aerisWindowStateX"] = c.stored.x;
        store->data()["aerisWindowStateY"] = c.stored.y;
        store->data()["aerisWindowStateWidth"] = c.stored.width;
        store->data()["aerisWindowStateHeight"] = c.stored.height;
        store->flush(0);
        start();
        window->pumpEvents();
        EXPECT_EQ(native()->bounds(), c.shown);
    }
}

// A close ends the run on the next turn: while the application is free by its quit, while
// it is busy or modal as the system's termination does (a window that stays open when
// closed would refuse without a word). Neither is kept from the end by a window record the
// disk refuses.
TEST_F(NativeWindowTest, ClosingTheWindowEndsTheRunBusyOrModalToo) {
    struct Case {
        const char* what;
        bool busy;
        bool modal;
        bool recordRefused;
        bool signal;
        bool closes;
    };
    const Case cases[] = {
        {"busy", true, false, false, false, true},
        {"modal", false, true, false, false, true},
        {"idle", false, false, false, false, true},
        {"idle, its record refused", false, false, true, false, true},
        {"terminated, its record refused", false, false, true, true, true},
        {"terminated while busy, its record refused", true, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        ASSERT_EQ(startupError, "");
        auto application = std::dynamic_pointer_cast<TestApplication>(NEBApplication::get_instance());
        auto workspace = std::dynamic_pointer_cast<TestWorkspace>(application->get_workspace());
        if (c.busy) application->startBusy();
        workspace->modal = c.modal;
        appLog().clear();
        auto native = aeris::NativeApplication::nativeApplication();
        int exits = 0;
        native->setExitHandler([&](int) { ++exits; });
        std::optional<lumora::test::FileSizeLimit> full;
        if (c.recordRefused) {
            // A record other than the window's, so that the end has one to write.
            auto record = aeris::SharedObject::getLocal(NEBDriverAERIS::WINDOW_PREF_NAME);
            record->data()["aerisWindowStateX"] = -1;
            record->flush(0);
            full.emplace(16);
        }
        if (c.signal) {
            native->terminate();
        } else {
            window->injector().closeWindow();
            EXPECT_FALSE(native->exitRequested()) << "never at once";
        }
        loop->advance(1);
        full.reset();
        EXPECT_EQ(native->exitRequested(), c.closes);
        EXPECT_EQ(exits, c.closes ? 1 : 0);
        const bool asked = std::find(appLog().begin(), appLog().end(), "applicationWillTerminate") != appLog().end();
        EXPECT_EQ(asked, c.closes);
        native->setExitHandler(nullptr);
    }
}

}  // namespace
}  // namespace neb::test
