// Acrylic, shred and colour drops applied to a 4096 x 4096 layer (big mode: the tiled
// apply, every tile replaying the whole grid on the GL engine, then the layer written with
// undo), the session's maps made beforehand as a session does. Beside it in the same run,
// as the load's yardstick, cv::GaussianBlur of the half-size layer (the maps' own blur).
// The label names the renderer (llvmpipe is a software GPU); counter "quads" the quads of
// one tile, "vs_opencv" ours over the reference.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "ProcessorBenchSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "cmf/QKCMFSymbols.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKCollageProcessor.h"
#include "editor/processor/QKDropsProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKOilPaintProcessor.h"
#include "editor/processor/QKShaderManager.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "utils/QKTempFileBag.h"

namespace {

using namespace editor::processor;

constexpr int kSide = 4096;

// Smooth colour with some structure, so that the direction map and the skips matter.
void paint(aeris::BitmapData& b) {
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const std::uint32_t r = std::uint32_t((x / 8 + y / 16) % 256), g = std::uint32_t((y / 8) % 256);
            const std::uint32_t bl = std::uint32_t(((x / 32) % 2 ? 220 : 40) + (y / 64) % 20);
            b.row(y)[x] = 0xFF000000u | r << 16 | g << 8 | bl;
        }
    b.markChanged();
}

template <class P>
void brushBench(benchmark::State& state) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    const auto temp = lumora::bench::prepareProcessorRun("brush");
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(temp.string())};
    auto facade = extension::QKDeviceExtensionWrapper::create();
    auto locale = neb::NEBObject::create<neb::NEBLocale>();
    neb::NEBResourceClasses::define();
    cmf::QKCMFSymbols::define();
    neb::NEBResource::loadResource(aeris::XML::parse(
        lumora::bench::readFile(std::filesystem::path(LUMORA_SOURCE_DIR) / "resource/ui/artwork-previews.xml")));
    lumora::bench::loadShippedShaders();
    auto shaders = neb::NEBObject::create<QKShaderManager>();
    shaders->postCreate();
    if (facade->createContext() != 0) {
        state.SkipWithError("no GL ES context");
        return;
    }
    const std::string renderer = extension::QKGL::getStringInfo(extension::QKGL::kStringInfoKeyGLRenderer).value_or("");
    facade->destroyContext();

    auto pixels = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
    paint(*pixels);
    cv::Mat in(kSide, kSide, CV_8UC4, pixels->row(0)), half, out;
    auto model = editor::app::QKModel::create();
    lumora::bench::openWithOneLayer(model, *pixels);
    auto manager = neb::NEBObject::create<QKImageProcessorManager>();
    auto processor = neb::NEBObject::create<P>();
    processor->postCreate();
    manager->setProcessorList({processor});
    processor->set_processormanager(manager);

    extension::QKGLCommandSequence tile;
    processor->setupMaps(*model);
    processor->renderInto(*pixels, tile, aeris::Point(0, 0), aeris::Rectangle(0, 0, 2048, 2048), 1.0);
    std::size_t quads = 0;
    for (std::size_t at = 0; at + 4 <= tile.sequence()->length(); at += 4)
        quads += *reinterpret_cast<const std::uint32_t*>(tile.sequence()->data() + at) == 128;

    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        processor->setupMaps(*model);
        processor->startUI(model, nullptr);
        ratio.measure(
            [&] {
                manager->applyFilter(model, processor, false, false);
                while (manager->tiling()) loop.loop()->advance(50);
            },
            [&] {
                cv::resize(in, half, {kSide / 2, kSide / 2}, 0, 0, cv::INTER_NEAREST);
                cv::GaussianBlur(half, out, {37, 37}, 0);
                benchmark::DoNotOptimize(out.data);
            });
    }
    ratio.report("vs_opencv");
    state.counters["quads"] = double(quads);
    state.SetLabel(renderer);
    std::filesystem::remove_all(temp);
}

void BM_BrushAcrylicApply(benchmark::State& state) { brushBench<QKOilPaintProcessor>(state); }
void BM_BrushShredApply(benchmark::State& state) { brushBench<QKCollageProcessor>(state); }
void BM_BrushDropsApply(benchmark::State& state) { brushBench<QKDropsProcessor>(state); }

BENCHMARK(BM_BrushAcrylicApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BrushShredApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BrushDropsApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
