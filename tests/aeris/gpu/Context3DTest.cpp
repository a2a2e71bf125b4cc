/*
 * Drives a GPU drawing context through its calls and checks the resulting pixels, the errors
 * thrown and whether the stage had anything new to show. A typical case sets a program, a colour
 * and a quad through the fixture's helpers, draws, and compares 32-bit ARGB words read back from
 * the context or from the stage's cairo surface. State and resources have to be set before the
 * draw that uses them, and a picture reaches the stage only through present() followed by
 * renderFrame(). The fixture's cases share its context, stage, loop and current vertex buffer; the
 * last case builds its own loop and stage. A context created anew is announced on a later turn, so
 * the loop must run before it is fetched.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <cairo.h>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "support/GpuFixture.h"

using namespace aeris;

namespace {

using Context3DTest = GpuFixture;

TEST_F(Context3DTest, ClearAndReadBackKeepPremultipliedArgb) {
    ctx->clear(0.5, 0.25, 1.0, 1.0);
    auto bmp = readBack();
    // 0.5 and 0.25 of 255 are 127.5 and 63.75, so the expected bytes 0x80 and 0x40 depend on
    // rounding; hence a comparison with some slack.
    EXPECT_TRUE(near(bmp->row(10)[10], 0xFF8040FF));
    ctx->clear(0.25, 0, 0, 0.5);
    // Red 0.25 at alpha 0.5 stays 0x40: the clear colour is taken as already premultiplied.
    // Dividing by alpha would give 0x80, multiplying again 0x20.
    EXPECT_TRUE(near(readBack()->row(0)[0], 0x80400000));
}

TEST_F(Context3DTest, ClipSpaceTopIsRowZeroOfBackBuffer) {
    program(gsa::passVertex(), gsa::colourFragment());
    ctx->clear(0, 0, 0, 1);
    colour(1, 0, 0, 1);
    // Clip-space y from 0 to 1 is the upper half, which is rows 0 to 31 of 64. Rows 31 and 32
    // below pin the exact edge, so a flip or a shift by one row fails.
    ctx->drawTriangles(rect(-1, 0, 1, 1));
    auto bmp = readBack();
    EXPECT_EQ(bmp->row(0)[5], 0xFFFF0000u);
    EXPECT_EQ(bmp->row(31)[5], 0xFFFF0000u);
    EXPECT_EQ(bmp->row(32)[5], 0xFF000000u);
    EXPECT_EQ(bmp->row(63)[5], 0xFF000000u);
}

TEST_F(Context3DTest, TexturedQuadShowsTheBitmapUpright) {
    auto src = std::make_shared<BitmapData>(SIZE, SIZE, true, 0);
    // Red grows with x and blue with y, so a mirrored, flipped or transposed picture shows up.
    // Pixel (40, 17) is 0xFFA00044, and the largest value, 63 * 4 = 252, still fits its byte.
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) src->setPixel32(x, y, 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4));
    src->setPixel32(1, 1, 0x80FF0000);  // a half-transparent pixel round-trips premultiplied
    auto tex = ctx->createTexture(SIZE, SIZE, "bgra", false);
    tex->uploadFromBitmapData(src);
    program(gsa::passVertex(), gsa::textureFragment());
    ctx->setTextureAt(0, tex);
    ctx->clear();
    ctx->drawTriangles(rect(-1, -1, 1, 1));
    auto bmp = readBack();
    // Rows are compared with rows, so both sides are premultiplied. Exact equality holds only if
    // the quad replaces the cleared pixels and each back buffer pixel meets one texel centre.
    for (int y : {0, 1, 17, 63})
        for (int x : {0, 1, 40, 63}) EXPECT_EQ(bmp->row(y)[x], src->row(y)[x]) << x << "," << y;
}

TEST_F(Context3DTest, SamplerFlagsChooseFilterAndWrap) {
    // A 2×2 checker stretched over the back buffer, uv running to 2.
    auto src = std::make_shared<BitmapData>(2, 2, true, 0);
    // White lies on one diagonal and opaque black on the other, so stepping one texel sideways
    // along the top row changes the colour.
    src->setPixel32(0, 0, 0xFFFFFFFF);
    src->setPixel32(1, 1, 0xFFFFFFFF);
    src->setPixel32(1, 0, 0xFF000000);
    src->setPixel32(0, 1, 0xFF000000);
    auto tex = ctx->createTexture(2, 2, "bgra", false);
    tex->uploadFromBitmapData(src);
    // With u running to 2 over 64 columns, column x samples u = (x + 0.5) / 32. Column 2 gives
    // 0.08, the left texel. Column 60 gives 1.89, which clamps to the right texel. Column 40 gives
    // 1.27, which wraps to 0.27, the left texel again.
    struct Case {
        bool linear, repeat;
        int x;
        uint32_t expected;
    } cases[] = {
        {false, false, 2, 0xFFFFFFFF},   // nearest, first texel
        {false, false, 60, 0xFF000000},  // clamped: the right texel all the way
        {false, true, 40, 0xFFFFFFFF},   // repeated: the first texel again
        {true, false, 16, 0xFF787878},   // linear: u 33/64 mixes the texels 47:53
    };
    for (const Case& c : cases) {
        // Filter and wrap are part of the fragment code, so each case needs a program of its own
        // while the texture stays the same.
        program(gsa::passVertex(), gsa::textureFragment(c.linear, c.repeat));
        ctx->setTextureAt(0, tex);
        ctx->clear();
        ctx->drawTriangles(rect(-1, -1, 1, 1, false, 2, 2));
        // Row 2 samples v = 5/64, above the centre of the first texel row. With clamping the
        // linear case therefore mixes only sideways: 0.47 of white is about 0x78, and the slack of
        // 3 covers the filter's precision.
        EXPECT_TRUE(near(readBack()->row(2)[c.x], c.expected, 3)) << c.linear << c.repeat << c.x;
    }
}

TEST_F(Context3DTest, RenderToTextureKeepsPicturesUpright) {
    auto target = ctx->createTexture(SIZE, SIZE, "bgra", true);
    program(gsa::passVertex(), gsa::colourFragment());
    // From here clears and draws go to the texture, until setRenderToBackBuffer() below.
    ctx->setRenderToTexture(target);
    ctx->clear(0, 0, 1, 1);
    colour(1, 0, 0, 1);
    ctx->drawTriangles(rect(-1, 0, 1, 1));  // red over the top half
    ctx->setRenderToBackBuffer();
    program(gsa::passVertex(), gsa::textureFragment());
    ctx->setTextureAt(0, target);
    ctx->clear();
    // The second pass samples what the first one drew. Were only one of the two passes flipped,
    // red would land in row 60 and blue in row 3.
    ctx->drawTriangles(rect(-1, -1, 1, 1));
    auto bmp = readBack();
    EXPECT_EQ(bmp->row(3)[3], 0xFFFF0000u);
    EXPECT_EQ(bmp->row(60)[3], 0xFF0000FFu);
}

// A picture read back from a texture of its own leaves the back buffer, and the picture
// presented from it, as they were.
TEST_F(Context3DTest, ReadBackWhileDrawingIntoATextureTakesTheTexture) {
    program(gsa::passVertex(), gsa::colourFragment());
    ctx->clear(0, 0, 1, 1);
    ctx->present();
    ASSERT_TRUE(stage->renderFrame());
    // Taken after the stage has painted, so that any later change to the count would come from the
    // texture work below.
    const uint64_t shown = ctx->pictureChanges();
    // 128 by 32 against a back buffer of 64 by 64: wider and shorter, so a read-back that used the
    // back buffer's size would be caught.
    auto target = ctx->createTexture(2 * SIZE, SIZE / 2, "bgra", true);
    ctx->setRenderToTexture(target);
    ctx->clear(0, 1, 0, 1);
    colour(1, 0, 0, 1);
    ctx->drawTriangles(rect(-1, 0, 1, 1));  // red over the top half
    // 96 by 32, narrower than the texture but wider than the back buffer. Column 74, checked
    // below, exists only in the texture.
    auto picture = std::make_shared<BitmapData>(3 * SIZE / 2, SIZE / 2, true, 0);
    ctx->drawToBitmapData(picture);
    EXPECT_EQ(picture->row(2)[SIZE + 10], 0xFFFF0000u) << "past the back buffer's width";
    EXPECT_EQ(picture->row(SIZE / 2 - 1)[3], 0xFF00FF00u);
    ctx->setRenderToBackBuffer();
    EXPECT_EQ(ctx->backBufferWidth(), SIZE);
    EXPECT_EQ(ctx->pictureChanges(), shown);
    EXPECT_FALSE(stage->renderFrame()) << "the stage still shows the presented picture";
    // The blue clear was presented before the texture work and must still be in the back buffer.
    EXPECT_EQ(readBack()->row(20)[20], 0xFF0000FFu);
}

TEST_F(Context3DTest, BackCullingKeepsClockwiseTriangles) {
    program(gsa::passVertex(), gsa::colourFragment());
    colour(0, 1, 0, 1);
    ctx->setCulling("back");
    // The same quad is drawn in both windings. The reversed one is culled, so the black of the
    // clear stays.
    for (bool reversed : {false, true}) {
        ctx->clear(0, 0, 0, 1);
        ctx->drawTriangles(rect(-1, -1, 1, 1, reversed));
        EXPECT_EQ(readBack()->row(30)[30], reversed ? 0xFF000000u : 0xFF00FF00u) << reversed;
    }
}

TEST_F(Context3DTest, BlendFactorsAndScissor) {
    program(gsa::passVertex(), gsa::colourFragment());
    ctx->clear(0, 0, 1, 1);
    ctx->setBlendFactors("one", "oneMinusSourceAlpha");
    // The colour is premultiplied, as the factors expect: red is 0.5 + 0 * 0.5, blue 0 + 1 * 0.5
    // and alpha 0.5 + 1 * 0.5, giving 0xFF800080 over the opaque blue.
    colour(0.5, 0, 0, 0.5);
    // The rectangle counts from the top left. Measured from the bottom, as GL does, it would cover
    // rows 48 to 63 and miss row 5. Row 20 lies below it and column 40 to its right, so both keep
    // the blue.
    ctx->setScissorRectangle(Rectangle(0, 0, 32, 16));
    ctx->drawTriangles(rect(-1, -1, 1, 1));
    auto bmp = readBack();
    EXPECT_TRUE(near(bmp->row(5)[5], 0xFF800080));
    EXPECT_EQ(bmp->row(20)[5], 0xFF0000FFu);
    EXPECT_EQ(bmp->row(5)[40], 0xFF0000FFu);
}

TEST_F(Context3DTest, DepthTestKeepsTheNearerQuad) {
    // The last argument asks for the depth buffer, without which the comparisons below would have
    // nothing to test against.
    ctx->configureBackBuffer(SIZE, SIZE, 0, true);
    program(gsa::passVertex(), gsa::colourFragment());
    // Draws a full quad at depth z from a buffer of its own, three numbers to a vertex.
    auto quad = [&](double z) {
        auto vb = ctx->createVertexBuffer(4, 3);
        vb->uploadFromVector({-1, 1, z, 1, 1, z, 1, -1, z, -1, -1, z}, 0, 4);
        ctx->setVertexBufferAt(0, vb, 0, "float3");
        // The vertex program also reads attribute 1, and a draw with it unset is refused. The
        // colour fragment has no use for it, so the position data serves as filler.
        ctx->setVertexBufferAt(1, vb, 0, "float2");
        auto ib = ctx->createIndexBuffer(6);
        ib->uploadFromVector({0, 1, 3, 1, 2, 3}, 0, 6);
        ctx->drawTriangles(ib);
    };
    for (const char* mode : {"less", "always"}) {
        ctx->setDepthTest(true, mode);
        // Clearing in each round drops the depth left by the round before, so the red quad starts
        // against an empty buffer.
        ctx->clear(0, 0, 0, 1);
        colour(1, 0, 0, 1);
        quad(0.5);
        colour(0, 1, 0, 1);
        quad(0.8);  // farther: hidden unless the test always passes
        // With "less", 0.8 is not below the stored 0.5 and green is rejected. With "always" the
        // order of drawing decides and green wins.
        EXPECT_EQ(readBack()->row(9)[9], std::string(mode) == "less" ? 0xFFFF0000u : 0xFF00FF00u) << mode;
    }
}

// A clear resets depth even while depth writes are off, and leaves them off.
TEST_F(Context3DTest, ClearResetsDepthAndKeepsDepthWritesOff) {
    ctx->configureBackBuffer(SIZE, SIZE, 0, true);
    program(gsa::passVertex(), gsa::colourFragment());
    // One index buffer serves all three quads; only the vertices and the colour differ between
    // them.
    auto ib = ctx->createIndexBuffer(6);
    ib->uploadFromVector({0, 1, 3, 1, 2, 3}, 0, 6);
    auto quad = [&](double z, double r, double g, double b) {
        auto vb = ctx->createVertexBuffer(4, 3);
        vb->uploadFromVector({-1, 1, z, 1, 1, z, 1, -1, z, -1, -1, z}, 0, 4);
        ctx->setVertexBufferAt(0, vb, 0, "float3");
        ctx->setVertexBufferAt(1, vb, 0, "float2");
        colour(r, g, b, 1);
        ctx->drawTriangles(ib);
    };
    ctx->setDepthTest(true, "less");
    ctx->clear(0, 0, 0, 1);
    // Leaves depth 0.5 behind, with writes still on.
    quad(0.5, 1, 0, 0);
    ctx->setDepthTest(false, "less");
    // GL's own clear obeys the depth mask, so with writes off it would leave the 0.5 in place. The
    // context has to lift the mask for the clear and put it back afterwards.
    ctx->clear(0, 0, 0, 1);
    quad(0.8, 0, 1, 0);  // drawn only if the clear reset the depth the red quad left
    quad(0.9, 0, 0, 1);  // drawn only if the green quad wrote no depth
    // Blue proves both halves. Had the depth survived the clear, both later quads would fail
    // against 0.5 and leave black; had the green quad written 0.8, blue at 0.9 would fail and
    // leave green.
    EXPECT_EQ(readBack()->row(9)[9], 0xFF0000FFu);
}

// Plain GL work between draws may point the vertex arrays elsewhere: the next draw sets
// its own again, though they are the same as the draw before.
TEST_F(Context3DTest, DrawAfterPlainGlWorkSetsItsVertexInputsAgain) {
    program(gsa::passVertex(), gsa::colourFragment());
    ctx->clear(0, 0, 0, 1);
    colour(1, 0, 0, 1);
    auto ib = rect(-1, 0, 1, 1);
    ctx->drawTriangles(ib);
    ctx->runWithContext([] {
        // A quad off the target: what the draw below reads unless it sets its inputs again.
        static const float away[] = {5, 5, 6, 5, 6, 6, 5, 6};
        // With no buffer bound, the pointer given next is an address in the program's memory, not
        // an offset into a buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // GL keeps the address, not the numbers, which is why the array is static: it must outlive
        // this lambda.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, away);
        glDisableVertexAttribArray(1);
    });
    colour(0, 1, 0, 1);
    // Only the colour has changed since the first draw. If the vertex inputs were taken as still
    // set, the quad at 5 to 6 would fall outside clip space and the pixel would stay red.
    ctx->drawTriangles(ib);
    EXPECT_EQ(readBack()->row(5)[5], 0xFF00FF00u);
}

// Calls reach the driver in batches: what a queued draw uses stays until it has drawn,
// and what was refused at the call never reaches the driver.
TEST_F(Context3DTest, QueuedDrawsKeepWhatIsDisposedAfterThem) {
    auto src = std::make_shared<BitmapData>(SIZE, SIZE, true, 0xFF0000FF);
    auto tex = ctx->createTexture(SIZE, SIZE, "bgra", false);
    tex->uploadFromBitmapData(src);
    auto p = program(gsa::passVertex(), gsa::textureFragment());
    ctx->setTextureAt(0, tex);
    ctx->clear();
    auto ib = rect(-1, -1, 1, 1);
    ctx->drawTriangles(ib);
    // Nothing has been read back since the draw, so it may still be queued when its texture,
    // indices, vertices and program are disposed.
    tex->dispose();
    ib->dispose();
    vertices->dispose();
    p->dispose();
    // The read-back needs the queued work done, and the draw must still find all four objects as
    // they were.
    EXPECT_EQ(readBack()->row(5)[5], 0xFF0000FFu);
    EXPECT_THROW(ctx->drawTriangles(ib), IllegalOperationError);
    EXPECT_THROW(ctx->setTextureAt(0, tex), IllegalOperationError);
    ctx->setEnableErrorChecking(true);
    EXPECT_THROW(ctx->setBlendFactors("one", "sideways"), ArgumentError);
    // The refused blend factors must leave nothing behind in the queue: this clear, run with error
    // checking on, still comes through as green.
    ctx->clear(0, 1, 0, 1);
    ctx->setEnableErrorChecking(false);
    EXPECT_EQ(readBack()->row(5)[5], 0xFF00FF00u);
}

// An unchanged bitmap is not sent again, but a changed one is, and so is the same one
// after the texture was drawn into.
TEST_F(Context3DTest, UploadsFollowTheBitmapsPixels) {
    auto src = std::make_shared<BitmapData>(SIZE, SIZE, true, 0xFF0000FF);
    auto tex = ctx->createTexture(SIZE, SIZE, "bgra", false);
    program(gsa::passVertex(), gsa::textureFragment());
    ctx->setTextureAt(0, tex);
    auto ib = rect(-1, -1, 1, 1);
    // Draws the texture over the whole back buffer and returns pixel (5, 5), the one that is
    // changed below.
    auto shown = [&] {
        ctx->clear();
        ctx->drawTriangles(ib);
        return readBack()->row(5)[5];
    };
    tex->uploadFromBitmapData(src);
    EXPECT_EQ(shown(), 0xFF0000FFu);
    tex->uploadFromBitmapData(src);
    EXPECT_EQ(shown(), 0xFF0000FFu);
    // Same bitmap object, new pixels: an upload that compared only the object would skip this and
    // leave blue.
    src->setPixel32(5, 5, 0xFFFF0000);
    tex->uploadFromBitmapData(src);
    EXPECT_EQ(shown(), 0xFFFF0000u);
    // A texture bound for sampling may not be the target of a draw as well, so it is taken off its
    // slot before it becomes the target.
    ctx->setTextureAt(0, nullptr);
    ctx->setRenderToTexture(tex);
    ctx->clear(0, 1, 0, 1);
    ctx->setRenderToBackBuffer();
    ctx->setTextureAt(0, tex);
    EXPECT_EQ(shown(), 0xFF00FF00u);
    // The bitmap has not changed since its last upload, but the texture has: it is green now.
    // Skipping on the bitmap alone would leave it green instead of red.
    tex->uploadFromBitmapData(src);
    EXPECT_EQ(shown(), 0xFFFF0000u);
}

TEST_F(Context3DTest, PresentPaintsUnderTheDisplayList) {
    stage->setColor(0x00FF00);
    auto shape = std::make_shared<Shape>();
    shape->graphics().beginFill(0xFFFFFF);
    shape->graphics().drawRect(0, 0, 8, 8);
    shape->graphics().endFill();
    stage->addChild(shape);
    // The layer starts at stage column 16, so stage column 20 shows back buffer column 4, while
    // column 10 lies outside it.
    gpu->setX(16);
    program(gsa::passVertex(), gsa::colourFragment());
    ctx->clear(0, 0, 0, 0);
    colour(1, 0, 0, 1);
    ctx->drawTriangles(rect(-1, 0, 1, 1));  // red top half, transparent bottom
    ctx->present();
    stage->renderFrame();
    cairo_surface_t* s = stage->surface();
    // The stride is in bytes, so the row is found on the byte pointer before the cast to 32-bit
    // pixels.
    auto px = [&](int x, int y) {
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
    };
    EXPECT_EQ(px(2, 2), 0xFFFFFFFFu);    // display list on top
    EXPECT_EQ(px(10, 10), 0xFF00FF00u);  // left of the GPU layer: stage colour
    EXPECT_EQ(px(20, 10), 0xFFFF0000u);  // GPU layer over the stage colour
    EXPECT_EQ(px(20, 50), 0xFF00FF00u);  // transparent GPU pixels show the stage colour
    gpu->setVisible(false);
    // Hiding the layer needs no new present(): the next paint alone must drop its pixels and show
    // the stage colour.
    stage->renderFrame();
    EXPECT_EQ(px(20, 10), 0xFF00FF00u);
}

// The stage fetches a presented picture only when it paints: drawing the next frame, or
// a new back buffer, before that must not change what it shows.
TEST_F(Context3DTest, TheStageShowsThePictureAsPresented) {
    cairo_surface_t* s = stage->surface();
    auto shown = [&] {
        stage->renderFrame();
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                           20 * cairo_image_surface_get_stride(s))[20];
    };
    ctx->clear(1, 0, 0, 1);
    ctx->present();
    // Drawn but not presented: the back buffer is blue while the stage still owes the red picture,
    // which it has not fetched yet.
    ctx->clear(0, 0, 1, 1);
    EXPECT_EQ(shown(), 0xFFFF0000u);
    EXPECT_EQ(readBack()->row(20)[20], 0xFF0000FFu);
    ctx->present();
    // Reading back between present() and the paint must neither use up the presented picture nor
    // change it.
    EXPECT_EQ(readBack()->row(20)[20], 0xFF0000FFu);
    EXPECT_EQ(shown(), 0xFF0000FFu);
    ctx->clear(0, 1, 0, 1);
    ctx->present();
    // A back buffer of another size replaces the one the green picture was drawn in, before the
    // stage has painted it.
    ctx->configureBackBuffer(SIZE / 2, SIZE / 2, 0, false);
    EXPECT_EQ(shown(), 0xFF00FF00u);
}

// A program at rest draws the same frame over and over: one like the frame shown leaves the
// stage (and the window) with nothing to show again, and a bitmap it was copied into as it is;
// any change to what is drawn, or to what it is drawn from, shows.
TEST_F(Context3DTest, AFrameLikeTheShownOneIsNotShownAgain) {
    auto quad = rect(-1, -1, 1, 1);
    auto flat = program(gsa::passVertex(), gsa::colourFragment());
    auto textured = ctx->createProgram();
    textured->upload(gsa::passVertex(), gsa::textureFragment());
    auto tex = ctx->createTexture(SIZE, SIZE, "bgra", false);
    // Makes a new bitmap at each call, so two uploads or copies never share an object.
    auto filled = [](uint32_t argb) { return std::make_shared<BitmapData>(SIZE, SIZE, true, argb); };
    tex->uploadFromBitmapData(filled(0xFF0000FF));
    auto intoTexture = ctx->createTexture(SIZE, SIZE, "bgra", true);
    double red = 1;
    bool sampled = false, drawnInto = false;
    // Issues one frame's calls. The flags and the red value are captured by reference, so the
    // steps below alter the frame by setting them.
    auto draw = [&] {
        // This pass goes into a texture that the picture does not sample, so the visible pixels
        // stay the same and only the work asked for differs.
        if (drawnInto) {
            ctx->setProgram(flat);
            ctx->setRenderToTexture(intoTexture);
            ctx->clear(0, 0, 0, 1);
            ctx->setRenderToBackBuffer();
        }
        ctx->setProgram(sampled ? textured : flat);
        if (sampled) ctx->setTextureAt(0, tex);
        // Clearing the whole back buffer makes the frame independent of the one before, a
        // condition for calling two frames alike.
        ctx->clear(0, 0, 0, 1);
        colour(red, 0, 0, 1);
        ctx->drawTriangles(quad);
    };
    cairo_surface_t* s = stage->surface();
    // Returns whether the stage had anything to paint, along with the pixel at (20, 20). The pixel
    // is checked on a skipped frame too, as the old picture must stay.
    auto frame = [&] {
        draw();
        ctx->present();
        const bool shown = stage->renderFrame();
        const uint32_t pixel =
            reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + 20 * cairo_image_surface_get_stride(s))[20];
        return std::pair{shown, pixel};
    };
    EXPECT_EQ(frame(), std::pair(true, 0xFFFF0000u));
    EXPECT_EQ(frame(), std::pair(false, 0xFFFF0000u));
    red = 0;
    EXPECT_EQ(frame(), std::pair(true, 0xFF000000u));
    sampled = true;
    EXPECT_EQ(frame(), std::pair(true, 0xFF0000FFu));
    EXPECT_EQ(frame(), std::pair(false, 0xFF0000FFu));
    // The draw calls stay as they were and only the texture's contents change, which has to count
    // as a new frame.
    tex->uploadFromBitmapData(filled(0xFF00FF00));
    EXPECT_EQ(frame(), std::pair(true, 0xFF00FF00u));
    // The same program object with new code draws something else: red as blue.
    sampled = false;
    red = 1;
    EXPECT_EQ(frame(), std::pair(true, 0xFFFF0000u));
    flat->upload(gsa::passVertex(),
                 gsa::Program(true).op(gsa::MOV, {gsa::dst(gsa::OUT, 0), gsa::src(gsa::VC, 0, 0xC6)}).bytes);
    EXPECT_EQ(frame(), std::pair(true, 0xFF0000FFu));
    flat->upload(gsa::passVertex(), gsa::colourFragment());
    sampled = true;
    red = 0;
    // What a texture holds once drawn into is not all in the work asked for.
    drawnInto = true;
    // Checked twice: a frame with a pass into a texture counts as new even when the one before it
    // was the same.
    EXPECT_TRUE(frame().first);
    EXPECT_TRUE(frame().first);
    drawnInto = false;
    // The first frame without the pass differs from the last one shown; the second repeats it and
    // is skipped.
    EXPECT_TRUE(frame().first);
    EXPECT_FALSE(frame().first);
    // A frame that does not clear the whole back buffer draws over what was there.
    ctx->setScissorRectangle(Rectangle(0, 0, 8, 8));
    // With the scissor at 8 by 8 the clear leaves the rest of the buffer alone, so the result
    // depends on earlier frames and equal calls prove nothing.
    EXPECT_TRUE(frame().first);
    EXPECT_TRUE(frame().first);
    ctx->setScissorRectangle(std::nullopt);
    EXPECT_TRUE(frame().first);

    auto copy = filled(0);
    // Draws a frame and copies it, reporting whether the copy wrote to the bitmap. The version is
    // taken just before the copy, so a change made by the caller beforehand is not counted.
    auto copied = [&] {
        draw();
        const uint64_t before = copy->version();
        ctx->drawToBitmapData(copy);
        return std::pair{copy->version() != before, copy->row(20)[20]};
    };
    EXPECT_EQ(copied(), std::pair(true, 0xFF00FF00u));
    EXPECT_EQ(copied(), std::pair(false, 0xFF00FF00u));
    // The frame stays the same but the bitmap no longer holds it, so the copy must be made again
    // and overwrite the white pixel.
    copy->setPixel32(20, 20, 0xFFFFFFFF);
    EXPECT_EQ(copied(), std::pair(true, 0xFF00FF00u));
    // This bitmap has never received the frame, so it must be filled although the frame equals the
    // last one copied.
    auto other = filled(0);
    draw();
    ctx->drawToBitmapData(other);
    EXPECT_EQ(other->row(20)[20], 0xFF00FF00u);
    sampled = false;
    red = 1;
    EXPECT_EQ(copied(), std::pair(true, 0xFFFF0000u));
}

TEST_F(Context3DTest, LostContextRefusesOldObjectsAndComesBack) {
    auto program1 = program(gsa::passVertex(), gsa::colourFragment());
    auto ib = rect(-1, -1, 1, 1);
    auto tex = ctx->createTexture(4, 4, "bgra", false);
    int created = 0;
    gpu->addEventListener(GpuStage::CONTEXT3D_CREATE, [&](const std::shared_ptr<Event>&) { ++created; });
    // Keeps the lost context reachable, both to check that it refuses work and to compare it with
    // its successor.
    auto old = ctx;
    gpu->loseContext();
    EXPECT_EQ(old->driverInfo(), "Disposed");
    EXPECT_THROW(old->clear(), IllegalOperationError);
    EXPECT_THROW(ib->uploadFromVector({0, 1, 2}, 0, 3), IllegalOperationError);
    EXPECT_THROW(tex->uploadFromBitmapData(std::make_shared<BitmapData>(4, 4)), IllegalOperationError);
    EXPECT_THROW(program1->upload(gsa::passVertex(), gsa::colourFragment()), IllegalOperationError);
    // The loss takes effect at once, but the new context is announced only when the loop runs.
    EXPECT_EQ(created, 0);
    loop->runUntilIdle();
    EXPECT_EQ(created, 1);
    ctx = gpu->context3D();
    ASSERT_NE(ctx, old);
    EXPECT_NE(ctx->driverInfo(), "Disposed");
    // Textures belong to the context that made them: the new one refuses this one, though it was
    // never disposed by hand.
    EXPECT_THROW(ctx->setTextureAt(0, tex), IllegalOperationError);
    // The back buffer, program, colour and geometry are all set afresh, since those made before
    // belong to the lost context.
    ctx->configureBackBuffer(SIZE, SIZE, 0, false);
    program(gsa::passVertex(), gsa::colourFragment());
    colour(0, 0, 1, 1);
    ctx->clear();
    ctx->drawTriangles(rect(-1, -1, 1, 1));
    EXPECT_EQ(readBack()->row(1)[1], 0xFF0000FFu);
    // Passing false asks for no replacement, so the count stays at 1 after the loop has run.
    ctx->dispose(false);
    loop->runUntilIdle();
    EXPECT_EQ(created, 1);
}

TEST_F(Context3DTest, DrawsThatWouldReadOutsideAreRefused) {
    program(gsa::passVertex(), gsa::colourFragment());
    auto ib = rect(-1, -1, 1, 1);
    auto far = ctx->createIndexBuffer(3);
    // The quad has four vertices, 0 to 3, so index 4 is one past the end.
    far->uploadFromVector({0, 1, 4}, 0, 3);
    EXPECT_THROW(ctx->drawTriangles(far), RangeError);
    // Two triangles from index 3 need indices up to 8, and the buffer holds six.
    EXPECT_THROW(ctx->drawTriangles(ib, 3, 2), RangeError);
    EXPECT_THROW(ctx->drawTriangles(ib, -1), RangeError);
    // Indices are 16 bits wide, so 65535 is the largest that fits.
    EXPECT_THROW(far->uploadFromVector({70000}, 0, 1), RangeError);
    // The quad's vertices take four numbers each: three are too few for one vertex. In the next
    // line, two vertices starting at 3 would end at 5 of 4.
    EXPECT_THROW(vertices->uploadFromVector({1, 2, 3}, 0, 1), RangeError);
    EXPECT_THROW(vertices->uploadFromVector(std::vector<double>(8, 0), 3, 2), RangeError);
    // A float2 at offset 3 needs numbers 3 and 4, but a vertex ends at 3.
    EXPECT_THROW(ctx->setVertexBufferAt(0, vertices, 3, "float2"), RangeError);
    ctx->setVertexBufferAt(1, nullptr);
    EXPECT_THROW(ctx->drawTriangles(ib), Error);
    program(gsa::passVertex(), gsa::textureFragment());
    // Attribute 1 is restored first, so that the missing texture is the only reason left to refuse
    // the draw.
    ctx->setVertexBufferAt(1, vertices, 2, "float2");
    EXPECT_THROW(ctx->drawTriangles(ib), Error);  // no texture at fs0
    auto target = ctx->createTexture(SIZE, SIZE, "bgra", true);
    ctx->setTextureAt(0, target);
    ctx->setRenderToTexture(target);
    // The texture would be read and written by the same draw, which GL leaves undefined.
    EXPECT_THROW(ctx->drawTriangles(ib), Error);
    // 300 is not a power of two; the next line has a valid size and fails on the format name.
    EXPECT_THROW(ctx->createTexture(300, 256, "bgra", false), ArgumentError);
    EXPECT_THROW(ctx->createTexture(256, 256, "rgba", false), ArgumentError);
    // Eight numbers fill two registers, 27 and 28, and the fragment bank ends at 27.
    EXPECT_THROW(ctx->setProgramConstantsFromVector("fragment", 27, std::vector<double>(8, 0)), RangeError);
    EXPECT_THROW(ctx->setProgramConstantsFromVector("pixel", 0, {0, 0, 0, 0}), ArgumentError);
    EXPECT_THROW(ctx->setBlendFactors("one", "half"), ArgumentError);
}

TEST_F(Context3DTest, MalformedProgramsAreRefusedBeforeTheDriver) {
    // A valid program is the base: each helper copies it and changes one byte, so a case has a
    // single thing wrong with it.
    auto good = gsa::colourFragment();
    auto withOpcode = [&](uint8_t op) {
        auto b = good;
        b[7] = op;
        return b;
    };
    auto withByte = [&](size_t at, uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> fragment;
        const char* message;
    } cases[] = {
        {"empty", {}, "A program to upload is empty."},
        {"bad tag", withByte(0, 0xA2), "The fragment program is not valid: the header is not a GSA header."},
        {"wrong kind", withByte(6, 0), "The fragment program is not valid: it is marked as a vertex program."},
        {"short record", std::vector<uint8_t>(good.begin(), good.end() - 1),
         "The fragment program is not valid: its last instruction is cut short."},
        {"unknown opcode", withOpcode(0x2C), "The fragment program is not valid: unknown opcode 44 in instruction 1."},
        {"unknown register", withByte(19, 9),
         "The fragment program is not valid: unknown register type 9 in instruction 1."},
        {"constant out of bank", withByte(15, 28),
         "The fragment program is not valid: register index 28 is beyond its bank of 28 in instruction 1."},
        {"sampler as source", withByte(19, 5),
         "The fragment program is not valid: register type 5 cannot be read in instruction 1."},
        {"attribute in fragment", withByte(19, 0),
         "The fragment program is not valid: unknown register type 0 in instruction 1."},
        {"no write mask", withByte(13, 0), "The fragment program is not valid: bad write mask in instruction 1."},
    };
    auto p = ctx->createProgram();
    for (const Case& c : cases) {
        try {
            // The vertex program is valid throughout, so the refusal comes from the fragment code.
            // The full message is compared, which makes its wording and instruction number part of
            // what is tested.
            p->upload(gsa::passVertex(), c.fragment);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
    // The driver cannot sample in a vertex program: refused with the others, not as its log.
    auto texVertex = gsa::Program(false)
                         .op(gsa::MOV, {gsa::dst(gsa::OUT, 0), gsa::src(gsa::VA, 0)})
                         .op(gsa::TEX, {gsa::dst(gsa::VT, 0), gsa::src(gsa::VA, 1), gsa::sampler(0)})
                         .bytes;
    try {
        // Here the fragment program is the valid one. The tex follows a mov, hence instruction 2
        // in the message.
        p->upload(texVertex, good);
        ADD_FAILURE() << "tex in a vertex program was accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The vertex program is not valid: tex is only for fragment programs in instruction 2.");
    }
    // The same object took all the refused uploads, and none of them may leave it marked as
    // holding a program.
    EXPECT_FALSE(p->uploaded());
}

TEST_F(Context3DTest, TheLossKeyDropsTheContext) {
    auto old = ctx;
    stage->keyDown(GpuStage::LOSE_CONTEXT_KEY, 0, {true, true, false, false});  // no Alt: nothing
    EXPECT_FALSE(old->isDisposed());
    // The third flag is Alt, the only difference from the call above. The context is lost within
    // the call; its replacement needs the loop.
    stage->keyDown(GpuStage::LOSE_CONTEXT_KEY, 0, {true, true, true, false});
    EXPECT_EQ(old->driverInfo(), "Disposed");
    loop->runUntilIdle();
    EXPECT_NE(gpu->context3D(), old);
    EXPECT_FALSE(gpu->context3D()->isDisposed());
}

TEST(GpuStageTest, RequestAnswersOnALaterTurn) {
    MainLoop::Scope loop{MainLoop::createVirtual()};
    auto stage = Stage::create(8, 8);
    auto layers = gpuStages(stage);
    ASSERT_EQ(layers.size(), 1u);
    // Asking again returns the same layer, not a new one.
    EXPECT_EQ(gpuStages(stage)[0], layers[0]);
    bool created = false;
    layers[0]->addEventListener(GpuStage::CONTEXT3D_CREATE, [&](const std::shared_ptr<Event>&) { created = true; });
    layers[0]->requestContext3D();
    // The request only schedules the answer: the listener must not be called from inside
    // requestContext3D().
    EXPECT_FALSE(created);
    loop->runUntilIdle();
    EXPECT_TRUE(created);
    ASSERT_TRUE(layers[0]->context3D());
    EXPECT_NE(layers[0]->context3D()->driverInfo().find("OpenGL ES"), std::string::npos);
}

}  // namespace
