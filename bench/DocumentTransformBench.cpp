// Whole-document steps on the document a user has: 20 full layers of 4096 × 4096 photo-like
// pixels opened from their project file (big mode: each layer in its pixel buffer's file),
// timed beside OpenCV's best use of the same cores: the 20 layers shared over as many
// threads as ours may use, each thread turning 4096 × 4096 words of its own (read once
// each) into its own output made ready before ("vs_opencv", our time over OpenCV's: below
// 1 we are faster; the goal is at most 1):
//   RotateDocument  the "Rotate90CW" step (every layer turned, selection cleared and
//                   resized) vs cv::rotate
//   FlipDocument    "FlipHorizontal" vs cv::flip
//   FlipDocumentToPicture, RotateDocumentToPicture  the same steps from the tap to the
//                   picture: the document shown at 1280 x 800 before, and after the step its
//                   layers shown again and the canvas's picture composed from them, as the
//                   open's picture is
// and what a flip leaves: one layer's file read whole (as a layer comes back into memory)
// with its rows stored mirrored left to right (Arg 0, after a flip) or every word the other
// way round (Arg 1, after a half turn), beside the same read of a plain file
// ("mirrored_over_plain"; the goal is at most 1.15):
//   ReadMirroredLayer

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../tests/editor/app/ProjectFixture.h"
#include "BenchSupport.h"
#include "BigDocument.h"
#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "codec/BitmapFiles.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"

namespace {

using lumora::bench::BigDocument;
using lumora::bench::Ratio;
using lumora::bench::showPicture;

constexpr int kSide = BigDocument::kSide;
constexpr int kLayers = BigDocument::kLayers;

void documentStep(benchmark::State& state, const char* kind, int flipCode, bool toPicture = false) {
    BigDocument document;
    auto model = document.open();
    if (!model) {
        state.SkipWithError("the document did not open in big mode");
        return;
    }
    auto picture = std::make_shared<aeris::BitmapData>(1280, 800, true, 0xFFFFFFFF);
    if (toPicture) {
        model->layerManager()->setDisplaySize(1280, 800);
        model->layerManager()->setPanZoomParams(aeris::Point(0, 0), 800.0 / kSide);
        showPicture(*model, *picture);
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
                if (toPicture) showPicture(*model, *picture);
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
void BM_FlipDocumentToPicture(benchmark::State& state) { documentStep(state, "FlipHorizontal", 1, true); }
void BM_RotateDocumentToPicture(benchmark::State& state) { documentStep(state, "Rotate90CW", -1, true); }

void BM_ReadMirroredLayer(benchmark::State& state) {
    char pattern[] = "/var/tmp/lumora-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no folder for the files");
        return;
    }
    const std::string folder = pattern, plain = folder + "/plain", mirrored = folder + "/mirrored";
    auto pixels = editor::app::test::photoPixels(kSide, kSide, 1);
    const codec::PixelView from{pixels.data(), kSide, kSide, std::size_t(kSide) * 4};
    const codec::PixelSteps steps = state.range(0) == 0 ? codec::PixelSteps{kSide - 1, 0, -1, 0, 0, 1}
                                                        : codec::PixelSteps{kSide - 1, kSide - 1, -1, 0, 0, -1};
    if (!codec::bitmapFileCreateFromPixels(plain, from) || !codec::bitmapFileCreateFromPixels(mirrored, from) ||
        !codec::bitmapFileRearrange(mirrored, steps, 1)) {
        state.SkipWithError("the files could not be made");
        std::filesystem::remove_all(folder);
        return;
    }
    // Memory already touched, as a layer's bitmap is when it is read back.
    std::vector<std::uint8_t> out(pixels.size(), 1);
    const codec::PixelView into{out.data(), kSide, kSide, std::size_t(kSide) * 4};
    const codec::RectU32 whole{0, 0, kSide, kSide};
    bool read = true;
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure([&] { read = codec::bitmapFileRead(mirrored, into, whole, {}) && read; },
                      [&] { read = codec::bitmapFileRead(plain, into, whole, {}) && read; });
        benchmark::DoNotOptimize(out.data());
    }
    std::filesystem::remove_all(folder);
    if (!read) {
        state.SkipWithError("a read failed");
        return;
    }
    ratio.report("mirrored_over_plain", 1.15);
}

}  // namespace

BENCHMARK(BM_RotateDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FlipDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FlipDocumentToPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_RotateDocumentToPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ReadMirroredLayer)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
