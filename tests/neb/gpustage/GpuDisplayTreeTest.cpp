// The GPU display tree, its camera and clipping, sprites and the canvas, drawn headless
// and probed pixel by pixel.
#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBGpuRenderer.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBRenderHelper3D.h"
#include "neb/gpustage/NEBShader3D.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "support/GpuFixture.h"

using namespace aeris;
using namespace neb;

namespace {

// Pixels are 32-bit words with alpha in the top byte, then red, green and blue. Expected values
// are premultiplied: red at a quarter of full opacity is 0x40400000, not 0x40FF0000. CLEAR is the
// value of a pixel no opaque background or node has covered.
constexpr uint32_t RED = 0xFFFF0000, BLUE = 0xFF0000FF, GREEN = 0xFF00FF00, CLEAR = 0;

// Clip coordinates after the divide, mapped back to canvas units of a w × h canvas.
Point canvasPointOf(const Matrix3D& m, double x, double y, double w, double h) {
    // transformVector leaves w undivided, so the divide happens here. Clip y grows upwards and
    // canvas y downwards, hence 1 - y. On a canvas 200 × 100, a divided result of (0, 0) becomes
    // (100, 50) and (-1, 1) becomes (0, 0).
    Vector3D c = m.transformVector(Vector3D(x, y, 0));
    return Point((c.x / c.w + 1) / 2 * w, (1 - c.y / c.w) / 2 * h);
}

TEST(NEBRenderHelper3D, BothCamerasMapThePlaneOneToOne) {
    // false selects the perspective camera and true the orthographic one. A point with z = 0 must
    // land on its own canvas coordinates under both, which is what lets the later tests name
    // pixels by the sizes and positions of the nodes.
    for (bool ortho : {false, true}) {
        NEBRenderHelper3D helper(200, 100);
        helper.resizeCanvas(0, 0, 200, 100, ortho);
        const Matrix3D& m = helper.getViewProjectionMatrix();
        // The centre alone would pass with a wrong scale or a flipped axis, so two opposite
        // corners and two uneven points are tried as well.
        for (auto [x, y] : {std::pair{100.0, 50.0}, {0.0, 0.0}, {10.0, 20.0}, {110.0, 70.0}, {200.0, 100.0}}) {
            Point p = canvasPointOf(m, x, y, 200, 100);
            EXPECT_NEAR(p.x, x, 1e-9) << ortho;
            EXPECT_NEAR(p.y, y, 1e-9) << ortho;
        }
    }
    // The perspective eye of a 768-high canvas: 768 × 1.2071067811865475 away.
    NEBRenderHelper3D tall(1024, 768);
    Matrix3D camera = NEBRenderHelper3D::lookAt(Vector3D(0, 0, 0), Vector3D(0, 0, -927.0580079512685));
    EXPECT_NEAR(camera.transformVector(Vector3D(0, 0, 0)).z, -927.058, 1e-3);
    Vector3D clip = tall.getViewProjectionMatrix().transformVector(Vector3D(512, 384, 0));
    // For a perspective camera, w after the projection is the distance from the eye along the view
    // axis. The middle of the canvas therefore gives the eye's distance itself, 768 × 1.2071 =
    // 927.058.
    EXPECT_NEAR(clip.w, 927.058, 1e-3);
}

// Counts a node's updates and keeps the elapsed values.
class Watcher : public NEBDisplayObject3DDelegate {
public:
    // One entry is added per update, in seconds, so the vector gives both the number of updates
    // and the time each was told. An empty vector means that the node was not updated at all.
    void displayObjectUpdate(NEBDisplayObject3D&, double elapsed) override { elapsedSeen.push_back(elapsed); }
    void displayObjectRender(NEBDisplayObject3D&) override { ++renders; }
    std::vector<double> elapsedSeen;
    int renders = 0;
};

class Target : public NEBObject {
public:
    // Keeps selector and context at the same index in two vectors, in order of arrival, so a test
    // can check the order of the messages and the context each one carried.
    bool takeMessage(const NEBMessagePtr& message) override {
        selectors.push_back(message->get_selector());
        contexts.push_back(message->get_data().get("context").asObject<NEBContext3D>());
        return true;
    }
    std::vector<std::string> selectors;
    std::vector<std::shared_ptr<NEBContext3D>> contexts;
};

class SceneTest : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        loop->advance(1000);
        NEBGeometryUtils::disposeNormalizedQuad();  // made in an earlier test's context
        wrapper = NEBObject::create<NEBContext3D>();
        wrapper->init(ctx);
        canvas = NEBObject::create<NEBCanvas3D>(stage);
        // With a transparent background, a pixel that no node covers reads back as CLEAR. Tests
        // that need blending over something opaque set their own background afterwards.
        canvas->set_backgroundColor(NEBColor(0, 0, 0, 0));
        // The canvas has to adopt a context before its first render: rendering without one does
        // nothing, as CanvasMessagesCarryTheContextInOrder checks.
        canvas->initFromContext3D(wrapper);
    }

    // The returned node is already attached, to parent if one is given and otherwise to the
    // canvas's root. The colour is 0xRRGGBB: setColorAsUint pays no heed to the top byte and makes
    // the colour opaque. Children draw in the order they were added, so a later box covers an
    // earlier one.
    std::shared_ptr<NEBSprite3D> box(double x, double y, double w, double h, uint32_t rgb,
                                     const NEBDisplayObject3DPtr& parent = nullptr) {
        auto s = NEBObject::create<NEBSprite3D>();
        s->setColorAsUint(rgb);
        s->setSize(w, h);
        s->set_x(x);
        s->set_y(y);
        (parent ? parent : canvas->get_displayObject())->addChild(s);
        return s;
    }

    // Calls pixel with column and row for each texel and stores the result as alpha, red, green,
    // blue. The default 32 × 32 is a power of two, so texture and bitmap are the same size; other
    // sizes are rounded up, as with the 20-wide bitmap that gives a base width of 32.
    std::shared_ptr<NEBTexture> texture(const std::function<uint32_t(int, int)>& pixel, int w = 32, int h = 32) {
        auto b = std::make_shared<BitmapData>(w, h, true, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b->setPixel32(x, y, pixel(x, y));
        return NEBTexture::createTextureFromBitmapData(b);
    }

    // Reads the back buffer whether or not the canvas drew anew. A canvas at rest skips the
    // drawing, and the result is then the picture already there.
    std::shared_ptr<BitmapData> frame() {
        canvas->render(wrapper);
        return readBack();
    }

    ::testing::AssertionResult probe(const std::shared_ptr<BitmapData>& b, int x, int y, uint32_t expected) {
        // Allows a difference of 3 to absorb the rounding of blending and filtering. The
        // coordinates are added to the result because most callers probe many points in one loop.
        return near(b->row(y)[x], expected, 3) << " at (" << x << ", " << y << ")";
    }

    aeris::ClassState::Scope classState;
    std::shared_ptr<NEBContext3D> wrapper;
    std::shared_ptr<NEBCanvas3D> canvas;
};

