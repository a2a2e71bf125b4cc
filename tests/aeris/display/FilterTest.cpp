#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/display/BevelFilter.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/ConvolutionFilter.h"
#include "aeris/display/DisplacementMapFilter.h"
#include "aeris/display/DropShadowFilter.h"
#include "aeris/display/FilterKernels.h"
#include "aeris/display/GlowFilter.h"
#include "aeris/display/Shape.h"
#include "aeris/display/WideVectors.h"

using namespace aeris;
using aeris::test::bitmap;
using aeris::test::hex;

namespace {

// Applies the filter to the whole bitmap in place.
void filterInPlace(const std::shared_ptr<BitmapData>& b, const BitmapFilter& f) {
    b->applyFilter(b, b->rect(), Point(), f);
}

}  // namespace

TEST(BlurFilter, BoxWidthsAndPasses) {
    struct Case {
        double blurX;
        int quality;
        uint32_t at3, at2, at1;  // straight values left of and at the lit pixel (x = 3)
    } cases[] = {
        {3, 1, 0x55FFFFFF, 0x55FFFFFF, 0x00000000},    // 1/3 each over three pixels
        {2, 1, 0x80FFFFFF, 0x40FFFFFF, 0x00000000},    // ends weigh half: ½ and ¼
        {1.5, 1, 0xAAFFFFFF, 0x2BFFFFFF, 0x00000000},  // 1/1.5 and 0.25/1.5 (42.5 rounds up)
        {3, 2, 0x55FFFFFF, 0x39FFFFFF, 0x1CFFFFFF},    // two passes: 3/9, 2/9, 1/9
        {1, 1, 0xFFFFFFFF, 0x00000000, 0x00000000},    // a width of 1 changes nothing
        {0, 1, 0xFFFFFFFF, 0x00000000, 0x00000000},   {3, 0, 0xFFFFFFFF, 0x00000000, 0x00000000},  // quality 0: no pass
    };
    for (const Case& c : cases) {
        auto b = bitmap(7, 3, {{3, 1, 0xFFFFFFFF}});
        filterInPlace(b, BlurFilter(c.blurX, 0, c.quality));
        std::string what = "blurX " + std::to_string(c.blurX) + " quality " + std::to_string(c.quality);
        EXPECT_EQ(hex(b->getPixel32(3, 1)), hex(c.at3)) << what;
        EXPECT_EQ(hex(b->getPixel32(2, 1)), hex(c.at2)) << what;
        EXPECT_EQ(hex(b->getPixel32(4, 1)), hex(c.at2)) << what << " (symmetric)";
        EXPECT_EQ(hex(b->getPixel32(1, 1)), hex(c.at1)) << what;
        EXPECT_EQ(b->getPixel32(3, 0), 0u) << what << " (no vertical blur)";
    }
}

TEST(BlurFilter, OpaqueBitmapRepeatsItsEdgeAndRectLimitsTheInput) {
    auto b = bitmap(3, 1, {{0, 0, 0xFF000000}}, false, 0xFFFFFFFF);
    filterInPlace(b, BlurFilter(3, 0, 1));
    EXPECT_EQ(hex(b->getPixel32(0, 0)), "FF555555");  // black, black (repeated), white
    EXPECT_EQ(hex(b->getPixel32(2, 0)), "FFFFFFFF");  // white, white, white (repeated)

    // Only the source rectangle is read; the result lands at the destination point.
    auto src = bitmap(6, 1, {{1, 0, 0xFFFFFFFF}, {4, 0, 0xFFFFFFFF}});
    auto dst = std::make_shared<BitmapData>(6, 1, true, 0);
    dst->applyFilter(src, Rectangle(0, 0, 3, 1), Point(3, 0), BlurFilter(3, 0, 1));
    EXPECT_EQ(hex(dst->getPixel32(3, 0)), "55FFFFFF");
    EXPECT_EQ(hex(dst->getPixel32(5, 0)), "55FFFFFF");  // the pixel at 4 was not read
    EXPECT_EQ(dst->getPixel32(0, 0), 0u);
}

