// The shared GPU context holder on the virtual clock, and a canvas that survives a
// context loss through it.
#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuStage.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBGpuRenderer.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBShader3D.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "utils/QKContext3D.h"
#include "utils/QKDebugOutput.h"

using namespace aeris;
using namespace neb;
using utils::QKContext3D;
using utils::QKDebugOutput;

namespace {

// Keeps what each delivery carried.
class Target : public NEBObject {
public:
    // Records a delivery before touching the message, then runs the optional hook.
    bool takeMessage(const NEBMessagePtr& message) override {
        selectors.push_back(message->get_selector());
        // The raw address does not keep the message alive, so it serves for comparing and must not
        // be dereferenced.
        messages.push_back(message.get());
        contexts.push_back(message->get_data().get("context3D").asObject<Context3D>());
        wrappers.push_back(message->get_data().get("context").asObject<NEBContext3D>());
        // Spoils the shared message on purpose: the next target sees the right selector only if
        // the holder sets it again before that delivery.
        message->set_selector("changed by a target");
        if (onRefresh) onRefresh();
        return true;
    }
    std::vector<std::string> selectors;
    std::vector<const NEBMessage*> messages;
    std::vector<std::shared_ptr<Context3D>> contexts;
    std::vector<std::shared_ptr<NEBContext3D>> wrappers;
    std::function<void()> onRefresh;
};

// Counts the writes of an animation, so that a test can tell whether animations advanced without
// depending on their values.
class Counter : public NEBAnimatable {
public:
    void setAnimatedProperty(const std::string&, double) override { ++writes; }
    int writes = 0;
};

// Sets up a holder on a 64 by 48 stage with a virtual clock. Nothing happens until a test calls
// frames(), so states between a request and its result can be checked.
class QKContext3DTest : public ::testing::Test {
protected:
    QKContext3DTest() {
        loop->setFrameRate(10);  // a frame every 100 ms
        // This second passes before the holder has its stage and before a target is added, so it
        // brings no refresh to a test.
        loop->advance(1000);
        NEBGeometryUtils::disposeNormalizedQuad();
        holder->set_stage(stage);
        // Debug text is collected line by line, so a test can compare it with the exact messages
        // expected.
        QKDebugOutput::setHook([this](const std::string& text) { debug.push_back(text); });
    }

    void frames(int n) { loop->advance(100.0 * n); }

    std::shared_ptr<Target> target() { return NEBObject::create<Target>(); }

