// The GPU layer in a real window (Xvfb): the screen shows the frame a headless run
// renders, GPU picture under the display list, though in the window the GPU draws the
// stage itself and the display list goes over its picture as a texture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "aeris/gpu/Context3D.h"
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
        // Between pixels the picture is sampled between its pixels, by the GPU too.
        {"layer between pixels", [](GpuScene& s) { s.gpu->setX(20.5); }, {{80, 30, 0xF0E010}, {20, 60, 0x203040}}},
        {"layer moved", [](GpuScene& s) { s.gpu->setX(20); }, {{80, 30, 0xF0E010}, {20, 60, 0x203040}}},
        // A see-through picture whose colour goes beyond its alpha (drawn unblended, not
        // premultiplied): the colour is cut to alpha before the stage colour goes under.
        {"colour beyond alpha",
         [](GpuScene& s) {
             s.present(0, {0.8, 0.2, 0.4, 0.5});
         },
         {{20, 60, 0x203040}, {100, 60, 0x904B86}}},
        // An opaque picture hides the stage colour; drawing half-transparent pixels into
        // it, unblended, lets it through again there.
        {"opaque picture",
         [](GpuScene& s) {
             s.present(1, {0.8, 0.2, 0.4, 1}, true);
         },
         {{20, 60, 0x000000}, {100, 60, 0xCC3366}}},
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

TEST(GpuScreenTest, WindowShowsTheHeadlessFrame) {
    auto xvfb = findProgram("Xvfb");
    auto xwd = findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    // SDL keeps its connection to the first X server for the rest of the process.
    VirtualScreen screen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    // Shared memory is what a software renderer takes; a window surface what a GPU takes.
    for (const char* way : {"shm", "surface"}) showsTheHeadlessFrames(screen, *xwd, way);
}

}  // namespace
}  // namespace aeris
