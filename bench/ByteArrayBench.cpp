// ByteArray on the paths the file formats lean on: 32-bit words in and out, the
// word-to-channel-byte loop of the layered image writer, and zlib over 16 MiB of pixels.
// Each benchmark times the same work done directly (by hand, or by zlib's own one-call
// functions) in the same iterations and reports the ratio as "vs_*".

#include "aeris/core/ByteArray.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "BenchSupport.h"

namespace {

using aeris::ByteArray;
using lumora::bench::Ratio;

constexpr std::uint32_t kWords = 1u << 20;  // 4 MiB of 32-bit words
// 16,777,216 bytes are 4,194,304 pixels of four bytes, which pixelBytes() lays out as 1,024 rows
// of 4,096.
constexpr std::size_t kPixelBytes = std::size_t{16} << 20;

// The swap turns a little-endian host's word into file order: 0x01020304 lands as the bytes 01 02
// 03 04. memcpy rather than a cast pointer keeps the store valid at an unaligned `out`.
void storeBigEndian(std::uint8_t* out, std::uint32_t value) {
    value = __builtin_bswap32(value);
    std::memcpy(out, &value, 4);
}

std::uint32_t loadBigEndian(const std::uint8_t* in) {
    std::uint32_t value;
    std::memcpy(&value, in, 4);
    return __builtin_bswap32(value);
}

void BM_WriteInt(benchmark::State& state) {
    // Sized once, outside the timed part, so the hand-written side pays for its stores alone while
    // ByteArray also pays for its growth; the ratio includes that cost.
    std::vector<std::uint8_t> reference(kWords * 4);
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [] {
                ByteArray array;  // grows as it goes, as a writer's output does
                for (std::uint32_t i = 0; i < kWords; ++i) array.writeUnsignedInt(i);
                // DoNotOptimize lets the pointer escape and ClobberMemory makes the compiler
                // assume that memory is read, so the stores can't be dropped as dead.
                benchmark::DoNotOptimize(array.data());
                benchmark::ClobberMemory();
            },
            [&] {
                for (std::uint32_t i = 0; i < kWords; ++i) storeBigEndian(reference.data() + 4 * i, i);
                benchmark::DoNotOptimize(reference.data());
                benchmark::ClobberMemory();
            });
    }
    ratio.report("vs_by_hand");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWords * 4);
}
BENCHMARK(BM_WriteInt)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadInt(benchmark::State& state) {
    ByteArray array;
    // The product wraps modulo 2^32. The multiplier is odd, so each i still gives a different
    // word, and the values spread over all four bytes.
    for (std::uint32_t i = 0; i < kWords; ++i) array.writeUnsignedInt(i * 2654435761u);
    std::vector<std::uint8_t> reference(array.bytes().begin(), array.bytes().end());
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                // Filling the array, and each earlier pass, leaves the position at the end, so it
                // must go back to 0 before the words are read again.
                array.setPosition(0);
                std::uint32_t sum = 0;
                for (std::uint32_t i = 0; i < kWords; ++i) sum += array.readUnsignedInt();
                benchmark::DoNotOptimize(sum);
            },
            [&] {
                std::uint32_t sum = 0;
                for (std::uint32_t i = 0; i < kWords; ++i) sum += loadBigEndian(reference.data() + 4 * i);
                benchmark::DoNotOptimize(sum);
            });
    }
    ratio.report("vs_by_hand");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWords * 4);
}
BENCHMARK(BM_ReadInt)->UseManualTime()->Unit(benchmark::kMillisecond);

