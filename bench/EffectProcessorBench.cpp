// Ripple, match colour and watercolour applied by their processors to a 4096 x 4096
// document (big mode: 2048-pixel tiles, the working bitmap, undo files) beside the same
// kind of work in OpenCV, in the same run: the ripple beside cv::remap of its displacement,
// match colour (its measurement and apply) beside cv::transform of the colours, the
// watercolour (its colour map and apply) beside a half-size box blur and cv::remap back.
// Counter "vs_opencv": ours over OpenCV's. The label names the renderer: on Mesa's
// llvmpipe the GPU itself is software.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKAquarellProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKMatchColorProcessor.h"
#include "editor/processor/QKRippleProcessor.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderSource.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/native/LumoraExtension.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace {

using namespace editor::processor;

// The document, OpenCV's input and its maps share this side, so both sides of a ratio start from
// 4096 × 4096 = 16,777,216 pixels, 64 MiB at four bytes each.
constexpr int kSide = 4096;

// The runtime, the extension, the shader library and a big document of noise.
struct World {
    // Runs once every member below is built, in the order they are declared there. The noise is
    // filled in before the document is opened from it, and the OpenCV references read the same
    // bitmap.
    World() {
        lumora::bench::loadShippedShaders();
        shaders->postCreate();
        // This context serves only to ask for the renderer's name and is given up again at once.
        // If it can't be made, the name stays empty, which run() takes as the sign to skip.
        if (facade->createContext() == 0)
            renderer = extension::QKGL::getStringInfo(extension::QKGL::kStringInfoKeyGLRenderer).value_or("");
        facade->destroyContext();
        pixels->noise(7);
        lumora::bench::openWithOneLayer(model, *pixels);
    }
    // The body of a destructor runs before the members go, so the folder is deleted while the bag,
    // the model and the manager still exist.
    ~World() { std::filesystem::remove_all(temp); }

    // Members are built from here down and destroyed from the bottom up: the loop and the class
    // state exist before the objects below and outlast them.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    // Must stay above the bag, whose initializer reads this path.
    std::filesystem::path temp = lumora::bench::prepareProcessorRun("effect");
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(temp.string())};
    std::shared_ptr<extension::QKExtensionWrapper> facade = extension::QKDeviceExtensionWrapper::create();
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<QKShaderManager> shaders = neb::NEBObject::create<QKShaderManager>();
    std::shared_ptr<QKImageProcessorManager> manager = neb::NEBObject::create<QKImageProcessorManager>();
    std::shared_ptr<aeris::BitmapData> pixels = std::make_shared<aeris::BitmapData>(kSide, kSide, false, 0);
    editor::app::QKModelPtr model = editor::app::QKModel::create();
    // Empty when no GL context came up or it gave no name; otherwise it becomes the benchmark's
    // label.
    std::string renderer;

    // The runtime's classes and the extension, then a temporary folder of the run's own.
    // The tiled apply of the processor, to its end.
    void apply(const std::shared_ptr<QKShaderProcessor>& processor) {
        // The processor gets the model and the working rectangle is set up before the filter
        // starts. applyFilter can return with tiles still to do, so the loop after it moves the
        // virtual clock on in steps of 50 until the manager reports no more tiling; without it the
        // timing would miss the tiles left.
        processor->startUI(model, nullptr);
        model->setupWorkingRect();
        manager->applyFilter(model, processor, false, false);
        while (manager->tiling()) loop.loop()->advance(50);
    }
};

// Times both callbacks in every iteration, so that the ratio compares work done under the same
// conditions. Whatever the caller prepares before this call, such as the maps, stays out of the
// timing. No goal is passed to the report here.
void run(benchmark::State& state, World& world, const std::function<void()>& ours,
         const std::function<void()>& reference) {
    if (world.renderer.empty()) {
        state.SkipWithError("no GL ES context");
        return;
    }
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) ratio.measure(ours, reference);
    ratio.report("vs_opencv");
    state.SetLabel(world.renderer);
}

