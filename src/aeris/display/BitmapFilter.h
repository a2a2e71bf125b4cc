#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/Object.h"
#include "aeris/display/PixelBuffer.h"
#include "aeris/display/Point.h"

namespace aeris {

// How far a filter's output can reach beyond its input, in whole pixels per side.
struct FilterMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
    FilterMargins& operator+=(const FilterMargins& o) {
        left += o.left;
        top += o.top;
        right += o.right;
        bottom += o.bottom;
        return *this;
    }
};

// What a filter needs to know besides the pixels.
struct FilterContext {
    // Beyond the buffer the edge pixels repeat (opaque bitmaps) instead of being transparent.
    bool clampEdges = false;
    // Where the filtered content's origin lies in the buffer (a displacement map is placed
    // relative to it).
    Point origin;
};

// A block read straight from one bitmap's rows and written to another's (or the same place
// of the same one), for filters that need no buffer of the whole block. The block is the
// source rect with margins() around it; only the window x0..x1 by y0..y1 of the source
// rect's own pixels is written, `force` or-ed in.
struct FilterRows {
    const uint32_t* source = nullptr;  // the source rect's first pixel
    size_t sourceStride = 0;           // in pixels
    int width = 0, height = 0;         // of the source rect
    FilterMargins margins;
    uint32_t* destination = nullptr;  // where the output of source pixel (x0, y0) goes
    size_t destinationStride = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t force = 0;
    // Beyond the source rect its edge pixels repeat instead of being transparent.
    bool clampEdges = false;
};

// A pixel filter that works the same on a display object's rendered pixels and on a
// region of a bitmap. Filters are values: display objects and bitmaps keep their own
// copies (clone), so changing a filter after assigning it changes nothing until it is
// assigned again.
class BitmapFilter : public Object {
public:
    ~BitmapFilter() override = default;
    virtual std::shared_ptr<BitmapFilter> clone() const = 0;
    virtual FilterMargins margins() const { return {}; }
    // Filters the buffer in place; the buffer already has room for margins().
    virtual void apply(PixelBuffer& buffer, const FilterContext& context) const = 0;
    // Filters rows as described there; false, having done nothing, where the filter has no
    // such form.
    virtual bool applyAcross(const FilterRows&) const { return false; }

protected:
    BitmapFilter() = default;
    BitmapFilter(const BitmapFilter&) : Object() {}
};

using BitmapFilterPtr = std::shared_ptr<BitmapFilter>;

}  // namespace aeris
