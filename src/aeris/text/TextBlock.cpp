/*
 * Breaks a block's text into lines with Pango, then measures, hit-tests and draws each line.
 * createTextLine lays out the text after the previous line, cuts the layout to its first line and
 * hands it to a new TextLine, which draws from it later. Positions are byte offsets into the UTF-8
 * content, and a line's begin plus length is where the next one starts. Line coordinates have
 * their origin at the left end of the baseline, with y growing downward.
 */
#include "aeris/text/TextBlock.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "aeris/display/ColorTransform.h"
#include "aeris/text/FontLibrary.h"
#include "aeris/text/PangoPtr.h"
#include "aeris/text/PangoUnits.h"
#include "aeris/text/TextElement.h"
#include "aeris/text/TextLine.h"

namespace aeris {

namespace {

PangoFontDescriptionPtr describe(const ElementFormat& format) {
    const FontDescription& d = *format.fontDescription;
    const bool bold = d.fontWeight == FontDescription::WEIGHT_BOLD;
    const bool italic = d.fontPosture == FontDescription::POSTURE_ITALIC;
    const bool embedded = d.fontLookup == FontDescription::LOOKUP_EMBEDDED_CFF;
    PangoFontDescriptionPtr out(pango_font_description_new());
    const std::string family = FontLibrary::instance().resolveFamilies(d.fontName, embedded, bold, italic);
    pango_font_description_set_family(out.get(), family.c_str());
    // A NaN or infinite size falls back to 12, since clamp would let NaN through. The absolute
    // size set below is in pixels times PANGO_SCALE, so font resolution does not change it.
    const double size = std::isfinite(format.fontSize) ? std::clamp(format.fontSize, 1.0, 100000.0) : 12.0;
    pango_font_description_set_absolute_size(out.get(), size * PANGO_SCALE);
    pango_font_description_set_weight(out.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(out.get(), italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return out;
}

}  // namespace

std::shared_ptr<TextLine> TextBlock::createTextLine(const std::shared_ptr<TextLine>& previousLine, double width, double,
                                                    bool) {
    if (!content || !content->elementFormat) return nullptr;
    const std::string& text = content->text;
    int begin = 0;
    if (previousLine) {
        // A released line has lost its block, so it is refused here just like a line of another
        // block.
        if (previousLine->block_.lock().get() != this) return nullptr;
        begin = previousLine->begin_ + previousLine->length_;
    }
    if (begin >= static_cast<int>(text.size())) return nullptr;
    const std::string rest = text.substr(begin);
    GObjectPtr<PangoLayout> layout(pango_layout_new(FontLibrary::instance().context()));
    pango_layout_set_text(layout.get(), rest.data(), static_cast<int>(rest.size()));
    pango_layout_set_font_description(layout.get(), describe(*content->elementFormat).get());
    pango_layout_set_auto_dir(layout.get(), FALSE);
    // Without a usable width the text breaks only at paragraph ends. The upper limit also keeps
    // width * PANGO_SCALE within an int.
    if (std::isfinite(width) && width > 0 && width < 1000000) {
        pango_layout_set_width(layout.get(), std::max(1, static_cast<int>(std::lround(width * PANGO_SCALE))));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout.get(), 0);
    if (!first) return nullptr;
    PangoLayoutLine* second = pango_layout_get_line_readonly(layout.get(), 1);
    // The paragraph break after a line belongs to it, so the next line starts after it.
    const int length = second ? second->start_index : static_cast<int>(rest.size());
    // Only the first line is drawn: the layout is cut to it.
    pango_layout_set_text(layout.get(), rest.data(), std::max(first->length, 0));
    // The width is removed so that the cut text cannot wrap again.
    pango_layout_set_width(layout.get(), -1);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
    const ElementFormat& f = *content->elementFormat;
    // A length of at least 1 makes each following call advance. The layout moves into the line,
    // which keeps the pointer fetched above valid.
    auto out = std::make_shared<TextLine>(std::move(layout), begin, std::max(length, 1), f.color,
                                          std::clamp(f.alpha, 0.0, 1.0));
    PangoRectangle ink{}, logical{};
    if (line) pango_layout_line_get_extents(line, &ink, &logical);
    // Pango's y is negative above the baseline: y -12288 and height 16384 give ascent 12 and
    // descent 4.
    out->ascent_ = -toPx(logical.y);
    out->descent_ = toPx(logical.y + logical.height);
    out->textWidth_ = toPx(logical.width);
    out->ink_ = Rectangle(toPx(ink.x), toPx(ink.y), toPx(ink.width), toPx(ink.height));
    out->block_ = std::static_pointer_cast<TextBlock>(shared_from_this());
    if (previousLine) {
        out->previous_ = previousLine;
        previousLine->next_ = out;
    }
    lines_.push_back(out);
    return out;
}

void TextBlock::releaseLines(const std::shared_ptr<TextLine>& first, const std::shared_ptr<TextLine>& last) {
    auto from = std::find(lines_.begin(), lines_.end(), first);
    auto to = std::find(lines_.begin(), lines_.end(), last);
    if (from == lines_.end() || to == lines_.end() || to < from) return;
    // Must come before the erase, while the iterators still reach these lines.
    for (auto it = from; it <= to; ++it) (*it)->block_.reset();
    lines_.erase(from, to + 1);
}

TextLine::TextLine(GObjectPtr<PangoLayout> layout, int begin, int length, std::uint32_t color, double alpha)
    : layout_(std::move(layout)), begin_(begin), length_(length), color_(color), alpha_(alpha) {}

TextLine::~TextLine() = default;

Rectangle TextLine::contentBounds(const Matrix& m, bool) const { return inkBounds(m); }

Rectangle TextLine::inkBounds(const Matrix& m) const {
    const Rectangle logical(0, -ascent_, textWidth_, ascent_ + descent_);
    // Glyphs can reach outside the logical box, so the ink is joined to it; a line of blanks has
    // no ink and keeps the logical box alone.
    return m.transformRect(ink_.width > 0 && ink_.height > 0 ? logical.union_(ink_) : logical);
}

bool TextLine::contentHitTest(double x, double y) const {
    return x >= 0 && x <= textWidth_ && y >= -ascent_ && y <= descent_;
}

void TextLine::renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const {
    // A matrix that cannot be inverted would put the cairo context into a lasting error state.
    if (!std::isfinite(m.a + m.b + m.c + m.d + m.tx + m.ty) || m.determinant() == 0) return;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_.get(), 0);
    if (!line) return;
    cairo_save(cr);
    // The matrix m replaces the context's current transform instead of adding to it.
    cairo_identity_matrix(cr);
    cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.tx, m.ty};
    cairo_transform(cr, &cm);
    // cairo_save does not cover the path, so leftovers are cleared here.
    cairo_new_path(cr);
    const std::uint32_t a = static_cast<std::uint32_t>(std::lround(alpha_ * 255));
    // Coverage draws opaque black, ignoring color and alpha. Otherwise alpha 0.5 rounds to 128,
    // and color 0xFF0000 enters the transform as 0x80FF0000.
    const std::uint32_t c = coverage ? 0xFF000000u : ct.applyToARGB(a << 24 | (color_ & 0xFFFFFF));
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout_line(cr, line);
    cairo_restore(cr);
}

}  // namespace aeris