TEST_F(SceneTest, TransformsPlaceNodesWithNestedParents) {
    box(10, 20, 20, 10, 0xFF0000);  // plain position
    auto scaled = box(40, 4, 10, 10, 0x00FF00);
    // Scaling keeps the pivot in place. The left edge goes to 40 + 5 + (0 - 5) × 2 = 35 and the
    // right edge to 40 + 5 + (10 - 5) × 2 = 55; in the same way the top goes to -1 and the bottom
    // to 19.
    scaled->set_pivotX(5);
    scaled->set_pivotY(5);
    scaled->set_scaleX(2);
    scaled->set_scaleY(2);  // 35..55 × -1..19 about its centre
    auto turned = box(30, 40, 20, 4, 0x0000FF);
    // A quarter turn takes a local point (x, y) to (30 - y, 40 + x). The 20 × 4 box thus covers x
    // 26..30 and y 40..60, which makes (28, 58) blue and leaves (31, 50) and (28, 39) clear.
    turned->set_rotationZ(90);  // down from (30, 40), to its left
    auto parent = NEBObject::create<NEBDisplayObject3D>();
    parent->set_x(50);
    parent->set_y(40);
    parent->set_rotationZ(90);
    canvas->get_displayObject()->addChild(parent);
    box(5, 0, 4, 4, 0xFFFFFF, parent);  // (5..9, 0..4) turned: x 46..50, y 45..49
    auto b = frame();
    // Most of these pixels lie one or two inside or outside an edge, so a node that is off by a
    // few pixels or turned the wrong way fails at least one of them.
    struct Case {
        int x, y;
        uint32_t colour;
    } cases[] = {{11, 21, RED},        {28, 28, RED},   {9, 25, CLEAR}, {31, 25, CLEAR}, {36, 1, GREEN},
                 {54, 17, GREEN},      {34, 10, CLEAR}, {28, 58, BLUE}, {31, 50, CLEAR}, {28, 39, CLEAR},
                 {48, 47, 0xFFFFFFFF}, {52, 47, CLEAR}, {48, 43, CLEAR}};
    for (const Case& c : cases) EXPECT_TRUE(probe(b, c.x, c.y, c.colour));
}

TEST_F(SceneTest, AlphaPassesDownPremultiplied) {
    auto parent = NEBObject::create<NEBDisplayObject3D>();
    parent->set_alpha(0.5);
    canvas->get_displayObject()->addChild(parent);
    auto child = box(0, 0, 32, 32, 0xFF0000, parent);
    child->set_alpha(0.5);
    auto b = frame();
    // The alphas multiply down the tree: 0.5 × 0.5 = 0.25, and 0.25 × 255 rounds to 64 = 0x40. Red
    // is stored premultiplied and so is 0x40 too.
    EXPECT_TRUE(probe(b, 10, 10, 0x40400000));
    EXPECT_DOUBLE_EQ(child->colorTransform().alphaMultiplier, 0.25);
    // The child itself is not touched, so a colour transform it worked out for the last frame has
    // to be worked out again when an ancestor changes. Its alpha is now 1 × 0.5, hence 0x80.
    parent->set_alpha(1);  // a parent's change reaches the child's colour
    b = frame();
    EXPECT_TRUE(probe(b, 10, 10, 0x80800000));
}

// The veil lays the background colour over the whole picture at its opacity (as the
// display list dims a view over the GPU layer): the tree's pixels move towards it, the
// background's stay; a veil of 0 leaves the picture as drawn.
TEST_F(SceneTest, TheVeilDimsThePictureTowardsTheBackground) {
    canvas->set_backgroundColor(NEBColor(0, 0, 1, 1));
    box(0, 0, 32, 32, 0xFF0000);
    // At 0.25 the red falls to 0.75 × 255 = 191 = 0xBF and the blue background adds 0.25 × 255 =
    // 64 = 0x40. At 1 the background covers the box entirely. A negative veil draws like 0. Going
    // from 1 back to 0 also shows that no veil is left over from the frame before.
    struct Case {
        double veil;
        uint32_t box;
    } cases[] = {{0.25, 0xFFBF0040}, {1, BLUE}, {0, RED}, {-1, RED}};
    for (const Case& c : cases) {
        canvas->set_veil(c.veil);
        auto b = frame();
        EXPECT_TRUE(probe(b, 10, 10, c.box)) << c.veil;
        EXPECT_TRUE(probe(b, 50, 50, BLUE)) << c.veil;
    }
}

TEST_F(SceneTest, InvisibleSubtreesNeitherUpdateNorDraw) {
    auto parent = NEBObject::create<NEBDisplayObject3D>();
    canvas->get_displayObject()->addChild(parent);
    auto child = box(0, 0, 64, 64, 0xFF0000, parent);
    auto watcher = std::make_shared<Watcher>();
    // The delegate sits on the child while the parent is the one hidden, so the test shows that
    // the walk stops at the hidden ancestor and does not just skip that one node.
    child->set_delegate(watcher);
    parent->set_visible(false);
    auto b = frame();
    EXPECT_TRUE(probe(b, 30, 30, CLEAR));
    EXPECT_TRUE(watcher->elapsedSeen.empty());
    parent->set_visible(true);
    b = frame();
    EXPECT_TRUE(probe(b, 30, 30, RED));
    EXPECT_EQ(watcher->renders, 1);
}

// The outer clip covers 10..30 in both directions. The box under the inner clip covers the whole
// canvas, so the red that shows is exactly the area the clips let through.
TEST_F(SceneTest, ClippingNestsAndSwitchesOffAfterTheOutermost) {
    auto outer = NEBObject::create<NEBDisplayObject3D>();
    outer->setSize(20, 20);
    outer->set_x(10);
    outer->set_y(10);
    outer->set_isClipping(true);
    canvas->get_displayObject()->addChild(outer);
    auto inner = NEBObject::create<NEBDisplayObject3D>();
    inner->setSize(10, 10);
    // The inner clip starts at x = 10 + 100 = 110, past the outer clip's right edge at 30, and the
    // two do not overlap. In this case the outer rectangle stays in force, which is why red is
    // expected at (11, 11) and (28, 28).
    inner->set_x(100);  // wholly outside the outer clip: the outer clip holds
    inner->set_isClipping(true);
    outer->addChild(inner);
    box(-200, -200, 400, 400, 0xFF0000, inner);
    auto after = box(40, 40, 20, 20, 0x0000FF);  // drawn after the clips: not scissored
    auto b = frame();
    EXPECT_TRUE(probe(b, 11, 11, RED));
    EXPECT_TRUE(probe(b, 28, 28, RED));
    EXPECT_TRUE(probe(b, 8, 15, CLEAR));
    EXPECT_TRUE(probe(b, 32, 15, CLEAR));
    EXPECT_TRUE(probe(b, 15, 33, CLEAR));
    EXPECT_TRUE(probe(b, 50, 50, BLUE));
    // Every clip pushed during the frame has been popped by its end. A rectangle left on the stack
    // would go on cutting what is drawn later.
    EXPECT_TRUE(canvas->get_renderHelper().clippingStack().empty());

    // A zero-size clip with nothing around it hides its subtree.
    after->set_visible(false);
    // With both of these clips off, the red box would cover the whole canvas. Only the empty clip
    // placed above them can now keep (11, 11) clear.
    outer->set_isClipping(false);
    inner->set_isClipping(false);
    auto empty = NEBObject::create<NEBDisplayObject3D>();
    empty->setSize(0, 0);
    empty->set_isClipping(true);
    canvas->get_displayObject()->addChildAt(empty, 0);
    canvas->get_displayObject()->removeChild(outer);
    // Unlike the empty overlap above, a zero-size clip that has no clip around it does count and
    // cuts everything away.
    empty->addChild(outer);
    b = frame();
    EXPECT_TRUE(probe(b, 11, 11, CLEAR));
}

