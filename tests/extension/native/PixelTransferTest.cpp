/*
 * Checks how pixels are converted, scaled, copied and unpacked, first in the plain functions and
 * then through the natives of the "utils" context. Expected values come from formulas and exact
 * positions worked out here, not from the code under test. Bitmaps hold premultiplied words, while
 * byte arrays hold straight ARGB bytes when conversion is asked for, so many cases depend on
 * rounding that is undone exactly on the way back. Refused calls are also checked for leaving
 * their targets alone.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "NativeFixture.h"
#include "aeris/display/NativeGeometry.h"
#include "codec/PixelFormat.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/PixelTransfer.h"

using namespace codec;
using namespace extension::native;
using aeris::BitmapData;
using aeris::ByteArray;
using aeris::Value;
using extension::native::test::UtilsContextTest;
using lumora::test::everyValidWord;

TEST(PixelFormat, BothTablesMatchTheirFormulasAtEveryIndex) {
    const std::uint8_t* pre = premultiplyTable();
    const std::uint8_t* un = unpremultiplyTable();
    for (std::uint32_t c = 0; c < 256; ++c) {
        for (std::uint32_t a = 0; a < 256; ++a) {
            // The channel is the high byte of the index and alpha the low one.
            const std::uint32_t i = (c << 8) | a;
            // Rounded to the nearest: channel 128 at alpha 128 gives (16384 + 127) / 255 = 64, and
            // the other table takes 64 back to (16320 + 64) / 128 = 128.
            const std::uint32_t expectPre = a == 255 ? c : (c * a + 127) / 255;
            std::uint32_t expectUn = 0;
            if (a == 255)
                expectUn = c;
            else if (a > 0 && c <= a)
                expectUn = (c * 255 + a / 2) / a;
            ASSERT_EQ(pre[i], expectPre) << "c " << c << " a " << a;
            ASSERT_EQ(un[i], expectUn) << "c " << c << " a " << a;
            // Only this direction is lossless. Starting from straight values, alpha 1 leaves just
            // 0 and 1, so 128 and 255 both become 1 and cannot be told apart afterwards.
            if (a > 0 && c <= a) {
                ASSERT_EQ(pre[(std::uint32_t(un[i]) << 8) | a], c) << "round trip c " << c << " a " << a;
            }
        }
    }
}

TEST(PixelFormat, WordConversionsAndTheirSpecialCases) {
    EXPECT_EQ(unpremultiplyWord(0x80400000), 0x80800000u);  // alpha 128, red 64 gives 128
    EXPECT_EQ(premultiplyWord(0x80FF0000), 0x80800000u);
    EXPECT_EQ(unpremultiplyWord(0x00123456), 0u);
    EXPECT_EQ(premultiplyWord(0x00FFFFFF), 0u);
    EXPECT_EQ(unpremultiplyWord(0xFF102030), 0xFF102030u);
    EXPECT_EQ(unpremultiplyWord(0x10FF0000), 0x10000000u);  // a channel above alpha is invalid
    // Two rows of two pixels with a stride of three words, so indices 2 and 5 are padding. Index 5
    // is the telling one: as a pixel its alpha would be 0 and the word would turn into 0.
    std::uint32_t block[6] = {0x80400000, 0, 0xFF010203, 0x80400000, 7, 7};
    unpremultiplyPixels(block, 2, 2, 3);
    EXPECT_EQ(block[0], 0x80800000u);
    EXPECT_EQ(block[3], 0x80800000u);
    EXPECT_EQ(block[2], 0xFF010203u);
    EXPECT_EQ(block[5], 7u);              // padding untouched
    unpremultiplyPixels(block, 4, 1, 3);  // stride below width: nothing
    // A second conversion would have turned this word into 0x80FF0000.
    EXPECT_EQ(block[3], 0x80800000u);
}

TEST(PixelTransfer, NearestAndSteppingPicks) {
    // The first and last target pixels land on the first and last source pixels, with the others
    // spread evenly between: 4 to 3 gives 0, 1.5 and 3, and the half goes up to 2. A single target
    // pixel takes index 0.
    EXPECT_EQ(nearestTable(5, 3), (std::vector<std::uint32_t>{0, 2, 4}));
    EXPECT_EQ(nearestTable(5, 1), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(nearestTable(4, 3), (std::vector<std::uint32_t>{0, 2, 3}));
    auto fifty = nearestTable(100, 50);
    EXPECT_EQ(fifty[23], 46u);
    // The step is 99/49, so index 24 lies at 48.49 and index 25 at 50.51; the picks jump from 48
    // to 51.
    EXPECT_EQ(fifty[24], 48u);
    EXPECT_EQ(fifty[25], 51u);
    EXPECT_EQ(fifty[49], 99u);

    std::vector<std::uint32_t> src(100), dst(100, 0xDEAD);
    for (std::uint32_t i = 0; i < 100; ++i) src[i] = i;
    PixelView s{reinterpret_cast<std::uint8_t*>(src.data()), 100, 1, 400};
    PixelView d{reinterpret_cast<std::uint8_t*>(dst.data()), 100, 1, 400};
    ASSERT_TRUE(scaleStepping(s, RectU32{0, 0, 100, 1}, d, 50, 1));
    // Stepping puts target i at i * 100 / 50 and cuts the fraction, so unlike nearestTable it ends
    // on 98, not 99.
    for (std::uint32_t i = 0; i < 50; ++i) EXPECT_EQ(dst[i], 2 * i);
    ASSERT_TRUE(scaleStepping(s, RectU32{0, 0, 2, 1}, d, 5, 1));
    // The positions are 0, 0.4, 0.8, 1.2 and 1.6, cut to whole pixels.
    EXPECT_EQ(std::vector<std::uint32_t>(dst.begin(), dst.begin() + 5), (std::vector<std::uint32_t>{0, 0, 0, 1, 1}));
    // The target view is only 100 pixels wide.
    EXPECT_FALSE(scaleStepping(s, RectU32{0, 0, 2, 1}, d, 101, 1));
}

TEST(PixelTransfer, NearestShrinkPicksEachRowAndColumnWhateverItsSize) {
    // Each source word names its own place, so a pick from the wrong row or column shows.
    // Small shrinks go on one thread, a display's worth in bands of rows on every core; the
    // heights leave a part band at the end. A shrink within one bitmap reads rows that the
    // bands write.
    struct Case {
        std::uint32_t sourceWidth, sourceHeight;
        RectU32 from, to;
        bool within;
    };
    const Case cases[] = {
        {40, 30, {3, 2, 33, 27}, {1, 2, 10, 9}, false},
        {2100, 1300, {7, 5, 2048, 1283}, {3, 1, 801, 701}, false},
        {4100, 4100, {0, 0, 4096, 4096}, {0, 0, 800, 800}, false},
        {1500, 900, {0, 0, 1500, 900}, {5, 7, 1499, 899}, false},
        {1100, 1100, {0, 0, 1023, 1025}, {0, 0, 511, 513}, false},
        {1100, 1100, {0, 0, 1023, 1023}, {0, 0, 512, 512}, false},
        {300003, 2, {0, 0, 300003, 2}, {0, 0, 300001, 1}, false},
        {2100, 1300, {0, 0, 2100, 1300}, {0, 0, 801, 701}, true},
        {2100, 1300, {40, 30, 2048, 1270}, {0, 0, 1000, 900}, true},
        {40, 30, {0, 0, 33, 27}, {5, 6, 10, 9}, true},
    };
    for (const Case& c : cases) {
        // Three spare words in each row separate stride from width; code that advanced by the
        // width would read a shifted row.
        const std::uint32_t sourceStride = c.sourceWidth + 3;
        std::vector<std::uint32_t> src(std::size_t(sourceStride) * c.sourceHeight);
        for (std::uint32_t y = 0; y < c.sourceHeight; ++y)
            for (std::uint32_t x = 0; x < c.sourceWidth; ++x)
                src[std::size_t(y) * sourceStride + x] = y * c.sourceWidth + x;
        // A shrink within one bitmap overwrites its source, so the words expected outside the
        // target rectangle come from this copy.
        const auto before = src;
        // Outside the shared case the target has two spare columns and rows beyond the rectangle,
        // where a write past its edge would show.
        const std::uint32_t targetWidth = c.within ? sourceStride : c.to.x + c.to.width + 2;
        const std::uint32_t targetHeight = c.within ? c.sourceHeight : c.to.y + c.to.height + 2;
        // The filler lies far above the largest place number, about 16.8 million for 4100 x 4100,
        // so it cannot be mistaken for a picked pixel.
        std::vector<std::uint32_t> dst(c.within ? 0 : std::size_t(targetWidth) * targetHeight, 0xDEADBEEF);
        std::uint32_t* out = c.within ? src.data() : dst.data();
        const PixelView s{reinterpret_cast<std::uint8_t*>(src.data()), c.sourceWidth, c.sourceHeight,
                          std::size_t(sourceStride) * 4};
        const PixelView d = c.within ? s
                                     : PixelView{reinterpret_cast<std::uint8_t*>(dst.data()), targetWidth, targetHeight,
                                                 std::size_t(targetWidth) * 4};
        ASSERT_TRUE(resampleNearest(s, c.from, d, c.to)) << c.to.width << " x " << c.to.height;
        const auto columns = nearestTable(c.from.width, c.to.width);
        const auto rows = nearestTable(c.from.height, c.to.height);
        // Wrong words are counted and only the first is reported; a failed band could otherwise
        // print hundreds of thousands of lines.
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < d.height; ++y)
            for (std::uint32_t x = 0; x < d.width; ++x) {
                const bool inside = x >= c.to.x && x < c.to.x + c.to.width && y >= c.to.y && y < c.to.y + c.to.height;
                const std::uint32_t outside = c.within ? before[std::size_t(y) * targetWidth + x] : 0xDEADBEEF;
                // In the first case the target pixel (1, 2) is the rectangle's corner. Both tables
                // start at 0, so it must hold source pixel (3, 2), which is 2 * 40 + 3 = 83.
                const std::uint32_t want =
                    inside ? (c.from.y + rows[y - c.to.y]) * c.sourceWidth + c.from.x + columns[x - c.to.x] : outside;
                if (out[std::size_t(y) * targetWidth + x] != want && wrong++ == 0)
                    ADD_FAILURE() << c.to.width << " x " << c.to.height << ": first wrong word at " << x << ", " << y;
            }
        EXPECT_EQ(wrong, 0u) << c.to.width << " x " << c.to.height;
    }
}

namespace {

// The averaged scale worked out from exact positions, independently of the stepping:
// target pixel i of n lies at i·s/n source pixels; at a fraction of one half or more it
// is the mean of that pixel and the next one inside the rectangle. An enlarged edge
// repeats, unaveraged, the pixel reached after its first n − skip targets.
struct ExactAxis {
    // Counted from the edge of the source rectangle, not of the bitmap.
    std::uint32_t index;
    // When set, the pixel is averaged with the one at index + 1, which exactAxis has found to be
    // inside the rectangle.
    bool mean;
};
// From 7 pixels to 3, target 1 lies at 7/3, so pixel 2 is taken alone, and target 2 lies at 14/3,
// so pixels 4 and 5 are averaged. From 5 to 8 the skip is 8 / 10 + 1 = 1, so the last target
// repeats pixel 7 * 5 / 8 = 4.
ExactAxis exactAxis(std::uint64_t i, std::uint64_t s, std::uint64_t n) {
    const std::uint64_t skip = n < s ? 0 : n / (2 * s) + 1;
    if (i >= n - std::min(skip, n)) {
        const std::uint64_t at = (n - std::min(skip, n)) * s / n;
        return {std::uint32_t(std::min(at, s - 1)), false};
    }
    const std::uint64_t at = i * s / n;
    // Whole numbers keep the test for one half exact: the remainder is compared with n, with no
    // rounded fraction in between.
    return {std::uint32_t(at), 2 * (i * s % n) >= n && at + 1 < s};
}
std::uint32_t byteMean(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    // Each channel is summed and halved on its own, so no carry reaches its neighbour. Halves are
    // cut: 1 and 2 give 1.
    for (int shift = 0; shift < 32; shift += 8) out |= ((((a >> shift) & 255) + ((b >> shift) & 255)) / 2) << shift;
    return out;
}
std::vector<std::uint32_t> exactAveragedScale(const std::vector<std::uint32_t>& px, std::uint32_t stride, RectU32 from,
                                              std::uint32_t tw, std::uint32_t th) {
    auto at = [&](std::uint32_t x, std::uint32_t y) { return px[std::size_t(from.y + y) * stride + from.x + x]; };
    // Columns are averaged before rows, and because each mean is cut the order shows. For the rows
    // 0, 1 and 2, 1 this gives 0 and 1, then 0; going down first would give 1 and 1, then 1.
    auto across = [&](std::uint32_t i, std::uint32_t y) {
        const ExactAxis c = exactAxis(i, from.width, tw);
        return c.mean ? byteMean(at(c.index, y), at(c.index + 1, y)) : at(c.index, y);
    };
    std::vector<std::uint32_t> out;
    for (std::uint32_t j = 0; j < th; ++j) {
        const ExactAxis r = exactAxis(j, from.height, th);
        for (std::uint32_t i = 0; i < tw; ++i)
            out.push_back(r.mean ? byteMean(across(i, r.index), across(i, r.index + 1)) : across(i, r.index));
    }
    return out;
}

}  // namespace

TEST(PixelTransfer, AveragedSteppingMatchesTheExactPositions) {
    struct Case {
        RectU32 from;
        std::uint32_t tw, th;
    };
    // The source rectangle sits inside a larger bitmap whose outer pixels must never be
    // taken as neighbours.
    const Case cases[] = {
        {{3, 2, 100, 1}, 50, 1},                                               // whole steps: nothing to average
        {{1, 1, 7, 7}, 3, 3},    {{0, 0, 13, 9}, 5, 4}, {{2, 3, 5, 4}, 8, 9},  // shrink; enlarge
        {{4, 4, 3, 3}, 3, 3},    {{0, 5, 1, 2}, 4, 1},  {{6, 0, 4, 4}, 1, 1}, {{1, 2, 17, 11}, 16, 10},
    };
    const std::uint32_t W = 120, H = 20;
    std::mt19937 rng(7);
    std::vector<std::uint32_t> px(W * H);
    // Fully random words, including ones that are not valid premultiplied pixels; the averages
    // treat the four bytes alike, so that does not matter here.
    for (auto& w : px) w = rng();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.width << "x" << c.from.height << " to " << c.tw << "x" << c.th);
        std::vector<std::uint32_t> out(c.tw * c.th, 0xDEADBEEF);
        PixelView s{reinterpret_cast<std::uint8_t*>(px.data()), W, H, W * 4};
        PixelView d{reinterpret_cast<std::uint8_t*>(out.data()), c.tw, c.th, c.tw * 4};
        ASSERT_TRUE(scaleStepping(s, c.from, d, c.tw, c.th, true));
        EXPECT_EQ(out, exactAveragedScale(px, W, c.from, c.tw, c.th));
    }
    // A premultiplied word stays one: no channel above its alpha.
    const auto valid = everyValidWord();
    std::vector<std::uint32_t> row(valid.begin(), valid.begin() + 2000), half(1000);
    PixelView s{reinterpret_cast<std::uint8_t*>(row.data()), 2000, 1, 8000};
    PixelView d{reinterpret_cast<std::uint8_t*>(half.data()), 1000, 1, 4000};
    // The odd width is what brings averaging in: at 1999/1000 a step, targets 1 to 500 have a
    // fraction of one half or more. A width of 2000 would step by whole pixels.
    ASSERT_TRUE(scaleStepping(s, RectU32{1, 0, 1999, 1}, d, 1000, 1, true));
    for (std::uint32_t w : half)
        for (int shift = 0; shift < 24; shift += 8) ASSERT_LE((w >> shift) & 255, w >> 24) << std::hex << w;
}

TEST_F(UtilsContextTest, ScaledPixelsAverageOnlyWhenAsked) {
    std::vector<std::uint32_t> px(6 * 2);
    // Neighbouring pixels differ in red and blue, so an averaged pixel cannot equal a picked one.
    // The largest index, 11, gives 220 and 110, which fit their bytes.
    for (std::uint32_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000 | (i * 20) << 16 | (i * 10);
    auto source = bitmap(6, 2, px);
    auto plain = bitmap(4, 2), averaged = bitmap(4, 2), refused = bitmap(4, 2);
    EXPECT_TRUE(call("getScaledPixelsEx", source, rect(0, 0, 6, 2), plain, rect(0, 0, 4, 2)).isNull());
    call("getScaledPixelsEx", source, rect(0, 0, 6, 2), averaged, rect(0, 0, 4, 2), true);
    // A flag that is not a boolean refuses the whole call, so the target stays blank instead of
    // being scaled without averaging.
    call("getScaledPixelsEx", source, rect(0, 0, 6, 2), refused, rect(0, 0, 4, 2), "yes");
    // The step is 1.5, so each row takes columns 0, 1, 3 and 4.
    EXPECT_EQ(words(*plain), (std::vector<std::uint32_t>{px[0], px[1], px[3], px[4], px[6], px[7], px[9], px[10]}));
    EXPECT_EQ(words(*averaged), exactAveragedScale(px, 6, RectU32{0, 0, 6, 2}, 4, 2));
    // Shows that the flag has an effect; without it, both calls could be taking the same path.
    EXPECT_NE(words(*averaged), words(*plain));
    EXPECT_EQ(words(*refused), std::vector<std::uint32_t>(8, 0));
}

TEST_F(UtilsContextTest, RectanglesAndPointsArriveAsRuntimeObjectsOrPlainMaps) {
    using aeris::PointObject;
    using aeris::RectangleObject;
    const auto object = [](auto value) { return NativeValue(Value(value)); };
    // The rect field also serves the point check, through its x and y. An object can read as one
    // kind and not the other: a negative width spoils the rectangle, yet its x and y still make a
    // point.
    struct Case {
        const char* what;
        NativeValue value;
        bool readsAsRect, readsAsPoint;
        RectU32 rect;
    };
    const Case cases[] = {
        {"runtime rectangle, fractions cut",
         object(std::make_shared<RectangleObject>(aeris::Rectangle(1.9, 2, 3.5, 4))),
         true,
         true,
         {1, 2, 3, 4}},
        {"runtime point", object(std::make_shared<PointObject>(aeris::Point(5, 6.7))), false, true, {5, 6, 0, 0}},
        {"plain map",
         object(Value::map({{"x", 7}, {"y", 8}, {"width", 9}, {"height", 10}})),
         true,
         true,
         {7, 8, 9, 10}},
        {"negative width", object(std::make_shared<RectangleObject>(aeris::Rectangle(0, 0, -1, 4))), false, true, {}},
        {"not a number", object(std::make_shared<PointObject>(aeris::Point(std::nan(""), 0))), false, false, {}},
        {"beyond 32 bits", object(std::make_shared<PointObject>(aeris::Point(4294967296.0, 0))), false, false, {}},
        {"another object", object(std::make_shared<ByteArray>()), false, false, {}},
        {"a number", NativeValue::fromInt32(3), false, false, {}},
        {"null", NativeValue::null(), false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset to 99, which no case expects, so a field that was never written shows up as a
        // mismatch.
        RectU32 r{99, 99, 99, 99};
        PointU32 p{99, 99};
        EXPECT_EQ(readRect(c.value, r), c.readsAsRect);
        EXPECT_EQ(readPoint(c.value, p), c.readsAsPoint);
        if (c.readsAsRect) {
            EXPECT_EQ(r.x, c.rect.x);
            EXPECT_EQ(r.y, c.rect.y);
            EXPECT_EQ(r.width, c.rect.width);
            EXPECT_EQ(r.height, c.rect.height);
        }
        if (c.readsAsPoint) {
            EXPECT_EQ(p.x, c.rect.x);
            EXPECT_EQ(p.y, c.rect.y);
        }
    }
}

TEST_F(UtilsContextTest, GetPixelsWithoutAnArrayMakesOneForTheWholeBitmap) {
    std::vector<std::uint32_t> px(100 * 80);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000 | std::uint32_t(i);
    auto b = bitmap(100, 80, px);
    auto out = call("getPixelsEx", b, rect(10, 20, 10, 10), nullptr, false).asObject<ByteArray>();
    ASSERT_TRUE(out);
    // The array covers the whole bitmap, 100 * 80 * 4 bytes, although only a block of 10 x 10 was
    // asked for.
    ASSERT_EQ(out->length(), 32000u);
    const auto* w = reinterpret_cast<const std::uint32_t*>(out->data());
    EXPECT_EQ(w[0], px[20 * 100 + 10]);
    // The block's rows are packed without gaps, so word 99 is its last pixel, (19, 29), and
    // everything from word 100 on stays zero.
    EXPECT_EQ(w[99], px[29 * 100 + 19]);
    for (std::size_t i = 100; i < 8000; ++i) ASSERT_EQ(w[i], 0u);
}

TEST_F(UtilsContextTest, GetPixelsConvertsToArgbBytes) {
    auto b = bitmap(3, 1, {0x00123456, 0xFF102030, 0x80400000});
    auto out = call("getPixelsEx", b, rect(0, 0, 3, 1), nullptr, true).asObject<ByteArray>();
    ASSERT_TRUE(out);
    // Bytes come out in the order alpha, red, green, blue. The first pixel has alpha 0 and loses
    // its colour; the last goes from red 64 to 128 at alpha 128.
    EXPECT_EQ(std::vector<std::uint8_t>(out->data(), out->data() + 12),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0x10, 0x20, 0x30, 0x80, 0x80, 0, 0}));
}

TEST_F(UtilsContextTest, RectanglesPointsAndLengthsAreCheckedBeforeAnyCopy) {
    auto b = bitmap(10, 10, std::vector<std::uint32_t>(100, 0xFF0000FF));
    // One byte short of the 16 that a 2 x 2 block needs.
    auto small = bytes(std::vector<std::uint8_t>(15, 0xAB));
    struct Case {
        const char* what;
        Value result;
    };
    // The calls run while this array is built, so the checks on the small array further down see
    // the effect of all of them.
    const Case nulls[] = {
        {"x at the width, empty", call("getPixelsEx", b, rect(10, 0, 0, 1), nullptr, true)},
        {"past the right edge", call("getPixelsEx", b, rect(5, 0, 6, 1), nullptr, true)},
        {"negative x", call("getPixelsEx", b, rect(-1, 0, 2, 1), nullptr, true)},
        {"not a number",
         call("getPixelsEx", b, Value::map({{"x", "a"}, {"y", 0}, {"width", 1}, {"height", 1}}), nullptr, true)},
        {"array too short", call("getPixelsEx", b, rect(0, 0, 2, 2), small, true)},
        {"no convert flag", call("getPixelsEx", b, rect(0, 0, 1, 1), nullptr)},
        {"no bitmap", call("getPixelsEx", nullptr, rect(0, 0, 1, 1), nullptr, true)},
        {"zlib outside the bitmap", call("uncompressBitmapDataEx", small, 4, 4, rect(2, 2, 3, 1))},
    };
    for (const auto& c : nulls) EXPECT_TRUE(c.result.isNull()) << c.what;
    EXPECT_EQ(small->length(), 15u);
    EXPECT_EQ(small->data()[0], 0xAB);

    // An empty rectangle is refused for where it starts, not for being empty: x = 10 in a width of
    // 10 gave null above, while (3, 3) still yields an array.
    EXPECT_TRUE(call("getPixelsEx", b, rect(3, 3, 0, 4), nullptr, true).isObject());  // empty inside: fine

    // Apart from the short array, the limits missed are 9 + 2 > 10, 2 + 3 > 4 and 5 > 4. An empty
    // copy is refused too, and so is growing from 10 to 11, although the target has room for it.
    const Value falses[] = {
        call("setPixelsEx", b, rect(0, 0, 2, 2), small, false),  // 16 bytes needed
        call("setPixelsEx", b, rect(9, 9, 2, 1), bytes(std::vector<std::uint8_t>(8)), false),
        call("bitmapDataCopy", b, bitmap(4, 4), rect(0, 0, 3, 3), point(2, 0)),
        call("bitmapDataCopy", b, bitmap(4, 4), rect(0, 0, 0, 3), point(0, 0)),
        call("bitmapDataResample", b, bitmap(4, 4), rect(0, 0, 10, 10), rect(0, 0, 5, 5)),
        call("bitmapDataResample", b, bitmap(20, 20), rect(0, 0, 10, 10), rect(0, 0, 11, 10)),
    };
    for (const auto& v : falses) EXPECT_EQ(v, Value(false));
    // A refused call must not consume input, or the next read would start in the wrong place.
    EXPECT_EQ(small->position(), 0u);
    EXPECT_EQ(words(*b), std::vector<std::uint32_t>(100, 0xFF0000FF));

    auto target = bitmap(4, 4);
    call("getPixelsBitmapEx", b, rect(0, 0, 3, 3), target, point(2, 2), true);  // would reach outside
    EXPECT_EQ(words(*target), std::vector<std::uint32_t>(16, 0));
    // Without a point the block goes to the corner (0, 0), so its last pixel lands at (2, 2).
    call("getPixelsBitmapEx", b, rect(0, 0, 3, 3), target, nullptr, true);
    EXPECT_EQ(target->row(2)[2], 0xFF0000FFu);
}

TEST_F(UtilsContextTest, SetPixelsReadsConsecutiveBlocksFromThePosition) {
    auto b = bitmap(2, 1);
    auto in = bytes({0xFF, 1, 2, 3, 0x80, 0xFF, 0, 0});
    EXPECT_EQ(call("setPixelsEx", b, rect(0, 0, 1, 1), in, true), Value(true));
    // Four bytes for the one pixel taken. The second call gets no offset of its own and relies on
    // this position to find its block.
    EXPECT_EQ(in->position(), 4u);
    EXPECT_EQ(call("setPixelsEx", b, rect(1, 0, 1, 1), in, true), Value(true));
    EXPECT_EQ(in->position(), 8u);
    // Straight red 255 at alpha 128 is stored premultiplied as 128.
    EXPECT_EQ(words(*b), (std::vector<std::uint32_t>{0xFF010203, 0x80800000}));
}

TEST_F(UtilsContextTest, ResampleShrinksByNearestPixelAndCopiesEqualSizes) {
    std::vector<std::uint32_t> px(5 * 2);
    for (std::uint32_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000 | i;
    auto source = bitmap(5, 2, px);
    auto target = bitmap(4, 2);
    ASSERT_EQ(call("bitmapDataResample", source, target, rect(0, 0, 5, 1), rect(1, 1, 3.9, 1)), Value(true));
    // The width 3.9 is cut to 3, so columns 0, 2 and 4 of the first source row land in the second
    // target row from column 1 on.
    EXPECT_EQ(words(*target), (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0xFF000000, 0xFF000002, 0xFF000004}));
    ASSERT_EQ(call("bitmapDataCopy", source, target, rect(1, 0, 2, 2), point(0, 0)), Value(true));
    // Target (1, 1) is source (2, 1), which is word 1 * 5 + 2 = 7.
    EXPECT_EQ(target->row(1)[1], 0xFF000007u);
}

TEST_F(UtilsContextTest, ZlibBlocksArePlacedAndDamagedStreamsRefused) {
    // The third pixel has alpha 0 but colour bytes of 9, which have to be gone from the bitmap.
    std::vector<std::uint8_t> argb = {0xFF, 1, 2, 3, 0x80, 0xFF, 0, 0, 0, 9, 9, 9, 0xFF, 4, 5, 6};
    auto deflated = [&](std::vector<std::uint8_t> raw) {
        uLongf n = compressBound(raw.size());
        std::vector<std::uint8_t> out(n);
        compress(out.data(), &n, raw.data(), raw.size());
        // compress() has replaced the bound in n with the length it really wrote.
        out.resize(n);
        return out;
    };
    const auto stream = deflated(argb);
    auto made = call("uncompressBitmapDataEx", bytes(stream), 3, 3, rect(1, 1, 2, 2)).asObject<BitmapData>();
    ASSERT_TRUE(made);
    // The 2 x 2 block starts at (1, 1), so its rows fill words 4 and 5, then 7 and 8; the border
    // stays zero.
    EXPECT_EQ(words(*made), (std::vector<std::uint32_t>{0, 0, 0, 0, 0xFF010203, 0x80800000, 0, 0, 0xFF040506}));
    auto whole = call("uncompressBitmapDataEx", bytes(stream), 2, 2, rect(0, 0, 2, 2)).asObject<BitmapData>();
    ASSERT_TRUE(whole);
    EXPECT_EQ(words(*whole), (std::vector<std::uint32_t>{0xFF010203, 0x80800000, 0, 0xFF040506}));

    auto shortStream = stream;
    // A zlib stream ends in a four-byte checksum, so this cut leaves the pixel data whole and only
    // the end incomplete.
    shortStream.resize(stream.size() - 3);
    auto damaged = stream;
    damaged[damaged.size() / 2] ^= 0xFF;
    // A valid stream that inflates to 17 bytes where the rectangle takes 16: too much data is
    // refused just like too little.
    auto longer = argb;
    longer.push_back(0);
    const std::vector<std::uint8_t> refused[] = {
        shortStream, damaged, deflated(longer), deflated({1, 2, 3}), {1, 2, 3, 4}};
    for (const auto& r : refused)
        EXPECT_TRUE(call("uncompressBitmapDataEx", bytes(r), 2, 2, rect(0, 0, 2, 2)).isNull());
}

TEST_F(UtilsContextTest, EveryValidWordRoundTripsThroughArgbBytesAndZlib) {
    const auto all = everyValidWord();
    // The height is rounded up so that a part-filled last row still fits: 257 words would need two
    // rows.
    const int w = 256, h = int((all.size() + 255) / 256);
    auto source = bitmap(w, h, all);
    auto argb = call("getPixelsEx", source, rect(0, 0, w, h), nullptr, true).asObject<ByteArray>();
    ASSERT_TRUE(argb);
    auto back = bitmap(w, h);
    // setPixelsEx reads from the array's position, so that has to be at the start.
    argb->setPosition(0);
    ASSERT_EQ(call("setPixelsEx", back, rect(0, 0, w, h), argb, true), Value(true));
    // Equality for the whole set rests on the lossless direction of the tables: premultiplied to
    // straight and back.
    EXPECT_EQ(words(*back), words(*source));

    // Compresses the array in place, so the same object now carries the zlib stream that the next
    // call unpacks.
    argb->compress();
    auto inflated = call("uncompressBitmapDataEx", argb, w, h, rect(0, 0, w, h)).asObject<BitmapData>();
    ASSERT_TRUE(inflated);
    EXPECT_EQ(words(*inflated), words(*source));
}
