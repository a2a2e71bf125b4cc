/*
 * Clips pixel copies to both bitmaps, and builds the lookup tables behind the inline colour
 * conversions. Both tables are filled together on first use and stay constant afterwards.
 */
#include "aeris/display/PixelArea.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "aeris/display/IntBox.h"

namespace aeris::pixelarea {

int toPixel(double v) {
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9));
}

Copy clip(const Rectangle& sourceRect, const Point& destPoint, int sw, int sh, int dw, int dh) {
    IntBox s = IntBox::floorOf(sourceRect);
    // 64-bit: a rectangle far outside must not wrap into range.
    int64_t sx = s.x0, sy = s.y0, w = int64_t(s.x1) - s.x0, h = int64_t(s.y1) - s.y0;
    int64_t dx = toPixel(destPoint.x), dy = toPixel(destPoint.y);
    // Trims one axis where `from` leaves 0 to limit, moving `to` along by the same amount: from
    // -3, to 5, length 10 becomes 0, 8, 7.
    auto cut = [](int64_t& from, int64_t& to, int64_t& len, int64_t limit) {
        if (from < 0) {
            to -= from;
            len += from;
            from = 0;
        }
        if (from + len > limit) len = limit - from;
    };
    cut(sx, dx, w, sw);
    cut(sy, dy, h, sh);
    // The destination pass only moves the source start forward while shortening the length
    // equally, so the source limits still hold.
    cut(dx, sx, w, dw);
    cut(dy, sy, h, dh);
    if (w <= 0 || h <= 0) return Copy{};
    return Copy{int(sx), int(sy), int(dx), int(dy), int(w), int(h)};
}

namespace {

struct Tables {
    std::array<uint8_t, 65536> un{};
    std::array<uint8_t, 65536> pre{};
    Tables() {
        for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t c = 0; c < 256; ++c) {
                // Colour above alpha never occurs in storage; it reads as the clamped value.
                uint32_t p = pixel::pack(a, std::min(c, a), 0, 0);
                // Red stands for every channel, as all three share the same arithmetic; stored 64
                // at alpha 128 reads back as 128.
                un[a * 256 + c] = uint8_t(pixel::red(pixel::unpremultiply(p)));
                pre[a * 256 + c] = uint8_t(pixel::red(pixel::premultiply(pixel::pack(a, c, 0, 0))));
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

const uint8_t* unpremultiplyTable() { return tables().un.data(); }
const uint8_t* premultiplyTable() { return tables().pre.data(); }

}  // namespace aeris::pixelarea
