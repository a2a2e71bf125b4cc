/*
 * Turns pointer presses, pointer movement and commands into selection changes, and hands selected
 * text to the clipboard or to a text drag. getCharOffsetForPoint maps a point to a text offset;
 * startMouseTracking then picks a mode and an anchor, currentMouseTracking moves the free end of
 * the selection or forwards the pointer to the drag, and endMouseTracking finishes the drag. The
 * three share iMouseSelectMode, iSelAnchor and iLastSelOffset, so a start has to come before the
 * other two. controlMessage answers the console's own selectors and leaves the rest to NEBView.
 */
#include <algorithm>

#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Utf16.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/LocaleText.h"
#include "aeris/text/TextField.h"
#include "neb/composite2/NEBConsole.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/menu/NEBContextMenu.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

namespace {

// Measured from the previous press, not from the first of the run; a gap of exactly 300 is already
// too long.
constexpr std::int32_t kConsoleRepeatPressMs = 300;

bool consoleHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool consoleLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// ---- selection and commands ----

void NEBConsole::setSelection(std::int32_t start, std::int32_t end) {
    // The offsets are stored as given, neither ordered nor limited to the text. An end of -1 gives
    // an empty selection at start.
    iSelStart = iSelEnd = iSelAnchor = start;
    if (end != -1) iSelEnd = end;
    updateSelection();
}

bool NEBConsole::msgCopy(const std::shared_ptr<NEBControlMessage>& message) {
    if (iSelStart == iSelEnd) return false;
    // A test message only asks whether copying is possible, so the clipboard stays untouched.
    if (message && message->get_isTestMessage()) return true;
    const auto size = static_cast<std::int32_t>(iText.size());
    // Ordered and clamped here because setSelection accepts any offsets and setText can shorten
    // the text without moving the selection.
    const std::int32_t a = std::clamp(std::min(iSelStart, iSelEnd), 0, size);
    const std::int32_t b = std::clamp(std::max(iSelStart, iSelEnd), 0, size);
    // Other programs take line feeds; the console's own carriage returns would paste as
    // one long line there.
    std::u16string text = iText.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    std::replace(text.begin(), text.end(), u'\r', u'\n');
    NEBClipboard::get_generalClipboard()->setTextData(NEBClipboard::FORMAT_TEXT, aeris::toUtf8(text));
    return true;
}

bool NEBConsole::msgSelectAll(const std::shared_ptr<NEBControlMessage>& message) {
    // A null message counts as a real command, not as a test.
    if (!message || !message->get_isTestMessage()) setSelection(0, static_cast<std::int32_t>(iText.size()));
    return true;
}

bool NEBConsole::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    // The message must not be null here, unlike in msgCopy and msgSelectAll.
    const std::string& selector = message->get_selector();
    if (selector == SELECTOR_CLEARTEXT) {
        if (!message->get_isTestMessage()) clearText();
        return true;
    }
    if (selector == CONTEXTMENU_TEST_SELECTOR) return true;
    if (selector == CONTEXTMENU_SETUP_SELECTOR) {
        for (const auto& item : contextMenuItems())
            NEBContextMenu::addContextMenuItem(NEBLocale::getStringForKey(item.title), item.selector,
                                               sharedAs<NEBObject>(), false, item.separatorBefore);
        return true;
    }
    return NEBView::controlMessage(message);
}

std::vector<NEBConsole::ContextMenuItem> NEBConsole::contextMenuItems() const {
    std::vector<ContextMenuItem> items;
    // Copy is offered under the same condition under which msgCopy succeeds: a selection that
    // isn't empty.
    if (iSelStart != iSelEnd) items.push_back({"$$$/ContextMenu/Copy=Copy", "copy", false});
    items.push_back({"$$$/ContextMenu/Clear=Clear", SELECTOR_CLEARTEXT, false});
    items.push_back({"$$$/ContextMenu/Select All=Select All", "selectall", true});
    return items;
}

// ---- words and points ----

bool NEBConsole::isBreakAt(std::int32_t offset) const {
    // Counting both outsides of the text as breaks stops word scans at its ends.
    if (offset < 0 || offset >= static_cast<std::int32_t>(iText.size())) return true;
    const auto i = static_cast<std::size_t>(offset);
    const char16_t c = iText[i];
    // The table is consulted for codes below 128 only; other characters are classified by
    // aeris::isWordCharacter.
    if (c < 128) return cWordBreakLUT[c] == '1';
    char32_t code = c;
    // Either half of a surrogate pair yields the whole character, so both give the same answer and
    // a word scan can't stop between them. D840 DC00 gives 0x10000 + (0x40 << 10) + 0 = 0x20000. A
    // half without its partner is judged by its own value.
    if (consoleHighSurrogate(c) && i + 1 < iText.size() && consoleLowSurrogate(iText[i + 1]))
        code = 0x10000 + ((c - 0xD800) << 10) + (iText[i + 1] - 0xDC00);
    else if (consoleLowSurrogate(c) && i > 0 && consoleHighSurrogate(iText[i - 1]))
        code = 0x10000 + ((iText[i - 1] - 0xD800) << 10) + (c - 0xDC00);
    return !aeris::isWordCharacter(code);
}

