// Command sequences: the format's worked bytes, each command's refusals with nothing
// performed, hostile byte streams, asynchronous runs and the banded read-back.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "GLFixture.h"
#include "codec/Thread.h"

using namespace extension::native;
using namespace extension::native::test;

namespace {

std::vector<std::uint8_t> hex(std::initializer_list<int> bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Works on the engine directly, without the runtime. Each test starts with a GL context and a 16 x
// 16 filter; `run` feeds it a command stream and returns the result code, and the tests then look
// at the filter's fields or at the pixels that command 132 left in `readBackBuffer`. Filter state
// carries over from one run to the next, so cases that must not influence each other call `fresh`
// in between.
class GLSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gl.createContext(), 0) << "no GL ES context";
        fresh();
    }
    // Creating a filter replaces the present one, which brings back the default state the tests
    // count on: 4 vertices, a draw range of 0 to 4 and no textures from before.
    void fresh(std::uint32_t w = 16, std::uint32_t h = 16, const char* fragment = kGLColourMatrixShader) {
        ASSERT_EQ(gl.createFilter(w, h, kGLVertexShader, fragment), 0) << gl.shaderInfoLog();
    }
    // Runs bytes from an allocation of exactly their size, so ASan sees any read beyond.
    int run(const std::vector<std::uint8_t>& bytes) {
        // A vector may own more memory than its size, which could hide a read past the end. An
        // empty stream still gets a valid pointer, with size 0.
        auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        return gl.executeSequence({exact.get(), bytes.size()});
    }
    // A constant colour from the colour-matrix shader.
    GLBytes constant(float r, float g, float b, float a) {
        GLBytes s;
        // An all-zero matrix cancels whatever the texture holds, so the offset alone becomes the
        // colour. The operands are name, dimension 4, one matrix, then the value list, which
        // `floats` starts with its count of 16.
        s.u32(3).text("u_matrix").i32(4).u32(1).floats(std::vector<float>(16, 0));
        s.u32(2).text("u_offset").i32(4).floats({r, g, b, a});
        return s;
    }
    // Needs an earlier run that got as far as command 132, since the buffer must hold at least
    // four bytes. They come in the order red, green, blue, alpha.
    std::vector<int> firstPixel() const {
        const auto& b = gl.filter->readBackBuffer;
        return {b[0], b[1], b[2], b[3]};
    }

    ECGLContextData gl;
};

TEST_F(GLSequenceTest, WorkedBytesRunAndTheReadBackBufferIsKept) {
    EXPECT_EQ(run({}), kECGLResultErrorWrongParam);
    EXPECT_EQ(run(hex({0x80, 0, 0, 0})), 0);  // Draw alone
    const auto clearDrawGet = hex({0x81, 0, 0, 0, 0x07, 0, 0, 0, 0x80, 0, 0, 0, 0x84, 0, 0, 0});
    GLBytes setup = constant(1, 0, 0, 1);
    ASSERT_EQ(run(setup.bytes), 0);
    // This stream sets no uniforms; the red it reads back shows that those of the setup run are
    // still in force.
    ASSERT_EQ(run(clearDrawGet), 0);
    ASSERT_EQ(gl.filter->readBackBuffer.size(), 16u * 16 * 4);
    EXPECT_EQ(firstPixel(), (std::vector<int>{255, 0, 0, 255}));
    const auto* kept = gl.filter->readBackBuffer.data();
    EXPECT_EQ(run(clearDrawGet), 0);
    // The same address after a second read-back means the buffer was reused and not allocated
    // again.
    EXPECT_EQ(gl.filter->readBackBuffer.data(), kept);
    // SetParamFloat("u", 0.5) and SetRenderTarget(-1) as the format spells them.
    EXPECT_EQ(run(hex({0x01, 0, 0, 0, 0x75, 0, 0, 0, 0, 0, 0, 0x3F})), 0);
    EXPECT_EQ(run(hex({0x21, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})), 0);
    // Four letters already fill a word, but the terminator needs another one: 4 bytes of opcode, 8
    // of text and 4 of value make 16.
    EXPECT_EQ(GLBytes().u32(1).text("abcd").f32(0.5f).bytes,
              hex({1, 0, 0, 0, 0x61, 0x62, 0x63, 0x64, 0, 0, 0, 0, 0, 0, 0, 0x3F}));
}

