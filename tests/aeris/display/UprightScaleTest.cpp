/*
 * Compares UprightScale, which draws one target row at a time, with BitmapData::draw given the
 * same matrix. Each case draws a seeded noise bitmap whole once, then rebuilds the covered rows
 * from copies of the source rows that sourceRows names, and compares them pixel by pixel. The row
 * pass runs twice against that same whole draw, with WideVectors::Scope set to true and then to
 * false.
 */
#include "aeris/display/UprightScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/IntBox.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/WideVectors.h"
#include "support/Hex.h"

using namespace aeris;
using aeris::test::hex;

namespace {

// Fills a bitmap with repeatable noise: the same size and seed give the same pixels in one build.
// The pixels are written straight into the rows, so markChanged is called once at the end to tell
// the bitmap.
std::shared_ptr<BitmapData> uprightNoise(int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    auto b = std::make_shared<BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // At least about a quarter of the pixels are fully opaque, and the rest take a random
            // alpha, so both kinds sit side by side under the filter.
            const uint32_t a = random() % 4 == 0 ? 255 : random() % 256;
            // Colours are premultiplied, so a channel may not exceed its alpha. The remainder by a
            // + 1 keeps it in 0 to a; with a = 0 it is 0, and the whole pixel is zero.
            auto c = [&] { return uint32_t(random() % (a + 1)); };
            b->row(y)[x] = a << 24 | c() << 16 | c() << 8 | c();
        }
    b->markChanged();
    return b;
}

}  // namespace

