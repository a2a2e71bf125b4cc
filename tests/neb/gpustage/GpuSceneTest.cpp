// The GPU scene classes: textures, meshes, the context wrapper and programs.
#include <gtest/gtest.h>

#include "aeris/core/Errors.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "neb/core/NEBObject.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBShader3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "support/GpuFixture.h"

using namespace aeris;
using namespace neb;

namespace {

// Gives each test an initialised wrapper around the fixture's context and clean shared state. The
// usual path is to acquire a program, make it current with useProgram(), set constants and
// textures, clear, draw, and read the back buffer. Tests that lose the context replace both ctx
// and wrapper before drawing again.
class GpuSceneTest : public GpuFixture {
protected:
    // The base must run first because init() takes the ctx it sets up.
    void SetUp() override {
        GpuFixture::SetUp();
        wrapper = NEBObject::create<NEBContext3D>();
        wrapper->init(ctx);
        // The counters are static and outlive a test, so they are reset here to let the tests
        // expect absolute numbers.
        NEBTexture::memoryCount = NEBTexture::textureCount = 0;
        NEBGeometryUtils::disposeNormalizedQuad();  // made in an earlier test's context
    }

    // Unit square (0..1, y down) onto the whole back buffer, for m44 reading rows.
    static Matrix3D canvasRows() { return Matrix3D({2, 0, 0, -1, 0, -2, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1}); }

    // The default vertex program with texture coordinates passed unchanged.
    void defaultVertexConstants() {
        // The rows send x from 0..1 to -1..1 (2x - 1) and y from 0..1 to 1..-1 (1 - 2y), which
        // puts y = 0 at the top of the picture.
        wrapper->setCombinedTransform(canvasRows(), Matrix3D());
        wrapper->setConstantsFromVector("vertex", 4, {0, 0, 1, 1});
    }

    // Red changes with x, green with y and blue holds the seed, so a shifted, flipped or swapped
    // picture gives different pixels. Red wraps at 256: for seed 0x90, x = 33 gives 132 + 144 =
    // 276, stored as 20.
    std::shared_ptr<BitmapData> gradient(uint32_t seed) {
        auto b = std::make_shared<BitmapData>(SIZE, SIZE, true, 0);
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
                b->setPixel32(x, y,
                              0xFF000000u | ((x * 4 + seed) & 0xFF) << 16 | ((y * 4) & 0xFF) << 8 | (seed & 0xFF));
        return b;
    }

