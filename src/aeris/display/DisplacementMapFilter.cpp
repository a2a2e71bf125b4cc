/*
 * Shifts the pixels of a buffer by amounts read from a map bitmap. Each output pixel is matched to
 * a map pixel, two of whose channels become whole-pixel offsets, and the pixel found there is
 * copied from a snapshot of the buffer, so pixels already written are not read again. Reads that
 * land outside the buffer are settled by mode.
 */
#include "aeris/display/DisplacementMapFilter.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/PixelMath.h"

namespace aeris {

DisplacementMapFilter::DisplacementMapFilter(std::shared_ptr<BitmapData> map, Point point, unsigned cx, unsigned cy,
                                             double sx, double sy, std::string m, uint32_t c, double a)
    : mapBitmap(std::move(map)),
      mapPoint(point),
      componentX(cx),
      componentY(cy),
      scaleX(sx),
      scaleY(sy),
      mode(std::move(m)),
      color(c),
      alpha(a) {}

std::shared_ptr<BitmapFilter> DisplacementMapFilter::clone() const {
    return std::make_shared<DisplacementMapFilter>(*this);
}

namespace {
uint32_t channelOf(uint32_t straight, unsigned component) {
    switch (component) {
        case BitmapDataChannel::RED: return pixel::red(straight);
        case BitmapDataChannel::GREEN: return pixel::green(straight);
        case BitmapDataChannel::BLUE: return pixel::blue(straight);
        case BitmapDataChannel::ALPHA: return pixel::alpha(straight);
        // 128 is the level of no movement, so an unknown component leaves its axis still.
        default: return 128;
    }
}

int wrap(int v, int n) {
    int r = v % n;
    // The remainder takes the sign of v, so -3 in a width of 10 gives -3 and is lifted to 7.
    return r < 0 ? r + n : r;
}
}  // namespace

void DisplacementMapFilter::apply(PixelBuffer& buf, const FilterContext& ctx) const {
    if (!mapBitmap || mapBitmap->disposed() || buf.empty()) return;
    const PixelBuffer src = buf;
    int w = buf.width(), h = buf.height();
    int mw = mapBitmap->width(), mh = mapBitmap->height();
    uint32_t substitute =
        pixel::premultiply((uint32_t(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5) << 24) | (color & 0xFFFFFF));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // With origin 10 and mapPoint 5, column 15 reads map column 0. Rounding down before
            // the cast turns -0.5 into -1, which is then rejected; the cast alone would make it 0.
            int mx = static_cast<int>(std::floor(x - ctx.origin.x - mapPoint.x));
            int my = static_cast<int>(std::floor(y - ctx.origin.y - mapPoint.y));
            if (mx < 0 || my < 0 || mx >= mw || my >= mh) continue;
            uint32_t m = mapBitmap->getPixel32(mx, my);
            // Level 192 at scale 100 gives 64 · 100 / 256 = 25 pixels. Rounding is towards minus
            // infinity, so level 127 at scale 10, about -0.04, moves by -1.
            int dx = static_cast<int>(std::floor((double(channelOf(m, componentX)) - 128) * scaleX / 256));
            int dy = static_cast<int>(std::floor((double(channelOf(m, componentY)) - 128) * scaleY / 256));
            int sx = x + dx, sy = y + dy;
            if (sx >= 0 && sy >= 0 && sx < w && sy < h) {
                buf.at(x, y) = src.at(sx, sy);
            } else if (mode == DisplacementMapFilterMode::CLAMP) {
                buf.at(x, y) = src.at(std::clamp(sx, 0, w - 1), std::clamp(sy, 0, h - 1));
            } else if (mode == DisplacementMapFilterMode::IGNORE) {
                buf.at(x, y) = src.at(x, y);
            } else if (mode == DisplacementMapFilterMode::COLOR) {
                buf.at(x, y) = substitute;
            } else {
                // Reached by any mode string other than the three tested above, not just WRAP.
                buf.at(x, y) = src.at(wrap(sx, w), wrap(sy, h));
            }
        }
}

}  // namespace aeris