// Where only part of the blurred rectangle lands in the destination, that part has the
// pixels the whole result has there.
TEST(BlurFilter, PartLandingInTheDestinationMatchesTheWholeResult) {
    for (bool opaque : {false, true}) {
        auto src = std::make_shared<BitmapData>(40, 30, !opaque, 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                src->setPixel32(x, y, 0xFF000000u | uint32_t((x * 37 + y * 101) * 2654435761u >> 8));
        const Rectangle area(3, 2, 33, 25);
        const BlurFilter blur(7.5, 4, 3);
        auto whole = std::make_shared<BitmapData>(40, 30, true, 0);
        whole->applyFilter(src, area, Point(3, 2), blur);
        auto part = std::make_shared<BitmapData>(12, 9, true, 0);
        part->applyFilter(src, area, Point(-10, -4), blur);  // lands from the area's (10, 4) on
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(hex(part->getPixel32(x, y)), hex(whole->getPixel32(x + 13, y + 6)))
                    << (opaque ? "opaque " : "transparent ") << x << "," << y;
    }
}

// A large area read from another bitmap (blurred in strips side by side) has the pixels of
// the same blur in place.
TEST(BlurFilter, LargeAreaFromAnotherBitmapMatchesTheBlurInPlace) {
    for (bool opaque : {false, true}) {
        auto src = std::make_shared<BitmapData>(640, 420, !opaque, 0);
        std::vector<uint32_t> px(640 * 420);
        for (size_t i = 0; i < px.size(); ++i) {
            const uint32_t h = uint32_t(i * 7919) * 2654435761u;
            px[i] = i % 5 == 0 ? h & 0x00FFFFFFu : h | 0x40000000u;
        }
        src->setVector(src->rect(), px);
        const BlurFilter blur(33.3, 20, 3);
        auto inPlace = src->clone();
        filterInPlace(inPlace, blur);
        auto other = std::make_shared<BitmapData>(640, 420, !opaque, 0);
        other->applyFilter(src, src->rect(), Point(), blur);
        const auto want = inPlace->getVector(inPlace->rect()), got = other->getVector(other->rect());
        const auto diff = std::mismatch(want.begin(), want.end(), got.begin());
        EXPECT_TRUE(diff.first == want.end()) << (opaque ? "opaque" : "transparent") << ", first difference at pixel "
                                              << (diff.first - want.begin());
        // Landing partly beyond the destination: the rows and columns that remain.
        auto shifted = std::make_shared<BitmapData>(640, 420, !opaque, 0);
        shifted->applyFilter(src, src->rect(), Point(-50, 30), blur);
        int differences = 0;
        for (int y = 30; y < 420 && differences < 3; ++y)
            for (int x = 0; x < 590 && differences < 3; ++x)
                if (shifted->row(y)[x] != inPlace->row(y - 30)[x + 50]) {
                    ADD_FAILURE() << (opaque ? "opaque" : "transparent") << " shifted, at " << x << "," << y;
                    ++differences;
                }
    }
}

// Grey masks (all four channels equal) blur one lane and repeat it. Channels blur apart, so
// a twin differing only in one pixel's red (which makes it go through the four-lane blur)
// must come out with the same alpha, green and blue everywhere.
TEST(BlurFilter, GreyMasksGiveTheFourLaneBlursBytes) {
    struct Case {
        double blurX, blurY;
        int quality;
        bool inPlace;
        int side;
    };
    const Case cases[] = {
        {10, 10, 3, false, 640},   // the feather's blur, in strips from another bitmap
        {10, 10, 3, true, 640},    // onto itself: strips from a snapshot of its bytes
        {7.5, 2, 3, false, 640},   // fractional ends
        {3, 3, 1, true, 64},       // exact sums, onto itself on one thread
        {33.3, 20, 2, true, 640},  // wide boxes
    };
    for (const Case& c : cases) {
        const int w = c.side, h = c.side * 2 / 3;
        std::mt19937 random(7);
        auto mask = std::make_shared<BitmapData>(w, h, true, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t a = random() % 3 == 0 ? 0 : random() % 2 ? 255 : random() % 256;
                mask->row(y)[x] = a * 0x01010101u;
            }
        mask->row(h / 2)[w / 2] = 0xFFFFFFFFu;
        mask->markChanged();
        auto twin = mask->clone();
        twin->row(h / 2)[w / 2] = 0xFF00FFFFu;  // no red: not grey
        twin->markChanged();
        const BlurFilter blur(c.blurX, c.blurY, c.quality);
        auto blurred = [&](const std::shared_ptr<BitmapData>& b) {
            auto out = c.inPlace ? b : std::make_shared<BitmapData>(w, h, true, 0);
            out->applyFilter(b, b->rect(), Point(), blur);
            return out;
        };
        auto grey = blurred(mask), four = blurred(twin);
        const std::string what = std::to_string(c.blurX) + " x " + std::to_string(c.blurY) + " quality " +
                                 std::to_string(c.quality) + (c.inPlace ? " in place" : " from another bitmap");
        int differences = 0;
        for (int y = 0; y < h && differences < 3; ++y)
            for (int x = 0; x < w && differences < 3; ++x) {
                const uint32_t g = grey->row(y)[x], f = four->row(y)[x];
                if (((g ^ f) & 0xFF00FFFFu) != 0 || g != (g & 0xFF) * 0x01010101u) {
                    ADD_FAILURE() << what << " at " << x << "," << y << ": " << hex(g) << " against " << hex(f);
                    ++differences;
                }
            }
    }
}

// A grey area taken out blurred (the magic wand's softened mask): the bytes of a copy of
// the area blurred onto itself, in bands or in one, whatever lies beside the area, and
// the area left transparent with nothing else touched.
TEST(BlurFilter, ATakenGreyAreaIsItsCopyBlurredOntoItself) {
    struct Case {
        double blurX, blurY;
        int quality;
        Rectangle area;
        int bandLimit;  // 0: as many bands as the area and the cores give
    };
    const Case cases[] = {
        {1.5, 1.5, 1, Rectangle(100, 60, 820, 690), 0},  // the wand's blur, in bands
        {1.5, 1.5, 1, Rectangle(100, 60, 820, 690), 1},
        {10, 10, 3, Rectangle(0, 0, 1024, 768), 0},     // wide margins at the bands' ends
        {7.5, 2, 3, Rectangle(-40, 500, 300, 400), 0},  // cut to the bitmap, fractional ends
        {1.5, 1.5, 1, Rectangle(3, 4, 40, 30), 0},      // one band
        {1, 1, 1, Rectangle(3, 4, 40, 30), 0},          // no blur: a copy
        {40000, 2, 1, Rectangle(3, 4, 40, 30), 0},      // too wide to stream
    };
    for (const Case& c : cases) {
        std::mt19937 random(11);
        auto source = std::make_shared<BitmapData>(1024, 768, true, 0);
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x) {
                const uint32_t a = random() % 3 == 0 ? 0 : random() % 2 ? 255 : random() % 256;
                source->row(y)[x] = a * 0x01010101u;
            }
        source->markChanged();
        const Rectangle cut = c.area.intersection(source->rect());
        auto want = std::make_shared<BitmapData>(int(cut.width), int(cut.height), true, 0);
        want->copyPixels(source, cut, Point());
        const BlurFilter blur(c.blurX, c.blurY, c.quality);
        want->applyFilter(want, want->rect(), Point(), blur);
        auto before = source->clone();
        filterkernel::limitBandsForTesting(c.bandLimit);
        auto got = source->takeBlurredGreyArea(c.area, blur);
        filterkernel::limitBandsForTesting(0);
        const std::string what = std::to_string(c.blurX) + " x " + std::to_string(c.blurY) + " over " +
                                 std::to_string(int(cut.width)) + " x " + std::to_string(int(cut.height));
        ASSERT_TRUE(got) << what;
        ASSERT_EQ(got->rect(), want->rect()) << what;
        EXPECT_EQ(got->getVector(got->rect()), want->getVector(want->rect())) << what;
        int touched = 0;
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x) {
                const bool inside = cut.contains(x, y);
                touched += source->row(y)[x] != (inside ? 0u : before->row(y)[x]);
            }
        EXPECT_EQ(touched, 0) << what;
    }
    auto some = std::make_shared<BitmapData>(8, 8, true, 0xFFFFFFFF);
    EXPECT_FALSE(some->takeBlurredGreyArea(Rectangle(20, 20, 4, 4), BlurFilter(1.5, 1.5, 1)));
}