    // Helpers and lambdas read this member at the time of the call, so assigning a new wrapper
    // redirects them too.
    std::shared_ptr<NEBContext3D> wrapper;
};

// Each side is rounded up to a power of two and held within 2 to 2048: 257 becomes 512, 3000 is
// cut to 2048, and 0 and NaN both give 2.
TEST_F(GpuSceneTest, TextureSizesFollowThePowerOfTwoRule) {
    struct Case {
        double w, h, tw, th;
    } cases[] = {{1, 1, 2, 2}, {3, 256, 4, 256}, {257, 2048, 512, 2048}, {3000, 0, 2048, 2}, {NAN, 5, 2, 8}};
    for (const Case& c : cases) {
        Point p = NEBTextureUtils::getTextureSize(c.w, c.h);
        EXPECT_EQ(p.x, c.tw) << c.w;
        EXPECT_EQ(p.y, c.th) << c.h;
    }
    // The bitmap keeps its own size inside the larger texture, 300 x 200 in 512 x 256, so the two
    // sets of getters differ.
    auto t = NEBTexture::createTextureFromBitmapData(std::make_shared<BitmapData>(300, 200));
    EXPECT_EQ(t->get_textureWidth(), 512);
    EXPECT_EQ(t->get_textureHeight(), 256);
    EXPECT_EQ(t->get_bitmapDataWidth(), 300);
    EXPECT_EQ(t->get_bitmapDataHeight(), 200);
    // A bitmap over the limit is scaled down in proportion: 3000 becomes 2048 and 1000 becomes
    // 1000 * 2048 / 3000 = 682.67, whose next power of two is 1024.
    auto big = NEBTexture::createTextureFromBitmapData(std::make_shared<BitmapData>(3000, 1000, true, 0xFF336699));
    EXPECT_EQ(big->get_textureWidth(), 2048);
    EXPECT_EQ(big->get_textureHeight(), 1024);
    EXPECT_DOUBLE_EQ(big->get_bitmapDataWidth(), 2048);
    EXPECT_NEAR(big->get_bitmapDataHeight(), 682.67, 0.01);
    EXPECT_EQ(big->get_texture(), nullptr);  // nothing uploaded before first use
    EXPECT_THROW(NEBTexture::createTextureFromBitmapData(nullptr), TypeError);
}

// The second argument decides who owns the bitmap. With true it is disposed once uploaded; with
// false it stays with the caller and allows a later upload.
TEST_F(GpuSceneTest, TexturesUploadLazilyAndCount) {
    auto bmp = std::make_shared<BitmapData>(300, 200, true, 0xFF00FF00);
    auto owned = NEBTexture::createTextureFromBitmapData(bmp, true);
    auto kept = std::make_shared<BitmapData>(3, 3);
    auto shared = NEBTexture::createTextureFromBitmapData(kept, false);
    // Before the first bind there is no GPU texture to hand over, so the result is null.
    EXPECT_EQ(owned->relinquishTexture(), nullptr);
    wrapper->bindTexture(owned);
    wrapper->bindTexture(shared);
    EXPECT_TRUE(bmp->disposed());
    EXPECT_EQ(owned->get_bitmapData(), nullptr);
    EXPECT_FALSE(kept->disposed());
    // Memory is counted by padded texture size at four bytes a pixel: 512 x 256 gives 524288 and
    // the 3 x 3 bitmap, padded to 4 x 4, adds 64.
    EXPECT_EQ(NEBTexture::memoryCount, 512 * 256 * 4 + 4 * 4 * 4);
    EXPECT_EQ(NEBTexture::textureCount, 2);
    // Disposing gives up the GPU texture and lowers the count but leaves the caller's bitmap
    // alone.
    shared->dispose();
    EXPECT_FALSE(kept->disposed());
    EXPECT_EQ(shared->get_texture(), nullptr);
    EXPECT_EQ(NEBTexture::textureCount, 1);
    wrapper->bindTexture(shared);  // again from the kept bitmap
    EXPECT_NE(shared->get_texture(), nullptr);

    // Two retains and one release leave a count of 1 and the texture in place; the release that
    // reaches 0 drops it.
    owned->retain();
    owned->retain();
    owned->release();
    EXPECT_EQ(owned->get_refCount(), 1);
    EXPECT_NE(owned->get_texture(), nullptr);
    owned->release();
    EXPECT_EQ(owned->get_texture(), nullptr);
    auto fresh = NEBTexture::createTextureFromSize(10, 10);
    wrapper->bindTexture(fresh);
    // Releasing without a retain takes the count from 0 to -1 and still drops the texture, so the
    // condition can't be a count of exactly 0.
    fresh->release();
    EXPECT_EQ(fresh->get_refCount(), -1);
    EXPECT_EQ(fresh->get_texture(), nullptr);
}

// The zoom is applied while rasterising: a 100 x 50 shape at 2 gives a 200 x 100 bitmap, padded to
// a 256 x 128 texture. The pixel at (199, 99) shows that the fill reaches the last corner.
TEST_F(GpuSceneTest, DisplayObjectsBecomeTexturesAtTheZoom) {
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(0xFF0000);
    shape->graphics().drawRect(0, 0, 100, 50);
    auto t = NEBTexture::createTextureFromDisplayObjectWithZoom(shape, 2);
    EXPECT_EQ(t->get_bitmapData()->width(), 200);
    EXPECT_EQ(t->get_bitmapData()->height(), 100);
    EXPECT_EQ(t->get_bitmapData()->getPixel32(199, 99), 0xFFFF0000u);
    EXPECT_EQ(t->get_textureWidth(), 256);
    EXPECT_EQ(t->get_textureHeight(), 128);
    EXPECT_TRUE(t->get_autoRelease());
}

// Uses plain TEST because the generators only fill CPU arrays and need no context.
TEST(NEBMeshTest, GeneratorsGiveTheirData) {
    // Two columns and one row need 3 x 2 vertices, listed row by row. Each cell becomes two
    // triangles: the first cell has corners 0, 1, 3 and 4 and gives 0, 1, 3 and 1, 4, 3.
    auto m = NEBGeometryUtils::createMesh(100, 50, 2, 1);
    EXPECT_EQ(*m->vertexBuffer(), (std::vector<double>{0, 0, 0, 50, 0, 0, 100, 0, 0, 0, 50, 0, 50, 50, 0, 100, 50, 0}));
    EXPECT_EQ(*m->uvBuffer(), (std::vector<double>{0, 0, 0.5, 0, 1, 0, 0, 1, 0.5, 1, 1, 1}));
    EXPECT_EQ(*m->indexBuffer(), (std::vector<uint32_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4}));
    auto d = NEBGeometryUtils::createMesh();
    // 27 numbers are 9 vertices of three, so indexes 24 and 25 are x and y of the last one.
    EXPECT_EQ(d->vertexBuffer()->size(), 27u);
    EXPECT_EQ((*d->vertexBuffer())[24], -28);
    EXPECT_EQ((*d->vertexBuffer())[25], -28);
    auto a = NEBGeometryUtils::createAdvancedMesh(100, 50, 2, 1, 50, 25);
    // Entries 10 and 11 are the sixth uv pair. The plain mesh above has 1, 1 in that place; here
    // the extra arguments 50 and 25, half of 100 and 50, bring it to 0.5, 0.5.
    EXPECT_EQ((*a->uvBuffer())[10], 0.5);
    EXPECT_EQ((*a->uvBuffer())[11], 0.5);
    auto full = NEBGeometryUtils::createFullQuad();
    EXPECT_EQ(*full->vertexBuffer(), (std::vector<double>{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}));
    EXPECT_EQ(*full->indexBuffer(), (std::vector<uint32_t>{0, 1, 3, 1, 2, 3}));
    auto tri = NEBGeometryUtils::createTriangle(2, 1);
    EXPECT_EQ(tri->colorsBuffer()->size(), 12u);
    auto cube = NEBGeometryUtils::createCube(1, 1, 2);
    EXPECT_EQ((*cube->vertexBuffer())[2], 1);
    EXPECT_EQ(cube->indexBuffer()->size(), 6u);
    auto q = NEBGeometryUtils::getNormalizedQuad();
    // The quad is shared: repeated calls return the same mesh until it is disposed, after which
    // the next call makes another.
    EXPECT_EQ(NEBGeometryUtils::getNormalizedQuad(), q);
    NEBGeometryUtils::disposeNormalizedQuad();
    EXPECT_NE(NEBGeometryUtils::getNormalizedQuad(), q);
}

