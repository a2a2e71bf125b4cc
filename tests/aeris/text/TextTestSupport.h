#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "aeris/display/CairoPtr.h"
#include "aeris/display/Stage.h"
#include "aeris/text/Font.h"
#include "aeris/text/GObjectPtr.h"
#include "aeris/text/PangoPtr.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"

namespace aeris::test {

// The file of an installed face (fonts-dejavu-core).
inline std::string installedFontFile(const std::string& family, bool bold = false) {
    return Font::deviceFontFile(family, bold);
}

// The face every text test lays out with: DejaVu Sans registered under its own name.
inline const char* kFace = "DejaVu Sans";

inline void registerTestFaces() {
    static bool done = false;
    if (done) return;
    done = true;
    Font::registerFont(Font::fromFile(installedFontFile(kFace)));
    Font::registerFont(Font::fromFile(installedFontFile(kFace, true)));
}

inline TextFormat face(double size, uint32_t color = 0) { return TextFormat(std::string(kFace), size, color); }

// A field in the test face, embedded, with `text`.
inline std::shared_ptr<TextField> field(const std::string& text, double size = 20) {
    registerTestFaces();
    auto tf = std::make_shared<TextField>();
    tf->setEmbedFonts(true);
    tf->setDefaultTextFormat(face(size));
    tf->setText(text);
    return tf;
}

// Pango's own measure of a text in the test face: a layout with no hinting and no
// kerning, as text fields lay out. Width and height in pixels.
struct PangoMeasure {
    double width = 0, height = 0, ascent = 0;
    int lines = 0;
};

inline PangoMeasure pangoMeasure(const std::string& text, double size, double wrapWidth = -1, bool bold = false) {
    GObjectPtr<PangoFontMap> map(pango_cairo_font_map_new());
    GObjectPtr<PangoContext> ctx(pango_font_map_create_context(map.get()));
    CairoFontOptionsPtr o(cairo_font_options_create());
    cairo_font_options_set_hint_style(o.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o.get(), CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(ctx.get(), o.get());
    pango_context_set_round_glyph_positions(ctx.get(), FALSE);
    GObjectPtr<PangoLayout> owner(pango_layout_new(ctx.get()));
    PangoLayout* l = owner.get();
    PangoFontDescriptionPtr d(pango_font_description_new());
    pango_font_description_set_family(d.get(), kFace);
    pango_font_description_set_absolute_size(d.get(), size * PANGO_SCALE);
    pango_font_description_set_weight(d.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(l, d.get());
    PangoAttrListPtr attrs(pango_attr_list_new());
    pango_attr_list_insert(attrs.get(), pango_attr_font_features_new("kern 0"));
    pango_layout_set_attributes(l, attrs.get());
    if (wrapWidth >= 0) {
        pango_layout_set_width(l, static_cast<int>(wrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(l, text.c_str(), -1);
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    PangoMeasure m;
    m.width = static_cast<double>(logical.width) / PANGO_SCALE;
    m.height = static_cast<double>(logical.height) / PANGO_SCALE;
    m.ascent = static_cast<double>(pango_layout_get_baseline(l)) / PANGO_SCALE;
    m.lines = pango_layout_get_line_count(l);
    return m;
}

// The stage's pixel after the last frame.
inline uint32_t pixel(Stage& stage, int x, int y) {
    cairo_surface_t* s = stage.surface();
    cairo_surface_flush(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    return reinterpret_cast<const uint32_t*>(d + size_t(y) * cairo_image_surface_get_stride(s))[x];
}

// Whether any pixel of the area differs from `background`.
inline bool anyInk(Stage& stage, int x0, int y0, int x1, int y1, uint32_t background = 0xFFFFFFFF) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (pixel(stage, x, y) != background) return true;
    return false;
}

}  // namespace aeris::test
