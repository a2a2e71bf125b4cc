#pragma once

#include <memory>

#include "aeris/core/Object.h"
#include "aeris/ext/LockablePixels.h"
#include "aeris/ext/NativeStatus.h"

namespace aeris::ext {

// A bitmap's pixels pinned for native code, from NativeValue::acquireBitmap until
// release() or destruction. The lock keeps the bitmap alive, so its memory may be handed
// to a worker thread; acquire, invalidateRect and release belong to the main thread.
// Changed areas are reported to the bitmap when the lock is released.
class BitmapLock {
public:
    BitmapLock() = default;
    ~BitmapLock() { release(); }
    BitmapLock(BitmapLock&& other) noexcept;
    BitmapLock& operator=(BitmapLock&& other) noexcept;
    BitmapLock(const BitmapLock&) = delete;
    BitmapLock& operator=(const BitmapLock&) = delete;

    bool locked() const { return pixels_ != nullptr; }
    std::uint32_t width() const { return info_.width; }
    std::uint32_t height() const { return info_.height; }
    std::size_t stride() const { return info_.stride; }
    bool hasAlpha() const { return info_.hasAlpha; }
    bool premultiplied() const { return info_.premultiplied; }
    std::uint8_t* bits() const { return info_.bits; }

    // Marks an area as changed; it must lie inside the bitmap (else InvalidArgument).
    NativeStatus invalidateRect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void release();

private:
    friend class NativeValue;

    std::shared_ptr<Object> owner_;
    LockablePixels* pixels_ = nullptr;
    PixelLockInfo info_;
    bool dirty_ = false;
    std::uint32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

}  // namespace aeris::ext
