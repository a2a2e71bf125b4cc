/*
 * Stores text as UTF-16 units with a parallel array of format ids, and measures, scrolls, selects
 * and draws it inside a box. Edits to text, formats or box size end in changed(), which drops the
 * cached layout when needed, refits an autosized box and pulls the scroll positions back into
 * range. The layout is built lazily by layout(), possibly from within changed(), so text_,
 * formatIds_ and formats_ must agree before changed() runs. Scrolling leaves the layout alone:
 * lineLeft() and lineTop() turn layout coordinates into field coordinates, and both drawing and
 * hit testing rely on them.
 */
#include "aeris/text/TextField.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Stage.h"
#include "aeris/text/FontLibrary.h"
#include "aeris/text/HtmlText.h"
#include "aeris/text/StyleSheet.h"
#include "aeris/text/TextFormatAlign.h"
#include "aeris/text/TextLayout.h"
#include "aeris/text/Utf16.h"

namespace aeris {

namespace {

constexpr double kGutter = 2;
constexpr char16_t kBullet = u'\u2022';
// A light ground under dark text; under light text (a dark theme's fields) a dark one, or
// the selected text would be light on light.
constexpr uint32_t kSelectionColor = 0xA8CEFF;
constexpr uint32_t kSelectionColorUnderLightText = 0x2F65B4;

// The weights add up to 1, so the weighted brightness stays in 0..255 and 127.5 is its middle:
// grey 0x808080 (128) counts as light, 0x7F7F7F (127) as dark.
bool lightColour(uint32_t rgb) {
    const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return 0.2126 * r + 0.7152 * g + 0.0722 * b > 127.5;
}

// "\r\n" and "\n" become the field's one paragraph break, "\r".
std::u16string normalizeBreaks(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Dropping the "\r" of a pair leaves its "\n" to be turned into "\r" on the next pass, so
        // "a\r\nb\nc" gives "a\rb\rc". A lone "\r" is copied as it is.
        if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') continue;
        out += s[i] == u'\n' ? u'\r' : s[i];
    }
    return out;
}

// With `coverage` the source is opaque black whatever the colour and the transform. Otherwise the
// colour enters the transform with full alpha, and the alpha that comes out is kept.
void setSource(cairo_t* cr, uint32_t rgb, const ColorTransform& ct, bool coverage) {
    uint32_t c = coverage ? 0xFF000000u : ct.applyToARGB(0xFF000000u | (rgb & 0xFFFFFF));
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
}

}  // namespace

TextField::TextField() : defaultFormat_(TextFormat::defaults()) {}

TextField::~TextField() {
    // The stage is held weakly, so it may be gone by now; then there is nothing left to remove the
    // drag listeners from.
    if (auto d = dragStage_.lock())
        for (ListenerId id : dragListeners_) d->removeEventListener(id);
}

// ---- text ----

std::string TextField::text() const { return toUtf8(text_); }

void TextField::setText(const std::string& text) {
    std::u16string u = normalizeBreaks(toUtf16(text));
    // Going through replaceRange() with the whole text as the range also carries the selection
    // over: a position at the old end lands at the new end, one inside the text too, and 0 stays
    // 0.
    replaceRange(0, length(), u, formatIdOf(defaultFormat_));
}

std::string TextField::htmlText() const { return HtmlText::generate(text_, formatIds_, formats_, lastFormat()); }

void TextField::setHtmlText(const std::string& html) {
    auto runs = HtmlText::parse(html, defaultFormat_, styleSheet_.get(), multiline_, condenseWhite_);
    std::u16string text;
    std::vector<uint32_t> ids;
    // Ids are indices into formats_, so emptying the table makes the ones in formatIds_
    // meaningless until the new array is moved in below. Nothing may look up a format or build the
    // layout in between.
    formats_.clear();
    for (const auto& run : runs) {
        uint32_t id = formatIdOf(run.format);
        text += run.text;
        // One id per code unit, which keeps formatIds_ as long as the text.
        ids.insert(ids.end(), run.text.size(), id);
    }
    text_ = std::move(text);
    formatIds_ = std::move(ids);
    anchor_ = std::min(anchor_, length());
    caret_ = std::min(caret_, length());
    changed(Content);
}

