// The list control's display rows, drawing, scrolling and hit tests.

#include <algorithm>
#include <cmath>

#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBListControl.h"
#include "neb/controls/NEBListControlBar.h"

namespace neb {

namespace {

// Floors before the cast because a plain cast rounds towards zero: -0.5 has to give -1, not 0, or
// a point just above the first row would seem to be on it.
std::int32_t floorIndex(double value) { return static_cast<std::int32_t>(std::floor(value)); }

}  // namespace

// Maps a small pool of line sprites onto the rows now in view. Line j stands at place first + j,
// and its sprite is reused for another row when the list scrolls.
void NEBListControl::updateDisplayRowList() {
    const std::int32_t first = floorIndex(iScrollOffset.y / iRowHeight);
    // Two extra lines cover a row cut off at the top and one at the bottom. With height 110, row
    // height 30 and scroll 20, rows 0 to 4 show: 3 + 2 lines.
    const std::int32_t count = floorIndex(iHeight / iRowHeight) + 2;
    auto self = sharedAs<NEBListControl>();
    // The pool only grows here. A line gets cells for the columns that exist when it is made, and
    // itemIdx ties each cell to its place in iColumnList, not to the order on screen.
    while (static_cast<std::int32_t>(iDisplayRowList.size()) < count) {
        auto record = std::make_shared<NEBListDisplayRow>();
        record->listControl = self;
        record->displayObject = makeSprite();
        iDrawContainer->addChild(record->displayObject);
        rowInitGraphics(record);
        for (std::size_t k = 0; k < iColumnList.size(); ++k) {
            auto item = std::make_shared<NEBListDisplayItem>();
            item->itemIdx = static_cast<std::int32_t>(k);
            item->displayObject = makeSprite();
            record->displayObject->addChild(item->displayObject);
            record->items.push_back(item);
            itemInitGraphics(record, item);
        }
        iDisplayRowList.push_back(record);
    }
    const auto rowCount = static_cast<std::int32_t>(iVisibleRowList.size());
    // Both stay -1 unless a row is being dragged, which switches the reordering below off.
    std::int32_t dragged = -1;
    std::int32_t drop = -1;
    if (iTrackSortRow) {
        dragged = visibleIndex(iTrackSortRow);
        drop = dropIndex();
    }
    const std::int32_t lo = std::min(dragged, drop);
    const std::int32_t hi = std::max(dragged, drop);
    for (std::int32_t j = 0; j < count; ++j) {
        const auto& d = iDisplayRowList[static_cast<std::size_t>(j)];
        const std::int32_t p = first + j;
        std::int32_t index = p;
        d->yPos = p * iRowHeight - iScrollOffset.y;
        // Previews the drop by shifting the rows between the two places by one. With row 2 dragged
        // to place 5, places 2, 3 and 4 show rows 3, 4 and 5, and place 5 shows row 2. Dragged
        // from 5 to 2, places 3, 4 and 5 show rows 2, 3 and 4.
        if (dragged >= 0 && p >= lo && p <= hi) {
            index = p == drop ? dragged : (dragged < drop ? p + 1 : p - 1);
        }
        if (dragged >= 0 && index == dragged) {
            // The dragged line follows the pointer, in front of the others.
            d->yPos = iTrackSortPos;
            // Adding the sprite again makes it the last child, which is drawn on top.
            iDrawContainer->removeChild(d->displayObject);
            iDrawContainer->addChild(d->displayObject);
        }
        d->rowIdx = index;
        // Places past the last row get a null row, and the line is hidden.
        d->row = index >= 0 && index < rowCount ? iVisibleRowList[static_cast<std::size_t>(index)] : nullptr;
        d->displayObject->setVisible(d->row != nullptr);
        // The line sprite carries the horizontal scroll, so its cells are placed at the plain
        // column x.
        d->displayObject->setX(std::floor(-iScrollOffset.x));
        d->displayObject->setY(std::floor(d->yPos));
        // Runs for hidden lines as well, so the theme can be handed a line whose row is null.
        rowRefreshGraphics(d, REFRESH_ALL);
        for (const auto& item : d->items) {
            // A line made before columns were taken away keeps cells it no longer shows.
            if (static_cast<std::size_t>(item->itemIdx) >= iColumnList.size()) continue;
            const auto& column = iColumnList[static_cast<std::size_t>(item->itemIdx)];
            item->displayObject->setX(std::floor(column->get_x()));
            item->displayObject->setY(0);
            item->displayObject->setVisible(column->get_visible());
            itemRefreshGraphics(d, item, REFRESH_ALL);
        }
    }
}

// Repaints the one line that shows this row. It does not assign d->row, so it relies on
// updateDisplayRowList() having run for the current scroll and row order.
void NEBListControl::updateRow(const NEBListControlRowPtr& row) {
    const std::int32_t i = visibleIndex(row);
    if (i < 0) return;
    const std::int32_t first = floorIndex(iScrollOffset.y / iRowHeight);
    const std::int32_t count = floorIndex(iHeight / iRowHeight) + 2;
    const std::int32_t q = i - first;
    // The pool can be shorter than count if the height has grown since the last
    // updateDisplayRowList().
    if (q < 0 || q >= count || q >= static_cast<std::int32_t>(iDisplayRowList.size())) return;
    const auto& d = iDisplayRowList[static_cast<std::size_t>(q)];
    rowRefreshGraphics(d, REFRESH_ALL);
    for (const auto& item : d->items) {
        if (static_cast<std::size_t>(item->itemIdx) >= iColumnList.size()) continue;
        const auto& column = iColumnList[static_cast<std::size_t>(item->itemIdx)];
        item->displayObject->setX(column->get_x());
        item->displayObject->setY(0);
        item->displayObject->setVisible(column->get_visible());
        itemRefreshGraphics(d, item, REFRESH_ALL);
    }
}

// ---- drawing, all through the theme ----

void NEBListControl::initGraphics() { theme()->initGraphics(sharedAs<NEBListControl>()); }

void NEBListControl::deleteGraphics() { theme()->deleteGraphics(sharedAs<NEBListControl>()); }

void NEBListControl::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    theme()->refreshGraphics(sharedAs<NEBListControl>(), kind);
}