std::int32_t NEBConsole::getWordOffset(std::int32_t offset, bool backward) const {
    // On a break the two directions enclose just that character: a space at 3 gives 3 and 4.
    // Inside a word they give its ends: in "foo bar" offset 5 leads to 4 and 7.
    if (isBreakAt(offset)) return backward ? offset : offset + 1;
    const auto size = static_cast<std::int32_t>(iText.size());
    if (backward) {
        while (offset > 0 && !isBreakAt(offset - 1)) --offset;
        return offset;
    }
    while (offset < size && !isBreakAt(offset)) ++offset;
    return offset;
}

std::int32_t NEBConsole::getCharOffsetForPoint(const aeris::Point& point) {
    const auto rows = static_cast<double>(iParagraphInfos.size());
    // With a margin of 4, rows of 14 and no scrolling, y = 40 gives floor(36 / 14) = row 2. Points
    // above the first or below the last row are clamped to that row, which relies on there being
    // at least one record.
    const double row = std::floor((point.y + iScrollOffset.y - iVerticalMargin) / iParagraphHeight);
    const auto& r = iParagraphInfos[static_cast<std::size_t>(std::clamp(row, 0.0, rows - 1))];
    if (!iRenderTextField) return r.charPos;
    renderParagraph(r);
    // iTextWidth covers the widest paragraph plus the indent, so the field is wider than the row
    // being tested.
    iRenderTextField->setWidth(iTextWidth + 8);
    const double x = point.x + iScrollOffset.x - iLeftIndent;
    std::int32_t column = 0;
    // Right of the text means the paragraph's end, before its break; left of it means column 0,
    // and so does a negative index from the field. The field holds this one paragraph, so half a
    // row height always hits its line.
    if (x > iRenderTextField->textWidth())
        column = r.charLength;
    else if (x > 0)
        column = std::max(iRenderTextField->getCharIndexAtPoint(x, iParagraphHeight / 2), 0);
    return r.charPos + column;
}

bool NEBConsole::pointOverSelection(const aeris::Point& point) const {
    if (iSelStart == iSelEnd || !iCanDragText || !iSelectionLayer) return false;
    // The test runs against the selection shape, so it reflects what was last drawn there, and it
    // needs global coordinates.
    const aeris::Point global = iDisplayObject->localToGlobal(point);
    return iSelectionLayer->hitTestPoint(global.x, global.y, true);
}

std::string NEBConsole::getCursorForPoint(const aeris::Point& point) {
    // Over a selection that can be dragged the inherited cursor replaces the text beam; with
    // dragging turned off the beam shows everywhere.
    if (pointOverSelection(point)) return NEBView::getCursorForPoint(point);
    return "beamCursor";
}

// ---- tracking ----

void NEBConsole::startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) {
    const std::int32_t now = aeris::getTimer();
    iSelectionChanged = false;
    ++iClickCount;
    const std::int32_t off = getCharOffsetForPoint(start);
    // The first press of a run is never a repeat, however early on the clock it comes.
    if (iClicked && now - iLastClickTime < kConsoleRepeatPressMs) {
        // A slow press resets the count to 0. The next quick press makes it 1 and selects the
        // word, the one after makes it 2, selects the paragraph and resets it, so a fourth quick
        // press selects a word again.
        if (iClickCount != 2) {
            iMouseSelectMode = TRACK_SELECT_WORD;
            iSelAnchor = iSelStart = getWordOffset(off, true);
            iSelEnd = getWordOffset(off, false);
        } else {
            iMouseSelectMode = TRACK_SELECT_LINE;
            const auto& r = iParagraphInfos[static_cast<std::size_t>(getParIndexForOffset(off))];
            iSelAnchor = iSelStart = r.charPos;
            iSelEnd = r.charPos + r.charLength;
            iClickCount = 0;
        }
        iSelectionChanged = true;
    } else {
        iClickCount = 0;
        // Asked before the selection is touched, as a plain press would otherwise collapse the
        // very selection that is to be dragged.
        if (!pointOverSelection(start)) {
            iMouseSelectMode = TRACK_SELECT_CHAR;
            if (msg && msg->get_shiftKey()) {
                // The anchor stays where it is, so repeated shift presses pivot around it: with
                // the anchor at 10, a press at 4 selects 4 to 10 and a later one at 15 selects 10
                // to 15.
                iSelStart = std::min(off, iSelAnchor);
                iSelEnd = std::max(off, iSelAnchor);
            } else {
                iSelStart = iSelEnd = iSelAnchor = off;
            }
            iSelectionChanged = true;
        } else {
            startTextDrag(start, msg);
        }
    }
    updateSelection();
    iLastSelOffset = off;
    iLastClickTime = now;
    iClicked = true;
}