// A mask's area taken out blurred through the table of neighbourhoods: the same bytes as
// its copy blurred onto itself, at the bitmap's edges, along one-pixel lines, around
// holes, at any width (the vector steps' tails), in bands or in one, wide or plain; the
// area left transparent and nothing else touched. Blurs reaching further take the grey path.
TEST(BlurFilter, ATakenMaskAreaIsItsCopyBlurredOntoItself) {
    std::mt19937 random(5);
    std::bernoulli_distribution coin(0.5);
    const auto noise = [&](int, int) { return coin(random); };
    const auto disc = [](int x, int y) {
        const int dx = x - 1030, dy = y - 1020;
        const bool hole = (x / 7 + y / 5) % 9 == 0;
        return dx * dx + dy * dy < 1000 * 1000 && !hole;
    };
    const auto edges = [](int x, int y) { return !(x > 400 && x < 410 && y > 300 && y < 304); };
    const auto corridor = [](int x, int y) { return x == 500 || y == 300 || (x == y && x < 200); };
    struct Case {
        const char* what;
        int w, h;
        std::function<bool(int, int)> mask;
        Rectangle area;
        BlurFilter blur;
    };
    const BlurFilter wand(1.5, 1.5, 1);
    const Case cases[] = {
        {"noise", 1024, 768, noise, Rectangle(7, 5, 1003, 701), wand},
        {"full to the edges, a hole", 1024, 768, edges, Rectangle(0, 0, 1024, 768), wand},
        {"one-pixel lines", 1024, 768, corridor, Rectangle(0, 0, 1024, 768), wand},
        {"one column", 64, 64, noise, Rectangle(10, 0, 1, 64), wand},
        {"31 wide", 64, 64, noise, Rectangle(0, 3, 31, 50), wand},
        {"33 wide, one row", 64, 64, noise, Rectangle(0, 3, 33, 1), wand},
        {"a layer's disc with holes, in bands", 2100, 2060, disc, Rectangle(0, 0, 2100, 2060), wand},
        {"cut to the bitmap", 300, 200, noise, Rectangle(-20, 150, 400, 100), wand},
        {"a wider blur", 300, 200, noise, Rectangle(10, 10, 200, 150), BlurFilter(4, 4, 1)},
        {"two passes", 300, 200, noise, Rectangle(10, 10, 200, 150), BlurFilter(1.5, 1.5, 2)},
    };
    for (const bool wide : {true, false}) {
        WideVectors::Scope vectors(wide);
        for (const Case& c : cases) {
            auto source = std::make_shared<BitmapData>(c.w, c.h, true, 0);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) source->row(y)[x] = c.mask(x, y) ? 0xFFFFFFFFu : 0u;
            source->markChanged();
            const Rectangle cut = c.area.intersection(source->rect());
            auto want = std::make_shared<BitmapData>(int(cut.width), int(cut.height), true, 0);
            want->copyPixels(source, cut, Point());
            want->applyFilter(want, want->rect(), Point(), c.blur);
            auto before = source->clone();
            auto got = source->takeBlurredMaskArea(c.area, c.blur);
            const std::string what = std::string(c.what) + (wide ? ", wide" : ", plain");
            ASSERT_TRUE(got) << what;
            ASSERT_EQ(got->rect(), want->rect()) << what;
            EXPECT_EQ(got->getVector(got->rect()), want->getVector(want->rect())) << what;
            int touched = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    touched += source->row(y)[x] != (cut.contains(x, y) ? 0u : before->row(y)[x]);
            EXPECT_EQ(touched, 0) << what;
        }
    }
    auto some = std::make_shared<BitmapData>(8, 8, true, 0xFFFFFFFF);
    EXPECT_FALSE(some->takeBlurredMaskArea(Rectangle(20, 20, 4, 4), wand));
}

