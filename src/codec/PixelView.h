#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

// Whole-pixel rectangles and points as the natives take them: unsigned, so a rectangle
// can only start inside a bitmap or beyond it.
struct RectU32 {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width == 0 || height == 0; }
    std::uint64_t pixels() const { return std::uint64_t(width) * height; }
};
struct PointU32 {
    std::uint32_t x = 0, y = 0;
};

// The rectangle starts inside a width × height area and ends within it.
inline bool rectInside(std::uint32_t width, std::uint32_t height, const RectU32& r) {
    return r.x < width && std::uint64_t(r.x) + r.width <= width && r.y < height &&
           std::uint64_t(r.y) + r.height <= height;
}

// 32-bit pixels in rows `stride` bytes apart, row 0 first: a locked bitmap, or a plain
// buffer in tests and benchmarks.
struct PixelView {
    std::uint8_t* bits = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;  // bytes
    bool premultiplied = true;

    bool valid() const { return bits && stride >= std::size_t(width) * 4; }
    bool tight() const { return stride == std::size_t(width) * 4; }
    std::uint32_t* row(std::uint32_t y) const { return reinterpret_cast<std::uint32_t*>(bits + y * stride); }
    // The rectangle starts inside and ends within: x < W, x + w ≤ W, y < H, y + h ≤ H.
    bool holds(const RectU32& r) const { return rectInside(width, height, r); }
    // A block of w × h pixels fits with its top-left corner at p.
    bool fits(PointU32 p, std::uint32_t w, std::uint32_t h) const {
        return std::uint64_t(p.x) + w <= width && std::uint64_t(p.y) + h <= height;
    }
};

// Nearest-pixel shrink: entry i of `count` picks lroundf(i · (source − 1) / (count − 1))
// (single precision, halves away from zero; 0 for a count of 1).
std::vector<std::uint32_t> nearestTable(std::uint32_t source, std::uint32_t count);

}  // namespace codec
