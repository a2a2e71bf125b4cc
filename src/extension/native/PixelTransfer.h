#pragma once

// The pixel moves behind the "utils" natives, on plain views so that tests and
// benchmarks reach them without script values. Every operation checks its rectangles,
// points and lengths before it touches a pixel and answers false when they do not fit.

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/PixelView.h"

namespace extension::native {

// `rect` of the view into `out` (rect.w × rect.h × 4 bytes, tight rows): ARGB bytes when
// `toArgb` and the view is premultiplied, else native words as stored.
bool copyRectToBytes(const codec::PixelView& view, const codec::RectU32& rect, std::span<std::uint8_t> out,
                     bool toArgb);
// The reverse: ARGB bytes are premultiplied when `fromArgb` and the view is premultiplied.
bool copyBytesToRect(const codec::PixelView& view, const codec::RectU32& rect, std::span<const std::uint8_t> in,
                     bool fromArgb);
// Native words unchanged from `rect` of source to `at` of target.
bool copyPixelsBetween(const codec::PixelView& source, const codec::RectU32& rect, const codec::PixelView& target,
                       codec::PointU32 at);
// Shrinks (or copies, at equal size) `from` of source into `to` of target by nearest
// pixel. Enlarging in either direction is refused.
bool resampleNearest(const codec::PixelView& source, const codec::RectU32& from, const codec::PixelView& target,
                     const codec::RectU32& to);
// Scales `from` of source to tw × th pixels written at the target's origin, stepping with
// an error accumulator (integer Bresenham). With `average`, a pixel taken at least half
// a step past its source pixel is the mean (per byte, rounded down) of that pixel and its
// right-hand neighbour, and such a row the mean of it and the next row, the neighbours
// staying inside `from`; the repeated pixels of an enlarged edge are not averaged.
bool scaleStepping(const codec::PixelView& source, const codec::RectU32& from, const codec::PixelView& target,
                   std::uint32_t tw, std::uint32_t th, bool average = false);
// Inflates a zlib stream (RFC 1950) holding exactly rect.w × rect.h ARGB pixels into the
// start of a cleared view (a new bitmap) and moves them, premultiplied, to `rect`; the
// pixels outside the rectangle are 0 afterwards. A damaged, short or overlong stream
// fails and leaves the view's content undefined.
bool inflateArgbIntoRect(std::span<const std::uint8_t> zlibStream, const codec::PixelView& view,
                         const codec::RectU32& rect);

}  // namespace extension::native
