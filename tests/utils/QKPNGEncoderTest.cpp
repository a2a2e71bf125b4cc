/*
 * Checks PNG files made from bitmaps and from raw ARGB words by taking them apart and by decoding
 * them with other software. The helpers in the unnamed namespace paint a bitmap with a known
 * pattern, read its pixels back as RGBA, and split a file into chunks. One test inspects the bytes
 * themselves, with zlib and Python as referees. The pixel tests hand the file to libpng, and the
 * bitmap one to PIL as well, then compare the result with the source pixels. The last test covers
 * sizes and inputs that must raise an error instead of giving a file.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "CodecPeers.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "support/ErrorId.h"
#include "utils/QKPNGEncoder.h"

using aeris::BitmapData;
using aeris::ByteArray;
using lumora::test::Bytes;
using lumora::test::bytesOf;
using utils::QKPNGEncoder;

namespace {

// A straight ARGB test pattern that visits alpha 0, 128 and 255 and all colour bytes.
std::uint32_t patternPixel(int x, int y) {
    // Neighbouring columns step through the six alphas and each row starts two further on. Pixel
    // (1, 0) takes 0x80 with red 37, green 3 and blue 1, which gives 0x80250301. Both coordinates
    // must be non-negative, since a negative remainder would index before the table.
    static constexpr std::uint32_t alphas[] = {0xFF, 0x80, 0x00, 0xFF, 0x01, 0xFE};
    const std::uint32_t a = alphas[(x + 2 * y) % 6];
    if (a == 0) return 0;  // the runtime reads any colour of alpha 0 as 0
    return a << 24 | std::uint32_t((x * 37 + y) & 0xFF) << 16 | std::uint32_t((y * 11 + 3 * x) & 0xFF) << 8 |
           std::uint32_t((x ^ y) & 0xFF);
}

// The same size and flag give the same picture, so a failing case can be repeated exactly.
std::shared_ptr<BitmapData> patternBitmap(int w, int h, bool transparent) {
    auto b = std::make_shared<BitmapData>(w, h, transparent, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->setPixel32(x, y, patternPixel(x, y));
    return b;
}

// What a decoder must give back: the bitmap's own straight pixels as RGBA bytes.
Bytes expectedRGBA(const BitmapData& b) {
    Bytes out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            // The pixel is read back from the bitmap instead of being taken from patternPixel, so
            // whatever the bitmap changes when it stores a colour, such as the alpha of an opaque
            // one, is part of the expectation.
            const std::uint32_t p = b.getPixel32(x, y);
            // ARGB becomes RGBA by moving alpha from the top byte to the end: 0x80250301 is
            // written as 25 03 01 80.
            out.insert(out.end(),
                       {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), std::uint8_t(p >> 24)});
        }
    return out;
}

// One chunk as it stands in the file. The crc is the stored value; the test recomputes it, the
// parser does not.
struct Chunk {
    std::string type;
    Bytes data;
    std::uint32_t crc = 0;
};
std::vector<Chunk> chunksOf(const Bytes& file) {
    std::vector<Chunk> out;
    auto word = [&file](std::size_t at) {
        // PNG numbers are big-endian, so the first byte is the highest.
        return std::uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    };
    // The walk starts after the 8-byte signature. A chunk takes at least 12 bytes (length, type
    // and CRC), so a shorter remainder ends the loop.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = word(at);
        Chunk c{std::string(file.begin() + at + 4, file.begin() + at + 8),
                Bytes(file.begin() + at + 8, file.begin() + at + 8 + length), word(at + 8 + length)};
        out.push_back(c);
        // The length counts the data alone. An IHDR of 13 bytes at offset 8 therefore puts the
        // next chunk at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    return out;
}

}  // namespace

TEST(QKPNGEncoder, CrcIsThePngCrc32) {
    QKPNGEncoder encoder;
    const std::string check = "123456789";
    // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits. A wrong
    // polynomial, start value or final inversion would give another number.
    EXPECT_EQ(encoder.crc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(encoder.contentType(), "image/png");
}

TEST(QKPNGEncoder, FileIsSignatureHeaderOneDataChunkAndEnd) {
    QKPNGEncoder encoder;
    auto file = encoder.encode(patternBitmap(5, 3, true));
    // The returned array is rewound, so a caller can read or send it straight away.
    EXPECT_EQ(file->position(), 0u);
    const Bytes bytes = bytesOf(*file);
    // The eight signature bytes, then the first chunk's length of 13 and its type.
    const Bytes head = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16), head);
    // IEND has no data, so its CRC covers the four type letters alone and is the same in any PNG.
    const Bytes tail = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(Bytes(bytes.end() - 12, bytes.end()), tail);

    const auto chunks = chunksOf(bytes);
    // Stops here on a wrong count, because the lines below index three chunks.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type + chunks[1].type + chunks[2].type, "IHDRIDATIEND");
    // Width 5 and height 3 as big-endian words, 8 bits per channel, colour type 6 (RGB with
    // alpha), then the standard compression and filter methods and no interlacing.
    EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 5, 0, 0, 0, 3, 8, 6, 0, 0, 0}));
    for (const auto& c : chunks) {
        // A chunk's CRC runs over type and data but leaves out the length, so it is started on the
        // type and continued over the data.
        std::uint32_t crc = std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(c.type.data()), 4));
        // The data pointer of an empty vector may be null, and zlib's crc32 answers a null buffer
        // with its start value 0. Without this check IEND would lose the CRC of its type.
        if (!c.data.empty()) crc = std::uint32_t(::crc32(crc, c.data.data(), uInt(c.data.size())));
        EXPECT_EQ(c.crc, crc) << c.type;
    }
    // The stream checks out in Python's zlib (Adler-32 included) and holds filter-None rows.
    const auto rows = lumora::test::inflateWithPython(chunks[1].data);
    ASSERT_TRUE(rows.ok) << rows.error;
    // Each of the 3 rows is one filter byte and 5 pixels of 4 bytes, 21 bytes in all, so 63
    // together.
    ASSERT_EQ(rows.pixels.size(), 3u * (1 + 4 * 5));
    // The filter bytes stand at 0, 21 and 42; 0 means the row is stored unfiltered.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(rows.pixels[y * 21], 0);
}

// Every file decodes in libpng and PIL to exactly the bitmap's straight RGBA.
TEST(QKPNGEncoder, BitmapsDecodeToTheirStraightPixels) {
    struct Case {
        int w, h;
        bool transparent;
    };
    // The sizes cover a single pixel, odd widths, an opaque bitmap and a wide one. The last has 2
    // * (1 + 4096 * 4) = 32770 raw bytes, just more than deflate's window of 32768.
    for (const Case& c : {Case{1, 1, true}, Case{7, 5, true}, Case{13, 2, false}, Case{4096, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.transparent ? " transparent" : " opaque"));
        auto bitmap = patternBitmap(c.w, c.h, c.transparent);
        const Bytes file = bytesOf(*QKPNGEncoder().encode(bitmap));
        const Bytes expected = expectedRGBA(*bitmap);
        const auto png = lumora::test::decodePngWithLibpng(file);
        ASSERT_TRUE(png.ok) << png.error;
        EXPECT_EQ(png.width, c.w);
        EXPECT_EQ(png.height, c.h);
        EXPECT_TRUE(png.pixels == expected);
        const auto pil = lumora::test::decodeWithPil(file, true);
        ASSERT_TRUE(pil.ok) << pil.error;
        EXPECT_TRUE(pil.pixels == expected);
    }
}

// Raw words skip BitmapData, so these cases show what the encoder itself does with alpha. With
// transparent false the alpha byte is replaced by 255; with true it is kept, and a word of alpha 0
// keeps its red.
TEST(QKPNGEncoder, OneRedPixelAndHalfTransparentRed) {
    struct Case {
        std::uint32_t argb;
        bool transparent;
        Bytes rgba;
    };
    const Case cases[] = {
        {0xFFFF0000, false, {255, 0, 0, 255}},
        {0x80FF0000, true, {255, 0, 0, 128}},
        {0x80FF0000, false, {255, 0, 0, 255}},
        {0x00FF0000, true, {255, 0, 0, 0}},  // words are written as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.argb << " transparent " << c.transparent);
        auto words = std::make_shared<ByteArray>();
        words->writeUnsignedInt(c.argb);
        const auto png =
            lumora::test::decodePngWithLibpng(bytesOf(*QKPNGEncoder().encodeByteArray(words, 1, 1, c.transparent)));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.pixels, c.rgba);
    }
}

TEST(QKPNGEncoder, ByteArraysAreReadFromTheirStartInTheirByteOrder) {
    auto words = std::make_shared<ByteArray>();
    for (std::uint32_t p : {0xFF102030u, 0x80405060u, 0x00000000u, 0xFFA0B0C0u, 0x01FFFFFFu, 0xFE010203u})
        words->writeUnsignedInt(p);
    // Six words fill the 3 x 2 image. The seventh must be neither drawn nor refused: an array may
    // be longer than the picture.
    words->writeUnsignedInt(0xDEADBEEF);  // past the image
    // Position 9 lies inside the third word. Encoding from there would shift every pixel, so the
    // encoder has to go back to 0 by itself.
    words->setPosition(9);
    QKPNGEncoder encoder;
    auto png = lumora::test::decodePngWithLibpng(bytesOf(*encoder.encodeByteArray(words, 3, 2)));
    // 3 * 2 * 4 = 24: the position ends right behind the last word used.
    EXPECT_EQ(words->position(), 24u);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.pixels, (Bytes{0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x80, 0,    0,    0,    0,
                                 0xA0, 0xB0, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x02, 0x03, 0xFE}));

    auto little = std::make_shared<ByteArray>();
    // The word is now stored as 60 50 40 80. Read as big-endian it would come out as the pixel 50
    // 40 80 60 instead of the one expected below.
    little->setEndian(aeris::Endian::LITTLE);
    little->writeUnsignedInt(0x80405060u);
    png = lumora::test::decodePngWithLibpng(bytesOf(*encoder.encodeByteArray(little, 1, 1)));
    EXPECT_EQ(png.pixels, (Bytes{0x40, 0x50, 0x60, 0x80}));
}

TEST(QKPNGEncoder, RefusesWhatNoDecoderWouldTake) {
    QKPNGEncoder encoder;
    auto words = std::make_shared<ByteArray>();
    words->writeUnsignedInt(0xFF000000);
    // Zero and negative sides must fail on the size itself. A width of 0 needs no data at all, so
    // a check for missing bytes alone would let it pass.
    for (auto size : {std::pair{0, 1}, {1, 0}, {-3, 2}, {2, -1}})
        EXPECT_THROWS_ERROR_ID(encoder.encodeByteArray(words, size.first, size.second), aeris::ArgumentError,
                               aeris::errorIds::PARAMETER_NOT_ACCEPTED);
    // A 2 x 1 image needs 8 bytes and the array holds 4, so the size is fine and the data runs
    // out.
    EXPECT_THROWS_ERROR_ID(encoder.encodeByteArray(words, 2, 1), aeris::EOFError, aeris::errorIds::END_OF_FILE);
    EXPECT_THROWS_ERROR_ID(encoder.encodeByteArray(nullptr, 1, 1), aeris::TypeError, aeris::errorIds::NULL_REFERENCE);
    EXPECT_THROWS_ERROR_ID(encoder.encode(nullptr), aeris::TypeError, aeris::errorIds::NULL_REFERENCE);
}