TEST(GlowFilter, OuterStrengthInnerAndKnockout) {
    // One black pixel; a 3×3 box spreads 1/9 of it to each neighbour.
    auto b = bitmap(5, 5, {{2, 2, 0xFF000000}});
    filterInPlace(b, GlowFilter(0xFF0000, 1, 3, 3, 1, 1));
    EXPECT_EQ(hex(b->getPixel32(1, 2)), "1CFF0000");
    EXPECT_EQ(hex(b->getPixel32(1, 1)), "1CFF0000");
    EXPECT_EQ(hex(b->getPixel32(2, 2)), "FF000000");  // the object stays on top
    EXPECT_EQ(b->getPixel32(0, 0), 0u);

    auto strong = bitmap(5, 5, {{2, 2, 0xFF000000}});
    filterInPlace(strong, GlowFilter(0xFF0000, 1, 3, 3, 9, 1));
    EXPECT_EQ(hex(strong->getPixel32(1, 2)), "FFFF0000");

    auto knock = bitmap(5, 5, {{2, 2, 0xFF000000}});
    filterInPlace(knock, GlowFilter(0xFF0000, 1, 3, 3, 9, 1, false, true));
    EXPECT_EQ(knock->getPixel32(2, 2), 0u);  // the object itself is gone
    EXPECT_EQ(hex(knock->getPixel32(1, 2)), "FFFF0000");

    // Inner: a 3×3 white square; the middle of an edge sees 3 of 9 outside pixels, a
    // corner 5 of 9, the centre none.
    auto sq = std::make_shared<BitmapData>(5, 5, true, 0);
    sq->fillRect(Rectangle(1, 1, 3, 3), 0xFFFFFFFF);
    filterInPlace(sq, GlowFilter(0xFF0000, 1, 3, 3, 1, 1, true));
    EXPECT_EQ(hex(sq->getPixel32(2, 2)), "FFFFFFFF");
    EXPECT_EQ(hex(sq->getPixel32(1, 2)), "FFFFAAAA");
    EXPECT_EQ(hex(sq->getPixel32(1, 1)), "FFFF7171");
    EXPECT_EQ(sq->getPixel32(0, 2), 0u);  // nothing outside
}

