// The EXIF reader: photos tagged by exiftool (orientations 1-8, both byte orders, with
// thumbnail, GPS and interoperability directories, with and without JFIF first) read
// entry for entry as exiftool reads them; hand-made blocks for the value forms and
// names; hostile blocks; and the loader, which parses and still decodes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/net/URLRequest.h"
#include "convert/exif/ExifInfo.h"
#include "convert/exif/ExifLoader.h"
#include "neb/resource/DisplayLoaderInfo.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using convert::exif::ExifInfo;
using convert::exif::ExifLoader;
using convert::exif::IFD;
using convert::exif::IFDEntry;
using Bytes = std::vector<std::uint8_t>;

Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A 16 x 16 JPEG with libjpeg's JFIF segment first.
Bytes plainJpeg() {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error manager has to be set before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Uses in_color_space, so that has to be set before. For RGB input it picks YCbCr, which turns
    // on the JFIF segment that the tests count on.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(16 * 3);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16 * 3; ++x) row[x] = static_cast<unsigned char>(x * 5 + y * 9);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

// The photo with `segment` (marker, length and body) put right after SOI.
Bytes withSegment(const Bytes& jpeg, const Bytes& segment) {
    // The first two bytes are SOI, so the photo needs at least those. When calls are nested, the
    // outermost segment comes first in the result.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes app1(const Bytes& body) {
    // The length is big-endian and counts its own two bytes: a body of 11 gives 00 0D. It has 16
    // bits, so a body may hold at most 65533 bytes.
    Bytes out = {0xFF, 0xE1, static_cast<std::uint8_t>((body.size() + 2) >> 8), static_cast<std::uint8_t>(body.size() + 2)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A TIFF structure written in one byte order, offsets patched in afterwards.
struct Tiff {
    bool little;
    Bytes b;
    explicit Tiff(bool littleEndian, std::uint32_t firstIFD = 8) : little(littleEndian) {
        b = little ? Bytes{0x49, 0x49} : Bytes{0x4D, 0x4D};
        u16(42);
        u32(firstIFD);
        // The header takes 8 bytes, so an offset of 16 adds 8 zero bytes. firstIFD must not be
        // below 8, or this would cut the header.
        b.resize(firstIFD, 0);
    }
    void u16(std::uint32_t v) {
        if (little) b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        else b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    void u32(std::uint32_t v) {
        if (little) b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
        else b.insert(b.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    // An entry whose 4-byte value field is `field` (in place) or an offset; answers where
    // the field is, for patching.
    std::size_t entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t field = 0) {
        u16(tag);
        u16(type);
        u32(count);
        // Taken before the field is written: it lies 8 bytes into the 12-byte entry, where patch32
        // later puts the offset.
        const std::size_t at = b.size();
        u32(field);
        return at;
    }
    // Writes the field as two 16-bit values, since a short sits in the first two bytes in both
    // orders. u32(6) would give 00 00 00 06 in big-endian, which reads as a short of 0.
    void inPlace16(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint16_t a, std::uint16_t c = 0) {
        u16(tag);
        u16(type);
        u32(count);
        u16(a);
        u16(c);
    }
    void patch32(std::size_t at, std::uint32_t v) {
        // The new value goes through u32 to get the block's byte order. The tail is put back
        // behind it and the length stays the same, so offsets already taken from here() remain
        // right.
        Bytes saved(b.begin() + std::ptrdiff_t(at) + 4, b.end());
        b.resize(at);
        u32(v);
        b.insert(b.end(), saved.begin(), saved.end());
    }
    std::uint32_t here() const { return static_cast<std::uint32_t>(b.size()); }
    Bytes photo() const {
        // Six bytes of identifier come before the TIFF block, which thus starts at 2 + 4 + 6 = 12
        // in the photo. There is no image data, just SOI, the segment and EOI.
        Bytes body = {'E', 'x', 'i', 'f', 0, 0};
        body.insert(body.end(), b.begin(), b.end());
        return withSegment(Bytes{0xFF, 0xD8, 0xFF, 0xD9}, app1(body));
    }
};

std::string entryText(const aeris::Value& value) {
    if (value.isString()) return value.asString();
    if (!value.isArray()) return "";
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%.10g", value.at(i).asNumber());
        text += (i ? " " : "") + std::string(number);
    }
    return text;
}

std::string asciiOf(const aeris::Value& value, std::size_t skip = 0) {
    std::string text;
    for (std::size_t i = skip; value.isArray() && i < value.size(); ++i) {
        const int c = value.at(i).asInt();
        if (c == 0) break;
        text += static_cast<char>(c);
    }
    return text;
}

bool near(double got, double want) { return std::fabs(got - want) <= 1e-6 * std::max(1.0, std::fabs(want)); }

// Whether our value says what exiftool's numeric (-n) value says.
bool sameValue(const IFDEntry& entry, const aeris::Value& theirs, std::size_t tiffStart) {
    const aeris::Value& ours = entry.data();
    // exiftool gives the thumbnail's place in the file, not in the block.
    if (entry.tagID() == 0x0201) return ours.asNumber() + double(tiffStart) == theirs.asNumber();
    // A list of three numbers is taken as an angle: 48, 51 and 30.24 give 48 + 0.85 + 0.0084 =
    // 48.8584.
    if (theirs.isNumber()) {
        if (ours.isNumber()) return near(ours.asNumber(), theirs.asNumber());
        // Degrees, minutes and seconds, which exiftool gives as degrees.
        if (ours.isArray() && ours.size() == 3)
            return near(ours.at(0).asNumber() + ours.at(1).asNumber() / 60 + ours.at(2).asNumber() / 3600,
                        theirs.asNumber());
        if (ours.isString()) return near(std::atof(ours.asString().c_str()), theirs.asNumber());
        return false;
    }
    const std::string text = theirs.asString();
    if (entry.tagID() == 0x9286) return asciiOf(ours, 8) == text;  // after its character code
    // Byte data can stand for a list or for characters: {48, 50, 50, 48} is the text "0220", while
    // {2, 3, 0, 0} is "2 3 0 0". Either reading counts as equal.
    return entryText(ours) == text || asciiOf(ours) == text;
}

const std::map<std::string, const char*> kGroups = {
    {"IFD0", "primary"}, {"ExifIFD", "exif"}, {"GPS", "gps"}, {"InteropIFD", "interoperability"}, {"IFD1", "thumbnail"}};

// Any other level name gives the thumbnail directory. The result is null if the photo has no such
// directory, and info.ifds() must not be null.
std::shared_ptr<IFD> ifdOf(const ExifInfo& info, const std::string& level) {
    const auto& set = *info.ifds();
    if (level == "primary") return set.primary;
    if (level == "exif") return set.exif;
    if (level == "gps") return set.gps;
    if (level == "interoperability") return set.interoperability;
    return set.thumbnail;
}

// Checks both directions: what exiftool lists has to be found with the same value, and then the
// counts per directory have to agree, so an extra entry of ours fails too. exiftool must be
// installed.
TEST(ExifReader, PhotosTaggedByExiftoolReadAsExiftoolReadsThem) {
    lumora::test::TempDir dir;
    writeFile(dir.path() / "thumb.jpg", plainJpeg());
    const Bytes base = plainJpeg();
    std::ofstream args(dir.path() / "args.txt");
    std::vector<fs::path> files;
    // The file order carries meaning below: index 0 to 7 is little-endian, 8 to 15 big-endian, and
    // f % 8 + 1 is the orientation. Index 5 is II with orientation 6.
    for (const char* order : {"II", "MM"}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const fs::path file = dir.path() / (std::string(order) + std::to_string(orientation) + ".jpg");
            writeFile(file, base);
            files.push_back(file);
            // The file holds one argument per line, and -execute ends the arguments of a photo, so
            // a single exiftool process tags them all. The # after a tag name writes the raw
            // number instead of its printed form.
            args << "-q\n-overwrite_original\n-ExifByteOrder=" << order << "\n-Orientation#=" << orientation
                 << "\n-Make=Test Maker\n-Model=Model " << orientation << "\n-XResolution=300\n-YResolution=300"
                 << "\n-ResolutionUnit#=2\n-DateTimeOriginal=2024:05:06 07:08:09\n-ExposureTime=0.005\n-FNumber=2.8"
                 << "\n-ISO=200\n-UserComment=light test\n-GPSLatitude=48.8584\n-GPSLatitudeRef=N"
                 << "\n-GPSLongitude=2.2945\n-GPSLongitudeRef=E\n-GPSAltitude=35\n-GPSAltitudeRef#=0"
                 << "\n-InteropIndex=R98\n-ThumbnailImage<=" << (dir.path() / "thumb.jpg").string() << "\n";
            // Half of them lose JFIF, so the Exif segment comes first.
            if (orientation > 4) args << "-JFIF:all=\n";
            args << file.string() << "\n-execute\n";
        }
    }
    args.close();
    ASSERT_EQ(std::system(("exiftool -@ '" + (dir.path() / "args.txt").string() + "' > /dev/null").c_str()), 0);
    // -G1 puts the directory in each key, as in IFD0:Make, -D adds the tag number as id, -n turns
    // off the conversion to printed text, and -j prints JSON with one object per file.
    std::string command = "exiftool -G1 -D -n -j";
    for (const auto& file : files) command += " '" + file.string() + "'";
    ASSERT_EQ(std::system((command + " > '" + (dir.path() / "read.json").string() + "'").c_str()), 0);
    std::ifstream in(dir.path() / "read.json");
    std::stringstream json;
    json << in.rdbuf();
    const aeris::Value all = aeris::JSON::parse(json.str());
    ASSERT_EQ(all.size(), files.size());

    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f].filename().string());
        const Bytes photo = fileBytes(files[f]);
        // FF E0 right after SOI is the JFIF segment, left in for orientations 1 to 4. This makes
        // sure that both layouts are really tested.
        ASSERT_EQ(photo[2] == 0xFF && photo[3] == 0xE0, f % 8 < 4);
        const ExifInfo info{std::span<const std::uint8_t>(photo)};
        ASSERT_TRUE(info.tiffHeader() && info.ifds() && info.ifds()->primary);
        EXPECT_FALSE(info.damaged());
        EXPECT_EQ(info.tiffHeader()->littleEndian(), f < 8);
        EXPECT_EQ(info.ifds()->primary->value("Orientation").asInt(), int(f % 8) + 1);
        std::map<std::string, std::size_t> theirCounts;
        for (const auto& [key, item] : all.at(f).entries()) {
            const auto colon = key.find(':');
            auto group = kGroups.find(key.substr(0, colon));
            // SourceFile has no colon, so its whole name is looked up and not found. Groups
            // outside the map are skipped before get is called on the item, which need not be an
            // object.
            if (group == kGroups.end() || !item.get("id").isNumber()) continue;
            SCOPED_TRACE(key);
            auto ifd = ifdOf(info, group->second);
            ASSERT_TRUE(ifd);
            ++theirCounts[group->second];
            const IFDEntry* entry = ifd->getEntryByTagID(static_cast<std::uint16_t>(item.get("id").asInt()));
            ASSERT_TRUE(entry);
            EXPECT_TRUE(sameValue(*entry, item.get("val"), info.tiffHeader()->position())) << entryText(entry->data()) << " / "
                                                            << aeris::JSON::stringify(item.get("val"));
        }
        for (const auto& [group, level] : kGroups) {
            auto ifd = ifdOf(info, level);
            ASSERT_TRUE(ifd) << level;
            std::size_t ours = 0;
            // The entries pointing to the Exif, GPS and interoperability directories are left out
            // of our count, since exiftool does not list them as tags.
            for (const auto& entry : ifd->entries())
                ours += entry.tagID() != 0x8769 && entry.tagID() != 0x8825 && entry.tagID() != 0xa005;
            EXPECT_EQ(ours, theirCounts[level]) << level;
        }
        // The pointers are followed, then no longer named; their entries stay.
        EXPECT_FALSE(info.ifds()->primary->hasValue("ExifIFDPointer"));
        EXPECT_TRUE(info.ifds()->primary->getEntryByTagName("ExifIFDPointer"));
        EXPECT_FALSE(info.ifds()->exif->hasValue("InteroperabilityIFDPointer"));
        ASSERT_TRUE(info.thumbnailData());
        EXPECT_EQ(info.thumbnailData()->length(), fileBytes(dir.path() / "thumb.jpg").size());
        EXPECT_EQ(info.thumbnailData()->at(0), 0xFF);
    }
}