TEST_F(SceneTest, ClipRectanglesAreCutToTheCanvas) {
    NEBRenderHelper3D& helper = canvas->get_renderHelper();
    // No frame is running here, so the helper is given its context by hand before a clip is pushed
    // on it directly.
    helper.set_context(wrapper);
    auto node = NEBObject::create<NEBDisplayObject3D>();
    node->setSize(100, 30);
    node->set_x(40);
    helper.pushClipping(*node);
    // The node spans x 40..140 and the canvas ends at 64, so the width is cut from 100 to 24. The
    // height of 30 fits and stays.
    EXPECT_EQ(helper.clippingStack().back(), Rectangle(40, 0, 24, 30));
    helper.popClipping();
    EXPECT_TRUE(helper.clippingStack().empty());
}

TEST_F(SceneTest, RenderToTextureKeepsTheCameraAndDrawsUpright) {
    auto source = NEBObject::create<NEBDisplayObject3D>();
    // The source is not in the canvas's tree. setCanvas gives it the canvas it draws through; the
    // detached node at the end of this test has none and throws a TypeError instead.
    source->setCanvas(canvas);
    box(0, 0, 32, 16, 0xFF0000, source);
    box(0, 16, 32, 16, 0x0000FF, source);
    auto target = NEBTexture::createTextureFromSize(32, 32);
    target->set_optimizedForRender(true);
    NEBRenderHelper3D& helper = canvas->get_renderHelper();
    // These are copies and not references, so they still hold the values from before
    // renderToTexture changed the camera for the texture's own size. Every one of the three has to
    // be back afterwards, or the canvas's next frame would be drawn with the texture's camera.
    Matrix3D view = helper.viewMatrix(), projection = helper.projectionMatrix();
    Matrix3D combined = helper.getViewProjectionMatrix();
    source->renderToTexture(target);
    EXPECT_EQ(helper.viewMatrix(), view);
    EXPECT_EQ(helper.projectionMatrix(), projection);
    EXPECT_EQ(helper.getViewProjectionMatrix(), combined);

    auto sprite = NEBObject::create<NEBSprite3D>(target);
    sprite->set_x(8);
    canvas->get_displayObject()->addChild(sprite);
    auto b = frame();
    // The sprite starts at x = 8, so canvas pixel (20, 4) shows texel (12, 4) in the upper, red
    // half, and (20, 28) shows the lower, blue half. A texture drawn upside down would swap the
    // two colours.
    EXPECT_TRUE(probe(b, 20, 4, RED));
    EXPECT_TRUE(probe(b, 20, 28, BLUE));
    EXPECT_TRUE(probe(b, 4, 4, CLEAR));

    auto detached = NEBObject::create<NEBDisplayObject3D>();
    EXPECT_THROW(detached->renderToTexture(target), TypeError);
}

TEST_F(SceneTest, ATextureDrawnIntoIsNoLongerTakenForItsOpaquePicture) {
    auto opaque = texture([](int, int) { return RED; });
    auto source = NEBObject::create<NEBDisplayObject3D>();
    source->setCanvas(canvas);
    // The texture began fully opaque and now has a clear right half. If it still counted as
    // opaque, the sprite could be drawn without blending and the clear texels would replace the
    // green background. At x = 30 the texel is 30 - 8 = 22, in that clear half.
    box(0, 0, 16, 32, 0x0000FF, source);  // the right half stays clear
    source->renderToTexture(opaque);
    canvas->set_backgroundColor(NEBColor(0, 1, 0, 1));
    auto sprite = NEBObject::create<NEBSprite3D>(opaque);  // one texel per pixel
    sprite->set_x(8);
    canvas->get_displayObject()->addChild(sprite);
    auto b = frame();
    EXPECT_TRUE(probe(b, 12, 4, BLUE));
    EXPECT_TRUE(probe(b, 30, 4, GREEN));
}

TEST_F(SceneTest, CamerasAgreeOnThePlaneAndAFlipShowsPerspective) {
    box(6, 9, 30, 20, 0xFF0000);
    auto flipping = NEBObject::create<NEBTransitionSprite3D>();
    flipping->setColorAsUint(0x00FF00);
    flipping->setSize(24, 24);
    flipping->set_x(36);
    flipping->set_y(36);
    flipping->set_transitionMode(NEBTransitionSprite3D::TRANSITION_MODE_FLIP);
    canvas->get_displayObject()->addChild(flipping);
    // Hidden for the comparison of the two cameras and shown again for the flip, so the plane is
    // compared with the plain box alone.
    flipping->set_visible(false);
    auto perspective = frame();
    canvas->get_renderHelper().resizeCanvas(0, 0, SIZE, SIZE, true);
    auto ortho = frame();
    // Every third pixel in each direction is enough to find a shifted or scaled picture. ASSERT
    // stops at the first mismatch and so avoids hundreds of failures with one cause.
    for (int y = 0; y < SIZE; y += 3)
        for (int x = 0; x < SIZE; x += 3) ASSERT_TRUE(probe(ortho, x, y, perspective->row(y)[x]));

    // Half-way through a flip the near edge is wider than the far one, in perspective only.
    auto widths = [&](const std::shared_ptr<BitmapData>& b) {
        // Counts the green pixels in two rows at equal distances from the middle of the flipping
        // box, which spans y 36..60: the pixel centres 42.5 and 53.5 are each 5.5 from 48. Under a
        // parallel projection the two counts must match.
        std::pair<int, int> w{0, 0};
        for (int x = 0; x < SIZE; ++x) {
            w.first += b->row(42)[x] == GREEN;
            w.second += b->row(53)[x] == GREEN;
        }
        return w;
    };
    flipping->set_visible(true);
    flipping->startTransition();
    // The transition runs for 200 ms unless told otherwise, so 100 ms is half-way and the box is
    // tilted by 45 degrees.
    loop->advance(100);
    auto flat = widths(frame());
    EXPECT_EQ(flat.first, flat.second);
    canvas->get_renderHelper().resizeCanvas(0, 0, SIZE, SIZE, false);
    // The first transition is only half done here. Starting again begins from the start, so the
    // next 100 ms lead to 45 degrees once more and not to the end.
    flipping->startTransition();
    loop->advance(100);
    auto deep = widths(frame());
    EXPECT_NEAR(flipping->get_rotationX(), 45, 1e-9);
    EXPECT_GE(std::abs(deep.first - deep.second), 2);
}

