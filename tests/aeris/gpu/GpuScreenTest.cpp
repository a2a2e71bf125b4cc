// The GPU layer in a real window (Xvfb): the screen shows the frame a headless run
// renders, GPU picture under the display list, though in the window the GPU draws the
// stage itself and the display list goes over its picture as a texture; through shared
// memory, the GPU's picture over the stage colour to the word.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/DropShadowFilter.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuScreen.h"
#include "aeris/gpu/GpuStage.h"
#include "aeris/window/Window.h"
#include "support/GsaBytes.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace aeris {
namespace {

using namespace lumora::test;

// A stage with a GPU triangle under a display-list square; the context is made on the
// loop's next turn, so the caller runs the loop before presenting.
struct GpuScene {
    std::shared_ptr<Stage> stage = Stage::create(160, 120);
    std::shared_ptr<GpuStage> gpu = gpuStages(stage)[0];
    std::shared_ptr<Shape> square = std::make_shared<Shape>();

    GpuScene() {
        stage->setColor(0x203040);
        square->graphics().beginFill(0xF0E010);
        square->graphics().drawRect(10, 10, 30, 30);
        square->graphics().endFill();
        stage->addChild(square);
        gpu->addEventListener(ErrorEvent::ERROR, [this](const std::shared_ptr<Event>& e) {
            problem = std::static_pointer_cast<ErrorEvent>(e)->text();
        });
        gpu->requestContext3D();
    }

    std::string problem;

    // The triangle in `colour` over a clear of alpha `clearAlpha`, blended or not.
    void present(double clearAlpha = 0, std::vector<double> colour = {0.8, 0.2, 0.4, 1}, bool blended = false) {
        auto ctx = gpu->context3D();
        ASSERT_TRUE(ctx) << problem;
        ctx->configureBackBuffer(160, 120, 0, false);
        auto p = ctx->createProgram();
        p->upload(gsa::passVertex(), gsa::colourFragment());
        ctx->setProgram(p);
        ctx->setProgramConstantsFromVector("fragment", 0, colour);
        auto vb = ctx->createVertexBuffer(3, 4);
        vb->uploadFromVector({-0.9, 0.9, 0, 0, 0.9, 0.9, 0, 0, 0, -0.9, 0, 0}, 0, 3);
        ctx->setVertexBufferAt(0, vb, 0, "float2");
        ctx->setVertexBufferAt(1, vb, 2, "float2");
        auto ib = ctx->createIndexBuffer(3);
        ib->uploadFromVector({0, 1, 2}, 0, 3);
        ctx->clear(0, 0, 0, clearAlpha);
        ctx->setBlendFactors(blended ? "one" : "one", blended ? "oneMinusSourceAlpha" : "zero");
        ctx->drawTriangles(ib);
        ctx->present();
    }
};

// The window's frame as on screen against the headless window's PNG of the same scene:
// the number of pixels that differ by more than one step in a channel.
int differing(const Picture& shown, const Picture& expected) {
    int count = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x)
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int(shown.at(x, y) >> s & 0xFF) - int(expected.at(x, y) >> s & 0xFF)) > 1) {
                    ++count;
                    break;
                }
    return count;
}

