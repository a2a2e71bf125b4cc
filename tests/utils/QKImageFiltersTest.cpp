/*
 * Compares the image filters with results worked out by hand on small bitmaps: edge maps, the two
 * healing variants, Gaussian kernels and blur, and palette picking. The blur figures follow from
 * the kernel weights checked just before them. Healing is checked by running heal and heal2 on
 * equal targets and comparing each pixel. Palette picking takes its random source as an argument,
 * so a seeded generator makes it repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "aeris/display/BitmapData.h"
#include "support/ErrorId.h"
#include "utils/QKImageUtils.h"

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using utils::QKImageUtils;

namespace {

// Reads row by row from the top, so two bitmaps of one size can be compared as vectors.
std::vector<std::uint32_t> everyPixel(const BitmapData& b) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) out.push_back(b.getPixel32(x, y));
    return out;
}

// An opaque picture with detail: a gradient with a few bright specks.
std::shared_ptr<BitmapData> textured(int w, int h) {
    auto b = std::make_shared<BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each row has a speck every 11 columns, shifted from row to row: x = 0, 11, 22 in row
            // 0 and x = 9, 20 in row 1.
            const std::uint32_t speck = (x * 7 + y * 3) % 11 == 0 ? 90 : 0;
            b->setPixel32(x, y, 0xFF000000u | (40 + 6 * x + speck) << 16 | (30 + 5 * y) << 8 | (100 + speck));
        }
    return b;
}

}  // namespace

TEST(QKImageFilters, EdgeMapsOfUniformAndStep) {
    auto uniform = std::make_shared<BitmapData>(6, 5, true, 0xFF406080);
    // The target starts with a colour, so the zeros found inside must have been written by the
    // call.
    auto edges = std::make_shared<BitmapData>(6, 5, true, 0x12345678);
    QKImageUtils::calculateEdgeMap(uniform, edges);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 5; ++x) EXPECT_EQ(edges->getPixel32(x, y) & 0xFFFFFF, 0u) << x << "," << y;
    EXPECT_NE(edges->getPixel32(0, 2) & 0xFFFFFF, 0u);  // the border keeps the source's own value
    EXPECT_NE(edges->getPixel32(3, 0) & 0xFFFFFF, 0u);

    // Black to white between columns 3 and 4: white in those two columns, 0 elsewhere inside.
    auto step = std::make_shared<BitmapData>(8, 5, true, 0xFF000000);
    step->fillRect(Rectangle(4, 0, 4, 5), 0xFFFFFFFF);
    auto scratch = std::make_shared<BitmapData>(8, 5, true, 0);
    QKImageUtils::calculateEdgeMap(step, edges = std::make_shared<BitmapData>(8, 5, true, 0), std::nullopt, scratch);
    for (int x = 1; x < 7; ++x) EXPECT_EQ(edges->getPixel32(x, 2) & 0xFFFFFF, (x == 3 || x == 4) ? 0xFFFFFFu : 0u) << x;
    // A scratch bitmap passed in still belongs to the caller and must stay usable after the call.
    EXPECT_FALSE(scratch->disposed());
}

TEST(QKImageFilters, HealingVariantsAgreeAndAZeroOffsetGivesThePatchBack) {
    auto bitmap = textured(24, 20);
    auto mask = std::make_shared<BitmapData>(24, 20, true, 0xFF000000);
    // The mask is opaque except for a half transparent 3 by 3 hole, which lies inside the healed
    // rectangle (columns 6 to 15, rows 5 to 12).
    mask->fillRect(Rectangle(10, 8, 3, 3), 0x80000000);
    const Rectangle rect(6, 5, 10, 8);
    const std::optional<Point> offset = Point(5, 4);

    auto a = std::make_shared<BitmapData>(24, 20, true, 0xFF00FF00);
    // Both variants need the same starting pixels, because those outside the rectangle are
    // compared too.
    auto b = a->clone();
    QKImageUtils::heal(bitmap, offset, mask, a, rect, 4);
    QKImageUtils::heal2(bitmap, offset, mask, b, rect, 4);
    EXPECT_EQ(everyPixel(*a), everyPixel(*b));
    EXPECT_EQ(a->getPixel32(0, 0), 0xFF00FF00u);  // outside the rectangle: untouched
    // An opaque target and a mask that both end inside the rectangle (columns 12 and 13 lie
    // beyond the mask).
    auto narrowMask = std::make_shared<BitmapData>(12, 16, true, 0x80000000);
    auto smallA = std::make_shared<BitmapData>(14, 11, false, 0xFF00FF00), smallB = smallA->clone();
    QKImageUtils::heal(bitmap, offset, narrowMask, smallA, rect, 4);
    QKImageUtils::heal2(bitmap, offset, narrowMask, smallB, rect, 4);
    EXPECT_EQ(everyPixel(*smallA), everyPixel(*smallB));
    // Beyond the mask the result is transparent, which an opaque target stores as black rather
    // than keeping its green.
    EXPECT_EQ(smallB->getPixel32(13, 7), 0xFF000000u);

    // Inside, where the blurs are opaque, every channel comes back exactly; at the rim the
    // blurs take in the transparency around the patch.
    auto same = std::make_shared<BitmapData>(24, 20, true, 0);
    QKImageUtils::heal2(bitmap, Point(0, 0), mask, same, Rectangle(1, 1, 22, 18), 2);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 19; ++x) {
            // The masked pixels take the mask's alpha 0x80, so only their alpha is compared; the
            // others must match the source exactly.
            const bool masked = x >= 10 && x < 13 && y >= 8 && y < 11;
            if (masked)
                EXPECT_EQ(same->getPixel32(x, y) >> 24, 0x80u);
            else
                ASSERT_EQ(same->getPixel32(x, y), bitmap->getPixel32(x, y)) << x << "," << y;
        }

    auto hidden = std::make_shared<BitmapData>(24, 20, true, 0xFFFFFFFF);
    QKImageUtils::heal2(bitmap, offset, std::make_shared<BitmapData>(24, 20, true, 0), hidden, rect, 4);
    // Under a fully transparent mask the target's white is replaced by 0, so the result is written
    // over the target and not blended onto it.
    EXPECT_EQ(hidden->getPixel32(8, 8), 0u);

    auto untouched = std::make_shared<BitmapData>(24, 20, true, 0xFF123456);
    // A rectangle of width 0 leaves the target as it was.
    QKImageUtils::heal2(bitmap, offset, mask, untouched, Rectangle(6, 5, 0, 8), 4);
    EXPECT_EQ(untouched->getPixel32(6, 5), 0xFF123456u);
    EXPECT_THROWS_ERROR_ID(QKImageUtils::heal2(bitmap, std::nullopt, mask, untouched, rect, 4), aeris::TypeError,
                           aeris::errorIds::NULL_REFERENCE);
}

TEST(QKImageFilters, GaussianWeights) {
    struct Case {
        double radius;
        std::vector<double> weights;
    };
    const double nan = std::nan("");
    // The weights are whole numbers that are not normalised; for radius 5 they add up to 3 + 7 + 3
    // = 13. Up to radius 3 only the middle weight is above 0, and zero, negative and NaN radii
    // give the single weight 1.
    for (const Case& c :
         {Case{1, {0, 3, 0}}, Case{2, {0, 0, 5, 0, 0}}, Case{3, {0, 0, 5, 0, 0}}, Case{3.5, {0, 1, 5, 1, 0}},
          Case{5, {0, 0, 3, 7, 3, 0, 0}}, Case{10, {0, 0, 1, 2, 6, 11, 13, 11, 6, 2, 1, 0, 0}}, Case{-1, {1}},
          Case{0, {1}}, Case{-2.5, {1}}, Case{-40, {1}}, Case{nan, {1}}})
        EXPECT_EQ(QKImageUtils::gaussianKernel(c.radius), c.weights) << c.radius;
}

TEST(QKImageFilters, BlurKeepsOrSpreadsADot) {
    auto dot = [] {
        auto b = std::make_shared<BitmapData>(9, 9, false, 0xFF000000);
        b->setPixel32(4, 4, 0xFFFFFFFF);
        return b;
    };
    const auto original = everyPixel(*dot());
    // Each of these radii has a kernel with one weight above 0, so the blur must return the
    // picture unchanged.
    for (double radius : {1.0, 2.0, 3.0, 0.0, -0.5, -5.0}) {
        auto b = dot();
        QKImageUtils::applyGaussianBlurToBitmap(radius, b);
        EXPECT_EQ(everyPixel(*b), original) << radius;
    }
    auto source = dot();
    auto target = std::make_shared<BitmapData>(9, 9, false, 0xFF000000);
    QKImageUtils::applyGaussianBlurToBitmap(5, source, target);
    EXPECT_EQ(everyPixel(*source), original);
    // A pixel's share is the product of its column and row weights over 13 * 13 = 169: 7 * 7 at
    // the dot, 7 * 3 beside it and 3 * 3 diagonally. Three columns away the weight is 0.
    EXPECT_NEAR(double(target->getPixel32(4, 4) & 0xFF), 255.0 * 49 / 169, 1);
    EXPECT_NEAR(double(target->getPixel32(5, 4) & 0xFF), 255.0 * 21 / 169, 1);
    EXPECT_NEAR(double(target->getPixel32(5, 5) & 0xFF), 255.0 * 9 / 169, 1);
    EXPECT_EQ(target->getPixel32(7, 4) & 0xFF, 0u);
}

TEST(QKImageFilters, PalettesFromSeededSamples) {
    auto seeded = [](std::uint32_t seed) {
        // The closure owns its seed and advances it on each call, so a new closure from the same
        // seed repeats the sequence. The upper 24 bits divided by 2^24 give a value from 0 up to
        // but not including 1.
        return [seed]() mutable {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / double(1u << 24);
        };
    };
    auto uniform = std::make_shared<BitmapData>(5, 5, true, 0xFF3366CC);
    EXPECT_EQ(QKImageUtils::calcPalette(uniform, seeded(1)),
              (std::vector<std::uint32_t>{0xFF3366CC, 0xFF3366CC, 0xFF3366CC}));

    // Three colour areas: the palette names each once, the same seed the same palette.
    auto three = std::make_shared<BitmapData>(30, 10, true, 0xFFD02020);
    three->fillRect(Rectangle(10, 0, 10, 10), 0xFF2050D0);
    three->fillRect(Rectangle(20, 0, 10, 10), 0xFF30C040);
    const auto palette = QKImageUtils::calcPalette(three, seeded(7));
    EXPECT_EQ(palette, QKImageUtils::calcPalette(three, seeded(7)));
    // The order of the entries depends on the random choices, so only the set of colours is
    // compared.
    std::vector<std::uint32_t> sorted = palette;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::uint32_t>{0xFF2050D0, 0xFF30C040, 0xFFD02020}));

    // Black and white have no luminance weight: only the first choice is made.
    auto grey = std::make_shared<BitmapData>(2, 1, true, 0xFF000000);
    grey->setPixel32(1, 0, 0xFFFFFFFF);
    const auto bw = QKImageUtils::calcPalette(grey, seeded(3));
    // Either of the two may be picked first; the test only asks that the other entries repeat it.
    EXPECT_EQ(bw[1], bw[0]);
    EXPECT_EQ(bw[2], bw[0]);
}
