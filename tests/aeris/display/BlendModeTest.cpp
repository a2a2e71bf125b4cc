#include <gtest/gtest.h>

#include <string>

#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "support/Hex.h"

using namespace aeris;
using lumora::test::hex;

namespace {

struct BlendCase {
    const char* mode;
    uint32_t src;  // premultiplied
    uint32_t dst;  // premultiplied
    uint32_t expected;
};

// Expected values worked by hand from the runtime's formulas (see BlendMode.h).
const BlendCase kCases[] = {
    // opaque over opaque: the plain channel formulas
    {"normal", 0xFF808080, 0xFF404040, 0xFF808080},
    {"multiply", 0xFF808080, 0xFF404040, 0xFF202020},  // 128·64/255 = 32.1
    {"screen", 0xFF808080, 0xFF404040, 0xFFA0A0A0},    // 128 + 64 − 32.1 = 159.9
    {"lighten", 0xFF808080, 0xFF404040, 0xFF808080},
    {"darken", 0xFF808080, 0xFF404040, 0xFF404040},
    {"difference", 0xFF808080, 0xFF404040, 0xFF404040},
    {"difference", 0xFF102030, 0xFF302010, 0xFF200020},
    {"add", 0xFF808080, 0xFF404040, 0xFFC0C0C0},
    {"add", 0xFFC8C8C8, 0xFF646464, 0xFFFFFFFF},        // 200 + 100 saturates
    {"subtract", 0xFF404040, 0xFF808080, 0xFF404040},   // d − s
    {"subtract", 0xFF808080, 0xFF404040, 0xFF000000},   // floored at 0
    {"invert", 0xFF000000, 0xFF4080C0, 0xFFBF7F3F},     // the source's colour plays no part
    {"overlay", 0xFF808080, 0xFF404040, 0xFF404040},    // dark background: 2·128·64/255 = 64.3
    {"overlay", 0xFF404040, 0xFFC0C0C0, 0xFFA1A1A1},    // light background: 1 − 2·(191/255)·(63/255)
    {"hardlight", 0xFF606060, 0xFF404040, 0xFF303030},  // dark source: 2·96·64/255 = 48.2
    {"hardlight", 0xFFC0C0C0, 0xFF404040, 0xFFA1A1A1},  // light source: 1 − 2·(63/255)·(191/255)
    {"layer", 0xFF808080, 0xFF404040, 0xFF808080},
    // alpha and erase use only the source's alpha
    {"alpha", 0x80FFFFFF, 0xFF404040, 0x80202020},
    {"erase", 0x80FFFFFF, 0xFF404040, 0x7F202020},
    {"alpha", 0xFF123456, 0xFF404040, 0xFF404040},
    {"erase", 0xFF123456, 0xFF404040, 0x00000000},
    // a transparent source leaves the background, except where it takes alpha away
    {"normal", 0x00000000, 0xFF404040, 0xFF404040},
    {"multiply", 0x00000000, 0xFF404040, 0xFF404040},
    {"add", 0x00000000, 0xFF404040, 0xFF404040},
    {"subtract", 0x00000000, 0xFF404040, 0xFF404040},
    {"difference", 0x00000000, 0xFF404040, 0xFF404040},
    {"invert", 0x00000000, 0xFF404040, 0xFF404040},
    {"erase", 0x00000000, 0xFF404040, 0xFF404040},
    {"alpha", 0x00000000, 0xFF404040, 0x00000000},
    // a transparent background shows the source as it is
    {"multiply", 0xFF808080, 0x00000000, 0xFF808080},
    {"screen", 0x80400000, 0x00000000, 0x80400000},
    {"subtract", 0xFF808080, 0x00000000, 0xFF808080},
    {"difference", 0xFF808080, 0x00000000, 0xFF808080},
    {"invert", 0xFF808080, 0x00000000, 0x00000000},
    {"alpha", 0xFF808080, 0x00000000, 0x00000000},
    // half-transparent over half-transparent: red and green do not meet, so multiply
    // keeps each where the other is absent; alpha = 128 + 128 − 64.25
    {"multiply", 0x80800000, 0x80008000, 0xC0404000},
    {"normal", 0x80800000, 0x80008000, 0xC0804000},
    // add: where both cover, each straight channel is 1 + 0, so the colours keep full
    // strength: 63.75 + 64.25
    {"add", 0x80800000, 0x80008000, 0xC0808000},
    // same colour, half alpha: difference leaves only what each covers alone, 2·63.75
    {"difference", 0x80808080, 0x80808080, 0xC07F7F7F},
    // invert weighs by the source's alpha: 64·(1 − ½) + ½·(255 − 64)
    {"invert", 0x80000000, 0xFF404040, 0xFF808080},
};

}  // namespace

