// The native pixel store on a 4096 × 4096 layer (64 MiB of pixel words), timed beside the
// libraries on the same bytes in the same iterations:
//   Lz4Compress   the chunk container on all cores (/0) or one thread (/1) vs one
//                 LZ4_compress_default call ("vs_lz4"; the goal is 1/cores of its time plus 10%,
//                 "goal_vs_lz4") and vs as many plain threads packing a slice each
//                 ("vs_plain_threads": the writer's own cost, below 1 where its smaller
//                 chunks, taken by whichever thread is free, balance better than fixed
//                 slices); the writer's bytes per second beside one memcpy of the layer and
//                 a memcpy of a slice per thread
//                 ("writer_GBps", "memcpy_GBps", "memcpy_threads_GBps"). 1/cores may lie below
//                 what the machine can give: virtual processors share the host's cores, so
//                 "arithmetic_scaling" measures how many times one thread's pure arithmetic
//                 all the threads do in the same time, and "goal_vs_lz4_measured_cores"
//                 restates the goal on it (1.1 / scaling)
//   Lz4VectorForms  writing (/0) and reading (/1) through the vector forms, kept from one
//                 call to the next, vs the same into a span ("vs_in_place"; goal about 1)
//   Lz4Decode     the container reader vs one LZ4_decompress_safe of a single block
//   ZlibDecode    placing a zlib block of ARGB bytes vs zlib's uncompress (goal 1.1)
//   SwapOutMemory the resident memory a swap-out of a loaded buffer gives back
//                 ("returned_MiB"; the goal is the layer's 64 MiB)

#include <benchmark/benchmark.h>

#include <lz4.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "codec/Lz4Container.h"
#include "codec/PixelFormat.h"
#include "editor/app/QKBigData.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/PixelTransfer.h"
#include "utils/QKTempFileBag.h"

namespace {

using lumora::bench::Ratio;
using namespace codec;
using namespace extension::native;

constexpr int kSide = 4096;
constexpr std::size_t kBytes = std::size_t(kSide) * kSide * 4;

// A painted layer: flat areas, gradients and some noise, as layers of a document hold.
const std::vector<std::uint8_t>& layerBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out(kBytes);
        std::mt19937 random(3);
        auto* words = reinterpret_cast<std::uint32_t*>(out.data());
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                std::uint32_t w = 0;
                if ((x / 512 + y / 512) % 3 == 0)
                    w = 0xFF000000u | std::uint32_t(x / 16) << 8 | std::uint32_t(y / 16);
                else if ((x / 512 + y / 512) % 3 == 1)
                    w = 0xFF000000u | (random() & 0x0F0F0F);
                words[std::size_t(y) * kSide + x] = w;
            }
        return out;
    }();
    return bytes;
}

// The bare parallel work the writer organises: `cores` threads started for the call, each
// packing its slice into an output of its own kept from call to call.
class PlainThreads {
public:
    PlainThreads(const std::vector<std::uint8_t>& input, unsigned cores) : input_(input), cores_(cores) {
        for (unsigned i = 0; i < cores_; ++i) outputs_.emplace_back(std::size_t(LZ4_compressBound(int(slice(i)))));
    }
    void run() {
        std::vector<std::thread> threads;
        for (unsigned i = 1; i < cores_; ++i) threads.emplace_back([this, i] { pack(i); });
        pack(0);
        for (auto& thread : threads) thread.join();
    }

private:
    std::size_t slice(unsigned i) const { return input_.size() / cores_ + (i == 0 ? input_.size() % cores_ : 0); }
    void pack(unsigned i) {
        const std::size_t from = i == 0 ? 0 : slice(0) + (i - 1) * slice(1);
        benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char*>(input_.data() + from),
                                                      outputs_[i].data(), int(slice(i)), int(outputs_[i].size())));
    }

    const std::vector<std::uint8_t>& input_;
    unsigned cores_;
    std::vector<std::vector<char>> outputs_;
};

// What the machine's cores give: register-only arithmetic done in a fixed time by one
// thread, and by `cores` threads at once. scaling() is how many times the one thread's work
// all of them did (`cores` at best).
class ArithmeticScaling {
public:
    explicit ArithmeticScaling(unsigned cores) : cores_(cores) {}
    void measure() {
        alone_ += batches(1);
        together_ += batches(cores_);
    }
    double scaling() const { return alone_ > 0 ? together_ / alone_ : 0; }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kWindow = std::chrono::milliseconds(3);

