// The alpha-matting and scribble-selection jobs:
//   Matting/1024        a soft-edged disc over a gradient, 1024 × 1024, four levels
//   Scribble/1024       one full scribble run (two strokes) on the same picture
//   Matting4096Rss      a 4096 × 4096 matting in a child process: its peak resident memory
//   Scribble4096Rss     likewise a 4096 × 4096 scribble run
//                       ("peak_MiB"; "within_bound" is 1 when the peak stays under the
//                       bound: 400 MiB for matting, 600 MiB for scribble selection, each
//                       including the job's copies of its image)
//   ReleaseWhileRunning the time a "release" takes while a 1024 × 1024 matting runs: the
//                       job stops at its next check and is joined ("release_ms")

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/MultiScaleMatting.h"
#include "extension/native/ScribbleSegmentEngine.h"

namespace {

using namespace extension::native;

struct Picture {
    cv::Mat image, trimap;
};

// A disc whose edge fades over six pixels, over a gradient, and a trimap with a band of
// twenty pixels around the edge.
Picture softDisc(int side) {
    Picture p{cv::Mat(side, side, CV_8UC4), cv::Mat(side, side, CV_8UC1)};
    const double c = side / 2.0, radius = side * 0.32;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double r = std::hypot(x + 0.5 - c, y + 0.5 - c);
            const double a = std::clamp((radius + 3 - r) / 6, 0.0, 1.0);
            const double bg[3] = {60.0 + 150.0 * x / side, 40.0 + 120.0 * y / side, 180.0 - 100.0 * x / side};
            const double fg[3] = {40, 170, 220};
            cv::Vec4b& px = p.image.at<cv::Vec4b>(y, x);
            for (int k = 0; k < 3; ++k) px[k] = cv::saturate_cast<std::uint8_t>(a * fg[k] + (1 - a) * bg[k]);
            px[3] = 255;
            p.trimap.at<std::uint8_t>(y, x) = r < radius - 10 ? 255 : r > radius + 10 ? 0 : 128;
        }
    return p;
}

std::vector<ScribbleStroke> twoStrokes(int side) {
    ScribbleStroke fg, bg;
    fg.foreground = true;
    fg.width = bg.width = std::max(3, side / 200);
    fg.points = {{side / 2 - side / 8, side / 2}, {side / 2 + side / 8, side / 2 + side / 16}};
    bg.points = {{side / 20, side / 20}, {side - side / 20, side / 20}, {side - side / 20, side - side / 20}};
    return {fg, bg};
}

void runMatting(const Picture& p) {
    MultiScaleMatting matting(p.image, p.trimap);
    matting.run();
    benchmark::DoNotOptimize(matting.alpha().data);
}

void runScribble(const Picture& p) {
    ScribbleSegmentEngine engine;
    engine.create();
    cv::Mat output = cv::Mat::zeros(p.image.size(), CV_8UC1);
    engine.segmentAll(p.image, output, twoStrokes(p.image.cols));
    engine.destroy();
    benchmark::DoNotOptimize(output.data);
}

void Matting(benchmark::State& state) {
    const Picture p = softDisc(int(state.range(0)));
    for (auto _ : state) runMatting(p);
}
BENCHMARK(Matting)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

void Scribble(benchmark::State& state) {
    const Picture p = softDisc(int(state.range(0)));
    for (auto _ : state) runScribble(p);
}
BENCHMARK(Scribble)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs fn in a child and answers the child's peak resident memory in MiB (-1 on failure).
template <class Fn>
double childPeakMiB(Fn fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

void Matting4096Rss(benchmark::State& state) {
    double peak = 0;
    for (auto _ : state) peak = childPeakMiB([] { runMatting(softDisc(4096)); });
    state.counters["peak_MiB"] = peak;
    state.counters["within_bound"] = peak > 0 && peak < 400;
}
BENCHMARK(Matting4096Rss)->Unit(benchmark::kSecond)->Iterations(1);

void Scribble4096Rss(benchmark::State& state) {
    double peak = 0;
    for (auto _ : state) peak = childPeakMiB([] { runScribble(softDisc(4096)); });
    state.counters["peak_MiB"] = peak;
    state.counters["within_bound"] = peak > 0 && peak < 600;
}
BENCHMARK(Scribble4096Rss)->Unit(benchmark::kSecond)->Iterations(1);

std::shared_ptr<aeris::BitmapData> bitmapOf(const cv::Mat& bgra) {
    auto b = std::make_shared<aeris::BitmapData>(bgra.cols, bgra.rows, true, 0);
    for (int y = 0; y < bgra.rows; ++y) std::memcpy(b->row(y), bgra.ptr(y), std::size_t(bgra.cols) * 4);
    return b;
}

void ReleaseWhileRunning(benchmark::State& state) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::BitmapData::registerNativeClass();
    registerLumoraExtension();
    auto context = aeris::ExtensionContext::createExtensionContext(kExtensionID, "am");
    const Picture p = softDisc(1024);
    cv::Mat trimap;
    cv::cvtColor(p.trimap, trimap, cv::COLOR_GRAY2BGRA);
    auto image = bitmapOf(p.image), trimapBitmap = bitmapOf(trimap);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        context->call("init", 1024, 1024, image, trimapBitmap);
        context->call("run");
        // Into the finer levels, where the work is.
        while (context->call("getProgress").asNumber() < 40) std::this_thread::yield();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        context->call("release");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["release_ms"] = total / double(state.iterations());
    context->dispose();
}
BENCHMARK(ReleaseWhileRunning)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
