// Frame times of the editor view itself while two fingers pan or pinch a document of 20
// layers (mixed blend modes and opacities) in a 1280 × 800 stage, over an opaque screen as
// in the program: each frame is the fingers' moves handled by the view and the stage
// rendered to pixels. Beside it, cairo compositing 20 view-sized layers each frame in the
// same iteration.
//
//   4096 × 4096   big mode: no stage cache, the layers' sprites drawn every frame
//   2048 × 2048   the largest document below it: the stage cache moves one picture
//   GPU mode      4096 × 4096 in the compositor's model view, drawn on the frame and read
//                 back
//
// "p50_ms", "p99_ms" and "max_ms": our frames after the first; "first_ms": the frame the
// gesture starts in; "idle_p50_ms", "idle_p99_ms" and "idle_max_ms": the idle frames before
// it that make the canvas's pictures (of 300), "sharp_frames" and "coarse_frames" how many
// frames the picture of the part in view and a big document's coarse picture took to be
// whole; "cairo_ms": the reference's median; "vs_cairo": our median over it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CanvasBenchSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/gpu/Context3D.h"
#include "editor/app/QKBaseTumulusHandler.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKTumulusHandler.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "utils/QKContext3D.h"

namespace {

using namespace lumora::bench::canvas;
using editor::app::QKEditorView;
using editor::app::QKLayer;
using editor::app::QKModel;

// The editor view of a square document of `side`, on a stage over an opaque ground.
struct Editor {
    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<QKModel> model = QKModel::create();
    std::shared_ptr<QKEditorView> view;
    std::shared_ptr<aeris::Stage> stage = aeris::Stage::create(kViewW, kViewH);

