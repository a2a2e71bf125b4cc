/*
 * Packs rows in one forward pass that is either collecting a literal or counting a run, and lays
 * packed rows out behind their length tables. compressPlanes checks the worst-case size up front,
 * so the encoder writes without bounds checks.
 */
#include "extension/native/PackBits.h"

#include <cstring>
#include <vector>

namespace extension::native {

namespace {

// An empty literal writes nothing, as when a row opens with a run. Five bytes get the header 4.
std::uint8_t* writeLiteral(const std::uint8_t* from, std::size_t count, std::uint8_t* out) {
    if (count == 0) return out;
    *out++ = std::uint8_t(count - 1);
    std::memcpy(out, from, count);
    return out + count;
}

std::uint8_t* writeRun(std::uint8_t value, std::size_t count, std::uint8_t* out) {
    *out++ = std::uint8_t(257 - count);
    *out++ = value;
    return out;
}

}  // namespace

// A run turns at least 5 bytes into 2, which pays for the literal header before it, so long
// literals are the worst case: 126 bytes need at most 128.
std::size_t packBitsBound(std::size_t n) { return n + (n + 124) / 125; }

std::size_t packBitsEncode(std::span<const std::uint8_t> in, std::uint8_t* out) {
    const std::size_t n = in.size();
    if (n == 0) return 0;
    std::uint8_t* const start = out;
    const std::uint8_t* b = in.data();
    std::size_t literal = 0;  // start of the pending literal
    bool repeating = false;
    std::size_t equalPairs = 0, run = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const bool equal = b[i] == b[i - 1];
        if (!repeating) {
            if (equal) {
                // Four equal pairs are five equal bytes, the first at i − 4. For 1 2 7 7 7 7 7
                // this happens at i = 6: the literal 1 2 is written and the run starts at 5.
                if (++equalPairs == 4) {
                    out = writeLiteral(b + literal, i - 4 - literal, out);
                    repeating = true;
                    run = 5;
                }
            } else {
                equalPairs = 0;
                // The cut waits for a differing byte, and at most three equal pairs can delay it,
                // so a literal stays within 128 bytes.
                if (i - literal >= 125) {
                    out = writeLiteral(b + literal, i - literal, out);
                    literal = i;
                }
            }
        } else if (equal && run < 128) {
            ++run;
        } else {
            // A full run ends even if the byte is equal: 130 equal bytes become a run of 128 and a
            // literal of 2.
            out = writeRun(b[i - 1], run, out);
            repeating = false;
            literal = i;
            equalPairs = 0;
        }
    }
    out = repeating ? writeRun(b[n - 1], run, out) : writeLiteral(b + literal, n - literal, out);
    return std::size_t(out - start);
}

std::uint64_t compressPlanesBound(std::uint32_t width, std::uint32_t height, std::int32_t channel) {
    const std::uint64_t planes = channel == -1 ? 3 : 1;
    return planes * height * (2 + std::uint64_t(packBitsBound(width)));
}

std::int64_t compressPlanes(std::span<const std::uint8_t> source, std::uint32_t width, std::uint32_t height,
                            std::span<std::uint8_t> target, std::int32_t channel) {
    if (channel < -1) return -1;
    // Dividing the size avoids multiplying width · height by 4, which could overflow.
    if (source.size() / 4 < std::uint64_t(width) * height) return -1;
    if (target.size() < compressPlanesBound(width, height, channel)) return -1;
    if (packBitsBound(width) > 0xFFFF) return -1;
    const int planes = channel == -1 ? 3 : 1;
    std::vector<std::uint8_t> row(width);
    std::uint8_t* table = target.data();
    // Row data starts after the tables of all planes; both pointers then only move forward.
    std::uint8_t* data = target.data() + std::size_t(planes) * height * 2;
    for (int plane = 0; plane < planes; ++plane) {
        // Byte 0 is alpha, so the three colour planes are bytes 1 to 3.
        const int byte = channel == -1 ? plane + 1 : channel;
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* pixels = source.data() + std::size_t(y) * width * 4;
            for (std::uint32_t x = 0; x < width; ++x) row[x] = byte <= 3 ? pixels[4 * x + byte] : 0;
            const std::size_t packed = packBitsEncode(row, data);
            *table++ = std::uint8_t(packed >> 8);
            *table++ = std::uint8_t(packed);
            data += packed;
        }
    }
    return std::int64_t(data - target.data());
}

}  // namespace extension::native
