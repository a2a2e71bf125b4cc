// A contiguous magic-wand tap (tolerance 30) on a 4096 × 4096 photo-like layer (fractal
// noise in three channels), through the extension's "utils" context as the application
// runs it. The reference is cv::floodFill on the same pixels from the same seed, 4-connected,
// with a mask and a fixed range on each channel, in the same iterations. Each side's working
// area (our working bitmap, OpenCV's mask) is cleared over what it filled outside the time.
// Counters: "fill_vs_opencv" our colour test and flood (the region flooded with the
// colour test into the working bitmap) over OpenCV's fill, "tap_vs_opencv" the whole tap to the mask (bounds, copy
// and the softened edge too) over the same, "region_px" and "opencv_region_px" the two regions' pixels.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/tool/QKMagicWandTool.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"

namespace {

using aeris::BitmapData;

constexpr int kSide = 4096;
constexpr int kSeedX = 2000, kSeedY = 2100;
// The half-width of the box of colours OpenCV takes: a box of the same volume as the
// wand's ball of radius 30 × √3 (so both regions are alike in size).
constexpr double kRange = 42;

// The wand's fill alone: the region's pixels made white in the working bitmap, the steps
// the tap runs before it copies the mask out; then the working bitmap is cleared again.
void fill(const editor::tool::QKMagicWandTool& wand, const std::shared_ptr<BitmapData>& source,
          const std::shared_ptr<BitmapData>& work, aeris::Rectangle& bounds) {
    bounds = wand.fillRegion(source, work, kSeedX, kSeedY);
}

void BM_MagicWandTap(benchmark::State& state) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope classState;
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    extension::QKNEUtils::resetForTesting();
    extension::QKExtensionWrapper::InstanceScope scope(nullptr);
    extension::QKDeviceExtensionWrapper::create();
    const bool utils =
        extension::QKExtensionWrapper::get_instance()->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_UTILS);

    auto source = std::make_shared<BitmapData>(kSide, kSide, false, 0xFF000000);
    source->perlinNoise(600, 600, 4, 7, false, true, 7, false);
    auto work = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    auto wand = neb::NEBObject::create<editor::tool::QKMagicWandTool>();
    wand->set_tolerance(30);
    wand->set_continuous(true);
    wand->set_antiAlias(true);

    // OpenCV's picture: the same pixels as 8-bit BGR.
    cv::Mat bgra(kSide, kSide, CV_8UC4, source->row(0), std::size_t(source->stride()));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::Mat mask(kSide + 2, kSide + 2, CV_8UC1);
    const int flags = 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8);

    mask.setTo(0);
    lumora::bench::Ratio fillRatio(state);
    double tapSeconds = 0, cvSeconds = 0;
    int region = 0, cvRegion = 0;
    for (auto _ : state) {
        aeris::Rectangle bounds;
        cv::Rect cvBounds;
        // Both fills start from a cleared working area and are cleared after, outside the
        // time, each over the bounds it filled: a whole mask cleared inside OpenCV's time
        // would make its figure a memory-bandwidth one, swinging with the machine's load.
        fillRatio.measure([&] { fill(*wand, source, work, bounds); },
                          [&] {
                              cv::floodFill(bgr, mask, cv::Point(kSeedX, kSeedY), cv::Scalar(), &cvBounds,
                                            cv::Scalar(kRange, kRange, kRange), cv::Scalar(kRange, kRange, kRange),
                                            flags);
                          });
        // floodFill marks the mask's one-pixel frame: only the picture's part is the region.
        cvRegion = cv::countNonZero(mask(cv::Rect(1, 1, kSide, kSide)));
        mask(cv::Rect(cvBounds.x, cvBounds.y, cvBounds.width + 2, cvBounds.height + 2)).setTo(0);
        region = 0;
        for (int y = int(bounds.y); y < int(bounds.bottom()); ++y)
            for (int x = int(bounds.x); x < int(bounds.right()); ++x) region += work->row(y)[x] != 0;
        work->fillRect(bounds, 0);
        const auto t0 = std::chrono::steady_clock::now();
        auto tap = wand->selectRegion(source, work, kSeedX, kSeedY);
        const auto t1 = std::chrono::steady_clock::now();
        // The tap clears what it filled; so does the reference here.
        cv::floodFill(bgr, mask, cv::Point(kSeedX, kSeedY), cv::Scalar(), &cvBounds, cv::Scalar(kRange, kRange, kRange),
                      cv::Scalar(kRange, kRange, kRange), flags);
        mask(cv::Rect(cvBounds.x, cvBounds.y, cvBounds.width + 2, cvBounds.height + 2)).setTo(0);
        const auto t2 = std::chrono::steady_clock::now();
        tapSeconds += std::chrono::duration<double>(t1 - t0).count();
        cvSeconds += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(tap.mask);
    }
    fillRatio.report("fill_vs_opencv");
    if (cvSeconds > 0) state.counters["tap_vs_opencv"] = tapSeconds / cvSeconds;
    state.counters["region_px"] = region;
    state.counters["utils"] = utils ? 1 : 0;
    state.counters["opencv_region_px"] = cvRegion;
    extension::QKNEUtils::resetForTesting();
}
// A tap takes about a millisecond: a median over 20 rounds swung by 15 % from run to run.
BENCHMARK(BM_MagicWandTap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
