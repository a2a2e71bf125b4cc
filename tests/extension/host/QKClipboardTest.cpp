/*
 * Exercises the clipboard helpers against three kinds of storage: the shared general clipboard, a
 * pasteboard facade, and an image file in a temp-file bag. For Android images the file holds the
 * pixels, while the shared object "ClipboardData" remembers the file's path, so both have to agree
 * before an image is found. The facade and the bag are installed through scope objects rather than
 * passed in, and a scope has to be alive while the helper is used. The last test plants bad paths
 * and bad file contents to pin down what the helper refuses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "extension/QKExtensionWrapper.h"
#include "support/TempDir.h"
#include "utils/QKClipboard.h"
#include "utils/QKTempFileBag.h"

using aeris::ClipboardFormats;
using utils::QKClipboard;
using utils::QKClipboardAndroid;
using utils::QKClipboardIOS;
namespace fs = std::filesystem;

namespace {

// A pasteboard facade: pasteboards by name and kind, with or without the "utils" context.
class FakePasteboards : public extension::QKExtensionWrapper {
public:
    bool available = true;
    std::map<std::pair<std::string, std::string>, aeris::Value> boards;

    // Switching available off leaves the boards as they are, so a test can tell a write that was
    // dropped from content that was erased.
    bool isAvailable(const std::string& name) override { return available && name == "utils"; }
    bool clipboardHasFormat(const std::string& clipboard, const std::string& format) override {
        return boards.contains({clipboard, format});
    }
    void clipboardSetFormatData(const std::string& clipboard, const std::string& format,
                                const aeris::Value& data) override {
        boards[{clipboard, format}] = data;
    }
    aeris::Value clipboardGetFormatData(const std::string& clipboard, const std::string& format) override {
        // Uses find rather than the index operator, which would insert an empty entry and make
        // clipboardHasFormat answer true after a mere read.
        const auto it = boards.find({clipboard, format});
        return it == boards.end() ? aeris::Value(nullptr) : it->second;
    }
};

struct ClipboardFixture : ::testing::Test {
    // The loop and the class state are declared first, so they exist when the constructor body
    // sets the storage path and still exist when the destructor body clears the clipboard.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    lumora::test::TempDir dir;

    ClipboardFixture() {
        aeris::File::setApplicationStoragePath(dir.path() / "storage");
        aeris::Clipboard::generalClipboard()->clear();
    }
    ~ClipboardFixture() override { aeris::Clipboard::generalClipboard()->clear(); }
};

}  // namespace

TEST_F(ClipboardFixture, GeneralClipboardTextAndImages) {
    auto clipboard = QKClipboard::makeForOS("NEBOSLinux");
    EXPECT_EQ(clipboard->className(), "QKClipboard");
    EXPECT_FALSE(clipboard->hasText());
    const auto general = aeris::Clipboard::generalClipboard();
    // hasText is wider than getText: HTML or a URL alone counts as text, yet getText then gives
    // nullopt, so a caller must handle nullopt even after a true hasText. Clearing in each pass
    // keeps the URL case from passing on the HTML left before it.
    for (const char* format : {ClipboardFormats::HTML_FORMAT, ClipboardFormats::URL_FORMAT}) {
        general->clear();
        general->setData(format, "<b>x</b>");
        EXPECT_TRUE(clipboard->hasText()) << format;
        EXPECT_EQ(clipboard->getText(), std::nullopt) << format;
    }
    clipboard->setText("copied words");
    EXPECT_EQ(clipboard->getText(), "copied words");

    EXPECT_FALSE(clipboard->hasImage());
    auto bitmap = std::make_shared<aeris::BitmapData>(3, 2, true, 0x80FF0000);
    clipboard->setImage(bitmap);
    EXPECT_TRUE(clipboard->hasImage());
    // Compares pointers, so the very same bitmap object has to come back, not an equal copy.
    EXPECT_EQ(clipboard->getImage(), bitmap);

    // The plain helper drops binary data without an error; the iOS helper below stores it.
    clipboard->setBinary(std::make_shared<aeris::ByteArray>(std::string_view("ab")));
    EXPECT_FALSE(clipboard->hasBinary());
    EXPECT_EQ(clipboard->getBinary(), nullptr);
}

TEST_F(ClipboardFixture, PasteboardThroughTheFacade) {
    auto fake = std::make_shared<FakePasteboards>();
    extension::QKExtensionWrapper::InstanceScope scope(fake);
    // makeForOS returns the base type, so the cast also checks which class was chosen: another
    // class would give null, and the assertion stops the test before it is dereferenced.
    auto clipboard = std::dynamic_pointer_cast<QKClipboardIOS>(QKClipboard::makeForOS("NEBOSIOS"));
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(clipboard->clipboardName(), "general");
    clipboard->setText("hello");
    EXPECT_TRUE(clipboard->hasText());
    EXPECT_EQ(clipboard->getText(), "hello");
    // Planted directly in the board, the number sits under the text format but is not turned into
    // "42".
    fake->boards[{"general", "text"}] = 42;
    EXPECT_EQ(clipboard->getText(), std::nullopt);  // anything but a string

    auto bytes = std::make_shared<aeris::ByteArray>(std::string_view("payload"));
    clipboard->setBinary(bytes);
    // The source is left at position 5 of 7, yet the bytes handed back start at 0, so a reader
    // gets the whole payload.
    bytes->setPosition(5);
    EXPECT_EQ(clipboard->getBinary()->position(), 0u);
    fake->boards[{"general", "image"}] = "not a bitmap";
    EXPECT_EQ(clipboard->getImage(), nullptr);

    // The name is half of the board's key, so text stored under "general" cannot be seen from
    // "mine".
    clipboard->set_clipboardName("mine");
    EXPECT_FALSE(clipboard->hasText());
    fake->available = false;
    clipboard->setText("ignored");
    EXPECT_FALSE(clipboard->hasText());
    // Looks into the map itself, because hasText would be false here whether or not the write had
    // gone through.
    EXPECT_FALSE(fake->boards.contains({"mine", "text"}));
    EXPECT_EQ(QKClipboardIOS("mine").getText(), std::nullopt);
}

TEST_F(ClipboardFixture, AndroidImagesLiveInOneFileOfTheBag) {
    auto bag = utils::QKTempFileBag::create(dir.path().string());
    utils::QKTempFileBag::InstanceScope useBag(bag);
    auto clipboard = std::make_shared<QKClipboardAndroid>();
    EXPECT_FALSE(clipboard->hasImage());
    EXPECT_EQ(clipboard->getImage(), nullptr);

    auto pixel = std::make_shared<aeris::BitmapData>(1, 1, true, 0xFF336699);
    clipboard->setImage(pixel);
    const std::string path = aeris::SharedObject::getLocal("ClipboardData")->data()["imageFilePath"].asString();
    EXPECT_EQ(fs::file_size(path), 12u);  // 8 header bytes and one pixel
    EXPECT_EQ(clipboard->getImage()->getPixel32(0, 0), 0xFF336699u);

    auto wide = std::make_shared<aeris::BitmapData>(5, 3, true, 0x7F00FF00);
    // This image needs 8 + 5 × 3 × 4 = 68 bytes in place of 12, so keeping the same path means the
    // old file is rewritten at a new length. Pixel (4, 2) is the last one stored.
    clipboard->setImage(wide);
    EXPECT_EQ(aeris::SharedObject::getLocal("ClipboardData")->data()["imageFilePath"].asString(), path);
    const auto pasted = clipboard->getImage();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->width(), 5);
    EXPECT_EQ(pasted->getPixel32(4, 2), wide->getPixel32(4, 2));

    // Emptying the bag removes the file but not the remembered path, so hasImage has to look at
    // the file as well.
    bag->deleteContents();
    EXPECT_FALSE(clipboard->hasImage());
    EXPECT_EQ(aeris::SharedObject::getLocal("ClipboardData")->data()["imageFilePath"].asString(), path);
    clipboard->setImage(pixel);
    EXPECT_TRUE(clipboard->hasImage());
}

TEST_F(ClipboardFixture, AndroidStoredPathsAndSizesAreChecked) {
    auto bag = utils::QKTempFileBag::create(dir.path().string());
    utils::QKTempFileBag::InstanceScope useBag(bag);
    auto clipboard = std::make_shared<QKClipboardAndroid>();
    // A reference to the live data, not a copy: the path set here is the one the helper reads, and
    // the path it stores later is visible through the same name.
    auto& data = aeris::SharedObject::getLocal("ClipboardData")->data();

    // A path outside the bag is neither read nor overwritten.
    const auto foreign = dir.write("notes.txt", std::string("\0\0\0\1\0\0\0\1abcd", 12));
    // The file's content is a well-formed 1 × 1 image, 8 header bytes and 4 pixel bytes, so its
    // location is the one reason to refuse it.
    data.set("imageFilePath", foreign.string());
    EXPECT_FALSE(clipboard->hasImage());
    EXPECT_EQ(clipboard->getImage(), nullptr);
    // A 2 × 2 image would take 24 bytes; the foreign file staying at 12 shows that the helper
    // chose a path of its own.
    clipboard->setImage(std::make_shared<aeris::BitmapData>(2, 2, true, 0));
    EXPECT_EQ(fs::file_size(foreign), 12u);
    const std::string own = data["imageFilePath"].asString();
    EXPECT_NE(own, foreign.string());

    // Inside the bag, a header that does not match the file's length gives no image.
    const auto write = [&](const std::string& bytes) {
        std::ofstream(own, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<long>(bytes.size()));
    };
    // Read high byte first, the first header asks for 8 + 16 = 24 bytes, the second is cut short,
    // and the fourth has a width of -1 if signed. The third, 0x7FFFFFFF squared times 4, wraps to
    // 4 in 32 bits, and 8 + 4 would match the 12 bytes. The lengths are explicit because of the
    // zero bytes, and "abcd" stands apart because its letters would extend the hex escape.
    for (const std::string& bytes : {std::string("\0\0\0\2\0\0\0\2abcd", 12), std::string("\0\0\0", 3),
                                     std::string("\x7F\xFF\xFF\xFF\x7F\xFF\xFF\xFF"
                                                 "abcd",
                                                 12),
                                     std::string("\xFF\xFF\xFF\xFF\0\0\0\1"
                                                 "abcd",
                                                 12)}) {
        write(bytes);
        EXPECT_EQ(clipboard->getImage(), nullptr) << bytes.size();
    }
    // A link inside the bag to a file elsewhere is not followed.
    fs::remove(own);
    // The old file has to go first, since a link cannot be created over an existing name. The
    // link's own path is in the bag, so checking the stored text alone would let it through.
    fs::create_symlink(foreign, own);
    EXPECT_EQ(clipboard->getImage(), nullptr);
    EXPECT_EQ(clipboard->bitmapDataToFile(nullptr, own), nullptr);
}