TEST(DropShadowFilter, DirectionAlphaAndHiding) {
    struct Case {
        double angle;
        bool hide;
        int sx, sy;
        uint32_t objectAfter;
    } cases[] = {
        {0, false, 3, 1, 0xFFFFFFFF},
        {90, false, 1, 3, 0xFFFFFFFF},
        {180, false, -1, 1, 0xFFFFFFFF},  // moved outside the bitmap
        {0, true, 3, 1, 0x00000000},
    };
    for (const Case& c : cases) {
        auto b = bitmap(5, 5, {{1, 1, 0xFFFFFFFF}});
        filterInPlace(b, DropShadowFilter(2, c.angle, 0x0000FF, 0.5, 0, 0, 1, 1, false, false, c.hide));
        EXPECT_EQ(hex(b->getPixel32(1, 1)), hex(c.objectAfter)) << c.angle;
        if (c.sx >= 0) {
            EXPECT_EQ(hex(b->getPixel32(c.sx, c.sy)), "800000FF") << c.angle;
        }
    }
}

TEST(BevelFilter, LitAndShadedEdges) {
    auto b = std::make_shared<BitmapData>(7, 7, true, 0);
    b->fillRect(Rectangle(2, 2, 3, 3), 0xFF808080);
    // Light along angle 0: the shadow falls on the far (right) edge.
    filterInPlace(b, BevelFilter(1, 0, 0xFFFFFF, 1, 0x000000, 1, 0, 0, 1, 1));
    EXPECT_EQ(hex(b->getPixel32(2, 3)), "FFFFFFFF");
    EXPECT_EQ(hex(b->getPixel32(4, 3)), "FF000000");
    EXPECT_EQ(hex(b->getPixel32(3, 3)), "FF808080");
    EXPECT_EQ(b->getPixel32(1, 3), 0u);  // inner bevels stay inside

    auto outer = std::make_shared<BitmapData>(7, 7, true, 0);
    outer->fillRect(Rectangle(2, 2, 3, 3), 0xFF808080);
    filterInPlace(outer, BevelFilter(1, 0, 0xFFFFFF, 1, 0x000000, 1, 0, 0, 1, 1, "outer"));
    EXPECT_EQ(hex(outer->getPixel32(3, 3)), "FF808080");
    EXPECT_NE(outer->getPixel32(1, 3), 0u);
    EXPECT_NE(outer->getPixel32(5, 3), 0u);
}

