// Drawn text against HarfBuzz and FreeType: a line in a built-in font, drawn through
// drawString and filled by cairo, covers the same pixels, within antialiasing, as the
// same line shaped by HarfBuzz (kerning off) from FreeType's unhinted outlines.
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb.h>

#include <gtest/gtest.h>

#include <cmath>

#include "FontTestSupport.h"
#include "aeris/core/Utf16.h"
#include "editor/text/QKFontUtils.h"
#include "support/CairoGlyphTarget.h"

namespace {

using editor::text::QKFontUtils;

using CairoTarget = lumora::test::CairoGlyphTarget;

struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas(int w, int h)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h)), cr(cairo_create(surface)) {}
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    int at(int x, int y) const {
        return cairo_image_surface_get_data(surface)[y * cairo_image_surface_get_stride(surface) + x];
    }
};

struct Pen {
    cairo_t* cr;
    double x, y;
};

TEST(QKFontRender, ALineCoversTheSamePixelsAsHarfBuzzAndFreeTypeDrawIt) {
    const auto fonts = fonttest::builtInFonts();
    const fonttest::ListedFont* nimbus = nullptr;
    for (const auto& f : fonts)
        if (f.resourceName == "NimbusSans-Regular.cmf") nimbus = &f;
    ASSERT_TRUE(nimbus);
    const auto file = fonttest::fileBytes(nimbus->path);
    auto font = QKFontUtils::parseOTFFont(nimbus->offsets, *fonttest::byteArray(file));
    const std::string text = "AVATAR Wolf; quick 0123 (fig.) & \xC3\x84gypten";
    const double size = 48, left = 10;
    const int width = 1100, height = 80;

    Canvas ours(width, height), theirs(width, height);
    CairoTarget target(ours.cr);
    aeris::Point pen(left, 0);
    QKFontUtils::drawString(aeris::toUtf16(text), *font, size, pen, target, 0, 0, -1);
    cairo_fill(ours.cr);
    cairo_surface_flush(ours.surface);

    const char* source = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    hb_blob_t* blob = hb_blob_create_from_file(source);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* hbFont = hb_font_create(face);
    hb_font_set_scale(hbFont, static_cast<int>(size * 64), static_cast<int>(size * 64));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.c_str(), -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_feature_t noKerning;
    hb_feature_from_string("-kern", -1, &noKerning);
    hb_shape(hbFont, buffer, &noKerning, 1);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face ftFace;
    ASSERT_EQ(FT_New_Face(library, source, 0, &ftFace), 0);
    FT_Set_Char_Size(ftFace, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72);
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
    funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void*) { return 1; };
    funcs.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u) {
        auto* p = static_cast<Pen*>(u);
        cairo_curve_to(p->cr, p->x + a->x / 64.0, p->y - a->y / 64.0, p->x + b->x / 64.0, p->y - b->y / 64.0,
                       p->x + to->x / 64.0, p->y - to->y / 64.0);
        return 0;
    };
    double x = left;
    const double baseline = font->ascent * size;
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_EQ(FT_Load_Glyph(ftFace, info[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        Pen at{theirs.cr, x + positions[i].x_offset / 64.0, baseline - positions[i].y_offset / 64.0};
        FT_Outline_Decompose(&ftFace->glyph->outline, &funcs, &at);
        x += positions[i].x_advance / 64.0;
    }
    cairo_fill(theirs.cr);
    cairo_surface_flush(theirs.surface);
    EXPECT_NEAR(pen.x, x, 0.5) << "the line's advance";

    int inked = 0, far = 0, worst = 0;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            const int a = ours.at(px, py), b = theirs.at(px, py);
            if (a || b) ++inked;
            const int d = std::abs(a - b);
            worst = std::max(worst, d);
            if (d > 96) ++far;
        }
    }
    ASSERT_GT(inked, 5000);
    EXPECT_LT(far, inked / 500) << "pixels that differ beyond antialiasing; worst " << worst;

    hb_buffer_destroy(buffer);
    hb_font_destroy(hbFont);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    FT_Done_Face(ftFace);
    FT_Done_FreeType(library);
}

}  // namespace
