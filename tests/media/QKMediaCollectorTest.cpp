// The media collector: thumbnail sizes, a drop stored as two packages (data first) and
// listed after a restart, hostile or cut packages listed without a thumbnail, and drags
// that are not this application's own refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MediaTestSource.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "media/QKMediaCollector.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "support/TempDir.h"
#include "utils/QKPackage.h"

namespace media::test {
namespace {

// Every collector a test makes opens the same temporary folder, so a later one finds the files an
// earlier one left.
class MediaCollectorTest : public ::testing::Test {
protected:
    std::shared_ptr<QKMediaCollector> collector() {
        auto c = neb::NEBObject::create<QKMediaCollector>();
        c->openCaches(dir.path());
        return c;
    }
    static std::shared_ptr<aeris::BitmapData> picture(int w, int h) {
        // Starts opaque black, then varies red by column and green by row, each wrapped at 256:
        // pixel (7, 2) gets red 280 % 256 = 24 and green 120.
        auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0xFF000000);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b->setPixel32(x, y, 0xFF000000 | (x * 40 % 256) << 16 | (y * 60 % 256) << 8);
        return b;
    }
    // Writes straight into the thumbnail folder, which must exist by then, so a collector has to
    // be opened first. The temporary stream closes at the end of the statement, so the file is
    // complete on return.
    void writeThumbnail(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path() / QKMediaCollector::THUMBNAIL_FOLDER / name, std::ios::binary) << bytes;
    }
    // The size in the XML and the number of pixel bytes are independent, which lets a test build a
    // package whose two parts disagree.
    static std::string package(int w, int h, std::size_t pixelBytes) {
        auto p = utils::QKPackage::createPackage();
        auto xml = aeris::XML::parse("<bitmap />");
        xml.setAttribute("width", std::to_string(w));
        xml.setAttribute("height", std::to_string(h));
        p->addXMLData("mainXML", xml);
        auto pixels = std::make_shared<aeris::ByteArray>();
        for (std::size_t i = 0; i < pixelBytes; ++i) pixels->writeByte(0xFF);
        p->addData("binary", pixels);
        auto bytes = p->createByteArray();
        // The explicit length keeps zero bytes that would otherwise end the string.
        return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length());
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    lumora::test::TempDir dir;
};

// The shorter side is scaled to 150 and the longer one follows, up to 4096. For 3000x2000 the
// factor is 150 / 2000 = 0.075, giving 225x150; 100x50 is enlarged to 300x150; 4000x2 would give
// 300000x150, so its width stops at 4096. A zero side returns false.
TEST_F(MediaCollectorTest, ThumbnailsTakeAShorterSideOf150WithinBounds) {
    struct Case {
        int w, h, tw, th;
        bool stored;
    } cases[] = {
        {3000, 2000, 225, 150, true}, {100, 50, 300, 150, true}, {4000, 2, 4096, 150, true},
        {2, 4000, 150, 4096, true},   {0, 50, 0, 0, false},      {50, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        int tw = 0, th = 0;
        EXPECT_EQ(QKMediaCollector::thumbnailSize(c.w, c.h, tw, th), c.stored) << c.w << "x" << c.h;
        if (!c.stored) continue;
        EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
    }
}

TEST_F(MediaCollectorTest, ADroppedPictureIsStoredAsTwoPackagesAndListedAfterARestart) {
    auto first = collector();
    auto source = neb::NEBObject::create<TestSource>();
    // The finished load is imitated by sending its reply straight to the collector, so no source
    // has to fetch anything.
    auto reply = std::make_shared<neb::NEBStateMessage>("importImage", first, QKMediaHandler::IMAGE_LOADED);
    reply->set_data(aeris::Value::map({{"bitmapData", aeris::Value(picture(300, 200))}}));
    EXPECT_TRUE(reply->send());
    ASSERT_EQ(first->get_itemList().size(), 1u);
    const auto item = first->get_itemList()[0];
    EXPECT_EQ(item.dataFile.filename(), item.thumbnailFile.filename()) << "one name in both folders";
    EXPECT_TRUE(std::filesystem::exists(item.dataFile));
    // Equal times pass as well, because two quick writes can get the same stamp on a coarse file
    // clock.
    EXPECT_LE(std::filesystem::last_write_time(item.dataFile), std::filesystem::last_write_time(item.thumbnailFile))
        << "the data file is written first";

    auto error = std::make_shared<neb::NEBStateMessage>("importImage", first, QKMediaHandler::IMAGE_ERROR);
    error->send();
    EXPECT_EQ(first->get_itemList().size(), 1u) << "a failed load stores nothing";

    // With class-level state reset, the second collector has to build its list from the files on
    // disk.
    aeris::ClassState::resetAll();  // a new start
    auto again = collector();
    ASSERT_EQ(again->get_itemList().size(), 1u);
    auto thumb = again->get_itemList()[0].thumbnailBitmapData;
    ASSERT_TRUE(thumb);
    // The 300x200 picture is scaled by 150 / 200 = 0.75, hence 225x150.
    EXPECT_EQ(thumb->width(), 225);
    EXPECT_EQ(thumb->height(), 150);
    auto full = readFile(again->get_itemList()[0].dataFile);
    auto bytes = std::make_shared<aeris::ByteArray>();
    bytes->writeBytes(std::span(reinterpret_cast<const std::uint8_t*>(full.data()), full.size()));
    // The package is read from the current position, so the buffer is rewound after the write.
    bytes->setPosition(0);
    auto package = utils::QKPackage::createPackage(bytes);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->getXMLData("mainXML").attribute("width"), "300");
    // Four bytes per pixel, 240000 in all: the data file holds the full picture, not the
    // thumbnail.
    EXPECT_EQ(package->getData("binary")->length(), 300u * 200u * 4u);
}

