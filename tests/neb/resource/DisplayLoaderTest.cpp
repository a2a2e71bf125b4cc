// The picture loader: each format it reads, by URL and from bytes, and how a file it
// cannot read ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "ImageFiles.h"
#include "ResourceTestSupport.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/net/URLRequest.h"
#include "neb/resource/DisplayLoader.h"
#include "neb/resource/DisplayLoaderInfo.h"

namespace neb::test {
namespace {

using aeris::test::Bytes;
using aeris::test::Picture;

// Both colours are opaque ARGB. Their red parts, 0x33 and 0xF0, lie 189 apart, far beyond the JPEG
// tolerance of 3, so one can't pass for the other.
constexpr std::uint32_t TOP = 0xFF3366CC;
constexpr std::uint32_t BOTTOM = 0xFFF0E0D0;

// 16 × 16, the top half one colour and the bottom half another, so that a picture read
// upside down shows.
Picture halves() {
    Picture p{16, 16, {}};
    // The pixels run row by row: 128 of them are the first 8 rows of 16.
    for (int i = 0; i < 256; ++i) p.pixels.push_back(i < 128 ? TOP : BOTTOM);
    return p;
}

// The same picture as halves(), given as palette indices: 0 stands for TOP and 1 for BOTTOM, in
// the order of the colour list. The two functions have to change together, as one test compares
// both with the same colours.
Bytes gifOfHalves() {
    std::vector<std::uint8_t> indices;
    for (int i = 0; i < 256; ++i) indices.push_back(i < 128 ? 0 : 1);
    return aeris::test::writeGif(16, 16, 0, 0, 16, 16, indices, {TOP, BOTTOM}, -1, false);
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Compares the four 8-bit channels one at a time, alpha included. Both sides become int before the
// subtraction, so a negative difference does not wrap. A green of 0x69 against 0x66 differs by 3:
// it passes with a tolerance of 3 and fails with 2.
bool near(std::uint32_t got, std::uint32_t want, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
        if (std::abs(d) > tolerance) return false;
    }
    return true;
}

// What one load ended with.
struct Ending {
    int completes = 0;
    int errors = 0;
    std::string errorText;
};

class DisplayLoaderTest : public ResourceRun {
protected:
    // Makes a loader whose ending is counted. The listeners are attached before any load starts,
    // so an early event is not missed. They hold a reference to the caller's Ending, which must
    // therefore live as long as events can arrive.
    std::shared_ptr<DisplayLoader> watched(Ending& ending) {
        auto loader = DisplayLoader::create();
        loader->contentLoaderInfo()->addEventListener(aeris::Event::COMPLETE,
                                                      [&ending](const aeris::EventPtr&) { ++ending.completes; });
        loader->contentLoaderInfo()->addEventListener(aeris::IOErrorEvent::IO_ERROR,
                                                      [&ending](const aeris::EventPtr& event) {
                                                          ++ending.errors;
                                                          ending.errorText = errorText(event);
                                                      });
        return loader;
    }
    void waitFor(const Ending& ending) {
        // A failed ASSERT leaves only this helper and not the test that called it, so the tests
        // check the counts again themselves.
        ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return ending.completes + ending.errors > 0; }));
        // Nothing more may follow the one ending.
        loop->runUntilIdle();
    }
};

TEST_F(DisplayLoaderTest, ReadsEachPictureFormatByURLAndFromBytes) {
    const Picture picture = halves();
    struct Case {
        const char* file;
        Bytes bytes;
        int tolerance;       // JPEG is lossy
        const char* reason;  // for files that cannot be read
    };
    // Kept in a variable because it is used twice: whole as picture.jpg, and cut to its first half
    // as damaged.jpg, which still starts like a JPEG but lacks the rest of its data.
    const Bytes jpeg = aeris::test::writeJpeg(picture, aeris::test::JpegKind::Colour);
    const std::vector<Case> cases = {
        {"picture.png", aeris::test::writePng(picture, 6), 0, nullptr},
        {"picture.jpg", jpeg, 3, nullptr},
        {"picture.gif", gifOfHalves(), 0, nullptr},
        {"picture.bmp", aeris::test::writeBmp(picture, 24), 0, nullptr},
        {"damaged.jpg", Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2)), 0, "JPEG: "},
    };
    for (const Case& c : cases) {
        writeFile(c.file, text(c.bytes));
        // Both ways of loading must give the same result for the same bytes; only the source named
        // in an error differs.
        for (bool byURL : {true, false}) {
            SCOPED_TRACE(std::string(c.file) + (byURL ? " by URL" : " from bytes"));
            Ending ending;
            auto loader = watched(ending);
            if (byURL) {
                loader->load(c.file);
            } else {
                loader->loadBytes(std::make_shared<aeris::ByteArray>(std::string_view(text(c.bytes))));
            }
            waitFor(ending);
            if (c.reason) {
                EXPECT_EQ(ending.completes, 0);
                EXPECT_EQ(ending.errors, 1);
                const std::string source = byURL ? c.file : "bytes";
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test. For the damaged file it expects "Error #2124: damaged.jpg: JPEG: "
                // by URL, and "bytes" in place of the name otherwise. What follows the prefix is
                // left open.
                EXPECT_EQ(ending.errorText.rfind("Error #2124: " + source + ": " + c.reason, 0), 0u)
                    << ending.errorText;
                EXPECT_EQ(loader->content(), nullptr);
                continue;
            }
            // Fatal, because the checks below need the loaded content.
            ASSERT_EQ(ending.completes, 1) << ending.errorText;
            EXPECT_EQ(ending.errors, 0);
            auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(loader->content());
            ASSERT_TRUE(bitmap);
            EXPECT_EQ(bitmap->parent(), loader);
            auto pixels = bitmap->bitmapData();
            ASSERT_EQ(pixels->width(), 16);
            ASSERT_EQ(pixels->height(), 16);
            // One pixel from each half: the first of the top row and the last of the bottom row. A
            // picture read upside down would swap the two colours and fail both checks.
            EXPECT_TRUE(near(pixels->getPixel32(0, 0), TOP, c.tolerance)) << std::hex << pixels->getPixel32(0, 0);
            EXPECT_TRUE(near(pixels->getPixel32(15, 15), BOTTOM, c.tolerance))
                << std::hex << pixels->getPixel32(15, 15);
            // The total counts the bytes of the encoded file, not those of the decoded pixels.
            EXPECT_EQ(loader->contentLoaderInfo()->bytesTotal(), double(c.bytes.size()));
        }
    }
}

