// The native spinner on a private X server: its own thread turns it while the script
// thread is blocked, over the stage's last picture.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/SpinnerWindow.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

// Last: its macros (Bool, None) would break the headers above.
#include <X11/Xlib.h>

namespace extension::native::test {
namespace {

using namespace lumora::test;

// Where the blue square is inside the spinner: 0 to 3 clockwise from top left, -1 none.
int blueCorner(const Picture& p, int left, int top, const SpinnerGeometry& g) {
    const int m = g.backMargin, o = g.offsetPos, half = g.blockSize / 2;
    const int xs[4] = {m, m + o, m + o, m}, ys[4] = {m, m, m + o, m + o};
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t c = p.at(left + xs[k] + half, top + ys[k] + half);
        if (((c >> 16) & 0xFF) < 0x20 && ((c >> 8) & 0xFF) > 0x70 && (c & 0xFF) > 0xC0) return k;
    }
    return -1;
}

TEST(SpinnerWindowTest, TurnsWhileTheScriptThreadIsBlocked) {
    auto xvfb = findProgram("Xvfb");
    auto xwd = findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    VirtualScreen screen(*xvfb, "320x240x24");
    ASSERT_FALSE(screen.display().empty());
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(screen.display().c_str()), XCloseDisplay);
    ASSERT_TRUE(display);
    Display* x = display.get();
    const Window stage = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 160, 0, 0, 0x336699);
    XStoreName(x, stage, "spinner-stage");
    XMapWindow(x, stage);
    XSync(x, False);

    // The stage's last picture: a green frame, which shows around the squares.
    SpinnerHost host{screen.display(), std::uint32_t(stage), 1, 200, 160,
                     std::vector<std::uint32_t>(200 * 160, 0xFF00A000)};
    setSpinnerHost([host] { return std::optional<SpinnerHost>(host); });
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    registerLumoraExtension();
    auto spinners = aeris::ExtensionContext::createExtensionContext(kExtensionID, "activityui");
    ASSERT_TRUE(spinners);
    spinners->call("showActivityUI", 1, 20, false, 0, aeris::Value::null());
    std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        spinners->dispose();
        setSpinnerHost(nullptr);
    });
    const auto g = spinnerGeometry(20);
    const int left = 100 - g.backSize / 2, top = 80 - g.backSize / 2;

    // From here the script thread is blocked: no loop turn runs.
    TempDir dumps;
    std::vector<int> corners;
    std::optional<Picture> first;
    long painted = 0;
    for (int shot = 0; shot < 2; ++shot) {
        ASSERT_TRUE(SpinnerWindow::waitForFrames(++painted, 5000)) << "the spinner's thread paints";
        if (shot) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what the blocked script waits
        const std::string file = (dumps.path() / ("shot" + std::to_string(shot) + ".xwd")).string();
        ASSERT_TRUE(runAndWait({*xwd, "-silent", "-display", screen.display(), "-name", "spinner-stage", "-out", file}));
        std::string why;
        auto picture = readWindowDump(file, why);
        ASSERT_TRUE(picture) << why;
        writePNG(*picture, artifactDir() / ("spinner-shot" + std::to_string(shot) + ".png"));
        corners.push_back(blueCorner(*picture, left, top, g));
        if (!first) first = picture;
    }
    ASSERT_NE(corners[0], -1);
    ASSERT_NE(corners[1], -1);
    EXPECT_NE(corners[0], corners[1]) << "the square moved";
    EXPECT_EQ(first->at(left + 2, top + 2), 0x00A000u) << "the stage's picture under the spinner";
    EXPECT_EQ(first->at(5, 5), 0x336699u) << "the window around it untouched";

    spinners->call("hideActivityUI", 1);
    XSync(x, False);
    spinners->dispose();
    setSpinnerHost(nullptr);
}

// The frames the spinners have painted so far in this process.
long framesPainted() {
    long n = 0;
    while (SpinnerWindow::waitForFrames(n + 1, 0)) ++n;
    return n;
}

// The program's end takes its window down while a spinner still turns over it (a save given
// up by a second signal): the spinner's window goes with it, its requests fail, and that ends
// nothing; closed then, it is closed cleanly, and the next spinner over a new window turns.
TEST(SpinnerWindowTest, AStageWindowGoneUnderItsSpinnerEndsNothing) {
    auto xvfb = findProgram("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    VirtualScreen screen(*xvfb, "320x240x24");
    ASSERT_FALSE(screen.display().empty());
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(screen.display().c_str()), XCloseDisplay);
    ASSERT_TRUE(display);
    Display* x = display.get();
    Window stage = 0;
    const auto openStage = [&] {
        stage = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 160, 0, 0, 0x336699);
        XMapWindow(x, stage);
        XSync(x, False);
    };
    openStage();
    setSpinnerHost([&] {
        return std::optional<SpinnerHost>(
            SpinnerHost{screen.display(), std::uint32_t(stage), 1, 200, 160, std::vector<std::uint32_t>(200 * 160, 0)});
    });
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    registerLumoraExtension();
    auto spinners = aeris::ExtensionContext::createExtensionContext(kExtensionID, "activityui");
    ASSERT_TRUE(spinners);
    std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        spinners->dispose();
        setSpinnerHost(nullptr);
    });

    spinners->call("showActivityUI", 1, 20, false, 0, aeris::Value::null());
    ASSERT_TRUE(SpinnerWindow::waitForFrames(framesPainted() + 1, 5000)) << "the spinner does not turn";
    XDestroyWindow(x, stage);
    XSync(x, False);
    // Placed again, its thread draws at once on the window that is gone.
    spinners->call("showActivityUI", 1, 20, false, 0, aeris::Value::null());
    spinners->call("hideActivityUI", 1);

    openStage();
    const long before = framesPainted();
    spinners->call("showActivityUI", 2, 20, false, 0, aeris::Value::null());
    EXPECT_TRUE(SpinnerWindow::waitForFrames(before + 1, 5000)) << "a spinner over the new window does not turn";
    spinners->call("hideActivityUI", 2);
}

}  // namespace
}  // namespace extension::native::test