    static std::uint64_t batchesUntil(Clock::time_point end) {
        std::uint64_t x = 0x9E3779B97F4A7C15u, n = 0;
        while (Clock::now() < end) {
            for (int i = 0; i < 2000; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                x *= 0xD1B54A32D192ED03u;
            }
            benchmark::DoNotOptimize(x);
            ++n;
        }
        return n;
    }
    // Every thread is running before the window opens.
    static double batches(unsigned threads) {
        std::atomic<unsigned> ready{0};
        std::atomic<bool> go{false};
        std::atomic<std::uint64_t> total{0};
        Clock::time_point end;
        auto work = [&] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) {}
            total += batchesUntil(end);
        };
        std::vector<std::thread> others;
        for (unsigned i = 1; i < threads; ++i) others.emplace_back(work);
        while (ready.load() + 1 < threads) {}
        end = Clock::now() + kWindow;
        go.store(true, std::memory_order_release);
        total += batchesUntil(end);
        for (auto& other : others) other.join();
        return double(total.load());
    }

    unsigned cores_;
    double alone_ = 0, together_ = 0;
};

void BM_Lz4Compress(benchmark::State& state) {
    const auto& input = layerBytes();
    const unsigned cores = state.range(0) > 0 ? unsigned(state.range(0)) : processorCount();
    std::vector<std::uint8_t> container(lz4ContainerBound(input.size(), cores));
    std::vector<char> block(std::size_t(LZ4_compressBound(int(input.size()))));
    PlainThreads plain(input, cores);
    std::vector<std::uint8_t> copy(input.size());
    std::memcpy(copy.data(), input.data(), input.size());
    using Clock = std::chrono::steady_clock;
    double ours = 0, threads = 0, copying = 0, copyingAll = 0;
    ArithmeticScaling arithmetic(cores);
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                const auto t0 = Clock::now();
                std::size_t used = 0;
                writeLz4Container(input, container, used, cores);
                benchmark::DoNotOptimize(used);
                ours += std::chrono::duration<double>(Clock::now() - t0).count();
            },
            [&] {
                benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char*>(input.data()), block.data(),
                                                              int(input.size()), int(block.size())));
            });
        const auto t0 = Clock::now();
        plain.run();
        const auto t1 = Clock::now();
        threads += std::chrono::duration<double>(t1 - t0).count();
        std::memcpy(copy.data(), input.data(), input.size());
        benchmark::DoNotOptimize(copy.data());
        const auto t2 = Clock::now();
        copying += std::chrono::duration<double>(t2 - t1).count();
        {
            // The same bytes copied a slice per thread: what the memory gives all the threads.
            std::vector<std::thread> copiers;
            const std::size_t slice = input.size() / cores;
            for (unsigned i = 0; i < cores; ++i) {
                const std::size_t from = i * slice, length = i + 1 == cores ? input.size() - from : slice;
                copiers.emplace_back(
                    [&, from, length] { std::memcpy(copy.data() + from, input.data() + from, length); });
            }
            for (auto& copier : copiers) copier.join();
        }
        benchmark::DoNotOptimize(copy.data());
        copyingAll += std::chrono::duration<double>(Clock::now() - t2).count();
        arithmetic.measure();
    }
    ratio.report("vs_lz4");
    // What the writer costs beyond the bare parallel work (1 is none).
    if (threads > 0) state.counters["vs_plain_threads"] = ours / threads;
    state.counters["goal_vs_lz4"] = 1.1 / cores;
    const double scaling = arithmetic.scaling();
    state.counters["arithmetic_scaling"] = scaling;
    if (scaling > 0) state.counters["goal_vs_lz4_measured_cores"] = 1.1 / scaling;
    // The layer's bytes per second through the writer beside one memcpy of them.
    const double bytes = double(input.size()) * double(state.iterations());
    if (ours > 0) state.counters["writer_GBps"] = bytes / ours / 1e9;
    if (copying > 0) state.counters["memcpy_GBps"] = bytes / copying / 1e9;
    if (copyingAll > 0) state.counters["memcpy_threads_GBps"] = bytes / copyingAll / 1e9;
    state.counters["cores"] = cores;
}

