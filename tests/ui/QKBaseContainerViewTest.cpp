// The full-screen GPU wipe, drawn by the shared context holder on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuStage.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/view/NEBView.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKBaseContainerView.h"
#include "ui/SharedScreen.h"
#include "utils/QKContext3D.h"
#include "utils/QKDebugOutput.h"
#include "utils/QKRuntime.h"

using namespace aeris;
using ui::QKBaseContainerView;
using utils::QKContext3D;

namespace {

// Colours are 0xAARRGGBB; CLEAR has no alpha, which is what a spot nothing was drawn on reads as.
constexpr uint32_t RED = 0xFFFF0000, BLUE = 0xFF0000FF, CLEAR = 0;

using Application = ui::test::PanelApplication;

class WipeTest : public ::testing::Test {
protected:
    WipeTest() { useStage(64, 48); }
    // The wipe and the application instance are reached through static calls, so they would
    // outlive this fixture. Both are reset so that the next test starts without a wipe and without
    // a pointer to this application.
    ~WipeTest() override {
        QKBaseContainerView::resetForTesting();
        neb::NEBApplicationInterface::set_instance(nullptr);
    }

    // The workspace has to hang in the stage before a wipe starts, since the wipe hides and shows
    // it. The context holder is given the same stage, as it draws there. A test may call this
    // again to change to another size.
    void useStage(int w, int h) {
        stage = Stage::create(w, h);
        stage->addChild(application->workspace->get_displayObject());
        neb::NEBApplicationInterface::set_instance(application);
        QKContext3D::get_instance()->set_stage(stage);
        loop->setFrameRate(10);
        utils::QKDebugOutput::setHook([this](const std::string& t) { debug.push_back(t); });
    }

    // A picture covers the whole stage in one colour, so a sampled pixel tells which of the two
    // pictures lies there.
    DisplayObjectPtr picture(uint32_t argb) {
        return std::make_shared<Bitmap>(
            std::make_shared<BitmapData>(stage->stageWidth(), stage->stageHeight(), true, argb));
    }

    // At the 10 frames a second set in useStage one frame is 100 ms of virtual time.
    void frames(int n) { loop->advance(100.0 * n); }

    // Reads two pixels of the middle row, 8 units in from the left and from the right edge of the
    // 64 by 48 stage. A wipe that is half done has its edge at column 32, between the two, so the
    // samples differ.
    std::pair<uint32_t, uint32_t> leftAndRight() {
        auto b = std::make_shared<BitmapData>(64, 48, true, 0);
        QKContext3D::get_instance()->get_context3D()->drawToBitmapData(b);
        return {b->row(24)[8], b->row(24)[56]};
    }

    bool workspaceVisible() const { return application->workspace->get_displayObject()->visible(); }

    // The loop and the class state are declared first, so they are built before the application
    // and the stage and destroyed after them. Anything those two do while being destroyed still
    // finds the virtual loop.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    std::shared_ptr<Application> application = std::make_shared<Application>();
    StagePtr stage;
    std::vector<std::string> debug;
};

// The picture is scaled by the factor and the texture side is the next power of two. A 2048 by
// 1536 stage is halved to 1024 by 768, and 768 rounds up to 1024; 320 by 480 keeps its scale and
// gets 512 by 512.
TEST_F(WipeTest, TextureSizesFollowTheStage) {
    struct Case {
        int w, h;
        double factor;
        int tw, th;
    } cases[] = {{2048, 1536, 0.5, 1024, 1024}, {1024, 768, 1, 1024, 1024}, {320, 480, 1, 512, 512}};
    for (const Case& c : cases) {
        // Opened before useStage, so that the stage is handed to the context holder inside the new
        // scope and no case inherits the context of the one before.
        aeris::ClassState::Scope fresh;
        useStage(c.w, c.h);
        QKBaseContainerView::setupFSTransitionView(picture(RED), picture(BLUE));
        frames(1);
        const auto* info = QKBaseContainerView::transitionInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->factor, c.factor) << c.w;
        EXPECT_EQ(info->bitmapWidth, c.tw) << c.w;
        EXPECT_EQ(info->bitmapHeight, c.th) << c.w;
        EXPECT_EQ(info->tex1->width(), c.tw);
        EXPECT_EQ(info->tex2->height(), c.th);
        QKBaseContainerView::stopFSTransition();
    }
}

