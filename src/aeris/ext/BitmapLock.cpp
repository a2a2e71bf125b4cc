/*
 * Moves a pixel lock between holders and gathers the changed rectangles into one bounding box,
 * reported once when the lock ends. A non-null pixels_ is what marks a lock as held. Release also
 * runs before a move assignment, so a lock already held is ended properly.
 */
#include "aeris/ext/BitmapLock.h"

#include <algorithm>
#include <utility>

namespace aeris::ext {

// The default member values matter here: the assignment calls release(), which must find pixels_
// null.
BitmapLock::BitmapLock(BitmapLock&& other) noexcept { *this = std::move(other); }

BitmapLock& BitmapLock::operator=(BitmapLock&& other) noexcept {
    if (this == &other) return *this;
    release();
    owner_ = std::move(other.owner_);
    pixels_ = std::exchange(other.pixels_, nullptr);
    info_ = std::exchange(other.info_, PixelLockInfo{});
    dirty_ = std::exchange(other.dirty_, false);
    left_ = other.left_;
    top_ = other.top_;
    right_ = other.right_;
    bottom_ = other.bottom_;
    return *this;
}

NativeStatus BitmapLock::invalidateRect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    if (!pixels_) return NativeStatus::IllegalState;
    // 64-bit sums: an x near 2^32 must not wrap into range.
    if (std::uint64_t{x} + width > info_.width || std::uint64_t{y} + height > info_.height)
        return NativeStatus::InvalidArgument;
    if (width == 0 || height == 0) return NativeStatus::Ok;
    if (!dirty_) {
        left_ = x;
        top_ = y;
        right_ = x + width;
        bottom_ = y + height;
        dirty_ = true;
    } else {
        // Areas (2, 3, 4, 5) and (10, 1, 2, 2) give left 2, top 1, right 12, bottom 8, reported as
        // (2, 1, 10, 7).
        left_ = std::min(left_, x);
        top_ = std::min(top_, y);
        right_ = std::max(right_, x + width);
        bottom_ = std::max(bottom_, y + height);
    }
    return NativeStatus::Ok;
}

void BitmapLock::release() {
    if (!pixels_) return;
    if (dirty_) {
        pixels_->invalidatePixels(static_cast<int>(left_), static_cast<int>(top_), static_cast<int>(right_ - left_),
                                  static_cast<int>(bottom_ - top_));
    }
    pixels_->unlockPixels();
    pixels_ = nullptr;
    info_ = PixelLockInfo{};
    dirty_ = false;
    // Last, since pixels_ pointed into the object this may destroy.
    owner_.reset();
}

}  // namespace aeris::ext
