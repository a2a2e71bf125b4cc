// The GPU layer in a real window (Xvfb): the screen shows the frame a headless run
// renders, GPU picture under the display list.
#include <gtest/gtest.h>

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

    GpuScene() {
        stage->setColor(0x203040);
        auto shape = std::make_shared<Shape>();
        shape->graphics().beginFill(0xF0E010);
        shape->graphics().drawRect(10, 10, 30, 30);
        shape->graphics().endFill();
        stage->addChild(shape);
        gpu->addEventListener(ErrorEvent::ERROR, [this](const std::shared_ptr<Event>& e) {
            problem = std::static_pointer_cast<ErrorEvent>(e)->text();
        });
        gpu->requestContext3D();
    }

    std::string problem;

    void present() {
        auto ctx = gpu->context3D();
        ASSERT_TRUE(ctx) << problem;
        ctx->configureBackBuffer(160, 120, 0, false);
        auto p = ctx->createProgram();
        p->upload(gsa::passVertex(), gsa::colourFragment());
        ctx->setProgram(p);
        ctx->setProgramConstantsFromVector("fragment", 0, {0.8, 0.2, 0.4, 1});
        auto vb = ctx->createVertexBuffer(3, 4);
        vb->uploadFromVector({-0.9, 0.9, 0, 0, 0.9, 0.9, 0, 0, 0, -0.9, 0, 0}, 0, 3);
        ctx->setVertexBufferAt(0, vb, 0, "float2");
        ctx->setVertexBufferAt(1, vb, 2, "float2");
        auto ib = ctx->createIndexBuffer(3);
        ib->uploadFromVector({0, 1, 2}, 0, 3);
        ctx->clear(0, 0, 0, 0);
        ctx->drawTriangles(ib);
        ctx->present();
    }
};

TEST(GpuScreenTest, WindowShowsTheHeadlessFrame) {
    auto xvfb = findProgram("Xvfb");
    auto xwd = findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    VirtualScreen screen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    EnvGuard env;
    showOn(env, screen);
    MainLoop::Scope loop(MainLoop::createVirtual());
    TempDir dir;

    GpuScene headlessScene;
    WindowOptions headless;
    headless.headless = true;
    auto reference = Window::open(headlessScene.stage, headless);
    loop->runUntilIdle();
    headlessScene.present();
    reference->writePNG(dir / "headless.png");
    reference->close();

    GpuScene shownScene;
    WindowOptions options;
    options.title = "lumora-gpu-test";
    options.softwareRenderer = true;
    options.resizable = false;
    auto window = Window::open(shownScene.stage, options);
    ASSERT_FALSE(window->isHeadless());
    loop->runUntilIdle();
    shownScene.present();
    window->pumpEvents();
    window->renderNow();
    auto dump = (dir / "window.xwd").string();
    ASSERT_TRUE(runAndWait({*xwd, "-silent", "-display", screen.display(), "-name", options.title, "-out", dump}));
    std::string why;
    auto shown = readWindowDump(dump, why);
    ASSERT_TRUE(shown) << why;
    auto expected = readPNG((dir / "headless.png").string());
    ASSERT_TRUE(expected);
    ASSERT_EQ(shown->width, expected->width);
    ASSERT_EQ(shown->height, expected->height);
    int differing = 0;
    for (int y = 0; y < shown->height; ++y)
        for (int x = 0; x < shown->width; ++x)
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int(shown->at(x, y) >> s & 0xFF) - int(expected->at(x, y) >> s & 0xFF)) > 1) {
                    ++differing;
                    break;
                }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(shown->at(20, 20), 0xF0E010u);  // display list on top
    EXPECT_EQ(shown->at(80, 40), 0xCC3366u);  // the GPU triangle
    EXPECT_EQ(shown->at(150, 110), 0x203040u);
    window->close();
}

}  // namespace
}  // namespace aeris
