// Feathering and growing a 4096 x 4096 selection mask beside OpenCV in the same run: the
// feather (three box passes of the radius) beside cv::GaussianBlur of the same mask at the
// matching sigma (three boxes of width r have the variance of a Gaussian of sigma
// sqrt(r^2 - 1) / 2), the grow by 10 (ten cross passes on the GL filter engine, read back)
// beside ten cv::dilate passes with the 3 x 3 cross. Counter "vs_opencv": ours over OpenCV's.
// The grow's label names the renderer: on Mesa's llvmpipe the GPU itself is software.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <unistd.h>

#include "BenchSupport.h"
#include "ProcessorBenchSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKFeatherSelectionProcessor.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderSource.h"
#include "editor/processor/QKSizeSelectionProcessor.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/native/LumoraExtension.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace {

using namespace editor::processor;

constexpr int kSide = 4096;

// A mask of soft-edged discs and hard rectangles, as selections made by the tools are.
void drawMask(aeris::BitmapData& mask) {
    for (int y = 0; y < kSide; ++y) {
        std::uint32_t* row = mask.row(y);
        for (int x = 0; x < kSide; ++x) {
            const int cx = (x / 512) * 512 + 256, cy = (y / 512) * 512 + 256;
            const double d = std::hypot(x - cx, y - cy);
            std::uint32_t a = d < 150 ? 255 : d < 200 ? std::uint32_t(255 * (200 - d) / 50) : 0;
            if ((x / 512 + y / 512) % 3 == 0 && std::abs(x - cx) < 220 && std::abs(y - cy) < 120) a = 255;
            row[x] = a == 0 ? 0 : a << 24 | a << 16 | a << 8 | a;
        }
    }
    mask.markChanged();
}

cv::Mat matOf(aeris::BitmapData& bitmap) { return cv::Mat(bitmap.height(), bitmap.width(), CV_8UC4, bitmap.row(0)); }

void BM_FeatherMask(benchmark::State& state) {
    const double radius = double(state.range(0));
    aeris::BitmapData::registerNativeClass();
    auto mask = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
    drawMask(*mask);
    const cv::Mat source = matOf(*mask).clone();
    cv::Mat blurred;
    const double sigma = std::max(0.5, std::sqrt(radius * radius - 1) / 2);
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        auto copy = mask->clone();
        ratio.measure([&] { QKFeatherSelectionProcessor::featherMask(copy, radius); },
                      [&] { cv::GaussianBlur(source, blurred, cv::Size(0, 0), sigma); });
        benchmark::DoNotOptimize(blurred.data);
    }
    ratio.report("vs_opencv");
}
BENCHMARK(BM_FeatherMask)->Arg(1)->Arg(10)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The runtime, the extension, the shader library and a document whose selection is the mask.
struct World {
    World() {
        for (const char* file : {"genericvertex.glsl", "size.glsl"})
            neb::NEBObject::create<lumora::bench::ShaderText>()->setText(
                lumora::bench::readFile(lumora::bench::shaderFolder() / file));
        shaders->postCreate();
        if (facade->createContext() == 0)
            renderer = extension::QKGL::getStringInfo(extension::QKGL::kStringInfoKeyGLRenderer).value_or("");
        facade->destroyContext();
        model->setSize(kSide, kSide);
        model->setupModel();
        drawMask(*model->selection()->bitmapData());
        model->selection()->update();
    }
    ~World() { std::filesystem::remove_all(temp); }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    std::filesystem::path temp = lumora::bench::prepareProcessorRun("selection");
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(temp.string())};
    std::shared_ptr<extension::QKExtensionWrapper> facade = extension::QKDeviceExtensionWrapper::create();
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<QKShaderManager> shaders = neb::NEBObject::create<QKShaderManager>();
    editor::app::QKModelPtr model = editor::app::QKModel::create();
    std::string renderer;
};

void BM_GrowBy10(benchmark::State& state) {
    World world;
    if (world.renderer.empty()) {
        state.SkipWithError("no GL ES context");
        return;
    }
    auto processor = neb::NEBObject::create<QKSizeSelectionProcessor>();
    processor->set_model(world.model);
    processor->setupFilter();
    auto target = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
    const cv::Mat source = matOf(*world.model->selection()->bitmapData()).clone();
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
    cv::Mat grown;
    lumora::bench::Ratio ratio(state);
    for (auto _ : state)
        ratio.measure([&] { processor->applyFilter(10, target); },
                      [&] { cv::dilate(source, grown, cross, cv::Point(-1, -1), 10); });
    processor->destroyFilter();
    ratio.report("vs_opencv");
    state.SetLabel(world.renderer);
}
BENCHMARK(BM_GrowBy10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
