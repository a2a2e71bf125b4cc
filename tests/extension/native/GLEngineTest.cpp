// The GL filter engine on Mesa's software renderer: checks and codes, engine uniforms,
// pixels against OpenCV, passes, mipmaps, uploads and read-back layout.

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "GLFixture.h"
#include "aeris/gpu/GpuCore.h"
#include "support/TempDir.h"

using namespace codec;
using namespace extension::native;
using namespace extension::native::test;

namespace {

// Gives each test an ECGLContextData whose context is already created. Programs sit in numbered
// slots of the current filter, and the helper puts its one program in slot 0. Pictures are plain
// byte images that OpenCV can read in place, so expected and actual pixels are compared channel by
// channel without conversion.
class GLEngineTest : public ::testing::Test {
protected:
    // createContext answers 0 on success. GoogleTest skips the body of a test whose SetUp fails
    // fatally, so the tests can take the context for granted.
    void SetUp() override { ASSERT_EQ(gl.createContext(), 0) << "no GL ES context"; }

    // A filter of w × h running the vertex shader and `fragment` as program 0.
    void filterWith(std::uint32_t w, std::uint32_t h, const char* fragment) {
        // A fatal assertion in a helper returns from the helper alone, so after a failed filter
        // the calling test runs on. Each successful call replaces the earlier filter along with
        // its textures.
        ASSERT_EQ(gl.createFilter(w, h, kGLVertexShader, fragment), 0) << gl.shaderInfoLog();
    }

    // std::mt19937 yields the same sequence on every platform, so a seed names one fixed picture.
    // Alpha is random as well.
    static GLImage noise(std::uint32_t w, std::uint32_t h, unsigned seed = 7) {
        GLImage image(w, h);
        std::mt19937 random(seed);
        for (auto& b : image.bytes) b = std::uint8_t(random());
        return image;
    }
    // The matrix borrows the image's bytes and stride without copying. The image must outlive it,
    // and writing to the matrix writes to the image.
    static cv::Mat mat(GLImage& image) {
        return cv::Mat(int(image.height), int(image.width), CV_8UC4, image.bytes.data(), image.stride);
    }
    // The largest difference of any channel.
    static double worst(GLImage& a, const cv::Mat& b) {
        cv::Mat diff;
        cv::absdiff(mat(a), b, diff);
        double most = 0;
        // minMaxLoc with a position-free maximum is run on a single channel, hence the reshape,
        // which views the four channels as a matrix four times as wide.
        cv::minMaxLoc(diff.reshape(1), nullptr, &most);
        return most;
    }

