#include <gtest/gtest.h>

#include <zlib.h>

#include "NativeFixture.h"
#include "extension/native/PixelFormat.h"
#include "extension/native/PixelTransfer.h"

using namespace extension::native;
using aeris::BitmapData;
using aeris::ByteArray;
using aeris::Value;
using extension::native::test::UtilsContextTest;

TEST(PixelFormat, BothTablesMatchTheirFormulasAtEveryIndex) {
    const std::uint8_t* pre = premultiplyTable();
    const std::uint8_t* un = unpremultiplyTable();
    for (std::uint32_t c = 0; c < 256; ++c) {
        for (std::uint32_t a = 0; a < 256; ++a) {
            const std::uint32_t i = (c << 8) | a;
            const std::uint32_t expectPre = a == 255 ? c : (c * a + 127) / 255;
            std::uint32_t expectUn = 0;
            if (a == 255)
                expectUn = c;
            else if (a > 0 && c <= a)
                expectUn = (c * 255 + a / 2) / a;
            ASSERT_EQ(pre[i], expectPre) << "c " << c << " a " << a;
            ASSERT_EQ(un[i], expectUn) << "c " << c << " a " << a;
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
    std::uint32_t block[6] = {0x80400000, 0, 0xFF010203, 0x80400000, 7, 7};
    unpremultiplyPixels(block, 2, 2, 3);
    EXPECT_EQ(block[0], 0x80800000u);
    EXPECT_EQ(block[3], 0x80800000u);
    EXPECT_EQ(block[2], 0xFF010203u);
    EXPECT_EQ(block[5], 7u);              // padding untouched
    unpremultiplyPixels(block, 4, 1, 3);  // stride below width: nothing
    EXPECT_EQ(block[3], 0x80800000u);
}

TEST(PixelTransfer, NearestAndSteppingPicks) {
    EXPECT_EQ(nearestTable(5, 3), (std::vector<std::uint32_t>{0, 2, 4}));
    EXPECT_EQ(nearestTable(5, 1), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(nearestTable(4, 3), (std::vector<std::uint32_t>{0, 2, 3}));
    auto fifty = nearestTable(100, 50);
    EXPECT_EQ(fifty[23], 46u);
    EXPECT_EQ(fifty[24], 48u);
    EXPECT_EQ(fifty[25], 51u);
    EXPECT_EQ(fifty[49], 99u);

    std::vector<std::uint32_t> src(100), dst(100, 0xDEAD);
    for (std::uint32_t i = 0; i < 100; ++i) src[i] = i;
    PixelView s{reinterpret_cast<std::uint8_t*>(src.data()), 100, 1, 400};
    PixelView d{reinterpret_cast<std::uint8_t*>(dst.data()), 100, 1, 400};
    ASSERT_TRUE(scaleStepping(s, RectU32{0, 0, 100, 1}, d, 50, 1));
    for (std::uint32_t i = 0; i < 50; ++i) EXPECT_EQ(dst[i], 2 * i);
    ASSERT_TRUE(scaleStepping(s, RectU32{0, 0, 2, 1}, d, 5, 1));
    EXPECT_EQ(std::vector<std::uint32_t>(dst.begin(), dst.begin() + 5), (std::vector<std::uint32_t>{0, 0, 0, 1, 1}));
    EXPECT_FALSE(scaleStepping(s, RectU32{0, 0, 2, 1}, d, 101, 1));
}

TEST_F(UtilsContextTest, GetPixelsWithoutAnArrayMakesOneForTheWholeBitmap) {
    std::vector<std::uint32_t> px(100 * 80);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000 | std::uint32_t(i);
    auto b = bitmap(100, 80, px);
    auto out = call("getPixelsEx", b, rect(10, 20, 10, 10), nullptr, false).asObject<ByteArray>();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->length(), 32000u);
    const auto* w = reinterpret_cast<const std::uint32_t*>(out->data());
    EXPECT_EQ(w[0], px[20 * 100 + 10]);
    EXPECT_EQ(w[99], px[29 * 100 + 19]);
    for (std::size_t i = 100; i < 8000; ++i) ASSERT_EQ(w[i], 0u);
}

TEST_F(UtilsContextTest, GetPixelsConvertsToArgbBytes) {
    auto b = bitmap(3, 1, {0x00123456, 0xFF102030, 0x80400000});
    auto out = call("getPixelsEx", b, rect(0, 0, 3, 1), nullptr, true).asObject<ByteArray>();
    ASSERT_TRUE(out);
    EXPECT_EQ(std::vector<std::uint8_t>(out->data(), out->data() + 12),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0xFF, 0x10, 0x20, 0x30, 0x80, 0x80, 0, 0}));
}

