#pragma once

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

protected:
    BitmapFilter() = default;
    BitmapFilter(const BitmapFilter&) : Object() {}
};

using BitmapFilterPtr = std::shared_ptr<BitmapFilter>;

}  // namespace aeris