TEST_F(SceneTest, TransitionsFollowTheClockAndReportOnce) {
    // Alpha runs from 0 to 1, while flip and fallIn start turned by 90 and -90 degrees and end
    // flat. At half the time each is half-way, which gives 0.5, 45 and -45.
    struct Case {
        const char* mode;
        const char* property;
        double atHalf;
        double atEnd;
    } cases[] = {{"alpha", "alpha", 0.5, 1}, {"flip", "rotationX", 45, 0}, {"fallIn", "rotationX", -45, 0}};
    for (const Case& c : cases) {
        auto sprite = NEBObject::create<NEBTransitionSprite3D>();
        canvas->get_displayObject()->addChild(sprite);
        int did = 0;
        auto owner = NEBObject::create<NEBMessageHandler>();
        owner->mapMessageToFunction(NEBStateMessage::TYPE_STATE, "wiped", [&](const NEBMessagePtr& m) {
            // The sprite may report other states through the same message, so only
            // STATE_DID_CHANGE is counted. The count must be 1 even after one more frame past the
            // end.
            did += std::static_pointer_cast<NEBStateMessage>(m)->get_state() == NEBTransitionSprite3D::STATE_DID_CHANGE;
            return true;
        });
        sprite->set_msg(std::make_shared<NEBStateMessage>("wiped", owner));
        sprite->set_transitionMode(c.mode);
        auto read = [&] { return std::string(c.property) == "alpha" ? sprite->get_alpha() : sprite->get_rotationX(); };
        sprite->startTransition();
        loop->advance(100);
        frame();
        EXPECT_NEAR(read(), c.atHalf, 1e-9) << c.mode;
        loop->advance(100);
        frame();
        // The end value is compared exactly: the last step has to set the final value itself and
        // not one reached by rounding.
        EXPECT_EQ(read(), c.atEnd) << c.mode;
        loop->advance(50);
        frame();
        EXPECT_EQ(did, 1) << c.mode;
        EXPECT_FALSE(sprite->running());
        sprite->release();
    }
    auto instant = NEBObject::create<NEBTransitionSprite3D>();
    canvas->get_displayObject()->addChild(instant);
    instant->set_transitionMode("alpha");
    // Progress taken as elapsed time over duration would be 0 / 0 here. The transition has to go
    // straight to its end value and stop within one frame.
    instant->set_duration(0);
    instant->startTransition();
    frame();
    EXPECT_EQ(instant->get_alpha(), 1);
    EXPECT_FALSE(instant->running());
}

TEST_F(SceneTest, SpritesDrawTheirTextureWhateverOthersLeftInTheShiftRegister) {
    auto halves = texture([](int x, int) { return x < 16 ? RED : BLUE; });
    auto sprite = NEBObject::create<NEBSprite3D>(halves);
    canvas->get_displayObject()->addChild(sprite);
    // If the sprite drew with this leftover, the picture would shift by 0.25 × 32 = 8 texels and
    // pixel (10, 4) would show texel 18, which is blue. The sprite must therefore put its own
    // values in place before it draws.
    ctx->setProgramConstantsFromVector("fragment", 4, {0.25, 0.25, 0, 0});  // another user's leftover
    auto b = frame();
    EXPECT_TRUE(probe(b, 10, 4, RED));
    EXPECT_TRUE(probe(b, 20, 4, BLUE));
    sprite->set_uvTransformX(0.25);  // a quarter of the 32-texel texture: 8 texels
    // Now the shift is wanted: pixel 4 shows texel 12, still red, and pixel 10 shows texel 18,
    // blue.
    b = frame();
    EXPECT_TRUE(probe(b, 4, 4, RED));
    EXPECT_TRUE(probe(b, 10, 4, BLUE));
}

TEST_F(SceneTest, SpritesHoldOneOfTextureOrColour) {
    auto t = texture([](int, int) { return RED; }, 20, 10);
    auto sprite = NEBObject::create<NEBSprite3D>();
    // The top byte, 0x80, is ignored and the alpha comes out as 1. The green byte 0x80 becomes 128
    // / 255.
    sprite->setColorAsUint(0x80FF8000);
    EXPECT_EQ(sprite->color()->green, 128.0 / 255);
    EXPECT_EQ(sprite->color()->alpha, 1);
    sprite->setTexture(t);
    EXPECT_FALSE(sprite->color());
    // The bitmap is 20 wide, but the sprite takes the width of the texture, rounded up to 32.
    // Taking the texture away again leaves that base size as it is.
    EXPECT_EQ(sprite->baseWidth(), 32);
    EXPECT_EQ(t->get_refCount(), 1);
    sprite->setTexture(nullptr);
    EXPECT_EQ(sprite->baseWidth(), 32);
    EXPECT_EQ(t->get_refCount(), 0);
    sprite->setTexture(t);
    // After binding there is a context texture to lose. Without this step the last check could
    // hold although nothing had been disposed. Setting a colour drops the sprite's reference, the
    // last one, and that frees the context texture.
    wrapper->bindTexture(t);
    sprite->setColor(NEBColor(1, 0, 0));
    EXPECT_EQ(sprite->get_texture(), nullptr);
    EXPECT_EQ(t->get_texture(), nullptr);  // nobody else held it: disposed
}

TEST_F(SceneTest, AColoursOwnAlphaBlendsPremultiplied) {
    canvas->set_backgroundColor(NEBColor(0, 0, 1, 1));
    auto s = box(0, 0, 16, 16, 0xFF0000);
    // The colour's own alpha and the node's alpha multiply to 0.25. Over blue that gives 0.25 ×
    // 255 = 0x40 of red and leaves 0.75 × 255 = 0xBF of blue, while the opaque background keeps
    // the result's alpha at 0xFF.
    s->setColor(NEBColor(1, 0, 0, 0.5));
    s->set_alpha(0.5);
    // A quarter of red over blue.
    EXPECT_TRUE(probe(frame(), 8, 8, 0xFF4000BF));
}

// A sprite that draws through a program of its own.
class ProgramSprite : public NEBSprite3D {
public:
    // Lets a test draw the same sprite twice, first with the program the sprite picks for itself
    // and then with the default one, and compare the two pictures pixel by pixel.
    void useProgram(std::shared_ptr<NEBProgram3D> program) { set_customProgram(std::move(program)); }
};

TEST_F(SceneTest, ATexturedSpriteDrawsWhatTheDefaultProgramDrawsAtAnyAlpha) {
    // Between texels and through a part of the texture: filtering and the UV transform show.
    auto ramp = texture([](int x, int y) { return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40; });
    for (double alpha : {1.0, 0.5}) {
        auto sprite = NEBObject::create<ProgramSprite>();
        sprite->setTexture(ramp);
        sprite->setSize(53, 47);
        sprite->set_x(3.5);
        sprite->set_y(2.25);
        sprite->set_uvTransformX(0.125);
        sprite->set_uvTransformY(0.25);
        sprite->get_uvTransform().width = 0.75;
        sprite->set_alpha(alpha);
        canvas->get_displayObject()->addChild(sprite);
        auto own = frame();
        sprite->useProgram(
            NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_DEFAULT));
        // Clears the shift register for the program set by hand, so that the second picture does
        // not depend on what was left in it.
        ctx->setProgramConstantsFromVector("fragment", 4, {0, 0, 0, 0});
        auto general = frame();
        int differing = 0;
        for (int y = 0; y < general->height(); ++y)
            for (int x = 0; x < general->width(); ++x) differing += own->row(y)[x] != general->row(y)[x];
        EXPECT_EQ(differing, 0) << alpha;
        // Two empty pictures would agree as well. This pixel lies well inside the sprite and
        // proves that something was drawn.
        EXPECT_NE(general->row(25)[30], CLEAR) << alpha;
        // Without this the next alpha's sprite would be drawn over this one, and the pictures
        // would mix both.
        sprite->removeFromParent();
    }
}

