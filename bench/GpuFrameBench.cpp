// GPU frames through the scene classes against a plain GLES 2 program drawing the same
// quads with the same pictures on the same context; presenting (headless and in a
// window) against a bare flush or swap. Every figure's label names the renderer.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BareSwapWindow.h"
#include "BenchSupport.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuStage.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBObject.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBGpuRenderer.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "support/VirtualScreen.h"

namespace {

using namespace aeris;
using namespace neb;

constexpr int PICTURES = 8;

std::shared_ptr<BitmapData> picture(int side, uint32_t seed) {
    auto b = std::make_shared<BitmapData>(side, side, true, 0);
    for (int y = 0; y < side; ++y) {
        uint32_t* row = b->row(y);
        for (int x = 0; x < side; ++x) {
            uint32_t a = ((x + y) & 16) ? 0xFF : 0x80;
            uint32_t r = (x * 4 + seed * 37) & 0xFF, g = (y * 4) & 0xFF, bl = (seed * 91) & 0xFF;
            row[x] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (bl * a / 255);
        }
    }
    b->markChanged();
    return b;
}

// A quad in canvas pixels and the picture it shows.
struct Quad {
    double x, y, w, h;
    int picture;
};

// The reference: one program, one unit quad, a texture per picture, a draw per quad.
class PlainProgram {
public:
    void make(const std::vector<std::shared_ptr<BitmapData>>& pictures) {
        static const char* vertex =
            "attribute vec2 corner;\n"
            "uniform vec4 place;\n"
            "varying vec2 uv;\n"
            "void main() { uv = corner; gl_Position = vec4(place.xy + corner * place.zw, 0.0, 1.0); }\n";
        static const char* fragment =
            "precision mediump float;\n"
            "uniform sampler2D picture;\n"
            "varying vec2 uv;\n"
            "void main() { gl_FragColor = texture2D(picture, uv); }\n";
        program_ = glCreateProgram();
        for (auto [kind, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            glAttachShader(program_, s);
            glDeleteShader(s);
        }
        glBindAttribLocation(program_, 7, "corner");
        glLinkProgram(program_);
        place_ = glGetUniformLocation(program_, "place");
        const float corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
        glGenBuffers(1, &corners_);
        glBindBuffer(GL_ARRAY_BUFFER, corners_);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        for (const auto& p : pictures) {
            std::vector<uint8_t> rgba(size_t(p->width()) * p->height() * 4);
            for (int y = 0; y < p->height(); ++y)
                for (int x = 0; x < p->width(); ++x) {
                    uint32_t w = p->row(y)[x];
                    uint8_t* o = &rgba[(size_t(y) * p->width() + x) * 4];
                    o[0] = uint8_t(w >> 16), o[1] = uint8_t(w >> 8), o[2] = uint8_t(w), o[3] = uint8_t(w >> 24);
                }
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p->width(), p->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            textures_.push_back(t);
        }
    }

    void draw(const std::vector<Quad>& quads, int width, int height) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        GLboolean culling = glIsEnabled(GL_CULL_FACE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(program_);
        glBindBuffer(GL_ARRAY_BUFFER, corners_);
        for (GLuint i = 0; i < 8; ++i) glDisableVertexAttribArray(i);
        glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(7);
        glActiveTexture(GL_TEXTURE0);
        const float sx = 2.0f / float(width), sy = 2.0f / float(height);
        for (const Quad& q : quads) {
            glBindTexture(GL_TEXTURE_2D, textures_[size_t(q.picture)]);
            glUniform4f(place_, float(q.x) * sx - 1, float(q.y) * sy - 1, float(q.w) * sx, float(q.h) * sy);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glDisableVertexAttribArray(7);
        if (culling) glEnable(GL_CULL_FACE);
        glFinish();
    }

private:
    GLuint program_ = 0;
    GLint place_ = -1;
    GLuint corners_ = 0;
    std::vector<GLuint> textures_;
};

// A stage of the given size with its GPU layer's context, a canvas and the two ways of
// drawing the same quads.
class Scene {
public:
    // With window options the stage is shown in a window before its context is asked
    // for, as an application does.
    Scene(int width, int height, int count, int pictureSide, double quadSide,
          const std::optional<WindowOptions>& window = std::nullopt)
        : width_(width), height_(height), stage_(Stage::create(width, height)) {
        if (window) window_ = Window::open(stage_, *window);
        auto layer = gpuStages(stage_)[0];
        layer->requestContext3D();
        loop_->runUntilIdle();
        ctx_ = layer->context3D();
        if (!ctx_) return;
        wrapper_ = NEBObject::create<NEBContext3D>();
        wrapper_->init(ctx_);
        NEBGeometryUtils::disposeNormalizedQuad();
        canvas_ = NEBObject::create<NEBCanvas3D>(stage_);
        canvas_->set_backgroundColor(NEBColor(0, 0, 0, 0));
        canvas_->initFromContext3D(wrapper_);
        std::vector<std::shared_ptr<BitmapData>> pictures;
        for (int i = 0; i < PICTURES; ++i) {
            pictures.push_back(picture(pictureSide, uint32_t(i)));
            textures_.push_back(NEBTexture::createTextureFromBitmapData(pictures.back(), false));
        }
        std::mt19937 random(53);
        for (int i = 0; i < count; ++i) {
            // One quad is the wipe: the whole canvas.
            Quad q{0, 0, double(width), double(height), i % PICTURES};
            if (count > 1) {
                q.w = q.h = quadSide;
                q.x = std::uniform_real_distribution<double>(0, width - quadSide)(random);
                q.y = std::uniform_real_distribution<double>(0, height - quadSide)(random);
            }
            quads_.push_back(q);
            auto s = NEBObject::create<NEBSprite3D>();
            s->setTexture(textures_[size_t(q.picture)]);
            s->setSize(q.w, q.h);
            s->set_x(q.x);
            s->set_y(q.y);
            canvas_->get_displayObject()->addChild(s);
        }
        ctx_->runWithContext([&] { plain_.make(pictures); });
        frame();  // uploads the textures
    }

    ~Scene() {
        if (window_) window_->close();
    }

    bool ready() const { return ctx_ != nullptr; }
    const std::shared_ptr<Window>& window() const { return window_; }
    std::string renderer() const { return NEBGpuRenderer::name(ctx_); }
    const std::shared_ptr<Context3D>& context() const { return ctx_; }
    const StagePtr& stage() const { return stage_; }

    // A frame through the scene classes, presented, and finished on the GPU.
    void frame() {
        canvas_->render(wrapper_);
        ctx_->runWithContext([] { glFinish(); });
    }

    void plainFrame() {
        ctx_->runWithContext([&] { plain_.draw(quads_, width_, height_); });
    }

private:
    MainLoop::Scope loop_{MainLoop::createVirtual()};
    int width_, height_;
    StagePtr stage_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<Context3D> ctx_;
    std::shared_ptr<NEBContext3D> wrapper_;
    std::shared_ptr<NEBCanvas3D> canvas_;
    std::vector<std::shared_ptr<NEBTexture>> textures_;
    std::vector<Quad> quads_;
    PlainProgram plain_;
};

void label(benchmark::State& state, const Scene& scene) { state.SetLabel("GL_RENDERER " + scene.renderer()); }

// args: sprites, canvas width, canvas height
void BM_GpuSpritesFrame(benchmark::State& state) {
    const int count = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    Scene scene(w, h, count, 64, w / 16.0);
    if (!scene.ready()) return state.SkipWithError("no GPU context");
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) ratio.measure([&] { scene.frame(); }, [&] { scene.plainFrame(); });
    ratio.report("x_plain_gles2");
    label(state, scene);
}
BENCHMARK(BM_GpuSpritesFrame)
    ->ArgsProduct({{50, 200, 1000}, {1024}, {768}})
    ->Args({50, 2048, 1536})
    ->Args({200, 2048, 1536})
    ->Args({1000, 2048, 1536})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The full-canvas wipe: one quad over the whole canvas.
void BM_GpuWipeFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Scene scene(w, h, 1, 512, 0);
    if (!scene.ready()) return state.SkipWithError("no GPU context");
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) ratio.measure([&] { scene.frame(); }, [&] { scene.plainFrame(); });
    ratio.report("x_plain_gles2");
    label(state, scene);
}
BENCHMARK(BM_GpuWipeFrame)->Args({2048, 1536})->UseManualTime()->Unit(benchmark::kMillisecond);

