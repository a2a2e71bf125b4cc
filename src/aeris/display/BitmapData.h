#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

typedef struct _cairo_surface cairo_surface_t;

namespace aeris {

class BitmapFilter;
class DisplayObject;

// Pixels in memory: premultiplied 0xAARRGGBB words, rows `stride` bytes apart, held in a
// cairo ARGB32 image surface (so cairo can draw into it and from it directly). An opaque
// bitmap (transparent false) keeps alpha at 255. The API's colours (getPixel32,
// setPixel32, fillRect) are straight, not premultiplied.
//
// Whoever writes pixels through row()/surface() calls markChanged() afterwards, so that
// the displays showing the bitmap redraw. A disposed bitmap raises ArgumentError 2015 on
// use.
class BitmapData : public Object {
public:
    BitmapData(int width, int height, bool transparent = true, uint32_t fillColor = 0xFFFFFFFF);
    ~BitmapData() override;

    std::string className() const override { return "BitmapData"; }

    int width() const;
    int height() const;
    bool transparent() const { return transparent_; }
    Rectangle rect() const;
    int stride() const;  // bytes per row
    // Direct pixel access (premultiplied words); call markChanged() after writing.
    uint32_t* row(int y);
    const uint32_t* row(int y) const;
    cairo_surface_t* surface() const;
    void markChanged();
    void markChanged(const Rectangle& changed);
    // Moves on every change; lets caches notice new pixels.
    uint64_t version() const { return version_; }

    // 0xRRGGBB / 0xAARRGGBB straight values; 0 outside the bitmap.
    uint32_t getPixel(int x, int y) const;
    uint32_t getPixel32(int x, int y) const;
    // Ignored outside the bitmap.
    void setPixel(int x, int y, uint32_t rgb);
    void setPixel32(int x, int y, uint32_t argb);
    void fillRect(const Rectangle& rect, uint32_t argb);
    std::shared_ptr<BitmapData> clone() const;
    void dispose();
    bool disposed() const { return surface_ == nullptr; }
    // While locked, displays are told of changes only at unlock.
    void lock();
    void unlock();

    // Draws a BitmapData or a DisplayObject (with its children, filters, masks and blend
    // modes) through `matrix`, `colorTransform`, the blend mode named, clipped to
    // `clipRect`; smoothing applies to bitmaps drawn scaled or rotated.
    void draw(const std::shared_ptr<Object>& source,
              const std::optional<Matrix>& matrix = std::nullopt,
              const std::optional<ColorTransform>& colorTransform = std::nullopt,
              const std::string& blendMode = "",
              const std::optional<Rectangle>& clipRect = std::nullopt, bool smoothing = false);
    // Filters `sourceRect` of `source` (only those pixels are read; beyond them lies
    // transparency, or the repeated edge for an opaque source) and writes the result of
    // the same size at `destPoint`. The source may be this bitmap.
    void applyFilter(const std::shared_ptr<BitmapData>& source, const Rectangle& sourceRect,
                     const Point& destPoint, const BitmapFilter& filter);
    // The area a filter's output would cover for `sourceRect`.
    Rectangle generateFilterRect(const Rectangle& sourceRect, const BitmapFilter& filter) const;

    // Displays showing this bitmap; they are told when the pixels change.
    void addObserver(const std::weak_ptr<DisplayObject>& display);

    // After cairo drew into the surface of an opaque bitmap: put alpha back to 255.
    void restoreOpaque(int x0, int y0, int x1, int y1);

private:
    void check() const;
    void notify();

    cairo_surface_t* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool transparent_ = true;
    uint64_t version_ = 0;
    int lockCount_ = 0;
    bool changedWhileLocked_ = false;
    std::vector<std::weak_ptr<DisplayObject>> observers_;
};

using BitmapDataPtr = std::shared_ptr<BitmapData>;

}  // namespace aeris
