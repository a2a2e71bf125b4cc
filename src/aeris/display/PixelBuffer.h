/*
 * Holds pixels row after row without padding, so the row stride equals the width. Negative sizes
 * become 0, and of the pixel accessors only get() checks its coordinates.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace aeris {

// A tightly packed block of premultiplied 0xAARRGGBB pixels, the working form of filters.
class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(int w, int h, uint32_t fill = 0)
        : width_(w > 0 ? w : 0), height_(h > 0 ? h : 0), px_(size_t(width_) * height_, fill) {}

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return px_.empty(); }
    uint32_t* data() { return px_.data(); }
    const uint32_t* data() const { return px_.data(); }
    // Widened before multiplying, so large blocks do not overflow int. The pointer lasts until the
    // buffer is assigned to or destroyed.
    uint32_t* row(int y) { return px_.data() + size_t(y) * width_; }
    const uint32_t* row(int y) const { return px_.data() + size_t(y) * width_; }
    uint32_t& at(int x, int y) { return px_[size_t(y) * width_ + x]; }
    uint32_t at(int x, int y) const { return px_[size_t(y) * width_ + x]; }
    // Outside the block: 0.
    uint32_t get(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_ ? at(x, y) : 0; }

private:
    // Both sizes must stay declared before px_, whose initializer reads them.
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> px_;
};

}  // namespace aeris
