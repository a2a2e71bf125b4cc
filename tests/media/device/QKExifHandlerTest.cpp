/*
 * Decodes photo fixtures with the Exif loader, turns them upright with the handler and judges the
 * result by size, by pixel and through an outside Python checker. Loads go through load(), which
 * attaches listeners, starts the load and drains a virtual main loop, so a test reads a finished
 * result without waiting. The photo tests share one temporary folder, filled by a script before
 * the first of them runs. The symbol, transpose and refusal tests build their input in memory and
 * need no folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "media/device/QKExifHandler.h"
#include "media/device/QKInnerExifLoader.h"
#include "neb/resource/DisplayLoaderInfo.h"
#include "support/TempDir.h"

namespace media::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode. A file that can't be opened gives an empty array here, not
// an error, so a missing fixture only shows later, in the load.
std::shared_ptr<aeris::ByteArray> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bytes = std::make_shared<aeris::ByteArray>();
    bytes->writeBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    // Rewound so that a reader starts at the first byte and not where the write left the position.
    bytes->setPosition(0);
    return bytes;
}

// A literal passed here becomes a std::string that ends at its first zero byte, so test data given
// this way must not contain one.
std::shared_ptr<aeris::ByteArray> textBytes(const std::string& text) {
    auto bytes = std::make_shared<aeris::ByteArray>();
    bytes->writeBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    bytes->setPosition(0);
    return bytes;
}

// The loader after its load has ended, and whether the end was a picture.
struct Loaded {
    std::shared_ptr<convert::exif::ExifLoader> loader;
    // Kept apart from `failed` so that a load which reports neither event can be told from one
    // that ended in an error.
    bool complete = false;
    bool failed = false;
    // Gives null when the loader's content is not a Bitmap. Tests assert `complete` before they
    // use the result.
    std::shared_ptr<aeris::BitmapData> bitmap() const {
        auto shown = std::dynamic_pointer_cast<aeris::Bitmap>(loader->content());
        return shown ? shown->bitmapData() : nullptr;
    }
};

// Takes the loader as an argument so that a test can set it up first, with a wanted size or as the
// refusing subclass.
Loaded load(aeris::MainLoop& loop, const std::shared_ptr<aeris::ByteArray>& bytes,
            std::shared_ptr<convert::exif::ExifLoader> loader) {
    Loaded result{std::move(loader)};
    auto info = result.loader->contentLoaderInfo();
    // Both listeners are attached before loadBytes, so an event sent during that very call is
    // caught too.
    info->addEventListener(aeris::Event::COMPLETE, [&result](const aeris::EventPtr&) { result.complete = true; });
    info->addEventListener(aeris::IOErrorEvent::IO_ERROR, [&result](const aeris::EventPtr&) { result.failed = true; });
    result.loader->loadBytes(bytes);
    // The flags are filled while the loop drains; they mean nothing before this returns.
    loop.runUntilIdle();
    return result;
}

// One fixture folder for the suite: the 3000 x 2000 photo tagged by exiftool and
// Pillow's upright pictures of it.
class QKExifHandlerTest : public ::testing::Test {
protected:
    // Runs once for all tests of the suite, since making the pictures in a separate process is the
    // costly part. The script has to exit with 0.
    static void SetUpTestSuite() {
        folder_ = new lumora::test::TempDir();
        const std::string script = (lumora::test::sourceDir() / "tests/media/device/exif_fixture.py").string();
        ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " '" + folder_->path().string() + "'").c_str()), 0);
    }
    // fixture() dereferences folder_, so no test code may ask for a path after this.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path fixture(const std::string& name) { return folder_->path() / name; }

    // Each call makes a new loader, so no picture or tag carries over from an earlier load.
    Loaded loadFixture(const std::string& name) {
        return load(*scope_.loop(), fileBytes(fixture(name)), convert::exif::ExifLoader::create());
    }

    // Every test gets its own loop and class state. Members are destroyed in reverse order, so the
    // class state goes before the loop.
    aeris::MainLoop::Scope scope_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
    static inline lumora::test::TempDir* folder_ = nullptr;
};

// Our upright pictures go to Pillow (exif_check.py) to be judged.
TEST_F(QKExifHandlerTest, EachTagTurnsThePhotoAsPillowDoesByAPermutationOfTheUntaggedDecode) {
    // The raw dumps have no header, so each picture's width and height travel in this map, written
    // to ours.json below.
    aeris::Value sizes = aeris::Value::map();
    auto keep = [&](const std::string& name, const aeris::BitmapData& bitmap) {
        // Written row by row with 4 bytes a pixel, which keeps any padding between rows in memory
        // out of the file. The stream closes when the lambda returns, so the dump is complete
        // before the checker starts.
        std::ofstream out(fixture("ours-" + name + ".raw"), std::ios::binary);
        for (int y = 0; y < bitmap.height(); ++y)
            out.write(reinterpret_cast<const char*>(bitmap.row(y)), std::streamsize(bitmap.width()) * 4);
        sizes.set(name, aeris::Value::array({bitmap.width(), bitmap.height()}));
    };
    Loaded untagged = loadFixture("none.jpg");
    ASSERT_TRUE(untagged.complete);
    keep("none", *untagged.bitmap());
    std::string tags;
    // Starts at 2 because tag 1 hands back the source itself, which the ASSERT_NE below would
    // reject.
    for (int tag = 2; tag <= 8; ++tag) {
        SCOPED_TRACE("tag " + std::to_string(tag));
        Loaded tagged = loadFixture("t" + std::to_string(tag) + ".jpg");
        ASSERT_TRUE(tagged.complete);
        // This handle keeps the object alive after the turn, so that disposed() can still be asked
        // once the flag has released the pixels.
        auto source = tagged.bitmap();
        QKExifHandler handler(tagged.loader);
        EXPECT_EQ(handler.get_orientation(), QKExifHandler::symbolFromNumericOrientation(tag));
        auto upright = handler.createBitmapWithCorrectOrientation(source, true);
        ASSERT_NE(upright, source);
        EXPECT_TRUE(source->disposed());
        keep("t" + std::to_string(tag), *upright);
        tags += " " + std::to_string(tag);
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script reads it.
    std::ofstream(fixture("ours.json")) << aeris::JSON::stringify(sizes);
    const std::string script = (lumora::test::sourceDir() / "tests/media/device/exif_check.py").string();
    // The checker gets the folder and then the tags turned, " 2 3 4 5 6 7 8"; an exit code other
    // than 0 fails the test.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script + " '" + folder_->path().string() + "'" + tags).c_str()), 0);
}

TEST_F(QKExifHandlerTest, TagSixPutsTheBottomLeftPixelTopLeftAndKeepsTheSourceWithoutTheFlag) {
    Loaded tagged = loadFixture("t6.jpg");
    ASSERT_TRUE(tagged.complete);
    auto source = tagged.bitmap();
    QKExifHandler handler(tagged.loader);
    auto upright = handler.createBitmapWithCorrectOrientation(source, false);
    // The pixel checks below still read the source, so it must survive the turn.
    EXPECT_FALSE(source->disposed());
    ASSERT_EQ(upright->width(), 2000);
    ASSERT_EQ(upright->height(), 3000);
    // A quarter turn clockwise of the 3000 x 2000 photo: upright (x, y) comes from source (y, 1999
    // - x). So (0, 0) reads (0, 1999), and the far corner (1999, 2999) reads (2999, 0).
    EXPECT_EQ(upright->getPixel32(0, 0), source->getPixel32(0, 1999));
    EXPECT_EQ(upright->getPixel32(1999, 2999), source->getPixel32(2999, 0));
}

// Covers the tag that needs no turn, the numbers just outside 1 to 8, and no tag at all.
TEST_F(QKExifHandlerTest, TopLeftUnknownAndMissingTagsGiveTheVerySameBitmapUndisposed) {
    struct Case {
        const char* file;
        const char* orientation;
    };
    for (const Case& c : {Case{"t1.jpg", QKExifHandler::EXIF_ORIENTATION_TOP_LEFT},
                          Case{"t0.jpg", QKExifHandler::EXIF_ORIENTATION_UNKNOWN},
                          Case{"t9.jpg", QKExifHandler::EXIF_ORIENTATION_UNKNOWN},
                          Case{"none.jpg", QKExifHandler::EXIF_ORIENTATION_UNKNOWN}}) {
        SCOPED_TRACE(c.file);
        Loaded loaded = loadFixture(c.file);
        ASSERT_TRUE(loaded.complete);
        QKExifHandler handler(loaded.loader);
        EXPECT_EQ(handler.get_orientation(), c.orientation);
        auto source = loaded.bitmap();
        // The dispose flag is set on purpose: with nothing to turn, the result is the source, and
        // obeying the flag would hand the caller a dead bitmap.
        EXPECT_EQ(handler.createBitmapWithCorrectOrientation(source, true), source);
        EXPECT_FALSE(source->disposed());
    }
}

TEST_F(QKExifHandlerTest, AnOrientationStoredAsTextIsRead) {
    Loaded loaded = loadFixture("text6.jpg");
    ASSERT_TRUE(loaded.complete);
    EXPECT_EQ(QKExifHandler(loaded.loader).get_orientation(), QKExifHandler::EXIF_ORIENTATION_RIGHT_TOP);
}

// Too large for a bitmap: decoded at the largest eighth that fits (6/8), then turned.
TEST_F(QKExifHandlerTest, APhotoLargerThanABitmapDecodesAtAScaleThatFits) {
    Loaded loaded = loadFixture("big6.jpg");
    ASSERT_TRUE(loaded.complete);
    auto source = loaded.bitmap();
    // 4500 is 6/8 of 6000, so the stored photo is 6000 x 4000. The next step up, 7/8, would be
    // 5250 x 3500.
    EXPECT_EQ(source->width(), 4500);
    EXPECT_EQ(source->height(), 3000);
    auto upright = QKExifHandler(loaded.loader).createBitmapWithCorrectOrientation(source);
    EXPECT_EQ(upright->width(), 3000);
    EXPECT_EQ(upright->height(), 4500);
    // Wanted 2048 on the longer side: the smallest eighth still as long, 3/8.
    auto wanting = convert::exif::ExifLoader::create();
    // Has to be set before the load, as it decides the decoding scale. 3/8 of 6000 is 2250, still
    // at least 2048, while 2/8 would give only 1500.
    wanting->setWantedLongerSide(2048);
    Loaded small = load(*scope_.loop(), fileBytes(fixture("big6.jpg")), wanting);
    ASSERT_TRUE(small.complete);
    EXPECT_EQ(small.bitmap()->width(), 2250);
    EXPECT_EQ(small.bitmap()->height(), 1500);
    // A side already below the wanted one keeps the whole picture.
    auto whole = convert::exif::ExifLoader::create();
    // The photo's longer side is 3000, below 4096, and the decoder must not enlarge it.
    whole->setWantedLongerSide(4096);
    Loaded full = load(*scope_.loop(), fileBytes(fixture("none.jpg")), whole);
    EXPECT_EQ(full.bitmap()->width(), 3000);
}

TEST(QKExifHandlerSymbols, OnlyWholeNumbersOneToEightHaveSymbols) {
    // Fractions are not rounded: 2.5 is unknown, not 2 or 3.
    for (double n : {0.0, 2.5, 9.0, -1.0}) EXPECT_EQ(QKExifHandler::symbolFromNumericOrientation(n), QKExifHandler::EXIF_ORIENTATION_UNKNOWN);
    EXPECT_EQ(QKExifHandler::symbolFromNumericOrientation(5), QKExifHandler::EXIF_ORIENTATION_LEFT_TOP);
    // A handler without a loader is allowed and answers as if there were no tag.
    EXPECT_EQ(QKExifHandler(nullptr).get_orientation(), QKExifHandler::EXIF_ORIENTATION_UNKNOWN);
}

TEST(QKExifHandlerTranspose, LeftTopIsTheTransposeExactly) {
    auto source = std::make_shared<aeris::BitmapData>(5, 3, false, 0);
    // Each pixel's colour holds its own position, y * 16 + x, which is unique because x stays
    // below 16: (4, 2) becomes 0x24. The unequal sides make a mix-up of width and height show.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) source->setPixel32(x, y, 0xFF000000u | std::uint32_t(y * 16 + x));
    auto upright = QKExifHandler::orient(source, QKExifHandler::EXIF_ORIENTATION_LEFT_TOP, false);
    ASSERT_EQ(upright->width(), 3);
    ASSERT_EQ(upright->height(), 5);
    // Column and row swap with no mirroring, so upright (2, 4) must equal source (4, 2).
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(upright->getPixel32(i, j), source->getPixel32(j, i)) << i << "," << j;
}

// The movie format's bytes are refused, and the load still ends (with an error); every
// picture format and unknown data pass.
TEST(QKInnerExifLoaderTest, RefusesMovieBytesWithAnErrorAndLetsEverythingElseThrough) {
    aeris::MainLoop::Scope scope(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope state;
    // Only asked for its verdict on bytes; the full loads below each get a loader of their own.
    auto loader = QKInnerExifLoader::create();
    for (const char* cmf : {"FWS\x0a rest", "CWS\x0a rest"}) {
        EXPECT_FALSE(loader->letBytesLoad(*textBytes(cmf)));
        // The verdict alone doesn't show what a caller sees, so the same bytes also go through a
        // whole load. It must end in the error event, without a complete event or Exif data.
        Loaded refused = load(*scope.loop(), textBytes(cmf), QKInnerExifLoader::create());
        EXPECT_TRUE(refused.failed);
        EXPECT_FALSE(refused.complete);
        EXPECT_FALSE(refused.loader->exif());
    }
    // These are only opening bytes, not whole pictures, so the filter is asked directly and no
    // load is run.
    for (const char* other : {"\xFF\xD8\xFF\xE0", "\x89PNG\r\n\x1A\n", "GIF89a", "BM....", "plain text"})
        EXPECT_TRUE(loader->letBytesLoad(*textBytes(other))) << other;
}

}  // namespace
}  // namespace media::test
