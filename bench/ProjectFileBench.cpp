// The project file: saving and opening a document of 20 layers of 4096 × 4096 pixels
// (photo-like, with transparency), beside zlib's one-call compress and uncompress of the
// same layer bytes on one thread. The save compresses several layers at once (one per
// core) and keeps the file order; "vs_single_zlib" below 1/cores is the goal. The open
// decompresses several layers at once too and reports whether it came back bit for bit.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../tests/editor/app/ProjectFixture.h"
#include "BenchSupport.h"
#include "editor/app/QKProjectFile.h"

namespace {

using editor::app::QKProjectData;
using editor::app::QKProjectFile;
using editor::app::QKProjectLayer;
using lumora::bench::Ratio;

constexpr int kSide = 4096;
constexpr int kLayers = 20;

// The cores this process may run on (taskset narrows them).
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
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
            layer.pixels = editor::app::test::photoPixels(kSide, kSide, static_cast<std::uint32_t>(i));
            d.layers.push_back(std::move(layer));
        }
        return d;
    }();
    return data;
}

void BM_ProjectSave(benchmark::State& state) {
    const auto& data = bigProject();
    const unsigned threads = usableCores();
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
    const auto file = QKProjectFile::writeToBytes(bigProject(), error, usableCores());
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
                auto result = QKProjectFile::read(file, usableCores());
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
    // The 20-layer document reads back bit for bit.
    auto check = QKProjectFile::read(file);
    state.counters["exact"] = check.ok && check.data.layers == bigProject().layers ? 1 : 0;
}
BENCHMARK(BM_ProjectOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
