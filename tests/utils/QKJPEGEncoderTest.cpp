/*
 * Checks the synchronous JPEG encoder at three levels: the bytes of its header segments and scan,
 * the picture that independent decoders get back, and the arithmetic inside. Most sources are
 * arrays of 32-bit ARGB words in row order, some are bitmaps, and both must lead to the same file
 * for the same pixels. Libjpeg serves as the reference for tables, Huffman codes and picture
 * quality. The last two tests guard the fast paths: kernel sets must agree byte for byte, and the
 * multiplying quantiser must equal a real division.
 */
#include <gtest/gtest.h>

#include "CodecPeers.h"
#include "JpegFixture.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "support/ErrorId.h"
#include "utils/QKJPEGEncoder.h"

using aeris::BitmapData;
using aeris::ByteArray;
using lumora::test::Bytes;
using lumora::test::bytesOf;
using utils::QKJPEGEncoder;

namespace {

// Maps an index in row order to its place in zigzag order: entry 8, the first of the second row,
// is 2, so that value is the third one in the file.
constexpr std::uint8_t kZigZag[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                      3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                      10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                      21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// The array is not rewound after the writes and is encoded as it is, so the encoder has to read
// from the start, whatever the position.
std::shared_ptr<ByteArray> uniformWords(int w, int h, std::uint32_t argb) {
    auto out = std::make_shared<ByteArray>();
    for (int i = 0; i < w * h; ++i) out->writeUnsignedInt(argb);
    return out;
}

// The entropy-coded bytes between the end of SOS and EOI.
Bytes scanData(const Bytes& file) {
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) {
            // Skips the 2 marker bytes and the 12 of the segment: a 2-byte length and the 10
            // payload bytes that the header test lists.
            start = i + 2 + 12;
            break;
        }
    return Bytes(file.begin() + start, file.end() - 2);
}

}  // namespace

// Below 50 the scale is 5000 / quality, cut to a whole number, so 33.3 gives 150. From 50 up it is
// 200 - 2 × quality, so 75 gives 50. Quality 0 counts as 1.
TEST(QKJPEGEncoder, QuantisationTablesMatchLibjpegAtTheSameScale) {
    struct Case {
        double quality;
        int scaleFactor;
    };
    for (const Case& c : {Case{0, 5000}, Case{1, 5000}, Case{33.3, 150}, Case{50, 100}, Case{75, 50}, Case{100, 0}}) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(QKJPEGEncoder::scaleFactorForQuality(c.quality), c.scaleFactor);
        auto file = bytesOf(*QKJPEGEncoder(c.quality).encodeByteArray(uniformWords(8, 8, 0xFF808080), 8, 8));
        const Bytes dqt = lumora::test::jpegSegment(file, 0xFFDB);
        // Two tables of 65 bytes, each an id byte and 64 entries, which is why the second id sits
        // at offset 65.
        ASSERT_EQ(dqt.size(), 130u);
        ASSERT_EQ(dqt[0], 0);
        ASSERT_EQ(dqt[65], 1);
        const auto reference = lumora::test::libjpegQuantTables(c.scaleFactor);
        // The file keeps each table in zigzag order and the reference in row order, so the file
        // index goes through kZigZag.
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(dqt[1 + 65 * t + kZigZag[i]], reference[64 * t + i]) << "table " << t << " index " << i;
    }
    // Not a number and values above 100 both end at the scale of quality 100, where no table entry
    // is larger than 1.
    EXPECT_EQ(QKJPEGEncoder::scaleFactorForQuality(std::nan("")), 0);
    EXPECT_EQ(QKJPEGEncoder::scaleFactorForQuality(250), 0);
}

