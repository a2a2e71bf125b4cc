#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "aeris/image/ImageInfo.h"

namespace aeris {

class BitmapData;
class ByteArray;

// Decodes PNG, JPEG, GIF (its first frame) and BMP files into bitmaps for the runtime's
// image loading. The format is found from the first bytes, not from a name.
//
// Every file is treated as hostile: a damaged, truncated or unsupported one raises
// IOError 2124 with a message that says what is wrong, and a picture larger than a bitmap
// may be (BitmapData::MAX_SIDE a side, BitmapData::MAX_PIXELS in all) is refused from its
// header, before its pixels are allocated. Nothing else is ever thrown for bad input.
// Colour profiles, gamma and EXIF orientation are not applied.
class ImageDecoder {
public:
    static ImageFormat sniff(std::span<const std::uint8_t> data);
    // The header's facts, without decoding pixels.
    static ImageInfo probe(std::span<const std::uint8_t> data);
    static std::shared_ptr<BitmapData> decode(std::span<const std::uint8_t> data);
    // The same, but a JPEG larger than a bitmap may be is decoded at the largest of
    // libjpeg's scales (n/8) that fits instead of being refused; with `longerSide` (> 0),
    // at the smallest scale that still gives that longer side (or the whole picture when
    // it is smaller), so that a picture to be shrunk anyway is never decoded in full.
    static std::shared_ptr<BitmapData> decodeFitting(std::span<const std::uint8_t> data, int longerSide = 0);
    // The whole content of the array, whatever its position and byte order.
    static std::shared_ptr<BitmapData> decode(const ByteArray& bytes);

    // IOError 2124 unless a bitmap of this size is allowed.
    static void checkSize(ImageFormat format, std::int64_t width, std::int64_t height);
    [[noreturn]] static void fail(ImageFormat format, const std::string& what);
};

}  // namespace aeris
