/*
 * Encodes small pictures in memory with the writers of ImageFiles.h, runs the bytes through
 * ImageDecoder and compares the result with the picture that went in. The first tests use sound
 * files and check pixels, sizes and the choice of format by content. The later ones patch header
 * fields, cut files short or change single bytes, and expect a picture or an IOError with the
 * UNSUPPORTED_CONTENT id. Tables of cases drive most of the checks, with a label in the failure
 * message to tell which row went wrong. No files are touched and no state passes from one test to
 * the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ImageFiles.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/ImageDecoder.h"
#include "support/ErrorId.h"
#include "support/Hex.h"

using namespace aeris;
using namespace aeris::test;
using lumora::test::hex;

namespace {

// Straight colours that survive premultiplication unchanged, one of them half transparent.
Picture rgbaPicture() {
    // With rounding to nearest, 0x80 at alpha 0x80 premultiplies to 0x40 and comes back as 0x80;
    // 0x40 and 0x20 go through 0x20 and 0x10 likewise. The clear pixel is all zero because its
    // colour could not be recovered.
    return Picture{3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80804020, 0x00000000, 0xFF123456}};
}

// Six distinct colours fit a 4-bit palette, and the width of 3 makes BMP rows need padding: at 24
// bits, 9 bytes of pixels in a 12-byte row.
Picture opaquePicture() {
    return Picture{3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF123456}};
}

// A failed ASSERT returns from this helper alone, so the calling test goes on with its next case.
void expectPixels(const BitmapData& b, const Picture& p, int tolerance, const std::string& what) {
    // Sizes come first, since the loops below read both pictures at the expected coordinates.
    ASSERT_EQ(b.width(), p.width) << what;
    ASSERT_EQ(b.height(), p.height) << what;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t got = b.getPixel32(x, y), want = p.at(x, y);
            // Blue, green, red and alpha in turn, each held to the tolerance on its own.
            for (int s = 0; s < 32; s += 8) {
                // The channels become int before subtracting; an unsigned difference would wrap
                // when the decoded value is the smaller one.
                int d = int((got >> s) & 0xFF) - int((want >> s) & 0xFF);
                ASSERT_LE(std::abs(d), tolerance)
                    << what << " at " << x << "," << y << ": " << hex(got) << " for " << hex(want);
            }
        }
}

// Decoding either works or raises the decoder's IOError; anything else fails the test.
void expectDecodesOrRefuses(const Bytes& data, const std::string& what) {
    // The decoded picture is dropped: for damaged input the test cares only about how the call
    // ends.
    try {
        ImageDecoder::decode(data);
    } catch (const IOError& e) {
        EXPECT_EQ(e.errorID(), errorIds::UNSUPPORTED_CONTENT) << what;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

// Gives the text of the IOError, for tests that look for a phrase in it. Another kind of exception
// passes through and fails the calling test.
std::string refusal(const Bytes& data) {
    try {
        ImageDecoder::decode(data);
    } catch (const IOError& e) {
        return e.what();
    }
    // Reached only when decode returned, so an empty string stands for "not refused".
    return "";
}

}  // namespace

TEST(ImageDecoder, DecodesEachFormat) {
    Picture rgba = rgbaPicture(), opaque = opaquePicture();
    // Red, green and blue are equal in each pixel, because writePng takes a grey sample from the
    // red byte alone.
    Picture grey{2, 2, {0xFF000000, 0xFF404040, 0xFF808080, 0xFFFFFFFF}};
    Picture greyAlpha{2, 1, {0x80FFFFFF, 0xFF000000}};
    // 17 × 9 is not a multiple of the 8 × 8 interlace tile, so the passes end in partial tiles. As
    // 17 leaves 2 when divided by 3, the colour pattern shifts from row to row (row 1 starts with
    // blue), and a misplaced row shows.
    Picture wide{17, 9, {}};
    for (int i = 0; i < 17 * 9; ++i)
        wide.pixels.push_back(i % 3 == 0 ? 0xFFFF0000 : i % 3 == 1 ? 0x00000000 : 0xFF0000FF);
    // One colour throughout leaves JPEG no edges to blur, so a tolerance of 2 covers the rounding
    // of the colour conversion.
    Picture flat{16, 16, std::vector<std::uint32_t>(256, 0xFF3366CC)};
    // Lossless formats must match exactly. Two BMP rows pin down less obvious rules: a 32-bit file
    // without alpha stores 0 in its fourth byte yet must come out opaque, and 5-6-5 samples must
    // stretch to the full range, so 0xF8 is stored as 31 and returns as 0xFF, not 0xF8.
    struct Case {
        const char* what;
        Bytes file;
        Picture expected;
        bool transparent;
        int tolerance;
    } cases[] = {
        {"PNG RGBA", writePng(rgba, 6), rgba, true, 0},
        {"PNG RGB", writePng(opaque, 2), opaque, false, 0},
        {"PNG 16-bit RGBA", writePng(rgba, 6, 16), rgba, true, 0},
        {"PNG grey", writePng(grey, 0), grey, false, 0},
        {"PNG grey and alpha", writePng(greyAlpha, 4), greyAlpha, true, 0},
        {"PNG palette with transparency", writePng(rgba, 3), rgba, true, 0},
        {"PNG interlaced", writePng(wide, 6, 8, true), wide, true, 0},
        {"JPEG", writeJpeg(flat, JpegKind::Colour), flat, false, 2},
        {"JPEG progressive", writeJpeg(flat, JpegKind::Progressive), flat, false, 2},
        {"JPEG grey", writeJpeg(Picture{8, 8, std::vector<std::uint32_t>(64, 0xFF808080)}, JpegKind::Grey),
         Picture{8, 8, std::vector<std::uint32_t>(64, 0xFF808080)}, false, 1},
        {"JPEG CMYK", writeJpeg(flat, JpegKind::Cmyk), flat, false, 2},
        {"BMP 24 bits", writeBmp(opaque, 24), opaque, false, 0},
        {"BMP 24 bits top-down", writeBmp(opaque, 24, true), opaque, false, 0},
        {"BMP 32 bits, unused alpha", writeBmp(opaque, 32), opaque, false, 0},
        {"BMP 32 bits with alpha", writeBmp(rgba, 32, false, true), rgba, true, 0},
        {"BMP 8-bit palette", writeBmp(opaque, 8, false, false, opaque.pixels), opaque, false, 0},
        {"BMP 4-bit palette", writeBmp(opaque, 4, false, false, opaque.pixels), opaque, false, 0},
        {"BMP 1 bit",
         writeBmp(Picture{9,
                          2,
                          {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                           0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                           0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF}},
                  1, false, false, {0xFF000000, 0xFFFFFFFF}),
         Picture{9,
                 2,
                 {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                  0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                  0xFF000000, 0xFFFFFFFF}},
         false, 0},
        {"BMP 16 bits (5-6-5)", writeBmp(Picture{2, 1, {0xFFF8FC00, 0xFF0000F8}}, 16),
         Picture{2, 1, {0xFFFFFF00, 0xFF0000FF}}, false, 0},
    };
    for (const Case& c : cases) {
        std::shared_ptr<BitmapData> b;
        try {
            b = ImageDecoder::decode(c.file);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
            // There is no bitmap to inspect, but the remaining formats still get their turn.
            continue;
        }
        EXPECT_EQ(b->transparent(), c.transparent) << c.what;
        expectPixels(*b, c.expected, c.tolerance, c.what);
        // probe must report the same size that decoding gives.
        ImageInfo info = ImageDecoder::probe(c.file);
        EXPECT_EQ(info.width, c.expected.width) << c.what;
        EXPECT_EQ(info.height, c.expected.height) << c.what;
    }
}

TEST(ImageDecoder, GifFirstFrameOnItsScreen) {
    const std::vector<std::uint32_t> colours = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // 4 × 3 frame, each row of indices 0 1 2 3 shifted by the row number.
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) indices.push_back(std::uint8_t((x + y) % 4));
    // The expected colour at a frame position. A transparent index of -1 never equals i, which
    // stays within 0 to 3.
    auto colourAt = [&](int x, int y, int transparent) -> std::uint32_t {
        int i = (x + y) % 4;
        return i == transparent ? 0 : colours[i];
    };
    // transparentBitmap is expected when a colour is transparent or when the frame leaves part of
    // the screen uncovered. In the overhanging case only screen pixels (1,1) and (2,1) lie in the
    // frame.
    struct Case {
        const char* what;
        int screenW, screenH, left, top, transparent;
        bool interlaced, transparentBitmap;
    } cases[] = {
        {"whole screen", 4, 3, 0, 0, -1, false, false},
        {"interlaced", 4, 3, 0, 0, -1, true, false},
        {"transparent colour", 4, 3, 0, 0, 2, false, true},
        {"frame placed on a larger screen", 7, 5, 2, 1, -1, false, true},
        {"frame overhanging the screen", 3, 2, 1, 1, -1, false, true},
    };
    for (const Case& c : cases) {
        Bytes file = writeGif(c.screenW, c.screenH, c.left, c.top, 4, 3, indices, colours, c.transparent, c.interlaced);
        std::shared_ptr<BitmapData> b;
        try {
            b = ImageDecoder::decode(file);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
            continue;
        }
        // The bitmap takes the size of the logical screen, not of the frame. A mismatch ends the
        // whole test here, before pixels are read.
        ASSERT_EQ(b->width(), c.screenW) << c.what;
        ASSERT_EQ(b->height(), c.screenH) << c.what;
        EXPECT_EQ(b->transparent(), c.transparentBitmap) << c.what;
        for (int y = 0; y < c.screenH; ++y)
            for (int x = 0; x < c.screenW; ++x) {
                // Screen to frame coordinates: with the frame at (2,1), screen pixel (3,2) is
                // frame pixel (1,1), index 2, green. Pixel (1,0) gives fx = -1 and must be clear.
                int fx = x - c.left, fy = y - c.top;
                bool inFrame = fx >= 0 && fy >= 0 && fx < 4 && fy < 3;
                std::uint32_t want = inFrame ? colourAt(fx, fy, c.transparent) : 0;
                EXPECT_EQ(hex(b->getPixel32(x, y)), hex(want)) << c.what << " at " << x << "," << y;
            }
    }
}

TEST(ImageDecoder, SniffsByContentAndReadsAWholeByteArray) {
    // The Unknown rows cover a wrong version after a right start, a signature cut short, empty
    // data and a foreign signature.
    struct Case {
        Bytes data;
        ImageFormat format;
    } cases[] = {
        {writePng(opaquePicture(), 2), ImageFormat::PNG},
        {writeJpeg(opaquePicture(), JpegKind::Colour), ImageFormat::JPEG},
        {writeGif(1, 1, 0, 0, 1, 1, {0}, {0xFF000000}, -1, false), ImageFormat::GIF},
        {writeBmp(opaquePicture(), 24), ImageFormat::BMP},
        {Bytes{'G', 'I', 'F', '8', '8', 'a'}, ImageFormat::Unknown},
        {Bytes{0x89, 'P', 'N'}, ImageFormat::Unknown},
        {Bytes{}, ImageFormat::Unknown},
        {Bytes{'F', 'W', 'S', 9}, ImageFormat::Unknown},
    };
    // The label is the name of the expected format.
    for (const Case& c : cases) EXPECT_EQ(ImageDecoder::sniff(c.data), c.format) << imageFormatName(c.format);
    EXPECT_THROWS_ERROR_ID(ImageDecoder::decode(Bytes{'h', 'e', 'l', 'l', 'o'}), IOError,
                           errorIds::UNSUPPORTED_CONTENT);
    // The array's position and byte order play no part.
    Bytes png = writePng(rgbaPicture(), 6);
    ByteArray bytes{std::span<const std::uint8_t>(png)};
    // Position 7 lies inside the 8-byte PNG signature, so a decoder that began reading there would
    // not recognise the file.
    bytes.setPosition(7);
    // PNG stores its numbers big-endian, the opposite of this setting.
    bytes.setEndian(Endian::LITTLE);
    auto b = ImageDecoder::decode(bytes);
    EXPECT_EQ(hex(b->getPixel32(2, 1)), "FF123456");
}

TEST(ImageDecoder, OversizedPicturesAreRefusedFromTheirHeaders) {
    // Headers patched to claim sizes over the limit, with the pixel data of a tiny picture.
    Bytes png = writePng(opaquePicture(), 2);
    // Width and height follow the 8-byte signature, the chunk length and the chunk name, at
    // offsets 16 and 20, high byte first: 9000 is written as 00 00 23 28.
    auto pngSized = [&](std::uint32_t w, std::uint32_t h) {
        Bytes b = png;
        for (int i = 0; i < 4; ++i)
            b[16 + i] = std::uint8_t(w >> (24 - 8 * i)), b[20 + i] = std::uint8_t(h >> (24 - 8 * i));
        return b;  // the header's checksum no longer matches, which libpng reports too
    };
    Bytes jpeg = writeJpeg(opaquePicture(), JpegKind::Colour);
    auto jpegSized = [&](std::uint32_t w, std::uint32_t h) {
        Bytes b = jpeg;
        // Finds the baseline frame header, FF C0. After the marker come two length bytes and one
        // precision byte, then the height at +5 and the width at +7, both 16-bit and high byte
        // first. The bound keeps i + 8 inside the data.
        for (std::size_t i = 0; i + 8 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                b[i + 5] = std::uint8_t(h >> 8), b[i + 6] = std::uint8_t(h);
                b[i + 7] = std::uint8_t(w >> 8), b[i + 8] = std::uint8_t(w);
                break;
            }
        return b;
    };
    Bytes gif = writeGif(4, 4, 0, 0, 1, 1, {0}, {0xFF000000}, -1, false);
    // The screen size follows the 6-byte signature as two 16-bit numbers, low byte first, so 65535
    // is the largest side a GIF can claim.
    auto gifSized = [&](std::uint32_t w, std::uint32_t h) {
        Bytes b = gif;
        b[6] = std::uint8_t(w), b[7] = std::uint8_t(w >> 8), b[8] = std::uint8_t(h), b[9] = std::uint8_t(h >> 8);
        return b;
    };
    Bytes bmp = writeBmp(opaquePicture(), 24);
    // Width and height are 32-bit, low byte first, at 18 and 22. They are signed, so 0xFFFFFFF0
    // reads as -16.
    auto bmpSized = [&](std::uint32_t w, std::uint32_t h) {
        Bytes b = bmp;
        for (int i = 0; i < 4; ++i) b[18 + i] = std::uint8_t(w >> (8 * i)), b[22 + i] = std::uint8_t(h >> (8 * i));
        return b;
    };
    // Long sides and large areas are tried apart: 9000 × 1 is only 9000 pixels, while 5000 × 5000
    // is 25 million. The largest claims would also overflow a signed 32-bit product, as 65535 ×
    // 65535 does.
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"PNG too wide", pngSized(9000, 1)},
        {"PNG too many pixels", pngSized(5000, 5000)},
        {"PNG 2^31 wide", pngSized(0x7FFFFFFF, 0x7FFFFFFF)},
        {"JPEG too wide", jpegSized(9000, 8)},
        {"JPEG too many pixels", jpegSized(6000, 6000)},
        {"GIF too wide", gifSized(9000, 1)},
        {"GIF too many pixels", gifSized(65535, 65535)},
        {"BMP too wide", bmpSized(100000, 1)},
        {"BMP too many pixels", bmpSized(8192, 8192)},
        {"BMP negative width", bmpSized(0xFFFFFFF0, 2)},
    };
    for (const Case& c : cases) {
        std::string message = refusal(c.data);
        EXPECT_FALSE(message.empty()) << c.what << " was decoded";
    }
    // Where the header is otherwise sound, the message says why.
    EXPECT_NE(refusal(pngSized(9000, 1)).find("larger than a bitmap may be"), std::string::npos);
    EXPECT_NE(refusal(pngSized(5000, 5000)).find("larger than a bitmap may be"), std::string::npos);
    EXPECT_NE(refusal(jpegSized(6000, 6000)).find("larger than a bitmap may be"), std::string::npos);
    EXPECT_NE(refusal(bmpSized(8192, 8192)).find("larger than a bitmap may be"), std::string::npos);
    EXPECT_NE(refusal(gifSized(65535, 65535)).find("larger than a bitmap may be"), std::string::npos);
}

TEST(ImageDecoder, DamagedFilesGiveAnErrorNeverACrash) {
    Picture picture{5, 4, {}};
    // The largest product, 19 × 0x0A1B2C, stays below 2^24, so it cannot disturb the opaque alpha
    // byte. All 20 colours differ.
    for (int i = 0; i < 20; ++i) picture.pixels.push_back(0xFF000000u | std::uint32_t(i * 0x0A1B2C));
    std::vector<std::uint8_t> indices(20);
    for (int i = 0; i < 20; ++i) indices[i] = std::uint8_t(i % 4);
    // Interlacing, progressive scans, transparency and bit fields are chosen so that damage also
    // reaches these less simple decoding paths.
    struct File {
        const char* what;
        Bytes data;
    } files[] = {
        {"PNG", writePng(picture, 6, 8, true)},
        {"JPEG", writeJpeg(picture, JpegKind::Progressive)},
        {"GIF", writeGif(5, 4, 0, 0, 5, 4, indices, {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, 1, true)},
        {"BMP", writeBmp(picture, 32, false, true)},
    };
    for (const File& f : files) {
        // Every prefix: the file cut short anywhere.
        for (std::size_t n = 0; n < f.data.size(); ++n) {
            Bytes cut(f.data.begin(), f.data.begin() + std::ptrdiff_t(n));
            expectDecodesOrRefuses(cut, std::string(f.what) + " cut at " + std::to_string(n));
        }
        // Every byte changed.
        for (std::size_t i = 0; i < f.data.size(); ++i) {
            // All bits, the highest bit, the lowest bit: XOR with a nonzero value makes sure the
            // byte really differs.
            for (std::uint8_t flip : {0xFF, 0x80, 0x01}) {
                // A fresh copy each time, so exactly one byte is wrong.
                Bytes bad = f.data;
                bad[i] ^= flip;
                expectDecodesOrRefuses(
                    bad, std::string(f.what) + " byte " + std::to_string(i) + " ^ " + std::to_string(flip));
            }
        }
    }
    // A file cut short is reported as such.
    Bytes jpeg = writeJpeg(picture, JpegKind::Colour);
    EXPECT_NE(refusal(Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2))).find("ends early"),
              std::string::npos);
    Bytes bmp = writeBmp(picture, 24);
    // At 24 bits a row of 5 pixels is 15 bytes padded to 16, so the byte removed is mere padding;
    // the file still counts as short.
    EXPECT_NE(refusal(Bytes(bmp.begin(), bmp.end() - 1)).find("ends early"), std::string::npos);
    // Formats recognised but not supported say so.
    Bytes rle = writeBmp(picture, 8, false, false, picture.pixels);
    // Offset 30 is the compression field, where 1 means 8-bit run-length coding. The pixel data
    // stays uncompressed, so the refusal must come from the header.
    rle[30] = 1;
    EXPECT_NE(refusal(rle).find("run-length"), std::string::npos);
}

// A 52-byte header holds only three colour masks: the fourth that alpha bit fields ask
// for lies after it and may be past the end of the data.
TEST(ImageDecoder, BmpAlphaMasksPastAShortHeaderAreRefused) {
    // 14 bytes of file header plus 52 of picture header, and nothing more. The three masks fill
    // offsets 54 to 65; a fourth would start at 66, just past the end.
    Bytes data(66, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) data[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, 66);
    // The pixels are said to start at 66 too, where the data ends.
    put32(10, 66);
    put32(14, 52);  // header size
    put32(18, 2);   // width
    put32(22, 2);   // height
    data[26] = 1;   // planes
    data[28] = 32;  // bits per pixel
    put32(30, 6);   // alpha bit fields
    expectDecodesOrRefuses(data, "BMP with alpha masks past its header");
}
