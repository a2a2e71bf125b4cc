// Blur, drop shadow, glow and bevel filtering a 4096 x 4096 layer at full resolution (the
// work of their apply in big mode), beside cv::GaussianBlur of comparable reach in the
// same run (the shadow's also with its shift and blend); the edges' preview of a setting
// (two palette maps and a glow over the stored edge map) beside two cv::LUT and a blur.
// Counter "vs_opencv": ours over OpenCV's.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "BenchSupport.h"
#include "ProcessorBenchSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKDropShadowGlowBevelProcessor.h"
#include "editor/processor/QKEdgeProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/native/LumoraExtension.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace {

using namespace editor::processor;

constexpr int kSide = 4096;

// A document of one layer: noise with a transparent frame, so that the shadow, the glow
// and the bevel have edges to work on.
struct World {
    World() {
        pixels->noise(7);
        pixels->fillRect(aeris::Rectangle(0, 0, kSide, 256), 0);
        pixels->fillRect(aeris::Rectangle(0, 0, 256, kSide), 0);
        lumora::bench::openWithOneLayer(model, *pixels);
    }
    ~World() { std::filesystem::remove_all(temp); }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    std::filesystem::path temp = lumora::bench::prepareProcessorRun("stylize");
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(temp.string())};
    std::shared_ptr<extension::QKExtensionWrapper> facade = extension::QKDeviceExtensionWrapper::create();
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<QKImageProcessorManager> manager = neb::NEBObject::create<QKImageProcessorManager>();
    std::shared_ptr<aeris::BitmapData> pixels = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
    editor::app::QKModelPtr model = editor::app::QKModel::create();
};

void filterBench(benchmark::State& state, const char* type) {
    World world;
    auto processor = neb::NEBObject::createWithXML<QKDropShadowGlowBevelProcessor>(
        aeris::XML::parse(std::string("<qkdropshadowglowbevelprocessor type=\"") + type + "\"/>"));
    auto target = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
    cv::Mat in(kSide, kSide, CV_8UC4, world.pixels->row(0)), blurred, alpha, moved, out;
    // The processor's box passes reach about 3 x 5 pixels: a Gaussian kernel of 31.
    const int k = std::string(type) == "blur" ? 31 : 25;
    lumora::bench::Ratio ratio(state);
    for (auto _ : state)
        ratio.measure(
            [&] {
                processor->process(*world.model, world.pixels, target);
                benchmark::DoNotOptimize(target->row(0));
            },
            [&] {
                if (std::string(type) == "dropshadow") {
                    cv::extractChannel(in, alpha, 3);
                    cv::GaussianBlur(alpha, blurred, {k, k}, 0);
                    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 4);
                    cv::warpAffine(blurred, moved, shift, blurred.size());
                    cv::cvtColor(moved, out, cv::COLOR_GRAY2BGRA);
                    cv::addWeighted(in, 1, out, 1, 0, out);
                } else {
                    cv::GaussianBlur(in, out, {k, k}, 0);
                }
                benchmark::DoNotOptimize(out.data);
            });
    ratio.report("vs_opencv");
}

void BM_StylizeBlur(benchmark::State& state) { filterBench(state, "blur"); }
void BM_StylizeDropShadow(benchmark::State& state) { filterBench(state, "dropshadow"); }
void BM_StylizeGlow(benchmark::State& state) { filterBench(state, "glow"); }
void BM_StylizeBevel(benchmark::State& state) { filterBench(state, "bevel"); }

void BM_StylizeEdgesPreview(benchmark::State& state) {
    World world;
    auto processor = neb::NEBObject::create<QKEdgeProcessor>();
    world.manager->setProcessorList({processor});
    world.manager->startUIFilter(world.model, processor, nullptr);
    cv::Mat in(kSide, kSide, CV_8UC4, world.pixels->row(0)), mapped, out;
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i) table.at<unsigned char>(i) = static_cast<unsigned char>(255 - i);
    lumora::bench::Ratio ratio(state);
    for (auto _ : state)
        ratio.measure([&] { processor->previewFilter(nullptr); },
                      [&] {
                          cv::LUT(in, table, mapped);
                          cv::GaussianBlur(mapped, mapped, {7, 7}, 0);
                          cv::LUT(mapped, table, out);
                          benchmark::DoNotOptimize(out.data);
                      });
    ratio.report("vs_opencv");
}

BENCHMARK(BM_StylizeBlur)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StylizeDropShadow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StylizeGlow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StylizeBevel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StylizeEdgesPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
