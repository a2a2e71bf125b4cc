/*
 * Combines formats field by field, using whether a field is set as the signal. Applying one format
 * to another overwrites only what the other has set, while intersecting keeps only what both agree
 * on. The paragraph fields have a merge of their own, which the full merge calls after the
 * character fields. A new field therefore has to be added to the matching merge, the intersection
 * and the defaults, and to the paragraph test if it belongs there.
 */
#include "aeris/text/TextFormat.h"

#include "aeris/text/TextFormatAlign.h"

namespace aeris {

namespace {

template <class T>
void take(std::optional<T>& mine, const std::optional<T>& theirs) {
    if (theirs) mine = theirs;
}

// Two unset fields count as equal. Sizes 12 and 14 leave the size unset, and it stays unset when
// further formats are intersected, so a whole range can be folded in one by one.
template <class T>
void keepEqual(std::optional<T>& mine, const std::optional<T>& theirs) {
    if (mine != theirs) mine.reset();
}

}  // namespace

// letterSpacing, kerning, blockIndent, bullet and tabStops have no parameter and start unset.
TextFormat::TextFormat(std::optional<std::string> font_, std::optional<double> size_, std::optional<uint32_t> color_,
                       std::optional<bool> bold_, std::optional<bool> italic_, std::optional<bool> underline_,
                       std::optional<std::string> url_, std::optional<std::string> target_,
                       std::optional<std::string> align_, std::optional<double> leftMargin_,
                       std::optional<double> rightMargin_, std::optional<double> indent_,
                       std::optional<double> leading_)
    : font(std::move(font_)),
      size(size_),
      color(color_),
      bold(bold_),
      italic(italic_),
      underline(underline_),
      url(std::move(url_)),
      target(std::move(target_)),
      align(std::move(align_)),
      leftMargin(leftMargin_),
      rightMargin(rightMargin_),
      indent(indent_),
      leading(leading_) {}

void TextFormat::apply(const TextFormat& o) {
    take(font, o.font);
    take(size, o.size);
    take(color, o.color);
    take(bold, o.bold);
    take(italic, o.italic);
    take(underline, o.underline);
    take(url, o.url);
    take(target, o.target);
    take(letterSpacing, o.letterSpacing);
    take(kerning, o.kerning);
    applyParagraph(o);
}

void TextFormat::applyParagraph(const TextFormat& o) {
    take(align, o.align);
    take(leftMargin, o.leftMargin);
    take(rightMargin, o.rightMargin);
    take(indent, o.indent);
    take(blockIndent, o.blockIndent);
    take(leading, o.leading);
    take(bullet, o.bullet);
    take(tabStops, o.tabStops);
}

void TextFormat::intersect(const TextFormat& o) {
    keepEqual(font, o.font);
    keepEqual(size, o.size);
    keepEqual(color, o.color);
    keepEqual(bold, o.bold);
    keepEqual(italic, o.italic);
    keepEqual(underline, o.underline);
    keepEqual(url, o.url);
    keepEqual(target, o.target);
    keepEqual(letterSpacing, o.letterSpacing);
    keepEqual(kerning, o.kerning);
    keepEqual(align, o.align);
    keepEqual(leftMargin, o.leftMargin);
    keepEqual(rightMargin, o.rightMargin);
    keepEqual(indent, o.indent);
    keepEqual(blockIndent, o.blockIndent);
    keepEqual(leading, o.leading);
    keepEqual(bullet, o.bullet);
    keepEqual(tabStops, o.tabStops);
}

bool TextFormat::hasParagraphFields() const {
    // Tests whether a field is set, not its value: a leftMargin of 0 or a bullet of false counts.
    return align || leftMargin || rightMargin || indent || blockIndent || leading || bullet || tabStops;
}

TextFormat TextFormat::defaults() {
    TextFormat f("Times", 12, 0x000000, false, false, false, "", "", TextFormatAlign::LEFT, 0, 0, 0, 0);
    // These are the five fields the constructor leaves out; without them the result would not have
    // every field set.
    f.letterSpacing = 0;
    f.kerning = false;
    f.blockIndent = 0;
    f.bullet = false;
    f.tabStops = std::vector<double>{};
    return f;
}

}  // namespace aeris