TEST(BlendMode, PixelArithmetic) {
    for (const BlendCase& c : kCases) {
        auto kind = BlendMode::parse(c.mode);
        ASSERT_TRUE(kind) << c.mode;
        EXPECT_EQ(hex(BlendMode::blend(*kind, c.src, c.dst)), hex(c.expected))
            << c.mode << " src " << hex(c.src) << " dst " << hex(c.dst);
    }
}

TEST(BlendMode, NamesRoundTripAndUnknownIsRejected) {
    for (const char* n : {"normal", "layer", "multiply", "screen", "lighten", "darken", "difference", "add", "subtract",
                          "invert", "alpha", "erase", "overlay", "hardlight"}) {
        auto k = BlendMode::parse(n);
        ASSERT_TRUE(k) << n;
        EXPECT_STREQ(BlendMode::name(*k), n);
    }
    EXPECT_FALSE(BlendMode::parse("Multiply"));
    EXPECT_FALSE(BlendMode::parse(""));
}

// The same arithmetic through BitmapData::draw, with straight colours in and out.
TEST(BlendMode, BitmapDrawUsesTheModes) {
    struct Case {
        const char* mode;
        uint32_t below, above, expected;  // straight ARGB
    } cases[] = {
        {"multiply", 0xFF404040, 0xFF808080, 0xFF202020}, {"difference", 0xFF302010, 0xFF102030, 0xFF200020},
        {"subtract", 0xFF808080, 0xFF404040, 0xFF404040}, {"add", 0xFF646464, 0xFFC8C8C8, 0xFFFFFFFF},
        {"invert", 0xFF4080C0, 0xFF000000, 0xFFBF7F3F},   {"erase", 0xFF404040, 0xFFFFFFFF, 0x00000000},
        {"alpha", 0xFF404040, 0x80FFFFFF, 0x80404040},    {"hardlight", 0xFF404040, 0xFF606060, 0xFF303030},
    };
    for (const Case& c : cases) {
        auto dst = std::make_shared<BitmapData>(4, 4, true, c.below);
        auto src = std::make_shared<BitmapData>(2, 2, true, c.above);
        dst->draw(src, Matrix(1, 0, 0, 1, 1, 1), std::nullopt, c.mode);
        EXPECT_EQ(hex(dst->getPixel32(1, 1)), hex(c.expected)) << c.mode;
        if (std::string(c.mode) != "alpha") {
            EXPECT_EQ(hex(dst->getPixel32(0, 0)), hex(c.below)) << c.mode << " outside the source";
        }
    }
    // "alpha" clears what the source does not cover at all.
    auto dst = std::make_shared<BitmapData>(4, 4, true, 0xFF404040);
    auto src = std::make_shared<BitmapData>(2, 2, true, 0xFFFFFFFF);
    dst->draw(src, Matrix(1, 0, 0, 1, 1, 1), std::nullopt, "alpha");
    EXPECT_EQ(dst->getPixel32(3, 3), 0u);
    EXPECT_THROW(dst->draw(src, std::nullopt, std::nullopt, "bogus"), ArgumentError);
}

TEST(BlendMode, OpaqueBitmapStaysOpaque) {
    auto dst = std::make_shared<BitmapData>(2, 2, false, 0xFF404040);
    auto src = std::make_shared<BitmapData>(2, 2, true, 0xFFFFFFFF);
    dst->draw(src, std::nullopt, std::nullopt, "erase");
    EXPECT_EQ(dst->getPixel32(0, 0) >> 24, 0xFFu);
}