// Large enough that the per-pixel work goes in bands on several threads: the bytes of one
// band, for every effect of the shadow, glow and bevel kind.
TEST(Filters, ShadowGlowAndBevelInBandsGiveTheOneBandBytes) {
    std::mt19937 random(70);
    auto source = std::make_shared<BitmapData>(640, 480, true, 0);
    for (int y = 40; y < 440; ++y)
        for (int x = 60; x < 600; ++x) {
            const uint32_t a = random() % 256;
            source->row(y)[x] = a << 24 | uint32_t(random() % (a + 1)) << 16 | uint32_t(random() % (a + 1));
        }
    source->markChanged();
    const DropShadowFilter shadow(4.5, 45, 0x102030, 0.8, 5, 5, 1.5, 3);
    const DropShadowFilter innerShadow(3, 120, 0x000000, 1, 4, 4, 1, 2, true);
    const GlowFilter glow(0xFF8000, 1, 6, 6, 2, 3);
    const GlowFilter innerGlow(0x00FF00, 0.7, 4, 4, 1.5, 2, true, true);
    const BevelFilter bevel(4, 45, 0xFFFFFF, 1, 0x000000, 1, 5, 5, 1.2, 3);
    const std::vector<std::pair<const char*, const BitmapFilter*>> filters = {
        {"shadow", &shadow}, {"inner shadow", &innerShadow}, {"glow", &glow}, {"inner glow", &innerGlow},
        {"bevel", &bevel}};
    for (const auto& [what, filter] : filters) {
        auto banded = std::make_shared<BitmapData>(640, 480, true, 0);
        auto oneBand = std::make_shared<BitmapData>(640, 480, true, 0);
        banded->applyFilter(source, source->rect(), Point(), *filter);
        filterkernel::limitBandsForTesting(1);
        oneBand->applyFilter(source, source->rect(), Point(), *filter);
        filterkernel::limitBandsForTesting(0);
        int differing = 0;
        for (int y = 0; y < 480 && differing < 5; ++y)
            for (int x = 0; x < 640 && differing < 5; ++x)
                if (banded->row(y)[x] != oneBand->row(y)[x]) {
                    ++differing;
                    ADD_FAILURE() << what << " at " << x << "," << y << ": " << hex(banded->row(y)[x]) << " vs "
                                  << hex(oneBand->row(y)[x]);
                }
    }
}

// Read from another bitmap the filters go row by row into the destination; moved onto
// itself they go through a buffer of the block. Both give the same bytes, whatever part of
// the source is read and wherever the output is cut off.
TEST(Filters, ShadowGlowAndBevelBetweenBitmapsGiveTheBufferBytes) {
    std::mt19937 random(67);
    const DropShadowFilter shadow(4.5, 45, 0x102030, 0.8, 5, 5, 1.5, 3);
    const GlowFilter innerGlow(0x00FF00, 0.7, 4, 4, 1.5, 2, true, true);
    const BevelFilter bevel(3, 135, 0xFFFFFF, 1, 0x000000, 0.6, 4, 4, 1.2, 2, "full");
    const std::vector<std::pair<const char*, const BitmapFilter*>> filters = {
        {"shadow", &shadow}, {"inner glow", &innerGlow}, {"bevel", &bevel}};
    struct Place {
        Rectangle rect;
        Point to;
    } places[] = {{Rectangle(0, 0, 90, 70), Point(5, 3)},
                  {Rectangle(10, 8, 50, 40), Point(-7, 30)},
                  {Rectangle(-4, 20, 120, 30), Point(40, -2)}};
    for (const bool opaque : {false, true})
        for (const auto& [what, filter] : filters)
            for (const Place& place : places) {
                auto source = std::make_shared<BitmapData>(90, 70, !opaque, 0);
                for (int y = 10; y < 60; ++y)
                    for (int x = 15; x < 80; ++x) {
                        const uint32_t a = opaque ? 255 : random() % 256;
                        source->row(y)[x] = a << 24 | uint32_t(random() % (a + 1)) << 8 | uint32_t(random() % (a + 1));
                    }
                source->markChanged();
                auto moved = source->clone();
                moved->applyFilter(moved, place.rect, place.to, *filter);
                auto across = source->clone();
                across->applyFilter(source, place.rect, place.to, *filter);
                int differing = 0;
                for (int y = 0; y < 70 && differing < 3; ++y)
                    for (int x = 0; x < 90 && differing < 3; ++x)
                        if (across->row(y)[x] != moved->row(y)[x]) {
                            ++differing;
                            ADD_FAILURE() << what << (opaque ? " opaque" : "") << " to " << place.to.x << ","
                                          << place.to.y << " at " << x << "," << y << ": "
                                          << hex(across->row(y)[x]) << " vs " << hex(moved->row(y)[x]);
                        }
            }
}

