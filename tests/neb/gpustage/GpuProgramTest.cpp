// GSA programs from source text through the translator to pixels on the real driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "neb/gpustage/NEBShader3D.h"
#include "support/GpuFixture.h"
#include "support/TempDir.h"

using namespace aeris;
using neb::NEBShader3D;

namespace {

using Vec = std::array<double, 4>;

// Runs program source through translation, upload and a draw, then compares one pixel read back
// with a value worked out on the CPU. A test calls use() first, then sets constants, then calls
// drawAndRead(). The translated GLSL of each program passed to use() is collected and judged only
// in TearDown(), so a test can fail there even when its own expectations held.
class GpuProgramTest : public GpuFixture {
protected:
    // Uploads (so the driver compiled it) and keeps the translation for the reference GLSL
    // ES checker, which reads all of a test's translations in one run at its end.
    std::shared_ptr<Program3D> use(const std::string& vertex, const std::string& fragment) {
        // compileShader and program() run before anything is recorded, so a program refused here
        // throws and adds no file to the checker's list.
        auto p =
            program(NEBShader3D::compileShader("vertex", vertex), NEBShader3D::compileShader("fragment", fragment));
        // Both pairs must come out as the same type for the braced list to compile; the literals
        // decay to const char* for that reason.
        for (const auto& [text, ext] :
             {std::pair{p->translation().vertexGlsl, "vert"}, std::pair{p->translation().fragmentGlsl, "frag"}}) {
            // The running number keeps names apart when a test calls use() repeatedly: the first
            // program gives shader0.vert and shader1.frag, the second shader2.vert and
            // shader3.frag. The extension matters, since glslangValidator picks the shader stage
            // from it.
            auto path = dir.path() / ("shader" + std::to_string(checked++) + "." + ext);
            // The unnamed stream closes at the end of the statement, so the file is complete on
            // disk before the checker opens it.
            std::ofstream(path) << text;
            shaders += " " + path.string();
        }
        return p;
    }
    // A test that translated nothing skips the checker. The expectation is non-fatal, so the base
    // TearDown still runs after a rejected shader.
    void TearDown() override {
        if (!shaders.empty()) {
            const std::string log = (dir.path() / "glslang.log").string();
            // The redirect of stderr comes after that of stdout, so both end up in the log, which
            // is printed when the exit status is not zero. If glslangValidator is not installed,
            // the shell's status is also non-zero and the test fails.
            int status = std::system(("glslangValidator" + shaders + " > " + log + " 2>&1").c_str());
            std::ifstream in(log);
            std::string out((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(status, 0) << out;
        }
        GpuFixture::TearDown();
    }
    // Flattens whole registers, four numbers each, so regs[i] lands in register first + i.
    void constants(const char* type, int first, const std::vector<Vec>& regs) {
        std::vector<double> v;
        for (const Vec& r : regs) v.insert(v.end(), r.begin(), r.end());
        ctx->setProgramConstantsFromVector(type, first, v);
    }
    // Clears to opaque black first, so a pixel the program doesn't write reads 0xFF000000. The
    // rectangle spans -1..1 in both directions and so covers the whole target, whichever pixel is
    // asked for.
    uint32_t drawAndRead(int x = 8, int y = 8) {
        ctx->clear(0, 0, 0, 1);
        ctx->drawTriangles(rect(-1, -1, 1, 1));
        return readBack()->row(y)[x];
    }

    lumora::test::TempDir dir;
    // Counts files, two for each program, not programs.
    int checked = 0;
    // Each path carries its own leading space, so the list can be appended directly to the command
    // name.
    std::string shaders;  // the files the checker reads
};

uint32_t word(const Vec& v) {
    // NaN is replaced before the clamp because clamp would pass it through and lround has no
    // defined result for it.
    auto c = [](double x) { return uint32_t(std::lround(std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0) * 255)); };
    return 0xFF000000u | c(v[0]) << 16 | c(v[1]) << 8 | c(v[2]);
}

// The inputs suit what an 8-bit target can show. A and B each win in some component, so min, max,
// sge and slt take both outcomes. C leaves 0..1 on both sides for frc and sat. The xyz of P are
// above 1, which keeps rcp, rsq and log inside 0..1, and those of N are negative, which does the
// same for exp. S has a positive, a negative and a zero component for sgn, and its w of 3 is the
// loop count.
const Vec A{0.25, 0.5, 0.75, 0.9}, B{0.5, 0.25, 0.4, 0.2}, C{1.25, -0.5, 2.75, 0.0625}, P{1.5, 1.25, 1.1, 1},
    N{-1, -2, -0.5, 0}, S{0.5, -0.5, 0, 3};
// Rows of a matrix for m33/m44/m34 at fc8..fc11.
const Vec R0{0.1, 0.2, 0.3, 0.1}, R1{0.4, 0.1, 0.1, 0.2}, R2{0.2, 0.2, 0.2, 0.2}, R3{0.3, 0.1, 0.0, 0.5};

// Applies f to w as well, though word() drops that result.
Vec each(const Vec& a, const std::function<double(double)>& f) { return {f(a[0]), f(a[1]), f(a[2]), f(a[3])}; }
Vec each(const Vec& a, const Vec& b, const std::function<double(double, double)>& f) {
    return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}
double dot3(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double dot4(const Vec& a, const Vec& b) { return dot3(a, b) + a[3] * b[3]; }

TEST_F(GpuProgramTest, EachOpcodeMatchesItsFormula) {
    // fc0 A, fc1 B, fc3 C, fc4 P, fc5 N, fc6 S, fc8..11 matrix rows; the result goes to
    // ft0.xyz over an opaque ft0 so that read-back shows it unpremultiplied.
    struct Case {
        // Instructions placed between the set-up of ft0 and its copy to oc. The loop cases read
        // their count from fc6.w, which is 3, and add fc1.w, 0.2: the plain loop ends at 0.6,
        // while the one with brk stops at 0.4, the first sum above fc1.y = 0.25.
        const char* line;
        // The unclamped result; word() clamps it as the render target does. Components a case
        // leaves unwritten are expected to be 0.
        Vec expected;
    } cases[] = {
        {"mov ft0.xyz, fc0", A},
        {"add ft0.xyz, fc0, fc1", each(A, B, [](double a, double b) { return a + b; })},
        {"sub ft0.xyz, fc0, fc1", each(A, B, [](double a, double b) { return a - b; })},
        {"mul ft0.xyz, fc0, fc1", each(A, B, [](double a, double b) { return a * b; })},
        {"div ft0.xyz, fc1, fc0", each(B, A, [](double a, double b) { return a / b; })},
        {"rcp ft0.xyz, fc4", each(P, [](double a) { return 1 / a; })},
        {"min ft0.xyz, fc0, fc1", each(A, B, [](double a, double b) { return std::min(a, b); })},
        {"max ft0.xyz, fc0, fc1", each(A, B, [](double a, double b) { return std::max(a, b); })},
        {"frc ft0.xyz, fc3", each(C, [](double a) { return a - std::floor(a); })},
        {"sqt ft0.xyz, fc0", each(A, [](double a) { return std::sqrt(a); })},
        {"rsq ft0.xyz, fc4", each(P, [](double a) { return 1 / std::sqrt(a); })},
        {"pow ft0.xyz, fc0, fc1", each(A, B, [](double a, double b) { return std::pow(a, b); })},
        {"log ft0.xyz, fc4", each(P, [](double a) { return std::log2(a); })},
        {"exp ft0.xyz, fc5", each(N, [](double a) { return std::exp2(a); })},
        {"nrm ft0.xyz, fc0", each(A, [](double a) { return a / std::sqrt(0.25 * 0.25 + 0.25 + 0.75 * 0.75); })},
        {"sin ft0.xyz, fc0", each(A, [](double a) { return std::sin(a); })},
        {"cos ft0.xyz, fc0", each(A, [](double a) { return std::cos(a); })},
        {"crs ft0.xyz, fc0, fc1", {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0], 0}},
        {"dp3 ft0.xyz, fc0, fc1", {dot3(A, B), dot3(A, B), dot3(A, B), 0}},
        {"dp4 ft0.xyz, fc0, fc1", {dot4(A, B), dot4(A, B), dot4(A, B), 0}},
        {"abs ft0.xyz, fc5", each(N, [](double a) { return std::abs(a); })},
        {"neg ft0.xyz, fc5", each(N, [](double a) { return -a; })},
        {"sat ft0.xyz, fc3", each(C, [](double a) { return std::clamp(a, 0.0, 1.0); })},
        {"m33 ft0.xyz, fc0, fc8", {dot3(A, R0), dot3(A, R1), dot3(A, R2), 0}},
        {"m44 ft0.xyz, fc0, fc8", {dot4(A, R0), dot4(A, R1), dot4(A, R2), 0}},
        {"m34 ft0.xyz, fc0, fc8", {dot4(A, R0), dot4(A, R1), dot4(A, R2), 0}},
        {"sge ft0.xyz, fc0, fc1", each(A, B, [](double a, double b) { return a >= b ? 1.0 : 0.0; })},
        {"slt ft0.xyz, fc0, fc1", each(A, B, [](double a, double b) { return a < b ? 1.0 : 0.0; })},
        {"sgn ft0.xyz, fc6", each(S, [](double a) { return double((a > 0) - (a < 0)); })},
        {"mov ft0.xyz, fc0.zyx", {A[2], A[1], A[0], 0}},
        {"mov ft0.y, fc0.w", {0, A[3], 0, 0}},
        {"ife fc0.x, fc0.x\nmov ft0.x, fc0.y\nels\nmov ft0.y, fc0.y\neif", {0.5, 0, 0, 0}},
        {"ine fc0.x, fc0.x\nmov ft0.x, fc0.y\nels\nmov ft0.y, fc0.y\neif", {0, 0.5, 0, 0}},
        {"ifz fc5.w\nmov ft0.z, fc0.x\neif", {0, 0, 0.25, 0}},
        {"inz fc5.w\nmov ft0.z, fc0.x\neif", {0, 0, 0, 0}},
        {"ifg fc0.y, fc0.x\nmov ft0.x, fc0.x\neif\nifl fc0.y, fc0.x\nmov ft0.y, fc0.x\neif", {0.25, 0, 0, 0}},
        {"ieg fc0.x, fc0.x\nmov ft0.x, fc0.x\neif\niel fc0.y, fc0.x\nmov ft0.y, fc0.x\neif", {0.25, 0, 0, 0}},
        {"rep fc6.w\nadd ft0.x, ft0.x, fc1.w\nerp", {0.6, 0, 0, 0}},
        {"rep fc6.w\nadd ft0.x, ft0.x, fc1.w\nifg ft0.x, fc1.y\nbrk\neif\nerp", {0.4, 0, 0, 0}},
    };
    // The position in this list is the fc number. fc2 is the opaque black that ft0 starts from,
    // and the zeros at fc7 are padding that keeps the matrix rows at fc8; dropping them would
    // shift every matrix case.
    std::vector<Vec> regs = {A, B, {0, 0, 0, 1}, C, P, N, S, {0, 0, 0, 0}, R0, R1, R2, R3};
    for (const Case& c : cases) {
        use("mov op, va0\nmov v0, va1", std::string("mov ft0, fc2\n") + c.line + "\nmov oc, ft0");
        constants("fragment", 0, regs);
        // The allowance of 2 leaves room for shader precision and rounding to 8 bits.
        EXPECT_TRUE(near(drawAndRead(), word(c.expected), 2)) << c.line;
    }
}

TEST_F(GpuProgramTest, KilDiscardsNegativeFragments) {
    // One program serves both draws; only the constant changes between them. At -0.5 the black of
    // the clear remains, at 0.5 the green of fc1 is drawn.
    use("mov op, va0\nmov v0, va1", "kil fc0.x\nmov oc, fc1");
    for (double k : {-0.5, 0.5}) {
        constants("fragment", 0, {{k, 0, 0, 0}, {0, 1, 0, 1}});
        EXPECT_EQ(drawAndRead(), k < 0 ? 0xFF000000u : 0xFF00FF00u) << k;
    }
}

TEST_F(GpuProgramTest, RelativeAddressingPicksTheConstant) {
    // va1.x of every vertex is 1 or 2, so v0 is vc[1 + 2] or vc[2 + 2].
    use("mov op, va0\nmov v0, vc[va1.x+2]", "mov oc, v0");
    // The colours fill vc2 to vc4 as red, green and blue. With u = 1 the index is 3 and gives
    // green, with u = 2 it is 4 and gives blue; red would mean the register index was ignored.
    constants("vertex", 2, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}});
    for (double u : {1.0, 2.0}) {
        vertices = ctx->createVertexBuffer(4, 4);
        // Each vertex is x, y, u, 0. All four share the same u, so interpolating v0 cannot mix two
        // constants.
        vertices->uploadFromVector({-1, 1, u, 0, 1, 1, u, 0, 1, -1, u, 0, -1, -1, u, 0}, 0, 4);
        auto ib = ctx->createIndexBuffer(6);
        ib->uploadFromVector({0, 1, 3, 1, 2, 3}, 0, 6);
        ctx->setVertexBufferAt(0, vertices, 0, "float2");
        // Offset 2 makes va1 start at u in the same buffer that supplies the position at offset 0.
        ctx->setVertexBufferAt(1, vertices, 2, "float2");
        ctx->clear();
        ctx->drawTriangles(ib);
        EXPECT_EQ(readBack()->row(5)[5], u == 1 ? 0xFF00FF00u : 0xFF0000FFu) << u;
    }
}

