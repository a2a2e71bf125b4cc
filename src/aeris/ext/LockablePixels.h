#pragma once

#include <cstddef>
#include <cstdint>

namespace aeris::ext {

// What native code sees of a locked bitmap.
struct PixelLockInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;  // bytes from one row to the next
    bool hasAlpha = false;
    bool premultiplied = true;     // colour channels already multiplied by alpha
    std::uint8_t* bits = nullptr;  // 32-bit pixels, row 0 first
};

// Implemented by a bitmap class so native code can reach its pixels. Native code never
// calls these directly; it goes through NativeValue::acquireBitmap and BitmapLock.
class LockablePixels {
public:
    virtual ~LockablePixels() = default;
    // Pins the pixels: until unlockPixels() they neither move nor change size. False when
    // there are no pixels (a disposed bitmap).
    virtual bool lockPixels(PixelLockInfo& info) = 0;
    // Native code changed this area (inside the bitmap); called before unlockPixels().
    virtual void invalidatePixels(int x, int y, int width, int height) = 0;
    virtual void unlockPixels() = 0;
};

}  // namespace aeris::ext