// For wipeleft, 0 shows the second picture, 1 the first, and 0.5 puts the first on the left half;
// at -0.5 the first comes in from the right instead. The wipebackboth mode swaps the roles, so 0
// shows the first picture and 1 the second. An unknown mode such as "sideways" is no error: the
// frame is drawn without either picture.
TEST_F(WipeTest, ModesSlideThePictures) {
    struct Case {
        const char* mode;
        double x;
        uint32_t left, right;
    } cases[] = {
        {"wipeleft", 0, BLUE, BLUE},     {"wipeleft", 0.5, RED, BLUE},    {"wipeleft", 1, RED, RED},
        {"wipeleft", -0.5, BLUE, RED},   {"wipeRight", 0, BLUE, BLUE},    {"wipeRight", 0.5, RED, BLUE},
        {"wipeRight", 1, RED, RED},      {"wipeleftboth", 0, BLUE, BLUE}, {"wipeleftboth", 0.5, RED, BLUE},
        {"wipeleftboth", 1, RED, RED},   {"wipebackboth", 0, RED, RED},   {"wipebackboth", 0.5, BLUE, RED},
        {"wipebackboth", 1, BLUE, BLUE}, {"sideways", 0.5, CLEAR, CLEAR},
    };
    for (const Case& c : cases) {
        QKBaseContainerView::setupFSTransitionView(picture(RED), picture(BLUE), c.mode);
        // The position belongs to a running wipe, so it is set after the setup, and before the
        // frame that draws it.
        QKBaseContainerView::get_slidePos().x = c.x;
        frames(1);
        EXPECT_EQ(leftAndRight(), std::pair(c.left, c.right)) << c.mode << " at " << c.x;
        QKBaseContainerView::stopFSTransition();
    }
}

TEST_F(WipeTest, WorkspaceHidesForTheWipeAndEverythingGoesAtTheEnd) {
    QKBaseContainerView::setupFSTransitionView(picture(RED), picture(BLUE));
    EXPECT_TRUE(workspaceVisible());
    // The context comes later than the setup call. Until the first frame is drawn the workspace
    // stays visible, so the screen never goes blank while waiting.
    EXPECT_EQ(QKBaseContainerView::transitionInfo()->context3D, nullptr);
    frames(3);
    EXPECT_FALSE(workspaceVisible());
    const auto* info = QKBaseContainerView::transitionInfo();
    EXPECT_EQ(info->framesDrawn, 3);  // one wipe frame per refresh
    // The info is gone after the stop, so the GPU objects are copied out of it now; the copies
    // keep them alive long enough to ask whether they were disposed.
    auto tex1 = info->tex1, tex2 = info->tex2;
    auto buffer = info->buffer;
    auto indices = info->idxBuffer;
    auto program = info->shaderProgram;
    QKBaseContainerView::stopFSTransition();
    EXPECT_TRUE(workspaceVisible());
    EXPECT_EQ(QKBaseContainerView::transitionInfo(), nullptr);
    // The list names its element type because the objects are of different classes and share only
    // GpuObject.
    for (const std::shared_ptr<GpuObject>& o :
         std::initializer_list<std::shared_ptr<GpuObject>>{tex1, tex2, buffer, indices, program})
        EXPECT_TRUE(o->disposed());
    EXPECT_TRUE(QKContext3D::get_instance()->renderTargets().empty());
    EXPECT_FALSE(gpuStages(stage)[0]->visible());
    frames(2);  // nothing draws any more
}