TEST_F(GLSequenceTest, RefusedCommandsEndTheRunBeforeDoingAnything) {
    // Each case: commands that apply, then one refused; the draw mode set before it stays.
    const struct {
        const char* what;
        // Many cases lie just past a limit. With 4 vertices, 2 components need 8 values, so 7 are
        // refused, and the range 3 + 2 ends at 5. The range 0xFFFFFFFF + 2 would wrap to 1 in 32
        // bits and look valid, so the check must not rely on that sum.
        GLBytes refused;
        // Raw bytes put after `refused`, for streams that end in the middle of a word; `GLBytes`
        // itself writes whole words only.
        std::vector<std::uint8_t> tail = {};
    } cases[] = {
        {"draw mode 9", GLBytes().u32(10).i32(9)},
        {"draw mode -1", GLBytes().u32(10).i32(-1)},
        {"opcode 0", GLBytes().u32(0)},
        {"opcode 12", GLBytes().u32(12)},
        {"opcode 31", GLBytes().u32(31)},
        {"opcode 34", GLBytes().u32(34)},
        {"opcode 65", GLBytes().u32(65)},
        {"opcode 127", GLBytes().u32(127)},
        {"opcode 133", GLBytes().u32(133)},
        {"opcode -1", GLBytes().u32(0xFFFFFFFFu)},
        {"float multi with 3 components of 4 values", GLBytes().u32(2).text("u").i32(3).floats({1, 2, 3, 4})},
        {"int multi with 0 components", GLBytes().u32(5).text("u").i32(0).u32(0)},
        {"matrix 4 x 4 of 15 values", GLBytes().u32(3).text("u").i32(4).u32(1).floats(std::vector<float>(15))},
        {"matrix dimension 5", GLBytes().u32(3).text("u").i32(5).u32(1).floats(std::vector<float>(25))},
        {"matrix count 0", GLBytes().u32(3).text("u").i32(2).u32(0).floats({})},
        {"vertex count 0", GLBytes().u32(6).u32(0)},
        {"vertex count beyond a GL count", GLBytes().u32(6).u32(0x80000000u)},
        {"attribute 8", GLBytes().u32(7).u32(8).u32(2).floats(std::vector<float>(8))},
        {"components 0", GLBytes().u32(7).u32(0).u32(0).floats({})},
        {"seven values for 2 x 4", GLBytes().u32(7).u32(0).u32(2).floats(std::vector<float>(7))},
        {"clear attribute 8", GLBytes().u32(8).u32(8)},
        {"range 3 + 2 of 4", GLBytes().u32(9).u32(3).u32(2)},
        {"range wrapping around", GLBytes().u32(9).u32(0xFFFFFFFFu).u32(2)},
        {"enable attribute 8", GLBytes().u32(11).u32(8).i32(1)},
        {"enable an attribute without data", GLBytes().u32(11).u32(5).i32(1)},
        {"main texture 3", GLBytes().u32(32).u32(3)},
        {"render target 3", GLBytes().u32(33).i32(3)},
        {"program slot 64", GLBytes().u32(64).u32(64)},
        {"empty program slot", GLBytes().u32(64).u32(9)},
        {"cut inside a string", GLBytes().u32(1).u32(0x61616161)},
        {"padding beyond the end", GLBytes().u32(1), {0x61, 0x61, 0x61, 0x61, 0x61, 0}},
        {"cut inside a value list", GLBytes().u32(7).u32(0).u32(2).u32(8).f32(1).f32(2)},
        {"list count beyond the bytes", GLBytes().u32(2).text("u").i32(1).u32(0xFFFFFFFFu).f32(1)},
        {"cut inside an operand", GLBytes().u32(9).u32(1)},
        {"trailing bytes", GLBytes(), {0x80, 0}},
    };
    for (const auto& c : cases) {
        fresh();
        GLBytes s;
        // A valid command goes first to show that a refusal does not undo what ran before it.
        s.u32(10).i32(6);  // SetDrawMode(triangles) applies
        std::vector<std::uint8_t> bytes = s.bytes;
        bytes.insert(bytes.end(), c.refused.bytes.begin(), c.refused.bytes.end());
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        // Copied before the run, so that a refused attribute command that had already touched the
        // array would be noticed.
        std::vector<float> before = gl.filter->vertexAttribData[0];
        EXPECT_EQ(run(bytes), kECGLResultErrorWrongParam) << c.what;
        // The stream has its own numbering of draw modes: 6 there is stored as GL_TRIANGLES.
        EXPECT_EQ(gl.filter->drawMode, unsigned(GL_TRIANGLES)) << c.what;
        EXPECT_EQ(gl.filter->vertexCount, 4u) << c.what;
        EXPECT_EQ(gl.filter->drawFirst, 0u) << c.what;
        EXPECT_EQ(gl.filter->drawCount, 4u) << c.what;
        EXPECT_EQ(gl.filter->vertexAttribData[0], before) << c.what;
    }
}

