// The adjustments on a 4096 x 4096 layer beside OpenCV doing the same work on the same
// pixel bytes (rows viewed as 8-bit B, G, R, A), timed in the same iterations; the counter
// "vs_opencv" is our time over OpenCV's (below 1 we are faster). Invert against
// cv::bitwise_not, black and white against cv::transform, curves and levels against
// cv::LUT, the levels panel's histograms against cv::calcHist, the selection blend against
// cv::blendLinear with the mask's weights.
//
// Then the tiled apply of a 4096 x 3000 document in big mode (auto fix on the GL engine,
// one tile a frame): "frames" counts the frames it took, "max_diff" is the largest byte
// difference from one whole run of the same processor.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <memory>
#include <random>

#include "BenchSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKAdjustmentViews.h"
#include "editor/processor/QKAutoFixProcessor.h"
#include "editor/processor/QKBasicColorProcessor.h"
#include "editor/processor/QKCurvesProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKProcessorPixels.h"
#include "editor/ui/QKColorGradationsView.h"
#include "editor/ui/QKLevelView.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace {

using aeris::BitmapData;
using lumora::bench::Ratio;
using namespace editor::processor;

constexpr int kSide = 4096;

std::shared_ptr<BitmapData> opaqueNoise(int width, int height, unsigned seed) {
    auto b = std::make_shared<BitmapData>(width, height, true, 0);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = b->row(y);
        for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | (random() & 0xFFFFFF);
    }
    b->markChanged();
    return b;
}

cv::Mat view(BitmapData& b) { return cv::Mat(b.height(), b.width(), CV_8UC4, b.row(0), size_t(b.stride())); }