void TextField::appendText(const std::string& text) { replaceText(length(), length(), text); }

void TextField::replaceText(int beginIndex, int endIndex, const std::string& text) {
    if (beginIndex < 0 || endIndex < beginIndex || endIndex > length())
        throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    // The id is chosen before the text changes: the default format for an empty field, the first
    // replaced unit's for a real range, else that of the unit before the insertion point, or of
    // the first unit when inserting at 0.
    uint32_t id;
    if (length() == 0)
        id = formatIdOf(defaultFormat_);
    else if (beginIndex < endIndex)
        id = formatIds_[beginIndex];
    else
        id = formatIds_[beginIndex > 0 ? beginIndex - 1 : 0];
    replaceRange(beginIndex, endIndex, normalizeBreaks(toUtf16(text)), id);
}

void TextField::replaceSelectedText(const std::string& text) {
    // Both ends are read first because replaceRange() moves anchor_ and caret_.
    int b = selectionBeginIndex(), e = selectionEndIndex();
    std::u16string u = normalizeBreaks(toUtf16(text));
    replaceRange(b, e, u, formatIdOf(defaultFormat_));
    // Needed because replaceRange() leaves a position equal to its begin where it is: with an
    // empty selection the caret would otherwise stay in front of the inserted text.
    anchor_ = caret_ = b + static_cast<int>(u.size());
    markDirty();
}

// The one place where units are inserted or removed piecemeal. Expects 0 <= begin <= end <=
// length() and an id valid in formats_; text_ and formatIds_ are edited in step so that they keep
// the same length.
void TextField::replaceRange(int begin, int end, const std::u16string& text, uint32_t formatId) {
    int delta = static_cast<int>(text.size()) - (end - begin);
    text_.replace(begin, end - begin, text);
    formatIds_.erase(formatIds_.begin() + begin, formatIds_.begin() + end);
    formatIds_.insert(formatIds_.begin() + begin, text.size(), formatId);
    // Positions up to `begin` stay, those from `end` on shift by the change in length, and those
    // inside go to the end of the new text. Replacing [2, 5) by one unit (delta -2) maps 2 to 2, 4
    // to 3 and 7 to 5.
    auto adjust = [&](int p) {
        if (p <= begin) return p;
        if (p >= end) return p + delta;
        return begin + static_cast<int>(text.size());
    };
    anchor_ = std::clamp(adjust(anchor_), 0, length());
    caret_ = std::clamp(adjust(caret_), 0, length());
    compactFormats();
    // Comes last since with autoSize on it builds the layout at once, from the text and the format
    // ids as they are now.
    changed(Content);
}

// ---- formats ----

uint32_t TextField::formatIdOf(const TextFormat& complete) {
    // An equal format is shared, so the table grows with distinct formats and not with characters.
    // The push_back below may reallocate the table, which ends references obtained from
    // formatAt().
    for (size_t i = 0; i < formats_.size(); ++i)
        if (formats_[i] == complete) return static_cast<uint32_t>(i);
    formats_.push_back(complete);
    return static_cast<uint32_t>(formats_.size() - 1);
}

// Renumbers the formats in order of first use and drops the unused ones: ids 5, 5, 2 become 0, 0,
// 1. Ids obtained before the call are stale afterwards, so callers store theirs in formatIds_
// first.
void TextField::compactFormats() {
    // A small table is left alone, which spares most edits the walk over the whole text.
    if (formats_.size() < 32) return;
    std::vector<int> remap(formats_.size(), -1);
    std::vector<TextFormat> kept;
    for (uint32_t& id : formatIds_) {
        if (remap[id] < 0) {
            remap[id] = static_cast<int>(kept.size());
            kept.push_back(formats_[id]);
        }
        id = static_cast<uint32_t>(remap[id]);
    }
    formats_ = std::move(kept);
}