// A plain textured sprite on whole pixels at one texel per pixel samples its nearest texel
// and, over opaque content, leaves blending out: the pixels must stay those of the
// filtered, blended default program everywhere, and be the bitmap's own where it is placed
// exactly. Noise shows any filtering; a translucent picture shows a lost blend.
TEST_F(SceneTest, PlainTexturesDrawWhatTheFilteredDefaultDrawsWhereverPlaced) {
    auto noise = [](int x, int y, bool translucent) {
        // Unsigned multiplication wraps around by definition, so the noise is the same on every
        // run and platform.
        uint32_t h = (uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u) * 2654435761u;
        // The top six bits of h give 0..63, so a translucent alpha lies between 64 and 64 + 63 × 3
        // = 253: neither fully clear nor fully opaque. Each colour channel is scaled by that alpha
        // and cannot exceed it.
        uint32_t a = translucent ? 0x40 + (h >> 26) * 3 : 0xFF;
        auto part = [&](int shift) { return ((h >> shift) & 0xFF) * a / 255; };
        return a << 24 | part(0) << 16 | part(8) << 8 | part(16);
    };
    // Position and size are in canvas pixels, texelsAcross and texelsDown say how much of the
    // texture is spread over that size, and uvX is a fraction of the texture's width. A case has
    // one texel per pixel when both pairs of numbers match, as 20 × 12 pixels do with 20 × 12
    // texels.
    struct Case {
        const char* name;
        int bitmapWidth, bitmapHeight;  // in a 32 x 16 texture
        double x, y, width, height;
        double uvX, texelsAcross, texelsDown, rotationX;
        bool exact;  // the bitmap's pixels land on the target unchanged
    } cases[] = {
        {"whole pixels, one texel each", 20, 12, 7, 5, 20, 12, 0, 20, 12, 0, true},
        {"the whole texture", 32, 16, 3, 40, 32, 16, 0, 32, 16, 0, true},
        {"shifted by whole texels", 32, 16, 2, 2, 24, 16, 0.25, 24, 16, 0, true},
        {"past the picture's edge", 20, 12, 7, 5, 24, 12, 0, 24, 12, 0, false},
        {"half a pixel across", 20, 12, 7.5, 5, 20, 12, 0, 20, 12, 0, false},
        {"a quarter texel in", 32, 16, 2, 2, 24, 16, 0.25 + 1.0 / 128, 24, 16, 0, false},
        {"stretched", 20, 12, 7, 5, 30, 18, 0, 20, 12, 0, false},
        {"tilted in depth", 20, 12, 7, 5, 20, 12, 0, 20, 12, 20, false},
    };
    canvas->set_backgroundColor(NEBColor(0.2, 0.4, 0.6, 1));
    for (const Case& c : cases) {
        for (bool translucent : {false, true}) {
            auto picture = std::make_shared<BitmapData>(c.bitmapWidth, c.bitmapHeight, true, 0);
            for (int y = 0; y < c.bitmapHeight; ++y)
                for (int x = 0; x < c.bitmapWidth; ++x) picture->setPixel32(x, y, noise(x, y, translucent));
            auto texture = NEBTexture::createTextureFromBitmapData(picture, false);
            auto sprite = NEBObject::create<ProgramSprite>();
            sprite->setTexture(texture);
            sprite->setSize(c.width, c.height);
            sprite->set_x(c.x);
            sprite->set_y(c.y);
            sprite->set_rotationX(c.rotationX);
            sprite->set_uvTransformX(c.uvX);
            // The rectangle is given as fractions of the 32 × 16 texture, not of the bitmap: 20
            // texels across are 20 / 32 = 0.625. The case with an extra 1 / 128 starts a quarter
            // of a texel further in, as 32 / 128 = 0.25.
            sprite->get_uvTransform().width = c.texelsAcross / 32;
            sprite->get_uvTransform().height = c.texelsDown / 16;
            canvas->get_displayObject()->addChild(sprite);
            auto own = frame();
            sprite->useProgram(
                NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_DEFAULT));
            ctx->setProgramConstantsFromVector("fragment", 4, {0, 0, 0, 0});
            auto general = frame();
            int differing = 0, changed = 0;
            for (int y = 0; y < SIZE; ++y)
                for (int x = 0; x < SIZE; ++x) differing += own->row(y)[x] != general->row(y)[x];
            // A uvX of 0.25 skips 0.25 × 32 = 8 texels, so the first pixel of the sprite is
            // compared with column 8 of the bitmap.
            const int firstTexel = int(c.uvX * 32);
            // The condition leaves the loop at once for cases that are not exact and for
            // translucent pictures, whose pixels are blended with the background and so differ
            // from the bitmap's.
            for (int y = 0; c.exact && !translucent && y < int(c.height); ++y)
                for (int x = 0; x < int(c.width); ++x)
                    changed += own->row(int(c.y) + y)[int(c.x) + x] != picture->getPixel32(firstTexel + x, y);
            EXPECT_EQ(differing, 0) << c.name << (translucent ? ", translucent" : "");
            EXPECT_EQ(changed, 0) << c.name;
            // Pixel (0, 0) is background in all cases, as no sprite starts further left or higher
            // than 2. A pixel four in from the sprite's corner must differ from it.
            EXPECT_NE(general->row(int(c.y) + 4)[int(c.x) + 4], own->row(0)[0]) << c.name;  // drawn at all
            sprite->removeFromParent();
        }
    }
}

TEST_F(SceneTest, NodeTreeEdges) {
    auto root = canvas->get_displayObject();
    auto a = root->addChild(NEBObject::create<NEBDisplayObject3D>());
    auto b = root->addChild(NEBObject::create<NEBDisplayObject3D>());
    // a is already a child of root, so this moves it instead of adding it twice. Index 5 is past
    // the end and is taken as the last place, which gives b, a.
    root->addChildAt(a, 5);
    EXPECT_EQ(root->get_children(), (std::vector<NEBDisplayObject3DPtr>{b, a}));
    EXPECT_EQ(a->get_parent(), root);
    EXPECT_EQ(a->get_canvas3D(), canvas);
    // Removing at an index that does not exist changes nothing, and asking for a child there gives
    // null. Removing a node that no longer has a parent is likewise without effect.
    root->removeChildAt(7);
    EXPECT_EQ(root->getChildAt(7), nullptr);
    a->removeFromParent();
    EXPECT_EQ(a->get_canvas3D(), nullptr);
    a->removeFromParent();

    a->setSize(100, 51);
    a->set_scaleX(-0.5);
    // The width is the size times the scale without its sign: 100 × 0.5 = 50. Setting the width to
    // 200 works backwards to a scale of 200 / 100 = 2 and so drops the mirroring.
    EXPECT_EQ(a->get_width(), 50);
    a->set_width(200);
    EXPECT_EQ(a->get_scaleX(), 2);
    a->setSize(101, 51);
    // The centre is cut down to a whole number: 101 / 2 = 50.5 becomes 50 and 51 / 2 = 25.5
    // becomes 25.
    a->setPivotToCenter();
    EXPECT_EQ(a->get_pivotX(), 50);
    EXPECT_EQ(a->get_pivotY(), 25);
    EXPECT_THROW(a->setAnimatedProperty("colour", 1), ReferenceError);
}

