/*
 * Checks that the plain and the device facade move pixels, files and compressed data by the same
 * rules. The TEST_P cases run once for each facade: they fill a bitmap with known words, send it
 * through getPixels, a file or zlib, and compare the words that come back. The TEST cases cover
 * what belongs to one of them, such as context lookup, shader text and native blending. Tests that
 * reach the native side register the extension first and reset QKNEUtils at the end, since both
 * are shared by the process.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "extension/ExtensionArgs.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "support/ErrorId.h"
#include "support/PixelWords.h"
#include "support/TempDir.h"

using namespace extension;
using aeris::BitmapData;
using aeris::ByteArray;
using aeris::Point;
using aeris::Rectangle;

namespace {

using lumora::test::everyValidWord;
using lumora::test::wordsOf;
// Passing no words gives a blank bitmap. Checks on untouched pixels count on it being zero.
std::shared_ptr<BitmapData> bitmapOf(int w, int h, const std::vector<std::uint32_t>& words) {
    return lumora::test::bitmapOfWords(w, h, words);
}
// Makes each pixel tell where it came from: word i is opaque with i in its low bits. In a bitmap
// 10 wide, the pixel at x 2, y 3 is 0xFF000020, that is 32. Full alpha keeps the colour exact; i
// has to stay below 0x1000000 or it would run into the alpha byte.
std::vector<std::uint32_t> counting(std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = 0xFF000000 | std::uint32_t(i);
    return out;
}

// Both facades over the real extension, so each test can run against either.
class FacadeTest : public ::testing::TestWithParam<bool> {
protected:
    // Runs after the members are built, so facade_ already exists when the extension is registered
    // and has to find it later, at the time of a call.
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        QKNEUtils::resetForTesting();
    }
    void TearDown() override { QKNEUtils::resetForTesting(); }
    bool device() const { return GetParam(); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // A file that cannot be opened gives an empty vector, so callers check the size before they
    // index.
    std::vector<std::uint8_t> fileBytes(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir_;
    // Declared ahead of facade_ because creating a device facade installs it as the instance; that
    // has to happen inside this scope. Destruction runs the other way, facade first.
    QKExtensionWrapper::InstanceScope scope_{nullptr};
    std::shared_ptr<QKExtensionWrapper> facade_ =
        GetParam() ? std::shared_ptr<QKExtensionWrapper>(QKDeviceExtensionWrapper::create())
                   : QKExtensionWrapper::create();
};

}  // namespace

TEST(Facade, PlainAnswersAndInstalling) {
    QKExtensionWrapper::InstanceScope scope(nullptr);
    auto plain = QKExtensionWrapper::get_instance();
    EXPECT_EQ(QKExtensionWrapper::get_instance(), plain);
    EXPECT_EQ(plain->getDeviceName(), "NOT A MOBILE DEVICE");
    EXPECT_EQ(plain->getDeviceID(), "");
    EXPECT_FALSE(plain->isAvailable());
    EXPECT_FALSE(plain->isAvailable("utils"));
    // Calls that return a number refuse with a negative code, here -1 and below -4001, where the
    // others give false or null.
    EXPECT_EQ(plain->compressBitmapRLE(nullptr, 1, 1, nullptr), -1);
    EXPECT_FALSE(plain->lz4Compress(nullptr));
    EXPECT_FALSE(plain->bitmapDataCopy(nullptr, nullptr, Rectangle(), Point()));
    EXPECT_FALSE(plain->alphaBlend(nullptr, nullptr, nullptr));
    EXPECT_EQ(plain->isolateColor(1, 1, nullptr, nullptr, 0, 0, 0), -4001);
    // A clock in seconds since 1970, around 1.7e9, would fail this; one in milliseconds passes.
    EXPECT_GT(plain->getTimestamp(), 1.6e12);
    auto device = QKDeviceExtensionWrapper::create();
    // Creating the device facade is enough to replace the plain one that get_instance returned
    // until now.
    EXPECT_EQ(QKExtensionWrapper::get_instance(), device);
}

TEST(Facade, DeviceContextLookupKnowsOnlyItsOwnNames) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    extension::native::registerLumoraExtension();
    QKNEUtils::resetForTesting();
    QKExtensionWrapper::InstanceScope scope(nullptr);
    auto device = QKDeviceExtensionWrapper::create();
    EXPECT_TRUE(device->isAvailable("utils"));
    EXPECT_TRUE(device->getExtensionContext("utils"));
    EXPECT_TRUE(device->isAvailable());  // "gl"
    EXPECT_EQ(device->getExtensionContext("gl"), QKGL::getExtensionContext());
    // Names are matched exactly, case included: "GL" and "Utils" are refused although "gl" and
    // "utils" are known.
    for (const char* name : {"camera", "bigdata", "GL", "Utils"}) {
        EXPECT_FALSE(device->getExtensionContext(name)) << name;
        EXPECT_FALSE(device->isAvailable(name)) << name;
    }
    QKNEUtils::resetForTesting();
    QKGL::resetForTesting();
}

TEST(Facade, RectanglesAndPointsTravelAsRuntimeGeometry) {
    // Rectangles and points cross over as the runtime's own objects, so the receiver can ask for
    // them by type. An empty optional becomes a null value.
    const aeris::Value rect = rectValue(Rectangle(1.5, 2, 3, 4));
    auto object = rect.asObject<aeris::RectangleObject>();
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->value.equals(Rectangle(1.5, 2, 3, 4)));
    auto point = pointValue(Point(5, 6)).asObject<aeris::PointObject>();
    ASSERT_TRUE(point);
    EXPECT_TRUE(point->value.equals(Point(5, 6)));
    EXPECT_TRUE(rectValue(std::optional<Rectangle>()).isNull());
    EXPECT_TRUE(pointValue(std::optional<Point>()).isNull());
}

TEST(Facade, ShaderDirectivesAndPrefix) {
    const std::string source = "vec4 c; SHIFTCOMPS(c)\n  SHIFTCOMPS( d ) end";
    // Whatever stands between the parentheses is copied as it is, spaces included, so "( d )"
    // becomes " d .rgba =  d .bgra;".
    EXPECT_EQ(QKDeviceExtensionWrapper::filterShaderSource(source, true),
              "vec4 c; c.rgba = c.bgra;\n   d .rgba =  d .bgra; end");
    // With the flag off the directive disappears, while the line break and blanks around it stay.
    EXPECT_EQ(QKDeviceExtensionWrapper::filterShaderSource(source, false), "vec4 c; \n   end");
    EXPECT_EQ(QKDeviceExtensionWrapper::filterShaderSource("plain", true), "plain");
    // Without a closing parenthesis the text is not a directive and is left alone.
    EXPECT_EQ(QKDeviceExtensionWrapper::filterShaderSource("SHIFTCOMPS(x", true), "SHIFTCOMPS(x");
    EXPECT_EQ(QKDeviceExtensionWrapper::prefixShaderSource("void main() {}"),
              "\n#define QK_NEBOSLinux\nvoid main() {}");
    // GLSL wants #version ahead of everything but blanks and comments, so the define goes in after
    // that line. Source without one gets the define in front.
    EXPECT_EQ(QKDeviceExtensionWrapper::prefixShaderSource("#version 100\nvoid main() {}", "NEBOSIOS"),
              "#version 100\n#define QK_NEBOSIOS\nvoid main() {}");
}

TEST(Facade, AlphaBlendAndIsolateColorReachTheNativeSide) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    QKNEUtils::resetForTesting();
    QKExtensionWrapper::InstanceScope scope(nullptr);
    auto device = QKDeviceExtensionWrapper::create();

    // Mask alpha 0 keeps below, 255 takes above; the result goes to the target.
    auto below = bitmapOf(3, 1, {0xFF102030, 0xFF102030, 0xFF102030});
    auto above = bitmapOf(3, 1, {0xFFA0B0C0, 0xFFA0B0C0, 0xFFA0B0C0});
    auto mask = bitmapOf(3, 1, {0x00000000, 0xFF000000, 0xFF000000});
    auto target = bitmapOf(3, 1, {0, 0, 0});
    // The rectangle covers the first two pixels. The mask keeps below in the first and takes above
    // in the second. The third has mask alpha 255 but lies outside, so it shows below; as the
    // target began as zeros, that pixel was written too.
    EXPECT_TRUE(device->alphaBlend(below, above, mask, Rectangle(0, 0, 2, 1), target, true));
    EXPECT_EQ(wordsOf(*target), (std::vector<std::uint32_t>{0xFF102030, 0xFFA0B0C0, 0xFF102030}));
    EXPECT_FALSE(device->alphaBlend(below, above, bitmapOf(2, 1, {0, 0})));  // sizes differ
    // The rectangle ends at 2 + 2 = 4 in a bitmap 3 wide. It is refused, not clipped.
    EXPECT_FALSE(device->alphaBlend(below, above, mask, Rectangle(2, 0, 2, 1)));

    // Only visible pixels of the colour (within the tolerance) take the fill.
    auto source = bitmapOf(3, 1, {0xFF112233, 0x00000000, 0xFF112234});
    auto isolated = bitmapOf(3, 1, {0xFF000001, 0xFF000002, 0xFF000003});
    // With tolerance 0 only the first pixel matches 0x112233. The second is invisible and the
    // third is one off in blue, so both keep what isolated held before. The fill colour needs the
    // cast because 0xFFFF0000 does not fit a signed int.
    EXPECT_GE(device->isolateColor(3, 1, source, isolated, 0x112233, 0, static_cast<int>(0xFFFF0000)), 0);
    EXPECT_EQ(wordsOf(*isolated), (std::vector<std::uint32_t>{0xFFFF0000, 0xFF000002, 0xFF000003}));
    EXPECT_EQ(QKNEUtils::isolateColor(4, 1, source, isolated, 0x112233, 0, 0), -1000);  // not 4 pixels
    QKNEUtils::resetForTesting();
}

TEST_P(FacadeTest, EveryValidWordRoundTripsThroughPixelsFilesAndZlib) {
    const auto all = everyValidWord();
    // Rounds up to whole rows of 256: 257 words would take 2 rows.
    const int w = 256, h = int((all.size() + 255) / 256);
    auto source = bitmapOf(w, h, all);
    const Rectangle whole(0, 0, w, h);
    for (bool raw : {false, true}) {
        auto bytes = raw ? facade_->getPixelsRaw(source, whole) : facade_->getPixels(source, whole);
        ASSERT_TRUE(bytes);
        auto back = bitmapOf(w, h, {});
        // The setters read from the current position, so it goes back to the first byte wherever
        // the getter left it.
        bytes->setPosition(0);
        if (raw)
            facade_->setPixelsRaw(back, whole, bytes);
        else
            facade_->setPixels(back, whole, bytes);
        EXPECT_EQ(wordsOf(*back), wordsOf(*source)) << "raw " << raw;
    }
    ASSERT_TRUE(facade_->bitmapFileCreateFromBitmapData(path("b"), source));
    auto fromFile = bitmapOf(w, h, {});
    ASSERT_TRUE(facade_->bitmapFileRead(path("b"), fromFile, whole, Point(0, 0)));
    EXPECT_EQ(wordsOf(*fromFile), wordsOf(*source));

    // A second kind of file, which keeps a rectangle along with its pixels. It is read back
    // without a size or target, as the file itself says how big the bitmap is.
    ASSERT_TRUE(facade_->bitmapDataToFile(source, whole, path("r")));
    auto fromRectFile = facade_->bitmapDataFromFile(path("r"));
    ASSERT_TRUE(fromRectFile);
    EXPECT_EQ(wordsOf(*fromRectFile), wordsOf(*source));

    auto argb = facade_->getPixels(source, whole);
    argb->compress();
    // Keeps the compressed bytes for the last check: uncompressBitmapData must leave its input
    // packed, unlike ByteArray's own uncompress, which works in place.
    const auto packed = std::vector<std::uint8_t>(argb->data(), argb->data() + argb->length());
    auto inflated = facade_->uncompressBitmapData(argb, w, h, whole);
    ASSERT_TRUE(inflated);
    EXPECT_EQ(wordsOf(*inflated), wordsOf(*source));
    EXPECT_EQ(std::vector<std::uint8_t>(argb->data(), argb->data() + argb->length()), packed);
}

// A rectangle's pixels are that rectangle's bytes, row after row, whichever facade reads
// them (a layer's part is saved by the length it gets).
TEST_P(FacadeTest, PixelsOfARectangleAreThatRectanglesBytes) {
    auto source = bitmapOf(10, 8, counting(80));
    const Rectangle rects[] = {Rectangle(0, 0, 10, 8), Rectangle(0, 0, 4, 3), Rectangle(3, 2, 5, 4), Rectangle(9, 7, 1, 1)};
    for (const auto& r : rects) {
        for (bool raw : {false, true}) {
            SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                         std::to_string(r.height) + (raw ? " raw" : ""));
            auto bytes = raw ? facade_->getPixelsRaw(source, r) : facade_->getPixels(source, r);
            ASSERT_TRUE(bytes);
            // Four bytes a pixel and no padding from the source's wider rows: the 5x4 rectangle
            // gives 80 bytes, not 160.
            ASSERT_EQ(bytes->length(), std::size_t(r.width * r.height * 4));
            auto back = bitmapOf(int(r.width), int(r.height), {});
            bytes->setPosition(0);
            const Rectangle whole(0, 0, r.width, r.height);
            if (raw)
                facade_->setPixelsRaw(back, whole, bytes);
            else
                facade_->setPixels(back, whole, bytes);
            const auto words = wordsOf(*back);
            // Pixel x, y of the cut is word (r.y + y) * 10 + r.x + x of the source. For the
            // rectangle at 3, 2 the first one is word 23.
            for (int y = 0; y < int(r.height); ++y)
                for (int x = 0; x < int(r.width); ++x)
                    EXPECT_EQ(words[std::size_t(y * int(r.width) + x)], wordsOf(*source)[std::size_t((int(r.y) + y) * 10 + int(r.x) + x)]);
        }
    }
}

TEST_P(FacadeTest, FileTransfersHonourRectanglesAndPoints) {
    ASSERT_TRUE(facade_->bitmapFileCreateEmpty(path("f"), 40, 30));
    auto white = bitmapOf(2, 2, {});
    // A new file is white. Reading its last corner, 38 + 2 = 40 and 28 + 2 = 30, shows that the
    // fill reaches the end.
    ASSERT_TRUE(facade_->bitmapFileRead(path("f"), white, Rectangle(38, 28, 2, 2), Point(0, 0)));
    EXPECT_EQ(wordsOf(*white), std::vector<std::uint32_t>(4, 0xFFFFFFFF));

    auto source = bitmapOf(10, 10, counting(100));
    ASSERT_TRUE(facade_->bitmapFileWrite(path("f"), source, Rectangle(2, 3, 4, 5), Point(30, 20)));
    // Both ends are checked and nothing is clipped: here 37 + 4 = 41 passes the file's width of
    // 40, and in the next call 8 + 4 = 12 passes the source's 10.
    EXPECT_FALSE(facade_->bitmapFileWrite(path("f"), source, Rectangle(2, 3, 4, 5), Point(37, 20)));
    EXPECT_FALSE(facade_->bitmapFileWrite(path("f"), source, Rectangle(8, 3, 4, 5), Point(0, 0)));
    auto back = bitmapOf(8, 8, {});
    // File pixel 29, 20 lands at 1, 2. It lies left of the block written at 30, 20 and is still
    // white. One to the right is the block's first pixel, source 2, 3, word 32. Target 5, 6 is
    // file 33, 24 and so source 5, 7, word 75.
    ASSERT_TRUE(facade_->bitmapFileRead(path("f"), back, Rectangle(29, 20, 5, 5), Point(1, 2)));
    EXPECT_EQ(back->row(2)[1], 0xFFFFFFFFu);
    EXPECT_EQ(back->row(2)[2], 0xFF000000u | (3 * 10 + 2));
    EXPECT_EQ(back->row(6)[5], 0xFF000000u | (7 * 10 + 5));
    EXPECT_EQ(back->row(0)[0], 0u);
    // The rectangle would end at 4 + 5 = 9 in a bitmap of 8.
    EXPECT_FALSE(facade_->bitmapFileRead(path("f"), back, Rectangle(0, 0, 5, 5), Point(4, 4)));
    EXPECT_FALSE(facade_->bitmapFileRead(path("missing"), back, Rectangle(0, 0, 1, 1), Point(0, 0)));

    EXPECT_FALSE(facade_->bitmapFileCreateEmpty(path("zero"), 0, 10));
    // The size is turned down before a file is made, so no empty one stays behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "zero"));
}

TEST_P(FacadeTest, ResamplingShrinksEachAxisWithinTheTargetRectangle) {
    auto source = bitmapOf(100, 50, counting(5000));
    auto target = bitmapOf(60, 60, {});
    // Width 100 goes into 50 and is halved, while height 50 already fits. The result covers
    // columns and rows 5 to 54, and the pixels just past them must stay zero.
    ASSERT_TRUE(facade_->bitmapDataResample(source, target, Rectangle(0, 0, 100, 50), Rectangle(5, 5, 50, 50)));
    EXPECT_EQ(target->row(5)[5], 0xFF000000u);
    EXPECT_EQ(target->row(54)[5] & 0xFF000000u, 0xFF000000u);  // 50 rows tall: y scaled by 1
    EXPECT_EQ(target->row(55)[5], 0u);
    EXPECT_EQ(target->row(5)[55], 0u);  // nothing drawn outside the target rectangle
    EXPECT_EQ(target->row(4)[5], 0u);

    ASSERT_TRUE(facade_->bitmapFileCreateFromBitmapData(path("r"), source));
    auto fromFile = bitmapOf(60, 60, {});
    ASSERT_TRUE(facade_->bitmapFileResample(path("r"), fromFile, Rectangle(0, 0, 100, 50), Rectangle(5, 5, 50, 50)));
    // Resampling from a file has to agree with resampling from memory word for word.
    EXPECT_EQ(wordsOf(*fromFile), wordsOf(*target));
}

TEST_P(FacadeTest, DamagedZlibDataIsReportedAndTheBytesKept) {
    auto notZlib = std::make_shared<ByteArray>();
    // These bytes start with 0, which is no zlib header. After the refusal the array must still
    // hold its 40 bytes in order.
    for (int i = 0; i < 40; ++i) notZlib->writeByte(i);
    EXPECT_FALSE(facade_->uncompressBitmapData(notZlib, 4, 4, Rectangle(0, 0, 2, 2)));
    EXPECT_EQ(notZlib->length(), 40u);
    EXPECT_EQ(notZlib->data()[5], 5);
    EXPECT_FALSE(facade_->uncompressBitmapData(nullptr, 4, 4, Rectangle(0, 0, 2, 2)));
    auto shortBlock = std::make_shared<ByteArray>();
    // These 12 bytes inflate without error but are too few: even the 2x2 rectangle takes 16.
    for (int i = 0; i < 12; ++i) shortBlock->writeByte(0xFF);
    shortBlock->compress();
    EXPECT_FALSE(facade_->uncompressBitmapData(shortBlock, 4, 4, Rectangle(0, 0, 2, 2)));
}

TEST_P(FacadeTest, RectangleFilesOfEmptyRectanglesGiveBlankBitmaps) {
    auto source = bitmapOf(6, 4, counting(24));
    // The plain facade writes the cut coordinates; the natives refuse a negative one.
    ASSERT_EQ(facade_->bitmapDataToFile(source, Rectangle(1.7, -2.3, 0, 0), path("e")), !device());
    if (!device()) {
        // With no pixels the file is its 24-byte header. Byte 11 ends a big-endian 1 and byte 15 a
        // big-endian -2, so 1.7 and -2.3 are cut toward zero; rounding down would give -3 and
        // 0xFD.
        auto head = fileBytes("e");
        ASSERT_EQ(head.size(), 24u);
        EXPECT_EQ(head[11], 1);
        EXPECT_EQ(head[15], 0xFE);
    }
    // Writes over the same path with coordinates that both facades accept.
    ASSERT_TRUE(facade_->bitmapDataToFile(source, Rectangle(1, 2, 0, 0), path("e")));
    auto blank = facade_->bitmapDataFromFile(path("e"));
    ASSERT_TRUE(blank);
    // The bitmap has the size of the whole source, 6 by 4, not of the empty rectangle, and its 24
    // pixels are zero.
    EXPECT_EQ(blank->width(), 6);
    EXPECT_EQ(wordsOf(*blank), std::vector<std::uint32_t>(24, 0));
    // The rectangle ends at 4 + 3 = 7, past the width of 6.
    EXPECT_FALSE(facade_->bitmapDataToFile(source, Rectangle(4, 0, 3, 1), path("out")));
    EXPECT_FALSE(facade_->bitmapDataFromFile(path("missing")));
}

TEST_P(FacadeTest, SetPixelsRaisesWhenTheTransferFails) {
    auto b = bitmapOf(4, 4, {});
    auto few = std::make_shared<ByteArray>();
    // One pixel of 4 bytes where the 2x2 rectangle needs 16. Writing leaves the position at the
    // end, so it is set back first, and again before the second call because the failed one may
    // have moved it.
    few->writeUnsignedInt(0xFF000000);
    few->setPosition(0);
    EXPECT_THROW(facade_->setPixels(b, Rectangle(0, 0, 2, 2), few), aeris::Error);
    few->setPosition(0);
    EXPECT_THROW(facade_->setPixelsRaw(b, Rectangle(0, 0, 2, 2), few), aeris::Error);
}

// Bool() gives false and then true, so the plain facade runs first; the lambda puts the facade's
// name into the test's name.
INSTANTIATE_TEST_SUITE_P(PlainAndDevice, FacadeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "device" : "plain"; });

TEST(Facade, PlainFilesAreBigEndianArgb) {
    QKExtensionWrapper::InstanceScope scope(nullptr);
    auto plain = QKExtensionWrapper::create();
    lumora::test::TempDir dir;
    auto b = bitmapOf(3, 2, {0xFF102030, 0x80400000, 0, 0, 0, 0});
    ASSERT_TRUE(plain->bitmapFileCreateFromBitmapData((dir / "p").string(), b));
    std::ifstream in(dir / "p", std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    // Width and height take 4 bytes each and the six pixels 24.
    ASSERT_EQ(bytes.size(), 32u);
    // The second pixel shows that files hold colour not multiplied by alpha: the bitmap's red 0x40
    // at alpha 0x80 is 64 * 255 / 128 = 127.5, stored as 0x80.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16),
              (std::vector<std::uint8_t>{0, 0, 0, 3, 0, 0, 0, 2, 0xFF, 0x10, 0x20, 0x30, 0x80, 0x80, 0, 0}));
}