// The vector forms beside the in-place ones on all cores, each with its output kept from
// one iteration to the next as a caller that packs layer after layer keeps it
// ("vs_in_place"; the goal is about 1).
void BM_Lz4VectorForms(benchmark::State& state) {
    const auto& input = layerBytes();
    const unsigned cores = processorCount();
    std::vector<std::uint8_t> buffer(lz4ContainerBound(input.size(), cores));
    std::vector<std::uint8_t> container;
    std::vector<std::uint8_t> decoded;
    std::vector<std::uint8_t> plain(input.size());
    const bool unpack = state.range(0) == 1;
    // Both outputs have had their first use before the timing starts.
    writeLz4Container(input, container, cores);
    std::size_t first = 0;
    writeLz4Container(input, buffer, first, cores);
    if (unpack) readLz4Container(container, decoded);
    Ratio ratio(state);
    for (auto _ : state) {
        if (unpack) {
            ratio.measure(
                [&] { benchmark::DoNotOptimize(readLz4Container(container, decoded)); },
                [&] { benchmark::DoNotOptimize(readLz4Container(container, std::span<std::uint8_t>(plain))); });
        } else {
            ratio.measure([&] { benchmark::DoNotOptimize(writeLz4Container(input, container, cores)); },
                          [&] {
                              std::size_t used = 0;
                              writeLz4Container(input, buffer, used, cores);
                              benchmark::DoNotOptimize(used);
                          });
        }
    }
    ratio.report("vs_in_place");
    state.counters["cores"] = cores;
}

void BM_Lz4Decode(benchmark::State& state) {
    const auto& input = layerBytes();
    std::vector<std::uint8_t> container;
    writeLz4Container(input, container, processorCount());
    std::vector<char> block(std::size_t(LZ4_compressBound(int(input.size()))));
    block.resize(std::size_t(LZ4_compress_default(reinterpret_cast<const char*>(input.data()), block.data(),
                                                  int(input.size()), int(block.size()))));
    std::vector<std::uint8_t> out(input.size());
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure([&] { benchmark::DoNotOptimize(readLz4Container(container, std::span<std::uint8_t>(out))); },
                      [&] {
                          benchmark::DoNotOptimize(LZ4_decompress_safe(
                              block.data(), reinterpret_cast<char*>(out.data()), int(block.size()), int(out.size())));
                      });
    }
    ratio.report("vs_lz4");
}

void BM_ZlibDecode(benchmark::State& state) {
    const auto& words = layerBytes();
    std::vector<std::uint8_t> argb(kBytes);
    wordsToArgb(reinterpret_cast<const std::uint32_t*>(words.data()), std::size_t(kSide) * kSide, argb.data());
    uLongf packedLength = compressBound(uLong(argb.size()));
    std::vector<std::uint8_t> packed(packedLength);
    compress(packed.data(), &packedLength, argb.data(), uLong(argb.size()));
    packed.resize(packedLength);
    std::vector<std::uint8_t> pixels(kBytes), plain(kBytes);
    const PixelView view{pixels.data(), kSide, kSide, std::size_t(kSide) * 4};
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                benchmark::DoNotOptimize(inflateArgbIntoRect(packed, view, RectU32{0, 0, kSide, kSide}));
            },
            [&] {
                uLongf n = uLongf(plain.size());
                benchmark::DoNotOptimize(uncompress(plain.data(), &n, packed.data(), uLong(packed.size())));
            });
    }
    ratio.report("vs_zlib");
}

double residentMiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_SwapOutMemory(benchmark::State& state) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::BitmapData::registerNativeClass();
    registerLumoraExtension();
    extension::QKExtensionWrapper::InstanceScope facade(extension::QKDeviceExtensionWrapper::create());
    utils::QKTempFileBag::InstanceScope bag(utils::QKTempFileBag::create());
    double returned = 0;
    for (auto _ : state) {
        editor::app::QKBigData buffer(kSide, kSide);
        buffer.createLoaded(true, 0xFF336699);
        const double loaded = residentMiB();
        buffer.swapOut();
        returned += loaded - residentMiB();
        buffer.dispose();
    }
    state.counters["returned_MiB"] = returned / double(state.iterations());
    utils::QKTempFileBag::get_instance()->deleteContents();
}

}  // namespace

BENCHMARK(BM_Lz4Compress)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4VectorForms)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4Decode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapOutMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
