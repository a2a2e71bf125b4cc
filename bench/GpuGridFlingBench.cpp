// A fling over a GPU grid of 10,000 textured 200 x 200 cells in a 1024 x 768 canvas view:
// each frame the glide steps on the virtual clock, the grid places and attaches its band,
// and the canvas renders and presents on the shared context, waited for until the GPU has
// finished the picture. The reference, in the same iteration, is the display list showing
// the same visible cells (bitmaps of the same pictures) on a 1024 x 768 stage of its own:
// the stage's frame (what changed, redrawn by cairo into its surface), as a display-list
// screen presents; neither side includes the copy to a window. Counters: our frame times
// p50 and p99 and the display list's, in ms (goal: ours within 16.7 ms at zoom 1, and below
// the display list's); bitmap_p50_ms is the same cells drawn straight into a bitmap, the
// display list's least possible work; bare_gl_p50_ms and bare_gl_p99_ms are the driver's
// own floor: the same visible cells drawn with bare GL ES calls on the same context (clear,
// one nearest 1:1 textured quad per cell, flush, finish); cpu_p50_ms is the part of our
// frame before the wait (glide, placement, render, the GL work handed to the GPU thread);
// gl_cpu_p50_ms and bare_gl_cpu_p50_ms are the GPU thread's CPU time for our frame and for
// the floor's (GL calls, the renderer's work on that thread, its waking of its own).
// The label names the renderer.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/gpustage/NEBGpuRenderer.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "neb/view/NEBViewClasses.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAScrollObject.h"
#include "ui/QKATableControl.h"
#include "ui/QKUIClasses.h"
#include "utils/QKContext3D.h"
#include "utils/QKRuntime.h"

namespace {

constexpr int kCells = 10000, kW = 1024, kH = 768, kSide = 200, kPictures = 8;

std::shared_ptr<aeris::BitmapData> cellPicture(uint32_t seed) {
    auto b = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            b->setPixel32(x, y,
                          0xFF000000u | ((x + seed * 29) & 0xFF) << 16 | ((y * 2) & 0xFF) << 8 | (seed * 40 & 0xFF));
    return b;
}

// Each cell a textured quad of one of the shared pictures.
class TexturedCells : public ui::QKATableControlDelegate {
public:
    void tableControlSetupItemAtIndex(ui::QKATableControl&, int index, int,
                                      const neb::NEBDisplayObject3DPtr& node) override {
        auto s = neb::NEBObject::create<neb::NEBSprite3D>();
        const auto& t = textures[std::size_t(index % kPictures)];
        s->setTexture(t);
        s->setSize(kSide, kSide);
        s->get_uvTransform().width = kSide / t->get_textureWidth();
        s->get_uvTransform().height = kSide / t->get_textureHeight();
        node->addChild(s);
    }
    void tableControlFillItemAtIndex(ui::QKATableControl&, int, int, const neb::NEBDisplayObject3DPtr&) override {}
    void tableControlClearItemAtIndex(ui::QKATableControl&, int, int, const neb::NEBDisplayObject3DPtr&) override {}
    void tableControlSelectItemAtIndex(ui::QKATableControl&, int, const neb::NEBDisplayObject3DPtr&,
                                       const aeris::Point&) override {}
    void tableControlSwipeLeft(ui::QKATableControl&) override {}
    void tableControlSwipeRight(ui::QKATableControl&) override {}
    std::vector<std::shared_ptr<neb::NEBTexture>> textures;
};

// The cells drawn with bare GL on the context's thread: its own textures of the same
// pictures (power-of-two, as the framework makes them), one program, one static quad.
// GPU thread only.
class BareCells {
public:
    explicit BareCells(const std::vector<std::shared_ptr<aeris::BitmapData>>& pictures) {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        const bool bgra = extensions && std::strstr(extensions, "GL_EXT_texture_format_BGRA8888");
        for (const auto& picture : pictures) {
            std::vector<uint32_t> words(std::size_t(kSide) * kSide);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const uint32_t w = picture->getPixel32(x, y);
                    // Memory order R, G, B, A without the BGRA extension.
                    words[std::size_t(y) * kSide + std::size_t(x)] =
                        bgra ? w : (w & 0xFF00FF00u) | (w >> 16 & 0xFF) | (w & 0xFF) << 16;
                }
            const GLenum format = bgra ? GL_BGRA_EXT : GL_RGBA;
            GLuint t = 0;
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), kTextureSide, kTextureSide, 0, format, GL_UNSIGNED_BYTE,
                         nullptr);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, format, GL_UNSIGNED_BYTE, words.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            textures_.push_back(t);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        // Rows in memory order, as the framework draws them: bitmap row 0 to target row 0.
        program_ = glCreateProgram();
        const GLuint vertex =
            shader(GL_VERTEX_SHADER,
                   "attribute vec2 corner; uniform vec4 place; varying vec2 uv;"
                   "void main() { uv = corner * place.zw;"
                   " vec2 at = (place.xy + corner * " +
                       std::to_string(kSide) + ".0) * vec2(2.0 / " + std::to_string(kW) + ".0, 2.0 / " +
                       std::to_string(kH) + ".0) - 1.0; gl_Position = vec4(at, 0.0, 1.0); }");
        // Highp texels: the driver's plain copy of nearest texels, as the framework's program.
        const GLuint fragment = shader(GL_FRAGMENT_SHADER,
                                       "precision highp float; precision highp sampler2D;"
                                       "uniform sampler2D picture; varying vec2 uv;"
                                       "void main() { gl_FragColor = texture2D(picture, uv); }");
        glAttachShader(program_, vertex);
        glAttachShader(program_, fragment);
        glBindAttribLocation(program_, 0, "corner");
        glLinkProgram(program_);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        place_ = glGetUniformLocation(program_, "place");
        // The framework's unit quad: the same corners and triangles.
        glGenBuffers(1, &quad_);
        glBindBuffer(GL_ARRAY_BUFFER, quad_);
        const float corners[] = {0, 0, 1, 0, 1, 1, 0, 1};
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenBuffers(1, &triangles_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, triangles_);
        const uint16_t indices[] = {0, 1, 3, 1, 2, 3};
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    ~BareCells() {
        glDeleteBuffers(1, &quad_);
        glDeleteBuffers(1, &triangles_);
        glDeleteProgram(program_);
        glDeleteTextures(GLsizei(textures_.size()), textures_.data());
    }