// The value forms and names of the hand-made block below, in both byte orders.
TEST(ExifReader, ValueFormsAndNames) {
    for (bool little : {false, true}) {
        SCOPED_TRACE(little ? "II" : "MM");
        // The 0th directory after 8 bytes of padding: the header's offset is followed.
        Tiff t(little, 16);
        // The count has to match the ten entries written below. With them the directory runs from
        // 16 to 16 + 2 + 120 + 4 = 142, where the first patched value is placed.
        t.u16(10);
        t.inPlace16(0x0112, 3, 1, 6);
        // Two shorts fill the four bytes and stay in place; the three of the next entry take six
        // bytes and need an offset.
        t.inPlace16(0x0102, 3, 2, 8, 16);
        const auto samples = t.entry(0x0115, 3, 3);
        const auto make = t.entry(0x010f, 2, 6);
        const auto resolution = t.entry(0x011a, 5, 1);
        // Written byte by byte, since type 7 data has no byte order: both rounds must read 1 2 3
        // 4.
        t.u16(0x9c9b); t.u16(7); t.u32(4); t.b.insert(t.b.end(), {1, 2, 3, 4});
        t.entry(0x0001, 4, 1, 7);
        // Type 11 is a float; the checks below expect its entry to be kept with a null value.
        t.entry(0x0131, 11, 1, 0x3F800000);
        // A unit of zero: the entry stays, but the checks below expect no value under its name.
        t.inPlace16(0x0128, 3, 1, 0);
        const auto exif = t.entry(0x8769, 4, 1);
        t.u32(0);
        // Each offset is patched right before its data is added: 142 for the samples, 148 for the
        // make, 154 for the resolution, 162 for the Exif directory.
        t.patch32(samples, t.here()); t.u16(1); t.u16(2); t.u16(3);
        t.patch32(make, t.here()); t.b.insert(t.b.end(), {'M', 'a', 'k', 'e', 'r', 0});
        // Numerator, then denominator: 1 / 200 is the 0.005 expected below.
        t.patch32(resolution, t.here()); t.u32(1); t.u32(200);
        t.patch32(exif, t.here());
        t.u16(1);
        t.u16(0x9000); t.u16(7); t.u32(4); t.b.insert(t.b.end(), {'0', '2', '2', '0'});
        t.u32(0);

        const Bytes photo = t.photo();
        const ExifInfo info{std::span<const std::uint8_t>(photo)};
        ASSERT_TRUE(info.ifds() && info.ifds()->primary && info.ifds()->exif);
        EXPECT_FALSE(info.damaged());
        const IFD& primary = *info.ifds()->primary;
        ASSERT_EQ(primary.entries().size(), 10u);
        EXPECT_EQ(primary.level(), "0th IFD TIFF Tags");
        EXPECT_EQ(primary.value("Orientation").asInt(), 6);
        EXPECT_EQ(entryText(primary.getEntryByTagName("BitsPerSample")->data()), "8 16");
        EXPECT_EQ(entryText(primary.getEntryByTagName("SamplesPerPixel")->data()), "1 2 3");
        EXPECT_EQ(primary.value("Make").asString(), "Maker");
        EXPECT_DOUBLE_EQ(primary.value("XResolution").asNumber(), 0.005);
        EXPECT_EQ(entryText(primary.value("UnknownTag_0x9c9b")), "1 2 3 4");
        // The number in an unknown tag's name is hexadecimal without leading zeros.
        EXPECT_EQ(primary.value("UnknownTag_0x1").asInt(), 7);
        const IFDEntry* floating = primary.getEntryByTagID(0x0131);
        ASSERT_TRUE(floating);
        EXPECT_TRUE(floating->data().isNull());
        EXPECT_EQ(floating->tagName(), "Software");
        EXPECT_TRUE(primary.getEntryByTagName("ResolutionUnit"));
        EXPECT_FALSE(primary.hasValue("ResolutionUnit"));
        EXPECT_FALSE(primary.hasValue("ExifIFDPointer"));
        EXPECT_EQ(primary.getEntryByTagName("Artist"), nullptr);
        EXPECT_EQ(primary.getEntryByTagID(0x013b), nullptr);
        EXPECT_EQ(asciiOf(info.ifds()->exif->value("ExifVersion")), "0220");
        EXPECT_FALSE(info.ifds()->thumbnail);
        EXPECT_FALSE(info.thumbnailData());
    }
}