// Their alpha blurs in fixed point: within a level of the float planes, for moves by whole
// and part pixels, inner and knocked-out effects, opaque sources (edges repeat), parts of
// the source and output cut off, onto another bitmap (tall enough that the rows blur band
// by band, for the shorter reaches) and in place.
TEST(Filters, ShadowGlowAndBevelInFixedPointMatchTheFloatPlanes) {
    std::mt19937 random(71);
    const DropShadowFilter shadow(4.5, 45, 0x102030, 0.8, 5, 5, 1.5, 3);
    const DropShadowFilter straight(4, 90, 0x000000, 1, 9, 9, 1, 3);
    const DropShadowFilter innerShadow(3, 120, 0x000000, 1, 4.5, 6, 1, 2, true, false, true);
    const GlowFilter glow(0xFF0000, 1, 9, 9, 2, 3);
    const GlowFilter innerGlow(0x00FF00, 0.7, 4, 4, 1.5, 2, true, true);
    const BevelFilter bevel(4, 90, 0xFFFFFF, 1, 0x000000, 1, 9, 9, 1, 3);
    const BevelFilter fullBevel(3, 135, 0xFFFFFF, 1, 0x000000, 0.6, 4, 4.5, 1.2, 2, "full");
    const BevelFilter outerBevel(2.5, 200, 0xFFFF00, 1, 0x0000FF, 1, 3, 3, 3, 1, "outer", true);
    const std::vector<std::pair<const char*, const BitmapFilter*>> filters = {{"shadow", &shadow},
                                                                              {"straight shadow", &straight},
                                                                              {"inner shadow", &innerShadow},
                                                                              {"glow", &glow},
                                                                              {"inner glow", &innerGlow},
                                                                              {"bevel", &bevel},
                                                                              {"full bevel", &fullBevel},
                                                                              {"outer bevel", &outerBevel}};
    struct Place {
        Rectangle rect;
        Point to;
        bool inPlace;
    } places[] = {{Rectangle(0, 0, 90, 240), Point(0, 0), false},
                  {Rectangle(10, 8, 50, 200), Point(-7, 30), false},
                  {Rectangle(0, 0, 90, 240), Point(0, 0), true}};
    for (const bool opaque : {false, true}) {
        auto source = std::make_shared<BitmapData>(90, 240, !opaque, 0);
        for (int y = 10; y < 230; ++y)
            for (int x = 15; x < 80; ++x) {
                const uint32_t a = opaque || random() % 3 == 0 ? 255 : random() % 256;
                source->row(y)[x] = a << 24 | uint32_t(random() % (a + 1)) << 8 | uint32_t(random() % (a + 1));
            }
        source->markChanged();
        for (const auto& [what, filterPtr] : filters)
            for (const Place& place : places) {
                const BitmapFilter* filter = filterPtr;
                auto run = [&] {
                    auto out = place.inPlace ? source->clone() : std::make_shared<BitmapData>(90, 240, true, 0);
                    out->applyFilter(place.inPlace ? out : source, place.rect, place.to, *filter);
                    return out;
                };
                auto fixed = run();
                filterkernel::useFloatPlanesForTesting(true);
                auto planes = run();
                filterkernel::useFloatPlanesForTesting(false);
                int differing = 0;
                for (int y = 0; y < 240 && differing < 3; ++y)
                    for (int x = 0; x < 90 && differing < 3; ++x) {
                        const uint32_t f = fixed->row(y)[x], p = planes->row(y)[x];
                        for (int s = 0; s < 32; s += 8)
                            if (std::abs(int((f >> s) & 255) - int((p >> s) & 255)) > 1) {
                                ++differing;
                                ADD_FAILURE() << what << (opaque ? " opaque" : "") << (place.inPlace ? " in place" : "")
                                              << " to " << place.to.x << "," << place.to.y << " at " << x << "," << y
                                              << ": " << hex(f) << " vs " << hex(p);
                                break;
                            }
                    }
            }
    }
}

