// The window on a real X server (Xvfb): what the screen shows must be the headless
// rendering of the same stage, pixel for pixel.
//
// The comparison is exact. Both pictures are the same cairo rendering of the same display
// list in the same process; the window copies the stage's pixels 1:1 (nearest filtering,
// no blending, SDL's software renderer) into a 24-bit TrueColor visual, which keeps all
// 8 bits of each channel. Any difference is a fault of the window path (wrong channel
// order, offset, stride, scaling, a stale frame), not rounding.

#include <SDL.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/MainLoop.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldAutoSize.h"
#include "aeris/text/TextFormat.h"
#include "aeris/window/SystemClipboardText.h"
#include "aeris/window/Window.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace aeris {
namespace {

using lumora::test::EnvGuard;
using lumora::test::findProgram;
using lumora::test::runAndWait;
using lumora::test::VirtualScreen;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB per pixel
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// A window dump: a big-endian header of 32-bit fields, the colour map, then the rows.
std::optional<Picture> readXWD(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto field = [&](size_t i) -> uint32_t {
        size_t o = i * 4;
        return (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | b[o + 3];
    };
    if (b.size() < 100) return why = "short header", std::nullopt;
    uint32_t headerSize = field(0), version = field(1), format = field(2);
    uint32_t width = field(4), height = field(5), byteOrder = field(7);
    uint32_t bitsPerPixel = field(11), bytesPerLine = field(12);
    uint32_t masks[3] = {field(14), field(15), field(16)};
    uint32_t colours = field(19);
    if (version != 7 || format != 2) return why = "not a ZPixmap dump of version 7", std::nullopt;
    if (bitsPerPixel != 32) return why = "expected 32 bits per pixel", std::nullopt;
    size_t start = headerSize + size_t(colours) * 12;
    if (b.size() < start + size_t(bytesPerLine) * height) return why = "short image", std::nullopt;
    Picture p;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.rgb.resize(size_t(width) * height);
    auto channel = [](uint32_t v, uint32_t mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return (v >> shift) & mask;
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* q = &b[start + size_t(y) * bytesPerLine + size_t(x) * 4];
            uint32_t v = byteOrder == 0 ? (q[0] | q[1] << 8 | q[2] << 16 | uint32_t(q[3]) << 24)
                                        : (uint32_t(q[0]) << 24 | q[1] << 16 | q[2] << 8 | q[3]);
            p.rgb[size_t(y) * width + x] = channel(v, masks[0]) << 16 | channel(v, masks[1]) << 8 |
                                           channel(v, masks[2]);
        }
    return p;
}

std::optional<Picture> readPNG(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    Picture p;
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    for (int y = 0; y < p.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                                y * cairo_image_surface_get_stride(s));
        for (int x = 0; x < p.width; ++x) p.rgb.push_back(row[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(s);
    return p;
}

// The stage both sides show: a shape and a text field over a coloured stage.
std::shared_ptr<Stage> makeStage() {
    auto stage = Stage::create(320, 200);
    stage->setColor(0xE8ECF0);
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(0xC03020);
    shape->graphics().drawRoundRect(20, 20, 120, 80, 16);
    shape->graphics().endFill();
    shape->graphics().lineStyle(3, 0x2040A0);
    shape->graphics().drawCircle(230, 70, 45);
    stage->addChild(shape);
    auto text = std::make_shared<TextField>();
    text->setDefaultTextFormat(TextFormat("DejaVu Sans", 18, 0x102030));
    text->setAutoSize(TextFieldAutoSize::LEFT);
    text->setText("Lumora 0123 \xC3\xA9");
    text->setX(24);
    text->setY(130);
    stage->addChild(text);
    return stage;
}

TEST(WindowScreenTest, ScreenShowsTheHeadlessPictureAndTheClipboardIsTheSystems) {
    auto xvfb = findProgram("Xvfb");
    auto xwd = findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    VirtualScreen screen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";

    EnvGuard env;
    env.set("DISPLAY", screen.display().c_str());
    env.set("WAYLAND_DISPLAY", nullptr);
    env.set("LUMORA_HEADLESS", nullptr);
    env.set("SDL_VIDEODRIVER", "x11");
    // The private server has no desktop bus; keep SDL's bus helpers (screen saver, input
    // method) from looking for one or reaching the user's.
    env.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    MainLoop::Scope loop(MainLoop::createVirtual());
    lumora::test::TempDir dir;

    // Headless first: the reference picture.
    WindowOptions headless;
    headless.headless = true;
    auto reference = Window::open(makeStage(), headless);
    reference->writePNG(dir / "headless.png");
    reference->close();

    WindowOptions options;
    options.title = "lumora-window-test";
    options.softwareRenderer = true;
    options.resizable = false;
    auto window = Window::open(makeStage(), options);
    ASSERT_FALSE(window->isHeadless());
    window->pumpEvents();
    window->renderNow();
    EXPECT_DOUBLE_EQ(window->scaleFactor(), 1);
    EXPECT_EQ(window->stage()->stageWidth(), 320);

    auto dump = (dir / "window.xwd").string();
    ASSERT_TRUE(runAndWait({*xwd, "-silent", "-display", screen.display(), "-name", options.title,
                            "-out", dump}))
        << "xwd could not capture the window";

    std::string why;
    auto shown = readXWD(dump, why);
    ASSERT_TRUE(shown) << why;
    auto expected = readPNG((dir / "headless.png").string());
    ASSERT_TRUE(expected);
    ASSERT_EQ(shown->width, expected->width);
    ASSERT_EQ(shown->height, expected->height);
    int differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < shown->height; ++y)
        for (int x = 0; x < shown->width; ++x)
            if (shown->at(x, y) != expected->at(x, y) && differing++ == 0) firstX = x, firstY = y;
    EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << "): screen "
                            << std::hex << (firstX >= 0 ? shown->at(firstX, firstY) : 0)
                            << " headless " << (firstX >= 0 ? expected->at(firstX, firstY) : 0);
    // Not a blank picture compared with another: the shape and the text are there.
    EXPECT_EQ(shown->at(80, 60), 0xC03020u);
    bool inked = false;
    for (int x = 24; x < 200 && !inked; ++x)
        for (int y = 130; y < 160 && !inked; ++y) inked = shown->at(x, y) == 0x102030u;
    EXPECT_TRUE(inked) << "the text was drawn";

    // The general clipboard's text is the X server's clipboard while the window is open.
    EXPECT_TRUE(std::dynamic_pointer_cast<SystemClipboardText>(Clipboard::systemTextBackend()));
    Clipboard::generalClipboard()->setData(ClipboardFormats::TEXT_FORMAT, Value("copied \xE2\x9C\x93"));
    char* raw = SDL_GetClipboardText();
    EXPECT_STREQ(raw, "copied \xE2\x9C\x93");
    SDL_free(raw);
    SDL_SetClipboardText("from elsewhere");
    EXPECT_EQ(Clipboard::generalClipboard()->getData(ClipboardFormats::TEXT_FORMAT).asString(),
              "from elsewhere");

    window->close();
    EXPECT_FALSE(std::dynamic_pointer_cast<SystemClipboardText>(Clipboard::systemTextBackend()))
        << "a closed window gives the clipboard back";
}

}  // namespace
}  // namespace aeris
