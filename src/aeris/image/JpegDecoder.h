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
    static std::shared_ptr<BitmapData> decode(std::span<const std::uint8_t> data);
};

}  // namespace aeris
