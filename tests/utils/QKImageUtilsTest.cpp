/*
 * Covers the image helpers that work on single pixels, on points and on display objects, and the
 * dump of a bitmap to disk. Most colour tests put a few chosen ARGB values in a bitmap one row
 * high, run one helper and compare the row that comes back. The scaling tests use plain red boxes
 * and look mainly at the resulting size. The dump test needs a temporary home folder and a
 * registered file system, and decodes the written PNG with libpng.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <fstream>
#include <iterator>

#include "CodecPeers.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Shape.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "support/ErrorId.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "utils/QKImageUtils.h"

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using utils::QKImageUtils;

namespace {

std::shared_ptr<BitmapData> pixels(const std::vector<std::uint32_t>& argb) {
    auto b = std::make_shared<BitmapData>(int(argb.size()), 1, true, 0);
    for (int x = 0; x < int(argb.size()); ++x) b->setPixel32(x, 0, argb[x]);
    return b;
}
// Reads row 0 only, which is the whole bitmap for those made by pixels.
std::vector<std::uint32_t> row(const BitmapData& b) {
    std::vector<std::uint32_t> out;
    for (int x = 0; x < b.width(); ++x) out.push_back(b.getPixel32(x, 0));
    return out;
}

std::shared_ptr<aeris::Shape> box(double w, double h) {
    auto shape = std::make_shared<aeris::Shape>();
    shape->graphics().beginFill(0xFF0000);
    shape->graphics().drawRect(0, 0, w, h);
    shape->graphics().endFill();
    return shape;
}

}  // namespace

TEST(QKImageUtils, BlendModeNames) {
    EXPECT_EQ(QKImageUtils::getBlendMode(0), "normal");
    EXPECT_EQ(QKImageUtils::getBlendMode(1), "multiply");
    EXPECT_EQ(QKImageUtils::getBlendMode(9), "difference");
    // Valid indexes run from 0 to 9. Outside them there is no name, while an unknown name gives
    // the index -1.
    EXPECT_EQ(QKImageUtils::getBlendMode(10), std::nullopt);
    EXPECT_EQ(QKImageUtils::getBlendMode(-1), std::nullopt);
    EXPECT_EQ(QKImageUtils::getBlendModeIndex("add"), 7);
    EXPECT_EQ(QKImageUtils::getBlendModeIndex("overlay"), -1);
}

TEST(QKImageUtils, SmoothstepAngleAndRectangle) {
    struct Step {
        double e0, e1, x, want;
    };
    // Between the edges the result is x * x * (3 - 2x), so 0.25 gives 0.0625 * 2.5 = 0.15625. With
    // the edges reversed, 0.5 gives 1 and not a value on a ramp. Beyond the edges the result stays
    // at 0 or 1.
    for (const Step& s : {Step{0, 1, 0.5, 0.5}, Step{0, 1, 0.25, 0.15625}, Step{1, 0, 0.5, 1}, Step{1, 0, -0.5, 0},
                          Step{0, 1, 2, 1}, Step{0, 1, -1, 0}})
        EXPECT_DOUBLE_EQ(QKImageUtils::smoothstep(s.e0, s.e1, s.x), s.want) << s.e0 << " " << s.e1 << " " << s.x;

    // A vector of length 0 has no angle; the result is 0 rather than the NaN of a division by 0.
    EXPECT_EQ(QKImageUtils::pointCosAngle(Point(1, 0), Point(0, 0)), 0);
    EXPECT_EQ(QKImageUtils::pointCosAngle(Point(1, 0), Point(-2, 0)), -1);
    EXPECT_NEAR(QKImageUtils::pointCosAngle(Point(1, 1), Point(1, 0)), 0.70710678, 1e-7);
    // Rounding can lift the quotient for two equal vectors just above 1, where acos would return
    // NaN, so the upper limit is checked by itself.
    EXPECT_LE(QKImageUtils::pointCosAngle(Point(0.1, 0.3), Point(0.1, 0.3)), 1.0);

    // The corners may come in either order: the smaller coordinates (2, 1) become the origin and
    // the differences 3 and 6 the size.
    const Rectangle r = QKImageUtils::rectFromPoints(Point(5, 1), Point(2, 7));
    EXPECT_EQ(std::vector<double>({r.x, r.y, r.width, r.height}), std::vector<double>({2, 1, 3, 6}));
}

TEST(QKImageUtils, ChannelRemaps) {
    auto b = pixels({0x00000000, 0xFF123456, 0x80FF00FF, 0x01000000});
    QKImageUtils::invertAlphaBitmap(b);
    // Alpha becomes 255 minus itself, so 0x80 turns into 0x7F, and the colour stays. A pixel that
    // ends at alpha 0 reads back as 0.
    EXPECT_EQ(row(*b), (std::vector<std::uint32_t>{0xFF000000, 0x00000000, 0x7FFF00FF, 0xFE000000}));

    auto q = pixels({0x00000000, 0x01000000, 0x80FF00FF, 0xFF102030});
    auto target = std::make_shared<BitmapData>(4, 1, true, 0);
    QKImageUtils::quantizeAlphaBitmap(q, target);
    // An alpha of just 1 already counts as opaque, and only 0 stays 0.
    EXPECT_EQ(row(*target), (std::vector<std::uint32_t>{0x00000000, 0xFF000000, 0xFFFF00FF, 0xFF102030}));
    EXPECT_EQ(q->getPixel32(1, 0), 0x01000000u);  // the source stays

    auto soft = pixels({0x80123456, 0x00000000, 0xFF000000});
    // makeSelection changes its bitmap in place, so the copy for the hard variant is taken before
    // it runs.
    auto hard = soft->clone();
    QKImageUtils::makeSelection(soft);
    QKImageUtils::makeHardSelection(hard);
    // Both variants paint the selected pixels white; the soft one keeps alpha 0x80, the hard one
    // raises it to 0xFF.
    EXPECT_EQ(row(*soft), (std::vector<std::uint32_t>{0x80FFFFFF, 0x00000000, 0xFFFFFFFF}));
    EXPECT_EQ(row(*hard), (std::vector<std::uint32_t>{0xFFFFFFFF, 0x00000000, 0xFFFFFFFF}));
}

// Curve values outside 0..255 stay in their own channel.
TEST(QKImageUtils, CurvesClampToTheirChannel) {
    std::vector<double> curve(256);
    for (int i = 0; i < 256; ++i) curve[i] = i + 100;
    curve[0] = -20;
    curve[1] = std::nan("");
    auto b = pixels({0xFFC80032, 0xFF010101});
    QKImageUtils::applyCurveToBitmap(curve, b);
    // Red 0xC8 is 200 and maps to 300, which is held at 255. Green 0 maps to -20, held at 0, and
    // blue 50 becomes 150, or 0x96. The second pixel looks up the NaN entry and becomes 0. Alpha
    // does not go through the curve.
    EXPECT_EQ(row(*b), (std::vector<std::uint32_t>{0xFFFF0096, 0xFF000000}));

    // A short curve counts its missing entries as 0; the identity keeps every pixel.
    auto c = pixels({0xFF0A0B0C, 0xFFF0F0F0});
    QKImageUtils::applyCurveToBitmap(std::vector<double>(16, 7.9), c);
    // 7.9 is cut to 7, not rounded to 8. Level 0xF0 lies beyond the 16 entries.
    EXPECT_EQ(row(*c), (std::vector<std::uint32_t>{0xFF070707, 0xFF000000}));
    std::vector<double> identity(256);
    for (int i = 0; i < 256; ++i) identity[i] = i;
    auto d = pixels({0xFF0A0B0C, 0x40F0E0D0});
    // The expected row is read back from the bitmap instead of using the literals, so rounding
    // when a translucent pixel is stored cannot matter.
    const auto before = row(*d);
    QKImageUtils::applyCurveToBitmap(identity, d);
    EXPECT_EQ(row(*d), before);
}

TEST(QKImageUtils, RenderMaskPaintsTheMaskOrItsInverse) {
    auto mask = pixels({0x80FFFFFF, 0x00000000, 0xFF000000});
    struct Case {
        std::uint32_t color, background;
        std::vector<std::uint32_t> want;
    };
    // In the first case the alpha comes from the mask alone: the colour's own 0x80 does not weaken
    // the opaque third pixel. In the second the colour's alpha is 0, so the background colour is
    // painted with the inverted mask, and 0x80 becomes 0x7F.
    const Case cases[] = {
        {0x80FF0000, 0x00000000, {0x80FF0000, 0x00000000, 0xFFFF0000}},  // the mask in red
        {0x00FF0000, 0xFF0000FF, {0x7F0000FF, 0xFF0000FF, 0x00000000}},  // the inverse in blue
    };
    for (const auto& c : cases) {
        // The target starts with other content to show that it is replaced, even where the result
        // is transparent.
        auto target = std::make_shared<BitmapData>(3, 1, true, 0x12345678);
        QKImageUtils::renderMask(mask, c.color, c.background, target);
        EXPECT_EQ(row(*target), c.want) << std::hex << c.color;
    }
    // Over a background: the mask's shape in the colour over the fill.
    auto target = std::make_shared<BitmapData>(3, 1, true, 0);
    QKImageUtils::renderMask(mask, 0xFF00FF00, 0xFF202020, target);
    EXPECT_EQ(target->getPixel32(1, 0), 0xFF202020u);
    EXPECT_EQ(target->getPixel32(2, 0), 0xFF00FF00u);
    const std::uint32_t half = target->getPixel32(0, 0);
    EXPECT_EQ(half >> 24, 0xFFu);
    // Alpha 128 mixes 128/255 of the colour with 127/255 of the fill: green is about 144 and red
    // about 16.
    EXPECT_NEAR(double((half >> 8) & 0xFF), 0x20 + (255 - 0x20) * 128 / 255.0, 2);
    EXPECT_NEAR(double((half >> 16) & 0xFF), 0x20 * 127 / 255.0, 2);
}

TEST(QKImageUtils, MatteFlattens) {
    EXPECT_EQ(QKImageUtils::blendOnMatteColor(nullptr), nullptr);
    auto flat = QKImageUtils::blendOnMatteColor(pixels({0x00000000, 0xFF102030, 0x80FF0000}));
    EXPECT_EQ(flat->getPixel32(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(flat->getPixel32(1, 0), 0xFF102030u);
    const std::uint32_t half = flat->getPixel32(2, 0);
    EXPECT_EQ(half & 0xFFFF0000u, 0xFFFF0000u);
    // Half transparent red on the white default keeps red at 255, while 255 - 128 = 127 of the
    // white shows through in blue.
    EXPECT_NEAR(double(half & 0xFF), 127, 2);
    EXPECT_EQ(QKImageUtils::blendOnMatteColor(pixels({0x00000000}), 0xFF00FF00)->getPixel32(0, 0), 0xFF00FF00u);
}

TEST(QKImageUtils, ScaledCopiesOfDisplayObjects) {
    struct Case {
        double w, h, limit;
        int wantW, wantH;
    };
    // Limit 0 still caps the longer side at 4096, so 8000 by 2000 becomes 4096 by 1024. A box
    // below the cap keeps its size, and with limit 150 the box of 300 by 600 is scaled by a
    // quarter.
    for (const Case& c : {Case{8000, 2000, 0, 4096, 1024}, Case{100, 50, 0, 100, 50}, Case{300, 600, 150, 75, 150}}) {
        auto copy = QKImageUtils::copyImageDataFromDisplayObject(box(c.w, c.h), c.limit);
        EXPECT_EQ(copy->width(), c.wantW);
        EXPECT_EQ(copy->height(), c.wantH);
    }
    auto small = QKImageUtils::copyImageDataFromDisplayObject(box(10, 10));
    EXPECT_EQ(small->getPixel32(5, 5), 0xFFFF0000u);

    // Here the longer side is brought to the limit in both directions: 200 by 100 shrinks to 50 by
    // 25, and 10 by 20 grows to 50 by 100. The shape's own scale of 3 does not count, and its
    // matrix must be as before afterwards.
    for (const Case& c : {Case{200, 100, 50, 50, 25}, Case{10, 20, 100, 50, 100}}) {
        auto shape = box(c.w, c.h);
        shape->setScaleX(3);
        shape->setX(17);
        const aeris::Matrix before = shape->matrix();
        auto copy = QKImageUtils::createBitmapDataFromDisplayObject(shape, c.limit);
        EXPECT_EQ(copy->width(), c.wantW);
        EXPECT_EQ(copy->height(), c.wantH);
        EXPECT_EQ(shape->matrix().a, before.a);
        EXPECT_EQ(shape->matrix().tx, before.tx);
    }
    EXPECT_THROWS_ERROR_ID(QKImageUtils::copyImageDataFromDisplayObject(nullptr), aeris::TypeError,
                           aeris::errorIds::NULL_REFERENCE);
    EXPECT_THROWS_ERROR_ID(QKImageUtils::invertAlphaBitmap(nullptr), aeris::TypeError, aeris::errorIds::NULL_REFERENCE);
}

// The dump goes through the framework's "localFS" into the documents folder of a
// temporary home, as a PNG that decodes to the bitmap's straight colour.
TEST(QKImageUtils, DumpWritesADecodablePngIntoTheDocumentsFolder) {
    aeris::ClassState::Scope state;
    lumora::test::TempDir home;
    lumora::test::ScopedEnv homeVariable("HOME", home.path().string());
    // The documents folder can be set in the user's configuration, so that folder is moved into
    // the temporary home as well.
    lumora::test::ScopedEnv configVariable("XDG_CONFIG_HOME", (home / "config").string());
    std::filesystem::create_directories(home / "Documents");
    auto bitmap = std::make_shared<aeris::BitmapData>(3, 2, true, 0xFF3366CCu);
    bitmap->setPixel32(1, 0, 0x80FF0000u);
    bitmap->setPixel32(2, 1, 0x00000000u);
    auto read = [&](const std::string& name) {
        std::ifstream in(home / "Documents" / name, std::ios::binary);
        return lumora::test::Bytes(std::istreambuf_iterator<char>(in), {});
    };

    // Without a file system of that id nothing is written.
    QKImageUtils::dumpBitmapDataToLocalDocumentsDirectory(bitmap, "shot");
    EXPECT_TRUE(std::filesystem::is_empty(home / "Documents"));

    // The id has to be "localFS", the name under which the dump looks up its file system.
    neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(aeris::XML::parse(R"(<localFileSystem id="localFS"/>)"));
    QKImageUtils::dumpBitmapDataToLocalDocumentsDirectory(bitmap, "shot");
    auto decoded = lumora::test::decodePngWithLibpng(read("shot.png"));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.width, 3);
    ASSERT_EQ(decoded.height, 2);
    // The first two pixels as RGBA bytes. The half transparent red keeps its full 0xFF, so the
    // colour is not multiplied by alpha.
    EXPECT_EQ(lumora::test::Bytes(decoded.pixels.begin(), decoded.pixels.begin() + 8),
              (lumora::test::Bytes{0x33, 0x66, 0xCC, 0xFF, 0xFF, 0x00, 0x00, 0x80}));
    // Pixel (2, 1) has index 1 * 3 + 2 = 5 in a picture 3 wide; its fourth byte is the alpha.
    EXPECT_EQ(decoded.pixels[4 * 5 + 3], 0);

    // A second dump of the name replaces the file.
    QKImageUtils::dumpBitmapDataToLocalDocumentsDirectory(std::make_shared<aeris::BitmapData>(5, 1, false, 0xFF00FF00u),
                                                          "shot");
    decoded = lumora::test::decodePngWithLibpng(read("shot.png"));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 5);

    // Names that would leave the folder are refused and write nothing.
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "../outside", "sub/shot", std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_THROWS_ERROR_ID(QKImageUtils::dumpBitmapDataToLocalDocumentsDirectory(bitmap, name),
                               aeris::ArgumentError, aeris::errorIds::PARAMETER_NOT_ACCEPTED);
    }
    // Documents lies directly in the home folder, so "../outside" would have ended up here.
    EXPECT_FALSE(std::filesystem::exists(home / "outside.png"));
    // Only shot.png may be left after the refused names.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "Documents"), {}), 1);
    EXPECT_THROWS_ERROR_ID(QKImageUtils::dumpBitmapDataToLocalDocumentsDirectory(nullptr, "none"), aeris::TypeError,
                           aeris::errorIds::NULL_REFERENCE);
}