// Accepts positions outside the text: they get the last unit's format, and an empty field gives
// the default one. lastFormat() relies on this when it passes -1 for an empty text. The reference
// holds until the format table changes.
const TextFormat& TextField::formatAt(int unit) const {
    if (unit >= 0 && unit < length()) return formats_[formatIds_[unit]];
    if (length() > 0) return formats_[formatIds_.back()];
    return defaultFormat_;
}

TextFormat TextField::lastFormat() const { return formatAt(length() - 1); }

// A break belongs to the paragraph it ends. In "ab\rcd" positions 0 to 2 start at 0 and positions
// 3 to 5 at 3.
int TextField::paragraphStart(int unit) const {
    unit = std::clamp(unit, 0, length());
    while (unit > 0 && text_[unit - 1] != u'\r') --unit;
    return unit;
}

// The end is exclusive and takes in the break: 3 for position 0 of "ab\rcd", and 5, the text's
// length, for position 3.
int TextField::paragraphEnd(int unit) const {
    for (int u = std::max(unit, 0); u < length(); ++u)
        if (text_[u] == u'\r') return u + 1;
    return length();
}

void TextField::setDefaultTextFormat(const TextFormat& format) {
    defaultFormat_.apply(format);
    // Existing characters keep their own formats, so a new default alters the layout just when
    // there are none.
    if (length() == 0) changed(Layout);
}

TextFormat TextField::getTextFormat(int beginIndex, int endIndex) const {
    if (beginIndex == -1 && endIndex == -1)
        beginIndex = 0, endIndex = length();
    else if (endIndex == -1)
        endIndex = beginIndex + 1;
    if (beginIndex < 0 || endIndex > length() || beginIndex > endIndex)
        throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    // An empty range has nothing to intersect and reports the format at that position; at the end
    // of the text that is the last character's.
    if (beginIndex == endIndex) return length() == 0 ? defaultFormat_ : formatAt(beginIndex);
    TextFormat f = formats_[formatIds_[beginIndex]];
    uint32_t last = formatIds_[beginIndex];
    for (int u = beginIndex + 1; u < endIndex; ++u) {
        // Neighbours mostly share an id, so comparing with the previous one skips the costlier
        // intersect() within a run.
        if (formatIds_[u] == last) continue;
        last = formatIds_[u];
        f.intersect(formats_[last]);
    }
    return f;
}

void TextField::setTextFormat(const TextFormat& format, int beginIndex, int endIndex) {
    if (beginIndex == -1 && endIndex == -1)
        beginIndex = 0, endIndex = length();
    else if (endIndex == -1)
        endIndex = beginIndex + 1;
    if (beginIndex < 0 || endIndex > length() || beginIndex > endIndex)
        throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    if (beginIndex == endIndex) return;
    // The character part of the format goes to the range asked for, while paragraph properties
    // spread wider. They are stripped from this copy and applied separately through
    // applyParagraph().
    TextFormat chars = format;
    chars.align.reset();
    chars.leftMargin.reset();
    chars.rightMargin.reset();
    chars.indent.reset();
    chars.blockIndent.reset();
    chars.leading.reset();
    chars.bullet.reset();
    chars.tabStops.reset();
    bool para = format.hasParagraphFields();
    int from = para ? paragraphStart(beginIndex) : beginIndex;
    // endIndex is exclusive, so the last unit in the range decides the paragraph. For [0, 3) of
    // "ab\rcd" this gives 3; starting from 3 itself would pull in "cd" as well.
    int to = para ? paragraphEnd(endIndex - 1) : endIndex;
    for (int u = from; u < to; ++u) {
        bool inRange = u >= beginIndex && u < endIndex;
        uint32_t old = formatIds_[u];
        // A copy, since other units may share the table entry; the changed format gets an id of
        // its own from formatIdOf().
        TextFormat f = formats_[old];
        if (inRange) f.apply(chars);
        if (para) f.applyParagraph(format);
        formatIds_[u] = formatIdOf(f);
    }
    compactFormats();
    changed(Content);
}

