/*
 * Lays out a text field's text with Pango and answers questions about the result in UTF-16 units
 * and pixels. build must run first: it converts the text to UTF-8, sets up the Pango layout and
 * fills the unit-to-byte map, the cursor and word flags and the line table. The queries read those
 * tables and ask Pango about positions within a line. Vertical positions come from the line table,
 * which stacks the lines with each paragraph's own leading. Drawing may replace the colour
 * attributes, but it leaves the tables as they are.
 */
#include "aeris/text/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "aeris/display/ColorTransform.h"
#include "aeris/text/FontLibrary.h"
#include "aeris/text/PangoPtr.h"
#include "aeris/text/PangoUnits.h"
#include "aeris/text/TextFormatAlign.h"

namespace aeris {

namespace {

// Bits that combine per unit: 3 marks a cursor position that also starts a word.
constexpr uint8_t kCursor = 1, kWordStart = 2, kWordEnd = 4;

// Pango measures in 1/1024 of a pixel, so 1.5 pixels become 1536.
int toPango(double px) { return static_cast<int>(std::lround(px * PANGO_SCALE)); }

PangoFontDescriptionPtr describe(const TextFormat& f, bool embed) {
    PangoFontDescriptionPtr owner(pango_font_description_new());
    PangoFontDescription* d = owner.get();
    bool bold = f.bold.value_or(false), italic = f.italic.value_or(false);
    std::string fam = FontLibrary::instance().resolveFamilies(f.font.value_or("Times"), embed, bold, italic);
    pango_font_description_set_family(d, fam.c_str());
    double size = std::max(0.0, f.size.value_or(12));
    // An absolute size is in pixels and not in points. A size of 0 or less is raised to one Pango
    // unit.
    pango_font_description_set_absolute_size(d, std::max(1, toPango(size)));
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return owner;
}

// Positions are bytes of the UTF-8 text with the end excluded, not units. The list takes ownership
// of the attribute, so callers must not free it.
void insert(PangoAttrList* list, PangoAttribute* a, int start, int end) {
    a->start_index = static_cast<guint>(start);
    a->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, a);
}

}  // namespace

TextLayout::TextLayout() : layout_(pango_layout_new(FontLibrary::instance().context())) {}

TextLayout::~TextLayout() = default;