    ECGLContextData gl;
};

// Goes through the states in turn: no context, a context without a filter, a filter without a
// program, and last a destroyed filter. Each stage relies on what the one before it left.
TEST_F(GLEngineTest, CodesForAbsentObjectsSlotsAndValues) {
    ECGLContextData bare;
    EXPECT_EQ(bare.createFilter(10, 10, nullptr, nullptr), kECGLResultErrorWrongParam);
    EXPECT_EQ(bare.destroyContext(), 0);
    EXPECT_EQ(bare.lastGLError(), 0);
    EXPECT_EQ(bare.destroyFilter(), kECGLResultErrorWrongParam);
    EXPECT_EQ(bare.asyncJoin(), kECGLResultErrorWrongParam);
    std::string text;
    EXPECT_FALSE(bare.stringInfo(5, text));

    EXPECT_EQ(gl.programUse(0), kECGLResultErrorWrongParam);  // no filter yet
    ASSERT_EQ(gl.createFilter(10, 10, nullptr, nullptr), 0);
    // A side of 10 is rounded up to the smallest surface, 64, and a new filter starts with four
    // vertices, the count that the range and attribute cases below build on.
    EXPECT_EQ(gl.filter->surfaceWidth, 64u);
    EXPECT_EQ(gl.numVertices(), 4u);
    EXPECT_EQ(gl.programUse(0), kECGLResultErrorWrongParam);  // no program
    EXPECT_EQ(gl.shaderInfoLog(), "");

    const float sixteen[16] = {}, fifteen[15] = {};
    const float six[6] = {}, eight[8] = {};
    const std::int32_t ints[6] = {};
    struct Case {
        const char* what;
        int result;
    };
    // The calls run in order while the array is filled, so all of them are made before the first
    // check. The attribute cases count against four vertices: two components need 8 values, so 7
    // are refused, while 20 values would suffice for five components and the component count alone
    // is at fault. A range of 2 from 0xFFFFFFFF would wrap to 1 in 32 bits and look as if it
    // fitted.
    const Case cases[] = {
        {"shader slot 64", gl.shaderCreate(64, 0, kGLVertexShader)},
        {"shader without source", gl.shaderCreate(5, 0, nullptr)},
        {"program slot 64", gl.programCreate(64, 0, 1)},
        {"program from empty shader slots", gl.programCreate(1, 10, 11)},
        {"dispose shader slot 64", gl.shaderDispose(64)},
        {"dispose program slot 64", gl.programDispose(64)},
        {"six values as vec4", gl.setParamFloatMulti("u", six, 4)},
        {"five components", gl.setParamFloatMulti("u", eight, 5)},
        {"int components 0", gl.setParamIntMulti("u", ints, 0)},
        {"fifteen values for a 4x4", gl.setParamFloatMatrix("u", fifteen, 4, 1)},
        {"dimension 5", gl.setParamFloatMatrix("u", sixteen, 5, 1)},
        {"matrix count 0", gl.setParamFloatMatrix("u", {}, 4, 0)},
        {"texture unit 3", gl.prepareTextureEmpty(3, 10, 10, 0, 0)},
        {"texture unit -1", gl.prepareTextureEmpty(-1, 10, 10, 0, 0)},
        {"minification 6", gl.prepareTextureEmpty(0, 10, 10, 6, 0)},
        {"magnification 2", gl.prepareTextureEmpty(0, 10, 10, 0, 2)},
        {"texture width 0", gl.prepareTextureEmpty(0, 0, 10, 0, 0)},
        {"texture beyond GL", gl.prepareTextureEmpty(0, 0x40000000, 1, 0, 0)},
        {"vertex count 0", gl.setNumVertices(0)},
        {"vertex count beyond a GL count", gl.setNumVertices(0x80000000u)},
        {"range 2 + 3 of 4", gl.setVertexAttribDataRange(2, 3)},
        {"range wrapping around", gl.setVertexAttribDataRange(0xFFFFFFFFu, 2)},
        {"draw mode 7", gl.setDrawMode(7)},
        {"draw mode -1", gl.setDrawMode(-1)},
        {"attribute 8", gl.enableVertexAttrib(8, true)},
        {"enable an attribute without data", gl.enableVertexAttrib(2, true)},
        {"clear attribute 8", gl.clearVertexAttribData(8)},
        {"seven values for 2 x 4", gl.setVertexAttribDataFloat(0, 2, std::vector<float>(7))},
        {"attribute index 8", gl.setVertexAttribDataFloat(8, 2, std::vector<float>(8))},
        {"components 5", gl.setVertexAttribDataFloat(0, 5, std::vector<float>(20))},
        {"zero passes", gl.drawArrays(0, true)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, kECGLResultErrorWrongParam) << c.what;
    GLImage same(10, 10), narrower(9, 10);
    // The matching target gets the general error because no read was started; the narrower one
    // gets the parameter code, so its size is judged first.
    EXPECT_EQ(gl.asyncReadPixels(same.view()), kECGLResultError);  // before any GetPixels
    EXPECT_EQ(gl.asyncReadPixels(narrower.view()), kECGLResultErrorWrongParam);

    // 1 + 3 = 4 ends exactly at the vertex count and is allowed.
    EXPECT_EQ(gl.setVertexAttribDataRange(1, 3), 0);
    EXPECT_EQ(gl.rangeStart(), 1u);
    EXPECT_EQ(gl.rangeCount(), 3u);
    // Modes are the engine's own numbers: 3 selects GL_LINES, whose GL value is 1.
    EXPECT_EQ(gl.setDrawMode(3), 0);
    EXPECT_EQ(gl.filter->drawMode, unsigned(GL_LINES));
    EXPECT_EQ(gl.clear(0), 0);
    EXPECT_EQ(gl.clear(7), 0);
    EXPECT_EQ(gl.shaderDispose(9), 0);  // an empty slot
    EXPECT_EQ(gl.createFilter(16, 0, nullptr, nullptr), kECGLResultErrorWrongParam);
    EXPECT_EQ(gl.rangeStart(), 1u);  // a refused filter replaces nothing
    EXPECT_EQ(gl.destroyFilter(), 0);
    EXPECT_EQ(gl.destroyFilter(), kECGLResultErrorWrongParam);
    EXPECT_EQ(gl.createFilter(0, 10, nullptr, nullptr), kECGLResultErrorWrongParam);
    EXPECT_EQ(gl.createFilter(0x40000000, 1, nullptr, nullptr), kECGLResultErrorWrongParam);
    EXPECT_FALSE(gl.filter);
}

TEST_F(GLEngineTest, ShadersProgramsAndGLErrorsLeaveTheirTraces) {
    ASSERT_EQ(gl.createFilter(16, 16, nullptr, nullptr), 0);
    // No current program: the uniform lookup itself is a GL error.
    EXPECT_EQ(gl.setParamFloat("u", 1), kECGLResultErrorGL);
    EXPECT_EQ(gl.lastGLError(), GL_INVALID_VALUE);

    EXPECT_EQ(gl.shaderCreate(3, 1, kGLBrokenShader), kECGLResultErrorGLCompileShaderFailed);
    EXPECT_EQ(gl.filter->shaders[3], 0u);
    EXPECT_NE(gl.shaderInfoLog().find("nope"), std::string::npos) << gl.shaderInfoLog();

    ASSERT_EQ(gl.shaderCreate(0, 0, kGLVertexShader), 0);
    const unsigned first = gl.filter->shaders[0];
    EXPECT_EQ(gl.shaderCreate(0, 0, kGLVertexShader), kECGLResultErrorWrongParam);
    EXPECT_EQ(gl.filter->shaders[0], first);
    ASSERT_EQ(gl.shaderCreate(2, 7, kGLIdentityShader), 0);  // any type but 0 is a fragment shader
    ASSERT_EQ(gl.programCreate(0, 0, 2), 0);
    EXPECT_EQ(gl.programCreate(0, 0, 2), kECGLResultErrorWrongParam);  // occupied
    // A varying the vertex shader never writes compiles but does not link.
    ASSERT_EQ(gl.shaderCreate(4, 1,
                              "precision highp float; varying vec2 v_other;"
                              "void main() { gl_FragColor = vec4(v_other, 0.0, 1.0); }"),
              0);
    EXPECT_EQ(gl.programCreate(1, 0, 4), kECGLResultErrorGLLinkProgramFailed);
    EXPECT_EQ(gl.filter->programs[1], 0u);
    ASSERT_EQ(gl.programUse(0), 0);
    // GL ignores a uniform set at location -1, so a name the program does not have is no error.
    EXPECT_EQ(gl.setParamFloat("absent", 1), 0);
    EXPECT_EQ(gl.setParamInt("qk_uniform_maintexture", 0), 0);
    // A float setter on a sampler is an invalid operation.
    EXPECT_EQ(gl.setParamFloat("qk_uniform_maintexture", 1), kECGLResultErrorGL);
    EXPECT_EQ(gl.lastGLError(), GL_INVALID_OPERATION);
    // Disposing the program in use also clears currentProgram, so the filter does not go on naming
    // a deleted one.
    EXPECT_EQ(gl.programDispose(0), 0);
    EXPECT_EQ(gl.filter->currentProgram, 0u);
    EXPECT_EQ(gl.shaderDispose(0), 0);
    EXPECT_EQ(gl.filter->shaders[0], 0u);

    std::string text;
    ASSERT_TRUE(gl.stringInfo(5, text));
    EXPECT_FALSE(text.empty());
    ASSERT_TRUE(gl.stringInfo(2, text));  // the EGL version
    EXPECT_NE(text.find('.'), std::string::npos);
    EXPECT_FALSE(gl.stringInfo(9, text));
    EXPECT_FALSE(gl.stringInfo(0, text));
}

TEST_F(GLEngineTest, TheCallersCurrentContextIsBackAfterEveryCall) {
    // An unrelated context is current here; every engine call, failing or not, puts it back.
    EGLDisplay display = EGLDisplay(aeris::gpu::sharedEglDisplay());
    ECGLContextData other;
    ASSERT_EQ(other.createContext(), 0);
    ASSERT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGLContext(other.context->eglContext)));
    filterWith(16, 16, kGLIdentityShader);
    EXPECT_EQ(eglGetCurrentContext(), EGLContext(other.context->eglContext));
    EXPECT_EQ(gl.shaderCreate(5, 1, kGLBrokenShader), kECGLResultErrorGLCompileShaderFailed);
    EXPECT_EQ(gl.setDrawMode(9), kECGLResultErrorWrongParam);
    GLImage out(16, 16);
    EXPECT_EQ(gl.applyFilter(out.view(), 1, true), 0);
    EXPECT_EQ(eglGetCurrentContext(), EGLContext(other.context->eglContext));
    ASSERT_EQ(gl.destroyContext(), 0);
    EXPECT_EQ(eglGetCurrentContext(), EGLContext(other.context->eglContext));
    // EGL keeps a destroyed context alive while it is current, so it is released from the thread
    // before other goes out of scope.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

TEST_F(GLEngineTest, EngineUniformsAndSurfaceSizesReadBack) {
    filterWith(65, 64, kGLUniformsShader);
    EXPECT_EQ(gl.filter->surfaceWidth, 128u);
    EXPECT_EQ(gl.filter->surfaceHeight, 64u);
    GLImage out(65, 64);
    // u_which selects what the shader writes: 0 gives the filter's width and height, then the
    // surface's, one byte each. The sizes stay below 256 to fit a channel.
    ASSERT_EQ(gl.setParamInt("u_which", 0), 0);
    ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
    EXPECT_EQ(std::vector<int>(out.at(3, 3), out.at(3, 3) + 4), (std::vector<int>{65, 64, 128, 64}));
    ASSERT_EQ(gl.setParamInt("u_which", 1), 0);
    ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
    EXPECT_EQ(std::vector<int>(out.at(64, 63), out.at(64, 63) + 4), (std::vector<int>{100, 100, 0, 255}));

    // Rounds up to a power of two, with 64 as the least. For 0x80000001 the next power,
    // 4294967296, does not fit in 32 bits, so the result stays at 0x80000000, below the size asked
    // for.
    EXPECT_EQ(glSurfaceSize(1), 64u);
    EXPECT_EQ(glSurfaceSize(64), 64u);
    EXPECT_EQ(glSurfaceSize(65), 128u);
    EXPECT_EQ(glSurfaceSize(4096), 4096u);
    EXPECT_EQ(glSurfaceSize(0x80000001u), 0x80000000u);
}

TEST_F(GLEngineTest, ReadBackGoesBottomRowFirstAtTheTargetsStride) {
    // The coordinates shader writes y to red and x to green, so a pixel tells where it came from.
    // Row 0 of the target is GL's bottom row.
    filterWith(40, 30, kGLCoordinatesShader);
    // Mesa's context is GL ES 3 whatever was asked for: strided pixels need no copies.
    EXPECT_TRUE(gl.filter->packRowLength && gl.filter->unpackRowLength);
    // Contexts without row lengths for reads get wide rows through a packed copy.
    for (bool rowLength : {true, false}) {
        SCOPED_TRACE(rowLength ? "row length" : "packed copy");
        // The flag is cleared on the live filter to force the other path. It is not set again, so
        // the row-length round has to come first.
        if (!rowLength) gl.filter->packRowLength = false;
        GLImage packed(40, 30), wide(40, 30, 40 * 4 + 36);
        ASSERT_EQ(gl.applyFilter(packed.view(), 1, true), 0);
        ASSERT_EQ(gl.applyFilter(wide.view(), 1, true), 0);
        for (std::uint32_t y : {0u, 1u, 29u})
            for (std::uint32_t x : {0u, 39u}) {
                EXPECT_EQ(packed.at(x, y)[0], y) << x << "," << y;
                EXPECT_EQ(packed.at(x, y)[1], x);
                EXPECT_EQ(std::memcmp(packed.at(x, y), wide.at(x, y), 4), 0);
            }
        // The padding of each wide row stays as it was.
        EXPECT_EQ(wide.bytes[40 * 4], 0);

        GLImage area(10, 10);
        EXPECT_EQ(gl.readPixels(area.view(), 30, 20, 10, 10), 0);
        EXPECT_EQ(area.at(0, 0)[0], 20);
        EXPECT_EQ(area.at(9, 0)[1], 39);
        // An area placed inside a larger target: only its own pixels change.
        GLImage place(23, 17);
        // 13 + 10 = 23 and 7 + 10 = 17 fill the target to its last corner, where the area's pixel
        // (9, 9) must show x = 39 and y = 29. Alpha 0 just outside the area shows that nothing
        // spilled over.
        EXPECT_EQ(gl.readPixels(place.view(), 30, 20, 10, 10, PointU32{13, 7}), 0);
        EXPECT_EQ(place.at(13, 7)[0], 20);
        EXPECT_EQ(place.at(13, 7)[1], 30);
        EXPECT_EQ(place.at(22, 16)[0], 29);
        EXPECT_EQ(place.at(22, 16)[1], 39);
        EXPECT_EQ(place.at(22, 16)[3], 255);
        EXPECT_EQ(place.at(12, 7)[3], 0);
        EXPECT_EQ(place.at(13, 6)[3], 0);
        EXPECT_EQ(place.at(0, 16)[3], 0);
    }
    // Each target is 10 rows high. Sums decide: 31 + 10 = 41 exceeds the filter's width of 40, 3 +
    // 10 = 13 the target's 12 columns, and 2 + 9 = 11 its 10 rows.
    const struct {
        const char* what;
        std::int32_t x, y, w, h;
        std::uint32_t targetWidth;
        PointU32 at;
    } refused[] = {
        {"beyond the right edge", 31, 0, 10, 10, 10, {}},
        {"negative x", -1, 0, 10, 10, 10, {}},
        {"a target narrower than the area", 0, 0, 10, 10, 9, {}},
        {"a target lower than the area", 0, 0, 10, 11, 10, {}},
        {"placed past the target's right edge", 0, 0, 10, 10, 12, {3, 0}},
        {"placed past the target's last row", 0, 0, 10, 9, 10, {0, 2}},
    };
    for (const auto& r : refused) {
        GLImage target(r.targetWidth, 10);
        EXPECT_EQ(gl.readPixels(target.view(), r.x, r.y, r.w, r.h, r.at), kECGLResultErrorWrongParam) << r.what;
    }
    GLImage small(39, 30);
    EXPECT_EQ(gl.applyFilter(small.view(), 1, true), kECGLResultErrorWrongParam);
}

// The pictures have the surface's own size here, so no padding is involved. The identity must
// match byte for byte; the others may differ by 1, since GL and OpenCV each round in their own
// way.
TEST_F(GLEngineTest, FiltersMatchOpenCV) {
    GLImage source = noise(64, 64), second = noise(64, 64, 99);
    {
        SCOPED_TRACE("identity");
        filterWith(64, 64, kGLIdentityShader);
        ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 0, 0), 0);
        GLImage out(64, 64);
        ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
        EXPECT_EQ(out.bytes, source.bytes);
    }
    {
        SCOPED_TRACE("colour matrix");
        filterWith(64, 64, kGLColourMatrixShader);
        ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 0, 0), 0);
        // Rows of the channel matrix; GL takes the uniform column by column.
        const float rows[4][4] = {{0.3f, 0.59f, 0.11f, 0}, {0.1f, 0.8f, 0.1f, 0}, {0, 0, 0.5f, 0.2f}, {0, 0, 0, 1}};
        const float offset[4] = {0.05f, 0, -0.1f, 0};
        std::vector<float> columns(16);
        // Turns rows into columns: the share of green in red, rows[0][1] = 0.59, goes to
        // columns[4].
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) columns[std::size_t(c * 4 + r)] = rows[r][c];
        ASSERT_EQ(gl.setParamFloatMatrix("u_matrix", columns, 4, 1), 0);
        ASSERT_EQ(gl.setParamFloatMulti("u_offset", offset, 4), 0);
        GLImage out(64, 64);
        ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
        cv::Mat m(4, 5, CV_32F);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) m.at<float>(r, c) = rows[r][c];
            // OpenCV works on 0 to 255 where the shader works on 0 to 1, so 0.05 becomes 12.75 and
            // -0.1 becomes -25.5. cv::transform adds the fifth column as a constant.
            m.at<float>(r, 4) = offset[r] * 255;
        }
        cv::Mat expected;
        cv::transform(mat(source), expected, m);
        EXPECT_LE(worst(out, expected), 1);
    }
    {
        SCOPED_TRACE("3x3 convolution");
        filterWith(64, 64, kGLConvolutionShader);
        ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 0, 0), 0);
        // The weights add up to 1, which keeps the brightness, and they are symmetric both ways,
        // so neither the row order nor the kernel's orientation can affect the result.
        const float kernel[9] = {0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, 0.0625f};
        ASSERT_EQ(gl.setParamFloatMulti("u_kernel", kernel, 1), 0);
        GLImage out(64, 64);
        ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
        cv::Mat expected;
        // The border repeats the edge pixels, as the texture must do beyond its image. Anchor (-1,
        // -1) means the kernel's centre. The const_cast only serves the Mat constructor; filter2D
        // does not write to its kernel.
        cv::filter2D(mat(source), expected, -1, cv::Mat(3, 3, CV_32F, const_cast<float*>(kernel)), {-1, -1}, 0,
                     cv::BORDER_REPLICATE);
        EXPECT_LE(worst(out, expected), 1);
    }
    {
        SCOPED_TRACE("two textures");
        filterWith(64, 64, kGLTwoTexturesShader);
        ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 0, 0), 0);
        ASSERT_EQ(gl.prepareTextureFromPixels(1, second.view(), 0, 0), 0);
        GLImage out(64, 64);
        ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
        cv::Mat expected;
        cv::addWeighted(mat(source), 0.5, mat(second), 0.5, 0, expected);
        EXPECT_LE(worst(out, expected), 1);
    }
}