TEST_F(GLSequenceTest, CommandsChangeTheFilterAsTheyRun) {
    GLBytes s;
    s.u32(1).text("absent").f32(1);  // skipped, the run goes on
    s.u32(6).u32(4);                 // the same count keeps the arrays
    // First vertex 1 plus 3 vertices ends exactly at the count of 4, the largest range allowed
    // from there.
    s.u32(9).u32(1).u32(3);
    // 4 vertices of 3 components need 12 values. A longer list is accepted and cut, so the
    // thirteenth is dropped, whereas a shorter one is refused.
    s.u32(7).u32(2).u32(3).floats(std::vector<float>(13, 2));
    s.u32(11).u32(2).i32(0);
    s.u32(3).text("u_matrix").i32(4).u32(1).floats(std::vector<float>(16, 0));
    s.u32(33).i32(-7);  // any negative target is the renderbuffer
    s.u32(131);
    ASSERT_EQ(run(s.bytes), 0);
    EXPECT_EQ(gl.filter->drawFirst, 1u);
    EXPECT_EQ(gl.filter->vertexAttribData[2].size(), 12u);
    EXPECT_FALSE(gl.filter->vertexAttribData[0].empty());
    // Going from 4 to 5 vertices empties every attribute array, as their lengths no longer fit,
    // and the draw count follows. Clearing attribute 1, by then empty, is no error.
    ASSERT_EQ(run(GLBytes().u32(6).u32(5).u32(8).u32(1).bytes), 0);
    for (const auto& data : gl.filter->vertexAttribData) EXPECT_TRUE(data.empty());
    EXPECT_EQ(gl.filter->drawCount, 5u);

    // An interrupt asked for before a synchronous run does not reach it.
    ASSERT_EQ(gl.asyncInterrupt(), 0);
    EXPECT_EQ(run(hex({0x80, 0, 0, 0})), 0);
}

TEST_F(GLSequenceTest, SimpleBlendStaysForLaterRuns) {
    GLBytes draw = constant(1, 0, 0, 0.5f);
    // Clear, draw, read back. The clear matters below: each blended draw meets an empty surface
    // and does not build on the result before it.
    draw.u32(129).i32(7).u32(128).u32(132);
    ASSERT_EQ(run(draw.bytes), 0);
    EXPECT_EQ(firstPixel(), (std::vector<int>{255, 0, 0, 128}));  // the default factors copy
    ASSERT_EQ(run(GLBytes().u32(130).bytes), 0);
    ASSERT_EQ(run(draw.bytes), 0);
    // Red is 1 x 0.5, thus 128. Alpha stays at 128 too: scaled by itself it would be 0.25, or 64,
    // so alpha is blended with a factor of its own.
    EXPECT_EQ(firstPixel(), (std::vector<int>{128, 0, 0, 128}));  // source alpha over nothing
    // Command 130 is not sent again; the same result shows that blending outlives the run that
    // turned it on.
    ASSERT_EQ(run(draw.bytes), 0);
    EXPECT_EQ(firstPixel(), (std::vector<int>{128, 0, 0, 128}));
}