// Hostile blocks: each ends with what could be read, within the data, and no large value.
TEST(ExifReader, HostileBlocksKeepWhatCouldBeRead) {
    // A block and what has to be left of it: whether a 0th directory was read, how many entries it
    // kept, whether an Exif directory was found, and whether damage is reported. entries is
    // compared only where primary is true.
    struct Case {
        const char* name;
        std::function<void(Tiff&)> build;
        bool primary;
        std::size_t entries;
        bool exif;
        bool damaged = true;
    };
    auto withExifAt = [](std::uint32_t offset) {
        return [offset](Tiff& t) {
            t.u16(2);
            t.inPlace16(0x0112, 3, 1, 3);
            t.entry(0x8769, 4, 1, offset);
            t.u32(0);
        };
    };
    // A directory that announces 65535 entries but has bytes for one keeps that one. An Exif
    // pointer to offset 8 leads back to the 0th directory, and is the one case here that does not
    // count as damage.
    const std::vector<Case> cases = {
        // 0x40000001 x 4 wraps to 4 in 32 bits: it must not read in place.
        {"count that wraps", [](Tiff& t) { t.u16(2); t.entry(0x0111, 4, 0x40000001, 8); t.inPlace16(0x0112, 3, 1, 3); t.u32(0); },
         true, 2, false},
        {"count past the block", [](Tiff& t) { t.u16(1); t.entry(0x010f, 1, 0xFFFFFFFF, 8); t.u32(0); }, true, 1, false},
        {"more entries than bytes", [](Tiff& t) { t.u16(0xFFFF); t.inPlace16(0x0112, 3, 1, 3); }, true, 1, false},
        {"Exif directory past the block", withExifAt(0x7FFFFFF0), true, 2, false},
        {"Exif directory is the 0th", withExifAt(8), true, 2, true, false},
        {"0th directory past the block", [](Tiff& t) { t.patch32(4, 4000); }, false, 0, false},
        {"thumbnail past the block", [](Tiff& t) {
             // The 0th directory starts at 8 and ends at 8 + 2 + 12 + 4 = 26, so the link 26 leads
             // to the directory written next.
             t.u16(1); t.inPlace16(0x0112, 3, 1, 3); t.u32(26);
             t.u16(2); t.entry(0x0201, 4, 1, 8); t.entry(0x0202, 4, 1, 0xFFFFFFF0); t.u32(0);
         }, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tiff t(false);
        c.build(t);
        const Bytes photo = t.photo();
        const ExifInfo info{std::span<const std::uint8_t>(photo)};
        ASSERT_TRUE(info.tiffHeader());
        EXPECT_EQ(info.damaged(), c.damaged);
        ASSERT_EQ(bool(info.ifds()->primary), c.primary);
        if (c.primary) {
            EXPECT_EQ(info.ifds()->primary->entries().size(), c.entries);
            // Not every block carries an orientation; where one was kept, the damage next to it
            // must not change its value.
            if (auto* orientation = info.ifds()->primary->getEntryByTagID(0x0112))
                EXPECT_EQ(orientation->data().asInt(), 3);
        }
        EXPECT_EQ(bool(info.ifds()->exif), c.exif);
        EXPECT_FALSE(info.thumbnailData());
    }
    // Every cut of a real photo.
    Tiff t(true);
    // The directory ends at 8 + 2 + 24 + 4 = 38, so the make's 12 bytes lie last in the block, and
    // many cuts remove part of the text while the entry is still whole.
    t.u16(2);
    t.inPlace16(0x0112, 3, 1, 8);
    const auto make = t.entry(0x010f, 2, 12);
    t.u32(0);
    t.patch32(make, t.here());
    t.b.insert(t.b.end(), {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 0});
    const Bytes photo = t.photo();
    // Tries each shorter prefix, starting with nothing. The make has to be null or complete: a
    // value cut in the middle must not be given out as a shorter text.
    for (std::size_t size = 0; size < photo.size(); ++size) {
        const ExifInfo info{std::span<const std::uint8_t>(photo.data(), size)};
        if (info.ifds() && info.ifds()->primary)
            for (const auto& entry : info.ifds()->primary->entries())
                EXPECT_TRUE(entry.data().isNull() || entry.tagID() != 0x010f || entry.data().asString() == "ABCDEFGHIJK");
    }
}

TEST(ExifReader, TheExifSegmentIsFoundAmongOthers) {
    Tiff t(false);
    t.u16(1);
    t.inPlace16(0x0112, 3, 1, 5);
    t.u32(0);
    const Bytes exifPhoto = t.photo();
    const Bytes exifSegment(exifPhoto.begin() + 2, exifPhoto.end() - 2);
    // The same marker with another identifier: the reader has to go by the start of the body, not
    // by FF E1 alone.
    const Bytes xmp = app1(Bytes{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, 'x'});
    const Bytes jfif = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    struct Case {
        const char* name;
        Bytes photo;
        bool found;
    };
    const Bytes jpeg = plainJpeg();
    // withSegment inserts right after SOI, so the outer call's segment precedes the Exif one. A
    // segment put before the last two bytes lies behind the image data, where it must not be
    // found.
    const std::vector<Case> cases = {
        {"after JFIF", withSegment(withSegment(Bytes{0xFF, 0xD8, 0xFF, 0xD9}, exifSegment), jfif), true},
        {"after another APP1", withSegment(withSegment(Bytes{0xFF, 0xD8, 0xFF, 0xD9}, exifSegment), xmp), true},
        {"after the image data", [&] { Bytes p = jpeg; p.insert(p.end() - 2, exifSegment.begin(), exifSegment.end()); return p; }(), false},
        {"no start of image", Bytes(exifPhoto.begin() + 2, exifPhoto.end()), false},
        {"a plain photo", jpeg, false},
        {"nothing", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExifInfo info{std::span<const std::uint8_t>(c.photo)};
        // Asserted, because the orientation check below goes through ifds(), which must not be
        // null there.
        ASSERT_EQ(bool(info.tiffHeader()), c.found);
        EXPECT_EQ(bool(info.ifds()), c.found);
        if (c.found) EXPECT_EQ(info.ifds()->primary->value("Orientation").asInt(), 5);
    }
}

class ExifLoaderTest : public ::testing::Test {
protected:
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
};

TEST_F(ExifLoaderTest, ADamagedBlockLeavesAPartialExifAndThePhotoDecodes) {
    Tiff t(false);
    // Announces three entries, but two follow and the block then ends; the Exif pointer leads past
    // the block as well.
    t.u16(3);
    t.inPlace16(0x0112, 3, 1, 6);
    t.entry(0x8769, 4, 1, 0x7FFFFFF0);
    const Bytes exifPhoto = t.photo();
    const Bytes photo = withSegment(plainJpeg(), Bytes(exifPhoto.begin() + 2, exifPhoto.end() - 2));
    auto loader = ExifLoader::create();
    int decoded = 0;
    loader->contentLoaderInfo()->addEventListener(aeris::Event::COMPLETE, [&](const aeris::EventPtr&) { ++decoded; });
    loader->loadBytes(std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(photo)));
    // Checked before the loop is pumped: the block has to be parsed by the time loadBytes returns,
    // while the decoded photo is awaited below.
    ASSERT_TRUE(loader->exif() && loader->exif()->ifds());
    EXPECT_TRUE(loader->exif()->damaged());
    EXPECT_EQ(loader->exif()->ifds()->primary->value("Orientation").asInt(), 6);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return decoded > 0; }));
    EXPECT_EQ(decoded, 1);
}

