// The gradient's preview of a 5-stop linear gradient over a 4096 x 4096 document through a
// feathered selection (the gradient rasterised into the gradient map, then copied through
// the selection's coverage), beside OpenCV doing the same work from a precomputed ramp
// index: cv::LUT of the ramp's 256 colours, then cv::blendLinear with the coverage, in the
// same iteration. "vs_opencv" is ours over OpenCV's (goal: at most 1.0).

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>

#include "BenchSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/processor/QKGradientProcessor.h"

namespace {

constexpr int kSide = 4096;


void BM_Gradient_FiveStopsThroughAFeatheredSelection(benchmark::State& state) {
    aeris::ClassState::Scope classes;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    using editor::processor::QKGradientProcessor;
    auto gradient = neb::NEBObject::create<QKGradientProcessor>();
    gradient->set_startRect(aeris::Rectangle(0, 0, kSide, kSide));
    auto g = std::make_shared<editor::processor::QKGradientObject>();
    g->type = QKGradientProcessor::TYPE_LINEAR;
    g->startPoint = aeris::Point(0.05, 0.5);
    g->endPoint = aeris::Point(0.95, 0.5);
    const std::uint32_t colors[] = {0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF};
    for (int i = 0; i < 5; ++i) g->stops.push_back(QKGradientProcessor::createStop(colors[i], 1, i / 4.0));
    gradient->setToGradientObject(g);

    // A selection that fades in over 256 pixels from each edge.
    auto mask = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
    cv::Mat weight(kSide, kSide, CV_32F);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double in = std::min({x, kSide - 1 - x, y, kSide - 1 - y}) / 256.0;
            const auto m = static_cast<std::uint32_t>(std::min(1.0, in) * 255);
            mask->row(y)[x] = m << 24 | m << 16 | m << 8 | m;
            weight.at<float>(y, x) = float(m) / 255;
        }
    }
    mask->markChanged();
    cv::Mat inverse = 1 - weight;
    auto working = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);

    // The reference's ramp: the five stops at 256 places, and each pixel's place.
    cv::Mat ramp(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0 * 4;
        const int k = std::min(3, int(t));
        const double f = t - k;
        for (int c = 0; c < 3; ++c) {
            const int shift = 16 - 8 * c;
            const double a = (colors[k] >> shift) & 255, b = (colors[k + 1] >> shift) & 255;
            ramp.at<cv::Vec4b>(0, i)[2 - c] = cv::saturate_cast<uchar>(a + (b - a) * f);
        }
        ramp.at<cv::Vec4b>(0, i)[3] = 255;
    }
    cv::Mat index(kSide, kSide, CV_8UC4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double t = std::clamp((x + 0.5 - 0.05 * kSide) / (0.9 * kSide), 0.0, 1.0);
            const auto v = static_cast<uchar>(t * 255 + 0.5);
            index.at<cv::Vec4b>(y, x) = cv::Vec4b(v, v, v, v);
        }
    cv::Mat clear = cv::Mat::zeros(kSide, kSide, CV_8UC4), colored, blended;

    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                gradient->composePreview(working, mask, nullptr);
                benchmark::DoNotOptimize(working->row(kSide / 2));
            },
            [&] {
                cv::LUT(index, ramp, colored);
                cv::blendLinear(colored, clear, weight, inverse, blended);
                benchmark::DoNotOptimize(blended.data);
            });
    }
    ratio.report("vs_opencv");
    state.SetLabel("cairo image surfaces; OpenCV " CV_VERSION);
}

}  // namespace

BENCHMARK(BM_Gradient_FiveStopsThroughAFeatheredSelection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
