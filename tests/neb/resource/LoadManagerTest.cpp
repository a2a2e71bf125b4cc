#include <gtest/gtest.h>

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

struct Outcome {
    std::string which;
    std::shared_ptr<aeris::Object> target;
    std::string text;
};

TEST_F(LoadManagerTest, EachRequestIsAnsweredOnceThroughItsOwnLoader) {
    writeFile("a.txt", "first");
    writeFile("b.bin", "second");
    std::vector<Outcome> outcomes;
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
    auto library = queue->addCMFByteRequest(std::make_shared<aeris::ByteArray>(std::string_view("CWS\x0a...")), done,
                                            failed);
    EXPECT_TRUE(outcomes.empty()) << "decoding never answers inside the request";
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return outcomes.size() == 4; }));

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

TEST_F(LoadManagerTest, DecoderRefusesDamagedAndOversizedPictures) {
    const std::string good = pngBytes(2, 2);
    std::string huge = good;
    // IHDR width and height: 100000 x 100000.
    for (int i : {16, 20}) {
        huge[i] = 0;
        huge[i + 1] = 0x01;
        huge[i + 2] = static_cast<char>(0x86);
        huge[i + 3] = static_cast<char>(0xA0);
    }
    std::string tooManyPixels = good;
    // 8192 x 4096: each side allowed, the area not.
    const unsigned char w[] = {0, 0, 0x20, 0}, h[] = {0, 0, 0x10, 0};
    for (int i = 0; i < 4; ++i) {
        tooManyPixels[16 + i] = static_cast<char>(w[i]);
        tooManyPixels[20 + i] = static_cast<char>(h[i]);
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "damaged PNG"},
        {"header only", good.substr(0, 20), "damaged PNG header"},
        {"too wide", huge, "larger than allowed"},
        {"too many pixels", tooManyPixels, "larger than allowed"},
        {"empty", "", "no picture data"},
        {"text", "hello", "not a picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DisplayLoader::decodeImage(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
            ADD_FAILURE() << "decoded";
        } catch (const aeris::IOError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
    auto pixels = DisplayLoader::decodeImage(reinterpret_cast<const std::uint8_t*>(good.data()), good.size());
    EXPECT_EQ(pixels->width(), 2);
}

}  // namespace
}  // namespace neb::test