TEST_F(MediaCollectorTest, HostileOrCutPackagesGetNoThumbnail) {
    // Called only for its effect on disk: the thumbnail folder has to be there before files are
    // written into it.
    collector();
    // 40 x 30 x 4 = 4800 bytes, exactly what the stated size needs; the next package is one byte
    // short.
    const std::string good = package(40, 30, 4800);
    writeThumbnail("a-good", good);
    writeThumbnail("b-short", package(40, 30, 4799));
    // The byte count matches, 5000 x 1 x 4 = 20000, so only the width can be the reason for
    // refusal. The zero-width package below is consistent in the same way.
    writeThumbnail("c-huge", package(5000, 1, 20000));
    writeThumbnail("d-zero", package(0, 30, 0));
    writeThumbnail("e-cut", good.substr(0, good.size() / 2));
    writeThumbnail("f-text", "not a package");
    auto c = collector();
    // Unreadable packages still count as items. The letter prefixes put the good one at index 0,
    // which the checks below rely on.
    ASSERT_EQ(c->get_itemList().size(), 6u);
    ASSERT_TRUE(c->get_itemList()[0].thumbnailBitmapData);
    EXPECT_EQ(c->get_itemList()[0].thumbnailBitmapData->width(), 40);
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_FALSE(c->get_itemList()[i].thumbnailBitmapData) << c->get_itemList()[i].name;
}

TEST_F(MediaCollectorTest, OnlyDragsOfTheApplicationsOwnSourcesAreTaken) {
    auto c = collector();
    auto own = neb::NEBObject::create<TestSource>();
    auto foreign = std::make_shared<TestSource>();  // never constructed by the framework: not registered
    struct Case {
        const char* what;
        std::string text;
        std::shared_ptr<neb::NEBObject> target;
        bool taken;
    } cases[] = {
        {"own source", "token", own, true},
        {"another text", "tokens", own, false},
        {"an object that is no registered source", "token", foreign, false},
        {"no source", "token", nullptr, false},
    };
    for (const auto& c2 : cases) {
        auto drag = std::make_shared<neb::NEBDragMessage>(nullptr);
        drag->get_clipboard()->setData(neb::NEBClipboard::FORMAT_TEXT, c2.text, neb::NEBClipboard::CORE_TYPE_TEXT);
        // The image info is the same in every case, so only the text and the target decide the
        // outcome.
        drag->get_clipboard()->setData("imageInfo", item("p", "image/png"));
        // Without a source the "target" entry is left out altogether instead of being set to null.
        if (c2.target) drag->get_clipboard()->setData("target", aeris::Value(c2.target));
        EXPECT_EQ(c->dragMessageAccept(drag), c2.taken) << c2.what;
        // The drop is tried even after a refused accept, so it has to reach the same decision by
        // itself.
        EXPECT_EQ(c->dragMessageDrop(drag), c2.taken) << c2.what;
    }
    own->cancel();  // the load the drop started
}

}  // namespace
}  // namespace media::test