void NEBListControl::rowInitGraphics(const NEBListDisplayRowPtr& row) { theme()->rowInitGraphics(row); }

void NEBListControl::rowDeleteGraphics(const NEBListDisplayRowPtr& row) { theme()->rowDeleteGraphics(row); }

void NEBListControl::rowRefreshGraphics(const NEBListDisplayRowPtr& row, const std::string& kind) {
    theme()->rowRefreshGraphics(row, kind);
}

void NEBListControl::itemInitGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item) {
    theme()->itemInitGraphics(row, item);
}

void NEBListControl::itemDeleteGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item) {
    theme()->itemDeleteGraphics(row, item);
}

void NEBListControl::itemRefreshGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item,
                                         const std::string& kind) {
    theme()->itemRefreshGraphics(row, item, kind);
}

// ---- scrolling ----

void NEBListControl::getContentSize(Value& size) {
    // Without visible columns the content has no width.
    double width = 0;
    if (!iVisibleColumnList.empty()) {
        const auto& last = iVisibleColumnList.back();
        // The last column in display order ends the content, so its right edge is the full width.
        width = last->get_x() + last->get_width();
    }
    size.set("width", Value(width));
    size.set("height", Value(static_cast<double>(iVisibleRowList.size()) * iRowHeight));
}

void NEBListControl::scrollContent() {
    updateDisplayRowList();
    // The headers are placed by the same scroll offset and would drift away from their columns if
    // only the rows moved.
    if (iListControlBar) iListControlBar->refreshGraphics(REFRESH_ALL);
}

