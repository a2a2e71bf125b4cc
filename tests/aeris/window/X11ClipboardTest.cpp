/*
 * Exchanges pictures, text, HTML, URLs and file lists between the runtime's general clipboard and
 * xclip, a separate program on the same X server. Two helpers from the base fixture give the two
 * directions: offer makes xclip the owner so that the general clipboard reads from it, and fetch
 * has xclip read what this process has set. X clipboard data stays with its owner and is handed
 * over on request, so the result of offer is kept in scope while the data is read. The large cases
 * check data sent in several pieces.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "SharedScreen.h"
#include "XclipRun.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/File.h"
#include "aeris/window/X11Clipboard.h"
#include "support/Picture.h"
#include "support/TempDir.h"

extern char** environ;

namespace aeris {
namespace {

using lumora::test::findProgram;

class X11ClipboardTest : public XclipTest {
protected:
    std::string startScreen(const std::string& xvfb) override { return sharedScreen(xvfb).display(); }
    // The base fixture is set up first, and only then is the general clipboard taken.
    void SetUp() override {
        XclipTest::SetUp();
        general = Clipboard::generalClipboard();
    }

    MainLoop::Scope loop{MainLoop::createVirtual()};
    std::shared_ptr<Clipboard> general;
};

// Takes pixels row by row as 0xAARRGGBB. The string is built from the byte range, so zero bytes
// inside the PNG do not cut it short.
std::string pngOf(int w, int h, const std::vector<uint32_t>& argb) {
    test::Bytes bytes = test::writePng(test::Picture{w, h, argb}, 6);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(X11ClipboardTest, APictureCopiedElsewherePastesAsABitmap) {
    auto run =
        offer("image/png", pngOf(3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF102030, 0xFFFFFFFF, 0xFF000000}));
    EXPECT_TRUE(general->hasFormat(ClipboardFormats::BITMAP_FORMAT));
    // Exactly one format: a picture must not also be announced as text or files.
    EXPECT_EQ(general->formats(), std::vector<std::string>{ClipboardFormats::BITMAP_FORMAT});
    auto bitmap = general->getData(ClipboardFormats::BITMAP_FORMAT).asObject<BitmapData>();
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width(), 3);
    ASSERT_EQ(bitmap->height(), 2);
    EXPECT_EQ(bitmap->getPixel32(0, 0), 0xFFFF0000u);
    EXPECT_EQ(bitmap->getPixel32(2, 0), 0xFF0000FFu);
    // The fourth entry of the list begins the second row, so this catches a wrong row length as
    // well as a wrong colour.
    EXPECT_EQ(bitmap->getPixel32(0, 1), 0xFF102030u);
    // A format that is not on offer gives a null value.
    EXPECT_TRUE(general->getData(ClipboardFormats::FILE_LIST_FORMAT).isNull());
}

TEST_F(X11ClipboardTest, ALargePictureArrivesInIncrements) {
    // Noise does not compress: well over the 1 MiB xclip sends in one piece.
    const int w = 700, h = 700;
    std::vector<uint32_t> pixels(size_t(w) * h);
    // A fixed seed makes the same noise on every run; the unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    for (auto& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits of the seed become the colour and alpha is full. Three noisy bytes for
        // each of 490,000 pixels come to about 1.47 million bytes, above the limit of 1,048,576.
        p = 0xFF000000u | (seed >> 8);
    }
    const std::string png = pngOf(w, h, pixels);
    // Guards the premise: a smaller file could arrive in one piece and the test would prove
    // nothing about increments.
    ASSERT_GT(png.size(), size_t(1) << 20);
    auto run = offer("image/png", png);
    auto bitmap = general->getData(ClipboardFormats::BITMAP_FORMAT).asObject<BitmapData>();
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width(), w);
    ASSERT_EQ(bitmap->height(), h);
    // First, second, middle and last pixel. Index 245,000 is x 0, y 350, and the last is x 699, y
    // 699, so a lost or shifted piece shows near the end.
    for (int i : {0, 1, w * h / 2, w * h - 1})
        EXPECT_EQ(bitmap->getPixel32(i % w, i / w), pixels[size_t(i)]) << "pixel " << i;
}

TEST_F(X11ClipboardTest, ABitmapCopiedHereIsReadElsewhereAsPNG) {
    auto bitmap = std::make_shared<BitmapData>(4, 3, true, 0xFF336699);
    bitmap->setPixel32(1, 1, 0xFFFF8800);
    ASSERT_TRUE(general->setData(ClipboardFormats::TEXT_FORMAT, Value("caption")));
    // Added beside the text, not in its place: both formats are read back below.
    ASSERT_TRUE(general->setData(ClipboardFormats::BITMAP_FORMAT, Value(std::static_pointer_cast<Object>(bitmap))));
    EXPECT_TRUE(ours->ownsClipboard());

    // TARGETS is the standard X request for the list of formats the owner can supply.
    std::string targets = fetch("TARGETS");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
    EXPECT_EQ(fetch("UTF8_STRING"), "caption");

    auto path = dir / "pasted.png";
    std::ofstream(path, std::ios::binary) << fetch("image/png");
    auto picture = lumora::test::readPNG(path.string());
    ASSERT_TRUE(picture) << "xclip got no PNG";
    ASSERT_EQ(picture->width, 4);
    ASSERT_EQ(picture->height, 3);
    EXPECT_EQ(picture->at(0, 0), 0x336699u);
    EXPECT_EQ(picture->at(1, 1), 0xFF8800u);

    // Another program copying something makes ours stale.
    auto run = offer("UTF8_STRING", "theirs");
    EXPECT_EQ(general->getData(ClipboardFormats::TEXT_FORMAT).asString(), "theirs");
    EXPECT_TRUE(general->getData(ClipboardFormats::BITMAP_FORMAT).isNull());
    EXPECT_FALSE(ours->ownsClipboard());
}

// Larger than one X request (16 MiB on the test server): handed out in increments both
// ways, byte for byte.
TEST_F(X11ClipboardTest, DataLargerThanOneRequestTravelsInIncrementsBothWays) {
    // A block of a prime length repeated: a piece lost, doubled or out of order shows.
    std::string block(4099, ' ');
    uint32_t seed = 7;
    for (char& c : block) {
        seed = seed * 1664525u + 1013904223u;
        // Picks a letter from the top byte of the seed, so the block is plain text without markup.
        c = static_cast<char>('a' + (seed >> 24) % 26);
    }
    std::string html = "<p>";
    // The loop passes 17 MiB by less than one block and the closing tag adds 4 bytes, so the
    // string never has to grow again.
    html.reserve((size_t(17) << 20) + block.size() + 8);
    while (html.size() < (size_t(17) << 20)) html += block;
    html += "</p>";
    ASSERT_TRUE(general->setData(ClipboardFormats::HTML_FORMAT, Value(html)));
    const std::string fetched = fetch("text/html");
    EXPECT_EQ(fetched.size(), html.size());
    // Compared as a bool, so a failure does not print two strings of 17 MiB each.
    EXPECT_TRUE(fetched == html) << "the pieces arrive whole and in order";

    auto run = offer("text/html", html);
    const Value pasted = general->getData(ClipboardFormats::HTML_FORMAT);
    ASSERT_TRUE(pasted.isString());
    EXPECT_EQ(pasted.asString().size(), html.size());
    EXPECT_TRUE(pasted.asString() == html);
}

TEST_F(X11ClipboardTest, FileListsTravelAsURIListsBothWays) {
    Value files = Value::array();
    files.push(std::make_shared<File>("/tmp/two words.txt"));
    files.push(std::make_shared<File>("/tmp/b.png"));
    ASSERT_TRUE(general->setData(ClipboardFormats::FILE_LIST_FORMAT, files));
    // The space is percent-encoded, and every entry ends in a carriage return and line feed, the
    // last one too.
    EXPECT_EQ(fetch("text/uri-list"), "file:///tmp/two%20words.txt\r\nfile:///tmp/b.png\r\n");

    auto run =
        offer("text/uri-list", "# copied\r\nfile:///srv/a%20b.txt\r\nhttps://example.org/x\r\nfile:///srv/c\r\n");
    Value pasted = general->getData(ClipboardFormats::FILE_LIST_FORMAT);
    ASSERT_TRUE(pasted.isArray());
    std::vector<std::string> paths;
    for (const Value& v : pasted.items()) paths.push_back(v.asObject<File>()->nativePath());
    EXPECT_EQ(paths, (std::vector<std::string>{"/srv/a b.txt", "/srv/c"}));
    EXPECT_TRUE(general->hasFormat(ClipboardFormats::FILE_LIST_FORMAT));
    EXPECT_FALSE(general->hasFormat(ClipboardFormats::BITMAP_FORMAT));
}

TEST_F(X11ClipboardTest, HTMLAndURLsTravelBothWays) {
    ASSERT_TRUE(general->setData(ClipboardFormats::HTML_FORMAT, "<b>bold</b>"));
    ASSERT_TRUE(general->setData(ClipboardFormats::URL_FORMAT, "https://example.org/a"));
    EXPECT_EQ(fetch("text/html"), "<b>bold</b>");
    // A URL travels under the same target as a file list, as a list of one entry.
    EXPECT_EQ(fetch("text/uri-list"), "https://example.org/a\r\n");
    // Files copied with it take the list; a URL of several lines is no single entry.
    ASSERT_TRUE(general->setData(ClipboardFormats::FILE_LIST_FORMAT, Value::array({std::make_shared<File>("/tmp/f")})));
    EXPECT_EQ(fetch("text/uri-list"), "file:///tmp/f\r\n");
    // Without this the file list set above would still supply text/uri-list, and the check on the
    // URL would fail.
    general->clear();
    // Written out as it is, the second line would be read as an entry of its own, here a local
    // file. The target is not offered at all.
    ASSERT_TRUE(general->setData(ClipboardFormats::URL_FORMAT, "https://example.org/a\nfile:///etc/passwd"));
    EXPECT_EQ(fetch("TARGETS").find("text/uri-list"), std::string::npos);

    auto run = offer("text/html", "<i>pasted</i>");
    EXPECT_TRUE(general->hasFormat(ClipboardFormats::HTML_FORMAT));
    EXPECT_FALSE(general->hasFormat(ClipboardFormats::URL_FORMAT));
    EXPECT_EQ(general->getData(ClipboardFormats::HTML_FORMAT).asString(), "<i>pasted</i>");
    // Ends the first offer before the next one starts. Assignment alone would run the new offer
    // while the old one was still held.
    run.reset();

    run = offer("text/uri-list", "# copied\r\nhttps://example.org/b\r\nfile:///srv/c\r\n");
    // The comment is skipped and the file entry is not a URL for this format, so the web address
    // is the result.
    EXPECT_EQ(general->getData(ClipboardFormats::URL_FORMAT).asString(), "https://example.org/b");
    EXPECT_TRUE(general->getData(ClipboardFormats::HTML_FORMAT).isNull());
}

}  // namespace
}  // namespace aeris
