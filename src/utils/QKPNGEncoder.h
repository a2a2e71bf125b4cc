#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace aeris {
class BitmapData;
class ByteArray;
}  // namespace aeris

namespace utils {

// Writes a bitmap, or a byte array of 0xAARRGGBB words with its size, as a PNG file:
// 8-bit RGBA, not interlaced, every row with filter None, one IDAT (the runtime's zlib
// stream) and no other chunks. Synchronous.
//
// - transparent: each pixel's straight (unmultiplied) RGBA; otherwise RGB with alpha 255.
// - A width or height below 1 raises ArgumentError (#2008): no decoder takes such a file.
// - A byte array is read from its start in its own byte order; one holding fewer than
//   4·width·height bytes raises EOFError (#2030) and no file is made. Its position ends
//   after the last pixel read. A null source is the null-reference error (#1009).
// The returned array is big-endian with its position at 0.
class QKPNGEncoder {
public:
    static constexpr const char* CONTENT_TYPE = "image/png";

    std::string contentType() const { return CONTENT_TYPE; }

    std::shared_ptr<aeris::ByteArray> encode(const std::shared_ptr<aeris::BitmapData>& image);
    std::shared_ptr<aeris::ByteArray> encodeByteArray(const std::shared_ptr<aeris::ByteArray>& pixels, int width,
                                                      int height, bool transparent = true);

    // The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320) over `size` bytes.
    std::uint32_t crc(const std::uint8_t* bytes, std::size_t size) const;

    // Appends one chunk: length, the four-letter type, the data (none: empty) and the CRC
    // of type and data.
    void writeChunk(aeris::ByteArray& png, std::uint32_t type, const aeris::ByteArray* data) const;

private:
    std::shared_ptr<aeris::ByteArray> internalEncode(const std::shared_ptr<aeris::ByteArray>& imageData, int width,
                                                     int height) const;
};

}  // namespace utils
