// The commit of a paint stroke over about 1,278 × 891 pixels of a 4096 × 4096 layer, through
// the paint tool and the document model itself: the stroke's stamps, its release, then the
// frames (60 a second on the loop's clock) until the stroke is in the layer with its undo
// step. "commit_max_ms": the slowest of those frames, the commit's share of a frame, which
// must stay within one 60th of a second (on a loaded machine a frame the scheduler took the
// core from shows here); "band_p50_ms" and "band_p99_ms": over every frame that committed a
// band; "frames": how many frames the commit took; "memcpy_ms": copying the stroke's
// rectangle once, the reference. Fifty strokes: the first after the undo history is full
// drops the oldest step's pixel files, and a busy disk shows in the slowest frame.
// "commit_max_cpu_ms": the main thread's own time in the slowest frame (what the frame
// waited for, the disk or the scheduler, is the rest). The editor view is on a stage of
// 1280 x 800 whose redraw each frame takes is part of the frame, as in the program.
// "release_max_ms" and "release_p99_ms": the frames from the release to the last stamp still
// queued then, each its slice and its redraw, on a loop clock that follows the real one
// while they run (the slices are sized by what those frames really spend, their renders
// included); they too must stay within one 60th of a second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <stdlib.h>
#include <ctime>

#include "ModelRuntime.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/VirtualClock.h"
#include "aeris/core/WorkClock.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKPaintTool.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace {

using aeris::Point;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 4096;

// The paint tool of one document with a fixed colour, so that no preferences are read.
class CommitPaintTool : public editor::brush::QKPaintTool {
public:
    std::shared_ptr<editor::app::QKModel> model;
    std::shared_ptr<editor::app::QKModel> get_model() const override { return model; }
    std::uint32_t getDrawingColor() override { return 0x197BCE; }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_BrushStrokeCommit4096(benchmark::State& state) {
    aeris::ClassState::Scope classState;
    // The program's own pixel files, on a disk (not a memory file system).
    const lumora::bench::ModelRuntime runtime;
    auto* loop = runtime.loop();
    auto model = editor::app::QKModel::create();
    model->setSize(kSide, kSide);
    model->setupModel();
    for (int i = 0; i < 2; ++i) {
        auto layer = editor::app::QKLayer::createLayerWithSize(kSide, kSide);
        layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, kSide, kSide), i == 0 ? 0xFFFFFFFF : 0x40FF8000);
        model->layerManager()->insertLayer(layer, i);
        model->layerManager()->doSelectLayer(layer);
    }
    auto view = neb::NEBObject::create<editor::app::QKEditorView>();
    view->sizeTo(1280, 800);
    view->set_model(model);
    for (int i = 0; i < 2; ++i) view->layerInserted(model->layerList()[static_cast<std::size_t>(i)], i);
    view->setupView(1280, 800);
    auto stage = aeris::Stage::create(1280, 800);
    stage->addChild(view->get_displayObject());
    stage->installFrameRenderer(nullptr);
    stage->renderFrame();
    auto tool = neb::NEBObject::create<CommitPaintTool>();
    tool->model = model;
    tool->getBrush()->set_size(75);
    tool->getBrush()->set_softness(1);
    tool->activate(true);
    // The stroke: a zigzag filling 1,278 × 891 pixels.
    std::vector<Point> path;
    for (int i = 0; i <= 12; ++i) path.emplace_back(1000 + 1203 * (i % 2), 1000 + 68 * i);
    std::vector<double> worst, frames, banded, released;
    // The loop's clock moved on by the real time since it was last followed.
    auto& clock = dynamic_cast<aeris::VirtualClock&>(loop->clock());
    Clock::time_point synced = Clock::now();
    auto followReal = [&] {
        const auto now = Clock::now();
        clock.advance(ms(now - synced));
        synced = now;
        return clock.now();
    };
    double worstCpu = 0, slowestEver = 0;
    double copy = 0;
    auto scratch = std::make_shared<aeris::BitmapData>(1278, 891, true, 0);
    auto whole = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0xFF808080);
    for (auto _ : state) {
        tool->startPointTracking(*view, path.front(), nullptr);
        for (std::size_t i = 1; i < path.size(); ++i) {
            tool->currentPointTracking(*view, path.front(), path[i], path[i - 1], nullptr);
            loop->advance(1000.0 / 60);
        }
        tool->endPointTracking(*view, path.front(), path.back(), path[path.size() - 2], nullptr);
        // The queue's stamps drawn first (frames of their own), then the commit.
        int guard = 0;
        {
            aeris::WorkClock::Scope realTime{followReal};
            loop->setFrameRenderer([&] {
                followReal();
                stage->renderFrame();
                followReal();
            });
            while (!tool->drawingQueue().empty() && guard++ < 10000) {
                const auto f0 = Clock::now();
                synced = f0;
                loop->advance(1000.0 / 60);
                released.push_back(ms(Clock::now() - f0));
            }
        }
        stage->installFrameRenderer(nullptr);
        double slowest = 0;
        int count = 0;
        const auto t0 = Clock::now();
        while (tool->busy() && count < 1000) {
            const auto f0 = Clock::now();
            const double cpu0 = threadCpuMs();
            loop->advance(1000.0 / 60);
            const double took = ms(Clock::now() - f0);
            if (took > slowestEver) slowestEver = took, worstCpu = threadCpuMs() - cpu0;
            slowest = std::max(slowest, took);
            if (took > 0.5) banded.push_back(took);
            ++count;
        }
        benchmark::DoNotOptimize(t0);
        worst.push_back(slowest);
        frames.push_back(count);
        const auto c0 = Clock::now();
        for (int y = 0; y < 891; ++y) std::memcpy(scratch->row(y), whole->row(1000 + y) + 1000, 1278 * 4);
        copy += ms(Clock::now() - c0);
        // Every other stroke undone: the next one drops it (its files) from the redo tail.
        if (worst.size() % 2 == 1) model->undoManager()->undoGroup();
        loop->advance(1000.0 / 60);
    }
    std::sort(worst.begin(), worst.end());
    state.counters["commit_max_ms"] = worst.back();
    state.counters["commit_max_cpu_ms"] = worstCpu;
    std::sort(banded.begin(), banded.end());
    if (!banded.empty()) {
        state.counters["band_p50_ms"] = banded[banded.size() / 2];
        state.counters["band_p99_ms"] = banded[std::min(banded.size() - 1, banded.size() * 99 / 100)];
    }
    state.counters["commit_p50_ms"] = worst[worst.size() / 2];
    std::sort(released.begin(), released.end());
    if (!released.empty()) {
        state.counters["release_max_ms"] = released.back();
        state.counters["release_p99_ms"] = released[std::min(released.size() - 1, released.size() * 99 / 100)];
    }
    state.counters["frames"] = frames.back();
    state.counters["memcpy_ms"] = copy / static_cast<double>(worst.size());
    tool->activate(false);
}

}  // namespace

BENCHMARK(BM_BrushStrokeCommit4096)->Unit(benchmark::kMillisecond)->Iterations(50);
