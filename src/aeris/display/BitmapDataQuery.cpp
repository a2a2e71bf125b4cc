// BitmapData: questions about the pixels (bounds of a colour, histogram, comparison, hit tests).

#include <algorithm>
#include <array>

#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/IntBox.h"
#include "aeris/display/PixelArea.h"
#include "aeris/display/PixelMath.h"

namespace aeris {

// Answers questions about a bitmap's pixels without changing them: where a colour lies, how
// channel values are spread, how two bitmaps differ and whether opaque areas meet. Each method
// calls check() first, then reads rows through at(y). Colour questions convert stored words with
// pixelarea::straight, while the hit tests take alpha from the stored word as it is. Only compare
// produces pixels, and it puts them in a new bitmap.
Rectangle BitmapData::getColorBoundsRect(uint32_t mask, uint32_t color, bool findColor) const {
    check();
    // With no colour bits in the mask, the stored word answers directly (alpha is alpha);
    // and a stored word is 0 exactly when its straight value is.
    const bool alphaOnly = (mask & 0xFFFFFF) == 0;
    const bool wholeZero = mask == 0xFFFFFFFF && color == 0;
    auto hit = [&](uint32_t p) {
        uint32_t v = alphaOnly || wholeZero ? p : pixelarea::straight(p);
        // The colour is compared unmasked, so one with bits outside the mask equals no pixel. With
        // findColor false the test flips, and the bounds enclose the pixels that differ.
        return ((v & mask) == color) == findColor;
    };
    auto rowHit = [&](int y) {
        const uint32_t* r = at(y);
        for (int x = 0; x < width_; ++x)
            if (hit(r[x])) return true;
        return false;
    };
    int top = 0;
    while (top < height_ && !rowHit(top)) ++top;
    if (top == height_) return Rectangle(0, 0, 0, 0);
    // Row top is known to hit, so this scan needs no test for running out of rows.
    int bottom = height_ - 1;
    while (bottom > top && !rowHit(bottom)) --bottom;
    // These start past both edges so that the first row is searched in full; later rows look only
    // at columns that could widen the box. Hits at x 2 and x 7 end as left 2, right 7, width 6.
    int left = width_, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const uint32_t* r = at(y);
        for (int x = 0; x < left; ++x)
            if (hit(r[x])) {
                left = x;
                break;
            }
        for (int x = width_ - 1; x > right; --x)
            if (hit(r[x])) {
                right = x;
                break;
            }
    }
    return Rectangle(left, top, right - left + 1, bottom - top + 1);
}

std::vector<std::vector<double>> BitmapData::histogram(const std::optional<Rectangle>& r) const {
    check();
    IntBox b = r ? IntBox::floorOf(*r, width_, height_) : IntBox{0, 0, width_, height_};
    // Indexed red, green, blue, alpha, which is also the order of the returned lists. An empty box
    // leaves four lists of 256 zeros.
    std::array<std::array<uint32_t, 256>, 4> counts{};
    if (!b.empty()) {
        for (int y = b.y0; y < b.y1; ++y) {
            const uint32_t* row = at(y);
            for (int x = b.x0; x < b.x1; ++x) {
                uint32_t p = pixelarea::straight(row[x]);
                ++counts[0][pixel::red(p)];
                ++counts[1][pixel::green(p)];
                ++counts[2][pixel::blue(p)];
                ++counts[3][pixel::alpha(p)];
            }
        }
    }
    std::vector<std::vector<double>> out(4);
    for (int c = 0; c < 4; ++c) out[c].assign(counts[c].begin(), counts[c].end());
    return out;
}