TEST_F(GLEngineTest, FiltersMatchOpenCVUpToTheLastRowsAndColumns) {
    // Sides that are not powers of two leave GL padding beyond the image's last row and
    // column; a sampling filter must still see the image's edge there, as on exact sizes.
    const float kernel[9] = {0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, 0.0625f};
    const cv::Mat k(3, 3, CV_32F, const_cast<float*>(kernel));
    auto blurred = [&](const cv::Mat& in) {
        cv::Mat out;
        cv::filter2D(in, out, -1, k, {-1, -1}, 0, cv::BORDER_REPLICATE);
        return out;
    };
    // 37 x 23 sits in a 64 x 64 surface, 100 x 61 in 128 x 64 and 1 x 5 in 64 x 64; only the first
    // size has no padding. With a single column, both side neighbours of a pixel are the pixel
    // itself.
    const struct {
        std::uint32_t width, height;
    } sizes[] = {{64, 64}, {37, 23}, {100, 61}, {1, 5}};
    for (const auto& size : sizes) {
        const std::uint32_t w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        GLImage source = noise(w, h), second = noise(w, h, 99);
        {
            SCOPED_TRACE("identity");
            filterWith(w, h, kGLIdentityShader);
            ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 1, 1), 0);
            GLImage out(w, h);
            ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
            EXPECT_EQ(out.bytes, source.bytes);
        }
        {
            SCOPED_TRACE("3x3 convolution");
            filterWith(w, h, kGLConvolutionShader);
            ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 0, 0), 0);
            ASSERT_EQ(gl.setParamFloatMulti("u_kernel", kernel, 1), 0);
            GLImage out(w, h);
            ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
            EXPECT_LE(worst(out, blurred(mat(source))), 1);
            // The same through a sub-image update of the whole image.
            ASSERT_EQ(gl.updateTexture(0, second.view(), RectU32{0, 0, w, h}, PointU32{}), 0);
            // The update brought a different picture, so pixels left over from the first would
            // show, in the padding too, which the blur reads at the edges.
            ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
            EXPECT_LE(worst(out, blurred(mat(second))), 1);
        }
        {
            SCOPED_TRACE("3x3 convolution, three passes");
            filterWith(w, h, kGLConvolutionShader);
            ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 0, 0), 0);
            // The passes before the last render into textures 1 and 2, so both need storage before
            // the draw.
            ASSERT_EQ(gl.prepareTextureEmpty(1, w, h, 0, 0), 0);
            ASSERT_EQ(gl.prepareTextureEmpty(2, w, h, 0, 0), 0);
            ASSERT_EQ(gl.setParamFloatMulti("u_kernel", kernel, 1), 0);
            GLImage out(w, h);
            ASSERT_EQ(gl.applyFilter(out.view(), 3, true), 0);
            // Rounded to bytes between passes, as the textures hold them.
            EXPECT_LE(worst(out, blurred(blurred(blurred(mat(source))))), 1);
        }
        {
            SCOPED_TRACE("two textures");
            filterWith(w, h, kGLTwoTexturesShader);
            ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 0, 0), 0);
            ASSERT_EQ(gl.prepareTextureFromPixels(1, second.view(), 0, 0), 0);
            GLImage out(w, h);
            ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
            cv::Mat expected;
            cv::addWeighted(mat(source), 0.5, mat(second), 0.5, 0, expected);
            EXPECT_LE(worst(out, expected), 1);
        }
        {
            SCOPED_TRACE("mean of the image by mipmaps");
            // The smallest level of a padded texture must not average the padding in: a
            // constant image stays constant at every level.
            GLImage grey(w, h);
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x) std::memset(grey.at(x, y), 200, 4);
            filterWith(w, h, kGLBiasShader);
            // A bias of 20 exceeds the number of mipmap levels, eight for a side of 128, and so
            // selects the smallest. Were the padding black, a 37 x 23 image of 200 in 64 x 64
            // would average 200 * 851 / 4096, about 42.
            ASSERT_EQ(gl.setParamFloat("u_bias", 20), 0);
            ASSERT_EQ(gl.prepareTextureFromPixels(0, grey.view(), 5, 1), 0);
            GLImage out(w, h);
            ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
            EXPECT_LE(worst(out, mat(grey)), 1);
        }
    }
}

