#pragma once

// The reference for drawn outline text: a line shaped by HarfBuzz (kerning off) from a
// font file, its glyphs FreeType's unhinted outlines, added to a cairo path. Header only:
// its users link harfbuzz, freetype2 and cairo themselves.

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <optional>
#include <string>

namespace lumora::test {

// Where FreeType's outline walk draws: cairo's path, offset to the glyph's pen position.
struct OutlinePen {
    cairo_t* cr;
    double x, y;
};

// The walk's steps into an OutlinePen (y down, 26.6 units to pixels).
inline FT_Outline_Funcs cairoOutlineFuncs() {
    using Pen = OutlinePen;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* u) {
        auto* p = static_cast<Pen*>(u);
        cairo_move_to(p->cr, p->x + to->x / 64.0, p->y - to->y / 64.0);
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* u) {
        auto* p = static_cast<Pen*>(u);
        cairo_line_to(p->cr, p->x + to->x / 64.0, p->y - to->y / 64.0);
        return 0;
    };
    // CFF outlines have no quadratic segments.
    funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void*) { return 1; };
    funcs.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) {
        auto* p = static_cast<Pen*>(u);
        cairo_curve_to(p->cr, p->x + a->x / 64.0, p->y - a->y / 64.0, p->x + b->x / 64.0, p->y - b->y / 64.0,
                       p->x + to->x / 64.0, p->y - to->y / 64.0);
        return 0;
    };
    return funcs;
}

// Adds the line's outlines to cr's path, the pen starting at (x, baseline), size in pixels
// an em. Answers the pen's x after the line, or nothing when the font does not load.
inline std::optional<double> addHarfBuzzLine(cairo_t* cr, const std::string& fontPath, const std::string& text,
                                             double size, double x, double baseline) {
    using Pen = OutlinePen;
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return std::nullopt;
    FT_Face ftFace;
    if (FT_New_Face(library, fontPath.c_str(), 0, &ftFace) != 0) {
        FT_Done_FreeType(library);
        return std::nullopt;
    }
    FT_Set_Char_Size(ftFace, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72);
    hb_blob_t* blob = hb_blob_create_from_file(fontPath.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_font_set_scale(font, static_cast<int>(size * 64), static_cast<int>(size * 64));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.c_str(), -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_feature_t noKerning;
    hb_feature_from_string("-kern", -1, &noKerning);
    hb_shape(font, buffer, &noKerning, 1);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    const FT_Outline_Funcs funcs = cairoOutlineFuncs();
    bool loaded = true;
    for (unsigned i = 0; i < count && loaded; ++i) {
        loaded = FT_Load_Glyph(ftFace, info[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
        if (!loaded) break;
        Pen at{cr, x + positions[i].x_offset / 64.0, baseline - positions[i].y_offset / 64.0};
        FT_Outline_Decompose(&ftFace->glyph->outline, &funcs, &at);
        x += positions[i].x_advance / 64.0;
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    FT_Done_Face(ftFace);
    FT_Done_FreeType(library);
    if (!loaded) return std::nullopt;
    return x;
}

}  // namespace lumora::test