uint32_t TextField::textColor() const {
    return length() > 0 ? formats_[formatIds_[0]].color.value_or(0) : defaultFormat_.color.value_or(0);
}

void TextField::setTextColor(uint32_t rgb) {
    TextFormat f;
    f.color = rgb & 0xFFFFFF;
    defaultFormat_.apply(f);
    // setTextFormat() returns early on an empty range, so an empty field has to report the change
    // itself.
    if (length() > 0)
        setTextFormat(f);
    else
        changed(Layout);
}

void TextField::setStyleSheet(const std::shared_ptr<StyleSheet>& sheet) {
    styleSheet_ = sheet;
    // The sheet is read when HTML is set, so the present layout stays valid; a redraw is still due
    // because editable(), and with it the caret, depends on the sheet.
    markDirty();
}

// ---- settings ----

void TextField::setType(const std::string& type) {
    if (type != TextFieldType::DYNAMIC && type != TextFieldType::INPUT)
        throw ArgumentError("Parameter type has a value that is not allowed.", errorIds::PARAMETER_NOT_ACCEPTED);
    type_ = type;
    markDirty();
}

void TextField::setSelectable(bool v) {
    selectable_ = v;
    if (!v) endDrag();
    markDirty();
}

void TextField::setMultiline(bool v) { multiline_ = v; }

void TextField::setWordWrap(bool v) {
    if (wordWrap_ == v) return;
    wordWrap_ = v;
    changed(Layout);
}

void TextField::setDisplayAsPassword(bool v) {
    if (displayAsPassword_ == v) return;
    displayAsPassword_ = v;
    changed(Layout);
}

void TextField::setAutoSize(const std::string& mode) {
    if (mode != TextFieldAutoSize::NONE && mode != TextFieldAutoSize::LEFT && mode != TextFieldAutoSize::CENTER &&
        mode != TextFieldAutoSize::RIGHT)
        throw ArgumentError("Parameter autoSize has a value that is not allowed.", errorIds::PARAMETER_NOT_ACCEPTED);
    autoSize_ = mode;
    // Fits the box right away. Look is enough: without wordWrap the layout does not depend on the
    // box, and with it the width stays as it is.
    changed(Look);
}

void TextField::setEmbedFonts(bool v) {
    if (embedFonts_ == v) return;
    embedFonts_ = v;
    changed(Layout);
}

void TextField::setBackground(bool v) {
    background_ = v;
    markDirty();
}
void TextField::setBackgroundColor(uint32_t rgb) {
    backgroundColor_ = rgb & 0xFFFFFF;
    markDirty();
}
void TextField::setBorder(bool v) {
    border_ = v;
    markDirty();
}
void TextField::setBorderColor(uint32_t rgb) {
    borderColor_ = rgb & 0xFFFFFF;
    markDirty();
}
// A negative limit turns into 0, which means no limit. Text already in the field is not cut.
void TextField::setMaxChars(int n) { maxChars_ = std::max(0, n); }
void TextField::setAlwaysShowSelection(bool v) {
    alwaysShowSelection_ = v;
    markDirty();
}

// ---- layout and box ----

void TextField::changed(unsigned what) {
    if (what & (Content | Layout)) layoutValid_ = false;
    markDirty();
    if (autoSize_ != TextFieldAutoSize::NONE) applyAutoSize();
    clampScroll(true);
}

// Rebuilds when a change dropped the layout or when the font library's generation has moved on
// since the last build. The TextLayout object is reused, so a reference to it stays valid across a
// rebuild but shows the new contents.
const TextLayout& TextField::layout() const {
    uint64_t generation = FontLibrary::instance().generation();
    if (!layout_) layout_ = std::make_unique<TextLayout>();
    if (layoutValid_ && generation == layoutGeneration_) return *layout_;
    TextLayout::Input in;
    if (displayAsPassword_) {
        shown_.assign(text_.size(), kBullet);
        for (size_t i = 0; i < text_.size(); ++i)
            if (text_[i] == u'\r') shown_[i] = u'\r';
        in.text = &shown_;
    } else {
        in.text = &text_;
    }
    in.formatIds = &formatIds_;
    in.formats = &formats_;
    in.lastFormat = lastFormat();
    in.embedFonts = embedFonts_;
    if (wordWrap_) {
        const TextFormat& f = formatAt(0);
        // One wrap width serves the whole text, taken from the first character's margins: a box
        // 100 wide with margins adding up to 10 wraps at 100 - 4 - 10 = 86.
        in.wrapWidth = std::max(
            0.0, availableWidth() - f.leftMargin.value_or(0) - f.rightMargin.value_or(0) - f.blockIndent.value_or(0));
    }
    layout_->build(in);
    layoutValid_ = true;
    layoutGeneration_ = generation;
    return *layout_;
}

