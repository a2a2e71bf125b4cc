// Drawn text against HarfBuzz and FreeType: a line in a built-in font, drawn through
// drawString and filled by cairo, covers the same pixels, within antialiasing, as the
// same line shaped by HarfBuzz (kerning off) from FreeType's unhinted outlines.
#include <cairo.h>

#include <gtest/gtest.h>

#include <cmath>

#include "FontTestSupport.h"
#include "aeris/core/Utf16.h"
#include "editor/text/QKFontUtils.h"
#include "support/CairoGlyphTarget.h"
#include "support/HarfBuzzLine.h"

namespace {

using editor::text::QKFontUtils;

using CairoTarget = lumora::test::CairoGlyphTarget;

// Owns both handles. Members initialise in declaration order, so surface must stay declared ahead
// of cr, which is created from it.
struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h)), cr(cairo_create(surface)) {}
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    int at(int x, int y) const {
        // A8 holds one coverage byte per pixel, and rows lie stride bytes apart, which can be more
        // than the width.
        return cairo_image_surface_get_data(surface)[y * cairo_image_surface_get_stride(surface) + x];
    }
};

TEST(QKFontRender, ALineCoversTheSamePixelsAsHarfBuzzAndFreeTypeDrawIt) {
    const auto fonts = fonttest::builtInFonts();
    // Points into fonts, so that list must outlive it.
    const fonttest::ListedFont* nimbus = nullptr;
    for (const auto& f : fonts)
        if (f.resourceName == "NimbusSans-Regular.cmf") nimbus = &f;
    ASSERT_TRUE(nimbus);
    const auto file = fonttest::fileBytes(nimbus->path);
    auto font = QKFontUtils::parseOTFFont(nimbus->offsets, *fonttest::byteArray(file));
    // The two escapes are the UTF-8 bytes of Ä; the g that follows is no hex digit, so the second
    // escape ends there.
    const std::string text = "AVATAR Wolf; quick 0123 (fig.) & \xC3\x84gypten";
    const double size = 48, left = 10;
    const int width = 1100, height = 80;

    Canvas ours(width, height), theirs(width, height);
    CairoTarget target(ours.cr);
    // drawString advances this pen, and its final x is compared with the HarfBuzz line's below.
    aeris::Point pen(left, 0);
    QKFontUtils::drawString(aeris::toUtf16(text), *font, size, pen, target, 0, 0, -1);
    cairo_fill(ours.cr);
    // Cairo needs a flush before at() reads the pixel bytes directly.
    cairo_surface_flush(ours.surface);

    // The pen above starts at y 0, while this line is given ascent times size, 48, as its y.
    const auto x =
        lumora::test::addHarfBuzzLine(theirs.cr, "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", text,
                                      size, left, font->ascent * size);
    ASSERT_TRUE(x);
    cairo_fill(theirs.cr);
    cairo_surface_flush(theirs.surface);
    EXPECT_NEAR(pen.x, *x, 0.5) << "the line's advance";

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
    // Two blank canvases would agree perfectly, so enough ink is required first. It also keeps the
    // next limit above zero: 5001 inked pixels give 5001 / 500 = 10, so at most 9 may differ by
    // more than 96.
    ASSERT_GT(inked, 5000);
    EXPECT_LT(far, inked / 500) << "pixels that differ beyond antialiasing; worst " << worst;
}

}  // namespace