// A window of another connection (a sheet, a spinner) over part of the stage's window,
// shown in white and closed again: what it covered is the stage's to show again. Nothing
// for a headless stage.
void coverAndUncover(const Stage& stage, int x, int y, int width, int height) {
    const NativeScreen& screen = stage.nativeScreen();
    if (!screen.x11Window) return;
    xcb_connection_t* c = xcb_connect(screen.x11Display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t sheet = xcb_generate_id(c);
    const uint32_t white[] = {root->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, sheet, screen.x11Window, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                      white);
    xcb_map_window(c, sheet);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_destroy_window(c, sheet);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Each step is done to a headless scene and a scene in a window, one after the other;
// after each the window shows what the headless run renders. The GPU reaches the window
// through `way` (LUMORA_GPU_SCREEN).
void showsTheHeadlessFrames(const VirtualScreen& screen, const std::string& xwd, const char* way) {
    SCOPED_TRACE(way);
    EnvGuard env;
    showOn(env, screen);
    env.set("LUMORA_GPU_SCREEN", way);
    MainLoop::Scope loop(MainLoop::createVirtual());
    TempDir dir;

    GpuScene headlessScene;
    WindowOptions headless;
    headless.headless = true;
    auto reference = Window::open(headlessScene.stage, headless);
    GpuScene shownScene;
    WindowOptions options;
    options.title = "lumora-gpu-test";
    options.softwareRenderer = true;
    options.resizable = false;
    auto window = Window::open(shownScene.stage, options);
    ASSERT_FALSE(window->isHeadless());
    loop->runUntilIdle();

    struct Step {
        const char* name;
        std::function<void(GpuScene&)> change;
        // Probes: a point and the colour the window shows there.
        std::vector<std::tuple<int, int, uint32_t>> probes;
        // The GPU draws the window itself (no read-back); not while a blend mode reads
        // the picture under the display list.
        bool apart = true;
    };
    const Step steps[] = {
        {"first frame",
         [](GpuScene& s) { s.present(); },
         {{20, 20, 0xF0E010}, {80, 40, 0xCC3366}, {150, 110, 0x203040}}},
        // Only the display list changes: the GPU picture stays as presented.
        {"display list moved",
         [](GpuScene& s) { s.square->setX(60); },
         {{20, 20, 0xCC3366}, {80, 30, 0xF0E010}, {80, 60, 0xCC3366}}},
        // Only the rows the display list changes are made again: rows at the window's
        // last and first, and those it left.
        {"display list at the bottom edge",
         [](GpuScene& s) { s.square->setY(95); },
         {{75, 116, 0xF0E010}, {75, 119, 0xF0E010}, {80, 30, 0xCC3366}}},
        {"display list at the top edge",
         [](GpuScene& s) { s.square->setY(-15); },
         {{75, 0, 0xF0E010}, {75, 116, 0x203040}, {75, 119, 0x203040}}},
        {"display list back", [](GpuScene& s) { s.square->setY(10); }, {{75, 0, 0x203040}, {80, 30, 0xF0E010}}},
        // What goes away leaves the picture under it: a tip closing, a list faded, hidden or
        // shrunk back, a shadow taken off; the stage colour and the layer changing beneath.
        {"tip open over the picture",
         [](GpuScene& s) {
             auto tip = std::make_shared<Shape>();
             tip->graphics().beginFill(0x3366CC);
             tip->graphics().drawRect(50, 30, 60, 50);
             tip->graphics().endFill();
             s.stage->addChild(tip);
         },
         {{80, 50, 0x3366CC}}},
        {"tip closed", [](GpuScene& s) { s.stage->removeChildAt(s.stage->numChildren() - 1); }, {{80, 50, 0xCC3366}}},
        {"a sheet over the window closed",
         [](GpuScene& s) { coverAndUncover(*s.stage, 0, 20, 160, 60); },
         {{80, 50, 0xCC3366}, {150, 30, 0x203040}}},
        {"a sheet closed as the display list moves",
         [](GpuScene& s) {
             s.square->setX(20);
             coverAndUncover(*s.stage, 40, 60, 120, 60);
         },
         {{100, 100, 0x203040}, {40, 30, 0xF0E010}}},
        {"display list where it was", [](GpuScene& s) { s.square->setX(60); }, {{80, 30, 0xF0E010}}},
        // Two frames go out between presents, the second taking back what the first did.
        {"two frames between presents",
         [&window, &shownScene](GpuScene& s) {
             s.square->setY(70);
             s.stage->setColor(0x102030);
             if (&s == &shownScene) window->renderNow();
             s.square->setY(10);
             s.stage->setColor(0x203040);
         },
         {{80, 30, 0xF0E010}, {80, 90, 0xCC3366}, {150, 110, 0x203040}}},
        {"display list faded", [](GpuScene& s) { s.square->setAlpha(0.5); }, {}},
        {"display list opaque again", [](GpuScene& s) { s.square->setAlpha(1); }, {{80, 30, 0xF0E010}}},
        {"display list hidden", [](GpuScene& s) { s.square->setVisible(false); }, {{80, 30, 0xCC3366}}},
        {"display list shown again", [](GpuScene& s) { s.square->setVisible(true); }, {{80, 30, 0xF0E010}}},
        {"display list stretched past the window's last row", [](GpuScene& s) { s.square->setScaleY(4); }, {}},
        {"display list shrunk back", [](GpuScene& s) { s.square->setScaleY(1); }, {{95, 100, 0x203040}}},
        {"display list with a shadow",
         [](GpuScene& s) { s.square->setFilters({std::make_shared<DropShadowFilter>(8)}); },
         {}},
        {"shadow taken off", [](GpuScene& s) { s.square->setFilters({}); }, {{80, 30, 0xF0E010}}},
        {"stage colour changed", [](GpuScene& s) { s.stage->setColor(0x405060); }, {{150, 110, 0x405060}}},
        {"stage colour back", [](GpuScene& s) { s.stage->setColor(0x203040); }, {{150, 110, 0x203040}}},
        {"layer hidden", [](GpuScene& s) { s.gpu->setVisible(false); }, {{80, 50, 0x203040}}},
        {"layer shown again", [](GpuScene& s) { s.gpu->setVisible(true); }, {{80, 50, 0xCC3366}}},
        {"layer half a row down", [](GpuScene& s) { s.gpu->setY(0.5); }, {}},
        {"display list moved over a picture half a row down", [](GpuScene& s) { s.square->setY(60); }, {}},
        {"layer back on its rows",
         [](GpuScene& s) {
             s.gpu->setY(0);
             s.square->setY(10);
         },
         {{80, 30, 0xF0E010}}},
        // Between pixels the picture is sampled between its pixels, by the GPU too.
        {"layer between pixels", [](GpuScene& s) { s.gpu->setX(20.5); }, {{80, 30, 0xF0E010}, {20, 60, 0x203040}}},
        {"display list moved over a picture between pixels",
         [](GpuScene& s) { s.square->setY(95); },
         {{75, 119, 0xF0E010}, {20, 60, 0x203040}}},
        {"layer moved",
         [](GpuScene& s) {
             s.square->setY(10);
             s.gpu->setX(20);
         },
         {{80, 30, 0xF0E010}, {20, 60, 0x203040}}},
        // A new picture with the display list changed beside it.
        {"picture and display list at once",
         [](GpuScene& s) {
             s.square->setY(95);
             s.present();
             s.square->setY(10);
         },
         {{80, 30, 0xF0E010}, {75, 119, 0x203040}}},
        // A see-through picture whose colour goes beyond its alpha (drawn unblended, not
        // premultiplied): the colour is cut to alpha before the stage colour goes under.
        {"colour beyond alpha",
         [](GpuScene& s) {
             s.present(0, {0.8, 0.2, 0.4, 0.5});
         },
         {{20, 60, 0x203040}, {100, 60, 0x904B86}}},
        {"display list moved over a see-through picture", [](GpuScene& s) { s.square->setY(60); }, {}},
        {"layer off the window's top left",
         [](GpuScene& s) {
             s.gpu->setX(-30);
             s.gpu->setY(-20);
         },
         {}},
        {"display list moved over a picture off the top left", [](GpuScene& s) { s.square->setY(0); }, {}},
        {"layer off the window", [](GpuScene& s) { s.gpu->setX(170); }, {{150, 110, 0x203040}}},
        {"display list moved with the layer off the window", [](GpuScene& s) { s.square->setY(80); }, {}},
        {"layer back in the window",
         [](GpuScene& s) {
             s.gpu->setX(20);
             s.gpu->setY(0);
             s.square->setY(10);
         },
         {}},
        // An opaque picture hides the stage colour; drawing half-transparent pixels into
        // it, unblended, lets it through again there.
        {"opaque picture",
         [](GpuScene& s) {
             s.present(1, {0.8, 0.2, 0.4, 1}, true);
         },
         {{20, 60, 0x000000}, {100, 60, 0xCC3366}}},
        {"display list moved over an opaque picture",
         [](GpuScene& s) { s.square->setY(60); },
         {{20, 60, 0x000000}, {80, 70, 0xF0E010}}},
        {"display list back over an opaque picture", [](GpuScene& s) { s.square->setY(10); }, {{80, 70, 0xCC3366}}},
        {"half-transparent pixels in an opaque picture",
         [](GpuScene& s) {
             s.present(1, {0.4, 0.1, 0.2, 0.5});
         },
         {{20, 60, 0x000000}}},
        // Multiply reads the picture under the display list.
        {"blend mode over the picture",
         [](GpuScene& s) {
             auto m = std::make_shared<Shape>();
             m->graphics().beginFill(0x808080);
             m->graphics().drawRect(90, 50, 40, 20);
             m->graphics().endFill();
             m->setBlendMode("multiply");
             s.stage->addChild(m);
         },
         {},
         false},
        {"blend mode gone",
         [](GpuScene& s) {
             s.stage->removeChildAt(s.stage->numChildren() - 1);
             s.present();
         },
         {{100, 60, 0xCC3366}}},
        // Two presents: the picture shown is in the texture of the last frame's again.
        {"two pictures between frames",
         [](GpuScene& s) {
             s.present(0, {0.2, 0.6, 0.4, 1});
             s.present(0, {0.4, 0.2, 0.8, 1});
         },
         {{100, 60, 0x6633CC}}},
        // The new context has presented nothing yet.
        {"context lost",
         [&loop](GpuScene& s) {
             s.gpu->loseContext();
             loop->runUntilIdle();
         },
         {{100, 60, 0x203040}, {80, 30, 0xF0E010}}},
        {"new context presents", [](GpuScene& s) { s.present(); }, {{100, 60, 0xCC3366}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(headlessScene);
        step.change(shownScene);
        reference->writePNG(dir / "headless.png");
        window->pumpEvents();
        window->renderNow();
        auto dump = (dir / "window.xwd").string();
        ASSERT_TRUE(runAndWait({xwd, "-silent", "-display", screen.display(), "-name", options.title, "-out", dump}));
        std::string why;
        auto shown = readWindowDump(dump, why);
        ASSERT_TRUE(shown) << why;
        auto expected = readPNG((dir / "headless.png").string());
        ASSERT_TRUE(expected);
        ASSERT_EQ(shown->width, expected->width);
        ASSERT_EQ(shown->height, expected->height);
        EXPECT_EQ(differing(*shown, *expected), 0);
        for (auto [x, y, colour] : step.probes) EXPECT_EQ(shown->at(x, y), colour) << x << ", " << y;
        EXPECT_EQ(shownScene.stage->underlaysApart(), step.apart);
    }

    // A screenshot of the window holds the GPU picture too.
    window->writePNG(dir / "window.png");
    auto written = readPNG((dir / "window.png").string());
    auto expected = readPNG((dir / "headless.png").string());
    ASSERT_TRUE(written && expected);
    EXPECT_EQ(differing(*written, *expected), 0);
    EXPECT_EQ(written->at(100, 60), 0xCC3366u);
    window->close();
    reference->close();
}

// SDL keeps its connection to the first X server for the rest of the process: one
// server, large enough for the window sizes a user has, for every test here.
const VirtualScreen* sharedScreen() {
    static auto xvfb = findProgram("Xvfb");
    static std::optional<VirtualScreen> screen;
    if (xvfb && !screen) screen.emplace(*xvfb, "1024x1024x24");
    return screen && !screen->display().empty() ? &*screen : nullptr;
}

TEST(GpuScreenTest, WindowShowsTheHeadlessFrame) {
    auto xvfb = findProgram("Xvfb");
    auto xwd = findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    const VirtualScreen* screen = sharedScreen();
    ASSERT_TRUE(screen) << "Xvfb did not start";
    // Shared memory is what a software renderer takes; a window surface what a GPU takes.
    for (const char* way : {"shm", "surface"}) showsTheHeadlessFrames(*screen, *xwd, way);
}

// A picture with every kind of row a frame has: nothing drawn, opaque, one see-through
// alpha, alpha rising pixel by pixel, alpha changing every eight pixels or repeating
// every eight, scattered alpha, the faintest alpha. Premultiplied.
std::shared_ptr<BitmapData> rowKinds() {
    constexpr int W = 256, BAND = 8;
    auto b = std::make_shared<BitmapData>(W, BAND * 8, true, 0);
    for (int y = 0; y < b->height(); ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t alphas[] = {0,
                                       0xFF,
                                       0x80,
                                       uint32_t(x),
                                       (x / 8) % 2 ? 0x40u : 0xFFu,
                                       x % 8 == 5 ? 0x90u : 0xFFu,
                                       uint32_t(x * 37 + y * 11) & 0xFF,
                                       1};
            const uint32_t a = alphas[y / BAND], r = uint32_t(x) * a / 255, g = uint32_t(y * 4) * a / 255;
            b->row(y)[x] = a << 24 | r << 16 | g << 8 | (a / 2);
        }
    b->markChanged();
    return b;
}

// The window's picture through shared memory is word for word the GPU's picture over the
// stage colour as the one-pixel pass puts it, whatever quicker way the wide passes take:
// see-through and opaque frames, a picture covering the window and one moved off its
// corner (rows read part way along), at a landscape and a portrait size and one no
// vector width divides.
TEST(GpuScreenTest, SharedMemoryShowsThePictureOverTheColourExactly) {
    auto xwd = findProgram("xwd");
    if (!findProgram("Xvfb") || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    const VirtualScreen* screen = sharedScreen();
    ASSERT_TRUE(screen) << "Xvfb did not start";
    EnvGuard env;
    showOn(env, *screen);
    env.set("LUMORA_GPU_SCREEN", "shm");
    MainLoop::Scope loop(MainLoop::createVirtual());
    TempDir dir;
    // Bright, so that a share of the colour one step of alpha off shows.
    constexpr uint32_t STAGE = 0xE0A070;
    const std::shared_ptr<BitmapData> kinds = rowKinds();
    struct Frame {
        const char* name;
        double clearAlpha;
        bool blended;
        int x, y;
    };
    const Frame frames[] = {
        {"see-through", 0, false, 0, 0},
        {"opaque", 1, true, 0, 0},
        {"see-through, moved", 0, false, 37, 11},
    };
    for (auto [width, height] : {std::pair{1024, 768}, std::pair{768, 1024}, std::pair{203, 117}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        auto stage = Stage::create(width, height);
        stage->setColor(STAGE);
        auto gpu = gpuStages(stage)[0];
        gpu->requestContext3D();
        WindowOptions options;
        options.title = "lumora-gpu-exact";
        options.softwareRenderer = true;
        options.resizable = false;
        options.highDpi = false;
        auto window = Window::open(stage, options);
        ASSERT_FALSE(window->isHeadless());
        loop->runUntilIdle();
        auto ctx = gpu->context3D();
        ASSERT_TRUE(ctx);
        ctx->configureBackBuffer(width, height, 0, false);
        auto texture = ctx->createTexture(kinds->width(), kinds->height(), "bgra", false);
        texture->uploadFromBitmapData(kinds);
        auto textured = ctx->createProgram(), flat = ctx->createProgram();
        textured->upload(gsa::passVertex(), gsa::textureFragment(false, true));
        flat->upload(gsa::passVertex(), gsa::colourFragment());
        // The picture repeated over the back buffer, a texel a pixel.
        const double u = width / double(kinds->width()), v = height / double(kinds->height());
        auto quad = ctx->createVertexBuffer(4, 4);
        quad->uploadFromVector({-1, 1, 0, 0, 1, 1, u, 0, 1, -1, u, v, -1, -1, 0, v}, 0, 4);
        auto indices = ctx->createIndexBuffer(9);
        indices->uploadFromVector({0, 1, 2, 0, 2, 3, 0, 1, 3}, 0, 9);
        for (const Frame& f : frames) {
            SCOPED_TRACE(f.name);
            gpu->setX(f.x);
            gpu->setY(f.y);
            ctx->clear(0, 0, 0, f.clearAlpha);
            ctx->setVertexBufferAt(0, quad, 0, "float2");
            ctx->setVertexBufferAt(1, quad, 2, "float2");
            ctx->setBlendFactors("one", f.blended ? "oneMinusSourceAlpha" : "zero");
            ctx->setProgram(textured);
            ctx->setTextureAt(0, texture);
            ctx->drawTriangles(indices, 0, 2);
            // Over it a triangle whose colour goes beyond its alpha.
            ctx->setTextureAt(0, nullptr);
            ctx->setProgram(flat);
            ctx->setProgramConstantsFromVector("fragment", 0, {0.8, 0.2, 0.4, f.blended ? 1 : 0.5});
            ctx->drawTriangles(indices, 6, 1);
            ctx->present();
            auto picture = std::make_shared<BitmapData>(width, height, true, 0);
            ctx->drawToBitmapData(picture);
            window->pumpEvents();
            window->renderNow();
            ASSERT_TRUE(stage->underlaysApart());
            auto dump = (dir / "window.xwd").string();
            ASSERT_TRUE(
                runAndWait({*xwd, "-silent", "-display", screen->display(), "-name", options.title, "-out", dump}));
            std::string why;
            auto shown = readWindowDump(dump, why);
            ASSERT_TRUE(shown) << why;
            ASSERT_EQ(shown->width, width);
            ASSERT_EQ(shown->height, height);
            int wrong = 0;
            std::string first;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    uint32_t want = 0xFF000000u | STAGE;
                    if (x >= f.x && y >= f.y) {
                        want = picture->row(y - f.y)[x - f.x];
                        ASSERT_TRUE(gpu::putColourUnder(&want, 1, STAGE, 1, gpu::ReadOrder::bgra));
                    }
                    if (shown->at(x, y) == (want & 0xFFFFFF)) continue;
                    if (!wrong++) {
                        std::ostringstream text;
                        text << x << ", " << y << ": " << std::hex << shown->at(x, y) << ", not " << (want & 0xFFFFFF);
                        first = text.str();
                    }
                }
            EXPECT_EQ(wrong, 0) << "first at " << first;
        }
        window->close();
    }
}

}  // namespace
}  // namespace aeris
