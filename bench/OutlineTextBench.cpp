// A 200-character line at 100 px in a built-in outline font (Nimbus Sans), drawn glyph
// by glyph into a cairo path and filled into an ARGB surface, beside HarfBuzz shaping the
// same line in the same font (kerning off) and FreeType loading each glyph's unhinted
// outline at 100 px into the same cairo fill, in the same iteration. Font loading is
// outside the loop for both. "vs_harfbuzz_freetype" is ours over theirs (goal: at most
// 1.5).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "BenchSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Utf16.h"
#include "editor/text/QKFontUtils.h"
#include "support/CairoGlyphTarget.h"
#include "support/HarfBuzzLine.h"

namespace {

// Sets up the fonts, the shaping objects and two equally large surfaces once, then draws the same
// text by two routes in each iteration of the loop. Each route clears its own surface, gathers the
// outlines of the whole line into one cairo path, fills that path in black and flushes the
// surface. The text is kept both as UTF-8 for HarfBuzz and as UTF-16 units for QKFontUtils. Ratio
// times the two routes as a pair and reports the result after the loop.
constexpr double kSize = 100;
constexpr const char* kFontSource = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

using CairoTarget = lumora::test::CairoGlyphTarget;

// The sentence pair is 76 characters long, so the loop stops after three copies (228) and the cut
// leaves 200, ending in the middle of a word. The text is plain ASCII, so 200 bytes are also 200
// UTF-16 units, the count that the width measurement relies on.
std::string line200() {
    const std::string words = "Sphinx of black quartz, judge my vow. The five boxing wizards jump quickly! ";
    std::string text;
    while (text.size() < 200) text += words;
    return text.substr(0, 200);
}

// The font list entry of the CMF file the build wrote from kFontSource.
editor::text::QKFontOffsets offsetsOf(const std::string& listPath, const std::string& resource) {
    std::ifstream in(listPath);
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The resource name lies inside its element, so the search goes back to the opening "<font"
    // and forward to the closing "/>". The resource has to be in the list, and its element has to
    // close itself.
    const std::size_t at = xml.find("resourceName=\"" + resource + "\"");
    const std::size_t begin = xml.rfind("<font", at), end = xml.find("/>", at);
    const std::string element = xml.substr(begin, end - begin);
    auto hex = [&](const char* name, double absent) {
        // The leading space and the trailing =" make the whole attribute name match, so "cff" does
        // not find "cfflen".
        const std::string key = std::string(" ") + name + "=\"";
        const std::size_t p = element.find(key);
        // Reading in base 16 ends at the closing quote: "1A0" gives 416.
        return p == std::string::npos ? absent : static_cast<double>(std::strtoll(element.c_str() + p + key.size(), nullptr, 16));
    };
    // The values are given by position. A missing subr or gSubr becomes -1, which keeps it apart
    // from an offset of 0.
    return {hex("otf", 0),  hex("cff", 0),     hex("cfflen", 0), hex("charStr", 0), hex("subr", -1),
            hex("gSubr", -1), hex("hhea", 0), hex("hmtx", 0),   hex("cmap", 0)};
}

void BM_OutlineText_200CharactersAt100px(benchmark::State& state) {
    const std::string folder = LUMORA_OUTLINE_FONT_DIR;
    std::ifstream file(folder + "/NimbusSans-Regular.cmf", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that could not be opened also yields no bytes, so this covers a missing font as well
    // as an empty one.
    if (bytes.empty()) {
        state.SkipWithError("the build's outline fonts are missing (target lumora_outline_fonts)");
        return;
    }
    aeris::ByteArray data{std::span<const std::uint8_t>(bytes)};
    auto font = editor::text::QKFontUtils::parseOTFFont(offsetsOf(folder + "/fontlist.xml", "NimbusSans-Regular.cmf"),
                                                        data);
    const std::string text = line200();
    const std::u16string units = aeris::toUtf16(text);
    // The 16 extra pixels leave 8 on each side, as both pens start at x = 8.
    const int width = static_cast<int>(editor::text::QKFontUtils::stringWidth(units, 0, 200, *font, kSize)) + 16;
    const int height = static_cast<int>(kSize * 1.4);

    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    FT_New_Face(library, kFontSource, 0, &face);
    // FreeType takes sizes in 1/64 point, here 6400, and at 72 dpi a point is one pixel. The
    // HarfBuzz font takes its scale from the face, so the size is set before that font is created.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(kSize * 64), 72, 72);
    hb_font_t* hbFont = hb_ft_font_create_referenced(face);
    hb_feature_t noKerning;
    hb_feature_from_string("-kern", -1, &noKerning);

    cairo_surface_t* ours = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_t* theirs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* crOurs = cairo_create(ours);
    cairo_t* crTheirs = cairo_create(theirs);
    const double baseline = font->ascent * kSize;

    auto clear = [](cairo_t* cr) {
        cairo_save(cr);
        // The restore below brings back the normal operator; without it the fill that follows
        // would erase instead of draw.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    };
    const FT_Outline_Funcs funcs = lumora::test::cairoOutlineFuncs();
    using Pen = lumora::test::OutlinePen;

    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                clear(crOurs);
                CairoTarget target(crOurs);
                aeris::Point pen(8, 0);
                editor::text::QKFontUtils::drawString(units, *font, kSize, pen, target, 0, 0, -1);
                cairo_set_source_rgb(crOurs, 0, 0, 0);
                // Filling also empties the current path, so the next iteration does not draw this
                // one's glyphs again.
                cairo_fill(crOurs);
                cairo_surface_flush(ours);
            },
            [&] {
                clear(crTheirs);
                hb_buffer_t* buffer = hb_buffer_create();
                hb_buffer_add_utf8(buffer, text.c_str(), -1, 0, -1);
                // Shaping needs a direction and a script, which are derived here from the text
                // just added.
                hb_buffer_guess_segment_properties(buffer);
                hb_shape(hbFont, buffer, &noKerning, 1);
                unsigned count = 0;
                const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
                const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
                Pen pen{crTheirs, 8, baseline};
                for (unsigned i = 0; i < count; ++i) {
                    // After shaping, codepoint holds a glyph index and not a character. A glyph
                    // that fails to load is left out, but its advance still counts.
                    if (FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                        // Positions are in 1/64 pixel. HarfBuzz's y grows upwards and cairo's
                        // downwards, hence the minus. The separate pen keeps a glyph's offset from
                        // shifting the glyphs after it.
                        Pen at{crTheirs, pen.x + pos[i].x_offset / 64.0, pen.y - pos[i].y_offset / 64.0};
                        FT_Outline_Decompose(&face->glyph->outline, &funcs, &at);
                    }
                    pen.x += pos[i].x_advance / 64.0;
                }
                hb_buffer_destroy(buffer);
                cairo_set_source_rgb(crTheirs, 0, 0, 0);
                cairo_fill(crTheirs);
                cairo_surface_flush(theirs);
            });
    }
    ratio.report("vs_harfbuzz_freetype");
    cairo_destroy(crOurs);
    cairo_destroy(crTheirs);
    cairo_surface_destroy(ours);
    cairo_surface_destroy(theirs);
    // The HarfBuzz font holds a reference to the face, so it goes before the library, which frees
    // the faces still open.
    hb_font_destroy(hbFont);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_OutlineText_200CharactersAt100px)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
