// The window on a real X server (Xvfb): what the screen shows must be the headless
// rendering of the same stage, pixel for pixel.
//
// The comparison is exact. Both pictures are the same cairo rendering of the same display
// list in the same process; the window copies the stage's pixels 1:1 (nearest filtering,
// no blending, SDL's software renderer) into a 24-bit TrueColor visual, which keeps all
// 8 bits of each channel. Any difference is a fault of the window path (wrong channel
// order, offset, stride, scaling, a stale frame), not rounding.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "SharedScreen.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldAutoSize.h"
#include "aeris/text/TextFormat.h"
#include "aeris/window/Window.h"
#include "aeris/window/X11Clipboard.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace aeris {
namespace {

using lumora::test::EnvGuard;
using lumora::test::findProgram;
using lumora::test::readPNG;
using lumora::test::readWindowDump;
using lumora::test::runAndWait;
using lumora::test::VirtualScreen;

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
    VirtualScreen& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";

    EnvGuard env;
    lumora::test::showOn(env, screen);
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
    ASSERT_TRUE(runAndWait({*xwd, "-silent", "-display", screen.display(), "-name", options.title, "-out", dump}))
        << "xwd could not capture the window";

    std::string why;
    auto shown = readWindowDump(dump, why);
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
    EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << "): screen " << std::hex
                            << (firstX >= 0 ? shown->at(firstX, firstY) : 0) << " headless "
                            << (firstX >= 0 ? expected->at(firstX, firstY) : 0);
    // Not a blank picture compared with another: the shape and the text are there.
    EXPECT_EQ(shown->at(80, 60), 0xC03020u);
    bool inked = false;
    for (int x = 24; x < 200 && !inked; ++x)
        for (int y = 130; y < 160 && !inked; ++y) inked = shown->at(x, y) == 0x102030u;
    EXPECT_TRUE(inked) << "the text was drawn";

    // The general clipboard is the X server's clipboard while the window is open, owned by
    // the window layer (X11ClipboardTest has other programs read and write it).
    auto x11 = std::dynamic_pointer_cast<X11Clipboard>(Clipboard::systemTextBackend());
    ASSERT_TRUE(x11);
    Clipboard::generalClipboard()->setData(ClipboardFormats::TEXT_FORMAT, Value("copied \xE2\x9C\x93"));
    EXPECT_TRUE(x11->ownsClipboard());
    EXPECT_EQ(x11->text(), "copied \xE2\x9C\x93");

    window->close();
    EXPECT_FALSE(std::dynamic_pointer_cast<X11Clipboard>(Clipboard::systemTextBackend()))
        << "a closed window gives the clipboard back";
}

