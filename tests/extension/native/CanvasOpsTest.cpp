#include <gtest/gtest.h>

#include "NativeFixture.h"
#include "codec/PixelFormat.h"
#include "extension/native/CanvasOps.h"

using namespace codec;
using namespace extension::native;
using aeris::Value;
using extension::native::test::UtilsContextTest;

namespace {

std::vector<std::uint32_t> canvasWords(int w, int h, std::uint32_t seed) {
    std::vector<std::uint32_t> out;
    std::uint32_t state = seed;
    for (int i = 0; i < w * h; ++i) {
        state = state * 1664525u + 1013904223u;
        out.push_back(premultiplyWord(state));
    }
    return out;
}

// The blend of one pixel, byte by byte, written out the long way.
std::uint32_t blendReference(std::uint32_t base, std::uint32_t overlay, std::uint32_t mask) {
    const std::uint32_t m = mask >> 24;
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t b = (base >> (8 * k)) & 0xFF, o = (overlay >> (8 * k)) & 0xFF;
        out |= ((b * (255 - m) + o * m) / 255) << (8 * k);
    }
    return out;
}

// The fixture's untouched words: a pattern no blend produces by chance.
std::vector<std::uint32_t> marked(int n) { return std::vector<std::uint32_t>(std::size_t(n), 0x12345678u); }

}  // namespace

TEST_F(UtilsContextTest, AlphaBlendMatchesThePerPixelBlendInsideAndCopiesOutside) {
    const int w = 9, h = 7;
    const auto base = canvasWords(w, h, 1), overlay = canvasWords(w, h, 2), mask = canvasWords(w, h, 3);
    struct Case {
        double x, y, width, height;
        bool copyOutside;
    };
    const Case cases[] = {{0, 0, 9, 7, false}, {0, 0, 1, 1, true},  {8, 6, 1, 1, true},
                          {3, 0, 6, 1, true},  {0, 2, 1, 5, false}, {2, 3, 4, 2, true}};
    for (const Case& c : cases) {
        auto output = bitmap(w, h, marked(w * h));
        ASSERT_EQ(call("alphaBlend", bitmap(w, h, base), bitmap(w, h, overlay), bitmap(w, h, mask),
                       rect(c.x, c.y, c.width, c.height), output, c.copyOutside),
                  Value(true));
        const auto got = words(*output);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + std::size_t(x);
                const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
                const std::uint32_t want = inside          ? blendReference(base[i], overlay[i], mask[i])
                                           : c.copyOutside ? base[i]
                                                           : 0x12345678u;
                ASSERT_EQ(got[i], want) << "rect " << c.x << "," << c.y << " " << c.width << "x" << c.height << " at "
                                        << x << "," << y;
            }
    }
}

TEST_F(UtilsContextTest, AlphaBlendMaskValuesAndInPlaceForms) {
    const std::uint32_t b = 0xC8C8C8C8u, o = 0x00000000u;  // bytes 200 and 0
    const struct {
        std::uint32_t mask, expected;
    } masks[] = {{0x00000000u, b}, {0xFF000000u, o}, {0x80000000u, 0x63636363u}};  // 200·127/255 = 99
    for (const auto& m : masks) {
        auto overlay = bitmap(2, 1, {o, o});
        // Without an output the overlay itself is blended into.
        ASSERT_EQ(
            call("alphaBlend", bitmap(2, 1, {b, b}), overlay, bitmap(2, 1, {m.mask, m.mask}), nullptr, nullptr, false),
            Value(true));
        EXPECT_EQ(words(*overlay), std::vector<std::uint32_t>(2, m.expected));
    }
    // The base as output: copy-outside has nothing to copy.
    auto base = bitmap(3, 1, {b, b, b});
    ASSERT_EQ(call("alphaBlend", base, bitmap(3, 1), bitmap(3, 1, {0xFF000000u, 0xFF000000u, 0xFF000000u}),
                   rect(1, 0, 1, 1), base, true),
              Value(true));
    EXPECT_EQ(words(*base), std::vector<std::uint32_t>({b, 0, b}));
}

