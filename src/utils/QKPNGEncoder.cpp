/*
 * Builds a complete PNG in memory from a bitmap or from raw pixel words. Both public encoders lay
 * the image out as rows of red, green, blue, alpha bytes, each row led by its filter byte, and
 * pass that buffer to internalEncode. There the buffer is compressed and framed, chunk by chunk,
 * through writeChunk, which takes its checksums from crc. The encoder keeps no state between
 * calls; everything travels in the row buffer and the output array.
 */
#include "utils/QKPNGEncoder.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/PixelMath.h"
#include "neb/core/NullReference.h"

#include <zlib.h>

namespace utils {

using aeris::ByteArray;

namespace {

constexpr std::uint32_t kChunkIHDR = 0x49484452;
constexpr std::uint32_t kChunkIDAT = 0x49444154;
constexpr std::uint32_t kChunkIEND = 0x49454E44;

void requirePngSize(int width, int height) {
    if (width < 1 || height < 1)
        throw aeris::ArgumentError("A PNG image needs a width and a height of at least one pixel.",
                                   aeris::errorIds::PARAMETER_NOT_ACCEPTED);
}

// Room for the filtered rows: one filter byte (None) and four bytes a pixel per row.
std::shared_ptr<ByteArray> rowBuffer(int width, int height) {
    // Computed in 64 bits so that the limit check sees the true size even for the largest int
    // sides. A 2 by 3 image needs 3 * (1 + 8) = 27 bytes.
    const std::uint64_t size = std::uint64_t(height) * (1 + 4 * std::uint64_t(width));
    if (size > ByteArray::kMaxLength)
        throw aeris::ArgumentError("The image is too large for a PNG file made here.",
                                   aeris::errorIds::PARAMETER_NOT_ACCEPTED);
    auto rows = std::make_shared<ByteArray>();
    rows->setLength(std::size_t(size));
    return rows;
}

// Alpha moves from the top of the word to the last byte: 0x80FF4020 is stored as FF 40 20 80.
void putRGBA(std::uint8_t* out, std::uint32_t argb) {
    out[0] = std::uint8_t(argb >> 16);
    out[1] = std::uint8_t(argb >> 8);
    out[2] = std::uint8_t(argb);
    out[3] = std::uint8_t(argb >> 24);
}

}  // namespace

std::uint32_t QKPNGEncoder::crc(const std::uint8_t* bytes, std::size_t size) const {
    // zlib's CRC-32 is this very CRC, computed several bytes a step.
    uLong c = ::crc32(0, Z_NULL, 0);
    // zlib takes its length as a uInt, so larger inputs go in steps of at most 2^30 bytes, with c
    // carrying the running value from one step to the next.
    while (size > 0) {
        const uInt step = uInt(std::min<std::size_t>(size, 1u << 30));
        c = ::crc32(c, bytes, step);
        bytes += step;
        size -= step;
    }
    return std::uint32_t(c);
}

void QKPNGEncoder::writeChunk(ByteArray& png, std::uint32_t type, const ByteArray* data) const {
    const std::size_t length = data ? data->length() : 0;
    png.writeUnsignedInt(std::uint32_t(length));
    // Taken after the length field, because a PNG chunk's CRC leaves the length out. It is an
    // offset into png, so png must be written at its end.
    const std::size_t start = png.position();
    png.writeUnsignedInt(type);
    if (length) png.writeBytes(data->bytes());
    const std::size_t end = png.position();
    png.writeUnsignedInt(crc(png.data() + start, end - start));
}

std::shared_ptr<ByteArray> QKPNGEncoder::encode(const std::shared_ptr<aeris::BitmapData>& image) {
    if (!image) neb::throwNullReference("the bitmap to encode as PNG");
    const int width = image->width(), height = image->height();
    const bool transparent = image->transparent();
    auto rows = rowBuffer(width, height);
    std::uint8_t* out = rows->data();
    for (int y = 0; y < height; ++y) {
        *out++ = 0;
        // A transparent bitmap's pixels are premultiplied, while PNG stores straight colour, so
        // they are converted back here. An opaque one has its alpha forced to 255.
        const std::uint32_t* row = image->row(y);
        for (int x = 0; x < width; ++x, out += 4)
            putRGBA(out, transparent ? aeris::pixel::unpremultiply(row[x]) : row[x] | 0xFF000000u);
    }
    return internalEncode(rows, width, height);
}

std::shared_ptr<ByteArray> QKPNGEncoder::encodeByteArray(const std::shared_ptr<ByteArray>& pixels, int width,
                                                         int height, bool transparent) {
    if (!pixels) neb::throwNullReference("the pixels to encode as PNG");
    requirePngSize(width, height);
    // Checked before the loop because the loop reads through a raw pointer with no bounds test. A
    // 10 by 10 image needs 400 bytes.
    const std::uint64_t needed = 4 * std::uint64_t(width) * std::uint64_t(height);
    if (needed > pixels->length())
        throw aeris::EOFError("Error #2030: The pixels end before the image does.", aeris::errorIds::END_OF_FILE);
    auto rows = rowBuffer(width, height);
    const bool big = pixels->endian() == aeris::Endian::BIG;
    const std::uint8_t* in = pixels->data();
    std::uint8_t* out = rows->data();
    for (int y = 0; y < height; ++y) {
        *out++ = 0;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            // The bytes 11 22 33 44 give 0x11223344 in big-endian order and 0x44332211 in
            // little-endian order.
            const std::uint32_t word = big ? std::uint32_t(in[0]) << 24 | in[1] << 16 | in[2] << 8 | in[3]
                                           : std::uint32_t(in[3]) << 24 | in[2] << 16 | in[1] << 8 | in[0];
            putRGBA(out, transparent ? word : word | 0xFF000000u);
        }
    }
    // The raw pointer reads leave the position alone, so it is moved here by hand.
    pixels->setPosition(std::size_t(needed));
    return internalEncode(rows, width, height);
}

std::shared_ptr<ByteArray> QKPNGEncoder::internalEncode(const std::shared_ptr<ByteArray>& imageData, int width,
                                                        int height) const {
    // Pixels coming from encode have their size checked only here; encodeByteArray has already
    // checked its own.
    requirePngSize(width, height);
    auto png = std::make_shared<ByteArray>();
    png->writeUnsignedInt(0x89504E47);
    png->writeUnsignedInt(0x0D0A1A0A);
    ByteArray header;
    header.writeInt(width);
    header.writeInt(height);
    // Eight bits a channel, colour type 6 (RGBA), then the standard compression and filter methods
    // and no interlacing. With the two sizes this makes the 13 bytes of an IHDR.
    for (int b : {8, 6, 0, 0, 0}) header.writeByte(b);
    writeChunk(*png, kChunkIHDR, &header);
    // Compresses the caller's buffer in place, so it no longer holds rows afterwards. Both callers
    // pass a buffer made for this one call.
    imageData->compress("zlib");
    // The 24 is the framing of the two chunks still to come: 4 bytes each for length, type and
    // CRC, twice.
    png->reserve(png->length() + imageData->length() + 24);
    writeChunk(*png, kChunkIDAT, imageData.get());
    writeChunk(*png, kChunkIEND, nullptr);
    png->setPosition(0);
    return png;
}

}  // namespace utils