TEST_F(GLSequenceTest, DrawingIntoATextureRemakesItsMipmapsOnlyUnderMipmapFilters) {
    GLImage halves(64, 64);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            // Left half red, right half blue, so an average of the whole image differs clearly
            // from any single pixel.
            halves.at(x, y)[x < 32 ? 0 : 2] = 255;
            halves.at(x, y)[3] = 255;
        }
    auto sampled = [&](int minification) {
        fresh(64, 64, kGLBiasShader);
        EXPECT_EQ(gl.prepareTextureFromPixels(0, halves.view(), 0, 0), 0);
        EXPECT_EQ(gl.prepareTextureEmpty(1, 64, 64, minification, 0), 0);
        GLBytes s;
        // 64 x 64 has 7 mipmap levels, so a bias of 20 is certain to reach the last one, a single
        // pixel that averages the image.
        s.u32(1).text("u_bias").f32(20);
        // The first pass copies texture 0 into texture 1. The second draws texture 1 to the
        // renderbuffer, so its smaller levels must be remade between the two passes.
        s.u32(33).i32(1).u32(129).i32(7).u32(128);
        s.u32(33).i32(-1).u32(32).u32(1).u32(129).i32(7).u32(128).u32(132);
        EXPECT_EQ(run(s.bytes), 0);
        return firstPixel();
    };
    const auto mipmapped = sampled(5);
    // Half red and half blue average to about 127 each; the looser limit leaves room for how a
    // driver filters.
    EXPECT_GT(mipmapped[0], 100);
    EXPECT_GT(mipmapped[2], 100);
    // Without mipmaps the bias has no effect and the first pixel is the plain red of the left
    // half.
    EXPECT_EQ(sampled(1), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(GLSequenceTest, HostileBytesEndWithACodeAndNeverReadBeyond) {
    GLBytes valid = constant(0.2f, 0.4f, 0.6f, 1);
    valid.u32(1).text("u_unused_name").f32(1).u32(4).text("ab").i32(3);
    valid.u32(5).text("abc").i32(2).u32(2).i32(1).i32(2);
    valid.u32(7).u32(1).u32(2).floats({0, 0, 1, 0, 0, 1, 1, 1});
    valid.u32(9).u32(0).u32(4).u32(10).i32(4).u32(11).u32(1).i32(1).u32(8).u32(3);
    valid.u32(32).u32(0).u32(33).i32(-1).u32(64).u32(0).u32(129).i32(7).u32(128).u32(130).u32(131).u32(132);
    valid.u32(6).u32(4);
    // Commands start where a prefix is whole.
    std::vector<std::size_t> starts;
    // Measures each command apart from the engine's own parser, so the two can disagree. The
    // matrix command takes 4 + 12 + 12 + 64 = 92 bytes: a prefix of 92 is whole, one of 91 is cut.
    for (std::size_t at = 0; at < valid.bytes.size();) {
        starts.push_back(at);
        // The low byte is enough, since every opcode in this stream is below 256.
        const std::uint32_t op = valid.bytes[at];
        std::size_t size = 4;
        auto text = [&](std::size_t from) {
            std::size_t n = 0;
            while (valid.bytes[from + n]) ++n;
            // Length with terminator, rounded up to 4: "ab" takes 4 bytes, "u_matrix" takes 12.
            return (n + 4) & ~std::size_t(3);
        };
        auto u32at = [&](std::size_t i) {
            return std::size_t(valid.bytes[i]) | std::size_t(valid.bytes[i + 1]) << 8 |
                   std::size_t(valid.bytes[i + 2]) << 16 | std::size_t(valid.bytes[i + 3]) << 24;
        };
        switch (op) {
            case 1:
            case 4: size += text(at + 4) + 4; break;
            case 2:
            case 5: {
                const std::size_t t = text(at + 4);
                // After the name come the component count and the list count, then the values. For
                // "u_offset" that is 4 + 12 + 8 + 16 = 40 bytes.
                size += t + 8 + 4 * u32at(at + 4 + t + 4);
            } break;
            case 3: {
                const std::size_t t = text(at + 4);
                size += t + 12 + 4 * u32at(at + 4 + t + 8);
            } break;
            case 7: size += 12 + 4 * u32at(at + 12); break;
            case 9:
            case 11: size += 8; break;
            case 6:
            case 8:
            case 10:
            case 32:
            case 33:
            case 64:
            case 129: size += 4; break;
            // The remaining commands are an opcode without operands.
            default: break;
        }
        at += size;
    }
    // The complete stream has to succeed first, or the prefixes expected to return 0 would prove
    // nothing.
    ASSERT_EQ(run(valid.bytes), 0);
    for (std::size_t length = 1; length < valid.bytes.size(); ++length) {
        fresh();
        const bool whole = std::find(starts.begin(), starts.end(), length) != starts.end();
        const std::vector<std::uint8_t> prefix(valid.bytes.begin(), valid.bytes.begin() + long(length));
        // A prefix that ends between commands is a valid shorter stream; one that ends inside a
        // command must be refused, though the commands before it have run.
        EXPECT_EQ(run(prefix), whole ? 0 : int(kECGLResultErrorWrongParam)) << length;
    }
    for (std::size_t i = 0; i < valid.bytes.size(); ++i)
        // The lowest bit, the highest, and the whole byte.
        for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            // A changed byte may alter the vertex count or the render target, which must not leak
            // into the next round.
            fresh();
            auto flipped = valid.bytes;
            flipped[i] ^= mask;
            // Any code will do; what matters is that nothing reads outside the bytes.
            const int result = run(flipped);
            EXPECT_LE(result, 0);
        }
}

