// Glyph drawing, string measuring and drawing, and the unpacking of CMF files.
#include <gtest/gtest.h>

#include "FontTestSupport.h"
#include "aeris/core/Errors.h"
#include "editor/text/QKFontUtils.h"

namespace {

using editor::text::FontRecord;
using editor::text::GlyphPtr;
using editor::text::GlyphRecord;
using editor::text::PathCommand;
using editor::text::QKFontUtils;
using fonttest::RecordingTarget;
using Calls = std::vector<std::string>;

// Sets just the type and end point; the control points keep their defaults. In the calls expected
// below, type 1 comes out as a move, 3 as a line, and 2 as a close followed by a move.
PathCommand point(int type, double x, double y) {
    PathCommand c;
    c.type = type;
    c.x = x;
    c.y = y;
    return c;
}

// Advance and path are in em units, so they are multiplied by the font size when drawn: an advance
// of 0.5 at size 20 is 10 px. The kerning stays empty unless a test fills it.
GlyphPtr glyphOf(double code, double advance, std::vector<PathCommand> path = {}) {
    auto g = std::make_shared<GlyphRecord>();
    g->charCode = code;
    g->horizAdvert = advance;
    g->pathData = std::move(path);
    return g;
}

// A font of the given glyphs, each filed under its code; the missing glyph advances 0.3.
FontRecord fontOf(std::vector<GlyphPtr> glyphs, double ascent = 0) {
    FontRecord font;
    font.unitsPerEm = 1000;
    font.ascent = ascent;
    font.missingGlyph = glyphOf(0, 0.3, {point(1, 0, 0), point(3, 0.1, 0)});
    // The look-up is filled before the vector is moved away below, because the loop still reads
    // each glyph's code. If two glyphs shared a code, the later index would win.
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        font.glyphLookup[QKFontUtils::codeKey(glyphs[i]->charCode)] = static_cast<int>(i);
    font.glyphArray = std::move(glyphs);
    return font;
}

TEST(QKFontDrawing, GlyphOutlinesReachTheTargetAsTheyAreMapped) {
    const std::vector<PathCommand> square = {point(1, 0, 0), point(3, 1, 0), point(3, 1, -1), point(3, 0, -1)};
    PathCommand curve;
    curve.type = PathCommand::PATHDATA_TYPE_CURVE;
    curve.x1 = 0, curve.y1 = -1, curve.x2 = 1, curve.y2 = -1, curve.x3 = 1, curve.y3 = 0;
    // The quadratic form has to be worked out from the point where the curve starts, here the (0,
    // 0) of the move before it. The expected pieces end at quarters of the cubic: halfway it is at
    // (0.5, -0.75), which at size 10 is the "5 -7.5" below.
    QKFontUtils::convertCubicCurveToQ(curve, aeris::Point(0, 0));
    struct Case {
        const char* name;
        std::vector<PathCommand> path;
        double alpha;
        Calls expected;
    } cases[] = {
        {"path only by default", square, -1, {"M 0 0", "L 10 0", "L 10 -10", "L 0 -10", "L 0 0"}},
        {"alpha 0 brackets a fill", {point(1, 0, 0), point(3, 1, 0)}, 0, {"F 255 0", "M 0 0", "L 10 0", "L 0 0", "E"}},
        {"NaN alpha begins no fill", {point(1, 0, 0), point(3, 1, 0)}, NAN, {"M 0 0", "L 10 0", "L 0 0"}},
        {"a close-and-move closes the first contour, the last is closed only when open",
         {point(1, 0, 0), point(3, 1, 0), point(2, 2, 0), point(3, 3, 0), point(3, 2, 0)},
         -1,
         {"M 0 0", "L 10 0", "L 0 0", "M 20 0", "L 30 0", "L 20 0"}},
        {"curves are drawn from their quadratic form",
         {point(1, 0, 0), curve},
         -1,
         {"M 0 0", "Q 0 -3.75 1.5625 -5.625", "Q 3.125 -7.5 5 -7.5", "Q 6.875 -7.5 8.4375 -5.625",
          "Q 10 -3.75 10 0", "L 0 0"}},
        {"other command types are skipped", {point(1, 0, 0), point(9, 5, 5), point(3, 1, 0)}, -1,
         {"M 0 0", "L 10 0", "L 0 0"}},
        {"an empty outline draws nothing, not even a fill", {}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ascent is 0, so no vertical shift is mixed into the expected points and each
        // coordinate is just ten times the one in the path.
        FontRecord font = fontOf({});
        RecordingTarget target;
        // The glyph is passed in directly and need not be in the font. The colour 0xFF is the 255
        // in "F 255 0"; a negative or NaN alpha leaves out both the F and the E call.
        QKFontUtils::drawGlyph(font, *glyphOf(65, 1, c.path), 10, aeris::Point(0, 0), target, 0xFF, c.alpha);
        EXPECT_EQ(target.calls, c.expected);
    }
}

TEST(QKFontDrawing, PointsAreSetBelowTheLineTopByTheAscent) {
    FontRecord font = fontOf({}, 0.8);
    RecordingTarget target;
    // At size 100 from (10, 20), the point (0.5, -0.8) lands at x = 10 + 50 and y = 20 + (0.8 -
    // 0.8) * 100 = 20, while the baseline point (0, 0) lands at y = 20 + 80 = 100. The last line
    // closes the contour.
    QKFontUtils::drawGlyph(font, *glyphOf(65, 1, {point(1, 0.5, -0.8), point(3, 0, 0)}), 100, aeris::Point(10, 20),
                           target);
    EXPECT_EQ(target.calls, (Calls{"M 60 20", "L 10 100", "L 60 20"}));
}

TEST(QKFontDrawing, ACurveWithoutItsQuadraticFormEndsTheFillBeforeFailing) {
    // This curve never goes through convertCubicCurveToQ, so there are no quadratic pieces to
    // draw.
    PathCommand bare;
    bare.type = PathCommand::PATHDATA_TYPE_CURVE;
    FontRecord font = fontOf({});
    RecordingTarget target;
    EXPECT_THROW(QKFontUtils::drawGlyph(font, *glyphOf(65, 1, {point(1, 0, 0), bare}), 10, aeris::Point(), target,
                                        0, 1),
                 aeris::TypeError);
    // The E must arrive although the call throws; otherwise the target would be left inside an
    // open fill.
    EXPECT_EQ(target.calls, (Calls{"F 0 1", "M 0 0", "E"}));
}

TEST(QKFontDrawing, MeasuresUseKerningAndTheMissingGlyph) {
    auto a = glyphOf(65, 0.5), b = glyphOf(66, 0.5);
    // A kerning value is the whole advance to use before the named character, not a correction
    // added to 0.5. Its key is the next character's code written in decimal.
    a->kern["66"] = 0.45;
    a->kern["67"] = 0.2;  // C has no glyph: the kerning before it still applies
    a->kernArray = {"66", "67"};
    FontRecord font = fontOf({a, b});
    // A takes its kerned 0.45 * 20 = 9 and B its full 10, with one spacing of 3 between them: 22.
    // Nothing follows B, so it has neither kerning nor spacing.
    EXPECT_DOUBLE_EQ(QKFontUtils::stringWidth(u"AB", 0, 2, font, 20, 3), 22);
    // An empty range still loses the one trailing spacing that is taken off the sum, hence -3
    // rather than 0.
    EXPECT_DOUBLE_EQ(QKFontUtils::stringWidth(u"AB", 1, 1, font, 20, 3), -3);
    EXPECT_DOUBLE_EQ(QKFontUtils::stringWidth(u"AC", 0, 2, font, 10), (0.2 + 0.3) * 10);
    EXPECT_DOUBLE_EQ(QKFontUtils::stringWidth(u"CA", 0, 2, font, 10), (0.3 + 0.5) * 10);

    // The advances come back as whole thousandths: 555.5 rounds up to 556 and 222.4 down to 222.
    auto p = glyphOf(80, 0.5555), q = glyphOf(81, 0.2224);
    FontRecord advances = fontOf({p, q});
    EXPECT_EQ(QKFontUtils::createHorizAdvertArray(u"PQ", 0, 2, advances), (std::vector<double>{556, 222}));
    // A range that ends before it starts gives an empty array, not an error.
    EXPECT_TRUE(QKFontUtils::createHorizAdvertArray(u"PQ", 2, 1, advances).empty());
}

TEST(QKFontDrawing, CaretOffsetsFallToTheNearerEdge) {
    FontRecord font = fontOf({glyphOf(65, 1)});
    // Each A is 10 px wide, so the edges lie at 0, 10 and 20. A tie such as 5 goes to the
    // right-hand edge, and positions outside the text are held to its first or last offset.
    const std::pair<double, int> cases[] = {{-5, 0}, {4, 0}, {5, 1}, {14, 1}, {16, 2}, {25, 2}};
    for (auto [x, offset] : cases) EXPECT_EQ(QKFontUtils::getOffsetForXPos(u"AA", x, font, 10), offset) << x;
    EXPECT_EQ(QKFontUtils::getOffsetForXPos(u"", 3, font, 10), 0);
}

TEST(QKFontDrawing, StringsAdvanceThePenByKernedAdvances) {
    auto a = glyphOf(65, 0.6, {point(1, 0, 0), point(3, 0.1, 0)});
    auto v = glyphOf(86, 0.6, {point(1, 0, 0), point(3, 0.1, 0)});
    // At size 100 this puts the V at 52 instead of 60. The pair A-A has no entry, so the row of
    // five As below keeps the full 60 each.
    a->kern["86"] = 0.52;
    a->kernArray = {"86"};
    FontRecord font = fontOf({a, v});
    struct Case {
        std::u16string text;
        double spacing;
        double penX;
        std::string firstOfLastGlyph;
    } cases[] = {
        {u"AV", 0, 52 + 60, "M 52 0"},        // the V starts 52 px after the A, not 60
        {u"A", 0, 60, "M 0 0"},               // one character: no kerning looked at
        {u"AAAAA", 3, 5 * 60 + 15, "M 252 0"},  // spacing after every character
        {u"xV", 0, 30 + 60, "M 30 0"},        // a missing glyph advances by its own
        {u"\xD83D\xDE00", 0, 60, "M 30 0"},   // each code unit of a pair is a missing glyph
    };
    for (const auto& c : cases) {
        RecordingTarget target;
        // drawString moves this pen along as it draws, so afterwards it holds the end of the text.
        // In the AAAAA row the fifth A starts at 4 * 63 = 252 and the pen stops at 315.
        aeris::Point pen(0, 0);
        QKFontUtils::drawString(c.text, font, 100, pen, target, c.spacing, 0, -1);
        EXPECT_DOUBLE_EQ(pen.x, c.penX);
        EXPECT_EQ(pen.y, 0);
        // Each outline here, the missing glyph's too, has a single contour and so a single move.
        // The last M call therefore marks where the last character was drawn.
        std::string lastMove;
        for (const auto& call : target.calls)
            if (call[0] == 'M') lastMove = call;
        EXPECT_EQ(lastMove, c.firstOfLastGlyph);
    }
}

TEST(QKFontDrawing, CMFFilesUnpackBehindAnFHeader) {
    std::vector<std::uint8_t> body(3000);
    // The cast keeps the low eight bits, so the pattern runs through all 256 byte values before it
    // repeats, and a shifted or dropped byte would show in the comparison.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    const auto file = fonttest::cmfFile(body);
    auto input = fonttest::byteArray(file);
    const auto out = QKFontUtils::uncompressCMF(*input);
    // The eight header bytes stay uncompressed; only what follows them is unpacked.
    ASSERT_EQ(out->length(), 8 + body.size());
    // The result is rewound, so a reader can start at its header without setting the position
    // first.
    EXPECT_EQ(out->position(), 0u);
    const auto bytes = out->bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FWS\x0a");
    EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.begin() + 8, file.begin() + 4));  // the length passes
    EXPECT_TRUE(std::equal(body.begin(), body.end(), bytes.begin() + 8));
    EXPECT_EQ(input->bytes()[0], 'C');  // the input is left as it was
}