struct Fixture {
    std::shared_ptr<BitmapData> source = opaqueNoise(kSide, kSide, 1);
    std::shared_ptr<BitmapData> out = opaqueNoise(kSide, kSide, 2);
    std::shared_ptr<BitmapData> reference = opaqueNoise(kSide, kSide, 3);
    cv::Mat s = view(*source), o = view(*reference);
    editor::app::QKModelPtr model = editor::app::QKModel::create();
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Invert(benchmark::State& state) {
    Fixture& f = fixture();
    auto basic = neb::NEBObject::create<QKBasicColorProcessor>();
    const std::vector<aeris::Value> args = {aeris::Value("invert")};
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure([&] { basic->process(*f.model, f.source, f.out, std::nullopt, args); },
                      [&] { cv::bitwise_not(f.s, f.o); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

void BM_BlackAndWhite(benchmark::State& state) {
    Fixture& f = fixture();
    auto basic = neb::NEBObject::create<QKBasicColorProcessor>();
    const std::vector<aeris::Value> args = {aeris::Value("blackNWhite")};
    // B, G, R, A rows of the same matrix.
    const cv::Matx44f m(0.114f, 0.587f, 0.299f, 0, 0.114f, 0.587f, 0.299f, 0, 0.114f, 0.587f, 0.299f, 0, 0, 0, 0, 1);
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure([&] { basic->process(*f.model, f.source, f.out, std::nullopt, args); },
                      [&] { cv::transform(f.s, f.o, m); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

// Four-channel table of the three colour tables (alpha passed through).
cv::Mat lutOf(const QKPaletteTables& t) {
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) =
            cv::Vec4b(std::uint8_t(t.blue[std::size_t(i)]), std::uint8_t(t.green[std::size_t(i)] >> 8),
                      std::uint8_t(t.red[std::size_t(i)] >> 16), std::uint8_t(i));
    return lut;
}

void BM_Curves(benchmark::State& state) {
    Fixture& f = fixture();
    auto curves = neb::NEBObject::create<QKCurvesProcessor>();
    auto view = neb::NEBObject::create<editor::ui::QKColorGradationsView>();
    auto points = view->getPoints();
    points[QKCurvesViewInterface::MODE_CURVE][0].y = 0.1;
    points[QKCurvesViewInterface::MODE_RED][1].y = 0.8;
    view->setPoints(points);
    curves->setupPanel(nullptr, view);
    const cv::Mat lut = lutOf(curves->tables());
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure([&] { curves->process(*f.model, f.source, f.out); }, [&] { cv::LUT(f.s, lut, f.o); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

void BM_Levels(benchmark::State& state) {
    Fixture& f = fixture();
    auto levels = neb::NEBObject::create<QKLevelsProcessor>();
    auto view = neb::NEBObject::create<editor::ui::QKLevelView>();
    levels->setupPanel(nullptr, view);
    auto values = QKLevelViewInterface::NEUTRAL;
    values[2] = 0.4;
    values[5 + 3] = 0.1;
    view->setValues(values);
    QKPaletteTables tables;
    view->getMapValues(tables.red, tables.green, tables.blue);
    const cv::Mat lut = lutOf(tables);
    Ratio ratio(state);
    for (auto _ : state) {
        // Ours asks the editor for fresh tables each time, as an apply does.
        ratio.measure([&] { levels->process(*f.model, f.source, f.out); }, [&] { cv::LUT(f.s, lut, f.o); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

void BM_SelectionBlend(benchmark::State& state) {
    Fixture& f = fixture();
    auto mask = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    std::mt19937 random(9);
    cv::Mat below(kSide, kSide, CV_32F), above(kSide, kSide, CV_32F);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // A feathered selection: runs of full, none and partial weights.
            const std::uint32_t m = (x / 64) % 3 == 0 ? 255 : (x / 64) % 3 == 1 ? 0 : random() % 256;
            mask->row(y)[x] = m << 24 | m << 16 | m << 8 | m;
            above.at<float>(y, x) = float(m) / 255;
            below.at<float>(y, x) = 1 - float(m) / 255;
        }
    const cv::Mat result = view(*f.out);
    Ratio ratio(state);
    for (auto _ : state) {
        f.out->copyPixels(f.reference, f.reference->rect(), aeris::Point());  // fresh result, outside the timing
        ratio.measure([&] { QKProcessorPixels::blendBySelection(f.source, f.out, mask); },
                      [&] { cv::blendLinear(f.s, result, below, above, f.o); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

// The tiled apply in big mode, frame by frame on the virtual clock, against one whole run.
void BM_TiledAutoFix(benchmark::State& state) {
    aeris::ClassState::Scope classes;
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    auto bag = utils::QKTempFileBag::InstanceScope(utils::QKTempFileBag::create());
    extension::QKExtensionWrapper::InstanceScope facade(nullptr);
    auto device = extension::QKDeviceExtensionWrapper::create();
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    extension::QKNEUtils::resetForTesting();
    auto locale = neb::NEBObject::create<neb::NEBLocale>();
    const int width = 4096, height = 3000;
    auto pixels = opaqueNoise(width, height, 4);
    auto autoFix = neb::NEBObject::create<QKAutoFixProcessor>();
    autoFix->set_id("autoFixProcessor");
    auto manager = neb::NEBObject::create<QKImageProcessorManager>();
    manager->setProcessorList({autoFix});
    double frames = 0, maxDiff = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = editor::app::QKModel::create();
        model->setSize(width, height);
        model->setupModel();
        model->layerManager()->insertLayer(editor::app::QKLayer::createLayerWithSize(width, height, pixels->clone()),
                                           0);
        model->layerManager()->doSelectLayer(model->layerList()[0]);
        auto whole = std::make_shared<BitmapData>(width, height, true, 0);
        autoFix->process(*model, pixels, whole);
        state.ResumeTiming();
        manager->applyFilterDirect(model, "autoFixProcessor");
        frames = 0;
        while (manager->tiling()) {
            loop.loop()->advance(1000.0 / loop.loop()->frameRate());
            ++frames;
        }
        state.PauseTiming();
        auto layer = model->layerManager()->currentLayer();
        auto result = layer->lockBigBitmapData();
        maxDiff = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int s = 0; s < 32; s += 8)
                    maxDiff = std::max(maxDiff, double(std::abs(int((result->row(y)[x] >> s) & 0xFF) -
                                                                int((whole->row(y)[x] >> s) & 0xFF))));
        layer->unlockBigBitmapData(false);
        model->releaseModel();
        state.ResumeTiming();
    }
    state.counters["frames"] = frames;
    state.counters["max_diff"] = maxDiff;
}

}  // namespace

// Opening the levels panel reads the layer's three histograms (straight values) beside
// OpenCV counting the same three channels.
void BM_LevelsHistograms(benchmark::State& state) {
    Fixture& f = fixture();
    auto view = neb::NEBObject::create<editor::ui::QKLevelView>();
    cv::Mat counts[3];
    const int bins = 256;
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure([&] { view->setHistogram(f.source); },
                      [&] {
                          for (int c = 0; c < 3; ++c) cv::calcHist(&f.s, 1, &c, cv::Mat(), counts[c], 1, &bins, ranges);
                      });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

BENCHMARK(BM_Invert)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackAndWhite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelsHistograms)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curves)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Levels)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionBlend)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledAutoFix)->Unit(benchmark::kMillisecond)->Iterations(1);