TEST_F(GLSequenceTest, AsynchronousRunsReportOnceEachInOrder) {
    std::mutex mutex;
    std::vector<int> results;
    auto record = [&](int r) {
        // The callback runs on the run's thread, hence the lock. The reads of `results` further
        // down need none, because the runs have been joined by then.
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(r);
    };
    GLBytes good = constant(0, 1, 0, 1);
    good.u32(129).i32(7).u32(128).u32(132);
    auto bad = GLBytes().u32(10).i32(9).bytes;
    for (const auto* bytes : {&good.bytes, &bad, &good.bytes, &bad}) {
        std::vector<std::uint8_t> copy = *bytes;
        // Starting does not wait for a join by the caller: four runs are queued up back to back
        // and still have to report in order.
        ASSERT_EQ(gl.asyncExecuteSequence(copy, record), 0);
        std::fill(copy.begin(), copy.end(), 0);  // the run has its own copy
    }
    ASSERT_EQ(gl.asyncJoin(), 0);
    EXPECT_EQ(gl.asyncJoin(), 0);
    EXPECT_EQ(results, (std::vector<int>{0, -1005, 0, -1005}));
    // A join returns 0 even after a failed run; the code of the last run is kept here.
    EXPECT_EQ(gl.filter->workerExit, -1005);
    GLImage out(16, 16);
    ASSERT_EQ(gl.asyncReadPixels(out.view()), 0);
    // The fourth run was refused before any read-back, so the buffer still holds the green of the
    // third.
    EXPECT_EQ(std::vector<int>(out.at(0, 0), out.at(0, 0) + 4), (std::vector<int>{0, 255, 0, 255}));

    EXPECT_EQ(gl.asyncExecuteSequence({}, record), kECGLResultErrorWrongParam);
    {
        // While this object lives, starting a thread fails, which lets the test reach the
        // out-of-resources path. The callback must stay silent then.
        codec::Thread::StartFailureScope refuse(0);
        EXPECT_EQ(gl.asyncExecuteSequence(good.bytes, record), kECGLResultErrorOutOfResources);
    }
    EXPECT_EQ(results.size(), 4u);  // refused starts send nothing

    // Destroying the filter stops a run and joins it before anything is freed.
    ASSERT_EQ(gl.asyncExecuteSequence(good.bytes, record), 0);
    EXPECT_EQ(gl.destroyFilter(), 0);
    // No join is needed before this check, since `destroyFilter` returns only after the run has
    // reported.
    EXPECT_EQ(results.size(), 5u);
    EXPECT_TRUE(results.back() == 0 || results.back() == kECGLResultAborted);
}

