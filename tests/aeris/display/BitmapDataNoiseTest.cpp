/*
 * Checks the noise and Perlin noise generators of BitmapData through properties of the pixels they
 * write, without stored reference pictures. Each test fills bitmaps, reads them back as 32-bit
 * values with alpha in the top byte, then compares whole pictures or single channels. The helpers
 * at the top supply the snapshot, the channel value and a smoothness measure that the Perlin tests
 * use to compare pictures. The tests share no bitmaps, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BitmapDataChannel.h"

using namespace aeris;
using aeris::test::hex;

namespace {

using C = BitmapDataChannel;

std::vector<uint32_t> pixels(const BitmapData& b) { return b.getVector(b.rect()); }

int channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

// Mean step between horizontal neighbours of one channel: small for smooth pictures.
double roughness(const BitmapData& b, int shift) {
    // Averages over height * (width - 1) pairs, 32 * 63 = 2016 for a 64x32 bitmap, so the bitmap
    // must be at least two pixels wide and not empty.
    double sum = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 1; x < b.width(); ++x)
            sum += std::abs(channel(b.getPixel32(x, y), shift) - channel(b.getPixel32(x - 1, y), shift));
    return sum / (b.height() * (b.width() - 1));
}

}  // namespace

TEST(BitmapDataNoise, NoiseChannelsRangesAndSeeds) {
    struct Case {
        const char* what;
        unsigned low, high, channels;
        bool grey;
        bool transparent;
    } cases[] = {
        {"all colour channels", 0, 255, C::RED | C::GREEN | C::BLUE, false, true},
        {"red only, a narrow range", 100, 110, C::RED, false, true},
        {"low above high is the same range", 110, 100, C::GREEN, false, true},
        {"with alpha", 10, 20, C::BLUE | C::ALPHA, false, true},
        {"grey", 0, 255, C::RED, true, true},
        {"an opaque bitmap keeps alpha 255", 0, 255, C::RED | C::ALPHA, false, false},
    };
    for (const Case& c : cases) {
        // The white, half-transparent start makes untouched channels visible: an unselected colour
        // must drop from 255 to 0, while an unselected alpha must still read 0x80.
        BitmapData b(16, 8, c.transparent, 0x80FFFFFF);
        b.noise(42, c.low, c.high, c.channels, c.grey);
        // Sorting the bounds lets the reversed case, 110 and 100, be checked against 100 to 110
        // like the others.
        unsigned lo = std::min(c.low, c.high), hi = std::max(c.low, c.high);
        bool varied = false;
        uint32_t first = b.getPixel32(0, 0);
        for (uint32_t p : pixels(b)) {
            varied |= p != first;
            int a = channel(p, 24), r = channel(p, 16), g = channel(p, 8), bl = channel(p, 0);
            // Tested before the channel mask, because the opaque case also asks for ALPHA and must
            // still read 255. Its colours then go through the checks below.
            if (!c.transparent) {
                ASSERT_EQ(a, 255) << c.what;
            } else if (c.channels & C::ALPHA) {
                ASSERT_TRUE(a >= int(lo) && a <= int(hi)) << c.what << " " << hex(p);
                continue;  // faint pixels round their colour
            } else {
                ASSERT_EQ(a, 0x80) << c.what << " alpha is kept";
            }
            // The grey case selects only RED yet expects the value in all three colours. Without
            // the continue, the per-channel loop would demand 0 in green and blue.
            if (c.grey) {
                ASSERT_TRUE(r == g && g == bl) << c.what << " " << hex(p);
                ASSERT_TRUE(r >= int(lo) && r <= int(hi)) << c.what << " " << hex(p);
                continue;
            }
            for (auto [bit, v] : {std::pair{C::RED, r}, {C::GREEN, g}, {C::BLUE, bl}}) {
                if (c.channels & bit) {
                    ASSERT_TRUE(v >= int(lo) && v <= int(hi)) << c.what << " " << hex(p);
                } else {
                    ASSERT_EQ(v, 0) << c.what << " " << hex(p);
                }
            }
        }
        // Range checks alone would pass for a flat fill, so at least one pixel must differ from
        // the first.
        EXPECT_TRUE(varied) << c.what;
    }
    BitmapData a(8, 8, false), b(8, 8, false), other(8, 8, false);
    a.noise(7);
    b.noise(7);
    other.noise(8);
    EXPECT_EQ(pixels(a), pixels(b));
    EXPECT_NE(pixels(a), pixels(other));
}

TEST(BitmapDataNoise, PerlinNoiseIsDeterministicAndShapedByItsArguments) {
    auto make = [](double base, unsigned octaves, int seed, bool stitch, bool fractal, unsigned channels = 7,
                   bool grey = false, std::vector<Point> offsets = {}) {
        auto b = std::make_shared<BitmapData>(64, 32, true, 0xFFFFFFFF);
        b->perlinNoise(base, base, octaves, seed, stitch, fractal, channels, grey, offsets);
        return b;
    };
    EXPECT_EQ(pixels(*make(16, 3, 127, true, true)), pixels(*make(16, 3, 127, true, true)));
    EXPECT_NE(pixels(*make(16, 3, 127, true, true)), pixels(*make(16, 3, 128, true, true)));
    EXPECT_NE(pixels(*make(16, 3, 127, true, true)), pixels(*make(16, 3, 127, true, false)));

    // No octaves: fractal noise is flat mid grey, turbulence black.
    for (uint32_t p : pixels(*make(16, 0, 1, false, true))) ASSERT_EQ(hex(p), "FF808080");
    for (uint32_t p : pixels(*make(16, 0, 1, false, false))) ASSERT_EQ(hex(p), "FF000000");

    // Larger features, smoother picture; more octaves, more detail.
    EXPECT_LT(roughness(*make(32, 1, 5, false, true), 16), roughness(*make(4, 1, 5, false, true), 16));
    // Both sides use base 32 and seed 5, so only the octave count, 1 against 5, can account for
    // the difference.
    EXPECT_LT(roughness(*make(32, 1, 5, false, true), 16), roughness(*make(32, 5, 5, false, true), 16));

    // Grey: one value in red, green and blue; alpha untouched. Channels: the others are 0.
    auto grey = std::make_shared<BitmapData>(32, 16, true, 0x80FFFFFF);
    grey->perlinNoise(8, 8, 2, 3, false, true, C::RED, true);
    for (uint32_t p : pixels(*grey)) {
        ASSERT_EQ(channel(p, 24), 0x80);
    }
    auto greyOpaque = make(8, 2, 3, false, true, C::RED | C::GREEN | C::BLUE, true);
    for (uint32_t p : pixels(*greyOpaque))
        ASSERT_TRUE(channel(p, 16) == channel(p, 8) && channel(p, 8) == channel(p, 0));
    // The bitmap starts opaque white, so red and blue reading 0 shows they were cleared, and alpha
    // 255 that it was left alone.
    for (uint32_t p : pixels(*make(8, 2, 3, false, true, C::GREEN))) {
        ASSERT_EQ(channel(p, 16), 0);
        ASSERT_EQ(channel(p, 0), 0);
        ASSERT_EQ(channel(p, 24), 255);
    }
    bool alphaVaries = false;
    // Alpha starts at 255 everywhere, so a single other value shows that the noise reached it.
    for (uint32_t p : pixels(*make(8, 2, 3, false, true, C::ALPHA))) alphaVaries |= channel(p, 24) != 255;
    EXPECT_TRUE(alphaVaries);
}

TEST(BitmapDataNoise, StitchedNoiseRepeatsAcrossTheBitmap) {
    // Moving every octave by a whole bitmap width shows the same picture only when the
    // noise tiles; by half a width it shows another.
    auto make = [](bool stitch, double shift) {
        auto b = std::make_shared<BitmapData>(64, 32, false);
        // One offset for each of the four octaves. A shift of 32 gives (32, 64): half the width
        // but two full heights, so on tiling noise only the horizontal move can change the
        // picture.
        std::vector<Point> offsets(4, Point(shift, 2 * shift));
        b->perlinNoise(24, 10, 4, 127, stitch, true, 7, false, offsets);
        return pixels(*b);
    };
    auto base = make(true, 0);
    std::vector<Point> whole(4, Point(64, 32));
    auto b = std::make_shared<BitmapData>(64, 32, false);
    // Bases 24 and 10 don't divide 64 and 32 evenly (about 2.67 and 3.2 cells), so the match
    // depends on stitching. The unstitched pair below, moved by the same offsets, must differ.
    b->perlinNoise(24, 10, 4, 127, true, true, 7, false, whole);
    EXPECT_EQ(pixels(*b), base);
    EXPECT_NE(make(true, 32), base);

    auto loose = std::make_shared<BitmapData>(64, 32, false);
    loose->perlinNoise(24, 10, 4, 127, false, true, 7, false, whole);
    auto unshifted = std::make_shared<BitmapData>(64, 32, false);
    unshifted->perlinNoise(24, 10, 4, 127, false, true);
    EXPECT_NE(pixels(*loose), pixels(*unshifted));

    // The right edge runs on into the left one about as smoothly as neighbours do.
    auto tile = std::make_shared<BitmapData>(64, 32, false);
    tile->perlinNoise(16, 16, 1, 9, true, true);
    double seam = 0;
    for (int y = 0; y < 32; ++y)
        seam += std::abs(channel(tile->getPixel32(63, y), 16) - channel(tile->getPixel32(0, y), 16));
    // The seam is the mean red step from column 63 to column 0 over 32 rows. With a roughness of 4
    // it must stay below 13; the added 1 leaves room when the picture is nearly flat.
    EXPECT_LT(seam / 32, 3 * roughness(*tile, 16) + 1);
}
