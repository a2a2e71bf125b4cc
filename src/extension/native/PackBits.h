#pragma once

// Row run-length planes of layered image files: each plane is a table of 16-bit
// big-endian row lengths followed by the rows, each packed with PackBits.

#include <cstddef>
#include <cstdint>
#include <span>

namespace extension::native {

// Packs one row: literals of 1 to 128 bytes (header n − 1), runs of 5 to 128 equal bytes
// (header 257 − n). A literal is cut at the first differing byte once it holds 125
// bytes. `out` must hold packBitsBound(in.size()). Returns the bytes written.
std::size_t packBitsEncode(std::span<const std::uint8_t> in, std::uint8_t* out);
// The most packBitsEncode can write for n bytes: n plus a header for every 125 bytes or part.
std::size_t packBitsBound(std::size_t n);

// The planes of width × height ARGB pixels: channel 0 to 3 gives that byte of each pixel
// (a larger channel a plane of zeros), −1 the three colour planes one after the other with
// their three tables first. Returns the bytes written into `target` from its start, or −1
// when the source is shorter than width · height · 4, the target cannot hold the worst
// case, a row's packed length would not fit 16 bits or the channel is below −1.
std::int64_t compressPlanes(std::span<const std::uint8_t> source, std::uint32_t width, std::uint32_t height,
                            std::span<std::uint8_t> target, std::int32_t channel);
// The target size compressPlanes needs at worst.
std::uint64_t compressPlanesBound(std::uint32_t width, std::uint32_t height, std::int32_t channel);

}  // namespace extension::native
