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

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/editor/app/ProjectFixture.h"
#include "BenchSupport.h"
#include "StateReceiver.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/OnThreads.h"
#include "aeris/core/PostSignal.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelImpex.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "projectfile/QKProjectFile.h"
#include "utils/QKTempFileBag.h"

namespace {

using lumora::bench::Ratio;

constexpr int kSide = 4096;
constexpr int kLayers = 20;

using lumora::bench::OpenReceiver;

void documentStep(benchmark::State& state, const char* kind, int flipCode) {
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    extension::QKNEUtils::resetForTesting();
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    char pattern[] = "/var/tmp/lumora-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "/var/tmp";
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(folder)};
    extension::QKExtensionWrapper::InstanceScope facade{nullptr};
    auto device = extension::QKDeviceExtensionWrapper::create();
    auto locale = neb::NEBObject::create<neb::NEBLocale>();

    const std::string path = folder + "/document.kldx";
    {
        projectfile::QKProjectData data;
        data.width = data.height = kSide;
        data.selectedLayerIndex = kLayers - 1;
        for (int i = 0; i < kLayers; ++i)
            data.layers.push_back(
                projectfile::QKProjectLayer{"Photo " + std::to_string(i), true, 1, 0, false, 0, 0, kSide, kSide, {}});
        std::ofstream file(path, std::ios::binary);
        std::string error;
        projectfile::QKProjectFile::write(
            data,
            [](std::size_t i) { return editor::app::test::photoPixels(kSide, kSide, static_cast<std::uint32_t>(i)); },
            [&](std::span<const std::uint8_t> block) {
                file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
                return bool(file);
            },
            error, std::max(1u, std::thread::hardware_concurrency()));
    }
    auto model = editor::app::QKModel::create();
    auto receiver = neb::NEBObject::create<OpenReceiver>();
    auto impex = editor::app::QKModelImpex::create(model, std::make_shared<neb::NEBStateMessage>("open", receiver));
    impex->openModelWithPath(path);
    for (int i = 0; i < 1000000 && receiver->state.empty(); ++i) {
        auto seen = aeris::PostSignal::count();
        const bool busy = impex->workerBusy();
        loop->advance(editor::app::QKModelImpex::STEP_MS);
        if (receiver->state.empty() && busy) aeris::PostSignal::waitBeyond(seen, 60000);
    }
    if (receiver->state != editor::app::QKModelImpex::STATE_OPEN_COMPLETE || !model->isBigMode()) {
        state.SkipWithError("the document did not open in big mode");
        return;
    }
    auto undo = model->undoManager();
    // OpenCV's words: a layer's and a ready output for each thread (each pass larger than
    // the caches, as each of our layers is); the threads take the 20 layers in turn.
    const unsigned threads = std::min<unsigned>(aeris::usableCores(), kLayers);
    std::vector<std::vector<std::uint8_t>> photos;
    std::vector<cv::Mat> sources, outs;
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
    ratio.report("vs_opencv");
    state.counters["threads"] = threads;
    model->releaseModel();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void BM_RotateDocument(benchmark::State& state) { documentStep(state, "Rotate90CW", -1); }
void BM_FlipDocument(benchmark::State& state) { documentStep(state, "FlipHorizontal", 1); }

}  // namespace

BENCHMARK(BM_RotateDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FlipDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