    // One frame of the cells at the grid's offset, into the bound framebuffer, finished;
    // culling and blending left as found.
    void frame(double offset) {
        const GLboolean culling = glIsEnabled(GL_CULL_FACE), blending = glIsEnabled(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glClearColor(0x32 / 255.0f, 0x32 / 255.0f, 0x32 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program_);
        glBindBuffer(GL_ARRAY_BUFFER, quad_);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnableVertexAttribArray(0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, triangles_);
        const double pitch = kSide + 10;
        const int firstRow = int(offset / pitch);
        for (int i = 0; i < 4 * 5; ++i) {
            const int row = firstRow + i / 4, col = i % 4;
            // On whole pixels, as the grid places its cells.
            const double x = 97 + col * pitch, y = std::floor(20 + row * pitch - offset);
            if (y >= kH) continue;
            glBindTexture(GL_TEXTURE_2D, textures_[std::size_t(row * 4 + col) % textures_.size()]);
            glUniform4f(place_, float(x), float(y), float(kSide) / kTextureSide, float(kSide) / kTextureSide);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glFlush();
        glFinish();
        if (culling) glEnable(GL_CULL_FACE);
        if (blending) glEnable(GL_BLEND);
    }

private:
    static constexpr int kTextureSide = 256;
    static GLuint shader(GLenum type, const std::string& source) {
        GLuint s = glCreateShader(type);
        const char* text = source.c_str();
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    }
    std::vector<GLuint> textures_;
    GLuint program_ = 0, quad_ = 0, triangles_ = 0;
    GLint place_ = -1;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_GpuGridFling(benchmark::State& state) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    auto stage = aeris::Stage::create(kW, kH);
    utils::QKRuntime::hooks().stage = [stage] { return stage; };
    neb::NEBFramework::defineClasses();
    neb::NEBViewClasses::define();
    ui::QKUIClasses::define();
    neb::NEBClasses::consolidateClasses();
    utils::QKContext3D::get_instance()->set_stage(stage);
    stage->setFrameRate(60);

    auto cells = std::make_shared<TexturedCells>();
    std::vector<std::shared_ptr<aeris::BitmapData>> pictures;
    for (int i = 0; i < kPictures; ++i) {
        pictures.push_back(cellPicture(uint32_t(i)));
        cells->textures.push_back(neb::NEBTexture::createTextureFromBitmapData(pictures.back(), false));
    }
    auto canvas = std::dynamic_pointer_cast<ui::QKACanvasView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
        "<qkacanvasview width='1024' height='768'><qkatablecontrol id='grid' width='1024' height='768'/>"
        "</qkacanvasview>")));
    canvas->sizeTo(kW, kH);
    auto grid = std::dynamic_pointer_cast<ui::QKATableControl>(canvas->findViewByID("grid"));
    grid->set_delegate(cells);
    grid->addItems(kCells);
    grid->refreshItems();
    loop->advance(50);
    auto context = utils::QKContext3D::get_instance()->get_context3D();
    if (!context) return state.SkipWithError("no GPU context");
    // The GPU thread's own CPU time, read on it: what a frame's GL calls cost there, without
    // the time the thread waits or waits to be woken.
    auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    double ourGlEnd = 0, bareGlStart = 0, bareGlEnd = 0;
    auto finish = [&] {
        context->runWithContext([&] {
            glFinish();
            ourGlEnd = threadCpu();
        });
    };
    std::unique_ptr<BareCells> bare;
    context->runWithContext([&] { bare = std::make_unique<BareCells>(pictures); });

    // The display list's side: the visible cells as bitmaps, placed at the same offset.
    auto listRoot = std::make_shared<aeris::Sprite>();
    std::vector<std::shared_ptr<aeris::Bitmap>> listCells;
    for (int i = 0; i < 4 * 6; ++i) {
        listCells.push_back(std::make_shared<aeris::Bitmap>(pictures[std::size_t(i % kPictures)]));
        listRoot->addChild(listCells.back());
    }
    auto listStage = aeris::Stage::create(kW, kH);
    listStage->setColor(0x323232);
    listStage->addChild(listRoot);
    auto target = std::make_shared<aeris::BitmapData>(kW, kH, true, 0);
    auto placeList = [&] {
        const double offset = grid->get_scrollOffset().y, pitch = kSide + 10;
        const int firstRow = int(offset / pitch);
        for (std::size_t i = 0; i < listCells.size(); ++i) {
            const int row = firstRow + int(i / 4), col = int(i % 4);
            listCells[i]->setX(97 + col * pitch);
            listCells[i]->setY(20 + row * pitch - offset);
        }
    };
    auto drawBitmap = [&] {
        target->fillRect(aeris::Rectangle(0, 0, kW, kH), 0xFF323232);
        target->draw(listRoot);
    };

    auto fling = [&] {
        const aeris::Point start{500, 700};
        grid->startMouseTracking(start, nullptr);
        grid->currentMouseTracking(start, {500, 650}, start, true, nullptr);
        loop->advance(16);
        grid->currentMouseTracking(start, {500, 300}, {500, 650}, true, nullptr);
        grid->endMouseTracking(start, {500, 300}, {500, 300}, nullptr);
    };
    std::vector<double> ourGl, bareGl;
    std::vector<double> cpu, ours, reference, bitmap, bareFrames;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        if (!grid->scrollObject()->timerActive()) {
            if (grid->get_scrollOffset().y > 200000) grid->resetScroll();
            fling();
        }
        const auto t0 = Clock::now();
        loop->advance(1000.0 / 60);
        const auto sent = Clock::now();
        finish();
        const auto t1 = Clock::now();
        const double offset = grid->get_scrollOffset().y;
        const double ourGlStart = bareGlEnd;
        context->runWithContext([&] {
            bareGlStart = threadCpu();
            bare->frame(offset);
            bareGlEnd = threadCpu();
        });
        if (ourGlStart > 0) {
            ourGl.push_back(ourGlEnd - ourGlStart);
            bareGl.push_back(bareGlEnd - bareGlStart);
        }
        const auto bareDone = Clock::now();
        placeList();
        listStage->renderFrame();
        const auto t2 = Clock::now();
        drawBitmap();
        const auto t3 = Clock::now();
        cpu.push_back(std::chrono::duration<double, std::milli>(sent - t0).count());
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        bareFrames.push_back(std::chrono::duration<double, std::milli>(bareDone - t1).count());
        reference.push_back(std::chrono::duration<double, std::milli>(t2 - bareDone).count());
        bitmap.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["cpu_p50_ms"] = percentile(cpu, 0.5);
    state.counters["gl_cpu_p50_ms"] = percentile(ourGl, 0.5);
    state.counters["bare_gl_cpu_p50_ms"] = percentile(bareGl, 0.5);
    state.counters["p50_ms"] = percentile(ours, 0.5);
    state.counters["p99_ms"] = percentile(ours, 0.99);
    state.counters["list_p50_ms"] = percentile(reference, 0.5);
    state.counters["list_p99_ms"] = percentile(reference, 0.99);
    state.counters["bitmap_p50_ms"] = percentile(bitmap, 0.5);
    state.counters["bare_gl_p50_ms"] = percentile(bareFrames, 0.5);
    state.counters["bare_gl_p99_ms"] = percentile(bareFrames, 0.99);
    context->runWithContext([&] { bare.reset(); });
    state.SetLabel("GL_RENDERER " + neb::NEBGpuRenderer::name(context));
    grid->cancelScroll();
    canvas->deleteView();
    utils::QKContext3D::resetForTesting();
}
BENCHMARK(BM_GpuGridFling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