void TextLayout::build(const Input& in) {
    // Kept because applyAttributes reads the text, formats and ids through it again when drawing.
    // They have to match this layout until the next build.
    input_ = in;
    const std::u16string& text = *in.text;
    const int n = static_cast<int>(text.size());

    // UTF-8 for Pango, with the maps between units, code points and bytes.
    std::string utf8;
    utf8.reserve(text.size());
    // Both maps have an extra entry for the end of the text. For a two-byte letter followed by a
    // surrogate pair, unitByte_ is 0, 2, 2, 6 and charUnit_ is 0, 1, 3: both halves of a pair
    // share one byte offset, and a pair is one character.
    unitByte_.assign(n + 1, 0);
    charUnit_.clear();
    for (int i = 0; i < n; ++i) {
        unitByte_[i] = static_cast<int>(utf8.size());
        charUnit_.push_back(i);
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            unitByte_[i + 1] = unitByte_[i];
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate has no valid UTF-8 form. The replacement character stands in for
            // it, still one character for one unit, so the maps stay aligned.
            c = 0xFFFD;
        }
        char buf[6];
        int len = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
        utf8.append(buf, len);
    }
    unitByte_[n] = static_cast<int>(utf8.size());
    charUnit_.push_back(n);

    pango_layout_set_text(layout_.get(), utf8.data(), static_cast<int>(utf8.size()));
    pango_layout_set_font_description(layout_.get(), describe(in.lastFormat, in.embedFonts).get());

    // Wrapping and tabs follow the first paragraph's format.
    const TextFormat& first = n > 0 ? (*in.formats)[(*in.formatIds)[0]] : in.lastFormat;
    // A negative wrap width means no wrapping, which Pango expresses as -1. A word too long for
    // the line is broken between characters.
    if (in.wrapWidth >= 0) {
        pango_layout_set_width(layout_.get(), std::max(1, toPango(in.wrapWidth)));
        pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout_.get(), -1);
    }
    pango_layout_set_indent(layout_.get(), toPango(first.indent.value_or(0)));
    pango_layout_set_justify(layout_.get(), in.wrapWidth >= 0 && first.align == TextFormatAlign::JUSTIFY);
    // Pango places every line from the left; in this function align only switches justification
    // on.
    pango_layout_set_alignment(layout_.get(), PANGO_ALIGN_LEFT);
    pango_layout_set_auto_dir(layout_.get(), FALSE);
    const auto& stops = first.tabStops ? *first.tabStops : std::vector<double>{};
    if (!stops.empty()) {
        // TRUE makes the positions pixels, which is why they are not passed through toPango.
        // Negative stops are moved to 0.
        PangoTabArrayPtr tabs(pango_tab_array_new(static_cast<int>(stops.size()), TRUE));
        for (size_t i = 0; i < stops.size(); ++i)
            pango_tab_array_set_tab(tabs.get(), static_cast<int>(i), PANGO_TAB_LEFT,
                                    static_cast<int>(std::lround(std::max(0.0, stops[i]))));
        pango_layout_set_tabs(layout_.get(), tabs.get());
    } else {
        pango_layout_set_tabs(layout_.get(), nullptr);
    }
    // Without clearing the key, applyAttributes could find it unchanged and return early, leaving
    // the previous text's attributes on the new text. Fonts and letter spacing are attributes as
    // well, so this has to happen before the lines are measured.
    colorKey_.clear();
    ColorTransform identity;
    applyAttributes(identity, false);

    // Cursor and word boundaries per unit.
    flags_.assign(n + 1, 0);
    int nAttrs = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_.get(), &nAttrs);
    // Pango reports one entry per character plus one for the end, matching charUnit_. The second
    // half of a surrogate pair gets no entry and keeps 0, so the caret cannot stop inside a pair.
    for (int c = 0; c < nAttrs && c < static_cast<int>(charUnit_.size()); ++c) {
        uint8_t f = 0;
        if (attrs[c].is_cursor_position) f |= kCursor;
        if (attrs[c].is_word_start) f |= kWordStart;
        if (attrs[c].is_word_end) f |= kWordEnd;
        flags_[charUnit_[c]] = f;
    }
    // The end of the text always accepts the caret, even if Pango gave no entry for it.
    flags_[n] |= kCursor;

    // Lines, stacked by their own ascent, descent and paragraph leading.
    lines_.clear();
    textWidth_ = 0;
    double y = 0;
    PangoLayoutIterPtr owner(pango_layout_get_iter(layout_.get()));
    PangoLayoutIter* iter = owner.get();
    // Pango yields one line even for empty text, so lines_ is never empty after a build and the
    // code below may use its last element.
    do {
        PangoLayoutLine* pl = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical, placed;
        pango_layout_line_get_extents(pl, nullptr, &logical);
        pango_layout_iter_get_line_extents(iter, nullptr, &placed);
        Line line;
        line.begin = byteToUnit(pl->start_index);
        line.end = byteToUnit(pl->start_index + pl->length);
        // The extents are relative to the baseline, with y negative above it: a top of -11 and a
        // height of 14 give an ascent of 11 and a descent of 3.
        line.ascent = -toPx(logical.y);
        line.descent = toPx(logical.height + logical.y);
        line.width = toPx(logical.width);
        // The line's origin in layout space (indent applied).
        line.x = toPx(placed.x - logical.x);
        // A paragraph is identified by the unit it starts at. A wrapped line takes over the value
        // of the line before it, so all lines of a paragraph use the leading found at its first
        // unit.
        int para = lines_.empty() ? 0 : lines_.back().paragraph;
        if (pl->is_paragraph_start) para = line.begin;
        line.paragraph = para;
        // An empty last paragraph starts at n, where there is no format id, so it uses lastFormat.
        const TextFormat& pf = para < n ? (*in.formats)[(*in.formatIds)[para]] : in.lastFormat;
        line.leading = pf.leading.value_or(0);
        line.y = y;
        y += line.ascent + line.descent + line.leading;
        lines_.push_back(line);
    } while (pango_layout_iter_next_line(iter));
    for (size_t i = 0; i < lines_.size(); ++i) {
        // next is where the following line begins. A line break character lies between end and
        // next, so it belongs to the line without being part of its visible text.
        lines_[i].next = i + 1 < lines_.size() ? lines_[i + 1].begin : n;
        textWidth_ = std::max(textWidth_, lines_[i].x + lines_[i].width);
    }
    const Line& last = lines_.back();
    // The leading below the last line does not count. Empty text measures 0 by 0, although it
    // still has a line to hold the caret.
    textHeight_ = n == 0 ? 0 : last.y + last.ascent + last.descent;
    if (n == 0) textWidth_ = 0;
}