// Presenting a cleared back buffer headless against a bare flush of the same clear (no
// stage render: headless, the picture is read back only when something paints it).
void BM_GpuPresentHeadless(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Scene scene(w, h, 0, 64, 0);
    if (!scene.ready()) return state.SkipWithError("no GPU context");
    auto ctx = scene.context();
    lumora::bench::Ratio ratio(state);
    for (auto _ : state)
        ratio.measure(
            [&] {
                ctx->clear(0, 0, 0, 0);
                ctx->present();
                ctx->runWithContext([] { glFinish(); });
            },
            [&] {
                ctx->runWithContext([] {
                    glClearColor(0, 0, 0, 0);
                    glClear(GL_COLOR_BUFFER_BIT);
                    glFinish();
                });
            });
    ratio.report("x_bare_flush");
    label(state, scene);
}
BENCHMARK(BM_GpuPresentHeadless)->Args({1024, 768})->Args({2048, 1536})->UseManualTime()->Unit(benchmark::kMillisecond);

// Presenting in a window (a private Xvfb) against a bare swap: a plain GLES 2 program
// clearing a frame of the window's size in a window of its own on the same server and
// swapping its EGL window surface. Both wait until the window's server has the frame.
// args: width, height, alpha of the clear in percent (100: the same picture on screen;
// 0: the stage colour shows through, which the bare swap does not draw; 50: every pixel
// is blended over the stage colour).
void BM_GpuPresentWindow(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const double alpha = double(state.range(2)) / 100;
    auto xvfb = lumora::test::findProgram("Xvfb");
    if (!xvfb) return state.SkipWithError("Xvfb is not installed");
    static std::optional<lumora::test::VirtualScreen> screen;
    if (!screen) screen.emplace(*xvfb, "2048x1536x24");
    if (screen->display().empty()) return state.SkipWithError("Xvfb did not start");
    setenv("DISPLAY", screen->display().c_str(), 1);
    WindowOptions options;
    options.title = "lumora-gpu-bench";
    options.highDpi = false;
    options.resizable = false;
    Scene scene(w, h, 0, 64, 0, options);
    if (!scene.ready()) return state.SkipWithError("no GPU context");
    auto ctx = scene.context();
    auto window = scene.window();
    ctx->clear(0, 0, 0, alpha);
    ctx->present();
    window->renderNow();
    if (!ctx->runOnScreen([] {})) return state.SkipWithError("the GPU layer does not draw into the window");
    // The bare window lives on the GPU thread, where it swaps.
    const auto onGpu = [ctx](lumora::bench::BareSwapWindow* b) { ctx->runWithContext([b] { delete b; }); };
    std::unique_ptr<lumora::bench::BareSwapWindow, decltype(onGpu)> bare(nullptr, onGpu);
    ctx->runWithContext([&] { bare.reset(new lumora::bench::BareSwapWindow(screen->display(), w, h)); });
    if (!bare->ready()) return state.SkipWithError("no EGL window surface for the bare swap");
    lumora::bench::Ratio ratio(state);
    for (auto _ : state)
        ratio.measure(
            [&] {
                ctx->clear(0, 0, 0, alpha);
                ctx->present();
                window->renderNow();
            },
            [&] { ctx->runWithContext([&] { bare->swap(alpha); }); });
    ratio.report("x_bare_swap");
    label(state, scene);
}
BENCHMARK(BM_GpuPresentWindow)
    ->ArgsProduct({{1024}, {768}, {100, 0, 50}})
    ->ArgsProduct({{2048}, {1536}, {100, 0, 50}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