TEST_F(GpuSceneTest, MeshesUploadOnceAndDropTheirData) {
    auto m = std::make_shared<NEBMesh>();
    EXPECT_THROW(m->vertexBuffer3D(), TypeError);  // no context yet
    m->setContext3D(ctx);
    // Seven numbers make two whole vertices of three; the leftover one is not counted.
    m->vertexBuffer()->assign({1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(m->vertexBuffer3D()->numVertices(), 2);
    // The upload drops the CPU copy. After release() there is therefore neither a buffer nor data
    // to build one from, and the getter throws.
    EXPECT_FALSE(m->vertexBuffer().has_value());
    m->release();
    EXPECT_THROW(m->vertexBuffer3D(), TypeError);
    EXPECT_THROW(m->extraBuffer13D(), TypeError);
}

TEST_F(GpuSceneTest, ContextWrapperDrawsAndClears) {
    wrapper->clear();
    // The wrapper's clear without arguments leaves transparent black, unlike the opaque clear used
    // in the program tests.
    EXPECT_EQ(readBack()->row(0)[0], 0u);
    auto colour = NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_COLOR);
    wrapper->useProgram(colour);
    defaultVertexConstants();
    // These values fall on exact bytes: 0.2, 0.4 and 0.6 of 255 are 0x33, 0x66 and 0x99.
    colour->setConstantsFromVector("fragment", 0, {0.2, 0.4, 0.6, 1});
    wrapper->drawUniformQuad();
    EXPECT_TRUE(near(readBack()->row(10)[50], 0xFF336699));
    wrapper->setCulling("back");  // the canvas's winding is front
    wrapper->clear();
    wrapper->drawUniformQuad();
    EXPECT_TRUE(near(readBack()->row(10)[50], 0xFF336699));
    // Relinquishing detaches the program from its context, so it must come after the last draw
    // that uses it.
    wrapper->relinquishProgram(colour);
    EXPECT_EQ(colour->context(), nullptr);
    // A null texture is accepted and must not throw, unlike the null mesh on the next line.
    wrapper->setTexture(nullptr, 0);
    EXPECT_THROW(wrapper->drawMesh(nullptr), TypeError);
    // Swapping needs a beginPingPong() first; there is no pair of targets yet.
    EXPECT_THROW(wrapper->doPingPong(), TypeError);
    // A wrapper that was created but not given a context through init() throws when used.
    auto bare = NEBObject::create<NEBContext3D>();
    EXPECT_THROW(bare->clear(), TypeError);
}

TEST_F(GpuSceneTest, DefaultTexturedProgramShowsTheBitmap) {
    auto bmp = gradient(0);
    // The texture owns and disposes its bitmap on upload, so it gets a clone; bmp is still needed
    // for the comparison below.
    auto tex = NEBTexture::createTextureFromBitmapData(bmp->clone(), true);
    auto p = NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_DEFAULT);
    wrapper->useProgram(p);
    defaultVertexConstants();
    // With ones in fc1 and zeros in fc4 the program is expected to return the bitmap's colours
    // unchanged.
    p->setConstantsFromVector("fragment", 1, {1, 1, 1, 1});
    p->setConstantsFromVector("fragment", 4, {0, 0, 0, 0});
    p->setTexture(tex, 0);
    wrapper->clear();
    wrapper->drawUniformQuad();
    auto out = readBack();
    for (int y : {0, 20, 63})
        for (int x : {0, 31, 63}) EXPECT_TRUE(near(out->row(y)[x], bmp->row(y)[x])) << x << "," << y;
}

