// The whole road from the window system: the application's windows shown in a real window
// on a private X server, a tool window dragged by its title bar with presses and moves
// that xdotool sends, and the screen as xwd captures it, half transparent while dragged
// and whole again where it was dropped. The captures are kept as test artifacts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QKApplicationTheme.h"
#include "aeris/window/Window.h"
#include "neb/composite2/PaletteTestSupport.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/ArtworkColour.h"
#include "neb/theme/default/WindowThemeParts.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "ui/theme/QKWindowTheme.h"

namespace ui::test {
namespace {

class QKWindowDragXTest : public neb::test::PaletteWorld, protected neb::test::WindowThemeParts {
protected:
    QKWindowDragXTest() {
        QKThemeClasses::define();
        QKTheme::resetPoolForTesting();
        neb::NEBObject::create<QKTheme>();
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id=\"documentWindow\" className=\"documentWindow\"/>"
                              "<imageResource id=\"toolWindow\" className=\"toolWindow\"/>"
                              "<imageResource id=\"toolTip\" className=\"toolTip\"/>"
                              "<imageResource id=\"windowTab\" className=\"windowTab\"/></resource>"));
        theme = nullptr;
        neb::NEBObject::create<QKWindowTheme>();
    }
    ~QKWindowDragXTest() override {
        if (shown) shown->close();
        QKTheme::resetPoolForTesting();
    }

    // The window's picture as the X server has it, kept as "<name>.png".
    std::optional<lumora::test::Picture> capture(const std::string& name) {
        shown->renderNow();
        return lumora::test::dumpWindow(*xwd, display, kTitle, name).picture;
    }
    int xdo(const std::string& arguments) { return lumora::test::xdotool(*xdotool, display, arguments); }
    // Events are on our connection once xdotool has sent them: a bounded number of turns.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 20000 && !done(); ++turn) shown->pumpEvents();
        return done();
    }
    static int gap(std::uint32_t a, std::uint32_t b) {
        int worst = 0;
        for (int shift : {16, 8, 0})
            worst = std::max(worst,
                             std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return worst;
    }

    static constexpr const char* kTitle = "lumora-qk-window-drag";
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::string display;
    std::shared_ptr<aeris::Window> shown;
};

TEST_F(QKWindowDragXTest, AToolWindowDraggedFromTheWindowSystem) {
    if (!xvfb || !xdotool || !xwd)
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    // The window system stays connected once a window was shown: the server lives as long
    // as the test program.
    lumora::test::VirtualScreen& screen = themeScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);

    startPalettes(
        "<window id=\"doc\" type=\"document\" x=\"20\" y=\"40\" width=\"300\" height=\"200\" title=\"Sunset\"/>"
        "<window id=\"tool\" type=\"tool\" x=\"400\" y=\"40\" width=\"220\" height=\"160\" title=\"Layers\" "
        "canClose=\"true\" canSize=\"true\"/>");
    aeris::WindowOptions options;
    options.title = kTitle;
    options.softwareRenderer = true;
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    ASSERT_FALSE(shown->isHeadless());
    shown->pumpEvents();
    shown->renderNow();

    std::string id = lumora::test::xdotoolWindowId(*xdotool, display, kTitle);
    ASSERT_FALSE(id.empty()) << "xdotool does not see the window";

    auto tool = object<neb::NEBWindow>("tool");
    auto moveTo = [&](double x, double y) {
        return xdo("mousemove --sync --window " + id + " " + std::to_string(static_cast<int>(x)) + " " +
                   std::to_string(static_cast<int>(y)));
    };
    // Press on the title bar, move 60 left and 80 down in steps.
    ASSERT_EQ(moveTo(550, 46), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return workspace->trackMode() == neb::NEBWorkspace::TRACK_MOVE; }))
        << "the press did not start a move";
    for (int step = 1; step <= 4; ++step) {
        ASSERT_EQ(moveTo(550 - 15 * step, 46 + 20 * step), 0);
        pumpUntil([&] { return tool->get_x() == 400 - 15 * step && tool->get_y() == 40 + 20 * step; });
    }
    EXPECT_EQ(tool->get_x(), 340);
    EXPECT_EQ(tool->get_y(), 120);
    EXPECT_EQ(tool->get_alpha(), 0.5) << "half transparent while dragged";
    // The artwork's active title bar, in the middle of its stretched band.
    const std::uint32_t activeBar = neb::test::artworkColour("toolWindow", "hilite.background", 100, 4, 0xFFFFFF);
    auto during = capture("qk-window-drag-x-during");
    ASSERT_TRUE(during) << "xwd could not capture the window";
    // The bar at half over what lies under it: the empty workspace, seen beside the window.
    const std::uint32_t under = during->at(1000, 700);
    EXPECT_LE(gap(during->at(490, 124), blend(activeBar, 0.5, under)), 3)
        << std::hex << during->at(490, 124) << " over " << under;

    ASSERT_EQ(xdo("mouseup 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return tool->get_alpha() == 1; })) << "the release did not end the drag";
    EXPECT_TRUE(tool->get_displayObject()->filters().empty());
    auto after = capture("qk-window-drag-x-after");
    ASSERT_TRUE(after);
    EXPECT_LE(gap(after->at(490, 124), activeBar), 3) << std::hex << after->at(490, 124);
    EXPECT_LE(gap(after->at(490, 46), under), 3) << "the bar left its old place";
}

}  // namespace
}  // namespace ui::test