TEST_F(WipeTest, AFullScreenMoveDrivesTheWipeFromItsSteps) {
    utils::QKRuntime::hooks().stage = [this] { return stage; };
    auto page = neb::NEBObject::create<neb::NEBView>();
    // The page is as wide as the stage and starts one width to the left, which is why the slide
    // position below begins at -64 / 64 = -1.
    page->sizeTo(64, 48);
    page->moveTo(-64, 0);
    stage->addChild(page->get_displayObject());
    QKBaseContainerView::transitionView("slide", page, nullptr, QKBaseContainerView::TRANSITION_FULLSCREENMOVE,
                                        Point(0, 0), nullptr, 1000);
    ASSERT_TRUE(QKBaseContainerView::transitionInfo());
    EXPECT_EQ(QKBaseContainerView::transitionInfo()->mode, "wipeleft");
    EXPECT_EQ(QKBaseContainerView::get_slidePos().x, -1);
    // The move lasts 1000 ms, which is ten frames. Six frames stop it in the middle, and six more
    // carry it past its end.
    frames(6);
    const double slide = QKBaseContainerView::get_slidePos().x;
    EXPECT_GT(slide, -1);
    EXPECT_LT(slide, 0);
    // The page lands on whole units, rounded down: a slide of -0.3 would give -19.2 and so an x of
    // -20.
    EXPECT_EQ(page->get_x(), std::floor(slide * 64)) << "the page moves with the picture";
    EXPECT_FALSE(workspaceVisible());
    frames(6);
    EXPECT_EQ(page->get_x(), 0);
    EXPECT_EQ(QKBaseContainerView::transitionInfo(), nullptr) << "the end of the move stops the wipe";
    EXPECT_TRUE(workspaceVisible());
    EXPECT_FALSE(QKBaseContainerView::get_transitionRunning());
}

TEST_F(WipeTest, TheCallersTextureIsTheWipes) {
    frames(0);
    // A texture needs a context to be made from, and no wipe has asked for one here. The setup
    // requests it and running the loop until idle lets it arrive.
    QKContext3D::get_instance()->setup();
    loop->runUntilIdle();
    auto context = QKContext3D::get_instance()->get_context3D();
    ASSERT_TRUE(context);
    auto texture = context->createTexture(64, 64, "bgra", false);
    texture->uploadFromBitmapData(std::make_shared<BitmapData>(64, 64, true, RED));
    QKBaseContainerView::setupFSTransitionViewWithTexture(texture, picture(BLUE));
    QKBaseContainerView::get_slidePos().x = 0.5;
    frames(1);
    EXPECT_EQ(leftAndRight(), std::pair(RED, BLUE));
    QKBaseContainerView::stopFSTransition();
    // The wipe takes ownership of a texture passed in: stopping disposes it, so a caller cannot
    // use it for a second wipe.
    EXPECT_TRUE(texture->disposed());
}

TEST_F(WipeTest, LooseEndsAreHarmless) {
    QKBaseContainerView::stopFSTransition();  // no wipe
    QKBaseContainerView::updateTransition();
    // Without a wipe there is no position to return, so this throws, while stopping and updating
    // just do nothing.
    EXPECT_THROW(QKBaseContainerView::get_slidePos(), TypeError);

    QKBaseContainerView::setupFSTransitionView(picture(RED), picture(BLUE));
    QKBaseContainerView::updateTransition();  // the context is not there yet
    // An update that comes before the context reports that through the debug output and leaves the
    // workspace showing. The exact list also proves that the two calls without a wipe reported
    // nothing.
    EXPECT_EQ(debug, (std::vector<std::string>{QKBaseContainerView::NO_CONTEXT_TEXT}));
    EXPECT_TRUE(workspaceVisible());
    QKBaseContainerView::stopFSTransition();  // before the first frame
    EXPECT_TRUE(workspaceVisible());
    EXPECT_TRUE(QKContext3D::get_instance()->renderTargets().empty());

    QKBaseContainerView::setupFSTransitionView(picture(RED), picture(BLUE));
    frames(1);
    auto earlier = QKBaseContainerView::transitionInfo()->tex1;
    QKBaseContainerView::setupFSTransitionView(picture(BLUE), picture(RED));  // replaces the running one
    EXPECT_TRUE(earlier->disposed());
    // The replaced wipe must leave the render targets too, or two wipes would draw in one frame.
    // The workspace is back until the new one has drawn.
    EXPECT_EQ(QKContext3D::get_instance()->renderTargets().size(), 1u);
    EXPECT_TRUE(workspaceVisible());
    frames(1);
    // No position was set, so the new wipe stands at 0 and shows its second picture, which is now
    // the red one.
    EXPECT_EQ(leftAndRight(), std::pair(RED, RED));
}

