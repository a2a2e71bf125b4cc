/*
 * Checks the colour matrix filter in two ways: its arithmetic against a plain model in doubles,
 * and its result when a bitmap is filtered onto itself. For the arithmetic, a set of premultiplied
 * pixels goes through both the filter and the model, and the largest channel difference must stay
 * within the tolerance given for the matrix. For the overlap, filtering from a separate copy
 * supplies the expected picture. Fixed random seeds make a failure repeat with the same pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/PixelMath.h"

using namespace aeris;
using aeris::test::hex;

namespace {

// The matrix worked in doubles on the straight pixel, rounded half up and clamped.
uint32_t reference(const std::vector<double>& m, uint32_t stored) {
    // Stored pixels are premultiplied, but the matrix applies to straight colour, so the alpha
    // scaling is undone here and put back with the new alpha at the end.
    uint32_t s = pixel::unpremultiply(stored);
    double r = pixel::red(s), g = pixel::green(s), b = pixel::blue(s), a = pixel::alpha(s);
    auto row = [&](int k) {
        double v = m[k] * r + m[k + 1] * g + m[k + 2] * b + m[k + 3] * a + m[k + 4];
        // Written as a negated test so that a NaN lands on 0 too, before the conversion to an
        // integer.
        if (!(v > 0)) return 0u;
        return v >= 255 ? 255u : uint32_t(std::floor(v + 0.5));
    };
    // Each row takes five numbers, four factors and an offset, in the order red, green, blue,
    // alpha; pack wants alpha first, hence row 15 leads.
    return pixel::premultiply(pixel::pack(row(15), row(0), row(5), row(10)));
}

int largestChannelGap(uint32_t x, uint32_t y) {
    int gap = 0;
    // Going byte by byte needs no knowledge of channel order, and alpha counts like the colours.
    for (int sh = 0; sh < 32; sh += 8) gap = std::max(gap, std::abs(int((x >> sh) & 0xFF) - int((y >> sh) & 0xFF)));
    return gap;
}

// Whole runs of opaque pixels first, then pixels of every kind mixed, opaque ones among them.
std::vector<uint32_t> samplePixels() {
    std::mt19937 random(11);
    std::vector<uint32_t> px;
    for (int i = 0; i < 1024; ++i) px.push_back(0xFF000000u | (random() & 0xFFFFFF));
    for (int i = 0; i < 3000; ++i) {
        // About a third of these are forced opaque, so opaque and translucent pixels keep
        // alternating within the row.
        uint32_t a = random() % 3 == 0 ? 255 : random() % 256;
        uint32_t straight = a << 24 | (random() & 0xFFFFFF);
        px.push_back(pixel::premultiply(straight));
    }
    return px;
}

}  // namespace

TEST(ColorMatrixFilter, MatchesDoubleArithmetic) {
    struct Case {
        const char* what;
        // Example for the alpha row 0, 0.25, 0, 0.5, 0.5: green 100 and alpha 200 give 25 + 100 +
        // 0.5 = 125.5, which rounds up to 126.
        std::vector<double> m;
        int tolerance;  // levels; whole-number matrices come out exact
    } cases[] = {
        {"identity but red and blue swapped", {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0},
        {"identity with whole offsets", {1, 0, 0, 0, 12, 0, 1, 0, 0, -7, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, 0},
        {"invert", {-1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0}, 0},
        {"doubled, clamping", {2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0}, 0},
        {"alpha less red", {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 1, 0}, 0},
        // Terms of millions leave a fraction on opaque pixels, beyond what float keeps.
        {"huge terms that cancel", {0.35, 0, 0, 10000, -2550000, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, 0},
        {"half saturation", {0.6, 0.3, 0.1, 0, 10, 0.15, 0.75, 0.1, 0, 10, 0.15, 0.3, 0.55, 0, 10, 0, 0, 0, 1, 0}, 1},
        {"grey", {0.3, 0.59, 0.11, 0, 0, 0.3, 0.59, 0.11, 0, 0, 0.3, 0.59, 0.11, 0, 0, 0, 0, 0, 1, 0}, 1},
        {"alpha halved and lent by green", {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0.25, 0, 0.5, 0.5}, 1},
        {"large offsets that clamp",
         {0.5, 0.25, 0, 0, 300, 0.2, 0.3, 0.1, 0, -400, 0.9, 0, 0.1, 0, 130.5, 0, 0, 0, 1.5, -100},
         1},
    };
    const std::vector<uint32_t> pixels = samplePixels();
    for (const Case& c : cases) {
        // One row holds the whole sample, so the opaque run and the mixed pixels after it are met
        // in a single pass.
        PixelBuffer buf(int(pixels.size()), 1);
        std::copy(pixels.begin(), pixels.end(), buf.data());
        ColorMatrixFilter(c.m).apply(buf, FilterContext());
        int worst = 0;
        size_t where = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            int gap = largestChannelGap(buf.data()[i], reference(c.m, pixels[i]));
            // Strictly greater keeps the first of several equally bad pixels for the message.
            if (gap > worst) worst = gap, where = i;
        }
        EXPECT_LE(worst, c.tolerance) << c.what << ": " << hex(pixels[where]) << " gives " << hex(buf.data()[where])
                                      << ", expected " << hex(reference(c.m, pixels[where]));
    }
}

// The filter works through a bitmap row by row; onto itself, the rows it reads must still
// hold the source, whichever way the output moves.
TEST(ColorMatrixFilter, OntoItselfReadsTheSourceAsItWas) {
    const ColorMatrixFilter grey({0.3, 0.59, 0.11, 0, 0, 0.3, 0.59, 0.11, 0, 0, 0.3, 0.59, 0.11, 0, 0, 0, 0, 0, 1, 0});
    struct Case {
        Rectangle rect;
        Point dest;
    } cases[] = {
        {Rectangle(0, 0, 20, 12), Point(3, 2)},  // down and right
        {Rectangle(3, 2, 20, 12), Point(0, 0)},  // up and left
        {Rectangle(0, 2, 20, 12), Point(2, 2)},  // along the same rows
    };
    std::mt19937 random(5);
    auto original = std::make_shared<BitmapData>(24, 16, true, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) original->setPixel32(x, y, 0xFF000000u | (random() & 0xFFFFFF));
    for (const Case& c : cases) {
        auto self = original->clone();
        // Source and target are the same bitmap here. A pixel overwritten too early would be read
        // back as another pixel's grey and differ from the copy below.
        self->applyFilter(self, c.rect, c.dest, grey);
        auto apart = original->clone();
        // A fresh clone as the source cannot be touched by the writes, so this result is the one
        // to match.
        apart->applyFilter(original->clone(), c.rect, c.dest, grey);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(hex(self->getPixel32(x, y)), hex(apart->getPixel32(x, y)))
                    << c.rect.toString() << " to " << c.dest.x << "," << c.dest.y << " at " << x << "," << y;
    }
}
