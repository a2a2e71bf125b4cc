#pragma once

// The two pixel layouts the natives exchange and the conversions between them.
//
// Native word: 0xAARRGGBB, colour premultiplied by alpha, little-endian in memory (bytes
// B, G, R, A): what a locked bitmap holds. ARGB bytes: A, R, G, B per pixel, colour
// straight; the exchange form of byte arrays.
//
// premultiply:   c' = (c·a + 127) / 255
// unpremultiply: c' = (c·255 + a/2) / a for c ≤ a, 0 for c > a (no valid word has it)
// Alpha 0 gives all zero, alpha 255 passes unchanged. With these roundings
// premultiply(unpremultiply(w)) = w for every valid word, so saves and loads never drift.

#include <cstddef>
#include <cstdint>

namespace codec {

// 65,536-entry tables indexed by (c << 8) | a, built once.
const std::uint8_t* premultiplyTable();
const std::uint8_t* unpremultiplyTable();

inline std::uint32_t premultiplyWord(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    const std::uint8_t* t = premultiplyTable();
    return (a << 24) | (std::uint32_t(t[(((argb >> 16) & 0xFF) << 8) | a]) << 16) |
           (std::uint32_t(t[(((argb >> 8) & 0xFF) << 8) | a]) << 8) | t[((argb & 0xFF) << 8) | a];
}

inline std::uint32_t unpremultiplyWord(std::uint32_t word) {
    const std::uint32_t a = word >> 24;
    if (a == 255) return word;
    if (a == 0) return 0;
    const std::uint8_t* t = unpremultiplyTable();
    return (a << 24) | (std::uint32_t(t[(((word >> 16) & 0xFF) << 8) | a]) << 16) |
           (std::uint32_t(t[(((word >> 8) & 0xFF) << 8) | a]) << 8) | t[((word & 0xFF) << 8) | a];
}

// A word as four ARGB bytes and back (big-endian order of the word).
inline void storeArgb(std::uint32_t argb, std::uint8_t* out) {
    out[0] = std::uint8_t(argb >> 24);
    out[1] = std::uint8_t(argb >> 16);
    out[2] = std::uint8_t(argb >> 8);
    out[3] = std::uint8_t(argb);
}
inline std::uint32_t loadArgb(const std::uint8_t* in) {
    return (std::uint32_t(in[0]) << 24) | (std::uint32_t(in[1]) << 16) | (std::uint32_t(in[2]) << 8) | in[3];
}

// Native words to ARGB bytes (count pixels) and back.
void wordsToArgb(const std::uint32_t* words, std::size_t count, std::uint8_t* out);
void argbToWords(const std::uint8_t* in, std::size_t count, std::uint32_t* words);

// Unpremultiplies a block of native words in place (same word order). Does nothing for a
// null pointer, an empty block or a stride (in pixels) below the width.
void unpremultiplyPixels(std::uint32_t* pixels, std::uint32_t width, std::uint32_t height, std::size_t stridePixels);

// Milliseconds since 1970 from the wall clock.
std::int64_t currentTimeMillis();
// Processors this process may run on, at least 1.
unsigned processorCount();
// Asks for huge pages over a large buffer not yet touched (layers, containers): its
// first touch then takes a fraction of the page faults. A hint only; small buffers and
// systems without the hint are left as they are.
void adviseLargeBuffer(void* data, std::size_t size);

}  // namespace codec
