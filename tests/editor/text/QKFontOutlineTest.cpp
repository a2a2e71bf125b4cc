// The built-in outline fonts read back against FreeType: every glyph's unscaled outline,
// every advance (hmtx) and the character map.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "FontTestSupport.h"
#include "aeris/core/XML.h"
#include "editor/text/QKFontUtils.h"

namespace {

using editor::text::FontPtr;
using editor::text::GlyphRecord;
using editor::text::PathCommand;
using editor::text::QKFontUtils;

// One outline step in font units, y up: a move, a line or a cubic curve.
struct Step {
    // 'M', 'L' or 'C'. Two steps of the same kind hold the same number of points, which difference
    // relies on when it compares them index by index.
    char kind;
    // x, y pairs with the end point last: two values for 'M' and 'L', six for 'C'. The last two
    // values are therefore where the pen stands after a step of whatever kind.
    std::vector<double> points;
};
using Contour = std::vector<Step>;

// FreeType's outline as contours; a closing line back to the start is left out.
std::vector<Contour> freetypeOutline(FT_Face face, unsigned gid) {
    std::vector<Contour> contours;
    // FT_LOAD_NO_SCALE keeps the coordinates as whole font units. A glyph that fails to load gives
    // no contours, the same result as a blank glyph, so it shows up as a difference only when our
    // side has something drawn.
    if (FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return contours;
    // Zeroed, so the funcs' shift and delta are 0 and the coordinates reach the callbacks
    // unchanged.
    FT_Outline_Funcs funcs{};
    // The callbacks are plain C function pointers and can capture nothing, so the contour list
    // travels through the user pointer. Returning 0 lets the walk go on.
    funcs.move_to = [](const FT_Vector* to, void* user) {
        static_cast<std::vector<Contour>*>(user)->push_back({{'M', {double(to->x), double(to->y)}}});
        return 0;
    };
    // back() needs a contour to exist; FreeType starts each contour with move_to, which pushes
    // one.
    funcs.line_to = [](const FT_Vector* to, void* user) {
        static_cast<std::vector<Contour>*>(user)->back().push_back({'L', {double(to->x), double(to->y)}});
        return 0;
    };
    // A non-zero return stops the walk. A quadratic segment would leave the contours gathered so
    // far cut short, and the comparison then meets them as they are.
    funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void*) { return 1; };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        static_cast<std::vector<Contour>*>(user)->back().push_back(
            {'C', {double(c1->x), double(c1->y), double(c2->x), double(c2->y), double(to->x), double(to->y)}});
        return 0;
    };
    // FreeType can end a contour with an explicit line to its start; that line is still in the
    // result here and goes when normalise runs.
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &contours);
    return contours;
}

// Ours in the same form; lines of no length and a closing line are left out of both,
// since the two readers differ only in whether they spell those out.
std::vector<Contour> ourOutline(const GlyphRecord& glyph, double units) {
    std::vector<Contour> contours;
    // Our coordinates are fractions of the em with y down, so each is multiplied by the units per
    // em and y is negated. With 1000 units, (0.1, -0.2) becomes (100, 200).
    for (const PathCommand& c : glyph.pathData) {
        switch (c.type) {
            case PathCommand::PATHDATA_TYPE_MOVE:
            // Both kinds of move open a new contour. Path data has to begin with one of them,
            // since the line and curve cases append to contours.back().
            case PathCommand::PATHDATA_TYPE_CLOSEMOVE:
                contours.push_back({{'M', {c.x * units, -c.y * units}}});
                break;
            case PathCommand::PATHDATA_TYPE_LINE:
                contours.back().push_back({'L', {c.x * units, -c.y * units}});
                break;
            case PathCommand::PATHDATA_TYPE_CURVE:
                // The cubic's own points are taken; the quadratic pieces in qArray play no part in
                // this comparison.
                contours.back().push_back({'C', {c.x1 * units, -c.y1 * units, c.x2 * units, -c.y2 * units,
                                                 c.x3 * units, -c.y3 * units}});
                break;
        }
    }
    return contours;
}