TEST(QKFontDrawing, DamagedOrOversizedCMFFilesAreRefused) {
    // A long run of zeros packs very small, so the unpacked size far exceeds the file's own.
    std::vector<std::uint8_t> body(100000, 0);
    auto file = fonttest::cmfFile(body);
    auto claimsLess = file;
    // The length is stored low byte first, so the header now claims 100 bytes while the data still
    // unpacks to 100000.
    claimsLess[4] = 100, claimsLess[5] = 0, claimsLess[6] = 0, claimsLess[7] = 0;  // a bomb behind a small length
    auto damaged = file;
    // Byte 12 lies past the eight-byte header, inside the packed data, so the header itself still
    // reads well.
    damaged[12] ^= 0x55;
    const std::vector<std::uint8_t> cases[] = {
        {},
        {'C', 'W', 'S', 10},
        claimsLess,
        damaged,
        std::vector<std::uint8_t>(file.begin(), file.begin() + file.size() / 2),
        {'F', 'W', 'S', 10, 20, 0, 0, 0, 1, 2, 3, 4},  // not compressed
    };
    // Every kind of bad input must end in the same IOError, from an empty file to one whose packed
    // data stops halfway.
    for (const auto& bytes : cases)
        EXPECT_THROW(QKFontUtils::uncompressCMF(*fonttest::byteArray(bytes)), aeris::IOError) << bytes.size();
}

}  // namespace
