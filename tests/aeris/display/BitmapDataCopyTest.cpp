/*
 * Checks the BitmapData operations that carry pixels from one bitmap to another, mostly against
 * expected values worked out by hand or by a plain loop over the pixels. Two views of a pixel
 * matter throughout: getPixel32() and setPixel32() use straight colour, while row() gives the
 * stored word, whose colour is multiplied by its alpha. Several tests use one bitmap as source and
 * destination, where the result must be as if the source had been copied first. The small helpers
 * at the top build bitmaps whose pixels tell where they came from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapDataChannel.h"
#include "support/ErrorId.h"

using namespace aeris;
using aeris::test::bitmap;
using aeris::test::hex;

namespace {

// Opaque, so that its stored and its straight form are the same word; a pixel that still has it
// was not written.
constexpr uint32_t kSentinel = 0xFF00FF00;

// A w × h transparent bitmap whose pixel (x, y) is opaque with red x·16 + y, blue 1.
std::shared_ptr<BitmapData> coded(int w, int h) {
    // Red holds the code modulo 256: from x = 16 on, the higher bits fall into the alpha, which is
    // full already. Codes are therefore distinct on small bitmaps and repeat on wider ones.
    auto b = std::make_shared<BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->setPixel32(x, y, 0xFF000001u | uint32_t(x * 16 + y) << 16);
    return b;
}

// Reads back the blue values of one row, the counterpart of levels() below.
std::vector<int> row(const BitmapData& b, int y) {
    std::vector<int> out;
    for (int x = 0; x < b.width(); ++x) out.push_back(int(b.getPixel32(x, y) & 0xFF));
    return out;
}

// Makes a bitmap one row high with the given values as blue. The pixels are opaque, so no value is
// changed by multiplying it with alpha.
std::shared_ptr<BitmapData> levels(std::vector<int> v) {
    auto b = std::make_shared<BitmapData>(int(v.size()), 1, true, 0);
    for (size_t i = 0; i < v.size(); ++i) b->setPixel32(int(i), 0, 0xFF000000u | uint32_t(v[i]));
    return b;
}

}  // namespace

TEST(BitmapDataCopy, CopyPixelsClipsSilentlyAtEveryEdge) {
    struct Case {
        Rectangle rect;
        Point dest;
    } cases[] = {
        {Rectangle(1, 1, 2, 2), Point(0, 0)},  {Rectangle(-1, -1, 3, 3), Point(0, 0)},
        {Rectangle(2, 2, 5, 5), Point(1, 1)},  {Rectangle(0, 0, 4, 4), Point(-2, -1)},
        {Rectangle(0, 0, 4, 4), Point(3, 2)},  {Rectangle(0, 0, 4, 4), Point(4, 0)},
        {Rectangle(-9, 0, 4, 4), Point(0, 0)}, {Rectangle(0.5, 0.5, 2, 2), Point(1.7, -0.2)},
        {Rectangle(3, 0, 8, 1), Point(-3, 3)}, {Rectangle(0, 0, 0, 4), Point(0, 0)},
    };
    auto src = coded(4, 4);
    for (const Case& c : cases) {
        BitmapData dst(4, 4, true, kSentinel);
        dst.copyPixels(src, c.rect, c.dest);
        // Each destination pixel takes the source pixel at the same offset from the
        // rectangle's corner, where that pixel exists and lies inside the rectangle.
        int rx0 = int(std::floor(c.rect.x)), ry0 = int(std::floor(c.rect.y));
        // The far edges are rounded down from x + width, not by rounding the width. The rectangle
        // at 0.5 with width 2 covers source columns 0 and 1, and its destination (1.7, -0.2)
        // becomes (1, -1), which cuts off the first row.
        int rx1 = int(std::floor(c.rect.x + c.rect.width)), ry1 = int(std::floor(c.rect.y + c.rect.height));
        int px = int(std::floor(c.dest.x)), py = int(std::floor(c.dest.y));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                int sx = x - px + rx0, sy = y - py + ry0;
                // A source pixel counts only if it lies in the rectangle and in the 4 × 4 bitmap.
                // With the rectangle (-1, -1, 3, 3) placed at (0, 0), destination column 0 would
                // read source column -1 and stays untouched, while columns 1 and 2 get source
                // columns 0 and 1.
                bool from =
                    sx >= std::max(0, rx0) && sx < std::min(4, rx1) && sy >= std::max(0, ry0) && sy < std::min(4, ry1);
                uint32_t expected = from ? src->getPixel32(sx, sy) : kSentinel;
                ASSERT_EQ(hex(dst.getPixel32(x, y)), hex(expected))
                    << c.rect.toString() << " to " << c.dest.x << "," << c.dest.y << " at " << x << "," << y;
            }
    }
}

TEST(BitmapDataCopy, CopyPixelsOntoItselfReadsThePixelsAsTheyWere) {
    struct Case {
        Rectangle rect;
        Point dest;
        std::vector<int> expected;
    } cases[] = {
        {Rectangle(0, 0, 4, 1), Point(1, 0), {1, 1, 2, 3, 4}},
        {Rectangle(1, 0, 4, 1), Point(0, 0), {2, 3, 4, 5, 5}},
        {Rectangle(0, 0, 5, 1), Point(2, 0), {1, 2, 1, 2, 3}},
        {Rectangle(3, 0, 2, 1), Point(0, 0), {4, 5, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        // A new bitmap for each case, since the copy overwrites its own source. Shifting 1 2 3 4 5
        // right by one has to give 1 1 2 3 4; a plain walk from left to right would read what it
        // had just written and spread the 1 over the row.
        auto b = levels({1, 2, 3, 4, 5});
        b->copyPixels(b, c.rect, c.dest);
        EXPECT_EQ(row(*b, 0), c.expected) << c.rect.toString() << " to " << c.dest.x;
    }
    // Vertically, both ways.
    for (int dir : {1, -1}) {
        auto b = std::make_shared<BitmapData>(1, 5, true, 0);
        for (int y = 0; y < 5; ++y) b->setPixel32(0, y, 0xFF000000u | uint32_t(y + 1));
        // Direction 1 moves rows 0 to 3 down by one, -1 moves rows 1 to 4 up, so both orders in
        // which overlapping rows can be walked are needed.
        b->copyPixels(b, Rectangle(0, dir > 0 ? 0 : 1, 1, 4), Point(0, dir > 0 ? 1 : 0));
        std::vector<int> got;
        for (int y = 0; y < 5; ++y) got.push_back(int(b->getPixel32(0, y) & 0xFF));
        EXPECT_EQ(got, dir > 0 ? (std::vector<int>{1, 1, 2, 3, 4}) : (std::vector<int>{2, 3, 4, 5, 5}));
    }
    // Through a mask that is the bitmap itself.
    auto m = bitmap(3, 1, {{0, 0, 0xFF000010}, {1, 0, 0x80000020}, {2, 0, 0x00000000}});
    // The destination overlaps both the source and the mask. The middle pixel is stored as
    // 0x80000010; multiplied by its own alpha, 128 / 255, it becomes 0x40000008 in the last place.
    m->copyPixels(m, Rectangle(0, 0, 2, 1), Point(1, 0), m, Point(0, 0));
    EXPECT_EQ(hex(m->row(0)[1]), "FF000010");  // alpha 255 kept the first pixel whole
    EXPECT_EQ(hex(m->row(0)[2]), "40000008");  // 0x80 pixel scaled by its own alpha
    // Onto itself at the same place through another mask: as from a copy of itself.
    auto mask = bitmap(3, 1, {{0, 0, 0xFF000000}, {1, 0, 0x80000000}, {2, 0, 0x00000000}});
    auto inPlace = bitmap(3, 1, {{0, 0, 0xFF204060}, {1, 0, 0xFF204060}, {2, 0, 0x80FFFFFF}});
    auto viaCopy = std::make_shared<BitmapData>(3, 1, true, 0);
    // Gives the reference result: the clone is a separate source, so nothing written can be read
    // again.
    viaCopy->copyPixels(inPlace->clone(), inPlace->rect(), Point(), mask, Point());
    inPlace->copyPixels(inPlace, inPlace->rect(), Point(), mask, Point());
    for (int x = 0; x < 3; ++x) EXPECT_EQ(hex(inPlace->row(0)[x]), hex(viaCopy->row(0)[x])) << x;
    EXPECT_EQ(hex(inPlace->row(0)[0]), "FF204060");
    EXPECT_EQ(hex(inPlace->row(0)[2]), "00000000");
}

// A large area onto itself through a mask (it runs in bands of rows): every channel times
// the mask's alpha / 255 rounded, outside the area nothing changes.
TEST(BitmapDataCopy, ALargeAreaInPlaceThroughAMask) {
    const int w = 700, h = 480;
    auto b = std::make_shared<BitmapData>(w, h, true, 0);
    auto mask = std::make_shared<BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t a = uint32_t((x * 7 + y * 3) % 256);
            // Each colour is scaled by the pixel's alpha, because row() takes stored words, in
            // which no colour may exceed the alpha.
            auto c = [&](int k) { return uint32_t((x * k + y) % 256) * a / 255; };
            b->row(y)[x] = a << 24 | c(5) << 16 | c(11) << 8 | c(13);
            mask->row(y)[x] = uint32_t((x + y * 5) % 256) << 24;
        }
    // The pixels were written straight through row(), so both bitmaps are told of the change
    // before they are used.
    b->markChanged();
    mask->markChanged();
    const auto before = b->clone();
    const Rectangle area(10, 7, 650, 460);
    // Rectangle, destination and mask start at the same point, so pixel (x, y) meets mask pixel
    // (x, y) and is written back to its own place.
    b->copyPixels(b, area, Point(10, 7), mask, Point(10, 7));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = before->row(y)[x];
            uint32_t want = p;
            if (area.contains(x, y)) {
                const uint32_t m = mask->row(y)[x] >> 24;
                want = 0;
                // Adding 127 before the division rounds to the nearest value. A channel of 3 under
                // a mask of 128 gives 384 / 255, about 1.5, and the sum 511 / 255 makes it 2.
                for (int s = 0; s < 32; s += 8) want |= ((((p >> s) & 255) * m + 127) / 255) << s;
            }
            ASSERT_EQ(hex(b->row(y)[x]), hex(want)) << x << ", " << y;
        }
}

TEST(BitmapDataCopy, AlphaBitmapAndMergeAlpha) {
    struct Case {
        const char* what;
        uint32_t src;        // straight
        uint32_t maskAlpha;  // 256 = no mask
        bool merge;
        bool opaqueDest;
        uint32_t dest;    // straight
        uint32_t stored;  // premultiplied result
    } cases[] = {
        {"plain copy replaces", 0x80FF0000, 256, false, false, 0xFF0000FF, 0x80800000},
        {"merge lays over", 0x80FF0000, 256, true, false, 0xFF0000FF, 0xFF80007F},
        {"merge over nothing is the source", 0x80FF0000, 256, true, false, 0x00000000, 0x80800000},
        {"mask halves alpha", 0xFFFF0000, 0x80, false, false, 0xFF0000FF, 0x80800000},
        {"mask of 0 clears when replacing", 0xFFFF0000, 0x00, false, false, 0xFF0000FF, 0x00000000},
        {"mask of 0 leaves the destination when merging", 0xFFFF0000, 0x00, true, false, 0xFF0000FF, 0xFF0000FF},
        {"mask and merge", 0xFFFFFFFF, 0x40, true, false, 0xFF000000, 0xFF404040},
        {"opaque destination: as if over black", 0x80FF0000, 256, false, true, 0xFFFFFFFF, 0xFF800000},
        {"opaque destination merges over itself", 0x80FF0000, 256, true, true, 0xFFFFFFFF, 0xFFFF7F7F},
        {"transparent pixels leave no colour", 0x00FF0000, 256, false, true, 0xFFFFFFFF, 0xFF000000},
    };
    // In "merge lays over", half-transparent red is stored as 0x80800000 and leaves 255 - 128 =
    // 127 parts of the blue below, hence 0xFF80007F. Without merge the destination is replaced, so
    // a mask of 0 clears it; with merge the same mask leaves it as it was.
    for (const Case& c : cases) {
        auto src = bitmap(1, 1, {{0, 0, c.src}});
        BitmapData dst(1, 1, !c.opaqueDest, c.dest);
        std::shared_ptr<BitmapData> mask;
        // The value 256 lies outside the range of an alpha and leaves the pointer null. The colour
        // under the mask's alpha is arbitrary: only the alpha may have an effect.
        if (c.maskAlpha < 256) mask = bitmap(1, 1, {{0, 0, c.maskAlpha << 24 | 0x123456}});
        dst.copyPixels(src, src->rect(), Point(), mask, Point(), c.merge);
        EXPECT_EQ(hex(dst.row(0)[0]), hex(c.stored)) << c.what;
    }
}

TEST(BitmapDataCopy, AlphaPointPlacesTheMaskAndTheMaskClips) {
    // Mask alphas 0x10, 0x20, 0x30 in a row; the source is opaque white.
    auto mask = bitmap(3, 1, {{0, 0, 0x10FFFFFF}, {1, 0, 0x20FFFFFF}, {2, 0, 0x30FFFFFF}});
    // Opaque white, so that the alpha arriving in the destination is the mask's own value.
    auto src = std::make_shared<BitmapData>(4, 1, true, 0xFFFFFFFF);
    struct Case {
        Rectangle rect;
        Point dest, alphaPoint;
        std::vector<uint32_t> alphas;  // of the 5 destination pixels, 0xEE untouched
    } cases[] = {
        {Rectangle(0, 0, 3, 1), Point(0, 0), Point(0, 0), {0x10, 0x20, 0x30, 0xEE, 0xEE}},
        {Rectangle(0, 0, 3, 1), Point(0, 0), Point(1, 0), {0x20, 0x30, 0xEE, 0xEE, 0xEE}},
        {Rectangle(0, 0, 4, 1), Point(1, 0), Point(-1, 0), {0xEE, 0xEE, 0x10, 0x20, 0x30}},
        {Rectangle(1, 0, 3, 1), Point(2, 0), Point(0, 0), {0xEE, 0xEE, 0x10, 0x20, 0x30}},
        {Rectangle(-1, 0, 3, 1), Point(0, 0), Point(0, 0), {0xEE, 0x20, 0x30, 0xEE, 0xEE}},
        {Rectangle(0, 0, 3, 1), Point(0, 0), Point(0, 1), {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    // The alpha point is the mask position that falls on the rectangle's corner. With the corner
    // at mask x -1, source x 0 has no mask pixel and is not copied; source x 1 meets mask x 0 and
    // lands on destination x 2 with 0x10. A rectangle that starts left of the source moves on in
    // the mask too, so its first copied pixel takes 0x20.
    for (const Case& c : cases) {
        BitmapData dst(5, 1, true, 0xEE000000);
        dst.copyPixels(src, c.rect, c.dest, mask, c.alphaPoint, false);
        std::vector<uint32_t> got;
        for (int x = 0; x < 5; ++x) got.push_back(dst.getPixel32(x, 0) >> 24);
        EXPECT_EQ(got, c.alphas) << c.rect.toString() << " mask at " << c.alphaPoint.x << "," << c.alphaPoint.y;
    }
}

TEST(BitmapDataCopy, CopyPixelsArguments) {
    BitmapData dst(2, 2);
    EXPECT_THROWS_ERROR_ID(dst.copyPixels(nullptr, Rectangle(0, 0, 1, 1), Point()), TypeError,
                           errorIds::NULL_PARAMETER);
    auto gone = std::make_shared<BitmapData>(1, 1);
    // A disposed mask is refused with an error; it is not treated like a call without a mask.
    gone->dispose();
    EXPECT_THROW(dst.copyPixels(std::make_shared<BitmapData>(1, 1), Rectangle(0, 0, 1, 1), Point(), gone),
                 ArgumentError);
}

TEST(BitmapDataCopy, CopyChannelWorksOnStraightChannels) {
    using C = BitmapDataChannel;
    struct Case {
        const char* what;
        uint32_t src, dest;
        unsigned from, to;
        bool opaqueDest;
        uint32_t expected;  // straight
    } cases[] = {
        {"red to alpha", 0xFF336699, 0xFFFFFFFF, C::RED, C::ALPHA, false, 0x33FFFFFF},
        {"green to blue", 0xFF336699, 0xFFFFFFFF, C::GREEN, C::BLUE, false, 0xFFFFFF66},
        {"alpha to red", 0x80336699, 0xFF000000, C::ALPHA, C::RED, false, 0xFF800000},
        {"straight red of a half-transparent pixel", 0x80FF0000, 0xFF000000, C::RED, C::GREEN, false, 0xFF00FF00},
        {"into a transparent pixel nothing shows", 0xFFFFFFFF, 0x00000000, C::RED, C::GREEN, false, 0x00000000},
        {"into alpha of a transparent pixel: black", 0xFF800000, 0x00000000, C::RED, C::ALPHA, false, 0x80000000},
        {"an opaque bitmap keeps its alpha", 0xFF336699, 0xFFFFFFFF, C::RED, C::ALPHA, true, 0xFFFFFFFF},
        {"same channel", 0xFF336699, 0xFF000000, C::BLUE, C::BLUE, true, 0xFF000099},
    };
    // The half-transparent red pixel is stored with red 0x80, but its straight red 0xFF is what
    // arrives. Writing colour into a fully transparent pixel leaves nothing, since colour times an
    // alpha of 0 is 0; for the same reason, raising that pixel's alpha afterwards shows black.
    for (const Case& c : cases) {
        auto src = bitmap(1, 1, {{0, 0, c.src}});
        BitmapData dst(1, 1, !c.opaqueDest, c.dest);
        dst.copyChannel(src, src->rect(), Point(), c.from, c.to);
        EXPECT_EQ(hex(dst.getPixel32(0, 0)), hex(c.expected)) << c.what;
    }
    BitmapData dst(1, 1);
    auto src = bitmap(1, 1, {});
    for (unsigned bad : {0u, 3u, 16u}) {
        EXPECT_THROWS_ERROR_ID(dst.copyChannel(src, src->rect(), Point(), bad, C::RED), ArgumentError,
                               errorIds::PARAMETER_NOT_ACCEPTED)
            << "channel " << bad;
    }
    // Clipped like copyPixels.
    auto wide = coded(3, 1);
    BitmapData into(3, 1, true, 0xFF000000);
    // The rectangle starts one column left of the source. Destination x 0 has no source pixel and
    // stays as it is, x 1 gets the red 0 of source x 0, and x 2 the red 16 of source x 1.
    into.copyChannel(wide, Rectangle(-1, 0, 3, 1), Point(0, 0), C::RED, C::GREEN);
    EXPECT_EQ(hex(into.getPixel32(0, 0)), "FF000000");
    EXPECT_EQ(hex(into.getPixel32(1, 0)), "FF000000");  // red of source x 0 is 0
    EXPECT_EQ(hex(into.getPixel32(2, 0)), "FF001000");
}

TEST(BitmapDataCopy, MergeMixesStraightChannels) {
    struct Case {
        unsigned r, g, b, a;
        uint32_t expected;
    } cases[] = {
        {128, 128, 128, 128, 0xFF646496},  // (s·128 + d·128) / 256
        {256, 256, 256, 256, 0xFFC86432},  // all source
        {0, 0, 0, 0, 0xFF0064FA},          // all destination
        {64, 0, 256, 0, 0xFF326432},       // 200·64/256 = 50
        {999, 0, 0, 0, 0xFFC864FA},        // multipliers stop at 256
    };
    // Each channel has its own multiplier out of 256, which weighs the source against the
    // destination. For the red 200 over 0, 64 parts give 50, or 0x32; the alpha stays full in all
    // these cases, as both pixels are opaque.
    for (const Case& c : cases) {
        auto src = bitmap(1, 1, {{0, 0, 0xFFC86432}});
        BitmapData dst(1, 1, true, 0xFF0064FA);
        dst.merge(src, src->rect(), Point(), c.r, c.g, c.b, c.a);
        EXPECT_EQ(hex(dst.getPixel32(0, 0)), hex(c.expected)) << c.r << " " << c.g << " " << c.b;
    }
    // Alpha mixes too: (0xFF·128 + 0x00·128) / 256 = 127.
    auto src = bitmap(1, 1, {{0, 0, 0xFFFFFFFF}});
    BitmapData dst(1, 1, true, 0);
    // Colour comes wholly from the source while alpha is mixed half and half, and 127.5 is rounded
    // down to 0x7F.
    dst.merge(src, src->rect(), Point(), 256, 256, 256, 128);
    EXPECT_EQ(hex(dst.getPixel32(0, 0)), "7FFFFFFF");
}

TEST(BitmapDataCopy, PaletteMapSumsTheTables) {
    using Table = std::optional<std::vector<uint32_t>>;
    // A table holds a whole 32-bit word for each channel value, so its entries can write to any
    // channel of the result.
    auto filled = [](uint32_t v) { return std::vector<uint32_t>(256, v); };
    std::vector<uint32_t> redPick(256, 0);
    redPick[255] = 0xFFFFFFFF;
    std::vector<uint32_t> invertAlpha(256), invertRed(256), invertGreen(256), invertBlue(256);
    // The entries are shifted to their own channel. The four looked-up words are added, so tables
    // that each fill one channel do not disturb one another.
    for (uint32_t v = 0; v < 256; ++v) {
        invertAlpha[v] = (255 - v) << 24;
        invertRed[v] = (255 - v) << 16;
        invertGreen[v] = (255 - v) << 8;
        invertBlue[v] = 255 - v;
    }
    struct Case {
        const char* what;
        uint32_t src;  // straight
        Table r, g, b, a;
        uint32_t expected;  // straight
    } cases[] = {
        {"no tables pass every channel", 0xC0FF8040, {}, {}, {}, {}, 0xC0FF8040},
        {"invert the colour, keep alpha", 0xFF336699, invertRed, invertGreen, invertBlue, {}, 0xFFCC9966},
        {"alpha table only", 0x40FFFFFF, {}, {}, {}, invertAlpha, 0xBFFFFFFF},
        {"red 255 picks white", 0xFFFF1234, redPick, filled(0), filled(0), filled(0), 0xFFFFFFFF},
        {"other red picks nothing", 0xFFFE1234, redPick, filled(0), filled(0), filled(0), 0x00000000},
        {"entries are summed modulo 2^32", 0xFF000000, filled(0xFFFFFFFF), filled(0x01000001), filled(0), filled(0),
         0x01000000},
        {"a transparent source reads as 0", 0x00FFFFFF, filled(1), filled(2), filled(4), invertAlpha, 0xFF000007},
        {"a short table gives 0 past its end",
         0xFFFF0000,
         std::vector<uint32_t>{0xFF000000},
         {},
         {},
         filled(0),
         0x00000000},
    };
    // An absent table passes its channel on in place. The sum wraps at 32 bits: 0xFFFFFFFF +
    // 0x01000001 leaves 0x01000000. A transparent pixel is looked up as 0 in all four tables,
    // which gives 1 + 2 + 4 and the inverted alpha 0xFF.
    for (const Case& c : cases) {
        auto src = bitmap(1, 1, {{0, 0, c.src}});
        BitmapData dst(1, 1, true, 0);
        dst.paletteMap(src, src->rect(), Point(), c.r, c.g, c.b, c.a);
        EXPECT_EQ(hex(dst.getPixel32(0, 0)), hex(c.expected)) << c.what;
    }
    // Onto itself at the same place, and into an opaque bitmap.
    auto self = bitmap(2, 1, {{0, 0, 0x80000000}, {1, 0, 0xFFFFFFFF}});
    // The white pixel turns fully transparent and reads back as 0, because its colour cannot be
    // kept without alpha.
    self->paletteMap(self, self->rect(), Point(), std::nullopt, std::nullopt, std::nullopt, invertAlpha);
    EXPECT_EQ(hex(self->getPixel32(0, 0)), "7F000000");
    EXPECT_EQ(hex(self->getPixel32(1, 0)), "00000000");
    BitmapData opaque(1, 1, false, 0);
    auto src = bitmap(1, 1, {{0, 0, 0xFF102030}});
    // The alpha table yields 0, but an opaque bitmap keeps its alpha at 0xFF and takes over only
    // the colour.
    opaque.paletteMap(src, src->rect(), Point(), std::nullopt, std::nullopt, std::nullopt, filled(0));
    EXPECT_EQ(hex(opaque.getPixel32(0, 0)), "FF102030");
}

TEST(BitmapDataCopy, ThresholdTestsStraightValues) {
    // Source pixels: 0xFF000010, 0xFF000020, 0xFF000030, transparent, half-transparent red.
    auto src = bitmap(5, 1, {{0, 0, 0xFF000010}, {1, 0, 0xFF000020}, {2, 0, 0xFF000030}, {4, 0, 0x80FF0000}});
    struct Case {
        const char* op;
        uint32_t threshold, mask;
        bool copySource;
        uint32_t count;
        std::string hits;  // '*' where the colour was set, 's' source copied, '.' untouched
    } cases[] = {
        {"<", 0xFF000020, 0xFFFFFFFF, false, 3, "*..**"},  // unsigned: 0x80FF0000 is below
        {"<=", 0xFF000020, 0xFFFFFFFF, false, 4, "**.**"},
        {">", 0xFF000020, 0xFFFFFFFF, false, 1, "..*.."},
        {">=", 0xFF000020, 0xFFFFFFFF, false, 2, ".**.."},
        {"==", 0xFF000020, 0xFFFFFFFF, false, 1, ".*..."},
        {"!=", 0xFF000020, 0xFFFFFFFF, true, 4, "*s***"},
        {"==", 0x80FF0000, 0xFFFFFFFF, false, 1, "....*"},  // the straight value, not the stored
        {"==", 0x00000020, 0x000000FF, true, 1, "s*sss"},
        {"<", 0x80000000, 0xFF000000, false, 1, "...*."},  // only alpha counts
    };
    for (const Case& c : cases) {
        BitmapData dst(5, 1, true, kSentinel);
        // The operator compares the straight pixel, reduced by the mask, with the threshold as
        // unsigned numbers. Pixels that pass get the colour and are counted; the others are copied
        // when copySource is set, else left alone, and are not counted in either case.
        uint32_t n = dst.threshold(src, src->rect(), Point(), c.op, c.threshold, 0xFFFF0000, c.mask, c.copySource);
        EXPECT_EQ(n, c.count) << c.op << " " << hex(c.threshold);
        std::string hits;
        for (int x = 0; x < 5; ++x) {
            uint32_t p = dst.getPixel32(x, 0);
            // The letters put the outcome of five pixels into one string. A value that is neither
            // the colour, the sentinel nor the source pixel shows as "?" and fails the comparison.
            hits += p == 0xFFFF0000u ? '*' : p == kSentinel ? '.' : p == src->getPixel32(x, 0) ? 's' : '?';
        }
        EXPECT_EQ(hits, c.hits) << c.op << " " << hex(c.threshold) << " mask " << hex(c.mask);
    }
    BitmapData dst(1, 1);
    EXPECT_THROW(dst.threshold(src, src->rect(), Point(), "=>", 0), ArgumentError);
    // Onto itself, shifted and clipped at the destination: every test reads the pixels as
    // they were.
    auto self = bitmap(3, 1, {{0, 0, 0xFF000010}, {1, 0, 0xFF000020}, {2, 0, 0xFF000030}});
    // Moved right by one, the first pixel fails the test 0x10 > 0x10 and is copied to x 1; the
    // second, 0x20, passes and sets x 2. Testing x 1 after it had been overwritten would find 0x10
    // and count 0. The third pixel falls outside and is not counted.
    EXPECT_EQ(self->threshold(self, self->rect(), Point(1, 0), ">", 0xFF000010, 0xFFFFFFFF, 0xFFFFFFFF, true), 1u);
    EXPECT_EQ(hex(self->getPixel32(0, 0)), "FF000010");
    EXPECT_EQ(hex(self->getPixel32(1, 0)), "FF000010");
    EXPECT_EQ(hex(self->getPixel32(2, 0)), "FFFFFFFF");
}

TEST(BitmapDataCopy, PixelDissolveSetsExactlyTheCountAsked) {
    // Numbers the pixels row by row and collects those that are no longer 0, so that selections
    // can be compared as sets.
    auto changedSet = [](const BitmapData& b) {
        std::set<int> s;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                if (b.getPixel32(x, y) != 0) s.insert(y * b.width() + x);
        return s;
    };
    // The area has 37 · 23 = 851 pixels. The counts 850 and 851 lie at that limit, and 2000 has to
    // stop there.
    for (int n : {0, 1, 100, 850, 851, 2000}) {
        auto b = std::make_shared<BitmapData>(37, 23, true, 0);
        b->pixelDissolve(b, b->rect(), Point(), 12345, n, 0xFFFF0000);
        EXPECT_EQ(changedSet(*b).size(), size_t(std::min(n, 851))) << n;
    }
    // The same seed picks the same pixels; another seed others.
    auto pick = [&](int seed, int n) {
        auto b = std::make_shared<BitmapData>(37, 23, true, 0);
        b->pixelDissolve(b, b->rect(), Point(), seed, n, 0xFFFF0000);
        return changedSet(*b);
    };
    EXPECT_EQ(pick(7, 200), pick(7, 200));
    EXPECT_NE(pick(7, 200), pick(8, 200));
    // The returned seed continues: no pixel twice, and the whole area after all its pixels.
    auto b = std::make_shared<BitmapData>(37, 23, true, 0);
    int seed = b->pixelDissolve(b, b->rect(), Point(), 99, 300, 0xFF0000FF);
    auto first = changedSet(*b);
    auto c = std::make_shared<BitmapData>(37, 23, true, 0);
    // The first call took 300 pixels, so 551 are left. A second bitmap is used so that its own
    // pixels can be told from the first ones; 551 pixels without overlap then cover exactly the
    // rest.
    c->pixelDissolve(c, c->rect(), Point(), seed, 551, 0xFF0000FF);
    auto second = changedSet(*c);
    EXPECT_EQ(second.size(), 551u);
    for (int i : first) EXPECT_EQ(second.count(i), 0u) << "pixel " << i << " picked twice";
    // From another bitmap: its pixels are copied, inside the clipped area.
    auto src = std::make_shared<BitmapData>(4, 4, true, 0xFF123456);
    BitmapData dst(4, 4, false, 0);
    // From (2, 2) only 2 × 2 pixels fit into the destination, so a count of 100 comes down to 4.
    // The fill colour must not appear, because the pixels come from another bitmap.
    dst.pixelDissolve(src, Rectangle(0, 0, 4, 4), Point(2, 2), 1, 100, 0xFFFFFFFF);
    int copied = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t p = dst.getPixel32(x, y);
            if (p == 0xFF123456u) {
                ++copied;
                EXPECT_TRUE(x >= 2 && y >= 2) << x << "," << y;
            } else {
                EXPECT_EQ(hex(p), "FF000000");
            }
        }
    EXPECT_EQ(copied, 4);
}

// Every quarter turn and mirror, with and without a shift, on sizes around the four-word
// blocks and the tiles (odd sides, one-pixel sides, widths that are no multiple of the
// vector), against the formula walked pixel by pixel.
TEST(BitmapDataCopy, RearrangedMovesEachWordWhereTheStepsSay) {
    struct Steps {
        const char* what;
        int ux, uy, vx, vy;
    };
    // The first pair is the step in the source for one target column to the right, the second pair
    // the step for one target row down.
    const Steps turns[] = {{"same", 1, 0, 0, 1},          {"mirror across", -1, 0, 0, 1},
                           {"mirror down", 1, 0, 0, -1},  {"half turn", -1, 0, 0, -1},
                           {"transpose", 0, 1, 1, 0},     {"quarter turn", 0, 1, -1, 0},
                           {"back quarter", 0, -1, 1, 0}, {"anti-transpose", 0, -1, -1, 0}};
    for (const auto& [w, h] :
         std::vector<std::pair<int, int>>{{1, 1}, {1, 9}, {9, 1}, {3, 2}, {7, 5}, {69, 131}, {130, 67}}) {
        auto source = coded(w, h);
        for (const Steps& t : turns) {
            SCOPED_TRACE(std::string(t.what) + " of " + std::to_string(w) + " x " + std::to_string(h));
            // When a target column moves along the source's y axis, the sides swap: the target's
            // width is then measured against the source's height.
            const bool crossed = t.ux == 0;
            // The target's sides, one pixel short of the source's where the shift allows.
            const int tw = std::max(1, (crossed ? h : w) - 1), th = std::max(1, (crossed ? w : h) - 1);
            BitmapData::WholeSteps s{0, 0, t.ux, t.uy, t.vx, t.vy};
            // Start at the corner the steps walk away from, one pixel in where there is room.
            const int sx = (t.ux < 0 ? tw - 1 : 0) + (t.vx < 0 ? th - 1 : 0);
            const int sy = (t.uy < 0 ? tw - 1 : 0) + (t.vy < 0 ? th - 1 : 0);
            // For the half turn of 7 × 5 the target is 6 × 4 and the corner (5, 3). There is one
            // pixel to spare both ways, so the start becomes (6, 4), and the steps read columns 6
            // to 1 and rows 4 to 1. Sides of one pixel have no room and start at the corner
            // itself.
            s.x = sx + ((crossed ? w - th : w - tw) > 0 ? 1 : 0);
            s.y = sy + ((crossed ? h - tw : h - th) > 0 ? 1 : 0);
            const auto out = source->rearranged(tw, th, s);
            // Stops here if the steps were refused, as the lines below read through the result.
            ASSERT_TRUE(out);
            EXPECT_TRUE(out->transparent());
            for (int v = 0; v < th; ++v)
                for (int u = 0; u < tw; ++u)
                    ASSERT_EQ(out->row(v)[u], source->row(s.y + u * s.uy + v * s.vy)[s.x + u * s.ux + v * s.vx])
                        << u << ", " << v;
        }
    }
}

TEST(BitmapDataCopy, RearrangedRefusesWhatIsNoTurnOrReachesOutside) {
    auto source = coded(6, 4);
    struct Case {
        const char* what;
        int width, height;
        BitmapData::WholeSteps steps;
    } cases[] = {
        {"a scale", 3, 2, {0, 0, 2, 0, 0, 1}},
        {"a shear", 3, 2, {0, 0, 1, 1, 0, 1}},
        {"no step across", 3, 2, {0, 0, 1, 0, 1, 0}},
        {"one column too far", 6, 4, {1, 0, 1, 0, 0, 1}},
        {"a turn one row too far", 4, 6, {0, 1, 0, 1, 1, 0}},
        {"a mirror past the left", 6, 4, {4, 0, -1, 0, 0, 1}},
        {"no pixels", 0, 4, {0, 0, 1, 0, 0, 1}},
    };
    // The source is 6 × 4. Starting at column 1, six columns would reach column 6, one past the
    // last; the mirror from column 4 would end at -1; the turn from row 1 would read row 4. Steps
    // that are longer than one pixel, slanted or parallel are no turn or mirror. The answer in
    // these cases is an empty result and no exception.
    for (const Case& c : cases) EXPECT_FALSE(source->rearranged(c.width, c.height, c.steps)) << c.what;
}

// Large blocks are kept for the next bitmap of their size, a display's are freed by a worker
// as the next ones are made: one that is to start clear still does, a copy is still exact,
// and a whole copy across bands of rows is the pixel copy. Twenty go at once, as a flatten
// drops them.
TEST(BitmapDataCopy, ReusedPixelBlocksStartClearAndWholeCopiesStayExact) {
    const std::pair<int, int> sizes[] = {{1031, 1100}, {800, 800}, {1023, 1023}};
    for (const auto& [kW, kH] : sizes) {
        // The second round asks for the same size again, so it can be handed blocks that the first
        // one filled and let go.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::shared_ptr<BitmapData>> noisy;
            noisy.push_back(std::make_shared<BitmapData>(kW, kH, true, 0));
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) noisy.back()->row(y)[x] = 0xFF000000u | uint32_t(x * 7919 + y * 104729);
            for (int n = 1; n < 20; ++n) noisy.push_back(std::make_shared<BitmapData>(kW, kH, true, 0xFF000000u | n));
            // The copy has to be taken before the list is emptied. It must hold its own pixels,
            // since it serves as the source after all twenty bitmaps are gone.
            auto copy = noisy.front()->clone();
            noisy.clear();
            // Made right after the noisy bitmaps of the same size are dropped, when a reused block
            // would still show their pixels if it were not cleared.
            BitmapData clear(kW, kH, true, 0);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(clear.row(y)[x], 0u) << kW << " x " << kH << " at " << x << ", " << y;
            // Filled with the sentinel, so a row that the copy left out, for instance between two
            // bands, would show.
            BitmapData target(kW, kH, true, kSentinel);
            target.copyPixels(copy, copy->rect(), Point());
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(target.row(y)[x], 0xFF000000u | uint32_t(x * 7919 + y * 104729))
                        << kW << " x " << kH << " at " << x << ", " << y;
        }
    }
}
