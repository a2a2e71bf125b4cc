// Frames per second of the editor canvas while a gesture pans or pinches a document of 20
// layers of 4096 × 4096 (mixed blend modes and opacities) in a 1280 × 800 view, rendered
// to pixels, beside cairo compositing the same 20 layers (view-sized) each frame in the
// same iteration. "fps" is ours, "cairo_fps" the reference's, "vs_cairo" how many cairo
// composites one of our frames costs.
//
//   display list  the gesture moves and scales one cached picture of the canvas (the
//                 stage cache), drawn by the stage
//   GPU mode      the compositor's model view: the layers grouped into at most eight
//                 textures; a gesture takes one picture of their composite (the generated
//                 blend program into a texture, again only where the view leaves it) and
//                 moves and scales that picture, read back each frame
//   GPU mode, every layer   the same without the picture: every layer composited each frame

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "CanvasBenchSupport.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "aeris/gpu/GpuStage.h"
#include "editor/app/QKCanvasGeometry.h"
#include "editor/app/QKCompositeProgram.h"
#include "neb/gpustage/NEBGpuRenderer.h"
#include "neb/gpustage/NEBShader3D.h"

namespace {

using namespace lumora::bench::canvas;
using editor::app::QKCompositeProgram;
constexpr int kDoc = 4096;

// Twenty layers of 4096 x 4096 four-byte pixels come to 1.25 GiB, which is why document() keeps a
// single instance and the benchmarks only read from it.
struct Document {
    std::vector<std::shared_ptr<aeris::BitmapData>> layers;
    Document() {
        for (int i = 0; i < kLayers; ++i) {
            auto bmp = std::make_shared<aeris::BitmapData>(kDoc, kDoc, true, 0);
            fillLayer(*bmp, i, kDoc);
            layers.push_back(bmp);
        }
    }
};

Document& document() {
    static Document doc;
    return doc;
}

// "slowest_ms": our slowest frame (a picture taken again shows there).
void report(benchmark::State& state, int frames, double ours, double reference, double slowest) {
    state.counters["fps"] = benchmark::Counter(frames / ours);
    state.counters["slowest_ms"] = benchmark::Counter(slowest * 1000);
    state.counters["cairo_fps"] = benchmark::Counter(frames / reference);
    state.counters["vs_cairo"] = benchmark::Counter(ours / reference);
}

// The stage cache: the canvas drawn once into one picture, then only moved and scaled.
void displayList(benchmark::State& state, bool pinch) {
    Document& doc = document();
    auto snapshot = std::make_shared<aeris::BitmapData>(kDoc, kDoc, true, 0);
    // Flattened bottom to top before timing, with each layer's opacity as an alpha multiplier:
    // layer 4 goes on as multiply at 0.6. The frames below therefore never touch the layers again.
    for (int i = 0; i < kLayers; ++i)
        snapshot->draw(doc.layers[static_cast<std::size_t>(i)], std::nullopt, aeris::ColorTransform(1, 1, 1, alphaOf(i)),
                       kModes[modeOf(i)]);
    auto stage = aeris::Stage::create(kViewW, kViewH);
    stage->setColor(0x888888);
    auto picture = std::make_shared<aeris::Bitmap>(snapshot);
    stage->addChild(picture);
    CairoReference cairo;
    double ours = 0, reference = 0, zoom = 0.3, slowest = 0;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        auto t0 = Clock::now();
        if (pinch) {
            zoom = 0.3 + 0.2 * std::sin(frame * 0.1);
            picture->setScaleX(zoom);
            picture->setScaleY(zoom);
            // Half the view minus half the scaled document keeps the document's middle column at
            // the view's centre: at zoom 0.3, 640 - 614.4 floors to 25. The floor keeps the offset
            // on whole pixels.
            picture->setX(std::floor(640 - 2048 * zoom));
        } else {
            picture->setScaleX(zoom);
            picture->setScaleY(zoom);
            picture->setX(std::floor(-200 + (frame % 100) * 3));
        }
        benchmark::DoNotOptimize(stage->renderFrame());
        const double took = seconds(Clock::now() - t0);
        ours += took;
        slowest = std::max(slowest, took);
        reference += cairo.frame(frame % 50);
    }
    report(state, frame, ours, reference, slowest);
}

