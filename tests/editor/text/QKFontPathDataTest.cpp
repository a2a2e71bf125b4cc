// SVG glyph path data, character references and the two curve conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "aeris/core/XML.h"
#include "editor/text/QKFontUtils.h"

namespace {

using editor::text::GlyphRecord;
using editor::text::PathCommand;
using editor::text::QKFontUtils;

// Commands as text: "2 x y", "3 x y", "4 x1 y1 x2 y2 x3 y3 | q..."; NaN as "nan".
std::vector<std::string> describe(const GlyphRecord& glyph) {
    // %g prints six significant digits, so a third reads 0.333333, and it keeps the sign of zero:
    // a y of 0 that has been negated prints as -0, which is why the expected texts are full of it.
    std::vector<std::string> out;
    for (const PathCommand& c : glyph.pathData) {
        char buffer[256];
        if (c.type == PathCommand::PATHDATA_TYPE_CURVE) {
            std::snprintf(buffer, sizeof buffer, "4 %g %g %g %g %g %g |", c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
            std::string text = buffer;
            for (const auto& q : c.qArray) {
                std::snprintf(buffer, sizeof buffer, " %g %g", q.x, q.y);
                text += buffer;
            }
            out.push_back(text);
        } else {
            std::snprintf(buffer, sizeof buffer, "%d %g %g", c.type, c.x, c.y);
            out.push_back(buffer);
        }
    }
    return out;
}

// Coordinates are divided by upm and y is flipped, so 100 200 at 1000 gives 0.1 -0.2. Relative
// commands build on the pen: after V-7, v2 reaches -5, stored as 5. S and T mirror the last
// control point: (5, 10) about (10, 0) gives (15, -10). An arc adds no command and its end point
// does not count towards the ascent; Z adds none either.
TEST(QKFontPathData, PathTextReadsIntoCommands) {
    struct Case {
        // In "L1e2 3" the numbers read are 1, 2 and 3; the first pair draws a line and the lone 3
        // is dropped.
        const char* path;
        double upm;
        std::vector<std::string> expected;
        // Greatest reach above and below the baseline, both as positive numbers and 0 when the
        // outline does not go that way. Control points count: Q50 100 100 0 at 100 has ascent 1
        // although the curve itself peaks at 0.5.
        double ascent, descant;
    } cases[] = {
        {"M100 200L300 200", 1000, {"2 0.1 -0.2", "3 0.3 -0.2"}, 0.2, 0},
        {"m10,10l5-5", 10, {"2 1 -1", "3 1.5 -0.5"}, 1, 0},
        {"M0 0 10 10", 1, {"2 0 -0", "3 10 -10"}, 10, 0},  // further pairs draw lines
        {"m1 1 2 2M5 5", 1, {"2 1 -1", "3 3 -3", "2 5 -5"}, 5, 0},
        {"M0 0Q50 100 100 0", 100, {"2 0 -0", "4 0.333333 -0.666667 0.666667 -0.666667 1 -0 | 0.5 -1 1 -0"}, 1, 0},
        {"M0 0L.5.5", 1, {"2 0 -0", "3 0.5 -0.5"}, 0.5, 0},
        {"M0 0L-5-5", 1, {"2 0 -0", "3 -5 5"}, 0, 5},
        {"M0 0L1e2 3", 1, {"2 0 -0", "3 1 -2"}, 2, 0},  // the exponent letter is skipped
        {"M0 0A1 1 0 0 1 50 60L10 0", 1, {"2 0 -0", "3 10 -0"}, 0, 0},
        {"M0 0H5V-7h1v2Z", 1, {"2 0 -0", "3 5 -0", "3 5 7", "3 6 7", "3 6 5"}, 0, 7},
        {"M0 0C0 10 10 10 10 0S20 -10 20 0", 10, {"2 0 -0", "4 0 -1 1 -1 1 -0 | 0 -0.375 0.15625 -0.5625 0.3125 -0.75 0.5 "
                                                            "-0.75 0.6875 -0.75 0.84375 -0.5625 1 -0.375 1 -0",
                                                "4 1 1 2 1 2 -0 | 1 0.375 1.15625 0.5625 1.3125 0.75 1.5 0.75 1.6875 "
                                                "0.75 1.84375 0.5625 2 0.375 2 -0"},
         1, 1},
        {"M0 0Q5 10 10 0T20 0", 1, {"2 0 -0", "4 3.33333 -6.66667 6.66667 -6.66667 10 -0 | 5 -10 10 -0",
                                    "4 13.3333 6.66667 16.6667 6.66667 20 -0 | 15 10 20 -0"},
         10, 10},
        {"M0 0L5", 1, {"2 0 -0"}, 0, 0},  // a command short of numbers is dropped
        {"", 1, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new record for each case, so the extents of one path cannot carry over into the next.
        GlyphRecord glyph;
        QKFontUtils::processFontPathData(glyph, c.path, c.upm);
        EXPECT_EQ(describe(glyph), c.expected);
        EXPECT_DOUBLE_EQ(glyph.ascent, c.ascent);
        EXPECT_DOUBLE_EQ(glyph.descant, c.descant);
    }
}

// The first character decides, so "AB" gives 65. A character beyond 0xFFFF gives its first UTF-16
// unit: 0x1F600 less 0x10000 is 0xF600, whose top ten bits are 0x3D, and 0xD800 + 0x3D is 0xD83D.
// A reference with no digits or with a number too large gives 0, while a bare "&" stands for
// itself.
TEST(QKFontPathData, CharacterReferencesNameTheirCodes) {
    const std::pair<const char*, int> cases[] = {
        {"A", 65}, {"AB", 65}, {"", 0}, {"&#x41;", 65}, {"&#X41;", 65},
        {"&#65;", 65},  // decimal, as references are
        {"&#8364;", 8364}, {"&amp;", 38}, {"&", 38}, {"&lt;", 60}, {"&gt;", 62}, {"&quot;", 34},
        {"&#;", 0}, {"&#99999999999;", 0}, {"\xE2\x82\xAC", 8364}, {"\xF0\x9F\x98\x80", 0xD83D},
    };
    for (auto [text, code] : cases) EXPECT_EQ(QKFontUtils::getCharCodeForUnicode(text), code) << text;
}

// horiz-adv-x is the one attribute a glyph cannot do without: lacking it, parseGlyph returns
// nothing. The advance scales like the outline, 600 / 1000 = 0.6.
TEST(QKFontPathData, GlyphElementsNeedAnAdvance) {
    auto glyph = QKFontUtils::parseGlyph(aeris::XML::parse(R"(<glyph unicode="B" horiz-adv-x="600" d="M0 0L0 700"/>)"),
                                         1000);
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->charCode, 66);
    EXPECT_DOUBLE_EQ(glyph->horizAdvert, 0.6);
    EXPECT_DOUBLE_EQ(glyph->ascent, 0.7);
    auto bare = QKFontUtils::parseGlyph(aeris::XML::parse(R"(<glyph horiz-adv-x="300"/>)"), 1000);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->pathData.empty());
    // An absent unicode attribute gives NaN, unlike empty text, which gives code 0. NaN equals
    // nothing, itself included, so isnan has to be asked.
    EXPECT_TRUE(std::isnan(bare->charCode));
    EXPECT_EQ(bare->ascent, 0);
    EXPECT_FALSE(QKFontUtils::parseGlyph(aeris::XML::parse(R"(<glyph unicode="C" d="M0 0"/>)"), 1000));
}

// The cubic is an arch from (0, 0) to (1, 0) with handles at (0, 1) and (1, 1). It is cut at t =
// 1/4, 1/2 and 3/4; at 1/4, x is 3 * 0.75 * 0.0625 + 0.015625 = 0.15625. The first control lies
// 3/8 of the way to the first handle, at (0, 0.375).
TEST(QKFontPathData, CubicCurvesBecomeFourQuadraticsAndQuadraticsRaiseExactly) {
    PathCommand c;
    c.type = PathCommand::PATHDATA_TYPE_CURVE;
    c.x1 = 0, c.y1 = 1, c.x2 = 1, c.y2 = 1, c.x3 = 1, c.y3 = 0;
    // A leftover point, to show that the conversion replaces the array: appending would leave nine
    // points, not eight.
    c.qArray = {aeris::Point(9, 9)};
    QKFontUtils::convertCubicCurveToQ(c, aeris::Point(0, 0));
    const double expected[][2] = {{0, 0.375}, {0.15625, 0.5625}, {0.3125, 0.75}, {0.5, 0.75},
                                  {0.6875, 0.75}, {0.84375, 0.5625}, {1, 0.375}, {1, 0}};
    ASSERT_EQ(c.qArray.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(c.qArray[i].x, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(c.qArray[i].y, expected[i][1]) << i;
    }
    // Every point of the four quadratics lies within 1/200 of the curve's size of it.
    double worst = 0;
    for (int seg = 0; seg < 4; ++seg) {
        // qArray alternates control and end point, and a piece starts where the previous one
        // ended. Piece 2 starts at index 3, with its control at 4 and its end at 5.
        const aeris::Point a = seg == 0 ? aeris::Point(0, 0) : c.qArray[seg * 2 - 1];
        const aeris::Point q = c.qArray[seg * 2], b = c.qArray[seg * 2 + 1];
        // Steps of 1/16, and of 1/4096 below, are exact in binary, so both loops do reach 1 and
        // test the end points.
        for (double s = 0; s <= 1; s += 1.0 / 16) {
            const double qx = (1 - s) * (1 - s) * a.x + 2 * s * (1 - s) * q.x + s * s * b.x;
            const double qy = (1 - s) * (1 - s) * a.y + 2 * s * (1 - s) * q.y + s * s * b.y;
            double nearest = 1;
            for (double t = 0; t <= 1; t += 1.0 / 4096) {
                const double u = 1 - t;
                // The Bernstein form with its zero terms left out: x has weight on the last two
                // points alone, y on the two handles alone.
                nearest = std::min(nearest, std::hypot(qx - (3 * u * t * t + t * t * t), qy - (3 * u * u * t + 3 * u * t * t)));
            }
            worst = std::max(worst, nearest);
        }
    }
    // The arch is one unit wide, so the bound is 0.005 in its own coordinates.
    EXPECT_LT(worst, 1.0 / 200);
}

}  // namespace
