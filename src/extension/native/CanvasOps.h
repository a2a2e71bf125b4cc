#pragma once

// Whole-canvas pixel operations on native words: blending through a mask, colour
// isolation and the transparency preflight scan. Callers check sizes first (the
// functions refuse what does not fit before touching a pixel).

#include <cstdint>
#include <string>

#include "codec/PixelView.h"

namespace extension::native {

// Inside `rect`, every byte c of output = (base_c · (255 − m) + overlay_c · m) / 255 with m
// the mask's alpha. With `copyOutside` (and an output other than the base) the output
// outside the rectangle becomes the base. The four views must have one size and hold the
// rectangle; output may be the overlay or the base itself. False when they do not fit.
bool alphaBlend(const codec::PixelView& base, const codec::PixelView& overlay, const codec::PixelView& mask,
                const codec::RectU32& rect, const codec::PixelView& output, bool copyOutside);

// Sets target pixel i to the premultiplied fill colour (0xAARRGGBB) for every source pixel
// i (i < count, rows not considered) whose straight colour lies within `tolerance` of
// `reference` (0xRRGGBB): dr² + dg² + db² ≤ 3 · tolerance² in unsigned 32-bit arithmetic.
// Fully transparent pixels never match. Work is split over eight threads, the first
// taking the remainder; parts whose thread cannot start run on the calling thread.
void isolateColor(const std::uint32_t* source, std::uint32_t* target, std::uint64_t count, std::int32_t tolerance,
                  std::uint32_t reference, std::uint32_t fill);
// The pixels thread `part` of eight takes: its first index and count.
void isolateColorPart(std::uint64_t count, int part, std::uint64_t& first, std::uint64_t& length);

// One scan of a rectangle: where its pixels lie by alpha class, and its runs of equal
// words (raster order, rows continuing each other). Boxes are inclusive; an empty box
// keeps left = x + w − 1, top = y + h − 1, right = x, bottom = y.
struct ecutils_preflight_t {
    struct Box {
        std::int32_t left = 0, top = 0, bottom = 0, right = 0;
        void add(std::int32_t u, std::int32_t v);
        bool empty() const { return left > right || top > bottom; }
        void unite(const Box& other);
    };
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    Box opaque, transparent, notOpaque, notTransparent;
    std::uint32_t longestRun = 0;
    std::uint32_t runs = 0;
    bool result = false;
};

// Scans `rect` of `view` (on several threads when it is large); false when the rectangle
// is empty or does not lie inside the view.
bool preflightScan(const codec::PixelView& view, const codec::RectU32& rect, ecutils_preflight_t& out,
                   unsigned processors);
// "longest|runs|opaque|not opaque|transparent|not transparent", boxes as left,top,right,bottom.
std::string preflightText(const ecutils_preflight_t& scan);

}  // namespace extension::native
