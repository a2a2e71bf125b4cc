// Brush strokes on a 4096 × 4096 layer: 2,000 stamps of the paint tool's tip (15, 75 and
// 200 px, fully soft) at seeded places along a wandering path, each stamp the paint
// tool's own compositing (the colour patch through the tip's alpha, laid over what the
// working bitmap holds). The reference is cairo masking the same colour with the same
// tip bitmap at the same places, in the same iterations. Counters: "median_ms" and
// "p99_ms" per stamp (ours), "vs_cairo" our total time over cairo's and
// "vs_cairo_median" our median over cairo's (below 1 we are faster). Both layers are
// written once before the stroke, so that neither pays the first touch of its pages.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/display/BitmapData.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKPaintTool.h"

namespace {

using aeris::BitmapData;
using aeris::Point;

constexpr int kSide = 4096;
constexpr int kStamps = 2000;
constexpr std::uint32_t kColor = 0x197BCE;

// The paint tool with a fixed colour, so that no preferences are read per stamp.
class BenchPaintTool : public editor::brush::QKPaintTool {
public:
    std::uint32_t getDrawingColor() override { return kColor; }
};

std::vector<Point> placesFor(int side) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> turn(-0.4, 0.4);
    std::vector<Point> places;
    double x = kSide / 2.0, y = kSide / 2.0, angle = 0;
    const double step = std::max(1.0, side * 0.1);
    for (int i = 0; i < kStamps; ++i) {
        angle += turn(random);
        x = std::clamp(x + std::cos(angle) * step, 0.0, double(kSide - side));
        y = std::clamp(y + std::sin(angle) * step, 0.0, double(kSide - side));
        places.emplace_back(std::floor(x), std::floor(y));
    }
    return places;
}

void BM_BrushStroke(benchmark::State& state) {
    aeris::ClassState::Scope classState;
    const int size = static_cast<int>(state.range(0));
    auto tool = neb::NEBObject::create<BenchPaintTool>();
    auto brush = tool->getBrush();
    brush->set_size(size);
    brush->set_softness(1);
    brush->buildBrush();
    auto tip = brush->get_bitmapData();
    const aeris::Rectangle rect = brush->get_bitmapRect();
    const std::vector<Point> places = placesFor(tip->width());

    auto ours = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    auto theirs = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    for (auto* b : {ours.get(), theirs.get()})
        for (int y = 0; y < kSide; ++y) std::fill_n(b->row(y), kSide, 0u);
    cairo_t* cr = cairo_create(theirs->surface());
    cairo_set_source_rgb(cr, ((kColor >> 16) & 0xFF) / 255.0, ((kColor >> 8) & 0xFF) / 255.0, (kColor & 0xFF) / 255.0);
    cairo_surface_t* mask = tip->surface();

    using Clock = std::chrono::steady_clock;
    std::vector<double> times, cairoTimes;
    times.reserve(kStamps);
    cairoTimes.reserve(kStamps);
    double oursTotal = 0, cairoTotal = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const Point& p = places[i++ % places.size()];
        auto t0 = Clock::now();
        tool->compositeBrush(ours, p, rect);
        auto t1 = Clock::now();
        cairo_mask_surface(cr, mask, p.x, p.y);
        cairo_surface_flush(theirs->surface());
        auto t2 = Clock::now();
        double a = std::chrono::duration<double>(t1 - t0).count();
        double b = std::chrono::duration<double>(t2 - t1).count();
        times.push_back(a);
        cairoTimes.push_back(b);
        oursTotal += a;
        cairoTotal += b;
        state.SetIterationTime(a);
    }
    cairo_destroy(cr);
    std::sort(times.begin(), times.end());
    std::sort(cairoTimes.begin(), cairoTimes.end());
    if (!times.empty()) {
        state.counters["vs_cairo_median"] = times[times.size() / 2] / cairoTimes[cairoTimes.size() / 2];
        state.counters["median_ms"] = times[times.size() / 2] * 1000;
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)] * 1000;
    }
    if (cairoTotal > 0) state.counters["vs_cairo"] = oursTotal / cairoTotal;
}

BENCHMARK(BM_BrushStroke)->Arg(15)->Arg(75)->Arg(200)->Iterations(kStamps)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