void TextField::applyAutoSize() {
    const TextLayout& L = layout();
    const TextFormat& f = formatAt(0);
    double margins = f.leftMargin.value_or(0) + f.rightMargin.value_or(0) + f.blockIndent.value_or(0);
    boxHeight_ = L.textHeight() + 2 * kGutter;
    // With wordWrap the width is an input to the layout, so just the height follows the text.
    if (wordWrap_) return;
    double w = L.textWidth() + 2 * kGutter + margins;
    double old = boxWidth_;
    if (w == old) return;
    boxWidth_ = w;
    if (autoSize_ == TextFieldAutoSize::CENTER)
        setX(x() + (old - w) * scaleX() / 2);
    else if (autoSize_ == TextFieldAutoSize::RIGHT)
        setX(x() + (old - w) * scaleX());
}

// The value is in the parent's units and the box is stored unscaled: 200 at a scale of 2 (or -2)
// gives a box 100 wide. NaN, infinities and a zero scale leave the box as it was.
void TextField::setWidth(double v) {
    if (!std::isfinite(v) || scaleX() == 0) return;
    boxWidth_ = std::max(0.0, v / std::fabs(scaleX()));
    // Just a wrapped layout depends on the width; otherwise the cached one is kept.
    changed(wordWrap_ ? Layout : Look);
}

void TextField::setHeight(double v) {
    if (!std::isfinite(v) || scaleY() == 0) return;
    boxHeight_ = std::max(0.0, v / std::fabs(scaleY()));
    changed(Look);
}

double TextField::availableWidth() const { return std::max(0.0, boxWidth_ - 2 * kGutter); }

// The result leaves out the line's own l.x, which drawLine() and getLineMetrics() callers'
// coordinates add separately, while offsets from charBox(), caretX() and spans() are added to it
// directly.
double TextField::lineLeft(int line) const {
    const TextLayout& L = layout();
    const TextLayout::Line& l = L.lines()[line];
    int para = l.paragraph;
    // A line after a final break starts at length(), where no character exists to give a format,
    // so the last one stands in.
    const TextFormat& f = para < length() ? formatAt(para) : lastFormat();
    double margin = f.leftMargin.value_or(0) + f.blockIndent.value_or(0);
    double room = availableWidth() - margin - f.rightMargin.value_or(0);
    double extra = room - (l.x + l.width);
    double shift = 0;
    std::string align = f.align.value_or(TextFormatAlign::LEFT);
    if (extra > 0) {
        if (align == TextFormatAlign::CENTER)
            shift = extra / 2;
        else if (align == TextFormatAlign::RIGHT || align == TextFormatAlign::END)
            shift = extra;
    }
    return kGutter + margin + shift - scrollH_;
}

double TextField::scrollTop() const {
    const auto& lines = layout().lines();
    // scrollV_ may exceed the line count until clampScroll() has run, hence the clamp. It relies
    // on the layout having at least one line, even for an empty text.
    return lines[std::clamp(scrollV_ - 1, 0, static_cast<int>(lines.size()) - 1)].y;
}

double TextField::lineTop(int line) const { return kGutter + layout().lines()[line].y - scrollTop(); }

double TextField::textWidth() const { return layout().textWidth(); }
double TextField::textHeight() const { return layout().textHeight(); }
int TextField::numLines() const { return static_cast<int>(layout().lines().size()); }

