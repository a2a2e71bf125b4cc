/*
 * Checks the queries that read a BitmapData and leave it as it is: colour bounds, histogram,
 * comparison and hit tests. Each test builds small bitmaps from a list of pixels, the unlisted
 * ones staying transparent, and most then run a table of cases whose label or inputs are printed
 * on failure. Colours are given and expected as straight ARGB words, not premultiplied ones.
 * Expected values are worked out by hand, so a change to a bitmap's pixels means going through its
 * whole table again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"

using namespace aeris;
using aeris::test::bitmap;
using aeris::test::hex;

// A pixel counts when (pixel & mask) equals the colour, or differs from it when find is false, and
// the result is the smallest rectangle around those pixels. Pixels (1, 1) and (4, 3) both lie
// inside it, so the width is 4 - 1 + 1 = 4 and the height 3 - 1 + 1 = 3.
TEST(BitmapDataQuery, ColorBoundsRect) {
    // Opaque blue at (1, 1), half-transparent red at (4, 3), on a transparent 6 × 5 bitmap.
    auto b = bitmap(6, 5, {{1, 1, 0xFF0000FF}, {4, 3, 0x80FF0000}});
    struct Case {
        const char* what;
        uint32_t mask, color;
        bool find;
        Rectangle expected;
    } cases[] = {
        {"pixels with any alpha", 0xFF000000, 0x00000000, false, Rectangle(1, 1, 4, 3)},
        {"pixels that are not 0", 0xFFFFFFFF, 0x00000000, false, Rectangle(1, 1, 4, 3)},
        {"one colour", 0xFFFFFFFF, 0xFF0000FF, true, Rectangle(1, 1, 1, 1)},
        {"compared straight", 0xFFFFFFFF, 0x80FF0000, true, Rectangle(4, 3, 1, 1)},
        {"colour bits only", 0x00FF0000, 0x00FF0000, true, Rectangle(4, 3, 1, 1)},
        {"not fully opaque", 0xFF000000, 0xFF000000, false, Rectangle(0, 0, 6, 5)},
        {"transparent pixels", 0xFF000000, 0x00000000, true, Rectangle(0, 0, 6, 5)},
        {"nothing matches", 0xFFFFFFFF, 0x12345678, true, Rectangle(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        Rectangle r = b->getColorBoundsRect(c.mask, c.color, c.find);
        EXPECT_EQ(r.toString(), c.expected.toString()) << c.what;
    }
    // The fill has no alpha, yet an opaque bitmap must report 0xFF for each pixel: looking for
    // full alpha finds the whole area, looking for anything else finds an empty rectangle.
    BitmapData opaque(3, 2, false, 0x123456);
    EXPECT_EQ(opaque.getColorBoundsRect(0xFF000000, 0xFF000000, true).toString(), Rectangle(0, 0, 3, 2).toString());
    EXPECT_EQ(opaque.getColorBoundsRect(0xFF000000, 0xFF000000, false).toString(), Rectangle().toString());
    // Single pixels in the corners bound the whole bitmap.
    auto corners = bitmap(7, 4, {{0, 3, 0xFF000000}, {6, 0, 0xFF000000}});
    EXPECT_EQ(corners->getColorBoundsRect(0xFF000000, 0, false).toString(), Rectangle(0, 0, 7, 4).toString());
}

// The result is indexed by channel, then value, with channels in the order red, green, blue,
// alpha. The unlisted pixel (0, 1) is transparent black and adds one to bin 0 of each channel, so
// a channel's bins add up to 4.
TEST(BitmapDataQuery, HistogramCountsStraightValues) {
    auto b = bitmap(2, 2, {{0, 0, 0xFF102030}, {1, 0, 0x80FF0000}, {1, 1, 0xFF102030}});
    auto h = b->histogram();
    ASSERT_EQ(h.size(), 4u);
    // Asserted rather than expected, because the table below indexes straight into these vectors.
    for (const auto& c : h) ASSERT_EQ(c.size(), 256u);
    struct Case {
        int channel, value;
        double count;
    } cases[] = {
        {0, 0x10, 2}, {0, 0xFF, 1}, {0, 0x00, 1},  // the half-transparent red counts as 255
        {1, 0x20, 2}, {1, 0x00, 2}, {2, 0x30, 2}, {2, 0x00, 2},
        {3, 0xFF, 2}, {3, 0x80, 1}, {3, 0x00, 1},  // a transparent pixel counts in bin 0
        {0, 0x80, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(h[c.channel][c.value], c.count) << c.channel << " " << c.value;
    // Columns 1 to 5 and rows -1 to 0 clip to the single pixel (1, 0), the half-transparent red,
    // so the alpha bins must add up to 1.
    auto part = b->histogram(Rectangle(1, -1, 5, 2));
    EXPECT_EQ(part[0][0xFF], 1);
    EXPECT_EQ(part[3][0x80], 1);
    double total = 0;
    for (double n : part[3]) total += n;
    EXPECT_EQ(total, 1);
}

// The result is an int when the bitmaps are equal or cannot be compared, and a BitmapData
// otherwise. Width is checked before height: a 3 × 2 against the 2 × 1 gives -3, not -4.
TEST(BitmapDataQuery, CompareReturnsNumbersOrADifferenceBitmap) {
    auto a = bitmap(2, 1, {{0, 0, 0xFF102030}, {1, 0, 0xFFFFFFFF}});
    struct Case {
        const char* what;
        std::shared_ptr<BitmapData> other;
        int number;  // when no bitmap is expected
    } cases[] = {
        {"same pixels", bitmap(2, 1, {{0, 0, 0xFF102030}, {1, 0, 0xFFFFFFFF}}), 0},
        {"other widths", std::make_shared<BitmapData>(3, 1), -3},
        {"other widths and heights", std::make_shared<BitmapData>(3, 2), -3},
        {"other heights", std::make_shared<BitmapData>(2, 2), -4},
    };
    for (const Case& c : cases) {
        Value v = a->compare(c.other);
        ASSERT_TRUE(v.isInt()) << c.what;
        EXPECT_EQ(v.asInt(), c.number) << c.what;
    }
    // A disposed argument is reported as -2 instead of throwing, unlike a null one.
    auto gone = std::make_shared<BitmapData>(2, 1);
    gone->dispose();
    EXPECT_EQ(a->compare(gone).asInt(), -2);
    EXPECT_EQ(a->compare(a).asInt(), 0);
    EXPECT_THROW(a->compare(nullptr), TypeError);

    // The first pixel wraps per channel: 0x10 - 0x20 gives 0xF0, 0x20 - 0x10 gives 0x10 and 0x30 -
    // 0x10 gives 0x20, under full alpha. In the second the colours agree, so the alpha difference
    // 0xFF - 0x80 = 0x7F is stored over white.
    auto other = bitmap(2, 1, {{0, 0, 0xFF201010}, {1, 0, 0x80FFFFFF}});
    auto diff = a->compare(other).asObject<BitmapData>();
    ASSERT_TRUE(diff);
    EXPECT_EQ(hex(diff->getPixel32(0, 0)), "FFF01020");  // this − other per colour, modulo 256
    EXPECT_EQ(hex(diff->getPixel32(1, 0)), "7FFFFFFF");  // only alpha differs
    auto same = bitmap(2, 1, {{0, 0, 0xFF102030}, {1, 0, 0xFFFFFF00}});
    auto d2 = a->compare(same).asObject<BitmapData>();
    ASSERT_TRUE(d2);
    EXPECT_EQ(d2->getPixel32(0, 0), 0u);  // equal pixels
    // Only blue differs, by 0xFF - 0x00. The alphas are equal, yet the result is opaque so that
    // the colour difference can be seen.
    EXPECT_EQ(hex(d2->getPixel32(1, 0)), "FF0000FF");
}

TEST(BitmapDataQuery, HitTests) {
    // 4 × 3 transparent bitmap with alpha 0x80 at (1, 1) and 0xFF at (2, 1), placed at (10, 20).
    auto b = bitmap(4, 3, {{1, 1, 0x80000000}, {2, 1, 0xFF000000}});
    // The position of the bitmap's top left corner. Tested points and rectangles share its
    // coordinate space, so (11.9, 21.9) becomes (1.9, 1.9) and falls in pixel (1, 1). A threshold
    // is met by an equal alpha, and 0 is met by any pixel inside the bounds but by nothing outside
    // them.
    const Point at(10, 20);
    struct PointCase {
        Point p;
        unsigned threshold;
        bool hit;
    } points[] = {
        {Point(11, 21), 1, true},    {Point(11.9, 21.9), 0x80, true}, {Point(11, 21), 0x81, false},
        {Point(12, 21), 0xFF, true}, {Point(10, 20), 1, false},       {Point(10, 20), 0, true},
        {Point(9, 20), 0, false},    {Point(14, 21), 0, false},       {Point(13, 22), 0, true},
    };
    for (const PointCase& c : points)
        EXPECT_EQ(b->hitTest(at, c.threshold, c.p), c.hit) << c.p.x << "," << c.p.y << " @" << c.threshold;

    // Right and bottom edges are exclusive: Rectangle(0, 0, 11, 21) reaches only pixel (0, 0),
    // which is transparent, and one starting at x = 14 begins just past the fourth column.
    struct RectCase {
        Rectangle r;
        unsigned threshold;
        bool hit;
    } rects[] = {
        {Rectangle(10, 20, 1, 3), 1, false},    {Rectangle(10, 20, 2, 2), 1, true},
        {Rectangle(10, 20, 2, 2), 0x81, false}, {Rectangle(12, 21, 9, 9), 0xFF, true},
        {Rectangle(0, 0, 11, 21), 1, false},    {Rectangle(5, 15, 100, 100), 0xFF, true},
        {Rectangle(14, 20, 5, 5), 0, false},
    };
    for (const RectCase& c : rects)
        EXPECT_EQ(b->hitTest(at, c.threshold, c.r), c.hit) << c.r.toString() << " @" << c.threshold;

    // Against another bitmap: a 2 × 1 with alpha 0x40 then 0xFF.
    auto other = bitmap(2, 1, {{0, 0, 0x40000000}, {1, 0, 0xFF000000}});
    // A hit needs one spot where both bitmaps meet their own threshold. Placed at (12, 21), the
    // other's 0x40 lies over 0xFF and its 0xFF over a transparent pixel, so 0xFF with 0xFF misses
    // although each bitmap has an opaque pixel.
    struct BitmapCase {
        Point place;
        unsigned threshold, otherThreshold;
        bool hit;
    } bitmaps[] = {
        {Point(11, 21), 1, 1, true},         // 0x40 over 0x80, 0xFF over 0xFF
        {Point(10, 21), 0x81, 0x41, false},  // its opaque pixel lies over the 0x80 one ...
        {Point(10, 21), 0x80, 0x41, true},   // ... which passes at 0x80
        {Point(12, 21), 0xFF, 0xFF, false}, {Point(11, 21), 0xFF, 0x40, true},
        {Point(13, 21), 1, 1, false},  // beyond the opaque pixels
        {Point(9, 20), 0, 0, true},    // corner overlap at any alpha
        {Point(14, 20), 0, 0, false},  // touching edges do not overlap
    };
    for (const BitmapCase& c : bitmaps)
        EXPECT_EQ(b->hitTest(at, c.threshold, *other, c.place, c.otherThreshold), c.hit)
            << c.place.x << "," << c.place.y << " @" << c.threshold << "/" << c.otherThreshold;
    // A Bitmap display object is accepted as well and tested through its data. The default
    // thresholds of 1 are enough for a hit here.
    Bitmap shown(other);
    EXPECT_TRUE(b->hitTest(at, 1, shown, Point(11, 21)));
    EXPECT_TRUE(b->hitTest(at, 0xFF, *b, at, 0xFF));

    // A fill of 0 in an opaque bitmap still has alpha 0xFF, so the highest threshold is met.
    BitmapData opaque(2, 2, false, 0);
    EXPECT_TRUE(opaque.hitTest(Point(), 0xFF, Point(1, 1)));
}
