/*
 * Runs the image and byte-array exporters and reads their output back with independent decoders:
 * libjpeg, libpng, zlib, lcms and command-line tools. Small parsers split JPEG segments and PNG
 * chunks so that the tests can check marker order, lengths and exact field values beside the
 * pixels. Most tests go through the fixture's encode(), which starts a run, waits for its finished
 * event and fetches the bytes. The input-copy test instead drives the exporter classes directly
 * and holds their source pixels back with a protected mapping and a SIGSEGV handler, whose state
 * is static and shared between its runs.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <openssl/sha.h>
#include <png.h>
#include <zlib.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "ExportFixture.h"
#include "aeris/core/JSON.h"
#include "codec/Lz4Container.h"
#include "codec/PixelFormat.h"
#include "codec/SrgbProfile.h"
#include "extension/native/Exporters.h"

using namespace codec;
using namespace extension::native;
using aeris::Value;
using extension::native::test::ExportTest;
using extension::native::test::runTool;

namespace {

// Big-endian reads, the byte order of both JPEG lengths and PNG fields. There is no bounds check,
// so the caller must know that two bytes (four for be32) remain from `at`.
std::uint32_t be16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint32_t(b[at]) << 8 | b[at + 1]; }
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// The length field counts its own two bytes but not the marker's two, so a payload starts at at +
// 4 and the next segment at at + 2 + length. An SOI has no length field and is held with length 0.
struct Segment {
    std::uint8_t marker;
    std::size_t at;        // of the FF byte
    std::uint32_t length;  // the length field
};

// The marker segments up to the first scan.
std::vector<Segment> segments(const std::vector<std::uint8_t>& jpeg) {
    // The leading SOI is entered without looking at the bytes, so even empty input gives one
    // entry. A test that cares about the rest has to check the size or the later markers.
    std::vector<Segment> out{{0xD8, 0, 0}};
    std::size_t at = 2;
    // Four bytes must remain because the marker and its length are read together; the walk also
    // ends quietly at a byte that is not FF.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        // An SOI inside the file has no length to skip by. It is recorded rather than treated as
        // the end so that a test can count a second one.
        if (marker == 0xD8) {
            out.push_back({marker, at, 0});
            at += 2;
            continue;
        }
        out.push_back({marker, at, be16(jpeg, at + 2)});
        // Entropy-coded data follows the scan header and cannot be walked by lengths. The scan's
        // own entry is kept, so a last marker of DA shows that the walk got that far.
        if (marker == 0xDA) break;
        // With an APP0 of length 16 at offset 2, the next marker is looked for at 2 + 2 + 16 = 20.
        at += 2 + be16(jpeg, at + 2);
    }
    return out;
}

std::string sha256Hex(const std::uint8_t* data, std::size_t size) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data, size, digest);
    char text[2 * SHA256_DIGEST_LENGTH + 1];
    // Size 3 leaves room for two digits and the terminator; the next round overwrites that
    // terminator, and the last one lands in the extra byte of `text`.
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// `ok` is set after the whole image has been decoded. After a libjpeg error the other fields may
// be partly filled, so test `ok` before using them.
struct DecodedJpeg {
    int width = 0, height = 0, lumaH = 0, lumaV = 0, chromaH = 0;
    std::vector<std::uint8_t> rgb;
    bool ok = false;
};

// `manager` has to stay the first member: libjpeg hands back a pointer to it, and jpegFatal casts
// that pointer to the whole struct to find `jump`.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default ends the process. Jumping back to
// decodeJpeg turns a broken file into a failed expectation instead.
void jpegFatal(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); }

// Decoded by the system's libjpeg, as RGB bytes.
void decodeJpeg(const std::vector<std::uint8_t>& bytes, DecodedJpeg& out) {
    jpeg_decompress_struct d{};
    JpegErrors errors{};
    // jpeg_std_error fills in the whole manager, so the handler must be replaced after this call,
    // not before.
    d.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &jpegFatal;
    // Set before jpeg_create_decompress, since that call can already report an error. `d` starts
    // zeroed, which lets the destroy call cope with a decoder that was not yet built.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&d);
        return;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    out.lumaH = d.comp_info[0].h_samp_factor;
    out.lumaV = d.comp_info[0].v_samp_factor;
    out.chromaH = d.comp_info[1].h_samp_factor;
    // jpeg_read_header sets a default output colour space, so the choice has to come after it and
    // before jpeg_start_decompress, which fixes the conversion.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out.width = int(d.output_width);
    out.height = int(d.output_height);
    out.rgb.resize(std::size_t(out.width) * out.height * 3);
    // jpeg_read_scanlines advances output_scanline itself; the loop has no counter of its own, and
    // the row address is worked out anew from that field.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.rgb.data() + std::size_t(d.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    out.ok = true;
}

struct DecodedPng {
    int colorType = -1;
    std::vector<std::uint32_t> argb;  // straight
};

// Failure shows in two ways: colorType stays -1 when the header cannot be read, and argb stays
// empty when the pixels cannot.
DecodedPng decodePng(const std::vector<std::uint8_t>& bytes) {
    DecodedPng out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    // Taken from the format libpng found in the file, before the next line overwrites it with the
    // format wanted for the output. 6 is RGB with alpha, 2 is RGB without.
    out.colorType = (image.format & PNG_FORMAT_FLAG_ALPHA) ? 6 : 2;
    image.format = PNG_FORMAT_ARGB;
    // The size macro depends on image.format, so the buffer can be sized once ARGB has been
    // chosen: four bytes a pixel, rows packed because the stride is passed as 0.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return out;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) out.argb.push_back(loadArgb(&pixels[i]));
    return out;
}

// The chunk types of a PNG in order, and the data of each.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunks(const std::vector<std::uint8_t>& png) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    // Skips the 8-byte signature. Beside its data a chunk takes 12 bytes: length, type and CRC. An
    // IHDR with 13 data bytes at 8 is thus followed by a chunk at 33. The CRC is passed over, not
    // checked.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        out.emplace_back(std::string(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8)),
                         std::vector<std::uint8_t>(png.begin() + std::ptrdiff_t(at + 8),
                                                   png.begin() + std::ptrdiff_t(at + 8 + length)));
        at += 12 + length;
    }
    return out;
}

// Premultiplied words with every alpha class: a colour ramp over an alpha ramp.
std::vector<std::uint32_t> translucentWords(int w, int h) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha runs from 0 in the first row to 255 in the last; with h = 40, row 20 gets 20 *
            // 255 / 39 = 130. Both w and h must be at least 2, or the ramps divide by zero.
            const std::uint32_t a = std::uint32_t(y * 255 / (h - 1));
            const std::uint32_t straight = a << 24 | std::uint32_t(x * 255 / (w - 1)) << 16 |
                                           std::uint32_t((x + y) * 3 & 0xFF) << 8 | std::uint32_t(255 - x * 4 % 256);
            // Premultiplying rounds colour away at low alpha, so the tests compare with
            // unpremultiplyWord of these words and not with the straight values built above.
            out.push_back(premultiplyWord(straight));
        }
    return out;
}

// Checked against both the built-in profile and the one inflated from an exported PNG, so a change
// to the embedding as well as to the data is noticed.
const char kPublishedProfileSha256[] = "384b832de3412066743b52a75ee906b6fb9fb8d9e09e936fc2c43223815c6e0a";

}  // namespace

TEST(SrgbProfile, IsThePublishedProfileAndParsesAsAnRgbDisplayProfile) {
    const auto profile = srgbProfile();
    ASSERT_EQ(profile.size(), 3024u);
    EXPECT_EQ(sha256Hex(profile.data(), profile.size()), kPublishedProfileSha256);
    cmsHPROFILE parsed = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(cmsGetColorSpace(parsed), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(parsed), cmsSigXYZData);
    EXPECT_EQ(cmsGetDeviceClass(parsed), cmsSigDisplayClass);
    EXPECT_LT(cmsGetProfileVersion(parsed), 3.0);
    // White maps to the connection space's D50 white.
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Relative colorimetric intent keeps white at the connection space's own white point, which is
    // what makes the fixed D50 figures below the right answer for input 255, 255, 255.
    cmsHTRANSFORM toXyz = cmsCreateTransform(parsed, TYPE_RGB_8, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(toXyz, nullptr);
    const std::uint8_t white[3] = {255, 255, 255};
    cmsCIEXYZ out{};
    cmsDoTransform(toXyz, white, &out, 1);
    EXPECT_NEAR(out.X, 0.9642, 0.002);
    EXPECT_NEAR(out.Y, 1.0, 0.002);
    EXPECT_NEAR(out.Z, 0.8249, 0.002);
    cmsDeleteTransform(toXyz);
    cmsCloseProfile(xyz);
    cmsCloseProfile(parsed);
}

TEST_F(ExportTest, JpegMarkersComeInTheirOrderWithAndWithoutExif) {
    auto image = bitmap(16, 8, translucentWords(16, 8));
    const std::string exif = R"({"ifdtag": {"tag": 271, "format": 2, "comps": 6, "data": "Orvan"}})";
    for (const std::string& description : {std::string(), exif}) {
        const auto jpeg = encode("startEncodeJPEG", image, 80, description);
        // The ICC segment alone takes 2 + 2 + 14 + 3024 = 3042 bytes, so a smaller file could not
        // hold the profile together with its tables. It also guards the fixed offsets read below.
        ASSERT_GT(jpeg.size(), 3200u);
        const auto s = segments(jpeg);
        std::vector<std::uint8_t> order;
        for (const auto& seg : s) order.push_back(seg.marker);
        const std::vector<std::uint8_t> head = description.empty() ? std::vector<std::uint8_t>{0xD8, 0xE0, 0xE2}
                                                                   : std::vector<std::uint8_t>{0xD8, 0xE1, 0xE0, 0xE2};
        ASSERT_GE(order.size(), head.size() + 2);
        EXPECT_EQ(std::vector<std::uint8_t>(order.begin(), order.begin() + std::ptrdiff_t(head.size())), head);
        EXPECT_EQ(std::count(order.begin(), order.end(), 0xD8), 1) << "no second SOI";
        EXPECT_EQ(order.back(), 0xDA);
        if (!description.empty()) {
            EXPECT_EQ(s[1].length, 58u);  // L = 60 for this description
        }
        // The ICC segment closes both expected heads: index 2 without EXIF, 3 with it.
        const Segment& icc = s[head.size() - 1];
        // Two length bytes, then 14 of header (the 12-byte identifier with its NUL, the sequence
        // number and the count), then the profile: 3040 in all, which fits one segment, hence 1 of
        // 1.
        EXPECT_EQ(icc.length, 2u + 14 + 3024);
        const auto profile = srgbProfile();
        EXPECT_TRUE(std::equal(jpeg.begin() + std::ptrdiff_t(icc.at + 4), jpeg.begin() + std::ptrdiff_t(icc.at + 18),
                               "ICC_PROFILE\0\x01\x01"));
        EXPECT_TRUE(std::equal(profile.begin(), profile.end(), jpeg.begin() + std::ptrdiff_t(icc.at + 18)));
        DecodedJpeg decoded;
        decodeJpeg(jpeg, decoded);
        EXPECT_TRUE(decoded.ok);
    }
    // A description that is not JSON writes the file without EXIF.
    const auto plain = encode("startEncodeJPEG", image, 80, "{\"ifdtag\": ");
    // Entry 0 is the SOI, so APP0 at entry 1 means no APP1 was put before it.
    EXPECT_EQ(segments(plain)[1].marker, 0xE0);
}

TEST_F(ExportTest, JpegSamplingFollowsQualityAndPixelsStayWithinJpegError) {
    const int w = 48, h = 40;
    const auto words = translucentWords(w, h);
    struct Case {
        int quality, lumaH;
        double tolerance;  // mean difference per channel
    };
    // 49 and 50 sit on both sides of the switch in horizontal luma sampling: below 50 chroma has
    // half the width, from 50 up it is full. The tolerance widens as quality falls.
    for (const Case c : {Case{100, 1, 1}, Case{95, 1, 3}, Case{50, 1, 5}, Case{49, 2, 6}, Case{0, 2, 40}}) {
        const auto jpeg = encode("startEncodeJPEG", bitmap(w, h, words), c.quality, "");
        DecodedJpeg d;
        decodeJpeg(jpeg, d);
        ASSERT_TRUE(d.ok) << c.quality;
        EXPECT_EQ(d.lumaH, c.lumaH) << c.quality;
        EXPECT_EQ(d.lumaV, 1);
        EXPECT_EQ(d.chromaH, 1);
        ASSERT_EQ(d.width, w);
        ASSERT_EQ(d.height, h);
        // Against the unpremultiplied source: transparent pixels black, never composited.
        double error = 0;
        for (int i = 0; i < w * h; ++i) {
            const std::uint32_t straight = unpremultiplyWord(words[std::size_t(i)]);
            for (int k = 0; k < 3; ++k) {
                // k = 0, 1, 2 shifts by 16, 8 and 0, picking red, green and blue in the order of
                // the decoded bytes.
                const int want = int((straight >> (16 - 8 * k)) & 0xFF);
                error += std::abs(int(d.rgb[std::size_t(i) * 3 + k]) - want);
            }
        }
        EXPECT_LE(error / (w * h * 3), c.tolerance) << c.quality;
    }
    // Quality 100 uses the finest tables: every step 1.
    const auto best = encode("startEncodeJPEG", bitmap(w, h, words), 100, "");
    for (const auto& seg : segments(best))
        if (seg.marker == 0xDB) {
            // at + 5 steps over the marker, the length and the byte with the table's precision and
            // number, and so lands on the first quantiser step.
            EXPECT_EQ(best[seg.at + 5], 1);
        }
}

TEST_F(ExportTest, ExifReadsBackEqualInTwoReaders) {
    // Make, Model, Orientation (SHORT 6 in the leading bytes), Artist with non-ASCII text,
    // the date; in the EXIF directory the original date, ISO and a comment; in the GPS
    // directory the version and a latitude (three RATIONALs, given as a string of their bytes).
    const std::string description = R"({
        "ifdtag": {"tag": 271, "format": 2, "comps": 7, "data": "Orvane"},
        "ifdtag": {"tag": 272, "format": 2, "comps": 7, "data": "Lumora"},
        "ifdtag": {"tag": 274, "format": 3, "comps": 1, "data": 393216},
        "ifdtag": {"tag": 315, "format": 2, "comps": 14, "data": "Jos\u00e9 \u00c5str\u00f6m"},
        "ifdtag": {"tag": 306, "format": 2, "comps": 20, "data": "2024:02:29 23:59:58"},
        "subtag": {"tag": 36867, "format": 2, "comps": 20, "data": "2023:12:31 08:05:00"},
        "subtag": {"tag": 34855, "format": 3, "comps": 1, "data": 26214400},
        "subtag": {"tag": 37510, "format": 7, "comps": 12, "data": "ASCII\u0000\u0000\u0000note"},
        "gpstag": {"tag": 0, "format": 1, "comps": 4, "data": 33685504},
        "gpstag": {"tag": 1, "format": 2, "comps": 2, "data": "N"},
        "gpstag": {"tag": 2, "format": 5, "comps": 3, "data": "\u0000\u0000\u0000\u0034\u0000\u0000\u0000\u0001\u0000\u0000\u0000\u001f\u0000\u0000\u0000\u0001\u0000\u0000\u0000\u000c\u0000\u0000\u0000\u0001"},
        "ignored": {"tag": 1, "format": 2, "comps": 1, "data": ""}
    })";
    // Numeric data holds the value bytes from the top down: 393216 is 0x00060000, SHORT 6;
    // 26214400 is 0x01900000, SHORT 400; 33685504 is 0x02020000, the bytes 2 2 0 0. The latitude
    // string is 52/1, 31/1, 12/1, and 52 + 31/60 + 12/3600 gives the 52.52 expected below. Keys
    // repeat within the object, so entries must not replace one another.
    const auto jpeg = encode("startEncodeJPEG", bitmap(8, 8, translucentWords(8, 8)), 90, description);
    ASSERT_FALSE(jpeg.empty());
    const auto file = save("exif.jpg", jpeg);

    // exiftool prints an array with one object per file, hence [0]. With -n it gives plain
    // numbers, such as 6 for the orientation, in place of descriptive text.
    const Value tags = aeris::JSON::parse(runTool("exiftool -j -n -charset exif=utf8 " + file.string()))[0];
    struct Expect {
        const char* exiftool;
        const char* exiv2;
        Value value;
        const char* exiv2Text;
    };
    const Expect expected[] = {
        {"Make", "Exif.Image.Make", Value("Orvane"), "Orvane"},
        {"Model", "Exif.Image.Model", Value("Lumora"), "Lumora"},
        {"Orientation", "Exif.Image.Orientation", Value(6), "6"},
        {"Artist", "Exif.Image.Artist", Value("José Åström"), "José Åström"},
        {"ModifyDate", "Exif.Image.DateTime", Value("2024:02:29 23:59:58"), "2024:02:29 23:59:58"},
        {"DateTimeOriginal", "Exif.Photo.DateTimeOriginal", Value("2023:12:31 08:05:00"), "2023:12:31 08:05:00"},
        {"ISO", "Exif.Photo.ISOSpeedRatings", Value(400), "400"},
        {"UserComment", "Exif.Photo.UserComment", Value("note"), "charset=Ascii note"},
        {"GPSVersionID", "Exif.GPSInfo.GPSVersionID", Value("2 2 0 0"), "2 2 0 0"},
        {"GPSLatitudeRef", "Exif.GPSInfo.GPSLatitudeRef", Value("N"), "N"},
        {"GPSLatitude", "Exif.GPSInfo.GPSLatitude", Value(52.52), "52/1 31/1 12/1"},
    };
    // exiv2 prints a key, spaces and the value on each line.
    std::map<std::string, std::string> exiv2;
    std::istringstream lines(runTool("exiv2 -q -Pkv " + file.string()));
    for (std::string line; std::getline(lines, line);) {
        // The first space ends the key, and the value starts at the next non-space, so spaces
        // inside a value survive. A line without a space is skipped; a key without a value maps to
        // an empty string.
        const auto gap = line.find(' ');
        const auto value = line.find_first_not_of(' ', gap);
        if (gap != std::string::npos) exiv2[line.substr(0, gap)] = value == std::string::npos ? "" : line.substr(value);
    }
    for (const auto& e : expected) {
        EXPECT_EQ(tags[e.exiftool], e.value) << e.exiftool;
        EXPECT_EQ(exiv2[e.exiv2], e.exiv2Text) << e.exiv2;
    }
    EXPECT_EQ(tags["ProfileDescription"], Value("sRGB2014"));
    EXPECT_EQ(runTool("exiftool -validate -warning -a -s3 " + file.string()).find("(failed)"), std::string::npos);
}

TEST_F(ExportTest, OversizedExifDropsTheLargestEntriesAndStaysReadable) {
    std::string big(40000, 'x'), bigger(50000, 'y');
    const std::string description = "{\"ifdtag\": {\"tag\": 270, \"format\": 2, \"comps\": 40001, \"data\": \"" + big +
                                    "\"}, \"ifdtag\": {\"tag\": 305, \"format\": 2, \"comps\": 50001, \"data\": \"" +
                                    bigger +
                                    "\"}, \"ifdtag\": {\"tag\": 271, \"format\": 2, \"comps\": 3, \"data\": \"ok\"}}";
    // A JPEG segment's length field stops at 65535. The two long texts need 90002 bytes together,
    // but without the 50001-byte one the rest fits, so tag 305 has to go while 270 and 271 stay.
    const auto jpeg = encode("startEncodeJPEG", bitmap(8, 8), 90, description);
    const auto s = segments(jpeg);
    ASSERT_EQ(s[1].marker, 0xE1);
    EXPECT_EQ(s[2].marker, 0xE0);
    const auto file = save("big.jpg", jpeg);
    const Value tags = aeris::JSON::parse(runTool("exiftool -j " + file.string()))[0];
    EXPECT_EQ(tags["Make"], Value("ok"));
    EXPECT_EQ(tags["ImageDescription"], Value(big));
    EXPECT_TRUE(tags["Software"].isNullOrUndefined());
}

TEST_F(ExportTest, PngIsCleanCarriesItsChunksAndKeepsThePixels) {
    const int w = 37, h = 23;
    const auto translucent = translucentWords(w, h);
    std::vector<std::uint32_t> opaque(translucent.size());
    // The multiplication scatters the index over the colour bits, so neighbouring pixels differ
    // and a swapped row or channel shows up. The OR forces full alpha.
    for (std::size_t i = 0; i < opaque.size(); ++i) opaque[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);

    auto opaqueBitmap = std::make_shared<aeris::BitmapData>(w, h, false, 0xFF000000u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) opaqueBitmap->row(y)[x] = opaque[std::size_t(y) * w + std::size_t(x)];
    opaqueBitmap->markChanged();

    struct Case {
        std::shared_ptr<aeris::BitmapData> image;
        int colorType;
    };
    for (const Case& c : {Case{bitmap(w, h, translucent), 6}, Case{opaqueBitmap, 2}}) {
        const auto png = encode("startEncodePNG", c.image);
        ASSERT_FALSE(png.empty());
        const auto file = save("out.png", png);
        // runTool captures standard output alone; the redirection brings pngcheck's error text
        // into the failure message.
        const std::string check = runTool("pngcheck -v " + file.string() + " 2>&1");
        EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;

        std::vector<std::string> types;
        std::map<std::string, std::vector<std::uint8_t>> data;
        // `types` keeps repeats and order, while `data` keeps the last chunk of a type. That is
        // enough here, since the ancillary chunks read from it are expected exactly once.
        for (auto& [type, bytes] : chunks(png)) types.push_back(type), data[type] = bytes;
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(types.back(), "IEND");
        for (const char* type : {"gAMA", "cHRM", "iCCP", "tIME", "tEXt"})
            EXPECT_EQ(std::count(types.begin(), types.end(), type), 1) << type;
        // Width and height take bytes 0 to 7 and the bit depth byte 8, so the colour type is byte
        // 9.
        EXPECT_EQ(data["IHDR"][9], c.colorType);
        // PNG stores these values times 100000: 1/2.2 becomes 45455, and in cHRM the white point's
        // x of 0.3127 becomes 31270, followed by red, green and blue as x, y pairs.
        EXPECT_EQ(be32(data["gAMA"], 0), 45455u);
        const std::uint32_t chrm[] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(be32(data["cHRM"], std::size_t(i) * 4), chrm[i]);
        const std::string text(data["tEXt"].begin(), data["tEXt"].end());
        // The explicit length 9 keeps the NUL that separates keyword and text; without it the
        // string would end before the NUL.
        EXPECT_EQ(text, std::string("Software\0", 9) + kPngSoftwareText);
        const auto& iccp = data["iCCP"];
        const std::string name(reinterpret_cast<const char*>(iccp.data()));
        EXPECT_EQ(name, kIccProfileName);
        std::vector<std::uint8_t> profile(4000);
        uLongf length = uLongf(profile.size());
        // After the name come its NUL and the compression method byte, hence + 2; the rest is a
        // zlib stream. The 4000-byte buffer leaves room over the 3024 expected, so a somewhat
        // longer profile fails on its hash.
        ASSERT_EQ(
            uncompress(profile.data(), &length, iccp.data() + name.size() + 2, uLong(iccp.size() - name.size() - 2)),
            Z_OK);
        profile.resize(length);
        EXPECT_EQ(sha256Hex(profile.data(), profile.size()), kPublishedProfileSha256);

        const DecodedPng decoded = decodePng(png);
        EXPECT_EQ(decoded.colorType, c.colorType);
        std::vector<std::uint32_t> expected;
        // PNG holds straight alpha and is lossless, so after unpremultiplying the source the words
        // must match exactly, with no tolerance.
        for (std::uint32_t word : c.colorType == 6 ? translucent : opaque) expected.push_back(unpremultiplyWord(word));
        EXPECT_EQ(decoded.argb, expected);
    }
}

namespace {

// Source pixels whose tail cannot be read until the run went halfway (or 300 ms passed):
// the copy stops there, so a run that read rows before they are copied would get past it.
struct SlowSource {
    // Static because a signal handler is a plain function without an object, and atomic because
    // the handler reads it while an export reports its progress.
    static inline std::atomic<int> progress{0};
    // Until a test sets these two, the range is empty and a fault anywhere counts as foreign.
    static inline std::uint8_t* guarded = nullptr;
    static inline std::size_t guardedLength = 0;

    static void onFault(int, siginfo_t* info, void*) {
        auto* at = static_cast<std::uint8_t*>(info->si_addr);
        if (at < guarded || at >= guarded + guardedLength) {
            signal(SIGSEGV, SIG_DFL);  // a fault of its own: it comes again and ends the run
            return;
        }
        // Waits in steps of 1 ms, at most 300 of them. A correct run cannot reach 50 percent while
        // the copy is held, so it uses the whole wait; one that runs ahead ends it early.
        for (int i = 0; i < 300 && progress.load() < 50; ++i) {
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        // Opens the whole tail at once. Returning repeats the faulting read, which now succeeds,
        // and the rest of the copy goes on without further faults.
        mprotect(guarded, guardedLength, PROT_READ | PROT_WRITE);
    }
};

}  // namespace

TEST(ExportInputCopy, ARunReadsOnlyRowsTheCopyHasReached) {
    // 2 MiB is 512 of the 2560 rows, or 20 percent. A run that reports 50 percent while the copy
    // still waits there must have read rows that were not copied yet.
    const int w = 1024, h = 2560;  // 10 MiB in 4 KiB rows; the copy stops at 2 MiB
    const std::size_t size = std::size_t(w) * h * 4, open = std::size_t(2) << 20;
    std::vector<std::uint32_t> words(std::size_t(w) * h), other(words.size(), 0xFF204060u);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
    // mprotect needs a page-aligned start; mmap gives one, and adding 2 MiB keeps it.
    auto* source =
        static_cast<std::uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(source, MAP_FAILED);
    struct sigaction handler {
    }, previous{};
    handler.sa_sigaction = &SlowSource::onFault;
    handler.sa_flags = SA_SIGINFO;
    ASSERT_EQ(sigaction(SIGSEGV, &handler, &previous), 0);

    auto run = [](ECAsyncExporter& exporter) {
        // Without the reset, the previous run's final percentage would still be there and the
        // handler would not wait.
        SlowSource::progress = 0;
        exporter.setCallbacks(
            [](int percent) {
                SlowSource::progress = percent;
                return true;
            },
            nullptr);
        EXPECT_TRUE(exporter.Start());
        EXPECT_EQ(exporter.Wait(), kExportDone);
        return std::vector<std::uint8_t>(exporter.output(), exporter.output() + exporter.outputSize());
    };
    struct Case {
        const char* name;
        // Takes the pixels as a parameter so that the plain, the other and the held-back run share
        // the same settings.
        std::function<std::unique_ptr<ECAsyncExporter>(const std::uint8_t*)> make;
    };
    const Case cases[] = {
        {"PNG", [&](const std::uint8_t* p) { return std::make_unique<ECAsyncPNGExporter>(w, h, false, true, w, p); }},
        {"JPEG",
         [&](const std::uint8_t* p) {
             return std::make_unique<ECAsyncJPEGExporter>(w, h, false, true, w, p, 0.9f, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary exporter lives to the end of this statement, and run() copies the output
        // into a vector, so nothing points into the exporter afterwards.
        const auto plain = run(*c.make(reinterpret_cast<const std::uint8_t*>(words.data())));
        ASSERT_FALSE(plain.empty());
        // Other pixels of the same size first: memory an export let go may hold its copy.
        run(*c.make(reinterpret_cast<const std::uint8_t*>(other.data())));
        // Must come before the tail is protected, or this write would fault itself. In the second
        // round the tail is writable again because the handler reopened it.
        std::memcpy(source, words.data(), size);
        // The range is set before the protection so that the handler can recognise the first fault
        // as its own.
        SlowSource::guarded = source + open;
        SlowSource::guardedLength = size - open;
        ASSERT_EQ(mprotect(SlowSource::guarded, SlowSource::guardedLength, PROT_NONE), 0);
        const auto slow = run(*c.make(source));
        // PNG is lossless, so its pixels can be held against the source; its bytes may differ
        // between runs because it carries a tIME chunk. JPEG is lossy and is compared with the
        // undisturbed run instead.
        if (std::string(c.name) == "PNG")
            EXPECT_EQ(decodePng(slow).argb, words);
        else
            EXPECT_EQ(slow, plain);
    }
    sigaction(SIGSEGV, &previous, nullptr);
    munmap(source, size);
}

TEST_F(ExportTest, Lz4AndZlibOutputsDecodeToExactlyTheInput) {
    const std::string script = (lumora::test::sourceDir() / "tests/codec/lz4_chunks.py").string();
    for (std::size_t size : {std::size_t(1), std::size_t(70000), std::size_t(262144), std::size_t(1000003)}) {
        std::vector<std::uint8_t> input(size);
        for (std::size_t i = 0; i < size; ++i) input[i] = std::uint8_t((i / 7) ^ (i * 31 >> 9));
        const auto container = encode("startEncodeLz4", bytes(input));
        std::vector<std::uint8_t> back;
        // Read back twice: by the project's own reader and, below, by a separate Python script, so
        // that an error shared by writer and reader does not go unseen.
        ASSERT_TRUE(readLz4Container(container, back)) << size;
        EXPECT_EQ(back, input);
        const std::string decoded = runTool("/usr/bin/python3 " + script + " " + save("c", container).string());
        // Drops the script's first word; what remains must be the size, the hash and a newline.
        EXPECT_EQ(decoded.substr(decoded.find(' ') + 1),
                  std::to_string(size) + " " + sha256Hex(input.data(), input.size()) + "\n");

        const auto stream = encode("startEncodeZLib", bytes(input));
        std::vector<std::uint8_t> inflated(size);
        uLongf length = uLongf(size);
        // The buffer has exactly the input's size, so a stream that inflates to more fails here,
        // and one that inflates to less fails on the length.
        ASSERT_EQ(uncompress(inflated.data(), &length, stream.data(), uLong(stream.size())), Z_OK) << size;
        EXPECT_EQ(length, size);
        EXPECT_EQ(inflated, input);
    }
    // Random bytes grow under deflate: the output grows past its first estimate.
    std::vector<std::uint8_t> noise(300000);
    std::uint32_t state = 1;
    // A fixed seed gives the same bytes in each run. The top byte is used because the low bits of
    // such a generator repeat quickly; the first value is 1015568748 >> 24 = 60.
    for (auto& b : noise) b = std::uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    const auto stream = encode("startEncodeZLib", bytes(noise));
    EXPECT_GT(stream.size(), noise.size());
    std::vector<std::uint8_t> inflated(noise.size());
    uLongf length = uLongf(noise.size());
    ASSERT_EQ(uncompress(inflated.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
    EXPECT_EQ(inflated, noise);
    // An empty byte array cannot be compressed into a container.
    EXPECT_TRUE(encode("startEncodeLz4", bytes({})).empty());
    // encode() also answers empty when the run does not start. It clears earlier events first, so
    // a last event with code -1 shows that this run did start and ended with that code.
    EXPECT_EQ(log_.events.back().second, "-1");
}