void NEBListControl::scrollRowToVisible(const NEBListControlRowPtr& row) {
    const std::int32_t i = visibleIndex(row);
    if (i < 0) return;
    const std::int32_t first = floorIndex(iScrollOffset.y / iRowHeight);
    // The first place is included because that row may be partly cut off; it is aligned to the top
    // edge.
    if (i - first <= 0) {
        iScrollOffset.y = i * iRowHeight;
    } else {
        const std::int32_t n = floorIndex(iHeight / iRowHeight);
        if (i - first < n) return;
        // Scrolls just far enough to show the whole row at the bottom. With height 100, row height
        // 30 and scroll 0, row 3 does not fit among the 3 whole rows, so the offset becomes 4 * 30
        // - 100 = 20 and the row ends at 100.
        iScrollOffset.y = (i + 1) * iRowHeight - iHeight;
    }
    updateDisplayRowList();
    // Naming the class calls the base version directly, without virtual dispatch.
    NEBView::updateScroll();
}

// ---- hit tests ----

std::int32_t NEBListControl::getRowIdxPoint(const aeris::Point& point, bool exact) {
    // A point above the rows counts as row 0, even with exact. Below the last row, exact gives -1
    // and otherwise the last row is taken. An empty list gives -1 both ways, so callers have to
    // test for it.
    const std::int32_t i = std::max(floorIndex((point.y + iScrollOffset.y) / iRowHeight), 0);
    const auto last = static_cast<std::int32_t>(iVisibleRowList.size()) - 1;
    if (exact) return i > last ? -1 : i;
    return std::min(i, last);
}

// Unlike getRowIdxPoint(), a point above the first row is not clamped and gives null.
NEBListControlRowPtr NEBListControl::getRowForPoint(const aeris::Point& point) {
    const std::int32_t i = floorIndex((point.y + iScrollOffset.y) / iRowHeight);
    if (i < 0 || i >= static_cast<std::int32_t>(iVisibleRowList.size())) return nullptr;
    return iVisibleRowList[static_cast<std::size_t>(i)];
}

// In view coordinates: row 4 with height 20 and scroll 50 is at y 30. A row that is not shown gets
// a rectangle at the top of the view.
aeris::Rectangle NEBListControl::getRowRect(const NEBListControlRowPtr& row) {
    const std::int32_t i = visibleIndex(row);
    if (i < 0) return aeris::Rectangle(0, 0, iWidth, iRowHeight);
    return aeris::Rectangle(0, i * iRowHeight - iScrollOffset.y, iWidth, iRowHeight);
}

std::int32_t NEBListControl::getItemIdxPoint(const aeris::Point& point) {
    const double x = point.x + iScrollOffset.x;
    for (std::size_t k = 0; k < iColumnList.size(); ++k) {
        const auto& column = iColumnList[k];
        // A hidden column keeps the place it was last laid out at.
        if (!column->get_visible()) continue;
        // The left edge belongs to the column and the right edge does not, so where two columns
        // meet the right one is hit and there is no gap.
        if (column->get_x() <= x && x < column->get_x() + column->get_width()) return static_cast<std::int32_t>(k);
    }
    return -1;
}

// ---- view events ----

void NEBListControl::sizeTo(double width, double height) {
    // The new width is passed in because the base class takes it over only in the next call. The
    // lines come last, since their number depends on iHeight.
    calculateColumns(width);
    NEBView::sizeTo(width, height);
    updateDisplayRowList();
}

void NEBListControl::changeFocus(bool focus) {
    NEBView::changeFocus(focus);
    updateDisplayRowList();
}

void NEBListControl::deleteView() {
    // Graphics go from the inside out, cells before their line, and before the base class takes
    // the view down.
    for (const auto& row : iDisplayRowList) {
        for (const auto& item : row->items) itemDeleteGraphics(row, item);
        rowDeleteGraphics(row);
    }
    if (iTimer) {
        // Stopped and unhooked so that a pending type-to-select tick does not reach a deleted
        // view.
        iTimer->stop();
        iTimer->removeEventListener(aeris::TimerEvent::TIMER, sharedAs<NEBListControl>(), &NEBListControl::handleTimer);
    }
    NEBControl::deleteView();
}

}  // namespace neb