TEST_F(GpuProgramTest, WipeAndWireframeProgramsDraw) {
    // The wipe's pair: rows of the matrix by dp4 (loaded transposed), a linear texture.
    auto src = std::make_shared<BitmapData>(SIZE, SIZE, true, 0xFF204080);
    // A white band over the top 8 rows makes a vertically flipped result visible: row 2 must be
    // white and row 40 the base colour.
    src->fillRect(Rectangle(0, 0, SIZE, 8), 0xFFFFFFFF);
    auto tex = ctx->createTexture(SIZE, SIZE, "bgra", false);
    tex->uploadFromBitmapData(src);
    use("dp4 op.x, va0, vc0\ndp4 op.y, va0, vc1\ndp4 op.z, va0, vc2\ndp4 op.w, va0, vc3\nmov v0, va1.xyzw",
        "mov ft0, v0\n\ntex ft1, ft0, fs0 <2d,linear,nomip>\n\nmov oc, ft1\n");
    ctx->setProgramConstantsFromMatrix("vertex", 0, Matrix3D(), true);
    ctx->setTextureAt(0, tex);
    EXPECT_EQ(drawAndRead(30, 2), 0xFFFFFFFFu);
    EXPECT_EQ(drawAndRead(30, 40), 0xFF204080u);

    // The wireframe vertex program reads va0..va3 and vc0..vc15.
    use(NEBShader3D::VERTEX_SHADER_WIREFRAME, NEBShader3D::FRAGMENT_SHADER_COLOR);
    auto extra = ctx->createVertexBuffer(4, 4);
    // Streams 2 and 3 share this buffer. Its four numbers per vertex leave one unused by float3.
    extra->uploadFromVector(std::vector<double>(16, 0.5), 0, 4);
    ctx->setVertexBufferAt(2, extra, 0, "float3");
    ctx->setVertexBufferAt(3, extra, 0, "float3");
    ctx->setProgramConstantsFromMatrix("vertex", 0, Matrix3D(), true);
    constants("vertex", 15, {{1, 0, 0, 0}});
    constants("fragment", 0, {{0, 1, 0, 1}});
    EXPECT_EQ(drawAndRead(), 0xFF00FF00u);
}