// Every event of a load by HTTP, in order, as "type" or "type status/loaded/total".
class DisplayLoaderHttpTest : public DisplayLoaderTest {
protected:
    // Adds a listener for each of six event types on top of the two counting ones, and writes a
    // line to the events list for each event. The list belongs to the fixture, so a test that
    // loads more than once has to clear it.
    std::shared_ptr<DisplayLoader> recorded(Ending& ending) {
        auto loader = watched(ending);
        auto info = loader->contentLoaderInfo();
        for (const char* type :
             {aeris::Event::OPEN, aeris::ProgressEvent::PROGRESS, aeris::HTTPStatusEvent::HTTP_STATUS,
              aeris::Event::INIT, aeris::Event::COMPLETE, aeris::IOErrorEvent::IO_ERROR}) {
            info->addEventListener(type, [this](const aeris::EventPtr& e) {
                std::string line = e->type();
                // The byte counts are doubles, which to_string would print with six decimals; as
                // long they read "progress 10/10". An event that is neither a progress nor a
                // status event stays a bare type.
                if (auto p = std::dynamic_pointer_cast<aeris::ProgressEvent>(e))
                    line += " " + std::to_string(long(p->bytesLoaded())) + "/" + std::to_string(long(p->bytesTotal()));
                if (auto h = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e))
                    line += " " + std::to_string(h->status());
                events.push_back(line);
            });
        }
        return loader;
    }
    lumora::test::HttpTestServer server;
    std::vector<std::string> events;
};

TEST_F(DisplayLoaderHttpTest, ASlowPictureSendsProgressThenStatusThenItsEnding) {
    const std::string png = text(aeris::test::writePng(halves(), 6));
    const long size = long(png.size());
    // Rounded down, as the expected counts are: a file of 100 bytes would report 33, then 66, then
    // 100.
    const long third = size / 3;
    // The 7 is the number that the release calls below pass to let the rest of this body go.
    server.serve("/slow.png", png, 7);
    Ending ending;
    auto loader = recorded(ending);
    loader->load(aeris::URLRequest(server.url("/slow.png")));

    auto progressCount = [this] {
        return std::count_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.rfind("progress", 0) == 0; });
    };
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return progressCount() >= 1; }));
    EXPECT_EQ(ending.completes + ending.errors, 0) << "nothing ends while the body is still coming";
    // Released only after the first progress event was seen. If the parts were let go together
    // they could arrive as one, and the count of progress events would vary from run to run.
    server.release(7, 1);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return progressCount() >= 2; }));
    server.release(7, 2);
    waitFor(ending);

    const std::string sizeText = std::to_string(size);
    // The order matters here, not just the set: the status is reported after the last progress
    // event, and init comes before complete.
    EXPECT_EQ(events, (std::vector<std::string>{"open", "progress " + std::to_string(third) + "/" + sizeText,
                                                "progress " + std::to_string(2 * third) + "/" + sizeText,
                                                "progress " + sizeText + "/" + sizeText, "httpStatus 200", "init",
                                                "complete"}));
    EXPECT_EQ(loader->contentLoaderInfo()->bytesLoaded(), double(size));
    ASSERT_TRUE(loader->content());
}

TEST_F(DisplayLoaderHttpTest, FailedLoadsEndWithOneIOErrorAfterTheStatus) {
    // These 18 bytes arrive with status 200 but are no picture, so the load fails in decoding and
    // not in transfer, despite the name ending in .png.
    server.serve("/words.png", "no picture in here");
    // Nothing listens on this port, so the connection fails. The load then reports status 0 and no
    // progress before its error.
    const int closed = lumora::test::closedPort();
    struct Case {
        std::string url;
        std::vector<std::string> want;
    } cases[] = {
        {server.url("/status?code=404"), {"open", "progress 10/10", "httpStatus 404", "ioError"}},
        {server.url("/words.png"), {"open", "progress 18/18", "httpStatus 200", "ioError"}},
        {"http://127.0.0.1:" + std::to_string(closed) + "/x.png", {"open", "httpStatus 0", "ioError"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The list is shared by the cases; without this the lines of the previous load would stand
        // before the new ones.
        events.clear();
        Ending ending;
        auto loader = recorded(ending);
        loader->load(aeris::URLRequest(c.url));
        waitFor(ending);
        EXPECT_EQ(events, c.want);
        EXPECT_EQ(ending.errorText.rfind("Error #2124: " + c.url + ": ", 0), 0u) << ending.errorText;
    }
}

}  // namespace
}  // namespace neb::test