TextLineMetrics TextField::getLineMetrics(int lineIndex) const {
    const auto& lines = layout().lines();
    if (lineIndex < 0 || lineIndex >= static_cast<int>(lines.size()))
        throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    const TextLayout::Line& l = lines[lineIndex];
    // Adding scrollH_ back cancels the scrolling in lineLeft(), so the metrics stay the same while
    // the field scrolls.
    return TextLineMetrics(lineLeft(lineIndex) + scrollH_ + l.x, l.width, l.ascent + l.descent + l.leading, l.ascent,
                           l.descent, l.leading);
}

std::optional<Rectangle> TextField::getCharBoundaries(int charIndex) const {
    if (charIndex < 0 || charIndex >= length()) return std::nullopt;
    const TextLayout& L = layout();
    TextLayout::Box b = L.charBox(charIndex);
    int line = L.lineOf(charIndex);
    return Rectangle(lineLeft(line) + b.x, lineTop(line), b.width, b.height);
}

int TextField::getLineIndexAtPoint(double x, double y) const {
    (void)x;
    const TextLayout& L = layout();
    // The inverse of lineTop(): removes the gutter and adds the scrolled-off height to get a y in
    // the layout.
    double ly = y - kGutter + scrollTop();
    const auto& last = L.lines().back();
    if (ly < 0 || ly >= last.y + last.ascent + last.descent + last.leading) return -1;
    return L.lineAtY(ly);
}

int TextField::getCharIndexAtPoint(double x, double y) const {
    int line = getLineIndexAtPoint(x, y);
    if (line < 0) return -1;
    return layout().charAt(line, x - lineLeft(line));
}

// Unlike getCharIndexAtPoint() it does not reject points above or below the lines; they go to
// lineAtY() too, whose result is used as a line index unchecked.
int TextField::caretAtPoint(double x, double y) const {
    const TextLayout& L = layout();
    int line = L.lineAtY(y - kGutter + scrollTop());
    return L.caretAt(line, x - lineLeft(line));
}

int TextField::getLineIndexOfChar(int charIndex) const {
    if (charIndex < 0 || charIndex > length()) throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    return layout().lineOf(charIndex);
}

int TextField::getLineOffset(int lineIndex) const {
    const auto& lines = layout().lines();
    if (lineIndex < 0 || lineIndex >= static_cast<int>(lines.size()))
        throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    return lines[lineIndex].begin;
}

int TextField::getLineLength(int lineIndex) const {
    const auto& lines = layout().lines();
    if (lineIndex < 0 || lineIndex >= static_cast<int>(lines.size()))
        throw RangeError("Index out of range.", errorIds::OUT_OF_BOUNDS);
    // Counting up to `next` rather than `end` includes the break that closes a paragraph.
    return lines[lineIndex].next - lines[lineIndex].begin;
}

std::string TextField::getLineText(int lineIndex) const {
    int begin = getLineOffset(lineIndex);
    return toUtf8(text_.substr(begin, getLineLength(lineIndex)));
}

int TextField::getFirstCharInParagraph(int charIndex) const {
    if (charIndex < 0 || charIndex > length()) return -1;
    return paragraphStart(charIndex);
}

int TextField::getParagraphLength(int charIndex) const {
    if (charIndex < 0 || charIndex > length()) return -1;
    return paragraphEnd(charIndex) - paragraphStart(charIndex);
}

// ---- scrolling ----

int TextField::maxScrollH() const {
    const TextFormat& f = formatAt(0);
    double margins = f.leftMargin.value_or(0) + f.rightMargin.value_or(0) + f.blockIndent.value_or(0);
    double over = layout().textWidth() + margins - availableWidth();
    // The tolerance keeps rounding noise from adding a pixel: an overflow of 10.3 gives 11, one of
    // 10.0000000001 gives 10.
    return over > 0 ? static_cast<int>(std::ceil(over - 1e-9)) : 0;
}