// Each message names the stage and, except for the unclosed block, the instruction counted from 1.
// The m44 case reads four rows from fc25, so it reaches 28 while a bank of 28 ends at 27.
TEST_F(GpuProgramTest, HostileProgramsAreRefused) {
    struct Case {
        const char* vertex;
        const char* fragment;
        const char* message;
    } cases[] = {
        {"mov op, va0", "ifz fc0.x\nmov oc, fc0",
         "The fragment program is not valid: a conditional or repeat block is not closed."},
        {"mov op, va0\nbrk", "mov oc, fc0",
         "The vertex program is not valid: brk outside a repeat loop in instruction 2."},
        {"mov op, va0", "rep fc0.x\nrep fc0.x\nrep fc0.x\nerp\nerp\nerp\nmov oc, fc0",
         "The fragment program is not valid: repeat loops nest deeper than 2 in instruction 3."},
        {"mov op, va0", "m44 ft0, fc0, fc25\nmov oc, ft0",
         "The fragment program is not valid: register index 28 is beyond its bank of 28 in instruction 1."},
        {"mov op, va0", "tex ft0, v0, fs0 <3d>\nmov oc, ft0",
         "The fragment program is not valid: only 2d samplers are supported in instruction 1."},
        {"mov op, va0", "tex ft0, v0, fs0 <2d,linear>\ntex ft1, v0, fs0 <2d,nearest>\nmov oc, ft0",
         "The fragment program is not valid: sampler fs0 is used with two different settings in instruction 2."},
    };
    // The same program object takes each refused upload in turn, so a refusal must not stop the
    // next one from being examined.
    auto p = ctx->createProgram();
    for (const Case& c : cases) {
        // Translation and upload are both inside the try, so the refusal may come from either. An
        // exception that is not an ArgumentError escapes and fails the test.
        try {
            p->upload(NEBShader3D::compileShader("vertex", c.vertex),
                      NEBShader3D::compileShader("fragment", c.fragment));
            ADD_FAILURE() << c.fragment << " was accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The loops a draw would turn are counted with the counts in the constants at the draw (a
// computed count at its bound): a draw past the limit is refused before it reaches the GPU,
// a small count on the same program draws.
TEST_F(GpuProgramTest, DrawsAskingForTooMuchWorkAreRefused) {
    // At this size a full draw covers 1,048,576 pixels, so 256 x 256 turns for each would be about
    // 69 billion.
    ctx->configureBackBuffer(1024, 1024, 0, false);
    struct Case {
        const char* fragment;
        // Goes to fc0. A NaN count must be refused too. The case that copies fc0 into ft1 is
        // refused although its counts are 1 and 1, because a count taken from a temporary isn't
        // known at the draw.
        Vec counts;
        bool refused;
    } cases[] = {
        {"mov ft0.w, fc1.y\nrep fc0.x\nrep fc0.y\nadd ft0.x, ft0.x, fc1.x\nerp\nerp\nmov oc, ft0",
         {256, 256, 0, 0},
         true},
        {"mov ft0.w, fc1.y\nrep fc0.x\nrep fc0.y\nadd ft0.x, ft0.x, fc1.x\nerp\nerp\nmov oc, ft0", {4, 3, 0, 0}, false},
        {"mov ft0.w, fc1.y\nrep fc0.x\nrep fc0.y\nadd ft0.x, ft0.x, fc1.x\nerp\nerp\nmov oc, ft0",
         {NAN, 256, 0, 0},
         true},
        {"mov ft1, fc0\nrep ft1.x\nrep ft1.y\nadd ft0.x, ft0.x, fc1.x\nerp\nerp\nmov oc, ft0", {1, 1, 0, 0}, true},
        {"rep fc0.x\nadd ft0.x, ft0.x, fc1.x\nerp\nmov oc, ft0", {256, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        // Stays outside the try: these programs must upload, and only the draw may refuse them.
        use("mov op, va0\nmov v0, va1", c.fragment);
        // Each turn adds fc1.x, 1/64, to red; fc1.y supplies the opaque alpha.
        constants("fragment", 0, {c.counts, {1.0 / 64, 1, 0, 0}});
        ctx->clear(0, 0, 0, 1);
        try {
            ctx->drawTriangles(rect(-1, -1, 1, 1));
            EXPECT_FALSE(c.refused);
        } catch (const Error& e) {
            EXPECT_TRUE(c.refused) << e.what();
            // Checks the reason as well, so an unrelated Error isn't taken for the expected
            // refusal.
            EXPECT_NE(std::string(e.what()).find("more work than one draw may take"), std::string::npos) << e.what();
        }
    }
    // What was allowed drew: 4 x 3 turns of 1/64.
    ctx->configureBackBuffer(SIZE, SIZE, 0, false);
    use("mov op, va0\nmov v0, va1", cases[1].fragment);
    constants("fragment", 0, {cases[1].counts, {1.0 / 64, 1, 0, 0}});
    // 12/64 of 255 is 47.8, compared with the red byte to within one step.
    EXPECT_NEAR(double(drawAndRead() >> 16 & 0xFF), 12.0 / 64 * 255, 1.0);
}

// Every built-in pair as the editor would upload it; the GLSL it becomes also passes the
// reference GLSL ES checker.
// Every built-in pair as the editor would upload it.
TEST_F(GpuProgramTest, BuiltInShadersCompile) {
    // Pointers avoid copying the sources.
    const std::string* fragments[] = {
        &NEBShader3D::FRAGMENT_SHADER_DEFAULT,
        &NEBShader3D::FRAGMENT_SHADER_REPEAT_DEFAULT,
        &NEBShader3D::FRAGMENT_SHADER_COLOR,
        &NEBShader3D::FRAGMENT_SHADER_BLENDMODE_ADD,
        &NEBShader3D::FRAGMENT_SHADER_BLENDMODE_MULTIPLY,
        &NEBShader3D::FRAGMENT_SHADER_BLENDMODE_DARKEN,
        &NEBShader3D::FRAGMENT_SHADER_BLENDMODE_LIGHTEN,
        &NEBShader3D::FRAGMENT_SHADER_ANIMATION_TWIRL,
    };
    // Nothing is drawn here. The nine programs must upload without throwing, and their 18 files
    // are judged in TearDown().
    for (const std::string* f : fragments) use(NEBShader3D::VERTEX_SHADER_DEFAULT, *f);
    use(NEBShader3D::VERTEX_SHADER_WIREFRAME, NEBShader3D::FRAGMENT_SHADER_COLOR);
}

}  // namespace
