#pragma once

#include <array>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
}

namespace editor::processor {

// The pixel work the processors share, on premultiplied 0xAARRGGBB words.
class QKProcessorPixels {
public:
    // Per pixel and byte: (below x (255 - m) + above x m) / 255, the sum divided as an
    // integer, m the mask's alpha; written into `above`. The three bitmaps have one size
    // (false, nothing written, otherwise).
    static bool blendBySelection(const std::shared_ptr<aeris::BitmapData>& below,
                                 const std::shared_ptr<aeris::BitmapData>& above,
                                 const std::shared_ptr<aeris::BitmapData>& mask);
    // Where the mask's alpha is 0, `above` takes the pixel of `below`; elsewhere it is
    // left as it is. The same sizes as blendBySelection.
    static bool keepOutsideSelection(const std::shared_ptr<aeris::BitmapData>& below,
                                     const std::shared_ptr<aeris::BitmapData>& above,
                                     const std::shared_ptr<aeris::BitmapData>& mask);
    // The runtime's palette map of the colour channels (tables of 256 entries each in their
    // channel's place; alpha kept), with the runtime's results: `target` at `destPoint`
    // receives the map of `rect` of `source`, clipped to both. Opaque pixels take a short
    // path. Tables of other lengths fall back to the runtime's operation.
    static void paletteMapRGB(const std::shared_ptr<aeris::BitmapData>& source, const aeris::Rectangle& rect,
                              const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& destPoint,
                              const std::vector<std::uint32_t>& red, const std::vector<std::uint32_t>& green,
                              const std::vector<std::uint32_t>& blue);
    // Each colour channel c becomes 255 - c (in straight colour), alpha kept: the palette
    // map of the invert tables, with a short path for runs of opaque pixels.
    // Counts of the red, green and blue straight values (alpha undone as the runtime's
    // histogram does) over the whole bitmap; bands of rows on several threads.
    static std::array<std::array<double, 256>, 3> histogram(aeris::BitmapData& bitmap);
    static void invert(const std::shared_ptr<aeris::BitmapData>& source, const aeris::Rectangle& rect,
                       const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& destPoint);
    // floor(sum / 255) for 0 <= sum <= 65025 without a division.
    static constexpr std::uint32_t div255(std::uint32_t sum) { return (sum + 1 + (sum >> 8)) >> 8; }
};

}  // namespace editor::processor