TEST(QKJPEGEncoder, HeaderSegmentsAreJfifAnnexKAndFourFourFour) {
    // Width and height differ, so a swap of the two would show in the frame header, which stores
    // the height first.
    auto file = bytesOf(*QKJPEGEncoder(80).encodeByteArray(uniformWords(3, 2, 0xFF336699), 3, 2));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 2), (Bytes{0xFF, 0xD8}));
    EXPECT_EQ(Bytes(file.end() - 2, file.end()), (Bytes{0xFF, 0xD9}));
    EXPECT_EQ(lumora::test::jpegSegment(file, 0xFFE0), (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    // After the precision and the size come three components of id, sampling and table. Sampling
    // 0x11 for all three means that colour is kept at full resolution; luminance uses table 0,
    // both colour differences table 1.
    EXPECT_EQ(lumora::test::jpegSegment(file, 0xFFC0), (Bytes{8, 0, 2, 0, 3, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
    EXPECT_EQ(lumora::test::jpegSegment(file, 0xFFC4), lumora::test::libjpegStandardHuffmanPayload());
    EXPECT_EQ(lumora::test::jpegSegment(file, 0xFFDA), (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 0x3F, 0}));
}

// The fixture's quality floor at each setting, and libjpeg's float transform at the same
// tables and sampling as the yardstick.
TEST(QKJPEGEncoder, QualityOfTheFixtureMatchesLibjpeg) {
    const auto fixture = lumora::test::makeJpegFixture();
    struct Case {
        double quality;
        double minPsnr;
    };
    for (const Case& c :
         {Case{1, 22.5}, Case{10, 28}, Case{25, 31.3}, Case{50, 32.8}, Case{75, 34.6}, Case{90, 37}, Case{100, 48}}) {
        SCOPED_TRACE(c.quality);
        const Bytes file = bytesOf(*QKJPEGEncoder(c.quality).encodeByteArray(fixture.words(), 512, 512));
        const auto ours = lumora::test::decodeJpegWithLibjpeg(file);
        ASSERT_TRUE(ours.ok) << ours.error;
        ASSERT_EQ(ours.width, 512);
        const double psnr = lumora::test::psnr(ours.pixels, fixture.rgb);
        EXPECT_GE(psnr, c.minPsnr);

        // The peer gets the same scale factor, hence the same tables, so the half decibel allowed
        // below covers only differences in transform and rounding.
        const Bytes peerFile =
            lumora::test::encodeJpegWithLibjpeg(fixture.rgb, 512, 512, QKJPEGEncoder::scaleFactorForQuality(c.quality));
        const double peer = lumora::test::psnr(lumora::test::decodeJpegWithLibjpeg(peerFile).pixels, fixture.rgb);
        EXPECT_GE(psnr, peer - 0.5) << "libjpeg: " << peer;
        std::string figures = std::to_string(psnr);
        figures += " / libjpeg ";
        figures += std::to_string(peer);
        RecordProperty("psnr_q" + std::to_string(int(c.quality)), figures);

        // A second decoder has to accept the file as well, and is held to the same floor.
        const auto pil = lumora::test::decodeWithPil(file, false);
        ASSERT_TRUE(pil.ok) << pil.error;
        EXPECT_EQ(pil.width, 512);
        EXPECT_GE(lumora::test::psnr(pil.pixels, fixture.rgb), c.minPsnr);
    }
}

TEST(QKJPEGEncoder, ScanDataIsStuffedAndMidGreyCodesNothingButDcAndEnd) {
    // Mid grey is zero after the level shift: per MCU "00" + EOB "1010" for Y and
    // "00" + "00" for each colour difference, 14 bits; four MCUs then the fill.
    auto grey = bytesOf(*QKJPEGEncoder(50).encodeByteArray(uniformWords(16, 16, 0xFF808080), 16, 16));
    // Four MCUs of 14 bits are 56 bits and fill exactly the first seven bytes. The closing fill
    // still adds a byte of ones, 0xFF, and that one is stuffed with 0x00 like any other.
    EXPECT_EQ(scanData(grey), (Bytes{0x28, 0x00, 0xA0, 0x02, 0x80, 0x0A, 0x00, 0xFF, 0x00}));

    const auto fixture = lumora::test::makeJpegFixture(64);
    const Bytes scan = scanData(bytesOf(*QKJPEGEncoder(100).encodeByteArray(fixture.words(), 64, 64)));
    int stuffed = 0;
    // A 0xFF inside the scan would be taken for a marker unless a zero follows. The extra step of
    // i passes over that zero, and the final count makes sure that the picture produced such bytes
    // at all.
    for (std::size_t i = 0; i < scan.size(); ++i)
        if (scan[i] == 0xFF) {
            ASSERT_LT(i + 1, scan.size());
            EXPECT_EQ(scan[i + 1], 0x00) << "at " << i;
            ++stuffed;
            ++i;
        }
    EXPECT_GT(stuffed, 0);
}

TEST(QKJPEGEncoder, EdgesRepeatAndBitmapsEncodeTheirStraightColour) {
    // A 9 × 9 picture: the blocks past the edge repeat column and row 8.
    auto words = std::make_shared<ByteArray>();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) words->writeUnsignedInt(x == 8 || y == 8 ? 0xFF2040E0u : 0xFFE0C020u);
    auto nine = lumora::test::decodeJpegWithLibjpeg(bytesOf(*QKJPEGEncoder(100).encodeByteArray(words, 9, 9)));
    ASSERT_TRUE(nine.ok);
    ASSERT_EQ(nine.width, 9);
    const auto px = [&nine](int x, int y) { return &nine.pixels[(std::size_t(y) * 9 + x) * 3]; };
    // Pixel (8, 8) is the only real one in its block. With its repeats the block is flat and comes
    // back almost exactly; padding of another colour would disturb it.
    EXPECT_NEAR(px(8, 8)[2], 0xE0, 3);
    EXPECT_NEAR(px(0, 0)[0], 0xE0, 3);

    // Transparency does not reach the file: colour as it is, fully transparent as black.
    auto bitmap = std::make_shared<BitmapData>(8, 8, true, 0x80FF0000);
    bitmap->fillRect(aeris::Rectangle(0, 4, 8, 4), 0x00FFFFFF);
    auto decoded = lumora::test::decodeJpegWithLibjpeg(bytesOf(*QKJPEGEncoder(100).encode(bitmap)));
    ASSERT_TRUE(decoded.ok);
    EXPECT_NEAR(decoded.pixels[0], 255, 3);
    EXPECT_NEAR(decoded.pixels[1], 0, 3);
    // This is the red of the last pixel, index 189. Red is 255 both in the white that was filled
    // in and in the rows above, so 0 can only come from black.
    EXPECT_NEAR(decoded.pixels[(7 * 8 + 7) * 3], 0, 3);

    // An opaque bitmap and the same pixels as words give the same file.
    auto opaque = std::make_shared<BitmapData>(10, 3, false, 0xFF4488CC);
    EXPECT_EQ(bytesOf(*QKJPEGEncoder(60).encode(opaque)),
              bytesOf(*QKJPEGEncoder(60).encodeByteArray(uniformWords(10, 3, 0xFF4488CC), 10, 3)));
}

TEST(QKJPEGEncoder, RefusesSizesNoDecoderTakesAndShortSources) {
    QKJPEGEncoder encoder;
    auto words = uniformWords(2, 2, 0xFF000000);
    // Width and height are 16-bit fields in the frame header, so 65535 is the largest size that
    // fits.
    for (auto size : {std::pair{0, 1}, {1, 0}, {-1, 4}, {65536, 1}, {1, 65536}})
        EXPECT_THROWS_ERROR_ID(encoder.encodeByteArray(words, size.first, size.second), aeris::ArgumentError,
                               aeris::errorIds::PARAMETER_NOT_ACCEPTED);
    // 3 × 2 pixels need 24 bytes and the array holds 16.
    EXPECT_THROWS_ERROR_ID(encoder.encodeByteArray(words, 3, 2), aeris::EOFError, aeris::errorIds::END_OF_FILE);
    EXPECT_THROWS_ERROR_ID(encoder.encodeByteArray(nullptr, 1, 1), aeris::TypeError, aeris::errorIds::NULL_REFERENCE);
    EXPECT_THROWS_ERROR_ID(encoder.encode(nullptr), aeris::TypeError, aeris::errorIds::NULL_REFERENCE);
    // A refusal leaves the encoder usable.
    EXPECT_TRUE(lumora::test::decodeJpegWithLibjpeg(bytesOf(*encoder.encodeByteArray(words, 2, 2))).ok);
}

// The processor's fast arithmetic and the portable one must write the same file: pictures
// that reach the ends of the colour and transform ranges, both byte orders, bitmaps
// with and without alpha, edge blocks.
TEST(QKJPEGEncoder, EveryKernelSetWritesTheSameFile) {
    const utils::jpeg::KernelSet fast = utils::jpeg::bestKernelSet();
    const auto fixture = lumora::test::makeJpegFixture(64);
    auto extremes = std::make_shared<ByteArray>();
    const std::uint32_t colours[] = {0xFF0000FF, 0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF, 0xFF000000, 0xFFFFFF00};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Whole blocks of one primary, then blocks of alternating extremes.
            const int block = (y / 8) * 5 + x / 8;
            const std::uint32_t w =
                block < 6 ? colours[block] : (((x ^ y) & 1) != 0 ? colours[block % 6] : colours[(block + 3) % 6]);
            extremes->writeUnsignedInt(w);
        }
    auto little = fixture.words();
    auto swapped = std::make_shared<ByteArray>();
    // The byte order applies to what is written afterwards, so it is set first. Each word is then
    // read in the order of its source and stored reversed, which keeps its value.
    swapped->setEndian(aeris::Endian::LITTLE);
    little->setPosition(0);
    while (little->bytesAvailable() >= 4) swapped->writeUnsignedInt(little->readUnsignedInt());
    auto translucent = std::make_shared<BitmapData>(21, 13, true, 0x80336699);
    translucent->fillRect(aeris::Rectangle(3, 2, 9, 7), 0x20FF8000);

    for (double quality : {1.0, 50.0, 90.0, 100.0}) {
        SCOPED_TRACE(quality);
        // Takes a callable and runs it on two encoders of equal quality that differ only in the
        // kernel set.
        auto both = [&](auto encode) {
            QKJPEGEncoder portable(quality), native(quality);
            portable.useKernels(utils::jpeg::KernelSet::Portable);
            native.useKernels(fast);
            EXPECT_EQ(bytesOf(*encode(portable)), bytesOf(*encode(native)));
        };
        both([&](QKJPEGEncoder& e) { return e.encodeByteArray(fixture.words(), 64, 64); });
        // Reads the first 3780 of the 4096 words as rows of 60. The picture is skewed, but neither
        // side is a multiple of 8, which brings in the edge blocks.
        both([&](QKJPEGEncoder& e) { return e.encodeByteArray(fixture.words(), 60, 63); });
        both([&](QKJPEGEncoder& e) { return e.encodeByteArray(extremes, 40, 40); });
        both([&](QKJPEGEncoder& e) { return e.encodeByteArray(swapped, 64, 64); });
        both([&](QKJPEGEncoder& e) { return e.encode(translucent); });
    }
    // The little-endian array is the same picture as the big-endian one.
    EXPECT_EQ(bytesOf(*QKJPEGEncoder(75).encodeByteArray(swapped, 64, 64)),
              bytesOf(*QKJPEGEncoder(75).encodeByteArray(fixture.words(), 64, 64)));
}

// Quantisation multiplies instead of dividing; it must round exactly as the division
// (half away from zero) for every table entry and every magnitude the transform makes.
TEST(QKJPEGEncoder, QuantisingByMultiplicationIsExactDivision) {
    for (unsigned entry = 1; entry <= 255; ++entry) {
        // All 64 entries are equal, so index 5 below stands for any position.
        std::uint8_t table[64];
        std::fill(std::begin(table), std::end(table), std::uint8_t(entry));
        utils::jpeg::Divisors divisors;
        divisors.set(table);
        // The divisor is eight times the table entry. It is always even, so its half is exact: for
        // entry 1 it is 8 and the half 4, and x = 12 gives 16 / 8 = 2, while x = 11 gives 15 / 8 =
        // 1.
        const unsigned d = 8 * entry;
        ASSERT_EQ(divisors.half[5], d / 2);
        // The bound keeps x plus the half below 32768. Only magnitudes are tried, so the sign
        // plays no part here.
        for (unsigned x = 0; x + d / 2 < 32768; ++x) {
            const unsigned n = x + divisors.half[5];
            // Two multiplications, each keeping the upper 16 bits, take the place of the division.
            const unsigned q = ((n * divisors.multiplier[5]) >> 16) * divisors.scale[5] >> 16;
            ASSERT_EQ(q, n / d) << "entry " << entry << " x " << x;
        }
    }
}