// The ripple's own maps and OpenCV's are both made once before run(), so only the displacement
// itself is timed on either side.
void BM_Ripple(benchmark::State& state) {
    World world;
    auto processor = neb::NEBObject::create<QKRippleProcessor>();
    processor->set_shaderID("ripple");
    world.manager->setProcessorList({processor});
    processor->setupMaps(*world.model);
    // The Mat wraps the bitmap's memory without copying or owning it, so world has to outlive it.
    // With no step given, OpenCV takes the rows to be contiguous, 4096 × 4 = 16,384 bytes apart.
    cv::Mat in(kSide, kSide, CV_8UC4, world.pixels->row(0)), out;
    cv::Mat mapX(kSide, kSide, CV_32F), mapY(kSide, kSide, CV_32F);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // At the centre pixel (2048, 2048) the distance is 0, and the lower limit keeps the
            // division by r below from giving NaN.
            const double dx = x - kSide / 2.0, dy = y - kSide / 2.0, r = std::max(std::hypot(dx, dy), 1e-3);
            // Moves each sample along its radius by up to 8 pixels, in waves 40 pixels long. Ten
            // pixels right of the centre the sine is 1 and k is 0.8, so that pixel reads from 8
            // pixels further right.
            const double k = 8 * std::sin(2 * M_PI * r / 40) / r;
            mapX.at<float>(y, x) = float(x + dx * k);
            mapY.at<float>(y, x) = float(y + dy * k);
        }
    run(state, world, [&] { world.apply(processor); },
        [&] {
            // Near the borders the maps can point outside the picture; replicating gives those
            // samples the nearest edge pixel.
            cv::remap(in, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(out.data);
        });
}

void BM_MatchColor(benchmark::State& state) {
    World world;
    auto processor = neb::NEBObject::create<QKMatchColorProcessor>();
    processor->set_shaderID("matchColorShader");
    world.manager->setProcessorList({processor});
    cv::Mat in(kSide, kSide, CV_8UC4, world.pixels->row(0)), out;
    // One row per output channel: four weights and an added constant. A pixel (100, 50, 0, 255)
    // gives 90 + 5 + 10 = 105, then 5 + 40 + 5 = 50, then 5, and its fourth channel stays 255.
    const cv::Mat matrix = (cv::Mat_<float>(4, 5) << 0.9, 0.1, 0, 0, 10, 0.05, 0.8, 0.1, 0, 5, 0, 0.1, 0.85, 0, 0, 0,
                            0, 0, 1, 0);
    run(state, world,
        [&] {
            // Measuring is part of the timed work. The weights come from the layer's statistics
            // and a fixed set of target numbers, and they must be set before the apply that uses
            // them.
            auto layer = world.model->layerManager()->currentLayer();
            processor->setMatchWeights(editor::app::QKLayerManager::matchColorWeights(
                processor->colorStatsForBitmap(layer->lockBigBitmapData()), {200, 40, 0.45, 180, 60, 0.5, 190, 70, 0.5}));
            layer->unlockBigBitmapData(false);
            world.apply(processor);
        },
        [&] {
            cv::transform(in, out, matrix);
            benchmark::DoNotOptimize(out.data);
        });
}

void BM_Watercolor(benchmark::State& state) {
    World world;
    auto processor = neb::NEBObject::create<QKAquarellProcessor>();
    processor->set_shaderID("aquarellShader");
    world.manager->setProcessorList({processor});
    cv::Mat in(kSide, kSide, CV_8UC4, world.pixels->row(0)), half, out;
    cv::Mat mapX(kSide, kSide, CV_32F), mapY(kSide, kSide, CV_32F);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Maps pixel centres of the full picture onto the half-size one. x = 0 gives -0.25 and
            // x = 4095 gives 2047.25, both just past the outer centres, where the replicated
            // border fills in.
            mapX.at<float>(y, x) = float((x + 0.5) / 2 - 0.5);
            mapY.at<float>(y, x) = float((y + 0.5) / 2 - 0.5);
        }
    run(state, world,
        [&] {
            // Unlike the ripple's, these maps are made inside the timing, as the reference makes
            // its small blurred picture anew each time too.
            processor->setupMaps(*world.model);
            world.apply(processor);
        },
        [&] {
            cv::resize(in, half, {kSide / 2, kSide / 2}, 0, 0, cv::INTER_NEAREST);
            // Three 3 × 3 passes reach three half-size pixels each way, about six in the full
            // picture, with weights falling off smoothly from the middle.
            for (int pass = 0; pass < 3; ++pass) cv::blur(half, half, {3, 3});
            cv::remap(half, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(out.data);
        });
}

BENCHMARK(BM_Ripple)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MatchColor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Watercolor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
