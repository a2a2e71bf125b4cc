#pragma once

#include <cstdint>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
}

namespace editor {

// One stamp of an opaque colour through a tip's alpha, laid over the target's pixels
// (premultiplied): the paint tool's stamp, without a colour patch. `rect` is the part of
// the tip used, `pos` the target pixel of its top-left corner; both are clipped.
void stampSolidColor(aeris::BitmapData& target, const aeris::Point& pos, const aeris::BitmapData& tip,
                     const aeris::Rectangle& rect, std::uint32_t rgb);

}  // namespace editor