Value BitmapData::compare(const std::shared_ptr<BitmapData>& other) const {
    check();
    if (!other) throw TypeError("otherBitmapData must not be null.", errorIds::NULL_PARAMETER);
    if (other->disposed_) return Value(-2);
    if (other->width_ != width_) return Value(-3);
    if (other->height_ != height_) return Value(-4);
    // Created at the first differing pixel, so a null pointer after the loops means the bitmaps
    // are equal and the result is 0.
    std::shared_ptr<BitmapData> diff;
    for (int y = 0; y < height_; ++y) {
        const uint32_t* a = at(y);
        const uint32_t* b = other->at(y);
        for (int x = 0; x < width_; ++x) {
            if (a[x] == b[x]) continue;
            uint32_t p = pixelarea::straight(a[x]), q = pixelarea::straight(b[x]);
            uint32_t d;
            if ((p & 0xFFFFFF) != (q & 0xFFFFFF)) {
                d = 0xFF000000u;
                // Each channel wraps on its own: 0x10 against 0x20 gives 0xF0. Shifting before
                // subtracting keeps a lower channel from borrowing out of this one. A difference
                // in alpha is not recorded here.
                for (int s = 0; s < 24; s += 8) d |= (((p >> s) - (q >> s)) & 0xFF) << s;
            } else {
                // Only alpha can differ here, so its wrapped difference becomes the alpha of a
                // white pixel: 0x80 against 0xFF gives 0x81FFFFFF.
                d = (((p >> 24) - (q >> 24)) & 0xFF) << 24 | 0xFFFFFF;
            }
            if (!diff) diff = std::make_shared<BitmapData>(width_, height_, true, 0);
            diff->at(y)[x] = pixelarea::stored(d);
        }
    }
    if (!diff) return Value(0);
    diff->markChanged();
    return Value(diff);
}

bool BitmapData::hitTest(const Point& firstPoint, unsigned firstAlphaThreshold, const Point& point) const {
    check();
    int x = pixelarea::toPixel(point.x - firstPoint.x), y = pixelarea::toPixel(point.y - firstPoint.y);
    // A point outside the bitmap misses even with a threshold of 0, which every pixel inside
    // meets.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return pixel::alpha(at(y)[x]) >= firstAlphaThreshold;
}

bool BitmapData::hitTest(const Point& firstPoint, unsigned firstAlphaThreshold, const Rectangle& rect) const {
    check();
    Rectangle local(rect.x - firstPoint.x, rect.y - firstPoint.y, rect.width, rect.height);
    IntBox b = IntBox::floorOf(local, width_, height_);
    for (int y = b.y0; y < b.y1; ++y) {
        const uint32_t* r = at(y);
        for (int x = b.x0; x < b.x1; ++x)
            if (pixel::alpha(r[x]) >= firstAlphaThreshold) return true;
    }
    return false;
}

bool BitmapData::hitTest(const Point& firstPoint, unsigned firstAlphaThreshold, const BitmapData& second,
                         const Point& secondPoint, unsigned secondAlphaThreshold) const {
    check();
    second.check();
    // Where the second bitmap's origin lies in this one's pixels.
    int64_t ox = int64_t(pixelarea::toPixel(secondPoint.x)) - pixelarea::toPixel(firstPoint.x);
    int64_t oy = int64_t(pixelarea::toPixel(secondPoint.y)) - pixelarea::toPixel(firstPoint.y);
    // The overlap in this bitmap's pixels; 64 bits keep offset plus size from overflowing. With ox
    // 4 and widths 8 and 5, x runs from 4 to 7 and reads the second bitmap's columns 0 to 3.
    // Bitmaps that don't meet give x1 <= x0 or y1 <= y0, and the loops find nothing.
    int64_t x0 = std::max<int64_t>(0, ox), y0 = std::max<int64_t>(0, oy);
    int64_t x1 = std::min<int64_t>(width_, ox + second.width_);
    int64_t y1 = std::min<int64_t>(height_, oy + second.height_);
    for (int64_t y = y0; y < y1; ++y) {
        const uint32_t* a = at(int(y));
        const uint32_t* b = second.at(int(y - oy));
        for (int64_t x = x0; x < x1; ++x)
            if (pixel::alpha(a[x]) >= firstAlphaThreshold && pixel::alpha(b[x - ox]) >= secondAlphaThreshold)
                return true;
    }
    return false;
}

bool BitmapData::hitTest(const Point& firstPoint, unsigned firstAlphaThreshold, const Bitmap& second,
                         const Point& secondPoint, unsigned secondAlphaThreshold) const {
    check();
    auto data = second.bitmapData();
    if (!data) return false;
    // Only the pixels of the Bitmap are used; its placement has to come from secondPoint.
    return hitTest(firstPoint, firstAlphaThreshold, *data, secondPoint, secondAlphaThreshold);
}

}  // namespace aeris