TEST_F(UtilsContextTest, AlphaBlendChecksEverythingBeforeTouchingAPixel) {
    auto output = bitmap(4, 4, marked(16));
    auto four = [&] { return bitmap(4, 4, canvasWords(4, 4, 5)); };
    const Value refused[] = {
        call("alphaBlend", four(), four(), bitmap(4, 3), nullptr, output, true),
        call("alphaBlend", four(), bitmap(3, 4), four(), nullptr, output, true),
        call("alphaBlend", four(), four(), four(), nullptr, bitmap(4, 5), true),
        call("alphaBlend", four(), four(), four(), rect(1, 0, 4, 1), output, true),
        call("alphaBlend", four(), four(), four(), rect(0, 3, 1, 2), output, true),
        call("alphaBlend", four(), four(), four(), rect(4, 0, 1, 1), output, true),
        call("alphaBlend", nullptr, four(), four(), nullptr, output, true),
        call("alphaBlend", four(), four(), four(), nullptr, output, "yes"),
        call("alphaBlend", four(), four(), four(), rect(-1, 0, 1, 1), output, true),
    };
    for (const auto& v : refused) EXPECT_EQ(v, Value(false));
    EXPECT_EQ(words(*output), marked(16));
    // An empty rectangle is done at once, even with copy-outside.
    EXPECT_EQ(call("alphaBlend", four(), four(), four(), rect(1, 1, 0, 2), output, true), Value(true));
    EXPECT_EQ(words(*output), marked(16));
}

TEST(IsolateColorSplit, EightPartsTheFirstTakingTheRemainder) {
    const struct {
        std::uint64_t count, head, share;
    } cases[] = {{16, 2, 2}, {17, 3, 2}, {7, 7, 0}, {0, 0, 0}, {1000003, 125003, 125000}};
    for (const auto& c : cases) {
        std::uint64_t next = 0;
        for (int part = 0; part < 8; ++part) {
            std::uint64_t first = 0, length = 0;
            isolateColorPart(c.count, part, first, length);
            EXPECT_EQ(first, next);
            EXPECT_EQ(length, part == 0 ? c.head : c.share) << c.count << " part " << part;
            next = first + length;
        }
        EXPECT_EQ(next, c.count);
    }
}

TEST_F(UtilsContextTest, IsolateColorPaintsPixelsNearTheReference) {
    const std::uint32_t reference = 0x405060;
    const std::uint32_t fill = 0x80FF0000u;  // straight; stored premultiplied
    struct Case {
        std::uint32_t source;
        int tolerance;
        bool matches;
    };
    const Case cases[] = {
        {0xFF405060u, 0, true},     {0xFF405061u, 0, false},
        {0xFF515060u, 10, true},                                              // 17² = 289 ≤ 300
        {0xFF525060u, 10, false},   {premultiplyWord(0x80405060u), 0, true},  // compared after unpremultiplying
        {0x00000000u, 1000, false},                                           // transparent pixels never match
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> source(17, 0u);
        source[16] = source[0] = c.source;
        auto target = bitmap(17, 1, marked(17));
        const Value elapsed = call("isolateColor", 17, 1, bitmap(17, 1, source), target, reference, c.tolerance, fill);
        ASSERT_TRUE(elapsed.isNumber());
        EXPECT_GE(elapsed.asNumber(), 0);
        const auto got = words(*target);
        const std::uint32_t painted = premultiplyWord(fill);
        EXPECT_EQ(got[0], c.matches ? painted : 0x12345678u) << std::hex << c.source;
        EXPECT_EQ(got[16], got[0]);  // the last part's last pixel
        EXPECT_EQ(got[8], 0x12345678u);
    }
    // A fill of alpha 0 stores the word 0.
    auto target = bitmap(1, 1, marked(1));
    call("isolateColor", 1, 1, bitmap(1, 1, {0xFF405060u}), target, reference, 0, 0x00FFFFFF);
    EXPECT_EQ(words(*target)[0], 0u);
}

