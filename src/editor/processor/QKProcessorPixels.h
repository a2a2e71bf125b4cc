#pragma once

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
    // floor(sum / 255) for 0 <= sum <= 65025 without a division.
    static constexpr std::uint32_t div255(std::uint32_t sum) { return (sum + 1 + (sum >> 8)) >> 8; }

};

}  // namespace editor::processor
