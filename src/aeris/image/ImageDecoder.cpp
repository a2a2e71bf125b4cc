/*
 * Picks a decoder by the first bytes of the data and passes the call on to it. It also supplies
 * checkSize and fail, which the BMP and GIF decoders call back, so that size limits and error
 * messages are uniform. Data that matches no signature raises an IOError with the same error id as
 * fail.
 */
#include "aeris/image/ImageDecoder.h"

#include <cstring>
#include <string>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/BmpDecoder.h"
#include "aeris/image/GifDecoder.h"
#include "aeris/image/JpegDecoder.h"
#include "aeris/image/PngDecoder.h"

namespace aeris {

namespace {

bool startsWith(std::span<const std::uint8_t> data, const char* magic, std::size_t n) {
    // The length test comes first, so memcmp does not read past short or empty data.
    return data.size() >= n && std::memcmp(data.data(), magic, n) == 0;
}

}  // namespace

ImageFormat ImageDecoder::sniff(std::span<const std::uint8_t> data) {
    // The signatures differ in their first byte, so the order of these tests does not affect the
    // result.
    if (startsWith(data, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::PNG;
    if (startsWith(data, "\xFF\xD8\xFF", 3)) return ImageFormat::JPEG;
    if (startsWith(data, "GIF87a", 6) || startsWith(data, "GIF89a", 6)) return ImageFormat::GIF;
    if (startsWith(data, "BM", 2)) return ImageFormat::BMP;
    return ImageFormat::Unknown;
}

ImageInfo ImageDecoder::probe(std::span<const std::uint8_t> data) {
    switch (sniff(data)) {
        case ImageFormat::PNG: return PngDecoder::probe(data);
        case ImageFormat::JPEG: return JpegDecoder::probe(data);
        case ImageFormat::GIF: return GifDecoder::probe(data);
        case ImageFormat::BMP: return BmpDecoder::probe(data);
        default: break;
    }
    throw IOError("Not a picture format this runtime reads (" + std::to_string(data.size()) + " bytes).",
                  errorIds::UNSUPPORTED_CONTENT);
}

std::shared_ptr<BitmapData> ImageDecoder::decodeFitting(std::span<const std::uint8_t> data, int longerSide) {
    // Scaling is limited to JPEG; the other formats ignore longerSide and are decoded at full
    // size, with the usual size refusal.
    if (sniff(data) == ImageFormat::JPEG) return JpegDecoder::decode(data, true, longerSide);
    return decode(data);
}

std::shared_ptr<BitmapData> ImageDecoder::decode(std::span<const std::uint8_t> data) {
    switch (sniff(data)) {
        case ImageFormat::PNG: return PngDecoder::decode(data);
        case ImageFormat::JPEG: return JpegDecoder::decode(data);
        case ImageFormat::GIF: return GifDecoder::decode(data);
        case ImageFormat::BMP: return BmpDecoder::decode(data);
        default: break;
    }
    throw IOError("Not a picture format this runtime reads (" + std::to_string(data.size()) + " bytes).",
                  errorIds::UNSUPPORTED_CONTENT);
}

std::shared_ptr<BitmapData> ImageDecoder::decode(const ByteArray& bytes) { return decode(bytes.bytes()); }

// Takes 64-bit sizes so that header values can be passed before narrowing to int. Callers run it
// before creating the bitmap.
void ImageDecoder::checkSize(ImageFormat format, std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) fail(format, "the picture has no pixels");
    // The sides are tested before the area, so the product is formed only from sides already
    // within MAX_SIDE.
    if (width > BitmapData::MAX_SIDE || height > BitmapData::MAX_SIDE || width * height > BitmapData::MAX_PIXELS)
        fail(format, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is larger than a bitmap may be");
}

// Adds the format name in front and the full stop at the end, so callers pass a bare phrase such
// as "no colour table".
void ImageDecoder::fail(ImageFormat format, const std::string& what) {
    throw IOError(std::string(imageFormatName(format)) + ": " + what + ".", errorIds::UNSUPPORTED_CONTENT);
}

}  // namespace aeris
