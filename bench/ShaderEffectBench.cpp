// Each shipped shader effect applied by its processor to a 4096 x 4096 document (big mode:
// 2048-pixel tiles, the working bitmap, undo files) beside the OpenCV function nearest to
// its formula, in the same run. Counters: "vs_opencv" is the whole apply over OpenCV's
// time; "own_vs_opencv" the processor's own share (everything but the GL engine's calls:
// tiling, copies, blend, undo files) over OpenCV's. The label names the renderer: on
// Mesa's llvmpipe the GPU itself is software.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "ProcessorBenchSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderProcessor.h"
#include "editor/processor/QKShaderSource.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/native/LumoraExtension.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace {

using namespace editor::processor;
using Clock = std::chrono::steady_clock;

// The device facade, timing the calls that are the GL engine's work: the context, the
// filter, its textures, runs and read-backs.
class TimedFacade : public extension::QKDeviceExtensionWrapper {
public:
    static std::shared_ptr<TimedFacade> make() { return std::shared_ptr<TimedFacade>(new TimedFacade()); }
    double glSeconds = 0;

    int createContext() override {
        return timed([&] { return QKDeviceExtensionWrapper::createContext(); });
    }
    int destroyContext() override {
        return timed([&] { return QKDeviceExtensionWrapper::destroyContext(); });
    }
    int destroyFilter() override {
        return timed([&] { return QKDeviceExtensionWrapper::destroyFilter(); });
    }
    int prepareTextureFromBitmapData(int s, const extension::BitmapDataPtr& b, int mi, int ma) override {
        return timed([&] { return QKDeviceExtensionWrapper::prepareTextureFromBitmapData(s, b, mi, ma); });
    }
    int createFilterEx(int w, int h, const std::optional<std::string>& v, const std::optional<std::string>& f) override {
        return timed([&] { return QKDeviceExtensionWrapper::createFilterEx(w, h, v, f); });
    }
    int prepareTextureEmpty(int s, std::uint32_t w, std::uint32_t h, int mi, int ma) override {
        return timed([&] { return QKDeviceExtensionWrapper::prepareTextureEmpty(s, w, h, mi, ma); });
    }
    int updateTextureFromBitmapData(int s, const extension::BitmapDataPtr& b, const std::optional<aeris::Rectangle>& r,
                                    const std::optional<aeris::Point>& p) override {
        return timed([&] { return QKDeviceExtensionWrapper::updateTextureFromBitmapData(s, b, r, p); });
    }
    int executeSequence(const extension::ByteArrayPtr& c) override {
        return timed([&] { return QKDeviceExtensionWrapper::executeSequence(c); });
    }
    int readPixels(const extension::BitmapDataPtr& t, const std::optional<aeris::Rectangle>& a,
                   const std::optional<aeris::Point>& to) override {
        return timed([&] { return QKDeviceExtensionWrapper::readPixels(t, a, to); });
    }

private:
    TimedFacade() = default;
    template <class F>
    int timed(F&& f) {
        const auto t0 = Clock::now();
        const int r = f();
        glSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        return r;
    }
};

// The OpenCV function nearest to each formula: a colour matrix, a 3 x 3 or 5 x 5
// convolution, a threshold or a table.
void nearestOpenCV(const std::string& id, const cv::Mat& in, cv::Mat& out) {
    static const cv::Mat matrix = (cv::Mat_<float>(4, 4) << 0.4, 0.3, 0.2, 0, 0.3, 0.5, 0.2, 0, 0.2, 0.3, 0.5, 0, 0,
                                   0, 0, 1);
    static const cv::Mat table = [] {
        cv::Mat t(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i) t.at<std::uint8_t>(i) = std::uint8_t(255 - i / 2);
        return t;
    }();
    if (id == "thresholdShader" || id == "stampShader" || id == "halftoneShader") {
        cv::threshold(in, out, 128, 255, cv::THRESH_BINARY);
    } else if (id == "posterizeShader" || id == "grainyNightShader" || id == "monitorShader") {
        cv::LUT(in, table, out);
    } else if (id == "softSkinShader" || id == "directionalBlurShader" || id == "glassShader") {
        cv::filter2D(in, out, -1, cv::Mat::ones(5, 5, CV_32F) / 25.0, {-1, -1}, 0, cv::BORDER_REPLICATE);
    } else if (id == "sharpenShader" || id == "denoiseShader" || id == "graphicPenShader" || id == "charcoalShader" ||
               id == "comicShader" || id == "pencilShader" || id == "oldPhotoCopyShader") {
        cv::filter2D(in, out, -1, cv::Mat::ones(3, 3, CV_32F) / 9.0, {-1, -1}, 0, cv::BORDER_REPLICATE);
    } else {
        cv::transform(in, out, matrix);
    }
}