// Rebuilds each contour step by step, comparing a line with the last step kept rather than the
// last one read, so a run of repeated points collapses to one. Both sides of a comparison must
// pass through here, or a closing line spelt out by one reader would count as an extra step.
void normalise(std::vector<Contour>& contours) {
    std::vector<Contour> kept;
    for (Contour& contour : contours) {
        Contour out;
        for (const Step& step : contour) {
            // The fallback to the step's own points merely gives the reference something to bind
            // to; the !out.empty() test below keeps a first step from being compared with itself.
            // The reference points into out, so it is used before push_back can move the storage.
            const auto& last = out.empty() ? step.points : out.back().points;
            const std::size_t n = last.size();
            // The end point is last[n - 2], last[n - 1] for two values or six: after a curve
            // ending at (500, 0), a line to (500, 0) is dropped. The 1e-9 absorbs the rounding of
            // scaled fractions, far below one font unit.
            if (step.kind == 'L' && !out.empty() && std::abs(step.points[0] - last[n - 2]) < 1e-9 &&
                std::abs(step.points[1] - last[n - 1]) < 1e-9)
                continue;
            out.push_back(step);
        }
        // out[0] is the contour's move. M 0 0, L 10 0, L 10 10, L 0 0 keeps three steps. One pop
        // is enough, because a second line to the same point has already been dropped above.
        if (out.size() > 1 && out.back().kind == 'L' && std::abs(out.back().points[0] - out[0].points[0]) < 1e-9 &&
            std::abs(out.back().points[1] - out[0].points[1]) < 1e-9)
            out.pop_back();
        // A contour reduced to its move draws nothing and is left out, so a stray move in one
        // reader does not upset the contour count.
        if (out.size() > 1) kept.push_back(std::move(out));
    }
    contours = std::move(kept);
}

// The first difference, or "" when the outlines agree within tolerance (font units).
std::string difference(std::vector<Contour> ours, std::vector<Contour> theirs, double tolerance) {
    // The outlines are taken by value, so normalising changes copies and leaves the caller's
    // alone.
    normalise(ours);
    normalise(theirs);
    // Counts are compared before contents, at both levels, so the index loops below stay inside
    // both vectors.
    if (ours.size() != theirs.size())
        return "contours " + std::to_string(ours.size()) + " vs " + std::to_string(theirs.size());
    for (std::size_t c = 0; c < ours.size(); ++c) {
        if (ours[c].size() != theirs[c].size())
            return "contour " + std::to_string(c) + " steps " + std::to_string(ours[c].size()) + " vs " +
                   std::to_string(theirs[c].size());
        for (std::size_t s = 0; s < ours[c].size(); ++s) {
            const Step& a = ours[c][s];
            const Step& b = theirs[c][s];
            // Checked before the values: equal kinds mean equally long points, which keeps
            // b.points[k] in range.
            if (a.kind != b.kind) return "contour " + std::to_string(c) + " step " + std::to_string(s) + " kind";
            for (std::size_t k = 0; k < a.points.size(); ++k)
                if (std::abs(a.points[k] - b.points[k]) > tolerance)
                    return "contour " + std::to_string(c) + " step " + std::to_string(s) + " value " +
                           std::to_string(a.points[k]) + " vs " + std::to_string(b.points[k]);
        }
    }
    return "";
}

// Finds the installed source font for a built-in one by the start of its name. A name beginning
// with none of the prefixes gives "", which FT_New_Face cannot open, so the caller's assertion
// ends the test there.
std::string sourcePath(const std::string& resourceName) {
    static const std::map<std::string, std::string> folders = {
        {"NimbusSans", "/usr/share/fonts/opentype/urw-base35/"},
        {"Cantarell", "/usr/share/fonts/opentype/cantarell/"},
        {"STIXGeneral", "/usr/share/fonts/opentype/stix/"}};
    // Cuts a four-character ending. What is left, such as NimbusSans-Regular, gets its folder in
    // front and .otf behind.
    const std::string base = resourceName.substr(0, resourceName.size() - 4);
    for (const auto& [prefix, folder] : folders)
        if (base.rfind(prefix, 0) == 0) return folder + base + ".otf";
    return "";
}