TEST_F(GpuSceneTest, BlendAndTwirlSourcesMatchPerPixelArithmetic) {
    auto b0 = gradient(0x40), b1 = gradient(0x90);
    // The bitmaps stay with the test because their pixels are read for each expected value, and
    // both textures serve all five programs.
    auto t0 = NEBTexture::createTextureFromBitmapData(b0, false),
         t1 = NEBTexture::createTextureFromBitmapData(b1, false);
    struct Case {
        const std::string* source;
        // Works on one 8-bit channel, with a from texture unit 0 and b from unit 1. Adding 127
        // before dividing by 255 rounds to nearest: 64 * 144 = 9216 gives 36.
        std::function<int(int, int)> f;
    } cases[] = {
        {&NEBShader3D::FRAGMENT_SHADER_BLENDMODE_ADD, [](int a, int b) { return std::min(255, a + b); }},
        {&NEBShader3D::FRAGMENT_SHADER_BLENDMODE_MULTIPLY, [](int a, int b) { return (a * b + 127) / 255; }},
        {&NEBShader3D::FRAGMENT_SHADER_BLENDMODE_DARKEN, [](int a, int b) { return std::min(a, b); }},
        {&NEBShader3D::FRAGMENT_SHADER_BLENDMODE_LIGHTEN, [](int a, int b) { return std::max(a, b); }},
        {&NEBShader3D::FRAGMENT_SHADER_ANIMATION_TWIRL, [](int, int b) { return (b * 128 + 127) / 255; }},
    };
    for (const Case& c : cases) {
        auto p = NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, *c.source);
        wrapper->useProgram(p);
        defaultVertexConstants();
        // Only the twirl expectation uses this constant: it takes the second picture at 128/255
        // and ignores the first. The four blend results must not depend on it.
        p->setConstantsFromVector("fragment", 0, {128 / 255.0, 128 / 255.0, 128 / 255.0, 128 / 255.0});
        p->setTexture(t0, 0);
        p->setTexture(t1, 1);
        wrapper->clear();
        wrapper->drawUniformQuad();
        auto out = readBack();
        for (int y : {1, 30, 62})
            for (int x : {2, 33, 61}) {
                uint32_t a = b0->row(y)[x], b = b1->row(y)[x], e = 0;
                // Steps through all four bytes, alpha included. Opaque inputs stay at 255 in the
                // blend modes, while the twirl is expected to bring alpha down to 128.
                for (int s = 0; s < 32; s += 8) e |= uint32_t(c.f(int(a >> s & 0xFF), int(b >> s & 0xFF))) << s;
                EXPECT_TRUE(near(out->row(y)[x], e)) << *c.source << " at " << x << "," << y;
            }
        wrapper->relinquishProgram(p);
    }
}

// Copies a picture through several offscreen passes and then to the back buffer. Green grows with
// y in the gradient, so the rows compared at the top, middle and bottom would expose a flip.
TEST_F(GpuSceneTest, PingPongKeepsPicturesUpright) {
    auto p = NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_DEFAULT);
    auto src = NEBTexture::createTextureFromBitmapData(gradient(7)->clone(), true);
    wrapper->beginPingPong(SIZE, SIZE);
    wrapper->useProgram(p);
    defaultVertexConstants();
    p->setConstantsFromVector("fragment", 1, {1, 1, 1, 1});
    p->setConstantsFromVector("fragment", 4, {0, 0, 0, 0});
    p->setTexture(src, 0);
    wrapper->clear();
    wrapper->drawUniformQuad();  // into ping
    for (int pass = 0; pass < 3; ++pass) {
        // Returns the texture just drawn and makes the other one the target. Binding the returned
        // texture before drawing keeps a pass from sampling the texture it writes to.
        auto last = wrapper->doPingPong();
        p->setTexture(last, 0);
        wrapper->clear();
        wrapper->drawUniformQuad();
    }
    // After this call drawing goes to the back buffer again, so the last quad puts the result
    // where readBack() finds it.
    auto result = wrapper->endPingPong();  // three swaps: the pong texture holds it
    p->setTexture(result, 0);
    wrapper->clear();
    wrapper->drawUniformQuad();
    auto out = readBack();
    auto expected = gradient(7);
    for (int y : {0, 40, 63}) EXPECT_TRUE(near(out->row(y)[5], expected->row(y)[5])) << y;
}