TEST_F(ExifLoaderTest, ALoadByURLParsesThenPassesTheCompletionOn) {
    lumora::test::TempDir dir;
    Tiff t(true);
    t.u16(1);
    t.inPlace16(0x0112, 3, 1, 8);
    t.u32(0);
    const Bytes exifPhoto = t.photo();
    writeFile(dir.path() / "photo.jpg", withSegment(plainJpeg(), Bytes(exifPhoto.begin() + 2, exifPhoto.end() - 2)));
    auto loader = ExifLoader::create();
    int completes = 0;
    int decoded = 0;
    // The loader's own completion is counted apart from that of contentLoaderInfo, so the test can
    // tell the two events from each other.
    loader->addEventListener(aeris::Event::COMPLETE, [&](const aeris::EventPtr&) { ++completes; });
    loader->contentLoaderInfo()->addEventListener(aeris::Event::COMPLETE, [&](const aeris::EventPtr&) { ++decoded; });
    loader->load(aeris::URLRequest("file://" + (dir.path() / "photo.jpg").string()));
    // Waiting for the second event covers both: the loader's own completion has to have come
    // exactly once by then.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return decoded > 0; }));
    EXPECT_EQ(completes, 1);
    ASSERT_TRUE(loader->exif());
    EXPECT_EQ(loader->exif()->ifds()->primary->value("Orientation").asInt(), 8);
}

}  // namespace