    // The member order matters: the loop and the class state must be in place before the stage and
    // the holder are made, and they are destroyed after them.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    StagePtr stage = Stage::create(64, 48);
    // The stage's first GPU layer, on which the tests watch visibility and cause context losses
    // and errors.
    std::shared_ptr<GpuStage> gpu = gpuStages(stage)[0];
    std::shared_ptr<QKContext3D> holder = QKContext3D::get_instance();
    std::vector<std::string> debug;
};

TEST_F(QKContext3DTest, FirstTargetRequestsTheContextAndFramesRefreshIt) {
    auto counter = std::make_shared<Counter>();
    auto a = NEBBasicAnimation::animationWithPropertyAndValues("x", 0, 1);
    a->set_subject(counter);
    NEBCoreAnimationManager::instance()->addAnimation(a);
    auto t = target();
    holder->addRenderTarget(t);
    // The layer is shown at once, but the context arrives later through the loop, so callers must
    // cope with a null context after adding a target.
    EXPECT_EQ(holder->get_context3D(), nullptr);  // requested, not here yet
    EXPECT_TRUE(gpu->visible());
    EXPECT_EQ(gpu->x(), 0);
    frames(2);
    ASSERT_TRUE(holder->get_context3D());
    EXPECT_EQ(holder->get_context3D()->backBufferWidth(), 64);
    EXPECT_EQ(holder->get_context3D()->backBufferHeight(), 48);
    // Two frames bring exactly two refreshes, so the context was there in time for the first one.
    EXPECT_EQ(t->selectors,
              (std::vector<std::string>{QKContext3D::SELECTOR_DISPLAY_REFRESH, QKContext3D::SELECTOR_DISPLAY_REFRESH}));
    EXPECT_EQ(t->contexts.back(), holder->get_context3D());
    EXPECT_EQ(t->wrappers.back(), holder->get_context());
    EXPECT_GT(counter->writes, 0);  // the animations advanced with the frames
}

TEST_F(QKContext3DTest, TargetsShareOneMessageInTheirOrder) {
    auto first = target(), second = target();
    std::vector<std::string> order;
    first->onRefresh = [&] { order.push_back("first"); };
    second->onRefresh = [&] { order.push_back("second"); };
    holder->addRenderTarget(first);
    holder->addRenderTarget(second);
    // A second entry for the same target would put "first" into the order twice in a single frame.
    holder->addRenderTarget(first);  // already there
    frames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    // One message object serves both targets, and although the first has renamed its selector, the
    // second still reads the refresh selector.
    EXPECT_EQ(first->messages[0], second->messages[0]);
    EXPECT_EQ(second->selectors[0], QKContext3D::SELECTOR_DISPLAY_REFRESH);

    // Both targets have had their first frame, so two inactive frames bring them nothing. The
    // layer stays visible, since pausing does not hide it.
    holder->setActiveRendering(false);
    frames(2);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_TRUE(gpu->visible());
    holder->setActiveRendering(true);

    holder->removeRenderTarget(first);
    // Removing a target that is already gone has no effect; the layer stays shown for the second
    // target and is hidden when that one leaves as well.
    holder->removeRenderTarget(first);
    EXPECT_TRUE(gpu->visible());
    holder->removeRenderTarget(second);
    EXPECT_FALSE(gpu->visible());
    // With no targets left, the frames must still drive animations, or those outside the GPU layer
    // would stop with the last canvas.
    auto counter = std::make_shared<Counter>();
    auto a = NEBBasicAnimation::animationWithPropertyAndValues("x", 0, 1);
    a->set_subject(counter);
    NEBCoreAnimationManager::instance()->addAnimation(a);
    frames(2);
    EXPECT_GT(counter->writes, 0);  // the frame listener stays
    EXPECT_EQ(order.size(), 2u);
}

// While the window is inactive frames are skipped, but not a target's first: a canvas
// shown then (its picture in the display list, or its first frame presented) is drawn once
// instead of staying black until the window is activated.
TEST_F(QKContext3DTest, WhileInactiveOnlyATargetsFirstFrameIsDrawn) {
    auto shown = target();
    holder->addRenderTarget(shown);
    frames(2);
    ASSERT_TRUE(holder->get_context3D());
    // Counted while still active, so that any refresh of the old target during the pause would
    // show up as a difference.
    const std::size_t before = shown->selectors.size();
    ASSERT_GT(before, 0u);

    holder->setActiveRendering(false);
    auto added = target();
    holder->addRenderTarget(added);
    frames(3);
    EXPECT_EQ(added->selectors, (std::vector<std::string>{QKContext3D::SELECTOR_DISPLAY_REFRESH}));
    EXPECT_EQ(added->contexts.back(), holder->get_context3D());
    EXPECT_EQ(shown->selectors.size(), before) << "one drawn already waits";
    // Shown again (hidden, then rendering on): a first frame again.
    holder->removeRenderTarget(added);
    // Removing and adding again makes the target new, so it is owed one more frame: two refreshes
    // over both showings, however many frames pass.
    holder->addRenderTarget(added);
    frames(2);
    EXPECT_EQ(added->selectors.size(), 2u);

    // Taken away before its first frame: nothing.
    auto gone = target();
    holder->addRenderTarget(gone);
    // Removal must also cancel the frame still owed, or a hidden target would be drawn.
    holder->removeRenderTarget(gone);
    frames(1);
    EXPECT_TRUE(gone->selectors.empty());

    holder->setActiveRendering(true);
    frames(1);
    EXPECT_EQ(shown->selectors.size(), before + 1);
    // Two first frames drawn during the pause and one ordinary frame after it make three.
    EXPECT_EQ(added->selectors.size(), 3u);
}

// Requested while inactive, the context comes later: the first frame waits for it.
TEST_F(QKContext3DTest, AFirstFrameWhileInactiveWaitsForTheContext) {
    holder->setActiveRendering(false);
    auto t = target();
    holder->addRenderTarget(t);
    EXPECT_EQ(holder->get_context3D(), nullptr);
    // The pause does not hold back the context request. Of these three frames one is drawn, since
    // the debt is settled as soon as a context exists.
    frames(3);
    ASSERT_TRUE(holder->get_context3D());
    EXPECT_EQ(t->selectors.size(), 1u);
    EXPECT_EQ(t->contexts.back(), holder->get_context3D());
}

TEST_F(QKContext3DTest, OneDeviceFillsTheIdleLayerWithGrey) {
    auto t = target();
    holder->addRenderTarget(t);
    frames(1);
    holder->removeRenderTarget(t);
    // The name is changed after the context exists, so the second add and remove are the ones that
    // meet the special case.
    NEBGpuRenderer::setName(NEBGpuRenderer::MALI_400_MP);
    holder->addRenderTarget(t);
    holder->removeRenderTarget(t);
    EXPECT_TRUE(gpu->visible());  // that device keeps its layer shown
    frames(1);
    // The bitmap starts fully transparent, so the opaque grey read at (10, 10) must come from the
    // back buffer.
    auto b = std::make_shared<BitmapData>(64, 48, true, 0);
    holder->get_context3D()->drawToBitmapData(b);
    EXPECT_EQ(b->row(10)[10], 0xFF888888u);
}

TEST_F(QKContext3DTest, ARecreatedContextIsAnnounced) {
    std::vector<std::string> heard;
    auto listener = NEBObject::create<NEBMessageHandler>();
    for (const char* s : {NEBContext3D::SELECTOR_CONTEXT_LOST, NEBContext3D::SELECTOR_CONTEXT_LOST_HANDLED}) {
        // Both steps are needed: the mapping picks the function for a selector, and the broadcast
        // registration below brings the message to the listener.
        listener->mapMessageToFunction(NEBControlMessage::TYPE_CONTROL, s, [&heard](const NEBMessagePtr& m) {
            heard.push_back(m->get_selector());
            return true;
        });
        NEBMessage::registerForBroadcast(s, listener);
    }
    auto t = target();
    holder->addRenderTarget(t);
    frames(1);
    EXPECT_TRUE(heard.empty());  // the first creation is no loss
    // Holding the old context and its wrapper lets the test ask whether the context was disposed.
    auto old = holder->get_context3D();
    auto oldWrapper = holder->get_context();
    gpu->loseContext();
    // Read after the loss, so a higher count later proves that refreshes go on with the new
    // context.
    std::size_t before = t->selectors.size();
    frames(2);
    EXPECT_TRUE(old->isDisposed());
    EXPECT_NE(holder->get_context3D(), old);
    EXPECT_NE(holder->get_context(), oldWrapper);
    // Each announcement comes once, the loss first and its handling second, so listeners of the
    // second can rely on those of the first having run.
    EXPECT_EQ(heard, (std::vector<std::string>{NEBContext3D::SELECTOR_CONTEXT_LOST,
                                               NEBContext3D::SELECTOR_CONTEXT_LOST_HANDLED}));
    EXPECT_GT(t->selectors.size(), before);
    EXPECT_EQ(t->contexts.back(), holder->get_context3D());
}

TEST_F(QKContext3DTest, AFailedRequestIsReportedAndTheAppGoesOn) {
    auto t = target();
    holder->addRenderTarget(t);
    // The error is sent to the layer by hand, before a frame has run. The holder must handle it
    // itself: it marks the failure and writes the event's text after its own prefix.
    EXPECT_NO_THROW(gpu->dispatchEvent(std::make_shared<ErrorEvent>(ErrorEvent::ERROR, false, false, "no device")));
    EXPECT_TRUE(holder->contextFailed());
    EXPECT_EQ(debug, (std::vector<std::string>{"Cannot create Context3D no device"}));
    EXPECT_TRUE(t->selectors.empty());
}

// A view that hosts a canvas: draws it on every refresh and hands it the new context
// after a loss.
class Host : public NEBObject {
public:
    // Refreshes arrive because the host is a render target, losses because it is registered for
    // the broadcast. The wrapper is fetched from the holder at each delivery and not kept, because
    // a loss replaces it.
    bool takeMessage(const NEBMessagePtr& message) override {
        auto wrapper = QKContext3D::get_instance()->get_context();
        if (message->get_selector() == NEBContext3D::SELECTOR_CONTEXT_LOST) {
            // The canvas is given the current wrapper before it handles the loss, so that it
            // rebuilds on that one.
            canvas->initFromContext3D(wrapper);
            canvas->handleContextLost();
        } else if (message->get_selector() == QKContext3D::SELECTOR_DISPLAY_REFRESH) {
            // No context exists when the canvas is made, so it is set up on the first refresh.
            if (!canvas->get_context()) canvas->initFromContext3D(wrapper);
            canvas->render(wrapper);
        }
        return true;
    }
    std::shared_ptr<NEBCanvas3D> canvas;
};

TEST_F(QKContext3DTest, ACanvasIsRebuiltAfterAContextLoss) {
    auto host = NEBObject::create<Host>();
    host->canvas = NEBObject::create<NEBCanvas3D>(stage);
    // With a transparent background, a pixel that nothing covers reads as 0, which shows when a
    // sprite is missing.
    host->canvas->set_backgroundColor(NEBColor(0, 0, 0, 0));
    NEBMessage::registerForBroadcast(NEBContext3D::SELECTOR_CONTEXT_LOST, host);
    holder->addRenderTarget(host);
    auto red = [] { return std::make_shared<BitmapData>(16, 16, true, 0xFFFF0000); };
    auto textured = NEBObject::create<NEBSprite3D>();
    textured->setBitmapData(red());
    host->canvas->get_displayObject()->addChild(textured);
    auto coloured = NEBObject::create<NEBSprite3D>();
    coloured->setColorAsUint(0x0000FF);
    coloured->setSize(16, 16);
    // The coloured sprite covers x 32 to 47 and the textured one x 0 to 15, so the probes at (8,
    // 8) and (40, 8) fall inside one sprite each.
    coloured->set_x(32);
    host->canvas->get_displayObject()->addChild(coloured);
    auto pixels = [&] {
        auto b = std::make_shared<BitmapData>(64, 48, true, 0);
        holder->get_context3D()->drawToBitmapData(b);
        return std::pair{b->row(8)[8], b->row(8)[40]};
    };
    frames(2);
    EXPECT_EQ(pixels(), std::pair(0xFFFF0000u, 0xFF0000FFu));

    auto oldWrapper = holder->get_context();
    auto oldProgram = NEBProgram3D::getProgram(NEBProgram3D::DEFAULT_TEXTURE);
    gpu->loseContext();
    frames(2);
    EXPECT_NE(holder->get_context(), oldWrapper);
    EXPECT_EQ(host->canvas->get_context(), holder->get_context());
    // Programs are looked up by name, and after a loss the same name must yield a new program,
    // because the old one belonged to the lost context.
    EXPECT_NE(NEBProgram3D::getProgram(NEBProgram3D::DEFAULT_TEXTURE), oldProgram);
    EXPECT_EQ(textured->get_texture(), nullptr);  // its texture went with the old context
    // The coloured sprite comes back by itself, while the textured one draws nothing until its
    // owner supplies the bitmap again.
    EXPECT_EQ(pixels(), std::pair(0u, 0xFF0000FFu));
    textured->setBitmapData(red());
    frames(1);
    EXPECT_EQ(pixels(), std::pair(0xFFFF0000u, 0xFF0000FFu));
}

}  // namespace