TEST_F(GpuSceneTest, PingPongSizesAndHandOver) {
    wrapper->beginPingPong(300, 200);
    Value rec = wrapper->get_data().get("pingPong");
    auto ping = rec.get("pingTexture").asObject<NEBTexture>(), pong = rec.get("pongTexture").asObject<NEBTexture>();
    EXPECT_EQ(ping->get_textureWidth(), 512);
    EXPECT_EQ(ping->get_textureHeight(), 256);
    EXPECT_TRUE(ping->get_optimizedForRender());
    // Without a swap the current target is still ping, so that is the texture handed over; the
    // unused pong loses its GPU texture.
    EXPECT_EQ(wrapper->endPingPong(), ping);
    EXPECT_EQ(pong->get_texture(), nullptr);
    wrapper->beginPingPong(4, 4);
    // The record is fetched again because a new run has its own pair of textures.
    rec = wrapper->get_data().get("pingPong");
    ping = rec.get("pingTexture").asObject<NEBTexture>();
    pong = rec.get("pongTexture").asObject<NEBTexture>();
    // After one swap the roles are reversed: pong is the target at the end and is handed over, and
    // ping is the one dropped.
    EXPECT_EQ(wrapper->doPingPong(), ping);
    EXPECT_EQ(wrapper->endPingPong(), pong);
    EXPECT_EQ(ping->get_texture(), nullptr);
    EXPECT_NE(pong->get_texture(), nullptr);
}

TEST_F(GpuSceneTest, ProgramsUploadOnceAndKeepTheirRegistry) {
    auto a = NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_COLOR);
    auto b = NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_COLOR);
    // Acquiring doesn't share programs, even for identical sources. Sharing goes through the
    // registry, where a second registration under a name replaces the first.
    EXPECT_NE(a, b);
    NEBProgram3D::registerProgram(NEBProgram3D::DEFAULT_COLOR, a);
    NEBProgram3D::registerProgram(NEBProgram3D::DEFAULT_COLOR, b);
    EXPECT_EQ(NEBProgram3D::getProgram(NEBProgram3D::DEFAULT_COLOR), b);
    EXPECT_EQ(NEBProgram3D::getProgram("none"), nullptr);
    a->release();  // never uploaded: nothing happens
    auto first = a->getProgram(ctx);
    // The first call uploads and the second returns the same program. Both sources are gone after
    // that, so a later call has only the uploaded program to rely on.
    EXPECT_EQ(a->getProgram(ctx), first);
    EXPECT_FALSE(a->vertexShaderCode().has_value());
    EXPECT_FALSE(a->fragmentShaderCode().has_value());

    auto tex = NEBTexture::createTextureFromSize(4, 4), other = NEBTexture::createTextureFromSize(4, 4);
    wrapper->useProgram(a);
    a->setTexture(tex, 0);
    a->setTexture(other, 0);
    // Units are recorded once per setTexture() call, so setting unit 0 twice lists it twice.
    EXPECT_EQ(a->usedTextureUnits(), (std::vector<int>{0, 0}));
    a->setConstantsFromRectangle("fragment", 0, Rectangle(0.1, 0.2, 0.3, 0.4));
    defaultVertexConstants();
    wrapper->clear();
    wrapper->drawUniformQuad();
    EXPECT_TRUE(near(readBack()->row(1)[1], 0x661A334D));  // fc0 = (x, y, w, h), premultiplied as given
    // Clears the units and the context but leaves the uploaded program alive; release() below is
    // what disposes it.
    wrapper->relinquishProgram(a);
    EXPECT_TRUE(a->usedTextureUnits().empty());
    EXPECT_EQ(a->context(), nullptr);
    a->release();
    EXPECT_TRUE(a->program()->disposed());

    EXPECT_EQ(NEBShader3D::compileShader("fragment", NEBShader3D::FRAGMENT_SHADER_COLOR).size(), 31u);
    // The fragment source is refused when compiled for the vertex stage.
    EXPECT_THROW(NEBShader3D::compileShader("vertex", NEBShader3D::FRAGMENT_SHADER_COLOR), ArgumentError);
}