TEST_F(SceneTest, NodesAnimateThroughTheManager) {
    auto node = box(0, 0, 8, 8, 0xFF0000);
    auto move = NEBBasicAnimation::animationWithPropertyAndValues("x", 0, 40);
    node->addAnimation(move);
    EXPECT_EQ(move->get_subject().get(), node.get());
    // This first update comes before the clock moves, so that the animation is under way when the
    // 150 ms pass and the second update takes its value from them.
    NEBCoreAnimationManager::instance()->update();
    loop->advance(150);
    NEBCoreAnimationManager::instance()->update();
    auto b = frame();
    EXPECT_EQ(node->get_x(), 35);
    EXPECT_TRUE(probe(b, 37, 4, RED));
    node->cancelAllAnimations();
    // The manager is one shared instance. Cancelling has to take the node's animations out of it,
    // not just stop them.
    EXPECT_TRUE(NEBCoreAnimationManager::instance()->animations().empty());
}

TEST_F(SceneTest, CanvasSizesTheBackBufferAndPlacesItsLayer) {
    auto placed = NEBObject::create<NEBCanvas3D>(stage, Rectangle(5, 7, 40.7, 30));
    placed->initFromContext3D(wrapper);
    EXPECT_EQ(gpu->x(), 5);
    EXPECT_EQ(gpu->y(), 7);
    // The back buffer has whole pixels and takes 40 from a width of 40.7, while the helper keeps
    // the 40.7.
    EXPECT_EQ(ctx->backBufferWidth(), 40);
    EXPECT_EQ(ctx->backBufferHeight(), 30);
    EXPECT_EQ(placed->get_renderHelper().canvasSize().width, 40.7);
    canvas->resizeCanvas(Rectangle(0, 0, SIZE, SIZE));
    EXPECT_EQ(ctx->backBufferWidth(), SIZE);
    EXPECT_EQ(gpu->x(), 0);
}

// Canvases share the context's back buffer: one sized by another canvas since (the editor's,
// before the gallery shows again) is sized back at the next frame, or its picture is
// squeezed into the other's buffer and shown stretched.
TEST_F(SceneTest, ACanvasTakesBackTheBackBufferAnotherResized) {
    box(10, 40, 20, 20, 0xFF0000);
    auto other = NEBObject::create<NEBCanvas3D>(stage, Rectangle(5, 7, 41, 30));
    // Adopting the context sizes the shared back buffer to 41 × 30. That leaves the first canvas
    // with a buffer of the wrong size until it renders again.
    other->initFromContext3D(wrapper);
    ASSERT_EQ(ctx->backBufferHeight(), 30);
    canvas->render(wrapper);
    ASSERT_EQ(ctx->backBufferWidth(), SIZE);
    ASSERT_EQ(ctx->backBufferHeight(), SIZE);
    EXPECT_EQ(gpu->x(), 0);
    EXPECT_EQ(gpu->y(), 0);
    const auto b = readBack();
    // The box covers x 10..30 and y 40..60. Two points are just inside opposite corners and three
    // just outside the top, bottom and right edges, so a stretched or squeezed box misses at least
    // one.
    for (auto [x, y, expected] : {std::tuple{11, 41, RED}, {28, 58, RED}, {20, 38, CLEAR}, {20, 61, CLEAR}, {32, 50, CLEAR}})
        EXPECT_TRUE(probe(b, x, y, expected));
    // The other canvas, drawn next, has its own size again.
    other->render(wrapper);
    EXPECT_EQ(ctx->backBufferWidth(), 41);
    EXPECT_EQ(gpu->x(), 5);
}

TEST_F(SceneTest, CanvasMessagesCarryTheContextInOrder) {
    auto target = NEBObject::create<Target>();
    auto fresh = NEBObject::create<NEBCanvas3D>(stage);
    fresh->set_target(target);
    fresh->render(wrapper);  // no context adopted yet: nothing
    EXPECT_TRUE(target->selectors.empty());
    fresh->initFromContext3D(wrapper);
    fresh->render(wrapper);
    EXPECT_EQ(target->selectors,
              (std::vector<std::string>{NEBCanvas3D::SELECTOR_CONTEXT_SETUP, NEBCanvas3D::SELECTOR_WILL_RENDER,
                                        NEBCanvas3D::SELECTOR_DID_RENDER}));
    for (const auto& c : target->contexts) EXPECT_EQ(c, wrapper);
}

TEST_F(SceneTest, ElapsedIsTheRealTimeBetweenFrames) {
    // A watched node keeps the canvas drawing every frame, so none of the three frames is skipped
    // although nothing in the tree changes.
    auto watcher = std::make_shared<Watcher>();
    canvas->get_displayObject()->set_delegate(watcher);
    frame();
    loop->advance(40);
    frame();
    loop->advance(1010);
    frame();
    // The first frame reports 0, whatever the clock showed before it. The values are seconds: 40
    // ms are 0.04, and the long gap of 1010 ms is passed on whole, not capped.
    EXPECT_EQ(watcher->elapsedSeen, (std::vector<double>{0, 0.04, 1.01}));
}

TEST_F(SceneTest, OneDeviceClearsAgainAfterPresenting) {
    box(0, 0, 64, 64, 0xFF0000);
    for (const char* name : {"Mali-400", "mali-400 mp", "Mali-400 MP"}) {
        NEBGpuRenderer::setName(name);
        // Only the exact spelling matches. The two similar names keep the picture after the frame,
        // while on the matching device the read-back already finds it cleared.
        bool cleared = std::string(name) == NEBGpuRenderer::MALI_400_MP;
        EXPECT_TRUE(probe(frame(), 5, 5, cleared ? CLEAR : RED)) << name;
    }
}

// A sprite that counts the frames that walk to it.
class CountedSprite : public NEBSprite3D {
public:
    // Counts before drawing, one for each walk that gets here. The tests take the difference
    // between two readings, so 0 means that the canvas skipped its tree.
    void doRender(NEBRenderHelper3D& helper) override {
        ++walks;
        NEBSprite3D::doRender(helper);
    }
    int walks = 0;
};