// Finds the first line from which the rest of the text fits. Ten lines of 12 without leading in a
// box 100 high: 96 are visible, so the text from y = 24 on fits and the result is 3. If not even
// the last line fits, that line is the limit.
int TextField::maxScrollV() const {
    const auto& lines = layout().lines();
    const auto& last = lines.back();
    double bottom = last.y + last.ascent + last.descent;
    double visible = boxHeight_ - 2 * kGutter;
    for (size_t k = 0; k < lines.size(); ++k)
        if (bottom - lines[k].y <= visible + 1e-9) return static_cast<int>(k) + 1;
    return static_cast<int>(lines.size());
}

int TextField::bottomScrollV() const {
    const auto& lines = layout().lines();
    int top = std::clamp(scrollV_ - 1, 0, static_cast<int>(lines.size()) - 1);
    double visible = boxHeight_ - 2 * kGutter;
    // The top line counts even when it is taller than the box, so the result is never less than
    // the top line's own number.
    int bottom = top;
    for (int i = top; i < static_cast<int>(lines.size()); ++i) {
        if (lines[i].y + lines[i].ascent + lines[i].descent - lines[top].y > visible + 1e-9) break;
        bottom = i;
    }
    return bottom + 1;
}

void TextField::setScrollH(int v) {
    int oldH = scrollH_, oldV = scrollV_;
    scrollH_ = std::clamp(v, 0, maxScrollH());
    notifyScroll(oldH, oldV);
}

void TextField::setScrollV(int v) {
    int oldH = scrollH_, oldV = scrollV_;
    scrollV_ = std::clamp(v, 1, maxScrollV());
    notifyScroll(oldH, oldV);
}

void TextField::clampScroll(bool notify) {
    // 0 and 1 lie within any limits, so an unscrolled field returns without building a layout just
    // to check.
    if (scrollH_ == 0 && scrollV_ == 1) return;
    int oldH = scrollH_, oldV = scrollV_;
    scrollH_ = std::clamp(scrollH_, 0, maxScrollH());
    scrollV_ = std::clamp(scrollV_, 1, maxScrollV());
    if (notify) notifyScroll(oldH, oldV);
}

void TextField::notifyScroll(int oldH, int oldV) {
    // One event covers both directions, and a scroll setter that ends up at the old position sends
    // none.
    if (oldH == scrollH_ && oldV == scrollV_) return;
    markDirty();
    dispatchEvent(std::make_shared<Event>(Event::SCROLL));
}

// ---- selection ----

void TextField::setSelection(int beginIndex, int endIndex) {
    // The order of the arguments is kept: (5, 2) puts the anchor at 5 and the caret at 2, while
    // the selection reads as [2, 5).
    anchor_ = std::clamp(beginIndex, 0, length());
    caret_ = std::clamp(endIndex, 0, length());
    // A negative value forgets the column remembered for up and down moves, which belonged to the
    // old caret.
    goalX_ = -1;
    markDirty();
}

std::string TextField::selectedText() const {
    return toUtf8(text_.substr(selectionBeginIndex(), selectionEndIndex() - selectionBeginIndex()));
}

// ---- display list hooks ----

bool TextField::hasFocus() const {
    auto s = stage();
    return s && s->focus().get() == this;
}

bool TextField::editable() const { return type_ == TextFieldType::INPUT && !styleSheet_; }

bool TextField::isFocusable() const { return type_ == TextFieldType::INPUT || selectable_; }

Rectangle TextField::contentBounds(const Matrix& m, bool) const {
    return m.transformRect(Rectangle(0, 0, boxWidth_, boxHeight_));
}

// The whole box counts, edges included, whether or not a background is drawn or text lies under
// the point.
bool TextField::contentHitTest(double x, double y) const {
    return x >= 0 && y >= 0 && x <= boxWidth_ && y <= boxHeight_;
}