TEST_F(GpuSceneTest, ContextLossRebuildsTheFullQuad) {
    auto p = NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_COLOR);
    wrapper->useProgram(p);
    // The full quad already spans -1..1, so the identity matrix is enough here, unlike the unit
    // square that needs canvasRows().
    wrapper->setConstantsFromMatrix("vertex", 0, Matrix3D(), true);
    wrapper->setConstantsFromVector("vertex", 4, {0, 0, 1, 1});
    wrapper->drawFullNormalizedQuad();
    auto oldQuad = wrapper->fullNormalizedQuad();

    gpu->loseContext();
    EXPECT_EQ(ctx->driverInfo(), NEBContext3D::DRIVER_DISPOSED);
    // The old wrapper still holds the lost context, so its draws are refused rather than ignored.
    EXPECT_THROW(wrapper->drawFullNormalizedQuad(), IllegalOperationError);
    // The replacement context is picked up only after the loop has run its pending work. It then
    // needs its own back buffer configuration before use.
    loop->runUntilIdle();
    ctx = gpu->context3D();
    ctx->configureBackBuffer(SIZE, SIZE, 0, false);
    auto fresh = NEBObject::create<NEBContext3D>();
    fresh->init(ctx);
    // Builds the full quad at once, so it exists before the first draw on the new context.
    fresh->handleContextLost();
    EXPECT_NE(fresh->fullNormalizedQuad(), nullptr);
    wrapper = fresh;
    // A new program is acquired because p was uploaded to the lost context.
    auto q = NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_COLOR);
    wrapper->useProgram(q);
    wrapper->setConstantsFromMatrix("vertex", 0, Matrix3D(), true);
    wrapper->setConstantsFromVector("vertex", 4, {0, 0, 1, 1});
    q->setConstantsFromVector("fragment", 0, {1, 0, 0, 1});
    wrapper->clear();
    wrapper->drawFullNormalizedQuad();
    EXPECT_EQ(readBack()->row(3)[3], 0xFFFF0000u);
    EXPECT_NE(wrapper->fullNormalizedQuad(), oldQuad);
}

// The sprites' shared quad belongs to the context that first drew it: a wrapper on a later
// context (an application started again in the same process, or one that never heard of
// the loss) draws it too instead of failing on the gone buffers.
TEST_F(GpuSceneTest, TheSharedQuadIsMadeAgainForALaterContext) {
    // Captures by reference, so the same lambda draws with whichever wrapper is current. It
    // acquires and relinquishes its own program on each call, so no program is carried over from
    // one context to the next.
    const auto drawQuad = [&](double red, double blue) {
        auto p = NEBProgram3D::acquireProgram(NEBShader3D::VERTEX_SHADER_DEFAULT, NEBShader3D::FRAGMENT_SHADER_COLOR);
        wrapper->useProgram(p);
        defaultVertexConstants();
        p->setConstantsFromVector("fragment", 0, {red, 0, blue, 1});
        wrapper->clear();
        wrapper->drawUniformQuad();
        const uint32_t shown = readBack()->row(10)[50];
        wrapper->relinquishProgram(p);
        return shown;
    };
    EXPECT_EQ(drawQuad(1, 0), 0xFFFF0000u);
    auto first = NEBGeometryUtils::getNormalizedQuad();

    gpu->loseContext();
    loop->runUntilIdle();
    ctx = gpu->context3D();
    // Fatal, since the lines below dereference ctx.
    ASSERT_TRUE(ctx);
    ctx->configureBackBuffer(SIZE, SIZE, 0, false);
    // handleContextLost() is deliberately not called here, so drawing the quad must itself notice
    // that its buffers belong to another context.
    wrapper = NEBObject::create<NEBContext3D>();
    wrapper->init(ctx);
    // Starts at 0 so that a throw in the next line also fails the colour check instead of leaving
    // the value unset.
    uint32_t shown = 0;
    EXPECT_NO_THROW(shown = drawQuad(0, 1));
    EXPECT_EQ(shown, 0xFF0000FFu);
    EXPECT_NE(NEBGeometryUtils::getNormalizedQuad(), first);
    // Made once for it: the next sprite shares it.
    auto second = NEBGeometryUtils::getNormalizedQuad();
    EXPECT_EQ(drawQuad(0, 1), 0xFF0000FFu);
    EXPECT_EQ(NEBGeometryUtils::getNormalizedQuad(), second);
}

}  // namespace
