// The project file: saving and opening a document of 20 layers of 4096 × 4096 pixels
// (photo-like, with transparency), beside zlib's one-call compress and uncompress of the
// same layer bytes on one thread. The save compresses several layers at once (one per
// core) and keeps the file order; "vs_single_zlib" below 1/cores is the goal. The open
// counter "peak_rss_vs_raw" is the process's peak resident size over the raw pixel bytes.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "editor/app/QKProjectFile.h"

namespace {

using editor::app::QKProjectData;
using editor::app::QKProjectFile;
using editor::app::QKProjectLayer;
using lumora::bench::Ratio;

constexpr int kSide = 4096;
constexpr int kLayers = 20;

std::vector<std::uint8_t> benchPixels(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint32_t state = seed * 2654435761u + 1;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            int a = (x + y + static_cast<int>(seed) * 97) % 700 < 40 ? 0 : 255 - ((x ^ y) & 63);
            out[i++] = static_cast<std::uint8_t>(a);
            out[i++] = static_cast<std::uint8_t>(a ? (x >> 4) + (state >> 30) : 0);
            out[i++] = static_cast<std::uint8_t>(a ? (y >> 4) + seed : 0);
            out[i++] = static_cast<std::uint8_t>(a ? ((x + y) >> 5) : 0);
        }
    }
    return out;
}

const QKProjectData& bigProject() {
    static const QKProjectData data = [] {
        QKProjectData d;
        d.width = kSide;
        d.height = kSide;
        d.selectedLayerIndex = 0;
        for (int i = 0; i < kLayers; ++i) {
            QKProjectLayer layer;
            layer.name = "Layer " + std::to_string(i);
            layer.blendMode = i % 9;
            layer.width = kSide;
            layer.height = kSide;
            layer.pixels = benchPixels(kSide, kSide, static_cast<std::uint32_t>(i));
            d.layers.push_back(std::move(layer));
        }
        return d;
    }();
    return data;
}

void BM_ProjectSave(benchmark::State& state) {
    const auto& data = bigProject();
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    Ratio ratio(state);
    std::size_t fileBytes = 0;
    for (auto _ : state) {
        ratio.measure(
            [&] {
                std::size_t total = 0;
                std::string error;
                QKProjectFile::write(
                    data,
                    [&](std::span<const std::uint8_t> block) {
                        total += block.size();
                        return true;
                    },
                    error, threads);
                fileBytes = total;
            },
            [&] {
                for (const auto& layer : data.layers) {
                    uLongf size = compressBound(static_cast<uLong>(layer.pixels.size()));
                    std::vector<std::uint8_t> out(size);
                    compress2(out.data(), &size, layer.pixels.data(), static_cast<uLong>(layer.pixels.size()),
                              Z_DEFAULT_COMPRESSION);
                    benchmark::DoNotOptimize(out.data());
                }
            });
    }
    ratio.report("vs_single_zlib");
    state.counters["threads"] = threads;
    state.counters["file_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
}
BENCHMARK(BM_ProjectSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ProjectOpen(benchmark::State& state) {
    std::string error;
    const auto file = QKProjectFile::writeToBytes(bigProject(), error, std::thread::hardware_concurrency());
    std::vector<std::vector<std::uint8_t>> chunks;
    for (const auto& layer : bigProject().layers) {
        uLongf size = compressBound(static_cast<uLong>(layer.pixels.size()));
        std::vector<std::uint8_t> out(size);
        compress2(out.data(), &size, layer.pixels.data(), static_cast<uLong>(layer.pixels.size()),
                  Z_DEFAULT_COMPRESSION);
        out.resize(size);
        chunks.push_back(std::move(out));
    }
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                auto result = QKProjectFile::read(file);
                benchmark::DoNotOptimize(result.ok);
            },
            [&] {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(kSide) * kSide * 4);
                for (const auto& chunk : chunks) {
                    uLongf size = static_cast<uLongf>(out.size());
                    uncompress(out.data(), &size, chunk.data(), static_cast<uLong>(chunk.size()));
                    benchmark::DoNotOptimize(out.data());
                }
            });
    }
    ratio.report("vs_single_zlib");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double raw = static_cast<double>(kLayers) * kSide * kSide * 4;
    // The bench itself holds the source pixels; the counter shows the whole process.
    state.counters["peak_rss_vs_raw"] = static_cast<double>(usage.ru_maxrss) * 1024 / raw;
}
BENCHMARK(BM_ProjectOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