// Sets fonts, colours and spacing for each run of equal format ids. Colour is part of the
// attributes, so a new transform means a new list; colorKey_ remembers the last one to avoid
// rebuilding it for each line drawn. In coverage mode all text is opaque black, whatever its
// format.
void TextLayout::applyAttributes(const ColorTransform& ct, bool coverage) const {
    std::string key = coverage ? "coverage" : ct.toString();
    if (key == colorKey_) return;
    colorKey_ = key;
    const std::u16string& text = *input_.text;
    const int n = static_cast<int>(text.size());
    PangoAttrListPtr owner(pango_attr_list_new());
    PangoAttrList* list = owner.get();
    for (int start = 0; start < n;) {
        uint32_t id = (*input_.formatIds)[start];
        int end = start + 1;
        while (end < n && (*input_.formatIds)[end] == id) ++end;
        const TextFormat& f = (*input_.formats)[id];
        int b0 = unitByte_[start], b1 = unitByte_[end];
        insert(list, pango_attr_font_desc_new(describe(f, input_.embedFonts).get()), b0, b1);
        uint32_t argb = 0xFF000000u | (f.color.value_or(0) & 0xFFFFFF);
        argb = coverage ? 0xFF000000u : ct.applyToARGB(argb);
        // Widens 8 bits to 16 so that the ends meet: 255 * 257 = 65535, and 0x80 becomes 0x8080.
        auto c16 = [](uint32_t v) { return static_cast<guint16>(v * 257); };
        insert(list, pango_attr_foreground_new(c16((argb >> 16) & 0xFF), c16((argb >> 8) & 0xFF), c16(argb & 0xFF)), b0,
               b1);
        insert(list, pango_attr_foreground_alpha_new(c16(argb >> 24)), b0, b1);
        if (f.underline.value_or(false)) insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), b0, b1);
        if (double ls = f.letterSpacing.value_or(0); ls != 0)
            insert(list, pango_attr_letter_spacing_new(toPango(ls)), b0, b1);
        // An unset kerning counts as off, and off has to be requested explicitly through the font
        // feature.
        if (!f.kerning.value_or(false)) insert(list, pango_attr_font_features_new("kern 0"), b0, b1);
        start = end;
    }
    pango_layout_set_attributes(layout_.get(), list);
}

// Takes the first unit at or after the byte. In the map 0, 2, 2, 6, byte 2 gives unit 1, the first
// half of the pair.
int TextLayout::byteToUnit(int byte) const {
    auto it = std::lower_bound(unitByte_.begin(), unitByte_.end(), byte);
    return static_cast<int>(it - unitByte_.begin());
}

int TextLayout::lineOf(int unit) const {
    unit = std::clamp(unit, 0, length());
    for (size_t i = 0; i < lines_.size(); ++i)
        if (unit < lines_[i].next || i + 1 == lines_.size()) return static_cast<int>(i);
    return 0;
}

int TextLayout::lineAtY(double y) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (y < l.y + l.ascent + l.descent + l.leading) return static_cast<int>(i);
    }
    return static_cast<int>(lines_.size()) - 1;
}