// The model view: at most eight 4096² textures and one quad per frame, read back.
void gpuMode(benchmark::State& state, bool pinch, bool picture, double panZoom = 0.3) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    auto stage = aeris::Stage::create(kViewW, kViewH);
    auto gpu = aeris::gpuStages(stage)[0];
    gpu->requestContext3D();
    // The context is delivered through the loop, so the loop must run until idle before
    // context3D() is asked for it.
    loop->runUntilIdle();
    auto ctx = gpu->context3D();
    if (!ctx) {
        state.SkipWithError("no GPU context");
        return;
    }
    ctx->configureBackBuffer(kViewW, kViewH, 0, false);
    Document& doc = document();
    std::vector<QKCompositeProgram::Layer> info;
    for (int i = 0; i < kLayers; ++i) info.push_back({true, modeOf(i)});
    const int current = kLayers / 2;
    // The plan decides which layers share a texture and which texture holds the current layer; the
    // textures, their slots and the fragment source must all come from this one plan.
    QKCompositeProgram plan = QKCompositeProgram::plan(info, current);
    std::vector<std::shared_ptr<aeris::Texture>> textures;
    auto scratch = std::make_shared<aeris::BitmapData>(kDoc, kDoc, true, 0);
    for (const auto& t : plan.textures()) {
        // One scratch bitmap serves all the textures, so it is wiped first; otherwise the previous
        // group's layers would show through in this one.
        scratch->fillRect(aeris::Rectangle(0, 0, kDoc, kDoc), 0);
        // The current layer is drawn at full opacity because its opacity reaches the program as a
        // constant instead (see constants(alphaOf(current)) below); applying 0.6 in both places
        // would give 0.36. Other layers get theirs here.
        for (int i : t.layers)
            scratch->draw(doc.layers[static_cast<std::size_t>(i)], std::nullopt,
                          aeris::ColorTransform(1, 1, 1, t.current ? 1 : alphaOf(i)), kModes[modeOf(i)]);
        auto texture = ctx->createTexture(kDoc, kDoc, "bgra", false);
        texture->uploadFromBitmapData(scratch);
        textures.push_back(texture);
    }
    scratch->dispose();
    auto buffer = ctx->createVertexBuffer(4, 4);
    // Each vertex is x, y, u, v over the unit square, position at offset 0 and texture coordinate
    // at offset 2. The matrix sizes it per draw, so the same quad serves composite() and
    // drawTexture().
    buffer->uploadFromVector({0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1}, 0, 4);
    auto indices = ctx->createIndexBuffer(6);
    indices->uploadFromVector({0, 1, 2, 0, 2, 3}, 0, 6);
    auto program = ctx->createProgram();
    program->upload(neb::NEBShader3D::compileShader("vertex", QKCompositeProgram::vertexSource()),
                    neb::NEBShader3D::compileShader("fragment", plan.fragmentSource()));
    ctx->setProgram(program);
    ctx->setVertexBufferAt(0, buffer, 0, "float2");
    ctx->setVertexBufferAt(1, buffer, 2, "float2");
    for (std::size_t k = 0; k < textures.size(); ++k) ctx->setTextureAt(static_cast<int>(k), textures[k]);
    ctx->setBlendFactors("one", "oneMinusSourceAlpha");
    ctx->setProgramConstantsFromVector("fragment", QKCompositeProgram::CONSTANTS_REGISTER,
                                       QKCompositeProgram::constants(alphaOf(current)));
    // The gesture's picture, as the compositor takes and draws it.
    auto pictureProgram = ctx->createProgram();
    pictureProgram->upload(neb::NEBShader3D::compileShader("vertex", QKCompositeProgram::vertexSource()),
                           neb::NEBShader3D::compileShader("fragment", "tex oc, v0, fs0 <2d,nearest,clamp,nomip>\n"));
    // Describes what cacheTexture holds: the area, and the position and scale it was taken at. It
    // and the texture must change together.
    editor::app::canvas::GestureCache cache;
    std::shared_ptr<aeris::Texture> cacheTexture;
    // Draws the whole document into a target whose top left corner is the view point (left, top).
    // With x = -200 and left = -500 the document starts 300 pixels into the target.
    auto composite = [&](double zoom, double x, double left, double top, double width, double height) {
        ctx->setProgram(program);
        for (std::size_t k = 0; k < textures.size(); ++k) ctx->setTextureAt(static_cast<int>(k), textures[k]);
        aeris::Matrix3D m = editor::app::canvas::modelTransform(kDoc, kDoc, zoom, zoom, aeris::Point(x - left, -top));
        // Target pixels to clip space, with y turned over: for 1280 x 800, (0, 0) goes to (-1, 1)
        // and (1280, 800) to (1, -1).
        m.appendTranslation(-width / 2, -height / 2, 0);
        m.appendScale(2 / width, -2 / height, 1);
        ctx->setProgramConstantsFromMatrix("vertex", 0, m, true);
        ctx->drawTriangles(indices);
    };
    std::shared_ptr<aeris::Texture> spare;
    // A texture's texels, `scale` target pixels each, its corner at (x, y).
    auto drawTexture = [&](const std::shared_ptr<aeris::Texture>& texture, double x, double y, double width,
                           double height, double scale) {
        for (std::size_t k = 1; k < textures.size(); ++k) ctx->setTextureAt(static_cast<int>(k), nullptr);
        ctx->setProgram(pictureProgram);
        ctx->setTextureAt(0, texture);
        aeris::Matrix3D m = editor::app::canvas::modelTransform(texture->width(), texture->height(), scale, scale,
                                                                aeris::Point(x, y));
        m.appendTranslation(-width / 2, -height / 2, 0);
        m.appendScale(2 / width, -2 / height, 1);
        ctx->setProgramConstantsFromMatrix("vertex", 0, m, true);
        ctx->drawTriangles(indices);
        // Unbound again so that the texture isn't still a source when a later retake renders into
        // it.
        ctx->setTextureAt(0, nullptr);
    };
    auto drawPicture = [&](double zoom, double x) {
        const aeris::Point at(x, 0);
        if (!cacheTexture || !editor::app::canvas::gestureCacheCovers(cache, kDoc, kDoc, zoom, at, kViewW, kViewH)) {
            const editor::app::canvas::GestureCache before = cache;
            const bool had = cacheTexture != nullptr;
            cache = editor::app::canvas::gestureCacheArea(kDoc, kDoc, zoom, at, kViewW, kViewH, aeris::Texture::MAX_SIDE);
            const aeris::Rectangle& a = cache.area;
            const int tw = QKCompositeProgram::textureSide(static_cast<int>(a.width));
            const int th = QKCompositeProgram::textureSide(static_cast<int>(a.height));
            // Area minus position is where a picture starts relative to the document's corner, so
            // the difference is where the old picture lies in the new one: an old start of 0 and a
            // new one of 800 give dx = -800.
            const double dx = (before.area.x - before.position.x) - (a.x - cache.position.x);
            const double dy = (before.area.y - before.position.y) - (a.y - cache.position.y);
            // Old texels are reusable only at the same scale and a whole-pixel offset, where
            // nearest sampling copies them one to one. After a change of scale the whole picture
            // is composited again.
            const bool keep = had && before.scale == cache.scale && dx == std::floor(dx) && dy == std::floor(dy);
            // The old picture becomes the source and the earlier spare the target, since one
            // texture can't be read and rendered to at once. The first time the spare is null and
            // a texture is created below; later the two can alternate while their sizes match.
            if (keep) std::swap(cacheTexture, spare);
            if (cacheTexture && (cacheTexture->width() != tw || cacheTexture->height() != th)) cacheTexture = nullptr;
            if (!cacheTexture) cacheTexture = ctx->createTexture(tw, th, "bgra", true);
            ctx->setRenderToTexture(cacheTexture);
            ctx->clear(0, 0, 0, 0);
            std::vector<aeris::Rectangle> fresh{aeris::Rectangle(0, 0, a.width, a.height)};
            if (keep) {
                const aeris::Rectangle shared =
                    aeris::Rectangle(dx, dy, before.area.width, before.area.height).intersection(fresh[0]);
                if (!shared.isEmpty()) {
                    // Drawn over the cleared target at one pixel per texel, this is a plain copy.
                    // With dx = -800 and both areas 3000 wide, columns 0 to 2200 are kept and
                    // rectangleMinus() leaves the 800 on the right to composite.
                    drawTexture(spare, dx, dy, tw, th, 1);
                    fresh = editor::app::canvas::rectangleMinus(fresh[0], shared);
                }
            }
            // Overwrite instead of blend, so that nothing already in these rectangles mixes into
            // the composite.
            ctx->setBlendFactors("one", "zero");
            for (const aeris::Rectangle& r : fresh) {
                if (r.isEmpty()) continue;
                // composite() draws the full document each time; the scissor confines it to the
                // part still lacking.
                if (keep) ctx->setScissorRectangle(r);
                composite(zoom, x, a.x, a.y, tw, th);
            }
            // These settings outlive the block: left as they were, the draw below would be
            // clipped, unblended or sent into the texture.
            ctx->setScissorRectangle(std::nullopt);
            ctx->setBlendFactors("one", "oneMinusSourceAlpha");
            ctx->setRenderToBackBuffer();
        }
        ctx->clear(0, 0, 0, 0);
        const aeris::Rectangle quad = editor::app::canvas::gestureCacheQuad(cache, zoom, at);
        // A picture taken at scale 0.3 and shown at zoom 0.45 is drawn at 1.5 target pixels per
        // texel.
        drawTexture(cacheTexture, quad.x, quad.y, kViewW, kViewH, zoom / cache.scale);
    };
    auto pixels = std::make_shared<aeris::BitmapData>(kViewW, kViewH, true, 0);
    CairoReference cairo;
    double ours = 0, reference = 0, slowest = 0;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        auto t0 = Clock::now();
        double zoom = pinch ? 0.3 + 0.2 * std::sin(frame * 0.1) : panZoom;
        // To and fro over 300 pixels; at 100 %, 8 pixels a frame in one direction.
        double x = pinch ? std::floor(640 - 2048 * zoom)
                         : panZoom == 1 ? -200.0 - frame * 8 : std::floor(-200 + (frame % 100) * 3);
        if (picture) {
            drawPicture(zoom, x);
        } else {
            ctx->clear(0, 0, 0, 0);
            composite(zoom, x, 0, 0, kViewW, kViewH);
        }
        // The read-back is inside the timed span because it waits for the GPU; without it little
        // more than the issuing of commands would be timed.
        ctx->drawToBitmapData(pixels);
        const double took = seconds(Clock::now() - t0);
        ours += took;
        slowest = std::max(slowest, took);
        reference += cairo.frame(frame % 50);
    }
    report(state, frame, ours, reference, slowest);
    state.SetLabel("GL_RENDERER " + neb::NEBGpuRenderer::name(ctx));
}

