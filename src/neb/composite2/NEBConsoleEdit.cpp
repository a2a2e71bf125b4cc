/*
 * Edits the console's text in place and keeps the paragraph records and the content size in step
 * with it. appendText trims old text with removeText, adds the new with insertText, and then does
 * the redrawing, scrolling and selection work that the edit methods leave to their caller. Each
 * edit changes iText and the touched records, measures the touched rows, and ends in
 * updateParagraphOffsets, which shifts the later records. An argument of -1 means the current
 * selection, so appendText has to set the selection before each edit.
 */
#include <algorithm>

#include "aeris/core/Utf16.h"
#include "neb/composite2/NEBConsole.h"

namespace neb {

namespace {

// A cut never splits a surrogate pair: it moves past the pair's second half.
std::int32_t consoleCutAt(const std::u16string& text, std::int32_t cut) {
    // text[cut] is the first unit to be kept. With the units a, D83D, DE00, b a cut at 2 would
    // begin on DE00, so it becomes 3; the part kept can thus be one unit shorter than asked, not
    // longer.
    if (cut > 0 && cut < static_cast<std::int32_t>(text.size()) && text[static_cast<std::size_t>(cut)] >= 0xDC00 &&
        text[static_cast<std::size_t>(cut)] <= 0xDFFF)
        ++cut;
    return cut;
}

}  // namespace

void NEBConsole::appendText(const std::string& utf8) {
    const std::u16string text = filterLineBreaks(aeris::toUtf16(utf8));
    const auto n = static_cast<std::int32_t>(text.size());
    const auto current = static_cast<std::int32_t>(iText.size());
    const std::int32_t max = std::max(iMaxChars, 0);
    if (n >= max) {
        // Longer than the whole console: only its own end is kept.
        iText = text.substr(static_cast<std::size_t>(consoleCutAt(text, n - max)));
        layoutText();
        iSelStart = iSelEnd = iSelAnchor = static_cast<std::int32_t>(iText.size());
        updateScroll();
        updateViewPixmap();
        if (!scrollToOffset(iSelEnd)) updateSelection();
        return;
    }
    bool trimmed = false;
    if (n + current > max) {
        iSelAnchor = iSelStart = 0;
        // With a maximum of 1000, 950 units held and 100 arriving, 100 + 950 - 1000 + 100 = 150
        // units go and the console ends up with 900. The min matters when the append is nearly as
        // long as the maximum and the sum exceeds the text held.
        iSelEnd = consoleCutAt(iText, std::min(current, n + current - max + max / 10));
        // Counts as trimmed whatever removeText returns: it gives false for a cut inside one
        // paragraph, yet that row has changed too.
        trimmed = removeText(-1, -1) || true;
    }
    // insertText puts the text at iSelEnd when given -1, so the selection goes to the end of the
    // trimmed text first; otherwise the append would land at the user's selection.
    iSelStart = iSelEnd = iSelAnchor = static_cast<std::int32_t>(iText.size());
    const std::int32_t firstNew = iSelStart;
    const bool added = insertText(aeris::toUtf8(text), -1);
    std::optional<aeris::Rectangle> dirty;
    // Every row from the one that took the first line to the last new one.
    if (added && !trimmed) dirty = getParagraphRect(firstNew, firstNew + n);
    // Without a rectangle all rows are redrawn: after a trim, because the remaining rows have
    // moved, and also when the text merely lengthened the last row, since insertText then returns
    // false.
    updateViewPixmap(dirty);
    iSelStart = iSelEnd = iSelAnchor = firstNew + n;
    if (!scrollToOffset(iSelEnd)) {
        updateSelection();
        updateScrollBars();
    }
}

// Returns true only when paragraphs were added; text without a break goes to insertChar and gives
// false although the console has changed. Every CR and every LF counts as a break of its own, so
// CR LF has to be reduced to one CR beforehand, as appendText does.
bool NEBConsole::insertText(const std::string& utf8, std::int32_t offset) {
    const std::u16string text = aeris::toUtf16(utf8);
    if (text.empty()) return false;
    std::vector<NEBParagraphInfo> pieces;
    std::int32_t start = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    // Runs one step past the last unit so that the final piece is closed as well, even an empty
    // one: "ab" and a CR give the pieces (0, 2) and (3, 0).
    for (std::int32_t i = 0; i <= length; ++i) {
        if (i < length && text[static_cast<std::size_t>(i)] != u'\r' && text[static_cast<std::size_t>(i)] != u'\n')
            continue;
        NEBParagraphInfo piece;
        piece.charPos = start;
        piece.charLength = i - start;
        pieces.push_back(std::move(piece));
        start = i + 1;
    }
    if (pieces.size() == 1) {
        insertChar(utf8, offset);
        return false;
    }
    if (offset == -1) offset = iSelEnd;
    offset = std::clamp(offset, 0, static_cast<std::int32_t>(iText.size()));
    const std::int32_t p = getParIndexForOffset(offset);
    auto& head = iParagraphInfos[static_cast<std::size_t>(p)];
    // Taken before head.charLength is overwritten. Inserting X, CR, YY at 12 into a paragraph of 4
    // units at 10 gives a tail of 2; the last piece grows to 2 + 2 = 4 and starts at 2 + 12 = 14,
    // while head shrinks to 2 + 1 = 3 and ends at 13, where the break sits.
    const std::int32_t tail = head.charPos + head.charLength - offset;
    pieces.back().charLength += tail;
    head.charLength = offset - head.charPos + pieces.front().charLength;
    for (auto& piece : pieces) piece.charPos += offset;
    const auto inserted = static_cast<std::int32_t>(pieces.size()) - 1;
    iParagraphInfos.insert(iParagraphInfos.begin() + p + 1, std::make_move_iterator(pieces.begin() + 1),
                           std::make_move_iterator(pieces.end()));
    iText.insert(static_cast<std::size_t>(offset), text);
    // Fetched again because the vector insertion can move the records and leave head dangling.
    auto& changed = iParagraphInfos[static_cast<std::size_t>(p)];
    setParagraphWidth(changed, changed.charLength > 0 ? measureParagraph(changed) : 4);
    // The rows between took whole lines of the text: each is measured once.
    for (std::int32_t i = p + 1; i <= p + inserted; ++i) {
        auto& info = iParagraphInfos[static_cast<std::size_t>(i)];
        setParagraphWidth(info, measureParagraph(info));
    }
    updateParagraphOffsets(p + 1 + inserted, length);
    return true;
}

// The text must hold no break, since only one record is lengthened. The paragraph is looked up
// before iText grows, while records and text still agree.
void NEBConsole::insertChar(const std::string& utf8, std::int32_t offset) {
    const std::u16string text = aeris::toUtf16(utf8);
    if (offset == -1) offset = iSelEnd;
    const auto size = static_cast<std::int32_t>(iText.size());
    offset = std::clamp(offset, 0, size);
    std::int32_t p = 0;
    if (offset == size)
        p = static_cast<std::int32_t>(iParagraphInfos.size()) - 1;
    else if (offset != 0)
        p = getParIndexForOffset(offset);
    iText.insert(static_cast<std::size_t>(offset), text);
    updateParagraph(p, static_cast<std::int32_t>(text.size()));
}

bool NEBConsole::removeText(std::int32_t start, std::int32_t end) {
    if (start == -1) start = iSelStart;
    if (end == -1) end = iSelEnd;
    const auto size = static_cast<std::int32_t>(iText.size());
    start = std::clamp(start, 0, size);
    end = std::clamp(end, start, size);
    const std::int32_t p1 = getParIndexForOffset(start);
    const std::int32_t p2 = getParIndexForOffset(end);
    auto& first = iParagraphInfos[static_cast<std::size_t>(p1)];
    if (p1 != p2) {
        const auto& last = iParagraphInfos[static_cast<std::size_t>(p2)];
        // Joins what is left of both ends: with paragraphs (0, 3) and (4, 5), removing 2 to 6
        // leaves (2 - 0) + (4 + 5 - 6) = 5 units.
        first.charLength = (start - first.charPos) + (last.charPos + last.charLength - end);
        // A width of 0 lets setParagraphWidth notice that the widest row is about to go; erasing
        // the records directly would leave the content too wide.
        for (std::int32_t i = p1 + 1; i <= p2; ++i) setParagraphWidth(iParagraphInfos[static_cast<std::size_t>(i)], 0);
        iParagraphInfos.erase(iParagraphInfos.begin() + p1 + 1, iParagraphInfos.begin() + p2 + 1);
    } else {
        first.charLength += start - end;
    }
    iText.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    auto& changed = iParagraphInfos[static_cast<std::size_t>(p1)];
    setParagraphWidth(changed, changed.charLength > 0 ? measureParagraph(changed) : 4);
    updateParagraphOffsets(p1 + 1, start - end);
    return p1 != p2;
}

void NEBConsole::setParagraphWidth(NEBParagraphInfo& info, double width) {
    // If the widest row of 200 shrinks to 120, the new maximum is unknown, so only a flag is set;
    // a row growing to 250 simply becomes the new maximum.
    if (width >= iWidestParagraph)
        iWidestParagraph = width;
    else if (info.textWidth >= iWidestParagraph)
        iWidestStale = true;
    info.textWidth = width;
}

void NEBConsole::updateParagraph(std::int32_t index, std::int32_t delta) {
    auto& info = iParagraphInfos[static_cast<std::size_t>(index)];
    info.charLength += delta;
    setParagraphWidth(info, info.charLength > 0 ? measureParagraph(info) : 0);
    updateParagraphOffsets(index + 1, delta);
}

// Needed at the end of an edit even when no record follows: the loop then does nothing, but the
// content size and scroll limits are still brought up to date.
void NEBConsole::updateParagraphOffsets(std::int32_t from, std::int32_t delta) {
    for (auto i = static_cast<std::size_t>(std::max(from, 0)); i < iParagraphInfos.size(); ++i)
        iParagraphInfos[i].charPos += delta;
    // Only a shrunk or removed widest paragraph needs the pass over every record.
    if (iWidestStale) {
        recomputeContentSize();
    } else {
        iTextWidth = std::max(get_defMinWidth(), iWidestParagraph) + iLeftIndent;
        iTextHeight = static_cast<double>(iParagraphInfos.size()) * iParagraphHeight + 2 * iVerticalMargin;
    }
    // Shrunken content can leave the view scrolled past its end: with a content height of 300 and
    // a view of 200, an offset of 150 falls back to 100.
    if (iScrollOffset.x > iTextWidth - iWidth) iScrollOffset.x = std::max(iTextWidth - iWidth, 0.0);
    if (iScrollOffset.y > iTextHeight - iHeight) iScrollOffset.y = std::max(iTextHeight - iHeight, 0.0);
}

}  // namespace neb