// A GPU canvas that drew between two frames (the gallery's grid during the slide) sized the
// shared back buffer to itself and moved the layer: the next frame is the whole stage again.
TEST_F(WipeTest, TheWipeTakesBackTheBackBufferAnotherCanvasResized) {
    QKBaseContainerView::setupFSTransitionView(picture(RED), picture(BLUE));
    QKBaseContainerView::get_slidePos().x = 0.5;
    frames(1);
    auto context = QKContext3D::get_instance()->get_context3D();
    auto layer = gpuStages(stage)[0];
    // Only 20 rows high, so row 24, which leftAndRight reads, would lie outside. The colours at
    // the end can be right only if the wipe has restored the full 48 rows.
    context->configureBackBuffer(64, 20, 0, false);
    layer->setY(8);
    frames(1);
    EXPECT_EQ(context->backBufferWidth(), 64);
    EXPECT_EQ(context->backBufferHeight(), 48);
    EXPECT_EQ(layer->x(), 0);
    EXPECT_EQ(layer->y(), 0);
    EXPECT_EQ(leftAndRight(), std::pair(RED, BLUE));
    QKBaseContainerView::stopFSTransition();
}

TEST_F(WipeTest, AContextLossRebuildsTheWipe) {
    QKBaseContainerView::setupFSTransitionView(picture(RED), picture(BLUE));
    QKBaseContainerView::get_slidePos().x = 0.5;
    frames(1);
    auto before = QKContext3D::get_instance()->get_context3D();
    gpuStages(stage)[0]->loseContext();
    // The frames after the loss give the wipe a new context and draw on it. The position is not
    // set again, so the half-done picture also shows that the slide survived the loss.
    frames(2);
    const auto* info = QKBaseContainerView::transitionInfo();
    EXPECT_NE(info->context3D, before);
    EXPECT_EQ(info->context3D, QKContext3D::get_instance()->get_context3D());
    EXPECT_EQ(leftAndRight(), std::pair(RED, BLUE));
    QKBaseContainerView::stopFSTransition();

    // A caller's texture made on the lost context draws as transparent.
    auto texture = QKContext3D::get_instance()->get_context3D()->createTexture(64, 64, "bgra", false);
    texture->uploadFromBitmapData(std::make_shared<BitmapData>(64, 64, true, RED));
    QKBaseContainerView::setupFSTransitionViewWithTexture(texture, picture(BLUE));
    QKBaseContainerView::get_slidePos().x = 0.5;
    frames(1);
    gpuStages(stage)[0]->loseContext();
    frames(2);
    // The wipe still has the blue picture's bitmap to upload again, but of the caller's texture it
    // has no source. The wipe goes on with that half empty instead of failing.
    EXPECT_EQ(leftAndRight(), std::pair(CLEAR, BLUE));
}

}  // namespace

namespace {

using namespace lumora::test;

// Checks the way from the GPU layer to a real window, which the bitmap read-back of the other
// tests does not cover.
TEST_F(WipeTest, TheScreenShowsTheWipe) {
    auto xvfb = findProgram("Xvfb");
    auto xwd = findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    const VirtualScreen& screen = ui::test::sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    EnvGuard env;
    // The window picks its display from the environment, so this has to come before Window::open.
    // The guard is there to put the variables back when the test ends.
    showOn(env, screen);
    TempDir dir;
    // Neither red nor blue, so a window showing the bare stage cannot pass for the wipe.
    stage->setColor(0x203040);
    WindowOptions options;
    options.title = "lumora-wipe-test";
    options.softwareRenderer = true;
    options.resizable = false;
    auto window = Window::open(stage, options);
    ASSERT_FALSE(window->isHeadless());
    QKBaseContainerView::setupFSTransitionView(picture(RED), picture(BLUE));
    QKBaseContainerView::get_slidePos().x = 0.5;
    frames(1);
    // The frame has been drawn on the virtual clock, but the window must still handle its pending
    // events and paint before the dump is taken. The dump finds the window by its title.
    window->pumpEvents();
    window->renderNow();
    auto dump = (dir / "window.xwd").string();
    ASSERT_TRUE(runAndWait({*xwd, "-silent", "-display", screen.display(), "-name", options.title, "-out", dump}));
    std::string why;
    auto shown = readWindowDump(dump, why);
    ASSERT_TRUE(shown) << why;
    // The dump's pixels carry no alpha, so RED and BLUE are compared here without their leading
    // FF.
    EXPECT_EQ(shown->at(8, 24), 0xFF0000u);
    EXPECT_EQ(shown->at(56, 24), 0x0000FFu);
    QKBaseContainerView::stopFSTransition();
    window->close();
}

}  // namespace
