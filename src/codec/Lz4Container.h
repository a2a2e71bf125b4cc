#pragma once

// The LZ4 chunk container, the fast compression form of pixel data in memory, in project
// files and in swap files. All integers are unsigned 32-bit little-endian:
//
//   magic 0x00C5A1E7 | S (total size) | chunk ... | 0 (terminator)
//   chunk: R = round4(P) + 8 | kind (1 LZ4 block, 0 stored) | U | payload, padded to round4(P)
//
// The next chunk starts at chunk + 4 + (R & ~3). N = 1 chunk below 262,144 bytes or on one
// processor, else max(processors, ⌊S/262,144⌋): every chunk holds ⌊S/N⌋ bytes, the first
// also the remainder. Readers take any N.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace codec {

constexpr std::uint32_t kLz4ContainerMagic = 0x00C5A1E7;
constexpr std::size_t kLz4ParallelThreshold = 262144;
// About the bytes a chunk of a large input holds: small enough that threads the system
// runs late hold up little of the write, large enough that the container hardly grows
// (a painted 64 MiB layer: 0.8 % beside one chunk per processor).
constexpr std::size_t kLz4ChunkSize = 262144;

// Chunks a container of `size` bytes has when written with `processors` threads.
std::size_t lz4ChunkCount(std::size_t size, unsigned processors);
// Room a writer needs: 12 + Σ (round4(LZ4 bound of U) + 12).
std::size_t lz4ContainerBound(std::size_t size, unsigned processors);

// Writes the container of `input` (1 to 2^32 − 1 bytes) into `buffer`, which must hold
// lz4ContainerBound bytes; `used` receives the container's size. Chunks are compressed on
// up to `processors` threads, the calling one among them, each taking the next chunk when
// it is free; the write fails, after joining the threads that did start and before
// anything is written, when one cannot start. A chunk that does not shrink is stored.
bool writeLz4Container(std::span<const std::uint8_t> input, std::span<std::uint8_t> buffer, std::size_t& used,
                       unsigned processors);
// The same into a vector, sized to the container; it is written in place and keeps the
// room of the bound, so a vector used again for the next write allocates nothing. On
// failure the vector is left as it was.
bool writeLz4Container(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out, unsigned processors);

// The total size S a well-formed container announces; 0 when the container is rejected.
// Checks everything before anything is decoded: the magic, every chunk inside the input
// and of a known kind, a stored chunk's U equal to its payload, an LZ4 chunk's U within
// what its payload can give, the U values adding up to S, the terminator ending the input.
std::size_t lz4ContainerSize(std::span<const std::uint8_t> container);
// Decodes into `out`, which must hold exactly S bytes; every LZ4 chunk must decode cleanly
// to exactly its U bytes. On failure `out` may hold part of the data.
bool readLz4Container(std::span<const std::uint8_t> container, std::span<std::uint8_t> out);
// The same into a vector sized to S, in place (a vector used again keeps its room); on
// failure it is left empty, or as it was when the container is rejected before decoding.
bool readLz4Container(std::span<const std::uint8_t> container, std::vector<std::uint8_t>& out);

}  // namespace codec