void NEBConsole::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&, bool moved,
                                      const std::shared_ptr<NEBEventMessage>& msg) {
    if (iMouseSelectMode == TRACK_SELECT_DRAG) {
        if (moved && iDragMessage) iDragMessage->currentDragging(iDisplayObject->localToGlobal(current), msg);
        return;
    }
    const bool outside = current.x < 0 || current.y < 0 || current.x >= iWidth || current.y >= iHeight;
    // A pointer resting outside the view is still processed, because scrolling changes the offset
    // beneath it and the selection can go on growing.
    if (!moved && !outside) return;
    std::int32_t off = getCharOffsetForPoint(current);
    // Compares the offsets under the pointer before they are widened to a word or paragraph, which
    // is also how startMouseTracking stores the first one.
    if (off == iLastSelOffset) return;
    iLastSelOffset = off;
    bool changed = false;
    // The anchor becomes the end of the selection when the pointer is before it and the start
    // otherwise, which keeps iSelStart at or below iSelEnd. Word and line mode push the free end
    // outwards to the edge of the word or paragraph.
    if (off < iSelAnchor) {
        if (iMouseSelectMode == TRACK_SELECT_WORD) off = getWordOffset(off, true);
        if (iMouseSelectMode == TRACK_SELECT_LINE)
            off = iParagraphInfos[static_cast<std::size_t>(getParIndexForOffset(off))].charPos;
        changed = iSelEnd != iSelAnchor || off != iSelStart;
        iSelStart = off;
        iSelEnd = iSelAnchor;
    } else {
        if (iMouseSelectMode == TRACK_SELECT_WORD) off = getWordOffset(off, false);
        if (iMouseSelectMode == TRACK_SELECT_LINE) {
            const auto& r = iParagraphInfos[static_cast<std::size_t>(getParIndexForOffset(off))];
            off = r.charPos + r.charLength;
        }
        changed = iSelStart != iSelAnchor || off != iSelEnd;
        iSelStart = iSelAnchor;
        iSelEnd = off;
    }
    // The selection and scroll bars are refreshed here only when scrollToOffset returns false.
    if (changed && !scrollToOffset(off)) {
        updateSelection();
        updateScrollBars();
    }
}

void NEBConsole::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                  const std::shared_ptr<NEBEventMessage>& msg) {
    if (iMouseSelectMode != TRACK_SELECT_DRAG || !iDragMessage) return;
    // The message's clipboard holds the console: keeping the message would make a cycle.
    const auto drag = std::move(iDragMessage);
    // iDragMessage is already null at this point; the local pointer keeps the message alive until
    // the call returns.
    drag->endDragging(iDisplayObject->localToGlobal(end), msg);
}

void NEBConsole::startTextDrag(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& msg) {
    iMouseSelectMode = TRACK_SELECT_DRAG;
    const aeris::Point origin = iDisplayObject->localToGlobal(aeris::Point(0, 0));
    iDragMessage = std::make_shared<NEBDragMessage>(sharedAs<NEBObject>());
    iDragMessage->set_dragOperations(NEBDragMessage::DRAG_OPERATION_MOVE + NEBDragMessage::DRAG_OPERATION_COPY);
    // The drag's own clipboard: the user's copy-and-paste clipboard is left as it was.
    auto clipboard = iDragMessage->get_clipboard();
    clipboard->setData(FORMAT_TEXTVIEW, Value(sharedAs<NEBObject>()), NEBClipboard::CORE_TYPE_UNKNOWN);
    // Taken straight from iText, so the carriage returns stay, unlike in msgCopy. The clipboard is
    // filled before startDragging begins the drag.
    clipboard->setTextData(NEBClipboard::FORMAT_TEXT,
                           aeris::toUtf8(std::u16string_view(iText).substr(
                               static_cast<std::size_t>(iSelStart), static_cast<std::size_t>(iSelEnd - iSelStart))));
    iDragMessage->addDragImage(iSelectionLayer, iWidth, iHeight, false, origin);
    iDragMessage->startDragging(iDisplayObject->localToGlobal(point), msg);
}

}  // namespace neb