    explicit Editor(int side) {
        model->setSize(side, side);
        model->setupModel();
        for (int i = 0; i < kLayers; ++i) {
            auto layer = QKLayer::createLayerWithSize(side, side);
            fillLayer(*layer->bitmapData(), i, side);
            layer->setBlendMode(modeOf(i));
            layer->setAlpha(alphaOf(i));
            model->layerManager()->insertLayer(layer, i);
            model->layerManager()->doSelectLayer(layer);
        }
        view = neb::NEBObject::create<QKEditorView>();
        view->sizeTo(kViewW, kViewH);
        view->set_model(model);
        for (int i = 0; i < kLayers; ++i) view->layerInserted(model->layerList()[static_cast<std::size_t>(i)], i);
        view->setupView(kViewW, kViewH);
        auto root = std::make_shared<aeris::Sprite>();
        auto ground = std::make_shared<aeris::Shape>();
        ground->graphics().beginFill(0x323232, 1);
        ground->graphics().drawRect(0, 0, kViewW, kViewH);
        ground->graphics().endFill();
        root->addChild(ground);
        root->addChild(view->get_displayObject());
        stage->addChild(root);
        stage->renderFrame();
    }
    std::shared_ptr<neb::NEBEventMessage> message(int id, double x, double y) {
        auto e = std::make_shared<aeris::TouchEvent>(aeris::TouchEvent::TOUCH_MOVE, true, false, id);
        e->stageX = x;
        e->stageY = y;
        return std::make_shared<neb::NEBEventMessage>(view, e);
    }
    aeris::Value record(int id) {
        for (const aeris::Value& t : view->get_touches().items())
            if (t.get("id").asInt() == id) return t;
        return aeris::Value();
    }
    void touch(std::int32_t type, int id, double x, double y) {
        view->handleTouch(type, type == neb::NEBView::TOUCH_BEGIN ? aeris::Value() : record(id), message(id, x, y));
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void gesture(benchmark::State& state, int side, bool pinch, bool gpu = false) {
    Editor editor(side);
    std::shared_ptr<editor::app::QKTumulusHandler> compositor;
    auto pixels = std::make_shared<aeris::BitmapData>(kViewW, kViewH, true, 0);
    if (gpu) {
        utils::QKContext3D::get_instance()->set_stage(editor.stage);
        compositor = editor::app::QKBaseTumulusHandler::create<editor::app::QKTumulusHandler>();
        editor.view->startGPUMode();
        editor.loop->advance(200);
        if (!editor.view->get_gpuMode()) {
            state.SkipWithError("no GPU compositor");
            return;
        }
    }
    CairoReference cairo;
    std::vector<double> ours, reference;
    // Idle frames first, as after opening or a change: the canvas's picture retaken in bands
    // (and a big document's coarse picture after it). Each frame timed on its own: the
    // clock moves a millisecond at a time and a frame's handlers run in the step it falls in.
    std::vector<double> idle;
    int ticks = 0, sharpFrames = 0, coarseFrames = 0;
    auto ticker = std::make_shared<aeris::Sprite>();
    const auto tick = ticker->addEventListener(aeris::Event::ENTER_FRAME,
                                               [&ticks](const std::shared_ptr<aeris::Event>&) { ++ticks; });
    const bool big = editor.model->isBigMode();
    while (ticks < 300) {
        const int before = ticks;
        const auto t0 = Clock::now();
        editor.loop->advance(1);
        if (ticks == before) continue;
        benchmark::DoNotOptimize(editor.stage->renderFrame());
        const double took = seconds(Clock::now() - t0);
        const bool sharp = editor.view->get_stageCacheBitmap() && editor.view->get_stageCacheRow() < 0;
        if (!sharpFrames || !coarseFrames) idle.push_back(took);
        if (!sharpFrames && sharp) sharpFrames = ticks;
        if (!coarseFrames && (!big || editor.view->get_coarseCacheWhole())) coarseFrames = ticks;
    }
    ticker->removeEventListener(tick);
    double first = 0;
    int frame = 0;
    editor.touch(neb::NEBView::TOUCH_BEGIN, 1, 540, 400);
    editor.touch(neb::NEBView::TOUCH_BEGIN, 2, 740, 400);
    for (auto _ : state) {
        ++frame;
        // Pinch: the fingers apart and together about the middle; pan: both to and fro.
        const double spread = pinch ? 130 + 80 * std::sin(frame * 0.1) : 100;
        const double shift = pinch ? 0 : 150 * std::sin(frame * 0.05) + 20;
        const auto t0 = Clock::now();
        editor.touch(neb::NEBView::TOUCH_MOVE, 1, 640 - spread + shift, 400 + shift / 3);
        editor.touch(neb::NEBView::TOUCH_MOVE, 2, 640 + spread + shift, 400 + shift / 3);
        if (gpu) {
            // The compositor draws on the frame; the presented picture read back so that its
            // drawing is done.
            editor.loop->advance(1000.0 / 60);
            utils::QKContext3D::get_instance()->get_context3D()->drawToBitmapData(pixels);
        }
        benchmark::DoNotOptimize(editor.stage->renderFrame());
        const double took = seconds(Clock::now() - t0);
        if (frame == 1)
            first = took;
        else
            ours.push_back(took);
        reference.push_back(cairo.frame(frame % 50));
    }
    editor.touch(neb::NEBView::TOUCH_END, 1, 540, 400);
    editor.touch(neb::NEBView::TOUCH_END, 2, 740, 400);
    const double p50 = percentile(ours, 0.5), cairo50 = percentile(reference, 0.5);
    state.counters["p50_ms"] = p50 * 1000;
    state.counters["p99_ms"] = percentile(ours, 0.99) * 1000;
    state.counters["max_ms"] = percentile(ours, 1) * 1000;
    state.counters["first_ms"] = first * 1000;
    state.counters["idle_p50_ms"] = percentile(idle, 0.5) * 1000;
    state.counters["idle_p99_ms"] = percentile(idle, 0.99) * 1000;
    state.counters["idle_max_ms"] = percentile(idle, 1) * 1000;
    if (!gpu) state.counters["sharp_frames"] = sharpFrames;
    if (!gpu && big) state.counters["coarse_frames"] = coarseFrames;
    state.counters["cairo_ms"] = cairo50 * 1000;
    state.counters["vs_cairo"] = cairo50 > 0 ? p50 / cairo50 : 0;
    if (gpu) {
        state.SetLabel(std::string("GPU mode, ") + (editor.model->isBigMode() ? "big mode" : "below big mode"));
        compositor->stopModelView();
        editor::app::QKBaseTumulusHandler::resetForTesting();
    } else {
        state.SetLabel(editor.model->isBigMode() ? "big mode" : "stage cache");
    }
}

void BM_EditorViewPan4096(benchmark::State& state) { gesture(state, 4096, false); }
void BM_EditorViewPinch4096(benchmark::State& state) { gesture(state, 4096, true); }
void BM_EditorViewPan2048(benchmark::State& state) { gesture(state, 2048, false); }
void BM_EditorViewPinch2048(benchmark::State& state) { gesture(state, 2048, true); }
void BM_EditorViewPan4096_GpuMode(benchmark::State& state) { gesture(state, 4096, false, true); }
void BM_EditorViewPinch4096_GpuMode(benchmark::State& state) { gesture(state, 4096, true, true); }

}  // namespace

BENCHMARK(BM_EditorViewPan4096)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_EditorViewPinch4096)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_EditorViewPan2048)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_EditorViewPinch2048)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_EditorViewPan4096_GpuMode)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_EditorViewPinch4096_GpuMode)->Unit(benchmark::kMillisecond)->Iterations(120);