TEST_F(GLEngineTest, PassesPingPongThroughTheTwoTextures) {
    GLImage source = noise(32, 32);
    filterWith(32, 32, kGLHalveShader);
    ASSERT_EQ(gl.prepareTextureFromPixels(0, source.view(), 0, 0), 0);
    ASSERT_EQ(gl.prepareTextureEmpty(1, 32, 32, 0, 0), 0);
    ASSERT_EQ(gl.prepareTextureEmpty(2, 32, 32, 0, 0), 0);
    // Cloned because mat() shares the source's memory and the loop overwrites this matrix.
    cv::Mat expected = mat(source).clone();
    // Each round adds one step v * 0.5 + 64 to the expectation, so 200 goes to 164, 146 and 137,
    // while the engine starts over from texture 0 and runs all the passes. Texture 0 must
    // therefore survive a draw. With up to four passes, the last one reads from texture 1 as well
    // as from texture 2.
    for (std::uint32_t passes = 1; passes <= 4; ++passes) {
        expected.convertTo(expected, CV_8UC4, 0.5, 64);
        GLImage out(32, 32);
        ASSERT_EQ(gl.applyFilter(out.view(), passes, true), 0) << passes;
        EXPECT_LE(worst(out, expected), 1) << passes << " passes";
    }
    // Without storage for the intermediate targets a second pass cannot render.
    filterWith(32, 32, kGLHalveShader);
    // The new filter has none of the earlier textures, so the first pass has no complete target to
    // render into.
    EXPECT_EQ(gl.drawArrays(2, true), kECGLResultErrorGLFramebufferIncomplete);
    // A program without the main-texture sampler still draws every pass.
    filterWith(32, 32, kGLCoordinatesShader);
    ASSERT_EQ(gl.prepareTextureEmpty(1, 32, 32, 0, 0), 0);
    ASSERT_EQ(gl.prepareTextureEmpty(2, 32, 32, 0, 0), 0);
    GLImage out(32, 32);
    EXPECT_EQ(gl.applyFilter(out.view(), 3, false), 0);
    EXPECT_EQ(out.at(5, 9)[0], 9);
}

TEST_F(GLEngineTest, MipmapsOnlyUnderMipmapFilters) {
    // Left half red, right half blue: the smallest level is their mean, level 0 is not.
    GLImage halves(64, 64);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* p = halves.at(x, y);
            p[x < 32 ? 0 : 2] = 255;
            p[3] = 255;
        }
    // Each call makes a filter of its own, so no texture or mipmap level carries over. The pixel
    // read back lies in the red half: pure red means that level 0 was sampled, an even mix of red
    // and blue that the smallest level was.
    auto sampled = [&](int minification0, int minification1, std::uint32_t passes) {
        filterWith(64, 64, kGLBiasShader);
        EXPECT_EQ(gl.setParamFloat("u_bias", 20), 0);
        EXPECT_EQ(gl.prepareTextureFromPixels(0, halves.view(), minification0, 0), 0);
        EXPECT_EQ(gl.prepareTextureEmpty(1, 64, 64, minification1, 0), 0);
        GLImage out(64, 64);
        EXPECT_EQ(gl.applyFilter(out.view(), passes, true), 0);
        return std::vector<int>(out.at(2, 2), out.at(2, 2) + 4);
    };
    auto mean = [](const std::vector<int>& p) { return p[0] > 100 && p[0] < 155 && p[2] > 100 && p[2] < 155; };
    EXPECT_TRUE(mean(sampled(5, 0, 1)));  // made on upload
    EXPECT_TRUE(mean(sampled(2, 0, 1)));
    EXPECT_EQ(sampled(1, 0, 1), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_TRUE(mean(sampled(0, 5, 2)));  // made after the pass that rendered into texture 1
    EXPECT_EQ(sampled(0, 1, 2), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(GLEngineTest, UploadsPlaceWholeSurfacesAndStridedSubImages) {
    filterWith(100, 50, kGLIdentityShader);
    GLImage bitmap = noise(100, 50);
    ASSERT_EQ(gl.prepareTextureFromPixels(0, bitmap.view(), 1, 1), 0);
    GLImage out(100, 50);
    ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
    EXPECT_EQ(out.bytes, bitmap.bytes);  // the lower left 100 × 50 of the 128 × 64 texture
    // The rest of the surface repeats the image's last column and row.
    ASSERT_EQ(gl.createFilter(128, 64, kGLVertexShader, kGLIdentityShader), 0);
    ASSERT_EQ(gl.prepareTextureFromPixels(0, bitmap.view(), 0, 0), 0);
    GLImage whole(128, 64);
    ASSERT_EQ(gl.applyFilter(whole.view(), 1, true), 0);
    // The points lie at the image's corner, right of it, past its last row and beyond both: x
    // above 99 repeats column 99, and y above 49 repeats row 49.
    EXPECT_EQ(std::memcmp(whole.at(99, 49), bitmap.at(99, 49), 4), 0);
    EXPECT_EQ(std::memcmp(whole.at(100, 0), bitmap.at(99, 0), 4), 0);
    EXPECT_EQ(std::memcmp(whole.at(127, 20), bitmap.at(99, 20), 4), 0);
    EXPECT_EQ(std::memcmp(whole.at(0, 50), bitmap.at(0, 49), 4), 0);
    EXPECT_EQ(std::memcmp(whole.at(127, 63), bitmap.at(99, 49), 4), 0);

    // A 20 × 10 area from inside a padded buffer lands at (30, 5), by the row length or,
    // where the context has none, through a packed copy.
    GLImage padded = noise(60, 40, 3);
    // The stride must change before the resize that uses it: 272 bytes a row make 10880 in all.
    // The noise was laid out at 240, so its pixels shift, but upload and comparison both read the
    // image as it now stands. Rows 11 to 20 still lie within the 9600 bytes of noise.
    padded.stride = 60 * 4 + 32;
    padded.bytes.resize(padded.stride * 40, 0xAB);
    // Read before the loop, which overwrites the flag. Without support, both rounds take the
    // packed copy.
    const bool hasRowLength = gl.filter->unpackRowLength;
    for (bool rowLength : {hasRowLength, false}) {
        gl.filter->unpackRowLength = rowLength;
        ASSERT_EQ(gl.updateTexture(0, padded.view(), RectU32{7, 11, 20, 10}, PointU32{30, 5}), 0);
        ASSERT_EQ(gl.applyFilter(whole.view(), 1, true), 0);
        for (std::uint32_t y = 0; y < 10; ++y)
            EXPECT_EQ(std::memcmp(whole.at(30, 5 + y), padded.at(7, 11 + y), 20 * 4), 0) << rowLength << " " << y;
        // A later whole-row upload is not read at the earlier row length.
        GLImage rows = noise(128, 2, 9);
        // GL keeps the unpack row length until it is set again. The padded rows were 272 / 4 = 68
        // pixels long, and at that length row 1 of this upload would be read from the wrong place.
        ASSERT_EQ(gl.updateTexture(0, rows.view(), RectU32{0, 0, 128, 2}, PointU32{0, 20}), 0);
        ASSERT_EQ(gl.applyFilter(whole.view(), 1, true), 0);
        EXPECT_EQ(std::memcmp(whole.at(0, 21), rows.at(0, 1), 128 * 4), 0) << rowLength;
    }
    // Contiguous rows go straight from the bitmap.
    GLImage tight = noise(16, 8, 5);
    ASSERT_EQ(gl.updateTexture(0, tight.view(), RectU32{0, 2, 16, 6}, PointU32{0, 0}), 0);
    ASSERT_EQ(gl.applyFilter(whole.view(), 1, true), 0);
    EXPECT_EQ(std::memcmp(whole.at(0, 0), tight.at(0, 2), 16 * 4), 0);
    // An area reaching the image's last column and row renews the padding beyond them.
    ASSERT_EQ(gl.updateTexture(0, tight.view(), RectU32{0, 0, 16, 8}, PointU32{84, 42}), 0);
    ASSERT_EQ(gl.applyFilter(whole.view(), 1, true), 0);
    // 84 + 16 = 100 and 42 + 8 = 50 end at the image's edges. Surface pixel (120, 45) repeats
    // column 99 of row 45, which is now tight's (99 - 84, 45 - 42) = (15, 3).
    EXPECT_EQ(std::memcmp(whole.at(120, 45), tight.at(15, 3), 4), 0);
    EXPECT_EQ(std::memcmp(whole.at(90, 60), tight.at(6, 7), 4), 0);
    EXPECT_EQ(std::memcmp(whole.at(127, 63), tight.at(15, 7), 4), 0);
    EXPECT_EQ(std::memcmp(whole.at(120, 41), bitmap.at(99, 41), 4), 0);  // rows below the area keep theirs

    // The first three are turned away by the engine's own check of the area. The last passes it,
    // since 10 x 10 lies within the bitmap, and fails in GL because 125 + 10 = 135 exceeds the
    // width of 128.
    const struct {
        const char* what;
        RectU32 area;
        PointU32 at;
        int result;
    } refused[] = {
        {"wider than the bitmap", {0, 0, 61, 1}, {0, 0}, kECGLResultErrorWrongParam},
        {"empty", {0, 0, 0, 1}, {0, 0}, kECGLResultErrorWrongParam},
        {"starting outside", {60, 0, 1, 1}, {0, 0}, kECGLResultErrorWrongParam},
        {"beyond the texture", {0, 0, 10, 10}, {125, 0}, kECGLResultErrorGL},
    };
    for (const auto& r : refused) EXPECT_EQ(gl.updateTexture(0, padded.view(), r.area, r.at), r.result) << r.what;
    EXPECT_EQ(gl.lastGLError(), GL_INVALID_VALUE);
}

TEST_F(GLEngineTest, VertexArraysHoldDataWhileEnabled) {
    filterWith(32, 32, kGLCoordinatesShader);
    // The same count keeps the arrays; another drops them and disables their arrays.
    EXPECT_EQ(gl.setNumVertices(4), 0);
    EXPECT_FALSE(gl.filter->vertexAttribData[0].empty());
    EXPECT_EQ(gl.setVertexAttribDataFloat(2, 2, std::vector<float>(9, 1)), 0);
    EXPECT_EQ(gl.filter->vertexAttribData[2].size(), 8u);  // the ninth value unused
    // Switching the array off keeps its data, or switching it on again would be refused.
    EXPECT_EQ(gl.enableVertexAttrib(2, false), 0);
    EXPECT_EQ(gl.enableVertexAttrib(2, true), 0);
    // The arrays were sized for four vertices, and a draw of six would read past their ends. A
    // changed count therefore drops them all, the default one in attribute 0 included.
    EXPECT_EQ(gl.setNumVertices(6), 0);
    EXPECT_EQ(gl.rangeCount(), 6u);
    for (const auto& data : gl.filter->vertexAttribData) EXPECT_TRUE(data.empty());
    // Nothing to enable now: a draw cannot read the freed arrays.
    EXPECT_EQ(gl.enableVertexAttrib(0, true), kECGLResultErrorWrongParam);
    GLImage out(32, 32);
    EXPECT_EQ(gl.applyFilter(out.view(), 1, true), 0);
    // Two triangles of the new count cover the surface again.
    const std::vector<float> quad = {0, 0, 64, 0, 0, 64, 64, 0, 0, 64, 64, 64};
    // Six vertices of two components take exactly 12 values. The corners are at 0 and 64 because a
    // 32 x 32 filter has a 64 x 64 surface.
    ASSERT_EQ(gl.setVertexAttribDataFloat(0, 2, quad), 0);
    ASSERT_EQ(gl.setDrawMode(6), 0);
    ASSERT_EQ(gl.applyFilter(out.view(), 1, true), 0);
    EXPECT_EQ(out.at(31, 31)[2], 7);
    EXPECT_EQ(gl.clearVertexAttribData(0), 0);
    EXPECT_EQ(gl.enableVertexAttrib(0, true), kECGLResultErrorWrongParam);
    EXPECT_EQ(gl.clearVertexAttribData(0), 0);
}

// A band is what the measured speed reads in 50 ms: 100000000 pixels in 1000000000 ns give
// 5000000, kept between 1 and 0xFFFFFFFF. The image divided by that gives the bands, 4000 * 2500 /
// 5000000 = 2. The height divided by the bands gives the rows, and the remainder is extra: 4096 =
// 3 * 1365 + 1. With fewer than two bands, or more bands than rows, rows and extra stay 0.
TEST(GLBandPlan, BandsFollowTheMeasuredSpeed) {
    const struct {
        std::uint32_t width, height;
        std::uint64_t pixels, nanoseconds;
        std::uint32_t bandPixels, bands, rows, extra;
    } cases[] = {
        {1000, 1000, 100000000, 1000000000, 5000000, 0, 0, 0},  // one piece with the seeds
        {4000, 2500, 100000000, 1000000000, 5000000, 2, 1250, 0},
        {4000, 3000, 40000000, 1000000000, 2000000, 6, 500, 0},
        {1000, 7, 1, 3000000000000, 1, 7000, 0, 0},  // more bands than rows: one read
        {10, 7, 15, 50000000, 15, 4, 1, 3},
        {10, 7, 20, 50000000, 20, 3, 2, 1},  // 2, 2 and 3 rows
        {4096, 4096, 100000000, 1000000000, 5000000, 3, 1365, 1},
        {1, 1, 0, 1, 1, 1, 0, 0},                // a standstill still reads
        {8, 8, ~0ull, 1, 0xFFFFFFFFu, 0, 0, 0},  // no overflow on a long session
    };
    for (const auto& c : cases) {
        const GLBandPlan plan = glBandPlan(c.width, c.height, c.pixels, c.nanoseconds);
        EXPECT_EQ(plan.bandPixels, c.bandPixels) << c.width << "x" << c.height;
        EXPECT_EQ(plan.bands, c.bands) << c.width << "x" << c.height;
        EXPECT_EQ(plan.rows, c.rows) << c.width << "x" << c.height;
        EXPECT_EQ(plan.extra, c.extra) << c.width << "x" << c.height;
    }
}

// glslangValidator takes the shader stage from the file extension. The broken shader has to be
// rejected, which shows that the tool really judges the sources. Where the tool is not installed,
// the command fails and so do the checks of the valid shaders.
TEST(GLShaders, TestShadersAreValidGLSLES100) {
    lumora::test::TempDir dir;
    const struct {
        const char* name;
        const char* source;
        bool valid;
    } shaders[] = {
        {"vertex.vert", kGLVertexShader, true},
        {"identity.frag", kGLIdentityShader, true},
        {"matrix.frag", kGLColourMatrixShader, true},
        {"convolution.frag", kGLConvolutionShader, true},
        {"two.frag", kGLTwoTexturesShader, true},
        {"halve.frag", kGLHalveShader, true},
        {"bias.frag", kGLBiasShader, true},
        {"uniforms.frag", kGLUniformsShader, true},
        {"coordinates.frag", kGLCoordinatesShader, true},
        {"broken.frag", kGLBrokenShader, false},
    };
    for (const auto& s : shaders) {
        const auto path = dir.path() / s.name;
        // The temporary stream is closed at the end of this statement, so the file is written out
        // before the tool opens it. The version line goes first, where GLSL demands it.
        std::ofstream(path) << "#version 100\n" << s.source;
        const std::string command = "glslangValidator " + path.string() + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()) == 0, s.valid) << s.name;
    }
}

}  // namespace