void BM_ShaderEffect(benchmark::State& state, std::string id) {
    constexpr int kSide = 4096;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    const auto temp = lumora::bench::prepareProcessorRun("shader");
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(temp.string())};
    auto facade = TimedFacade::make();
    extension::QKExtensionWrapper::InstanceScope scope{facade};
    auto locale = neb::NEBObject::create<neb::NEBLocale>();
    lumora::bench::loadShippedShaders();
    auto shaders = neb::NEBObject::create<QKShaderManager>();
    shaders->postCreate();
    if (!shaders->getShaderObjectForName(id) || facade->createContext() != 0) {
        state.SkipWithError("no shader or no GL ES context");
        return;
    }
    const std::string renderer = extension::QKGL::getStringInfo(extension::QKGL::kStringInfoKeyGLRenderer).value_or("");
    facade->destroyContext();
    auto manager = neb::NEBObject::create<QKImageProcessorManager>();
    auto processor = neb::NEBObject::create<QKShaderProcessor>();
    processor->set_shaderID(id);
    manager->setProcessorList({processor});

    // An opened photo: opaque pixels in a transparent layer, the only kind of layer the
    // editor makes (an opaque image is copied into a transparent one when it opens).
    auto pixels = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0xFF000000u);
    pixels->noise(7);
    // OpenCV reads a copy: the apply may trade the layer's pixels away (its old words go
    // to the undo file and are freed).
    const auto copy = pixels->clone();
    cv::Mat in(kSide, kSide, CV_8UC4, copy->row(0)), out;
    auto model = editor::app::QKModel::create();
    model->setSize(kSide, kSide);
    model->setupModel();
    auto layer = editor::app::QKLayer::createLayerWithSize(kSide, kSide, pixels);
    model->layerManager()->insertLayer(layer, 0);
    model->layerManager()->doSelectLayer(layer);

    double own = 0, reference = 0;
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                facade->glSeconds = 0;
                const auto t0 = Clock::now();
                processor->startUI(model, nullptr);
                model->setupWorkingRect();
                manager->applyFilter(model, processor, false, false);
                while (manager->tiling()) loop.loop()->advance(50);
                own += std::chrono::duration<double>(Clock::now() - t0).count() - facade->glSeconds;
            },
            [&] {
                const auto t0 = Clock::now();
                nearestOpenCV(id, in, out);
                benchmark::DoNotOptimize(out.data);
                reference += std::chrono::duration<double>(Clock::now() - t0).count();
            });
    }
    ratio.report("vs_opencv");
    if (reference > 0) state.counters["own_vs_opencv"] = own / reference;
    state.SetLabel(renderer);
    // Closed as the editor closes a document: left open, it slowed the next effect's first
    // apply by several milliseconds.
    model->releaseModel();
    std::filesystem::remove_all(temp);
}

const bool kRegistered = [] {
    for (const char* id : {"tintShader", "multiGradientMapShader", "halftoneShader", "stampShader", "thresholdShader",
                           "posterizeShader", "glassShader", "oldSepiaShader", "sleepyHollowShader", "monitorShader",
                           "hdrLookShader", "softLightShader", "softSkinShader", "sunnyAfternoonShader",
                           "moonlightShader", "grainyNightShader", "graphicPenShader", "charcoalShader", "comicShader",
                           "pencilShader", "oldPhotoCopyShader", "sharpenShader", "directionalBlurShader",
                           "colorizeShader", "denoiseShader", "saturationShader", "temperatureShader",
                           "contrastBrightnessShader", "toneCurveShader", "colorBalanceShader", "replaceColorShader"})
        benchmark::RegisterBenchmark((std::string("BM_ShaderEffect/") + id).c_str(), BM_ShaderEffect, std::string(id))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    return true;
}();

}  // namespace
