// Whole-document steps on the document a user has: 20 full layers of 4096 × 4096 photo-like
// pixels opened from their project file (big mode: each layer in its pixel buffer's file),
// timed beside OpenCV's best use of the same cores: the 20 layers shared over as many
// threads as ours may use, each thread turning 4096 × 4096 words of its own (read once
// each) into its own output made ready before ("vs_opencv", our time over OpenCV's: below
// 1 we are faster; the goal is at most 1):
//   RotateDocument  the "Rotate90CW" step (every layer turned, selection cleared and
//                   resized) vs cv::rotate
//   FlipDocument    "FlipHorizontal" vs cv::flip

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <vector>

#include "../tests/editor/app/ProjectFixture.h"
#include "BenchSupport.h"
#include "BigDocument.h"
#include "aeris/core/OnThreads.h"
#include "editor/app/QKModel.h"

namespace {

using lumora::bench::BigDocument;
using lumora::bench::Ratio;

constexpr int kSide = BigDocument::kSide;
constexpr int kLayers = BigDocument::kLayers;

void documentStep(benchmark::State& state, const char* kind, int flipCode) {
    BigDocument document;
    auto model = document.open();
    if (!model) {
        state.SkipWithError("the document did not open in big mode");
        return;
    }
    auto undo = model->undoManager();
    // OpenCV's words: a layer's and a ready output for each thread (each pass larger than
    // the caches, as each of our layers is); the threads take the 20 layers in turn.
    const unsigned threads = std::min<unsigned>(aeris::usableCores(), kLayers);
    std::vector<std::vector<std::uint8_t>> photos;
    std::vector<cv::Mat> sources, outs;
    photos.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        photos.push_back(editor::app::test::photoPixels(kSide, kSide, t + 1));
        sources.emplace_back(kSide, kSide, CV_8UC4, photos.back().data());
        outs.emplace_back(kSide, kSide, CV_8UC4, cv::Scalar::all(0));
    }

    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                auto group = undo->createGroup("step");
                model->transformImage(kind, group);
                undo->addGroup(group);
            },
            [&] {
                std::atomic<int> next{0};
                aeris::onThreads(threads, [&](unsigned t) {
                    for (int i; (i = next.fetch_add(1)) < kLayers;) {
                        if (flipCode < 0) {
                            cv::rotate(sources[t], outs[t], cv::ROTATE_90_CLOCKWISE);
                        } else {
                            cv::flip(sources[t], outs[t], flipCode);
                        }
                        benchmark::DoNotOptimize(outs[t].data);
                    }
                });
            });
    }
    ratio.report("vs_opencv", 1.0);
    state.counters["threads"] = threads;
}

void BM_RotateDocument(benchmark::State& state) { documentStep(state, "Rotate90CW", -1); }
void BM_FlipDocument(benchmark::State& state) { documentStep(state, "FlipHorizontal", 1); }

}  // namespace

BENCHMARK(BM_RotateDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FlipDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
