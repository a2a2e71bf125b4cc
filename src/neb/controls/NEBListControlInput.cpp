// What presses, drags, releases and keys do to a list control.

#include <algorithm>
#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/core/Utf8.h"
#include "aeris/text/LocaleText.h"
#include "neb/controls/NEBListControl.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"

namespace neb {

namespace {

// Compared with the character code, while backspace is recognised by its key code.
constexpr std::uint32_t kListCharDelete = 127;

// Code 0 gives an empty string, which keyEvent() reads as a key without text.
std::string utf8Of(std::uint32_t code) {
    std::string out;
    if (code != 0) aeris::utf8::append(out, static_cast<char32_t>(code));
    return out;
}

aeris::Point listPointPlus(const aeris::Point& p, const aeris::Point& d) { return aeris::Point(p.x + d.x, p.y + d.y); }

}  // namespace

// ---- press ----

void NEBListControl::startMouseTracking(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& message) {
    // Taken on entry, while iLastClick is set at the end, so the time spent handling a press does
    // not count towards the double-click interval.
    const double now = aeris::getTimer();
    iSelectionChanged = false;
    iTrackMode = TRACK_NONE;
    if (!iEnabled) {
        iLastClick = aeris::getTimer();
        return;
    }
    const std::int32_t i = getRowIdxPoint(point, true);
    if (i == -1) {
        // A press below the last row deselects, unless exactly one row has to stay selected. The
        // shift range is forgotten, so the next shift press starts a new one.
        if (!get_selExactOne()) iSelectionChanged = clearSelection();
        iLastMinRange = iLastMaxRange = -1;
        return;
    }
    // Held by value because folding or message handlers may change iVisibleRowList during this
    // call.
    const auto row = iVisibleRowList[static_cast<std::size_t>(i)];
    const std::int32_t k = getItemIdxPoint(point);
    if (k != -1) {
        const auto& column = iColumnList[static_cast<std::size_t>(k)];
        // Relative to the cell's top left corner: with the row at y 40 and scroll 10, a press at y
        // 35 is 5 inside the cell.
        const aeris::Point local(point.x - (column->get_x() - iScrollOffset.x),
                                 point.y - (row->get_y() - iScrollOffset.y));
        if (row->get_isFolder() && column->get_folderColumn()) {
            // Turns the row index into a display line, with the same first place as
            // updateDisplayRowList().
            const std::int32_t slot = i - static_cast<std::int32_t>(std::floor(iScrollOffset.y / iRowHeight));
            if (slot >= 0 && slot < static_cast<std::int32_t>(iDisplayRowList.size())) {
                const auto& d = iDisplayRowList[static_cast<std::size_t>(slot)];
                const auto& item = d->items[static_cast<std::size_t>(k)];
                if (d->row && theme()->itemPointInFolderToggle(local, d, item)) {
                    iTrackMode = TRACK_FOLDER;
                    // Kept apart from the line, which may show another row once the collapse has
                    // redrawn it. The message goes out after the toggle, so its receiver sees the
                    // new state.
                    const auto folded = d->row;
                    collapseRow(folded, !folded->get_collapsed());
                    Value data = Value::map();
                    data.set("row", Value(folded));
                    sendRowMessage(SELECTOR_SELFOLD, data);
                }
            }
        }
        // A row may have fewer items than there are columns; then there is nothing to track and
        // the press goes on to selection.
        const auto& item = row->get_items().size() > static_cast<std::size_t>(k)
                               ? row->get_items()[static_cast<std::size_t>(k)]
                               : nullptr;
        if (iTrackMode == TRACK_NONE && item && row->get_enabled() && column->trackItem(item, local)) {
            iTrackedItem = item;
            iTrackMode = TRACK_ITEM;
            // Added to a view point this gives cell coordinates, so the drag and release handlers
            // need no layout. With the column at 100, the row at 40 and no scroll it is (-100,
            // -40), and (110, 45) becomes (10, 5).
            iTrackedItemDelta = aeris::Point(iScrollOffset.x - column->get_x(), iScrollOffset.y - row->get_y());
            column->startItemTracking(item, local, message);
        }
    }
    if (iTrackMode == TRACK_NONE) {
        iTrackMode = TRACK_SELECTION;
        iIsShiftSel = message && message->get_shiftKey();
        // Shift wins when both keys are down. Without a message neither counts.
        iIsCmdSel = message && message->get_ctrlKey() && !iIsShiftSel;
        if (iMultiSel) {
            // Holds the rows this gesture has changed, so that currentMouseTracking() can undo
            // those the pointer leaves again.
            iSelCurrentList.clear();
            iSelStartRowIdx = i;
            if (iIsShiftSel) {
                clearSelection();
                if (iLastMinRange == -1 || iLastMaxRange == -1) {
                    selectRow(row, true);
                    scrollRowToVisible(row);
                    iSelCurrentList.push_back(row);
                    iSelectionChanged = true;
                    iLastMinRange = iLastMaxRange = i;
                } else {
                    iSelCurrentRowIdx = i;
                    // The end of the last range that stays fixed. After 3 to 7, a press on 1 keeps
                    // 7 and one on 9 keeps 3. Inside, the farther end stays: the middle is 5, so 4
                    // keeps 7 and selects 4 to 7, while 6 keeps 3 and selects 3 to 6.
                    const std::int32_t min = iLastMinRange;
                    const std::int32_t max = iLastMaxRange;
                    std::int32_t anchor = min;
                    if (i < min) {
                        anchor = max;
                    } else if (i < max) {
                        anchor = i > (min + max) / 2 ? min : max;
                    }
                    // A drag that follows goes on from the fixed end, not from the pressed row.
                    iSelStartRowIdx = anchor;
                    const std::int32_t from = std::min(anchor, i);
                    const std::int32_t to = std::max(anchor, i);
                    for (std::int32_t r = from; r <= to; ++r) {
                        const auto& ranged = iVisibleRowList[static_cast<std::size_t>(r)];
                        selectRow(ranged, true);
                        iSelCurrentList.push_back(ranged);
                    }
                    scrollRowToVisible(row);
                    iSelectionChanged = true;
                    iLastMinRange = from;
                    iLastMaxRange = to;
                }
            } else if (row->get_selected() && !iIsCmdSel) {
                // A plain press on a selected row leaves a multiple selection as it is and starts
                // no drag selection. A second press in time is a double click.
                iTrackMode = TRACK_NONE;
                if (now - iLastClick < DOUBLE_CLICK_MS) {
                    sendListMessage(SELECTOR_SELDBLCLICKED);
                    iIsDblClick = true;
                }
            } else {
                if (!iIsCmdSel) clearSelection();
                // With ctrl the row is toggled and the others stay; otherwise it replaces the
                // selection.
                selectRow(row, iIsCmdSel ? !row->get_selected() : true);
                scrollRowToVisible(row);
                iSelCurrentList.push_back(row);
                // Toggling off the last selected row leaves no range to extend.
                iLastMinRange = iLastMaxRange = iSelection.empty() ? -1 : i;
                iSelectionChanged = true;
            }
        } else if (row->get_selected()) {
            if (now - iLastClick < DOUBLE_CLICK_MS) {
                sendListMessage(SELECTOR_SELDBLCLICKED);
                iIsDblClick = true;
            } else if (iIsCmdSel && !get_selExactOne()) {
                // In a single-selection list ctrl on the selected row deselects it, unless one row
                // must stay selected.
                clearSelection();
                iSelectionChanged = true;
            } else if (iCanSort) {
                startRowDrag(i);
            }
        } else {
            clearSelection();
            selectRow(row, true);
            scrollRowToVisible(row);
            iSelectionChanged = true;
            // Comes after the scroll, because startRowDrag() reads the row's position on screen.
            if (iCanSort) startRowDrag(i);
        }
    }
    iLastClick = aeris::getTimer();
}

// index must be a valid place in iVisibleRowList. A non-null iTrackSortRow is what makes
// updateDisplayRowList() show the drop preview.
void NEBListControl::startRowDrag(std::int32_t index) {
    iTrackMode = TRACK_SORT;
    iTrackSortRow = iVisibleRowList[static_cast<std::size_t>(index)];
    iTrackStartSortPos = iTrackSortPos = getRowRect(iTrackSortRow).y;
}

std::int32_t NEBListControl::dropIndex() {
    // Uses the middle of the dragged line, so places swap after half a row. With height 20 and no
    // scroll, a top of 45 gives place 2 and a top of 50 gives place 3.
    return getRowIdxPoint(aeris::Point(0, iTrackSortPos + iRowHeight / 2), false);
}

// ---- drag ----

void NEBListControl::currentMouseTracking(const aeris::Point& startPoint, const aeris::Point& currentPoint,
                                          const aeris::Point& previousPoint, bool moved,
                                          const std::shared_ptr<NEBEventMessage>& message) {
    if (!iEnabled) return;
    if (iTrackMode == TRACK_ITEM) {
        if (auto column = iTrackedItem->get_column()) {
            column->currentItemTracking(iTrackedItem, listPointPlus(startPoint, iTrackedItemDelta),
                                        listPointPlus(currentPoint, iTrackedItemDelta),
                                        listPointPlus(previousPoint, iTrackedItemDelta), moved, message);
        }
    } else if (iTrackMode == TRACK_SORT) {
        // Counted from the press, so the line keeps its distance to the pointer.
        iTrackSortPos = iTrackStartSortPos + (currentPoint.y - startPoint.y);
        updateDisplayRowList();
        const std::int32_t l = getRowIdxPoint(currentPoint, false);
        // Beyond the top or bottom edge the index names a row out of view, so this scrolls the
        // list along with the drag.
        if (l >= 0) scrollRowToVisible(iVisibleRowList[static_cast<std::size_t>(l)]);
    } else if (iTrackMode == TRACK_SELECTION) {
        const bool inside = currentPoint.y >= 0 && currentPoint.y < iHeight;
        // Accepts two cases: the pointer moved inside the height, or it rests outside it. The
        // second lets the selection scroll on while the pointer is held beyond an edge.
        if (moved != inside) return;
        const std::int32_t l = getRowIdxPoint(currentPoint, false);
        if (iMultiSel) {
            // An empty list gives -1 and keeps the previous row.
            if (l != -1) iSelCurrentRowIdx = l;
            const std::int32_t from = std::min(iSelStartRowIdx, iSelCurrentRowIdx);
            const std::int32_t to = std::max(iSelStartRowIdx, iSelCurrentRowIdx);
            NEBListControlRowList ranged;
            for (std::int32_t r = from; r <= to && r < static_cast<std::int32_t>(iVisibleRowList.size()); ++r) {
                if (r < 0) continue;
                const auto& row = iVisibleRowList[static_cast<std::size_t>(r)];
                // Rows new to the range are selected, or toggled with ctrl. Rows already handled
                // are struck from the old list, so what remains there has left the range.
                const auto had = std::find(iSelCurrentList.begin(), iSelCurrentList.end(), row);
                if (had == iSelCurrentList.end()) {
                    selectRow(row, iIsCmdSel ? !row->get_selected() : true);
                } else {
                    iSelCurrentList.erase(had);
                }
                ranged.push_back(row);
            }
            // Takes the change back for rows that left the range. With ctrl a second toggle
            // restores the state before the drag: when 2 to 5 shrinks to 2 to 4, row 5 is as it
            // was.
            for (const auto& left : iSelCurrentList) selectRow(left, iIsCmdSel ? !left->get_selected() : false);
            iSelCurrentList = std::move(ranged);
            if (iSelCurrentRowIdx >= 0 && iSelCurrentRowIdx < static_cast<std::int32_t>(iVisibleRowList.size())) {
                scrollRowToVisible(iVisibleRowList[static_cast<std::size_t>(iSelCurrentRowIdx)]);
            }
            if (iSelection.empty()) {
                iLastMinRange = iLastMaxRange = -1;
            } else {
                iLastMinRange = from;
                iLastMaxRange = to;
            }
            iSelectionChanged = true;
        } else if (l >= 0) {
            const auto& row = iVisibleRowList[static_cast<std::size_t>(l)];
            // Checked so that moving within the selected row does not count as a new selection.
            if (!row->get_selected()) {
                clearSelection();
                selectRow(row, true);
                scrollRowToVisible(row);
                iSelectionChanged = true;
            }
        }
    }
}

// ---- release ----

void NEBListControl::endMouseTracking(const aeris::Point& startPoint, const aeris::Point& currentPoint,
                                      const aeris::Point& previousPoint,
                                      const std::shared_ptr<NEBEventMessage>& message) {
    if (iEnabled) {
        if (iTrackMode == TRACK_ITEM) {
            if (auto column = iTrackedItem->get_column()) {
                column->endItemTracking(iTrackedItem, listPointPlus(startPoint, iTrackedItemDelta),
                                        listPointPlus(currentPoint, iTrackedItemDelta),
                                        listPointPlus(previousPoint, iTrackedItemDelta), message);
            }
        } else if (iTrackMode == TRACK_SORT && iTrackSortRow) {
            // Takes the release point, which may differ from the last drag position.
            iTrackSortPos = iTrackStartSortPos + (currentPoint.y - startPoint.y);
            finishRowDrag();
        }
    }
    if (iSelectionChanged) {
        // A release sends one of the two messages, or none after a double click that left the
        // selection unchanged. finishRowDrag() reports a change itself and clears the flag, so a
        // row drag ends with the confirm message.
        sendListMessage(SELECTOR_SELCHANGED);
    } else if (!iIsDblClick) {
        sendListMessage(SELECTOR_SELCONFIRM);
    }
    iIsDblClick = false;
}

// Both indexes are in the dragged row's own stored list: its place there, and the place
// of the row (or the row's ancestor among its siblings) shown at the drop place. With a
// sort column or a tree the shown order is not the stored one.
void NEBListControl::finishRowDrag() {
    // Copied because the member is cleared below, which ends the preview: the redraw then shows
    // the rows in their present order. This method does not move the row; it reports the two
    // indexes and leaves the move to the receiver.
    const auto dragged = iTrackSortRow;
    const std::int32_t v = dropIndex();
    iTrackSortRow = nullptr;
    updateDisplayRowList();
    // Sent ahead of the sort message, so the receiver knows the new selection before it reorders.
    if (iSelectionChanged) sendListMessage(SELECTOR_SELCHANGED);
    iSelectionChanged = false;
    auto parent = dragged->get_parentRow();
    // A row with a parent is sorted among that parent's sub-rows, a top-level row in iRowList.
    const NEBListControlRowList& siblings = parent && parent->get_subRows() ? *parent->get_subRows() : iRowList;
    const auto at = [&](const NEBListControlRowPtr& row) {
        const auto found = std::find(siblings.begin(), siblings.end(), row);
        return found == siblings.end() ? -1 : static_cast<std::int32_t>(found - siblings.begin());
    };
    const std::int32_t oldIdx = at(dragged);
    if (oldIdx < 0 || v < 0) return;
    std::int32_t newIdx = -1;
    // Climbs from the row at the drop place until an ancestor is a sibling of the dragged row. A
    // drop on a grandchild of sibling 2 gives 2, and a drop inside the dragged row's own branch
    // gives its old index, hence no message.
    for (auto shown = iVisibleRowList[static_cast<std::size_t>(v)]; shown && newIdx < 0;
         shown = shown->get_parentRow()) {
        newIdx = at(shown);
    }
    if (newIdx < 0) {
        // Dropped in another branch: the nearest sibling on screen.
        std::int32_t best = -1;
        for (std::size_t s = 0; s < siblings.size(); ++s) {
            const std::int32_t shownAt = visibleIndex(siblings[s]);
            if (shownAt < 0) continue;
            // Distance is counted in shown rows, and on a tie the earlier sibling wins. Siblings
            // that are not on screen are skipped.
            if (best < 0 || std::abs(shownAt - v) < best) {
                best = std::abs(shownAt - v);
                newIdx = static_cast<std::int32_t>(s);
            }
        }
    }
    if (newIdx < 0 || newIdx == oldIdx) return;
    Value data = Value::map();
    // Both indexes are counted with the dragged row still at its old place.
    data.set("sortOldIdx", Value(oldIdx));
    data.set("sortNewIdx", Value(newIdx));
    data.set("row", Value(dragged));
    sendRowMessage(SELECTOR_SORT, data);
}

// ---- keys ----

void NEBListControl::selectAlone(const NEBListControlRowPtr& row) {
    // Clears first so that one row is left selected. The message is sent even if the row was the
    // selection already.
    clearSelection();
    selectRow(row, true);
    scrollRowToVisible(row);
    sendListMessage(SELECTOR_SELCHANGED);
}

// Key down deletes, confirms, folds or moves the selection; key up gathers typed text for
// handleTimer(). Keys not handled here go to the base class.
bool NEBListControl::keyEvent(const std::shared_ptr<NEBEventMessage>& message) {
    // A disabled list that kept the focus takes no keys.
    if (!iEnabled) return NEBView::keyEvent(message);
    bool handled = false;
    const auto count = static_cast<std::int32_t>(iVisibleRowList.size());
    if (message->get_isKeyDown()) {
        if (message->get_charCode() == kListCharDelete) {
            // The key counts as handled even without a selection, so it is not passed on. Nothing
            // is removed here; the target is only told.
            if (!iSelection.empty()) sendListMessage(SELECTOR_SELDELETE);
            handled = true;
        }
        switch (message->get_keyCode()) {
            case NEBEventMessage::KEY_BACKSPACE:
                if (!iSelection.empty()) sendListMessage(SELECTOR_SELDELETE);
                handled = true;
                break;
            case NEBEventMessage::KEY_RETURN:
                // Without a selection the key is left to the base class.
                if (!iSelection.empty()) {
                    NEBControlMessage::send(iTarget, SELECTOR_KEYRETURN, sharedAs<NEBObject>(),
                                            NEBControlMessage::STATE_NONE);
                    handled = true;
                }
                break;
            case NEBEventMessage::KEY_SPACE:
                // Folding needs a single selected row; with several the key is passed on.
                if (iSelection.size() == 1) {
                    const auto row = iSelection.front();
                    collapseRow(row, !row->get_collapsed());
                    Value data = Value::map();
                    data.set("row", Value(row));
                    sendRowMessage(SELECTOR_SELFOLD, data);
                    handled = true;
                }
                break;
            case NEBEventMessage::KEY_UP: {
                handled = true;
                if (count == 0) break;
                std::int32_t n = 0;
                if (!iSelection.empty()) {
                    // Moves up from the topmost selected row: with 4 and 6 selected the next one
                    // is 3. Without a selection it starts at row 0. A selected row that is not
                    // shown has index -1, which also leads to row 0.
                    std::int32_t smallest = count;
                    for (const auto& row : iSelection) smallest = std::min(smallest, visibleIndex(row));
                    n = std::max(smallest - 1, 0);
                }
                while (n >= 0 && !iVisibleRowList[static_cast<std::size_t>(n)]->get_enabled()) --n;
                // Disabled rows are skipped. If there is no enabled row above, n has reached -1
                // and the selection stays.
                if (n >= 0) selectAlone(iVisibleRowList[static_cast<std::size_t>(n)]);
                break;
            }
            case NEBEventMessage::KEY_DOWN: {
                handled = true;
                if (count == 0) break;
                // Without a selection this starts at the last row. Otherwise it goes below the
                // lowest selected one, so 4 and 6 lead to 7.
                std::int32_t n = count - 1;
                if (!iSelection.empty()) {
                    std::int32_t largest = -1;
                    for (const auto& row : iSelection) largest = std::max(largest, visibleIndex(row));
                    n = std::min(largest + 1, count - 1);
                }
                while (n < count && !iVisibleRowList[static_cast<std::size_t>(n)]->get_enabled()) ++n;
                if (n < count) selectAlone(iVisibleRowList[static_cast<std::size_t>(n)]);
                break;
            }
            default: break;
        }
    } else if (message->get_isKeyUp() && !message->get_altKey() && !message->get_shiftKey() &&
               !message->get_ctrlKey()) {
        const std::uint32_t code = message->get_charCode();
        // Lower-cased here, so caps lock does not keep the typed text from matching.
        const std::string c = aeris::toLocaleLowerCase(utf8Of(code));
        if (!c.empty() || code == NEBEventMessage::KEY_SPACE) {
            // Starts the interval afresh with each typed character, so that quick typing is
            // gathered into one text and searched for after a pause.
            if (iTimer->running()) iTimer->stop();
            iTypedChars.push_back(c.empty() ? std::string(" ") : c);
            iTimer->reset();
            iTimer->start();
            return true;
        }
    }
    return handled ? true : NEBView::keyEvent(message);
}

void NEBListControl::handleTimer(const std::shared_ptr<aeris::TimerEvent>&) {
    // The text is taken and the buffer emptied before the early returns, so old characters do not
    // leak into the next search.
    const std::string text = implode(iTypedChars, "", false, false);
    iTypedChars.clear();
    if (!iEnabled) return;
    NEBListControlColumnPtr column;
    // A valid search index names the column; otherwise the first text or image-text column is
    // used. k has to follow that choice, since it also picks the item in each row below.
    std::int32_t k = iColumnTypeSearchIndex;
    if (k >= 0 && static_cast<std::size_t>(k) < iColumnList.size()) {
        column = iColumnList[static_cast<std::size_t>(k)];
    } else {
        for (std::size_t c = 0; c < iColumnList.size(); ++c) {
            const auto& type = iColumnList[c]->get_type();
            if (type == NEBListControlColumn::TYPE_TEXT || type == NEBListControlColumn::TYPE_IMAGETEXT) {
                column = iColumnList[c];
                k = static_cast<std::int32_t>(c);
                break;
            }
        }
    }
    if (!column) return;
    for (const auto& row : iVisibleRowList) {
        // A row made before the column has no item for it and matches nothing.
        if (static_cast<std::size_t>(k) >= row->get_items().size()) continue;
        const std::string cell = aeris::toLocaleLowerCase(row->get_items()[static_cast<std::size_t>(k)]->get_text());
        // Matches from the start of the cell: "be" finds "Berlin" but not "Abe". The search runs
        // from the top whatever is selected, and the first match wins. compare() copes with a cell
        // shorter than the text.
        if (cell.compare(0, text.size(), text) == 0) {
            selectAlone(row);
            return;
        }
    }
}

std::string NEBListControl::trim(const std::string& text) {
    // Covers the space and the ASCII range from tab to carriage return. Bytes of multi-byte UTF-8
    // characters lie outside it, so they are not cut.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && space(text[begin])) ++begin;
    while (end > begin && space(text[end - 1])) --end;
    // For a text of blanks begin has met end, and the result is empty.
    return text.substr(begin, end - begin);
}

std::string NEBListControl::implode(const std::vector<std::string>& strings, const std::string& separator,
                                    bool trimEach, bool keepEmpty) {
    std::string out;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // Trimmed before the empty test, so with trimEach a string of blanks counts as empty and
        // is dropped unless keepEmpty is set.
        const std::string part = trimEach ? trim(strings[i]) : strings[i];
        if (part.empty() && !keepEmpty) continue;
        out += part;
        if (i + 1 < strings.size()) out += separator;
    }
    return out;
}

}  // namespace neb
