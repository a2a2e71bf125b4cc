// Whole-document steps on a 2048 × 2048 layer (the largest document outside big mode),
// timed beside OpenCV on the same words in the same iterations ("vs_opencv", our time over
// OpenCV's: below 1 we are faster):
//   RotateDocument  the "Rotate90CW" step (new layer bitmap, selection cleared and resized,
//                   thumbnail) vs cv::rotate into a new matrix; the goal is at most 3
//   FlipDocument    "FlipHorizontal" vs cv::flip; the goal is at most 3

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace {

using lumora::bench::Ratio;

constexpr int kSide = 2048;

cv::Mat view(aeris::BitmapData& b) { return cv::Mat(b.height(), b.width(), CV_8UC4, b.row(0), size_t(b.stride())); }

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

    auto pixels = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
    std::mt19937 random(7);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) pixels->row(y)[x] = 0xFF000000u | (random() & 0xFFFFFF);
    pixels->markChanged();
    auto model = editor::app::QKModel::create();
    model->setSize(kSide, kSide);
    model->setupModel();
    auto layer = editor::app::QKLayer::createLayerWithSize(kSide, kSide, pixels);
    model->layerManager()->insertLayer(layer, 0);
    auto undo = model->undoManager();

    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                auto group = undo->createGroup("step");
                model->transformImage(kind, group);
                undo->addGroup(group);
            },
            [&] {
                cv::Mat source = view(*layer->bitmapData());
                cv::Mat out;
                if (flipCode < 0) {
                    cv::rotate(source, out, cv::ROTATE_90_CLOCKWISE);
                } else {
                    cv::flip(source, out, flipCode);
                }
                benchmark::DoNotOptimize(out.data);
            });
    }
    ratio.report("vs_opencv");
    model->releaseModel();
}

void BM_RotateDocument(benchmark::State& state) { documentStep(state, "Rotate90CW", -1); }
void BM_FlipDocument(benchmark::State& state) { documentStep(state, "FlipHorizontal", 1); }

}  // namespace

BENCHMARK(BM_RotateDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FlipDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