// A window dump reads as the server laid it out, whatever the layout: the X server's own
// (least significant byte first, red at the top, read row by row) with a pad byte set and
// rows longer than the picture, and the others byte by byte.
TEST(WindowScreenTest, AWindowDumpReadsInEachByteOrderAndChannelLayout) {
    const std::vector<std::uint32_t> expected{0x102030, 0xC03020, 0x00FF7F, 0xFFFFFF, 0x000000, 0x808182};
    constexpr std::uint32_t kWidth = 3, kHeight = 2;
    struct Layout {
        const char* name;
        std::uint32_t byteOrder;  // 0: least significant byte first
        std::uint32_t red, green, blue;
        std::uint32_t bytesPerLine;
    } layouts[] = {
        {"the server's own, padded rows", 0, 0xFF0000, 0xFF00, 0xFF, kWidth * 4 + 8},
        {"most significant byte first", 1, 0xFF0000, 0xFF00, 0xFF, kWidth * 4},
        {"blue at the top", 0, 0xFF, 0xFF00, 0xFF0000, kWidth * 4},
    };
    lumora::test::TempDir dir;
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        std::vector<unsigned char> bytes;
        auto word = [&](std::uint32_t v) {
            for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<unsigned char>(v >> shift));
        };
        // The header's 25 fields, no colour map.
        std::uint32_t header[25] = {};
        header[0] = 100, header[1] = 7, header[2] = 2, header[4] = kWidth, header[5] = kHeight;
        header[7] = l.byteOrder, header[11] = 32, header[12] = l.bytesPerLine;
        header[14] = l.red, header[15] = l.green, header[16] = l.blue;
        for (std::uint32_t v : header) word(v);
        auto place = [](std::uint32_t channel, std::uint32_t mask) {
            int shift = 0;
            while (!(mask >> shift & 1)) ++shift;
            return channel << shift;
        };
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const std::uint32_t c = expected[y * kWidth + x];
                // The pad byte set: it is no part of the colour.
                const std::uint32_t v =
                    0xAB000000 | place(c >> 16, l.red) | place(c >> 8 & 0xFF, l.green) | place(c & 0xFF, l.blue);
                if (l.byteOrder == 0)
                    for (int shift : {0, 8, 16, 24}) bytes.push_back(static_cast<unsigned char>(v >> shift));
                else
                    word(v);
            }
            bytes.resize(bytes.size() + (l.bytesPerLine - kWidth * 4), 0xEE);
        }
        const std::string file = (dir.path() / "window.xwd").string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::string why;
        const auto picture = readWindowDump(file, why);
        ASSERT_TRUE(picture) << why;
        EXPECT_EQ(picture->width, int(kWidth));
        EXPECT_EQ(picture->height, int(kHeight));
        EXPECT_EQ(picture->rgb, expected);
    }
}

// A kept picture reads back as it was, each channel in its place, at widths odd and even.
TEST(WindowScreenTest, AKeptPictureReadsBackAsItWas) {
    lumora::test::TempDir dir;
    for (int width : {1, 3, 64}) {
        SCOPED_TRACE(width);
        lumora::test::Picture p;
        p.width = width;
        p.height = 5;
        for (int i = 0; i < p.width * p.height; ++i)
            p.rgb.push_back(std::uint32_t(i * 0x010203 + (i % 2 ? 0xFF0000 : 0x0000FF)) & 0xFFFFFF);
        const auto file = dir.path() / ("kept-" + std::to_string(width) + ".png");
        ASSERT_TRUE(lumora::test::writePNG(p, file));
        const auto back = readPNG(file.string());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, p.width);
        EXPECT_EQ(back->height, p.height);
        EXPECT_EQ(back->rgb, p.rgb);
    }
}

// Other GL users on the window's thread (the effect engine) make EGL contexts current
// there while the window's renderer has drawn: the two must not exclude each other.
TEST(WindowScreenTest, AnEglContextCanBeMadeCurrentBesideTheWindow) {
    auto xvfb = findProgram("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    VirtualScreen& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    EnvGuard env;
    lumora::test::showOn(env, screen);
    MainLoop::Scope loop(MainLoop::createVirtual());

    WindowOptions options;
    options.title = "lumora-window-egl-test";
    options.softwareRenderer = true;
    auto window = Window::open(makeStage(), options);
    ASSERT_FALSE(window->isHeadless());
    window->pumpEvents();
    window->renderNow();

    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    ASSERT_TRUE(platformDisplay);
    EGLDisplay display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    ASSERT_TRUE(display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor));
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // No config at all is fine where contexts need none.
    if (!eglChooseConfig(display, want, &config, 1, &count) || count == 0) config = nullptr;
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // Twice: the first context may come before the renderer's own context is current.
    for (int round = 0; round < 2; ++round) {
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
        ASSERT_NE(context, EGL_NO_CONTEXT);
        EGLContext before = eglGetCurrentContext();
        EGLDisplay beforeDisplay = eglGetCurrentDisplay();
        EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
        EXPECT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
            << "round " << round << ": error 0x" << std::hex << eglGetError();
        if (before != EGL_NO_CONTEXT)
            eglMakeCurrent(beforeDisplay, draw, read, before);
        else
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        window->renderNow();
    }
    window->close();
}

}  // namespace
}  // namespace aeris
