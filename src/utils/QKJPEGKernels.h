#pragma once

// The arithmetic of the JPEG encoder on one MCU (8 × 8 pixels, no subsampling): colour
// conversion, forward transform and quantisation, all in integers so that every kernel
// set gives the same coefficients, bit for bit.
//
// - Colour: 15-bit fixed-point Y, Cb, Cr, level-shifted to −128 … 127.
// - Transform: the separable 8-point transform with 13-bit constants, columns first
//   (two fraction bits kept between the passes), its output 8 × the true coefficient.
// - Quantisation: sign(x) · min(⌊(|x| + d/2) / d⌋, limit), d = 8 · the table's entry, by
//   multiplication (exact for the transform's range).
// Coefficients are held column by column: coefficient (row v, column u) at 8u + v.

#include <array>
#include <cstddef>
#include <cstdint>

#include "utils/QKJPEGTables.h"

namespace utils::jpeg {

// Where R, G and B sit in a pixel word read from memory as a little-endian 32-bit value.
struct PixelLayout {
    int redShift;
    int greenShift;
    int blueShift;
};
inline constexpr PixelLayout kBgraBytes{16, 8, 0};   // native words: B, G, R, A in memory
inline constexpr PixelLayout kArgbBytes{8, 16, 24};  // big-endian words: A, R, G, B

// One quantisation table as the kernels use it (column-by-column order).
struct Divisors {
    alignas(16) std::uint16_t half[64];
    alignas(16) std::uint16_t multiplier[64];
    alignas(16) std::uint16_t scale[64];
    alignas(16) std::uint16_t limit[64];

    // From the table as the file carries it, in natural order (1 … 255).
    void set(const std::uint8_t* naturalTable);
};

// The quantised blocks of one MCU and which coefficients are not zero.
struct McuCoefficients {
    alignas(16) std::int16_t block[3][64];  // Y, Cb, Cr
    std::uint64_t nonzero[3];               // bit k set when block[c][k] ≠ 0
};

enum class KernelSet { Portable, Sse2 };

// The fastest set this processor runs.
KernelSet bestKernelSet();
// Whether this build and processor can run a set.
bool kernelSetAvailable(KernelSet set);

// Codes the 8 × 8 pixels at `pixels` (rows `stride` bytes apart).
using McuKernel = void (*)(const std::uint8_t* pixels, std::size_t stride, PixelLayout layout, const Divisors& luma,
                           const Divisors& chroma, McuCoefficients& out);
McuKernel mcuKernel(KernelSet set);

// The column-by-column index of zig-zag position i.
inline constexpr auto kColumnIndexOfZigZag = [] {
    std::array<std::uint8_t, 64> table{};
    for (int natural = 0; natural < 64; ++natural)
        table[kZigZag[natural]] = std::uint8_t((natural % 8) * 8 + natural / 8);
    return table;
}();
// The zig-zag positions set in a column-by-column mask.
std::uint64_t zigZagMask(std::uint64_t columnMask);

}  // namespace utils::jpeg