TEST_F(GLSequenceTest, BandsOfSizesThatAreNotPowersOfTwoReadTheWholeImage) {
    const struct {
        std::uint32_t width, height;
        std::uint64_t pixelsRead;  // over one second: bands of pixelsRead / 20 pixels
        // 37 x 23 is 851 pixels, and 4240 / 20 gives 212 per band: 4 bands, with no fifth for the
        // 3 pixels left over. As 23 rows do not divide by 4, the bands must still cover the odd
        // rows.
        std::size_t bands;
    } cases[] = {{37, 23, 4240, 4}, {100, 61, 17420, 7}};
    const float kernel[9] = {0, 0.25f, 0, 0.25f, 0, 0.25f, 0, 0.25f, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        fresh(c.width, c.height, kGLConvolutionShader);
        GLImage source(c.width, c.height);
        for (std::size_t i = 0; i < source.bytes.size(); ++i) source.bytes[i] = std::uint8_t(i * 7 + i / 13);
        ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 0, 0), 0);
        ASSERT_EQ(gl.setParamFloatMulti("u_kernel", kernel, 1), 0);
        GLImage whole(c.width, c.height);
        ASSERT_EQ(gl.applyFilter(whole.view(), 1, true), 0);
        std::vector<std::uint32_t> bands;
        // The hook belongs to the filter, so the next `fresh` drops it before it could refer to a
        // list that is gone.
        gl.filter->beforeBand = [&](std::uint32_t band) { bands.push_back(band); };
        // The number of bands is worked out from this measurement, so it is planted right before
        // the run, after `applyFilter` has made the reference image.
        gl.filter->pixelsRead = c.pixelsRead;
        gl.filter->readTimer.elapsedNanoseconds = 1000000000;
        ASSERT_EQ(run(GLBytes().u32(129).i32(7).u32(128).u32(132).bytes), 0);
        EXPECT_EQ(bands.size(), c.bands);
        EXPECT_TRUE(gl.filter->readBackBuffer == whole.bytes);
        GLImage read(c.width, c.height);
        ASSERT_EQ(gl.asyncReadPixels(read.view()), 0);
        EXPECT_TRUE(read.bytes == whole.bytes);
    }
}

TEST_F(GLSequenceTest, LargeReadsGoInBandsAnInterruptCanStop) {
    fresh(4096, 4096, kGLCoordinatesShader);
    std::vector<std::uint32_t> bands;
    gl.filter->beforeBand = [&](std::uint32_t band) { bands.push_back(band); };
    const auto clearDrawGet = GLBytes().u32(129).i32(7).u32(128).u32(132).bytes;
    ASSERT_EQ(run(clearDrawGet), 0);
    EXPECT_EQ(bands, (std::vector<std::uint32_t>{0, 1, 2}));  // the seeds: 3 bands of 1365 rows
    GLImage whole(4096, 4096);
    ASSERT_EQ(gl.readPixels(whole.view(), 0, 0, 4096, 4096), 0);
    // 3 x 1365 is 4095, so this comparison also shows that the last of the 4096 rows was read.
    EXPECT_TRUE(gl.filter->readBackBuffer == whole.bytes);

    // Measured: 2,000,000 pixels per 50 ms, so 8 bands; stopped before the third.
    gl.filter->pixelsRead = 40000000;
    gl.filter->readTimer.elapsedNanoseconds = 1000000000;
    // Marks the buffer, so that bytes the stopped run did not reach can be told from those it
    // wrote.
    std::fill(gl.filter->readBackBuffer.begin(), gl.filter->readBackBuffer.end(), 0xEE);
    bands.clear();
    // Starts at 1, which is no result code, so a callback that did not run cannot pass for one.
    std::atomic<int> results{1};
    gl.filter->beforeBand = [&](std::uint32_t band) {
        bands.push_back(band);
        // Called from within the run, so the interrupt may only leave a request and not wait. Band
        // 2 is announced, but the run ends before reading it.
        if (band == 2) gl.asyncInterrupt();
    };
    ASSERT_EQ(gl.asyncExecuteSequence(GLBytes().u32(132).bytes, [&](int r) { results = r; }), 0);
    ASSERT_EQ(gl.asyncJoin(), 0);
    EXPECT_EQ(results.load(), kECGLResultAborted);
    EXPECT_EQ(bands, (std::vector<std::uint32_t>{0, 1, 2}));
    // 4096 / 8 is 512 rows a band, so two bands are 1024 rows of 16384 bytes. Everything before
    // this offset must match the full image, and the byte at it must still be the mark.
    const std::size_t twoBands = std::size_t(2) * 4096 / 8 * 4096 * 4;
    EXPECT_TRUE(
        std::equal(whole.bytes.begin(), whole.bytes.begin() + long(twoBands), gl.filter->readBackBuffer.begin()));
    EXPECT_EQ(gl.filter->readBackBuffer[twoBands], 0xEE);
}

}  // namespace