void BM_CanvasPan_DisplayList(benchmark::State& state) { displayList(state, false); }
void BM_CanvasPinch_DisplayList(benchmark::State& state) { displayList(state, true); }
void BM_CanvasPan_GpuMode(benchmark::State& state) { gpuMode(state, false, true); }
void BM_CanvasPinch_GpuMode(benchmark::State& state) { gpuMode(state, true, true); }
// At 100 % the picture holds only the document around the view: a pan past it takes it again.
void BM_CanvasPan100_GpuMode(benchmark::State& state) { gpuMode(state, false, true, 1); }
void BM_CanvasPan_GpuModeEveryLayer(benchmark::State& state) { gpuMode(state, false, false); }
void BM_CanvasPinch_GpuModeEveryLayer(benchmark::State& state) { gpuMode(state, true, false); }

}  // namespace

// The time column covers the whole loop body, cairo's frame included; the counters hold the
// separate figures. Fixed iterations make each run follow the same gesture path.
BENCHMARK(BM_CanvasPan_DisplayList)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_CanvasPinch_DisplayList)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_CanvasPan_GpuMode)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_CanvasPinch_GpuMode)->Unit(benchmark::kMillisecond)->Iterations(60);
// 200 frames at 8 pixels carry x from -208 to -1800; the document's right edge is then at 2296,
// still beyond the 1280-pixel view, so the view stays filled in width to the last frame.
BENCHMARK(BM_CanvasPan100_GpuMode)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_CanvasPan_GpuModeEveryLayer)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_CanvasPinch_GpuModeEveryLayer)->Unit(benchmark::kMillisecond)->Iterations(60);