TEST_F(UtilsContextTest, RectanglesPointsAndLengthsAreCheckedBeforeAnyCopy) {
    auto b = bitmap(10, 10, std::vector<std::uint32_t>(100, 0xFF0000FF));
    auto small = bytes(std::vector<std::uint8_t>(15, 0xAB));
    struct Case {
        const char* what;
        Value result;
    };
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

    EXPECT_TRUE(call("getPixelsEx", b, rect(3, 3, 0, 4), nullptr, true).isObject());  // empty inside: fine

    const Value falses[] = {
        call("setPixelsEx", b, rect(0, 0, 2, 2), small, false),  // 16 bytes needed
        call("setPixelsEx", b, rect(9, 9, 2, 1), bytes(std::vector<std::uint8_t>(8)), false),
        call("bitmapDataCopy", b, bitmap(4, 4), rect(0, 0, 3, 3), point(2, 0)),
        call("bitmapDataCopy", b, bitmap(4, 4), rect(0, 0, 0, 3), point(0, 0)),
        call("bitmapDataResample", b, bitmap(4, 4), rect(0, 0, 10, 10), rect(0, 0, 5, 5)),
        call("bitmapDataResample", b, bitmap(20, 20), rect(0, 0, 10, 10), rect(0, 0, 11, 10)),
    };
    for (const auto& v : falses) EXPECT_EQ(v, Value(false));
    EXPECT_EQ(small->position(), 0u);
    EXPECT_EQ(words(*b), std::vector<std::uint32_t>(100, 0xFF0000FF));

    auto target = bitmap(4, 4);
    call("getPixelsBitmapEx", b, rect(0, 0, 3, 3), target, point(2, 2), true);  // would reach outside
    EXPECT_EQ(words(*target), std::vector<std::uint32_t>(16, 0));
    call("getPixelsBitmapEx", b, rect(0, 0, 3, 3), target, nullptr, true);
    EXPECT_EQ(target->row(2)[2], 0xFF0000FFu);
}

TEST_F(UtilsContextTest, SetPixelsReadsConsecutiveBlocksFromThePosition) {
    auto b = bitmap(2, 1);
    auto in = bytes({0xFF, 1, 2, 3, 0x80, 0xFF, 0, 0});
    EXPECT_EQ(call("setPixelsEx", b, rect(0, 0, 1, 1), in, true), Value(true));
    EXPECT_EQ(in->position(), 4u);
    EXPECT_EQ(call("setPixelsEx", b, rect(1, 0, 1, 1), in, true), Value(true));
    EXPECT_EQ(in->position(), 8u);
    EXPECT_EQ(words(*b), (std::vector<std::uint32_t>{0xFF010203, 0x80800000}));
}

TEST_F(UtilsContextTest, ResampleShrinksByNearestPixelAndCopiesEqualSizes) {
    std::vector<std::uint32_t> px(5 * 2);
    for (std::uint32_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000 | i;
    auto source = bitmap(5, 2, px);
    auto target = bitmap(4, 2);
    ASSERT_EQ(call("bitmapDataResample", source, target, rect(0, 0, 5, 1), rect(1, 1, 3.9, 1)), Value(true));
    EXPECT_EQ(words(*target), (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0xFF000000, 0xFF000002, 0xFF000004}));
    ASSERT_EQ(call("bitmapDataCopy", source, target, rect(1, 0, 2, 2), point(0, 0)), Value(true));
    EXPECT_EQ(target->row(1)[1], 0xFF000007u);
}

TEST_F(UtilsContextTest, ZlibBlocksArePlacedAndDamagedStreamsRefused) {
    std::vector<std::uint8_t> argb = {0xFF, 1, 2, 3, 0x80, 0xFF, 0, 0, 0, 9, 9, 9, 0xFF, 4, 5, 6};
    auto deflated = [&](std::vector<std::uint8_t> raw) {
        uLongf n = compressBound(raw.size());
        std::vector<std::uint8_t> out(n);
        compress(out.data(), &n, raw.data(), raw.size());
        out.resize(n);
        return out;
    };
    const auto stream = deflated(argb);
    auto made = call("uncompressBitmapDataEx", bytes(stream), 3, 3, rect(1, 1, 2, 2)).asObject<BitmapData>();
    ASSERT_TRUE(made);
    EXPECT_EQ(words(*made), (std::vector<std::uint32_t>{0, 0, 0, 0, 0xFF010203, 0x80800000, 0, 0, 0xFF040506}));
    auto whole = call("uncompressBitmapDataEx", bytes(stream), 2, 2, rect(0, 0, 2, 2)).asObject<BitmapData>();
    ASSERT_TRUE(whole);
    EXPECT_EQ(words(*whole), (std::vector<std::uint32_t>{0xFF010203, 0x80800000, 0, 0xFF040506}));

    auto shortStream = stream;
    shortStream.resize(stream.size() - 3);
    auto damaged = stream;
    damaged[damaged.size() / 2] ^= 0xFF;
    auto longer = argb;
    longer.push_back(0);
    const std::vector<std::uint8_t> refused[] = {
        shortStream, damaged, deflated(longer), deflated({1, 2, 3}), {1, 2, 3, 4}};
    for (const auto& r : refused)
        EXPECT_TRUE(call("uncompressBitmapDataEx", bytes(r), 2, 2, rect(0, 0, 2, 2)).isNull());
}

TEST_F(UtilsContextTest, EveryValidWordRoundTripsThroughArgbBytesAndZlib) {
    const auto all = everyValidWord();
    const int w = 256, h = int((all.size() + 255) / 256);
    auto source = bitmap(w, h, all);
    auto argb = call("getPixelsEx", source, rect(0, 0, w, h), nullptr, true).asObject<ByteArray>();
    ASSERT_TRUE(argb);
    auto back = bitmap(w, h);
    argb->setPosition(0);
    ASSERT_EQ(call("setPixelsEx", back, rect(0, 0, w, h), argb, true), Value(true));
    EXPECT_EQ(words(*back), words(*source));

    argb->compress();
    auto inflated = call("uncompressBitmapDataEx", argb, w, h, rect(0, 0, w, h)).asObject<BitmapData>();
    ASSERT_TRUE(inflated);
    EXPECT_EQ(words(*inflated), words(*source));
}