// Needs the source fonts installed in the folders sourcePath names, since FreeType reads those
// while our reader takes the bytes of the built-in copy. Fonts not marked OTF are passed over.
TEST(QKFontOutline, EveryShippedGlyphAndAdvanceMatchesFreeType) {
    const auto fonts = fonttest::builtInFonts();
    ASSERT_FALSE(fonts.empty()) << "the build writes the font list";
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    int otfFonts = 0;
    for (const auto& listed : fonts) {
        if (!listed.isOTF) continue;
        ++otfFonts;
        SCOPED_TRACE(listed.resourceName);
        const auto file = fonttest::fileBytes(listed.path);
        int progress = 0;
        // The callback counts progress reports; one is expected per glyph, glyph 0 included.
        FontPtr font = QKFontUtils::parseOTFFont(listed.offsets, *fonttest::byteArray(file), [&] { ++progress; });
        FT_Face face;
        ASSERT_EQ(FT_New_Face(library, sourcePath(listed.resourceName).c_str(), 0, &face), 0);
        const double units = face->units_per_EM;
        EXPECT_EQ(font->unitsPerEm, units);
        EXPECT_EQ(progress, face->num_glyphs);
        // Glyph 0 is held apart as missingGlyph, so glyph g sits at glyphArray[g - 1]: glyph 1 is
        // at index 0. This is an assertion because the loop below indexes by that rule.
        ASSERT_EQ(font->glyphArray.size() + 1, static_cast<std::size_t>(face->num_glyphs));
        int mismatches = 0;
        for (long gid = 0; gid < face->num_glyphs; ++gid) {
            const GlyphRecord& glyph = gid == 0 ? *font->missingGlyph : *font->glyphArray[gid - 1];
            FT_Fixed advance = 0;
            // With FT_LOAD_NO_SCALE the advance comes back in whole font units rather than 16.16
            // fixed point, so it compares directly with our fraction times the em.
            FT_Get_Advance(face, gid, FT_LOAD_NO_SCALE, &advance);
            EXPECT_DOUBLE_EQ(glyph.horizAdvert * units, double(advance)) << "glyph " << gid;
            // The tolerance is one 2048th of the em: about 0.49 units in a 1000-unit font, 1 unit
            // in a 2048-unit one.
            const std::string diff =
                difference(ourOutline(glyph, units), freetypeOutline(face, gid), units / 2048);
            // The count rises for each differing glyph, but the first five alone are described, so
            // a broken reader does not flood the log.
            if (!diff.empty() && ++mismatches <= 5) ADD_FAILURE() << "glyph " << gid << ": " << diff;
        }
        EXPECT_EQ(mismatches, 0);
        // The character map: every code of ours is FreeType's glyph for that character;
        // from a font's Unicode table (no Macintosh one) every code of FreeType's is ours
        // (control characters aside: a Macintosh table may give tab and return a glyph).
        for (const auto& [key, position] : font->glyphLookup) {
            // Keys are character codes in decimal text, and the value is an index into glyphArray,
            // hence the + 1 to reach FreeType's glyph number.
            const unsigned long code = std::stoul(key);
            if (code >= 32 && static_cast<int>(FT_Get_Char_Index(face, code)) != position + 1) ++mismatches;
        }
        bool macintosh = false;
        for (int m = 0; m < face->num_charmaps; ++m) macintosh |= face->charmaps[m]->platform_id == 1;
        if (!macintosh) {
            FT_UInt gid = 0;
            // FreeType ends the walk by setting gid to 0. Codes above 0xFFFF are not asked of our
            // map.
            for (FT_ULong code = FT_Get_First_Char(face, &gid); gid != 0; code = FT_Get_Next_Char(face, code, &gid))
                if (code <= 0xFFFF && !font->glyphLookup.count(std::to_string(code))) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0) << "character map";
        EXPECT_TRUE(font->glyphLookup.count("65"));
        FT_Done_Face(face);
    }
    // Without a minimum, a list holding no OTF font would skip the whole loop and pass.
    EXPECT_GE(otfFonts, 3);
    FT_Done_FreeType(library);
}

// The shipped SVG font, made from Nimbus Sans: its glyphs' path data read into the same
// outlines FreeType gives for the font they came from, with its advances and kerning.
TEST(QKFontOutline, TheShippedSVGFontReadsIntoItsSourceOutlines) {
    // A file that cannot be opened reads as an empty string, which the assertion below catches
    // before the parser sees it.
    std::ifstream in(std::string(LUMORA_OUTLINE_FONT_DIR) + "/OutlineSans.svg");
    const std::string markup((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(markup.empty());
    FontPtr font = QKFontUtils::parseSVGFont(aeris::XML::parse(markup));
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0, &face), 0);
    const double units = face->units_per_EM;
    EXPECT_EQ(font->unitsPerEm, units);
    ASSERT_GT(font->glyphArray.size(), 100u);
    int kerned = 0;
    for (const auto& glyph : font->glyphArray) {
        SCOPED_TRACE(glyph->charCode);
        // Glyphs are matched by character here, not by position, because an SVG font's glyph order
        // need not follow the source font's numbering. Glyph 0 would mean the source has no such
        // character.
        const FT_UInt gid = FT_Get_Char_Index(face, static_cast<FT_ULong>(glyph->charCode));
        ASSERT_NE(gid, 0u);
        FT_Fixed advance = 0;
        FT_Get_Advance(face, gid, FT_LOAD_NO_SCALE, &advance);
        EXPECT_DOUBLE_EQ(glyph->horizAdvert * units, double(advance));
        EXPECT_EQ(difference(ourOutline(*glyph, units), freetypeOutline(face, gid), units / 2048), "");
        // Kerning pairs are merely counted; the test asks that some were read, not what their
        // values are.
        kerned += static_cast<int>(glyph->kernArray.size());
    }
    EXPECT_GT(kerned, 0);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace
