// The whole framework started from a small resource set (tests/neb/view/screen): the
// workspace shows a themed document window with a framed view and a tool window. Once
// headless against the rendered stage, once in a real window on a private X server,
// whose picture is kept as a test artifact.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace neb {
namespace {

constexpr std::uint32_t kWorkspace = 0x3C3F46;
constexpr std::uint32_t kHilite = 0x336699;
constexpr std::uint32_t kBody = 0xECECEC;
constexpr std::uint32_t kFrame = 0x606060;

// Where the picture of a spot of the screen is expected.
struct Spot {
    const char* what;
    int x, y;
    std::uint32_t rgb;
};
const Spot kSpots[] = {
    {"workspace background", 10, 500, kWorkspace},
    {"active document title bar", 400, 45, kHilite},
    {"document window body", 45, 80, kBody},
    {"frame of the plain view", 200, 84, kFrame},
    {"tool window title bar", 700, 48, kHilite},
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

Picture fromSurface(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    Picture p;
    p.width = cairo_image_surface_get_width(surface);
    p.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < p.width; ++x) p.rgb.push_back(row[x] & 0xFFFFFF);
    }
    return p;
}

// A window dump of the X server: big-endian 32-bit header fields, the colour map, the
// rows of 32-bit pixels.
std::optional<Picture> readWindowDump(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto field = [&](std::size_t i) {
        const std::size_t o = i * 4;
        return std::uint32_t(b[o]) << 24 | std::uint32_t(b[o + 1]) << 16 | std::uint32_t(b[o + 2]) << 8 | b[o + 3];
    };
    if (b.size() < 100) return why = "short header", std::nullopt;
    const std::uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const std::uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const std::uint32_t masks[3] = {field(14), field(15), field(16)};
    if (field(1) != 7 || field(2) != 2 || bitsPerPixel != 32) return why = "not a 32-bit ZPixmap dump", std::nullopt;
    const std::size_t start = headerSize + std::size_t(colours) * 12;
    if (b.size() < start + std::size_t(bytesPerLine) * height) return why = "short image", std::nullopt;
    auto channel = [](std::uint32_t v, std::uint32_t mask) {
        while (mask && !(mask & 1)) mask >>= 1, v >>= 1;
        return v & mask;
    };
    Picture p;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* q = &b[start + std::size_t(y) * bytesPerLine + std::size_t(x) * 4];
            const std::uint32_t v = byteOrder == 0
                                        ? (q[0] | q[1] << 8 | q[2] << 16 | std::uint32_t(q[3]) << 24)
                                        : (std::uint32_t(q[0]) << 24 | q[1] << 16 | q[2] << 8 | q[3]);
            p.rgb.push_back(channel(v, masks[0]) << 16 | channel(v, masks[1]) << 8 | channel(v, masks[2]));
        }
    }
    return p;
}

bool writePNG(const Picture& picture, const std::filesystem::path& path) {
    std::vector<std::uint32_t> pixels = picture.rgb;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, picture.width, picture.height,
        picture.width * 4);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

std::filesystem::path artifactDir() {
    const char* configured = std::getenv("LUMORA_ARTIFACT_DIR");
    std::filesystem::path dir = configured ? configured : std::filesystem::current_path() / "artifacts";
    std::filesystem::create_directories(dir);
    return dir;
}

void resetRun() {
    if (auto application = NEBApplication::get_instance()) application->deleteContainer();
    NEBApplication::resetForTesting();
    NEBFramework::resetForTesting();
    NEBResource::resetForTesting();
    NEBPrefs::resetForTesting();
    NEBLocale::resetForTesting();
    NEBLoadManager::set_instance(nullptr);
    NEBConfiguration::resetRegistryForTesting();
    NEBDriverAERIS::resetForTesting();
    NEBView::resetClassState();
    NEBCursor::resetForTesting();
    aeris::SharedObject::resetForTesting();
    aeris::NativeApplication::resetForTesting();
}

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
        std::filesystem::copy(lumora::test::sourceDir() / "tests/neb/view/screen", app_.path(),
                              std::filesystem::copy_options::recursive);
        aeris::File::setApplicationDirectoryPath(app_.path());
        aeris::File::setApplicationStoragePath(storage_.path());
        aeris::Capabilities::Overrides overrides;
        overrides.language = "en_US";
        aeris::Capabilities::setOverrides(overrides);
        resetRun();
    }
    void TearDown() override {
        resetRun();
        aeris::Capabilities::clearOverrides();
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
    }

    // Starts the framework on the stage and waits until the application runs.
    void startFramework(const std::shared_ptr<aeris::Stage>& stage) {
        auto root = std::make_shared<aeris::Sprite>();
        stage->addChild(root);
        NEBFramework::startupErrorFunction = [this](const std::string& text) { startupError_ = text; };
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        NEBDriverAERIS::start(root, "resource/", Value());
        lumora::test::pumpUntil(*loop_.loop(), [this] {
            auto framework = NEBFramework::get_instance();
            return !startupError_.empty() || (framework && framework->get_startupComplete());
        });
        ASSERT_EQ(startupError_, "");
        ASSERT_TRUE(NEBFramework::get_instance()->get_startupComplete());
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
            EXPECT_EQ(picture.at(spot.x, spot.y), spot.rgb)
                << spot.what << " at (" << spot.x << ", " << spot.y << ")";
        }
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir app_;
    lumora::test::TempDir storage_;
    std::string startupError_;
};

TEST_F(WorkspaceScreenTest, TheStartedFrameworkDrawsItsWorkspaceWithThemedWindows) {
    auto stage = aeris::Stage::create(800, 600);
    startFramework(stage);
    expectWorkspaceShown();
    stage->renderFrame();
    expectSpots(fromSurface(stage->surface()));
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
    ASSERT_TRUE(lumora::test::runAndWait(
        {*xwd, "-silent", "-display", screen.display(), "-name", options.title, "-out", dump}))
        << "xwd could not capture the window";
    std::string why;
    auto shown = readWindowDump(dump, why);
    ASSERT_TRUE(shown) << why;
    const auto artifact = artifactDir() / "workspace-xvfb.png";
    ASSERT_TRUE(writePNG(*shown, artifact)) << artifact;
    RecordProperty("screenshot", artifact.string());
    expectSpots(*shown);
    window->close();
}

}  // namespace
}  // namespace neb