TEST(ColorMatrixFilter, RowsOnStraightValues) {
    struct Case {
        std::vector<double> m;
        uint32_t in, out;
    } cases[] = {
        {{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0xFF102030, 0xFF302010},
        {{1, 0, 0, 0, 100, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, 0xFF102030, 0xFF742030},
        {{1, 0, 0, 0, 0, 0, 1, 0, 0, 255, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, 0x80FF0000, 0x80FFFF00},
        {{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5, 0}, 0xFF102030, 0x80102030},
        {{2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, 0xFFC00000, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        auto b = bitmap(1, 1, {{0, 0, c.in}});
        filterInPlace(b, ColorMatrixFilter(c.m));
        EXPECT_EQ(hex(b->getPixel32(0, 0)), hex(c.out)) << hex(c.in);
    }
}

TEST(ConvolutionFilter, LaplacianKeepsTheBorderOfAMask) {
    auto b = std::make_shared<BitmapData>(5, 5, true, 0);
    b->fillRect(Rectangle(1, 1, 3, 3), 0xFFFFFFFF);
    filterInPlace(b, ConvolutionFilter(3, 3, {0, -1, 0, -1, 4, -1, 0, -1, 0}, 1, 0, false, true));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            bool border = x >= 1 && x <= 3 && y >= 1 && y <= 3 && !(x == 2 && y == 2);
            EXPECT_EQ(hex(b->getPixel32(x, y)), border ? "FFFFFFFF" : "00000000") << x << "," << y;
        }
}

TEST(ConvolutionFilter, DivisorBiasAndEdges) {
    auto row = [] { return bitmap(3, 1, {{0, 0, 0xFF1E1E1E}, {1, 0, 0xFF3C3C3C}, {2, 0, 0xFF5A5A5A}}); };
    struct Case {
        bool clamp;
        uint32_t edgeColor;
        uint32_t first, middle;
    } cases[] = {
        {true, 0, 0xFF323232, 0xFF464646},          // (30+30+60)/3 + 10 and (30+60+90)/3 + 10
        {false, 0xFF0000, 0xFF7D2828, 0xFF464646},  // beyond the edge: opaque red
    };
    for (const Case& c : cases) {
        auto b = row();
        filterInPlace(b, ConvolutionFilter(3, 1, {1, 1, 1}, 3, 10, true, c.clamp, c.edgeColor, 1));
        EXPECT_EQ(hex(b->getPixel32(0, 0)), hex(c.first)) << c.clamp;
        EXPECT_EQ(hex(b->getPixel32(1, 0)), hex(c.middle)) << c.clamp;
    }
    // A divisor of 0 counts as 1 rather than dividing by zero.
    auto z = row();
    filterInPlace(z, ConvolutionFilter(1, 1, {1}, 0));
    EXPECT_EQ(hex(z->getPixel32(1, 0)), "FF3C3C3C");
}

TEST(DisplacementMapFilter, ModesForReadsOutsideTheArea) {
    const uint32_t A = 0xFF110000, B = 0xFF002200, C = 0xFF000033, D = 0xFF444444;
    struct Case {
        const char* mode;
        uint32_t mapRed;  // at x = 0; the others stay 128 (no move)
        uint32_t first;
    } cases[] = {
        {"wrap", 192, B},          // (192 − 128)·4/256 = +1
        {"wrap", 0, C},            // −2 wraps to x = 2
        {"clamp", 0, A},           // −2 clamps to x = 0
        {"ignore", 0, A},          // outside: the pixel stays
        {"color", 0, 0x80FF00FF},  // outside: the substitute colour
    };
    for (const Case& c : cases) {
        auto src = bitmap(4, 1, {{0, 0, A}, {1, 0, B}, {2, 0, C}, {3, 0, D}});
        auto map = std::make_shared<BitmapData>(4, 1, false, 0xFF808080);
        map->setPixel32(0, 0, 0xFF000080 | (c.mapRed << 16));
        DisplacementMapFilter f(map, Point(), BitmapDataChannel::RED, BitmapDataChannel::GREEN, 4, 4, c.mode, 0xFF00FF,
                                0.5);
        filterInPlace(src, f);
        EXPECT_EQ(hex(src->getPixel32(0, 0)), hex(c.first)) << c.mode << " " << c.mapRed;
        EXPECT_EQ(hex(src->getPixel32(1, 0)), hex(B)) << c.mode;
        EXPECT_EQ(hex(src->getPixel32(3, 0)), hex(D)) << c.mode;
    }
}

TEST(Filters, ListsAreCopiedOnAssignmentAndRead) {
    auto shape = std::make_shared<Shape>();
    auto blur = std::make_shared<BlurFilter>(4, 4, 1);
    shape->setFilters({blur});
    blur->blurX = 20;  // the caller's own object
    auto got = shape->filters();
    ASSERT_EQ(got.size(), 1u);
    auto stored = std::dynamic_pointer_cast<BlurFilter>(got[0]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->blurX, 4);
    EXPECT_NE(stored.get(), blur.get());
    stored->blurX = 30;  // a copy again
    EXPECT_EQ(std::dynamic_pointer_cast<BlurFilter>(shape->filters()[0])->blurX, 4);
    // Assigning the list back re-applies it.
    shape->setFilters(got);
    EXPECT_EQ(std::dynamic_pointer_cast<BlurFilter>(shape->filters()[0])->blurX, 30);
    EXPECT_THROW(shape->setFilters({nullptr}), Error);
}