// A canvas at rest draws nothing: a frame like its last one neither walks the tree nor asks
// the context for work, and the picture stays where it is shown. Each change to what the
// canvas shows draws the next frame, and only that one.
TEST_F(SceneTest, ACanvasAtRestDrawsOnlyTheFrameAfterAChange) {
    auto counted = NEBObject::create<CountedSprite>();
    counted->setColorAsUint(0xFF0000);
    counted->setSize(16, 16);
    // The counted sprite hangs directly under the root, beside the parent that is hidden, faded
    // and clipped further down, so those changes cannot keep a walk from reaching it.
    canvas->get_displayObject()->addChild(counted);
    auto parent = NEBObject::create<NEBDisplayObject3D>();
    canvas->get_displayObject()->addChild(parent);
    auto pictured = NEBObject::create<NEBSprite3D>(texture([](int, int) { return BLUE; }));
    pictured->set_y(32);
    parent->addChild(pictured);
    auto extra = box(40, 40, 8, 8, 0x00FF00);
    extra->removeFromParent();
    // A texture shown here that another canvas's node draws into.
    auto other = NEBObject::create<NEBCanvas3D>(stage);
    other->initFromContext3D(wrapper);
    auto drawInto = NEBTexture::createTextureFromSize(32, 32);
    drawInto->set_optimizedForRender(true);
    auto drawn = NEBObject::create<NEBSprite3D>(drawInto);
    drawn->set_x(32);
    parent->addChild(drawn);
    auto source = NEBObject::create<NEBDisplayObject3D>();
    // The source belongs to the other canvas, so drawing it into the texture changes nothing in
    // this canvas's own tree. This canvas has to notice through the texture it shows.
    source->setCanvas(other);
    box(0, 0, 32, 32, 0x00FF00, source);
    auto walks = [&] {
        const int before = counted->walks;
        canvas->render(wrapper);
        return counted->walks - before;
    };
    EXPECT_EQ(walks(), 1);
    EXPECT_EQ(walks(), 0);
    ASSERT_TRUE(stage->renderFrame());
    cairo_surface_t* shown = stage->surface();
    auto shownPixel = [&](int x, int y) {
        // Cairo gives the stride in bytes, so the row offset is added to the byte pointer before
        // the cast. Only then does x count in whole 32-bit pixels.
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(shown) +
                                           y * cairo_image_surface_get_stride(shown))[x];
    };
    EXPECT_EQ(walks(), 0);
    // The canvas drew nothing, so the stage finds nothing new to show either, and the pixels read
    // next are those of the frame before.
    EXPECT_FALSE(stage->renderFrame());
    EXPECT_TRUE(near(shownPixel(8, 8), RED));
    EXPECT_TRUE(near(shownPixel(8, 40), BLUE));

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    // The entries run in this order and build on each other: the parent is hidden and then shown,
    // and the extra box is added before it is taken out. An entry that is moved or left out can
    // turn a later one into no change at all.
    const Change changes[] = {
        {"a node moved", [&] { counted->set_x(20); }},
        {"a parent faded", [&] { parent->set_alpha(0.5); }},
        {"a parent hidden", [&] { parent->set_visible(false); }},
        {"a parent shown", [&] { parent->set_visible(true); }},
        {"a colour", [&] { counted->setColorAsUint(0x00FF00); }},
        {"a size", [&] { counted->setSize(8, 8); }},
        {"a texture rectangle", [&] { pictured->set_uvTransformX(0.5); }},
        {"a texture rectangle changed in place", [&] { pictured->get_uvTransform().width = 0.5; }},
        {"a position changed in place", [&] { pictured->get_position().z = 0; }},
        {"an animated property", [&] { pictured->setAnimatedProperty("uvTransformY", 0.25); }},
        {"a texture", [&] { pictured->setTexture(texture([](int, int) { return GREEN; })); }},
        {"clipping", [&] { parent->set_isClipping(true); }},
        {"a child added", [&] { parent->addChild(extra); }},
        {"a child taken out", [&] { extra->removeFromParent(); }},
        {"an upload into the context", [&] { ctx->createVertexBuffer(1, 1)->uploadFromVector({0}, 0, 1); }},
        {"a texture drawn into", [&] { source->renderToTexture(drawInto); }},
        {"the camera", [&] { canvas->get_renderHelper().set_x(0); }},
        {"the background", [&] { canvas->set_backgroundColor(NEBColor(0, 0, 0, 1)); }},
        {"the veil", [&] { canvas->set_veil(0.5); }},
        {"a resize", [&] { canvas->resizeCanvas(Rectangle(0, 0, SIZE, SIZE)); }},
        {"another canvas shown", [&] { other->render(wrapper); }},
        {"the back buffer made again", [&] { ctx->configureBackBuffer(SIZE, SIZE, 0, false); }},
        {"the context lost and another adopted",
         [&] {
             // The loop has to run before the new context is fetched from the stage layer. ctx and
             // wrapper are replaced for the whole test, so the walks that follow render with the
             // new one. The other canvas is not given it, which matters for any entry added after
             // this one.
             gpu->loseContext();
             loop->runUntilIdle();
             ctx = gpu->context3D();
             wrapper = NEBObject::create<NEBContext3D>();
             wrapper->init(ctx);
             canvas->initFromContext3D(wrapper);
             canvas->handleContextLost();
         }},
    };
    for (const Change& c : changes) {
        c.make();
        // The first render must pick up the change and the second must find nothing left to do. A
        // change noticed twice would fail just as one missed.
        EXPECT_EQ(walks(), 1) << c.what;
        EXPECT_EQ(walks(), 0) << c.what;
    }
    // The last frame drawn is the one shown.
    counted->set_x(0);
    counted->setColorAsUint(0xFF0000);
    canvas->set_veil(0);
    // Three changes made between frames cost one walk together, not three.
    EXPECT_EQ(walks(), 1);
    EXPECT_EQ(walks(), 0);
    EXPECT_TRUE(stage->renderFrame());
    EXPECT_TRUE(near(shownPixel(4, 4), RED));
}

// What runs on the clock draws while it runs and rests after; a node with a delegate or a
// canvas with a target hears of every frame.
TEST_F(SceneTest, ACanvasDrawsWhileSomethingMovesAndRestsAfter) {
    auto counted = NEBObject::create<CountedSprite>();
    counted->setColorAsUint(0xFF0000);
    canvas->get_displayObject()->addChild(counted);
    // Follows the order of a real frame: the clock moves, the animations take their new values,
    // and then the canvas decides whether anything changed. Rendering before the update would show
    // each step a frame late.
    auto walks = [&](double ms) {
        const int before = counted->walks;
        loop->advance(ms);
        NEBCoreAnimationManager::instance()->update();
        canvas->render(wrapper);
        return counted->walks - before;
    };
    walks(0);
    ASSERT_EQ(walks(20), 0);

    counted->addAnimation(NEBBasicAnimation::animationWithPropertyAndValues("x", 0, 40));
    int during = 0;
    // The limit of 20 rounds, 400 ms in all, ends the test if the animation never finishes. The
    // check after the loop then reports it.
    for (int i = 0; i < 20 && NEBCoreAnimationManager::instance()->animations().size(); ++i) during += walks(20);
    EXPECT_TRUE(NEBCoreAnimationManager::instance()->animations().empty());
    EXPECT_GE(during, 5);
    EXPECT_EQ(counted->get_x(), 40);
    EXPECT_EQ(walks(20), 0);

    auto fading = NEBObject::create<NEBTransitionSprite3D>();
    fading->setColorAsUint(0x0000FF);
    canvas->get_displayObject()->addChild(fading);
    fading->set_transitionMode("alpha");
    fading->startTransition();
    during = 0;
    for (int i = 0; i < 20 && fading->running(); ++i) during += walks(20);
    EXPECT_FALSE(fading->running());
    EXPECT_GE(during, 5);
    // One more frame may be needed to show the final state once the transition has stopped. After
    // that the canvas has to rest.
    EXPECT_LE(walks(20), 1);
    EXPECT_EQ(walks(20), 0);
    // One that shows no movement runs until stopped without keeping the canvas drawing.
    fading->set_transitionMode("none");
    fading->startTransition();
    walks(20);
    EXPECT_EQ(walks(20), 0);
    EXPECT_TRUE(fading->running());

    auto watcher = std::make_shared<Watcher>();
    counted->set_delegate(watcher);
    // Nothing moves here. The delegate alone makes the canvas draw each time, since it must be
    // told the time that passed: 20 ms, or 0.02 s.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(walks(20), 1);
    EXPECT_EQ(watcher->elapsedSeen.back(), 0.02);
    counted->set_delegate(nullptr);
    // Taking the delegate away may itself cost a frame, so this result is not checked. The one
    // after it must be 0.
    walks(20);
    EXPECT_EQ(walks(20), 0);
    auto target = NEBObject::create<Target>();
    canvas->set_target(target);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(walks(20), 1);
}

