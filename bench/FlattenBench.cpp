// Flattening a document of 20 layers of 4096 × 4096 premultiplied pixels (opaque,
// translucent and transparent areas, as painted layers have) into one canvas, as the
// flattening converter does, beside the memory-bandwidth limit of the same work measured
// in the same iterations: the same threads reading every layer byte once and reading and
// writing the canvas once (the least traffic any flatten can make). "vs_bandwidth_limit"
// is our time over the limit's (the goal is at most 2, that is at least half the
// bandwidth); "GBps" and "limit_GBps" are the two in bytes moved per second.
//   /0  20 normal layers at full opacity
//   /1  20 normal layers at 70 % opacity
//   /2  the layer blend modes in turn (normal, darken, multiply, ... subtract)

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"

namespace {

using aeris::BitmapData;
using lumora::bench::Ratio;

constexpr int kSide = 4096;
constexpr int kLayers = 20;

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return unsigned(std::max(1, CPU_COUNT(&set)));
}

// Areas of 256 × 256 pixels that are opaque, translucent (a gradient of alpha), noisy in
// alpha or empty, in an arrangement that differs from layer to layer.
std::shared_ptr<BitmapData> paintedLayer(unsigned seed) {
    auto b = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < kSide; ++y) {
        uint32_t* row = b->row(y);
        for (int x = 0; x < kSide; ++x) {
            state = state * 1664525u + 1013904223u;
            uint32_t a;
            switch ((x / 256 + 3 * (y / 256) + seed) % 4) {
                case 0: a = 255; break;
                case 1: a = uint32_t(x % 256); break;
                case 2: a = state >> 24; break;
                default: a = 0; break;
            }
            const uint32_t r = (uint32_t(x) * 255 / kSide + (state >> 29)) & 0xFF, g = (uint32_t(y) + seed * 40) & 0xFF,
                           bl = (state >> 16) & 0xFF;
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | pre(r) << 16 | pre(g) << 8 | pre(bl);
        }
    }
    b->markChanged();
    return b;
}

const std::vector<std::shared_ptr<BitmapData>>& layers() {
    static const std::vector<std::shared_ptr<BitmapData>> all = [] {
        std::vector<std::shared_ptr<BitmapData>> out;
        for (int i = 0; i < kLayers; ++i) out.push_back(paintedLayer(unsigned(i)));
        return out;
    }();
    return all;
}

// The limit: bands of rows taken by whichever thread is free, each band's rows of every
// layer read (summed) and the canvas's rows read and written.
void bandwidthPass(BitmapData& canvas, unsigned threads) {
    constexpr int kRows = 8;
    std::atomic<int> next{0};
    auto work = [&] {
        uint64_t sum = 0;
        for (int y0; (y0 = next.fetch_add(kRows)) < kSide;) {
            for (const auto& layer : layers())
                for (int y = y0; y < y0 + kRows; ++y) {
                    const auto* s = reinterpret_cast<const uint64_t*>(layer->row(y));
                    for (int x = 0; x < kSide / 2; ++x) sum += s[x];
                }
            for (int y = y0; y < y0 + kRows; ++y) {
                uint32_t* d = canvas.row(y);
                for (int x = 0; x < kSide; ++x) d[x] += uint32_t(sum);
            }
        }
        benchmark::DoNotOptimize(sum);
    };
    std::vector<std::thread> others;
    for (unsigned i = 1; i < threads; ++i) others.emplace_back(work);
    work();
    for (auto& t : others) t.join();
}

const char* const kModes[] = {"normal", "darken",  "multiply",   "lighten", "screen",
                              "add",    "overlay", "difference", "subtract"};

// As the flattening converter draws: every layer onto a transparent canvas.
void flatten(BitmapData& canvas, int variant) {
    std::vector<BitmapData::Layer> all;
    for (int i = 0; i < kLayers; ++i) {
        const double opacity = variant == 1 ? 0.7 : 1.0;
        const char* mode = variant == 2 ? kModes[i % 9] : "normal";
        all.push_back({layers()[size_t(i)], aeris::ColorTransform(1, 1, 1, opacity), *aeris::BlendMode::parse(mode)});
    }
    canvas.drawLayers(all);
}

void BM_Flatten(benchmark::State& state) {
    const int variant = int(state.range(0));
    const unsigned threads = usableCores();
    layers();
    auto canvas = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    BitmapData limitCanvas(kSide, kSide, true, 0);
    Ratio ratio(state);
    for (auto _ : state) {
        canvas->fillRect(canvas->rect(), 0);
        ratio.measure([&] { flatten(*canvas, variant); }, [&] { bandwidthPass(limitCanvas, threads); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_bandwidth_limit");
    const double bytes = double(kSide) * kSide * 4 * (kLayers + 2);
    if (ratio.oursSeconds() > 0) state.counters["GBps"] = bytes / ratio.oursSeconds() / 1e9;
    if (ratio.referenceSeconds() > 0) state.counters["limit_GBps"] = bytes / ratio.referenceSeconds() / 1e9;
    state.counters["threads"] = threads;
}

}  // namespace

BENCHMARK(BM_Flatten)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