// Each row drawn from only the source rows it says it reads gives the pixels of cairo's
// smoothed draw in one piece (a clip to the whole target keeps it there), in the vector
// loops and the plain ones: the sizes and scales where a filter or a fast path changes.
TEST(UprightScale, RowsFromTheirOwnSourceRowsGiveTheOnePieceDraw) {
    struct Case {
        const char* what;
        int sourceWidth, sourceHeight;
        Matrix m;
        int targetWidth, targetHeight;
        // Colour the target holds before the draw; zero leaves it transparent.
        uint32_t fill = 0;
    };
    // Matrices of whole target sides, as Image Size and a fitted draw make them.
    const auto fit = [](const char* what, int sw, int sh, int tw, int th, double tx = 0, double ty = 0,
                        int targetWidth = 0, int targetHeight = 0, uint32_t fill = 0) {
        // The scale is target side over source side, so 1001 to 751 gives about 0.7502. With no
        // target size given, the target is the drawn size plus the whole part of the shift: 101
        // wide shifted by 4 gives 105. Cases with a negative shift pass a smaller target
        // themselves, which cuts the drawing.
        return Case{what,
                    sw,
                    sh,
                    Matrix(double(tw) / sw, 0, 0, double(th) / sh, tx, ty),
                    targetWidth ? targetWidth : tw + int(tx),
                    targetHeight ? targetHeight : th + int(ty),
                    fill};
    };
    const Case cases[] = {
        fit("a pixel enlarged three times", 1, 1, 3, 3),
        fit("a row of pixels to one", 7, 1, 1, 2),
        fit("a column of pixels to one", 1, 9, 3, 1),
        fit("odd sides to one pixel", 7, 5, 1, 1),
        fit("odd sides just above three quarters", 1001, 333, 751, 250),
        fit("odd sides just below three quarters", 1001, 333, 750, 249),
        fit("three quarters exactly", 4096, 64, 3072, 48),
        fit("below three quarters across only", 1001, 40, 750, 40),
        fit("below three quarters down only", 40, 1001, 40, 750),
        fit("just either side of the bilinear reach", 541, 541, 400, 401),
        fit("an odd side halved, onto whole pixels further in", 203, 101, 101, 50, 4, 3),
        fit("just either side of a half", 401, 399, 201, 200),
        fit("just either side of twice", 101, 101, 203, 201),
        fit("twice over a half transparent target", 57, 31, 114, 62, 0, 0, 0, 0, 0x80241A08),
        fit("enlarged one way, shrunk the other", 97, 211, 165, 79),
        fit("a little smaller one way, a quarter the other", 1001, 400, 900, 100),
        fit("a quarter one way, just below three quarters the other", 400, 1001, 100, 750),
        fit("past the widest box", 640, 480, 26, 24),
        fit("bilinear at fractional samples, cut by the target", 300, 200, 240, 180, -10.3, -7.7, 150, 140),
        fit("the box at whole samples, cut by the target", 300, 200, 180, 120, -10, -7, 150, 100),
        fit("the box at fractional samples, cut by the target", 300, 200, 180, 120, -10.3, -7.7, 150, 100),
        {"shrunk over an opaque fill at fractional samples, cut by the target", 300, 200,
         Matrix(0.61, 0, 0, 0.83, -10.3, -7.7), 150, 140, 0xFF336699},
        fit("a wide source to a thumbnail", 4096, 40, 256, 4),
        fit("a wide source halved", 4096, 6, 2048, 3),
        fit("a wide source enlarged a little", 4096, 5, 5120, 8),
    };
    // Raised before each use, so cases get different noise. Adding a case in the middle changes
    // the noise of those after it.
    unsigned seed = 3;
    for (const Case& c : cases) {
        auto source = uprightNoise(c.sourceWidth, c.sourceHeight, ++seed);
        auto whole = std::make_shared<BitmapData>(c.targetWidth, c.targetHeight, true, c.fill);
        // Read back from the bitmap, not taken from c.fill, so the row buffer below starts from
        // the pixel as stored. It has to happen before the draw, which may cover this pixel.
        const uint32_t under = whole->row(0)[0];
        whole->draw(source, c.m, std::nullopt, "", Rectangle(0, 0, c.targetWidth, c.targetHeight), true);
        // The part of the target the scaled source reaches. A 240 wide drawing shifted by -10.3
        // ends near 229.7, so a 150 wide target leaves x from 0 to 150.
        const IntBox area = IntBox::around(c.m.transformRect(Rectangle(0, 0, c.sourceWidth, c.sourceHeight)))
                                .intersect(IntBox{0, 0, c.targetWidth, c.targetHeight});
        const auto scale = UprightScale::make(c.m, c.sourceWidth, c.sourceHeight, area);
        // A null result means no scaler was made for this matrix. It counts as a failure, but the
        // remaining cases still run.
        if (!scale) {
            ADD_FAILURE() << c.what << ": no upright draw";
            continue;
        }
        for (const bool wide : {true, false}) {
            WideVectors::Scope vectors(wide);
            // Stops a pass after five wrong pixels, so one broken filter doesn't flood the output.
            int differing = 0;
            std::vector<uint32_t> row(std::size_t(c.targetWidth));
            for (int y = area.y0; y < area.y1 && differing < 5; ++y) {
                // The range is half open: last itself is not copied, and drawRow is told last -
                // first rows.
                const auto [first, last] = scale->sourceRows(y);
                // Only the rows it names, copied out, so a row read past them is clear.
                std::vector<uint32_t> rows(std::size_t(c.sourceWidth) * std::max(1, last - first), 0u);
                for (int r = first; r < last; ++r)
                    std::copy_n(source->row(r), c.sourceWidth, rows.data() + std::size_t(r - first) * c.sourceWidth);
                // Refilled for each y, since the drawing goes over what the buffer holds;
                // otherwise a row would be blended over the one before it.
                std::fill(row.begin(), row.end(), under);
                // Row 0 of the copy is source row first, and the stride is in pixels. The output
                // pointer is moved to area.x0, so row can be indexed by target x in the
                // comparison.
                scale->drawRow(rows.data(), std::size_t(c.sourceWidth), first, last - first, y, row.data() + area.x0);
                for (int x = area.x0; x < area.x1 && differing < 5; ++x)
                    if (row[std::size_t(x)] != whole->row(y)[x]) {
                        ++differing;
                        ADD_FAILURE() << c.what << (wide ? "" : " (plain loops)") << " at " << x << "," << y << ": "
                                      << hex(row[std::size_t(x)]) << " vs one piece " << hex(whole->row(y)[x]);
                    }
            }
        }
    }
}