TextLayout::Box TextLayout::charBox(int unit) const {
    unit = std::clamp(unit, 0, length());
    PangoRectangle r;
    pango_layout_index_to_pos(layout_.get(), unitByte_[unit], &r);
    // The height and top come from the line table, since Pango's own vertical positions do not
    // include the paragraph leading.
    const Line& l = lines_[lineOf(unit)];
    double x = toPx(r.x), w = toPx(r.width);
    // Pango reports right-to-left characters with a negative width: x 40 and width -8 become x 32
    // and width 8.
    if (w < 0) x += w, w = -w;
    return Box{x, l.y, w, l.ascent + l.descent};
}

// Strict hit test: gives -1 left or right of the text and on an empty line, where caretAt would
// still return a position.
int TextLayout::charAt(int line, double x) const {
    const Line& l = lines_[line];
    if (x < l.x || x >= l.x + l.width || l.begin == l.end) return -1;
    PangoLayoutLine* pl = pango_layout_get_line_readonly(layout_.get(), line);
    int index = 0, trailing = 0;
    if (!pango_layout_line_x_to_index(pl, toPango(x - l.x), &index, &trailing)) return -1;
    int u = byteToUnit(index);
    return u < l.end ? u : -1;
}

int TextLayout::caretAt(int line, double x) const {
    const Line& l = lines_[line];
    PangoLayoutLine* pl = pango_layout_get_line_readonly(layout_.get(), line);
    int index = 0, trailing = 0;
    // The result is ignored on purpose: for an x outside the line Pango still stores its first or
    // last position, which is where the caret should go.
    pango_layout_line_x_to_index(pl, toPango(x - l.x), &index, &trailing);
    int u = byteToUnit(index);
    // Trailing counts graphemes: step over whole cursor positions.
    for (; trailing > 0 && u < length(); --trailing) {
        ++u;
        while (u < length() && !isCursorPosition(u)) ++u;
    }
    return std::clamp(u, l.begin, l.end);
}

double TextLayout::caretX(int unit) const {
    unit = std::clamp(unit, 0, length());
    PangoRectangle strong;
    // Where text directions meet, Pango has two cursor places; the strong one is used. The x is in
    // layout space, so it includes the line's indent.
    pango_layout_get_cursor_pos(layout_.get(), unitByte_[unit], &strong, nullptr);
    return toPx(strong.x);
}

std::vector<std::pair<double, double>> TextLayout::spans(int line, int begin, int end) const {
    std::vector<std::pair<double, double>> out;
    const Line& l = lines_[line];
    begin = std::max(begin, l.begin);
    // The range is first cut to the line including its break, then to end for the query, since the
    // break has no width of its own.
    end = std::min(end, l.next);
    if (begin >= end) return out;
    PangoLayoutLine* pl = pango_layout_get_line_readonly(layout_.get(), line);
    int* ranges = nullptr;
    int count = 0;
    // One range can give several spans when text directions mix. The array holds a start and an
    // end for each span and must be freed by the caller, which owner does.
    pango_layout_line_get_x_ranges(pl, unitByte_[begin], unitByte_[std::min(end, l.end)], &ranges, &count);
    GFreePtr<int> owner(ranges);
    for (int i = 0; i < count; ++i) out.emplace_back(toPx(ranges[2 * i]), toPx(ranges[2 * i + 1]));
    return out;
}

// Like the two word tests below, answers false for a unit outside the text, so callers need no
// range check.
bool TextLayout::isCursorPosition(int unit) const {
    return unit >= 0 && unit < static_cast<int>(flags_.size()) && (flags_[unit] & kCursor);
}
bool TextLayout::isWordStart(int unit) const {
    return unit >= 0 && unit < static_cast<int>(flags_.size()) && (flags_[unit] & kWordStart);
}
bool TextLayout::isWordEnd(int unit) const {
    return unit >= 0 && unit < static_cast<int>(flags_.size()) && (flags_[unit] & kWordEnd);
}

void TextLayout::drawLine(cairo_t* cr, int line, double x, double baseline, const ColorTransform& ct,
                          bool coverage) const {
    // Must come before the line is fetched, because setting attributes makes Pango discard its
    // lines and build new ones.
    applyAttributes(ct, coverage);
    PangoLayoutLine* pl = pango_layout_get_line_readonly(layout_.get(), line);
    cairo_move_to(cr, x, baseline);
    pango_cairo_show_layout_line(cr, pl);
}

}  // namespace aeris
