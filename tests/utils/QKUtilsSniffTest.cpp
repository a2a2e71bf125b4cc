/*
 * Checks how QKUtils recognises image formats and reads picture sizes from raw bytes, then from
 * files. Small builders make GIF and PNG headers by hand, and the external cjpeg program supplies
 * real JPEG data, so it must be on the path. The in-memory tests also watch the position and byte
 * order of the buffer, which callers share with the sniffing code. The file test gets its answer
 * through a message, so it has to run the main loop until the recorder has a state.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "StateRecorder.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "neb/core/NEBObject.h"
#include "neb/core/NEBStateMessage.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "utils/QKUtils.h"

using utils::QKUtils;

namespace {

// The view carries the string's length, so zero bytes inside a header are kept and do not end the
// data.
aeris::ByteArray bytesOf(const std::string& raw) { return aeris::ByteArray(std::string_view(raw)); }

// Opened as binary so that no byte is translated as a line ending. A file that cannot be opened
// gives an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A 37 x 23 grey picture as PPM, then through the real JPEG encoder.
std::string encodeJpeg(const lumora::test::TempDir& dir, const std::string& options) {
    std::string ppm = "P6\n37 23\n255\n";
    // Three bytes for each pixel, 2553 in all, as the P6 header announces.
    ppm.append(37 * 23 * 3, '\x80');
    const auto source = dir.write("in.ppm", ppm);
    const auto target = dir / "out.jpg";
    // The quotes keep a path with spaces in one argument, while the options stay unquoted so that
    // several can be passed.
    const std::string command = "cjpeg " + options + " -outfile '" + target.string() + "' '" + source.string() + "'";
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readFile(target);
}

std::string gifHeader(const std::string& version, std::uint16_t width, std::uint16_t height) {
    std::string gif = "GIF" + version;
    // GIF stores its sizes low byte first: a width of 0x0102 becomes 02 01. Reading it in the
    // wrong order would give 513 in place of 258.
    gif += static_cast<char>(width & 0xFF);
    gif += static_cast<char>(width >> 8);
    gif += static_cast<char>(height & 0xFF);
    gif += static_cast<char>(height >> 8);
    // The explicit length is needed because a plain literal would end at its first zero byte.
    gif += std::string("\x00\x00\x00;", 4);
    return gif;
}

// The chunk type is a parameter so that a test can put a wrong first chunk behind a correct
// signature.
std::string pngHeader(std::uint32_t width, std::uint32_t height, const std::string& type = "IHDR") {
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // Eight signature bytes, the chunk length and its type put the width at offset 16 and the
    // height at 20, both high byte first. The checksum is just zero, so these headers serve only a
    // reader that does not verify it.
    return "\x89PNG\r\n\x1A\n" + be32(13) + type + be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5) +
           be32(0);
}

// SOI, a DHT segment of two bytes, then a baseline frame header of 640 x 480.
const std::string kJpegDhtBeforeFrame =
    std::string("\xFF\xD8\xFF\xC4\x00\x04\xAB\xCD\xFF\xC0\x00\x11\x08\x01\xE0\x02\x80\x03", 18) +
    std::string(9, '\x01') + "\xFF\xD9";

}  // namespace

TEST(QKUtilsSniff, SignaturesInOrderAndShortData) {
    struct Case {
        std::string bytes;
        std::optional<std::string> format;
    };
    // Order and length both count here: the PNG signature with only its last byte changed is
    // refused, and so are the beginnings of signatures that stop too early.
    const Case cases[] = {
        {std::string("\x42\x4D\x00", 3), "bmp"},
        {"\xFF\xD8\xFF\xE0", "jpg"},
        {"\x89\x50\x4E\x47\x0D\x0A\x1A\x0A", "png"},
        {"\x89\x50\x4E\x47\x0D\x0A\x1A\x0B", std::nullopt},
        {"GIF89a", "gif"},
        {"PRVL\x01", "prvl"},
        {"CWS\x0A", "cmf"},
        {"FWS\x0A", "cmf"},
        {"", std::nullopt},
        {"\xFF", std::nullopt},
        {"\xFF\xD8", std::nullopt},
        {"\x89PNG", std::nullopt},
        {"B", std::nullopt},
    };
    for (const auto& c : cases) {
        auto data = bytesOf(c.bytes);
        // Starting at the end shows that sniffing looks at the first bytes wherever the position
        // was. It leaves the position at 0, for a match and a miss alike.
        data.setPosition(data.length());
        EXPECT_EQ(QKUtils::sniffKnownFormats(data), c.format) << c.bytes;
        EXPECT_EQ(data.position(), 0u);
    }
}

TEST(QKUtilsSniff, DimensionsOfRealAndHandMadeFiles) {
    lumora::test::TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        double width, height;
    };
    const Case cases[] = {
        {"baseline jpeg", encodeJpeg(dir, "-baseline"), 37, 23},
        {"progressive jpeg", encodeJpeg(dir, "-progressive"), 37, 23},
        {"jpeg with DHT before the frame", kJpegDhtBeforeFrame, 640, 480},
        {"png", pngHeader(300, 2), 300, 2},
        {"gif87a", gifHeader("87a", 0x0102, 7), 258, 7},
        {"gif89a", gifHeader("89a", 5, 0x0300), 5, 768},
    };
    for (const auto& c : cases) {
        auto data = bytesOf(c.bytes);
        const auto rect = QKUtils::sniffImageDimensions(data);
        // Asserted because the lines below dereference the optional.
        ASSERT_TRUE(rect) << c.name;
        EXPECT_EQ(rect->x, 0) << c.name;
        EXPECT_EQ(rect->width, c.width) << c.name;
        EXPECT_EQ(rect->height, c.height) << c.name;
        // Every truncation before the size has been read gives none and keeps the state.
        const std::size_t frame = std::min(c.bytes.find("\xFF\xC0"), c.bytes.find("\xFF\xC2"));
        // The number of bytes needed to know the size: 24 for PNG, 6 + 4 for GIF, and for JPEG the
        // frame marker plus 9, made of marker 2, length 2, precision 1, height 2 and width 2. In
        // the hand-made JPEG the frame starts at 8, so 17 bytes are needed.
        const std::size_t sizeEnd = c.name.starts_with("png") ? 24 : c.name.starts_with("gif") ? 10 : frame + 9;
        if (c.name.find("jpeg") != std::string::npos) {
            // If no frame marker were found, adding 9 to npos would wrap round to 8 and the loop
            // below would test almost nothing.
            ASSERT_LT(frame, c.bytes.size()) << c.name;
        }
        for (std::size_t cut = 0; cut < sizeEnd; ++cut) {
            auto shortData = bytesOf(c.bytes.substr(0, cut));
            // Byte order and position are set to known values before the call, so a reader that
            // changes either and gives up halfway without restoring it is noticed.
            shortData.setEndian(aeris::Endian::LITTLE);
            shortData.setPosition(cut / 2);
            EXPECT_FALSE(QKUtils::sniffImageDimensions(shortData)) << c.name << " cut at " << cut;
            EXPECT_EQ(shortData.position(), cut / 2);
            EXPECT_EQ(shortData.endian(), aeris::Endian::LITTLE);
        }
    }
}

TEST(QKUtilsSniff, DimensionsRefusedForOtherHeaders) {
    // In turn: a first chunk that is not IHDR, a width of zero, an unknown GIF version, a JPEG
    // that ends after one complete 16-byte segment without a frame, and a BMP, whose format is
    // recognised elsewhere but whose size is not read.
    const std::string cases[] = {
        pngHeader(10, 10, "IDAT"),
        pngHeader(0, 10),
        gifHeader("88a", 4, 4),
        std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + std::string(10, '\0') + "\xFF\xD9",
        std::string("BM") + std::string(60, '\x10'),
    };
    for (const auto& bytes : cases) {
        auto data = bytesOf(bytes);
        EXPECT_FALSE(QKUtils::sniffImageDimensions(data)) << bytes;
    }
    auto gif = bytesOf(gifHeader("89a", 4, 4));
    // The second argument names the format, and a valid GIF announced as a bmp yields no size.
    EXPECT_FALSE(QKUtils::sniffImageDimensions(gif, "bmp"));
}

TEST(QKUtilsSniff, FileAnswersOnceThroughItsMessage) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope state;
    lumora::test::TempDir dir;
    std::string big = encodeJpeg(dir, "-baseline");
    // The padding makes the file far longer than its signature, and the format must still come
    // from its beginning.
    big.append(200000, '\0');
    struct Case {
        std::string name;
        std::optional<std::string> content;
        std::string state;
    };
    const Case cases[] = {
        {"missing", std::nullopt, ""},
        {"empty", "", "notSent"},
        {"jpeg", big, "jpg"},
        {"text", "plain words", QKUtils::SNIFF_UNKNOWN},
    };
    for (const auto& c : cases) {
        // A case without content only gets a path, and no file is written there.
        const std::string path = c.content ? dir.write(c.name, *c.content).string() : (dir / c.name).string();
        auto recorder = std::make_shared<utils_test::StateRecorder>();
        auto message = std::make_shared<neb::NEBStateMessage>("sniffFile", recorder);
        QKUtils::sniffFile(path, message);
        // Pumping stops at the first state. Comparing the whole list afterwards also catches a
        // second answer recorded by then.
        lumora::test::pumpUntil(*loop.loop(), [&] { return !recorder->states.empty(); });
        EXPECT_EQ(recorder->states, std::vector<std::string>{c.state}) << c.name;
    }
}