// One colour channel out of ARGB words, as the raw channel data of an exported layer.
void BM_ReadIntWriteByte(benchmark::State& state) {
    ByteArray pixels;
    for (std::uint32_t i = 0; i < kWords; ++i) pixels.writeUnsignedInt(0xFF000000u | i);
    std::vector<std::uint8_t> reference(pixels.bytes().begin(), pixels.bytes().end());
    std::vector<std::uint8_t> referenceOut(kWords);
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                ByteArray out;
                pixels.setPosition(0);
                // Shifting by 8 brings the green byte lowest: 0xFF012345 becomes 0x00FF0123, and
                // 0x23 is the byte to store. The top byte is then zero, so the cast to int32 can't
                // turn negative.
                for (std::uint32_t i = 0; i < kWords; ++i) out.writeByte(std::int32_t(pixels.readUnsignedInt() >> 8));
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
            },
            [&] {
                for (std::uint32_t i = 0; i < kWords; ++i)
                    referenceOut[i] = std::uint8_t(loadBigEndian(reference.data() + 4 * i) >> 8);
                benchmark::DoNotOptimize(referenceOut.data());
                benchmark::ClobberMemory();
            });
    }
    ratio.report("vs_by_hand");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kWords);
}
BENCHMARK(BM_ReadIntWriteByte)->UseManualTime()->Unit(benchmark::kMillisecond);

// Pixel-like data: smooth gradients with a little noise, opaque alpha.
const std::vector<std::uint8_t>& pixelBytes() {
    // Built on the first call and kept, so both zlib benchmarks work on identical bytes, and the
    // fixed seed repeats them from run to run. Callers ask for it before their loop, outside the
    // timing.
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kPixelBytes);
        std::mt19937 random(7);
        for (std::size_t i = 0; i < b.size(); i += 4) {
            const std::size_t pixel = i / 4, x = pixel % 4096, y = pixel / 4096;
            const auto noise = static_cast<std::uint8_t>(random() & 3);
            b[i] = 0xFF;
            // The cast wraps: at x = 4095 and noise 3, 255 + 3 is stored as 2. This byte and the
            // next take the same noise, while the last byte is a pure gradient reaching 159 at
            // most.
            b[i + 1] = static_cast<std::uint8_t>(x / 16 + noise);
            b[i + 2] = static_cast<std::uint8_t>(y / 4 + noise);
            b[i + 3] = static_cast<std::uint8_t>((x + y) / 32);
        }
        return b;
    }();
    return bytes;
}

void BM_Compress16MiB(benchmark::State& state) {
    const auto& input = pixelBytes();
    // compressBound gives the largest size zlib can need for this input, so compress2 can't run
    // out of room.
    std::vector<std::uint8_t> reference(compressBound(input.size()));
    Ratio ratio(state);
    for (auto _ : state) {
        // compress() replaces the array's own contents, so each iteration needs a fresh one, made
        // outside measure() to keep it out of the times.
        ByteArray array{std::span<const std::uint8_t>(input)};
        ratio.measure(
            [&] {
                array.compress();
                benchmark::DoNotOptimize(array.data());
            },
            [&] {
                uLongf length = reference.size();
                compress2(reference.data(), &length, input.data(), input.size(), Z_DEFAULT_COMPRESSION);
                benchmark::DoNotOptimize(reference.data());
            });
        state.counters["compressed_MiB"] = double(array.length()) / (1 << 20);
    }
    ratio.report("vs_compress2");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}
BENCHMARK(BM_Compress16MiB)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Uncompress16MiB(benchmark::State& state) {
    const auto& input = pixelBytes();
    ByteArray compressed{std::span<const std::uint8_t>(input)};
    // Made once before the loop; both sides then decode this same stream, which means compress()
    // must emit the zlib format that zlib's own uncompress() accepts.
    compressed.compress();
    std::vector<std::uint8_t> reference(input.size());
    Ratio ratio(state);
    for (auto _ : state) {
        ByteArray array(compressed.bytes());
        ratio.measure(
            [&] {
                array.uncompress();
                benchmark::DoNotOptimize(array.data());
            },
            [&] {
                uLongf length = reference.size();
                uncompress(reference.data(), &length, compressed.data(), compressed.length());
                benchmark::DoNotOptimize(reference.data());
            });
    }
    ratio.report("vs_uncompress");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}
BENCHMARK(BM_Uncompress16MiB)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