void TextField::renderContent(cairo_t* cr, const Matrix& m, const ColorTransform& ct, bool coverage) const {
    // A singular matrix would leave the context failed for everything drawn after the field.
    if (!std::isfinite(m.a + m.b + m.c + m.d + m.tx + m.ty) || m.determinant() == 0) return;
    cairo_save(cr);
    // `m` maps straight to the surface, so whatever transform the context carried must not be
    // combined with it.
    cairo_identity_matrix(cr);
    cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.tx, m.ty};
    cairo_transform(cr, &cm);
    // cairo_save() does not cover the current path; a leftover one would be filled along with the
    // background.
    cairo_new_path(cr);
    if (background_) {
        cairo_rectangle(cr, 0, 0, boxWidth_, boxHeight_);
        setSource(cr, backgroundColor_, ct, coverage);
        cairo_fill(cr);
    }
    // A second save level for the clip, so that it can be lifted before the border is drawn.
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, boxWidth_, boxHeight_);
    cairo_clip(cr);

    const TextLayout& L = layout();
    const auto& lines = L.lines();
    bool axisAligned = m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0;
    // Whole device pixels for line origins keep unscaled text crisp.
    auto snapX = [&](double v) { return axisAligned ? (std::round(m.a * v + m.tx) - m.tx) / m.a : v; };
    auto snapY = [&](double v) { return axisAligned ? (std::round(m.d * v + m.ty) - m.ty) / m.d : v; };

    int selB = selectionBeginIndex(), selE = selectionEndIndex();
    bool showSelection = !coverage && selectable_ && selB < selE && (alwaysShowSelection_ || hasFocus());
    int first = std::clamp(scrollV_ - 1, 0, static_cast<int>(lines.size()) - 1);
    for (int i = first; i < static_cast<int>(lines.size()); ++i) {
        double top = lineTop(i);
        // Lines run downwards, so the first one starting below the box ends the loop; one partly
        // inside is drawn and clipped.
        if (top >= boxHeight_) break;
        const TextLayout::Line& l = lines[i];
        double left = lineLeft(i);
        if (showSelection && selB < l.next && selE > l.begin) {
            // The first selected character on the line decides the ground for the whole line.
            const uint32_t ink = formatAt(std::max(selB, l.begin)).color.value_or(0);
            setSource(cr, lightColour(ink) ? kSelectionColorUnderLightText : kSelectionColor, ct, false);
            for (auto [x0, x1] : L.spans(i, selB, selE))
                cairo_rectangle(cr, left + x0, top, x1 - x0, l.ascent + l.descent);
            // A selected paragraph break shows as a little block at the line end.
            if (selE > l.end && l.end < l.next) {
                double endX = left + L.caretX(l.end);
                cairo_rectangle(cr, endX, top, 4, l.ascent + l.descent);
            }
            cairo_fill(cr);
        }
        // Drawn after the highlight has been filled, so that the text lies on top of it.
        L.drawLine(cr, i, snapX(left + l.x), snapY(top + l.ascent), ct, coverage);
    }

    if (!coverage && selB == selE && editable() && hasFocus()) {
        int line = L.lineOf(caret_);
        const TextLayout::Line& l = lines[line];
        double x = std::floor(snapX(lineLeft(line) + L.caretX(caret_)));
        // Keeps the one-unit bar inside the box: in a box 100 wide it stays between 1 and 98. The
        // inner max() stops the upper bound from dropping below the lower one in a very narrow
        // box, which std::clamp does not allow.
        x = std::clamp(x, 1.0, std::max(1.0, boxWidth_ - 2));
        // The caret takes the colour of the character before it, or of the first one at the start
        // of the text.
        uint32_t color = formatAt(caret_ > 0 ? caret_ - 1 : 0).color.value_or(0);
        if (length() == 0) color = defaultFormat_.color.value_or(0);
        setSource(cr, color, ct, false);
        cairo_rectangle(cr, x, lineTop(line), 1, l.ascent + l.descent);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    if (border_) {
        // A stroke is centred on its path, so the half-unit inset makes a line of width 1 cover
        // exactly the outermost unit of the box: 0.5 to 99.5 paints from 0 to 100.
        cairo_rectangle(cr, 0.5, 0.5, std::max(0.0, boxWidth_ - 1), std::max(0.0, boxHeight_ - 1));
        setSource(cr, borderColor_, ct, coverage);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

}  // namespace aeris
