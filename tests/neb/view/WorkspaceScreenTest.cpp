// The whole framework started from a small resource set (tests/neb/view/screen): the
// workspace shows a themed document window with a framed view and a tool window. Once
// headless against the rendered stage, once in a real window on a private X server,
// whose picture is kept as a test artifact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../driver/AppFolder.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/io/SharedObject.h"
#include "aeris/window/Window.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/driver/NEBDriverAERIS.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBLoadManager.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBViewClasses.h"
#include "neb/view/NEBWorkspace.h"
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace neb {
namespace {

using lumora::test::artifactDir;
using lumora::test::Picture;
using lumora::test::pictureOf;
using lumora::test::readWindowDump;
using lumora::test::writePNG;

// The colours of the framework's artwork (resource/artwork).
constexpr std::uint32_t kWorkspace = 0x3C3F46;
constexpr std::uint32_t kActiveBar = 0x3D3D3D;
constexpr std::uint32_t kBody = 0x323232;
// A frame line, black at 0.2, half over the pixel row it lies on.
constexpr std::uint32_t kFrame = 0x2D2D2D;

// Where the picture of a spot of the screen is expected.
struct Spot {
    const char* what;
    int x, y;
    std::uint32_t rgb;
};
const Spot kSpots[] = {
    {"workspace background", 10, 500, kWorkspace},  {"active document title bar", 400, 45, kActiveBar},
    {"document window body", 45, 80, kBody},        {"frame of the plain view", 200, 84, kFrame},
    {"tool window title bar", 700, 48, kActiveBar},
};

class WorkspaceScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        NEBViewClasses::define();
        NEBDefaultTheme::defineClasses();
        NEBClassDomain::currentDomain()->define("ScreenTestCursor", [] {
            auto arrow = std::make_shared<aeris::Sprite>();
            auto& g = arrow->graphics();
            g.beginFill(0xFFFFFF, 1);
            g.lineStyle(1, 0, 1);
            g.moveTo(0, 0);
            g.lineTo(0, 14);
            g.lineTo(10, 10);
            g.lineTo(0, 0);
            g.endFill();
            return arrow;
        });
    }

    // Starts the framework on the stage and waits until the application runs.
    void startFramework(const std::shared_ptr<aeris::Stage>& stage) {
        ASSERT_EQ(folder_.start(stage, *loop_.loop()), "");
    }

    std::shared_ptr<NEBWorkspace> workspace() const {
        auto application = NEBApplication::get_instance();
        return application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
    }

    void expectWorkspaceShown() {
        auto ws = workspace();
        ASSERT_TRUE(ws);
        EXPECT_EQ(ws->get_width(), 800);
        EXPECT_EQ(ws->get_height(), 600);
        auto document = std::dynamic_pointer_cast<NEBWindow>(ws->findViewByID("document"));
        ASSERT_TRUE(document);
        EXPECT_EQ(ws->get_activeDocWindow(), document);
        EXPECT_EQ(document->get_title(), "Untitled Picture");
        EXPECT_TRUE(document->get_visible());
        ASSERT_TRUE(ws->findViewByID("canvas"));
    }

    void expectSpots(const Picture& picture) {
        ASSERT_GE(picture.width, 800);
        ASSERT_GE(picture.height, 600);
        for (const Spot& spot : kSpots) {
            const std::uint32_t seen = picture.at(spot.x, spot.y);
            int worst = 0;
            for (int shift : {16, 8, 0}) {
                worst = std::max(worst, std::abs(static_cast<int>((seen >> shift) & 0xFF) -
                                                 static_cast<int>((spot.rgb >> shift) & 0xFF)));
            }
            EXPECT_LE(worst, 2) << spot.what << " at (" << spot.x << ", " << spot.y << "): " << std::hex << seen;
        }
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState_;
    test::AppFolder folder_{"tests/neb/view/screen", {"artwork"}};
};

TEST_F(WorkspaceScreenTest, TheStartedFrameworkDrawsItsWorkspaceWithThemedWindows) {
    auto stage = aeris::Stage::create(800, 600);
    startFramework(stage);
    expectWorkspaceShown();
    stage->renderFrame();
    expectSpots(pictureOf(stage->surface()));
}

// Documents as tabs: the tab row's band, the active tab and the pane behind the tabbed
// window, and the tool window still over them.
TEST_F(WorkspaceScreenTest, TabbedDocumentsShowTheirTabOverThePane) {
    auto stage = aeris::Stage::create(800, 600);
    startFramework(stage);
    auto ws = workspace();
    ASSERT_TRUE(ws);
    ws->toggleTabWindows(false);
    stage->renderFrame();
    const Picture picture = pictureOf(stage->surface());
    writePNG(picture, lumora::test::artifactDir() / "workspace-tabs.png");
    const Value tab = std::dynamic_pointer_cast<NEBWindow>(ws->findViewByID("document"))->get_tabInfo();
    const int tabRight =
        static_cast<int>(tab.get("tabRect").get("x").asNumber() + tab.get("tabRect").get("width").asNumber());
    ASSERT_GT(tabRight, 60);
    const Spot spots[] = {
        {"band of the tab row", 500, 4, 0x191919},
        {"back of the active tab", 9, 20, kBody},
        {"band right of the tab", tabRight + 3, 20, 0x191919},
        {"pane behind the tabbed window", 400, 300, kBody},
        {"tool window title bar", 700, 48, kActiveBar},
    };
    for (const Spot& spot : spots) {
        EXPECT_EQ(picture.at(spot.x, spot.y), spot.rgb) << spot.what << std::hex << " " << picture.at(spot.x, spot.y);
    }
}

// The tip of the view under a resting pointer, drawn from the artwork, fading when the
// pointer leaves.
TEST_F(WorkspaceScreenTest, ATipShowsOverItsViewAndFades) {
    auto stage = aeris::Stage::create(800, 600);
    startFramework(stage);
    auto ws = workspace();
    ASSERT_TRUE(ws);
    stage->mouseMove(200, 200);
    loop_.loop()->advance(2500);
    const Value tip = ws->get_toolTip();
    ASSERT_TRUE(tip.get("visible").asBool());
    EXPECT_EQ(tip.get("text").asString(), "Drawing area");
    auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
    const auto at = sprite->localToGlobal(aeris::Point(3, 3));
    stage->renderFrame();
    Picture picture = pictureOf(stage->surface());
    writePNG(picture, lumora::test::artifactDir() / "workspace-tip.png");
    EXPECT_EQ(picture.at(static_cast<int>(at.x), static_cast<int>(at.y)), 0x4B4B4Bu) << "the tip's back";

    // Off the view the tip fades; then it is gone.
    stage->mouseMove(700, 500);
    auto clip = tip.get("themeData").get("clip").asObject<aeris::DisplayObject>();
    for (int step = 0; step < 300 && clip->alpha() == 1 && clip->visible(); ++step) loop_.loop()->advance(10);
    EXPECT_LT(clip->alpha(), 1) << "fading";
    loop_.loop()->advance(500);
    EXPECT_FALSE(clip->visible());
    EXPECT_EQ(clip->alpha(), 1);
}

TEST_F(WorkspaceScreenTest, TheWorkspaceShowsInAWindowOnAnXServer) {
    auto xvfb = lumora::test::findProgram("Xvfb");
    auto xwd = lumora::test::findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    // The window system stays connected once a window was shown, so the server lives
    // as long as the test program.
    static lumora::test::VirtualScreen screen(*xvfb, "1024x768x24");
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    lumora::test::EnvGuard env;
    env.set("DISPLAY", screen.display().c_str());
    env.set("WAYLAND_DISPLAY", nullptr);
    env.set("LUMORA_HEADLESS", nullptr);
    env.set("SDL_VIDEODRIVER", "x11");
    env.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");

    auto stage = aeris::Stage::create(800, 600);
    startFramework(stage);
    expectWorkspaceShown();

    aeris::WindowOptions options;
    options.title = "lumora-workspace-test";
    options.softwareRenderer = true;
    options.resizable = false;
    options.highDpi = false;
    auto window = aeris::Window::open(stage, options);
    ASSERT_FALSE(window->isHeadless());
    window->pumpEvents();
    window->renderNow();

    lumora::test::TempDir dumps;
    const std::string dump = (dumps.path() / "workspace.xwd").string();
    ASSERT_TRUE(
        lumora::test::runAndWait({*xwd, "-silent", "-display", screen.display(), "-name", options.title, "-out", dump}))
        << "xwd could not capture the window";
    std::string why;
    auto shown = readWindowDump(dump, why);
    ASSERT_TRUE(shown) << why;
    const auto artifact = lumora::test::artifactDir() / "workspace-xvfb.png";
    ASSERT_TRUE(writePNG(*shown, artifact)) << artifact;
    RecordProperty("screenshot", artifact.string());
    expectSpots(*shown);
    window->close();
}

}  // namespace
}  // namespace neb
