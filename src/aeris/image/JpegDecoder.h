#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "aeris/image/ImageInfo.h"

namespace aeris {

class BitmapData;

// One format of ImageDecoder (which sniffs the format and documents the error rules).
class JpegDecoder {
public:
    static ImageInfo probe(std::span<const std::uint8_t> data);
    // `fit`: a picture too large for a bitmap decodes at the largest scale n/8 that fits.
    // `longerSide` > 0: the smallest such scale whose longer side is at least that.
    static std::shared_ptr<BitmapData> decode(std::span<const std::uint8_t> data, bool fit = false, int longerSide = 0);
};

}  // namespace aeris
