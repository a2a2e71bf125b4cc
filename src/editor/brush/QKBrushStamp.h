#pragma once

#include <cstdint>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
}

namespace editor::brush {

// One stamp of an opaque colour through a tip's alpha, laid over the target's pixels
// (premultiplied): the paint tool's stamp, without a colour patch. `rect` is the part of
// the tip used, `pos` the target pixel of its top-left corner; both are clipped.
void stampSolidColor(aeris::BitmapData& target, const aeris::Point& pos, const aeris::BitmapData& tip,
                     const aeris::Rectangle& rect, std::uint32_t rgb);

// One stamp of a bitmap's pixels through a tip's alpha, laid over the target's pixels
// (premultiplied): the source pixel at `from` + (i, j) scaled by the tip's alpha at
// (rect.x + i, rect.y + j), then over the target pixel at `pos` + (i, j), for the tip
// rectangle's size. What lies outside the source, the tip or the target is skipped. The
// same pixels as copyPixels with the tip as alpha bitmap and merged alpha, within one
// level of rounding.
void stampThroughTip(aeris::BitmapData& target, const aeris::Point& pos, const aeris::BitmapData& source,
                     const aeris::Point& from, const aeris::BitmapData& tip, const aeris::Rectangle& rect);

// The w × h block of `source` at `from` laid over the target's block at the origin
// (premultiplied, s + d·(255 − sₐ) / 255); what lies outside either bitmap is skipped.
void overBlock(aeris::BitmapData& target, const aeris::BitmapData& source, const aeris::Point& from, int w, int h);

}  // namespace editor::brush
