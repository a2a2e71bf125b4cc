/*
 * Sends load requests through the queue and pictures through the decoder, then checks who was
 * answered and with what. A request returns its loader at once, while the done and failed
 * functions run later from the event loop, so the queue tests collect answers in a vector and pump
 * the loop until the expected number is in. The order of answers is not fixed, so they are looked
 * up by label or target and not by position. The decoder test needs no loop: it calls decodeImage
 * directly and reads the reason from the thrown IOError.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "ResourceTestSupport.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/net/URLLoader.h"
#include "neb/resource/DisplayLoader.h"
#include "neb/resource/DisplayLoaderInfo.h"

namespace neb::test {
namespace {

using LoadManagerTest = ResourceRun;

// One answer as a callback saw it. The shared pointer keeps the event's target alive, so it can
// still be compared with a loader after the event is gone.
struct Outcome {
    std::string which;
    std::shared_ptr<aeris::Object> target;
    std::string text;
};

TEST_F(LoadManagerTest, EachRequestIsAnsweredOnceThroughItsOwnLoader) {
    writeFile("a.txt", "first");
    writeFile("b.bin", "second");
    std::vector<Outcome> outcomes;
    // Makes a callback that carries its own label. The label is copied, because the returned
    // function outlives the argument; outcomes is held by reference and has to outlive the loop
    // run.
    auto record = [&](const std::string& which) {
        return [&, which](const aeris::EventPtr& event) {
            outcomes.push_back({which, event->target(), errorText(event)});
        };
    };
    int progress = 0;
    auto queue = NEBLoadManager::get_instance();
    auto a = queue->addDataRequest("a.txt", record("a done"), record("a failed"));
    auto b = queue->addDataRequest("b.bin", record("b done"), record("b failed"), "binary",
                                   [&](const aeris::EventPtr&) { ++progress; });
    auto c = queue->addDataRequest("missing.txt", record("c done"), record("c failed"));
    EXPECT_EQ(queue->get_requests().size(), 3u) << "every request starts at once and stays listed";
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return outcomes.size() == 3; }));
    // The wait above stops at the third answer. Running on until idle gives a surplus answer the
    // chance to arrive, so the next count shows exactly one answer per request.
    loop->runUntilIdle();
    EXPECT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(queue->get_requests().empty());
    for (const auto& outcome : outcomes) {
        if (outcome.which == "a done") {
            EXPECT_EQ(outcome.target, a);
            EXPECT_EQ(a->text(), "first");
        } else if (outcome.which == "b done") {
            EXPECT_EQ(outcome.target, b);
            ASSERT_TRUE(b->bytes());
            EXPECT_EQ(b->bytes()->length(), 6u);
        } else {
            // The remaining labels end up here, so "a failed", "b failed" or "c done" would fail
            // this comparison.
            EXPECT_EQ(outcome.which, "c failed");
            EXPECT_EQ(outcome.target, c);
        }
    }
    EXPECT_GT(progress, 0) << "the progress function hears the loader directly";

    // A late event of an answered loader is not routed again.
    a->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::COMPLETE));
    EXPECT_EQ(outcomes.size(), 3u);
}

TEST_F(LoadManagerTest, PicturesByURLAndFromBytes) {
    writeFile("pic.png", pngBytes(3, 2));
    writeFile("notes.txt", "not a picture");
    std::vector<Outcome> outcomes;
    auto done = [&](const aeris::EventPtr& e) { outcomes.push_back({"done", e->target(), ""}); };
    auto failed = [&](const aeris::EventPtr& e) { outcomes.push_back({"failed", e->target(), errorText(e)}); };
    auto queue = NEBLoadManager::get_instance();
    auto byURL = queue->addCMFRequest("pic.png", done, failed);
    auto bytes = std::make_shared<aeris::ByteArray>(std::string_view(pngBytes(5, 4)));
    auto byBytes = queue->addCMFByteRequest(bytes, done, failed);
    auto notPicture = queue->addCMFRequest("notes.txt", done, failed);
    auto library =
        queue->addCMFByteRequest(std::make_shared<aeris::ByteArray>(std::string_view("CWS\x0a...")), done, failed);
    EXPECT_TRUE(outcomes.empty()) << "decoding never answers inside the request";
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return outcomes.size() == 4; }));

    // Picture events have the loader's contentLoaderInfo as target, not the loader itself. A
    // loader without an answer yields "none", which fails the label checks below.
    auto find = [&](const std::shared_ptr<DisplayLoader>& loader) {
        for (const auto& o : outcomes) {
            if (o.target == loader->contentLoaderInfo()) return o;
        }
        return Outcome{"none", nullptr, ""};
    };
    EXPECT_EQ(find(byURL).which, "done");
    auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(byURL->content());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->bitmapData()->width(), 3);
    EXPECT_EQ(bitmap->bitmapData()->getPixel32(1, 1), 0xFF336699u);
    EXPECT_EQ(byBytes->width(), 5);
    EXPECT_EQ(find(byBytes).which, "done");
    EXPECT_EQ(find(notPicture).which, "failed");
    EXPECT_NE(find(notPicture).text.find("notes.txt"), std::string::npos);
    EXPECT_EQ(find(library).which, "failed");
    EXPECT_NE(find(library).text.find("cannot be loaded"), std::string::npos);
}

// The PNG with its IHDR size replaced; the chunk's CRC is made to match, so only the
// size itself can be the reason for a refusal.
std::string pngSized(const std::string& png, std::uint32_t width, std::uint32_t height) {
    // Needs a whole PNG with IHDR as its first chunk: width sits in bytes 16 to 19 and height in
    // 20 to 23, high byte first. A width of 100000 is 0x000186A0 and is written as 00 01 86 A0.
    std::string out = png;
    for (int i = 0; i < 4; ++i) {
        out[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        out[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    // A chunk's CRC covers its type and data but not its length, so it runs over bytes 12 to 28
    // and is stored at 29 to 32.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(out.data() + 12), 17));  // "IHDR" and its 13 bytes
    for (int i = 0; i < 4; ++i) out[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return out;
}

TEST_F(LoadManagerTest, DecoderRefusesDamagedAndOversizedPictures) {
    const std::string good = pngBytes(2, 2);
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Twenty bytes end right after the width, in the middle of IHDR. 8192 by 4096 makes 33554432
    // pixels.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "PNG: the data ends early"},
        {"header only", good.substr(0, 20), "PNG: the data ends early"},
        {"too wide", pngSized(good, 100000, 100000), "larger than a bitmap may be"},
        // Each side allowed, the area not.
        {"too many pixels", pngSized(good, 8192, 4096), "larger than a bitmap may be"},
        {"empty", "", "no picture data"},
        {"text", "hello", "Not a picture format this runtime reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DisplayLoader::decodeImage(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
            // Reached when nothing was thrown. An exception of another type is not caught below
            // and fails the test as well.
            ADD_FAILURE() << "decoded";
        } catch (const aeris::IOError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
    // The unchanged picture has to decode, otherwise the refusals above would prove nothing about
    // the changes made to it.
    auto pixels = DisplayLoader::decodeImage(reinterpret_cast<const std::uint8_t*>(good.data()), good.size());
    EXPECT_EQ(pixels->width(), 2);
}

}  // namespace
}  // namespace neb::test