TEST_F(UtilsContextTest, IsolateColorRefusesSizesOtherThanBothBitmaps) {
    auto source = bitmap(4, 4), target = bitmap(4, 4, marked(16));
    const Value refused[] = {
        call("isolateColor", 5, 4, source, target, 0, 0, 0),
        call("isolateColor", 4, 3, source, target, 0, 0, 0),
        call("isolateColor", 4, 4, source, bitmap(4, 3), 0, 0, 0),
        call("isolateColor", -1, 4, source, target, 0, 0, 0),
        call("isolateColor", 4, 4, nullptr, target, 0, 0, 0),
        call("isolateColor", 4, 4, source, target, "x", 0, 0),
    };
    for (const auto& v : refused) EXPECT_EQ(v, Value(-1000));
    EXPECT_EQ(words(*target), marked(16));
}

TEST(Preflight, TextOfTheScan) {
    const struct {
        const char* what;
        int w, h;
        std::vector<std::uint32_t> words;
        RectU32 rect;
        std::string text;
    } cases[] = {
        {"opaque block",
         120,
         80,
         std::vector<std::uint32_t>(120 * 80, 0xFF102030u),
         {10, 20, 100, 50},
         "5000|1|10,20,109,69|109,69,10,20|109,69,10,20|10,20,109,69"},
        {"one transparent pixel",
         3,
         3,
         std::vector<std::uint32_t>(9, 0),
         {1, 1, 1, 1},
         "1|1|1,1,1,1|1,1,1,1|1,1,1,1|1,1,1,1"},
        {"rows continue runs",
         3,
         2,
         {0xFF000001u, 0x80000000u, 0u, 0u, 0u, 0u},
         {0, 0, 3, 2},
         "4|3|0,0,0,0|0,0,2,1|0,0,2,1|0,0,1,0"},
    };
    for (const auto& c : cases) {
        auto words = c.words;
        PixelView view{reinterpret_cast<std::uint8_t*>(words.data()), std::uint32_t(c.w), std::uint32_t(c.h),
                       std::size_t(c.w) * 4};
        ecutils_preflight_t scan;
        ASSERT_TRUE(preflightScan(view, c.rect, scan, 1)) << c.what;
        EXPECT_EQ(preflightText(scan), c.text) << c.what;
    }
}

TEST(Preflight, ParallelScanAgreesWithTheSingleScan) {
    const std::uint32_t w = 1030, h = 700;
    std::vector<std::uint32_t> words(std::size_t(w) * h, 0);
    for (std::uint32_t y = 100; y < 650; ++y)
        for (std::uint32_t x = 7; x < 1000; ++x)
            words[std::size_t(y) * w + x] = (y % 3 == 0) ? 0xFF00FF00u : 0x40100000u;
    words[5] = 0xFF000000u;
    PixelView view{reinterpret_cast<std::uint8_t*>(words.data()), w, h, std::size_t(w) * 4};
    for (const RectU32 rect : {RectU32{0, 0, w, h}, RectU32{3, 1, 1000, 690}}) {
        ecutils_preflight_t single, parallel;
        ASSERT_TRUE(preflightScan(view, rect, single, 1));
        for (unsigned processors : {2u, 3u, 8u}) {
            ASSERT_TRUE(preflightScan(view, rect, parallel, processors));
            EXPECT_EQ(preflightText(parallel), preflightText(single)) << processors;
        }
    }
    ecutils_preflight_t scan;
    EXPECT_FALSE(preflightScan(view, RectU32{0, 0, 0, 5}, scan, 1));
    EXPECT_FALSE(preflightScan(view, RectU32{1, 0, w, 5}, scan, 1));
    EXPECT_FALSE(preflightScan(view, RectU32{0, 690, 5, 11}, scan, 4));
}
