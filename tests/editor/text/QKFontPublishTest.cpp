// The published glyph-font form: number fields, outline text, glyph and font XML, and the
// byte text.
#include <gtest/gtest.h>

#include "FontTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "editor/text/QKFontUtils.h"

namespace {

using editor::text::GlyphRecord;
using editor::text::PathCommand;
using editor::text::QKFontUtils;

// A field is four characters, the sign first and a space standing for plus, so the largest size is
// fff, 4095. Fixed width is what lets the path text run fields together with no separators, and
// lets the reader find one by offset alone.
TEST(QKFontPublish, NumberFieldsHoldThreeHexDigitsAndASign) {
    const std::pair<int, const char*> cases[] = {{0, " 000"}, {5, " 005"}, {16, " 010"}, {255, " 0ff"},
                                                 {256, " 100"}, {4095, " fff"}, {-5, "-005"}, {-4095, "-fff"}};
    for (auto [n, text] : cases) {
        EXPECT_EQ(QKFontUtils::writeNumber(n), text);
        EXPECT_EQ(QKFontUtils::readPathNumber(text, 0), n);
    }
    // A value the field cannot hold ends the write instead of shifting every later field.
    for (int n : {4096, -4096, 100000}) EXPECT_THROW(QKFontUtils::writeNumber(n), aeris::RangeError) << n;
    // Offset 1 takes " 400", 0x400 = 1024, and offset 5 takes "-200", -0x200 = -512.
    EXPECT_EQ(QKFontUtils::readPathNumber("M 400-200", 1), 1024);
    EXPECT_EQ(QKFontUtils::readPathNumber("M 400-200", 5), -512);
    EXPECT_EQ(QKFontUtils::readPathNumber("M 4", 1), 4);  // cut short: the digits that remain
    EXPECT_EQ(QKFontUtils::readPathNumber("M", 1), 0);
}

TEST(QKFontPublish, OutlinesWriteAndReadBack) {
    auto command = [](int type, double x, double y) {
        PathCommand c;
        c.type = type;
        c.x = x, c.y = y;
        return c;
    };
    PathCommand curve;
    curve.type = PathCommand::PATHDATA_TYPE_CURVE;
    curve.x1 = 0.25, curve.y1 = -0.5, curve.x2 = 0.75, curve.y2 = -0.5, curve.x3 = 1, curve.y3 = 0;
    const std::vector<PathCommand> path = {command(1, 0.5, -0.25), command(3, 1, 0), curve, command(2, 0, 0),
                                           command(7, 1, 1)};
    // Fractions are written in 2048ths: 0.5 is 1024 or 400 in hex, 0.75 is 600 and 1 is 800. Types
    // 1, 2 and 3 write M, m and L; type 7 has no letter and writes nothing, so four of the five
    // commands come back.
    const std::string text = QKFontUtils::writePublishFontPathData(path);
    EXPECT_EQ(text, "M 400-200L 800 000C 200-400 600-400 800 000m 000 000");
    GlyphRecord glyph;
    QKFontUtils::processExternalFontPathData(glyph, text);
    ASSERT_EQ(glyph.pathData.size(), 4u);
    EXPECT_EQ(glyph.pathData[0].type, 1);
    EXPECT_DOUBLE_EQ(glyph.pathData[0].x, 0.5);
    EXPECT_DOUBLE_EQ(glyph.pathData[0].y, -0.25);
    EXPECT_DOUBLE_EQ(glyph.pathData[2].x2, 0.75);
    ASSERT_EQ(glyph.pathData[2].qArray.size(), 8u);  // curves read back drawable
    // The line before the curve ends at x = 1, and the first quadratic control lies 3/8 from there
    // towards the handle at 0.25, giving 0.71875.
    EXPECT_DOUBLE_EQ(glyph.pathData[2].qArray[0].x, 1 + 0.375 * (0.25 - 1));  // from the line's end
    // A letter outside M, m, L and C ends the outline.
    QKFontUtils::processExternalFontPathData(glyph, "M 001 002X 003 004L 005 006");
    EXPECT_EQ(glyph.pathData.size(), 1u);
    // Scaling takes a half to the larger integer.
    EXPECT_EQ(QKFontUtils::writePublishFontPathData({command(3, 2.5 / 2048, -2.5 / 2048)}), "L 003-002");
}

// Three glyphs are written: A, one with code 0, and A again with another advance. The one with
// code 0 comes back as missingGlyph, outside glyphArray, which leaves two.
TEST(QKFontPublish, GlyphsAndFontsRoundTripThroughXML) {
    GlyphRecord a;
    a.charCode = 65;
    a.horizAdvert = 0.5;
    a.kern["86"] = 0.25;
    // The kerning value sits in the map and its key is listed here too; the record carries both.
    a.kernArray = {"86"};
    PathCommand move;
    move.type = 1, move.x = 0.125, move.y = -0.5;
    a.pathData = {move};
    GlyphRecord missing;
    missing.charCode = 0;
    missing.horizAdvert = 0.75;
    GlyphRecord again = a;
    again.horizAdvert = 1;
    aeris::XML font = aeris::XML::parse(R"(<f family="Sample" ascent="1638" descant="410" advancewidth="2048"/>)");
    editor::text::FontRecord unused;
    for (const GlyphRecord* g : {&a, &missing, &again}) QKFontUtils::writePublishGlyph(unused, *g, font);
    const aeris::XML first = font.elements("glyph")[0];
    // The advance and the kerning are decimal 2048ths, 0.5 * 2048 = 1024 and 0.25 * 2048 = 512,
    // while the character code and the path numbers are hex.
    EXPECT_EQ(first.attribute("w"), "1024");
    EXPECT_EQ(first.attribute("c"), "41");
    EXPECT_EQ(first.attribute("p"), "M 100-400");
    EXPECT_EQ(first.elements("kern")[0].attribute("k"), "512");

    auto parsed = QKFontUtils::parseExternalFont(font);
    EXPECT_EQ(parsed->familyName, "Sample");
    EXPECT_DOUBLE_EQ(parsed->ascent, 1638.0 / 2048);
    // advancewidth is 2048, one whole em.
    EXPECT_DOUBLE_EQ(parsed->maxWidth, 1);
    ASSERT_TRUE(parsed->missingGlyph);
    EXPECT_DOUBLE_EQ(parsed->missingGlyph->horizAdvert, 0.75);
    ASSERT_EQ(parsed->glyphArray.size(), 2u);  // both glyphs of A stay, the look-up takes the first
    EXPECT_EQ(parsed->glyphLookup.at("65"), 0);
    EXPECT_DOUBLE_EQ(parsed->glyphArray[0]->kern.at("86"), 0.25);
    EXPECT_DOUBLE_EQ(parsed->glyphArray[0]->pathData[0].y, -0.5);
}

// Each byte becomes two upper-case hex digits after its top bit is flipped: 00 gives 80, 7F gives
// FF. Reading flips it back, so "80" returns as 0.
TEST(QKFontPublish, ByteTextInvertsTheTopBit) {
    auto bytes = fonttest::byteArray({0x00, 0x7F, 0x80, 0xFF});
    EXPECT_EQ(QKFontUtils::hexencodeArray(*bytes), "80FF007F");
    // Encoding reads through the array and leaves the position at its end.
    EXPECT_EQ(bytes->position(), 4u);
    // A carriage return follows each full run of 128 bytes. 128 bytes give 256 digits and the
    // break, 257 in all; 129 add one pair after it and no second break, 259. The reader has to
    // pass over that break for the data to match.
    for (std::size_t n : {128u, 129u}) {
        std::vector<std::uint8_t> data(n);
        // The product wraps at 256: index 7 gives 259, stored as 3.
        for (std::size_t i = 0; i < n; ++i) data[i] = std::uint8_t(i * 37);
        auto array = fonttest::byteArray(data);
        const std::string text = QKFontUtils::hexencodeArray(*array);
        EXPECT_EQ(text.size(), n * 2 + 1);
        EXPECT_EQ(text[256], '\r');
        auto back = QKFontUtils::parseHexencodeArray(text);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back->bytes().begin(), back->bytes().end()));
    }
    // Lower-case digits are not read as a byte, so just the leading 80 counts; a single digit is
    // half a pair and gives nothing.
    EXPECT_EQ(QKFontUtils::parseHexencodeArray("80ff")->length(), 1u);
    EXPECT_EQ(QKFontUtils::parseHexencodeArray("80ff")->bytes()[0], 0);
    EXPECT_EQ(QKFontUtils::parseHexencodeArray("8")->length(), 0u);
}

}  // namespace