// A canvas drawn into a bitmap draws again when the bitmap is another one or was changed
// since, as well as for a change to its tree.
TEST_F(SceneTest, ACanvasDrawnIntoABitmapRestsWhileTheBitmapHoldsItsFrame) {
    auto counted = NEBObject::create<CountedSprite>();
    counted->setColorAsUint(0xFF0000);
    counted->setSize(16, 16);
    canvas->get_displayObject()->addChild(counted);
    auto picture = std::make_shared<BitmapData>(32, 32, true, 0);
    auto walks = [&](const std::shared_ptr<BitmapData>& into) {
        const int before = counted->walks;
        // The bitmap takes part in the decision to rest. Both the tree and the bitmap have to be
        // as the last frame left them before the walk can be skipped.
        canvas->renderToBitmapData(wrapper, into);
        return counted->walks - before;
    };
    EXPECT_EQ(walks(picture), 1);
    EXPECT_EQ(walks(picture), 0);
    EXPECT_TRUE(probe(picture, 8, 8, RED));
    // The tree is unchanged, but the bitmap no longer holds the canvas's frame. The next call has
    // to draw again and put red back over the blue pixel.
    picture->setPixel32(8, 8, BLUE);
    EXPECT_EQ(walks(picture), 1);
    EXPECT_TRUE(probe(picture, 8, 8, RED));
    auto another = std::make_shared<BitmapData>(32, 32, true, 0);
    EXPECT_EQ(walks(another), 1);
    EXPECT_TRUE(probe(another, 8, 8, RED));
    counted->set_x(16);
    EXPECT_EQ(walks(another), 1);
    EXPECT_EQ(walks(another), 0);
    EXPECT_TRUE(probe(another, 20, 8, RED));
    // Another canvas showing on the context leaves the bitmap's frame as it is.
    box(0, 0, 8, 8, 0x00FF00);
    auto onScreen = NEBObject::create<NEBCanvas3D>(stage);
    onScreen->initFromContext3D(wrapper);
    onScreen->render(wrapper);
    EXPECT_EQ(walks(another), 1);  // the box above
    // The same canvas shown on screen again does not count against the bitmap, which still holds
    // its frame. For a canvas drawn to the back buffer, another one rendering there does call for
    // a new frame.
    onScreen->render(wrapper);
    EXPECT_EQ(walks(another), 0);
}

// Draws a node into a texture while the node it watches draws (a picture made on the way).
class DrawsIntoTexture : public NEBDisplayObject3DDelegate {
public:
    // Inside the parentheses the names mean the parameters, not the members of the same name, so
    // each parameter is moved into its member.
    DrawsIntoTexture(NEBDisplayObject3DPtr source, std::shared_ptr<NEBTexture> texture)
        : source(std::move(source)), texture(std::move(texture)) {}
    void displayObjectUpdate(NEBDisplayObject3D&, double) override {}
    // This runs in the middle of the canvas's own frame. The render target, the camera and the
    // clipping have to be back in place when it returns, or the nodes drawn after it go astray.
    void displayObjectRender(NEBDisplayObject3D&) override { source->renderToTexture(texture); }
    NEBDisplayObject3DPtr source;
    std::shared_ptr<NEBTexture> texture;
};

// A frame into a bitmap other than the back buffer's size draws what a back buffer the
// bitmap's size shows (a tilted node in perspective, a picture drawn into a texture on the
// way and what is drawn after it), and leaves the back buffer and the presented picture
// as they were.
TEST_F(SceneTest, AFrameIntoABitmapDrawsWhatABackBufferItsSizeShowsAndLeavesThePresentedOne) {
    // Smaller than the back buffer in both directions and not square, so a frame drawn with the
    // back buffer's size or proportions would differ.
    constexpr int W = 40, H = 24;
    box(2, 3, 20, 10, 0xFF0000);
    auto tilted = box(24, 2, 12, 12, 0x00FF00);
    tilted->set_rotationX(40);
    auto source = NEBObject::create<NEBDisplayObject3D>();
    source->setCanvas(canvas);
    box(0, 0, 16, 8, 0x0000FF, source);
    auto drawnInto = NEBTexture::createTextureFromSize(16, 16);
    drawnInto->set_optimizedForRender(true);
    auto sprite = NEBObject::create<NEBSprite3D>(drawnInto);
    sprite->set_y(8);
    auto drawer = std::make_shared<DrawsIntoTexture>(source, drawnInto);
    sprite->set_delegate(drawer);
    canvas->get_displayObject()->addChild(sprite);
    // Drawn after the sprite whose delegate draws into the texture. It lands in the right place
    // only if the frame's own target and camera were restored.
    box(20, 16, 12, 6, 0xFFFF00);

    // The reference comes first: the canvas and its back buffer are made the size of the bitmap,
    // drawn and copied. Only then does the canvas go back to its full size for the picture that
    // must survive.
    canvas->resizeCanvas(Rectangle(0, 0, W, H));
    canvas->render(wrapper);
    auto expected = std::make_shared<BitmapData>(W, H, true, 0);
    ctx->drawToBitmapData(expected);
    // The sprite covers y 8..24 and its texture is blue in the upper 8 rows, so (4, 12) is blue
    // even over the red box. This and the next line make sure that the reference itself is
    // complete before anything is compared with it.
    ASSERT_TRUE(probe(expected, 4, 12, BLUE));
    ASSERT_TRUE(probe(expected, 24, 18, 0xFFFFFF00));
    canvas->resizeCanvas(Rectangle(0, 0, SIZE, SIZE));
    auto shown = frame();
    // Read after the full-size frame and before the drawing into the bitmap, so an unchanged count
    // means that the bitmap's frame did not touch the presented picture.
    const uint64_t changes = ctx->pictureChanges();

    auto picture = std::make_shared<BitmapData>(W, H, true, 0);
    canvas->renderToBitmapData(wrapper, picture);
    int differing = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) differing += probe(picture, x, y, expected->row(y)[x]) ? 0 : 1;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(ctx->pictureChanges(), changes);
    EXPECT_EQ(ctx->backBufferWidth(), SIZE);
    EXPECT_EQ(ctx->backBufferHeight(), SIZE);
    auto after = readBack();
    for (int y = 0; y < SIZE; y += 3)
        for (int x = 0; x < SIZE; x += 3) ASSERT_TRUE(probe(after, x, y, shown->row(y)[x]));
}

TEST_F(SceneTest, DisposedCanvasDrawsNothing) {
    box(0, 0, 64, 64, 0xFF0000);
    frame();
    canvas->dispose();
    EXPECT_TRUE(canvas->get_displayObject()->get_children().empty());
    // Blue is put there directly through the context. A canvas that still drew would clear it to
    // its own transparent background, so blue left at (5, 5) shows that rendering after dispose
    // does nothing.
    ctx->clear(0, 0, 1, 1);
    EXPECT_TRUE(probe(frame(), 5, 5, BLUE));
}

}  // namespace
