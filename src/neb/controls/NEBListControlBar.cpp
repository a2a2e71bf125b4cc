/*
 * Draws the header cells of a list control and turns a press, drag and release on them into a
 * column resize, move or sort. createColumnInfos() builds one record with a sprite per list
 * column, and hit tests, drawing and tracking work on those records, so it has to run before a
 * press can find a column. startMouseTracking() picks the mode and the column index,
 * currentMouseTracking() may turn a pending click into a move, and endMouseTracking() finishes by
 * that mode. Column positions and scroll belong to the list, held through a weak pointer; painting
 * belongs to the theme.
 */
#include "neb/controls/NEBListControlBar.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/Sprite.h"
#include "neb/controls/NEBListControl.h"

namespace neb {

void NEBListControlBar::construct(const aeris::XML& xml) {
    NEBView::construct(xml);
    // Header sprites are shifted by the list's scroll and can reach past the bar's own bounds, so
    // the bar has a mask. The flag is set before updateMask() runs.
    iHasMask = true;
    updateMask();
}

// Asks for the live theme on each call, so a theme that is installed later is picked up. Without
// one, a plain theme is made on first need and shared by the bars, so callers need no null test.
std::shared_ptr<NEBListControlTheme> NEBListControlBar::theme() const {
    if (auto live = NEBListControlTheme::get_instance()) return live;
    static const auto bare = std::make_shared<NEBListControlTheme>();
    return bare;
}

void NEBListControlBar::initGraphics() { theme()->barInitGraphics(sharedAs<NEBListControlBar>()); }

void NEBListControlBar::deleteGraphics() { theme()->barDeleteGraphics(sharedAs<NEBListControlBar>()); }

// Appends without clearing: a second call with no deleteColumnInfos() in between would double the
// records. idx is the place in the full column list, hidden columns included, and is also the
// index of the column's cell in a display row.
void NEBListControlBar::createColumnInfos() {
    auto list = iListControl.lock();
    if (!list) return;
    const auto& columns = list->get_columnList();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto info = std::make_shared<NEBListColumnInfo>();
        info->bar = sharedAs<NEBListControlBar>();
        info->column = columns[i];
        info->idx = static_cast<std::int32_t>(i);
        info->displayObject = makeSprite();
        iDrawContainer->addChild(info->displayObject);
        iColumnInfoList.push_back(info);
        theme()->columnInitGraphics(info);
    }
}

// The theme drops its graphics while the sprite is still attached; the sprite is taken out of the
// container afterwards, and only if it is still a child there.
void NEBListControlBar::deleteColumnInfos() {
    if (iColumnInfoList.empty()) return;
    for (const auto& info : iColumnInfoList) {
        theme()->columnDeleteGraphics(info);
        if (info->displayObject->parent() == iDrawContainer) iDrawContainer->removeChild(info->displayObject);
    }
    iColumnInfoList.clear();
}

void NEBListControlBar::refreshGraphics(const std::string& kind) {
    NEBView::refreshGraphics(kind);
    theme()->barRefreshGraphics(sharedAs<NEBListControlBar>(), kind);
    auto list = iListControl.lock();
    const double scroll = list ? list->get_scrollOffset().x : 0;
    for (const auto& info : iColumnInfoList) {
        // From content to bar coordinates, on whole pixels: a column at 100 with a scroll of 30.5
        // lands at 69. This also puts a header that is being dragged back to its laid-out place,
        // which is why the drag code sets its x after a refresh.
        info->displayObject->setX(std::floor(info->column->get_x() - scroll));
        info->displayObject->setY(0);
        info->displayObject->setVisible(info->column->get_visible());
        theme()->columnRefreshGraphics(info, kind);
    }
}

// ---- hit tests ----

double NEBListControlBar::contentX(const aeris::Point& point) const {
    // With a scroll of 100, bar x 20 is content x 120. If the list is gone the scroll counts as 0.
    auto list = iListControl.lock();
    return point.x + (list ? list->get_scrollOffset().x : 0);
}

// Tests the height too, unlike getColumnIdxForPoint(), so a pointer that slips above or below the
// bar has left the header. Visibility is not tested.
bool NEBListControlBar::pointInColumn(const aeris::Point& point, std::int32_t idx) {
    if (idx < 0 || static_cast<std::size_t>(idx) >= iColumnInfoList.size()) return false;
    const auto& column = iColumnInfoList[static_cast<std::size_t>(idx)]->column;
    const double cx = contentX(point);
    return column->get_x() < cx && cx < column->get_x() + column->get_width() && 0 < point.y && point.y < iHeight;
}

std::int32_t NEBListControlBar::getColumnIdxForPoint(const aeris::Point& point) {
    const double cx = contentX(point);
    for (std::size_t i = 0; i < iColumnInfoList.size(); ++i) {
        const auto& column = iColumnInfoList[i]->column;
        if (column->get_visible() && column->get_x() < cx && cx < column->get_x() + column->get_width()) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

// For a column at 100 that is 50 wide the edge is 150, and content x between 146 and 154 matches.
// The zone reaches into the next column, yet yields the index of the column on its left.
std::int32_t NEBListControlBar::getSizeColumnForPoint(const aeris::Point& point) {
    const double cx = contentX(point);
    for (std::size_t i = 0; i < iColumnInfoList.size(); ++i) {
        const auto& column = iColumnInfoList[i]->column;
        if (!column->get_visible() || !column->get_canSize() || column->get_scales()) continue;
        const double r = column->get_x() + column->get_width();
        if (r - 4 < cx && cx < r + 4) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// ---- tracking ----

namespace {

// The sprite of a line's cell for the column; null for a line made before the column.
std::shared_ptr<aeris::Sprite> cellOf(const NEBListDisplayRowPtr& row, std::int32_t idx) {
    // A negative index becomes a huge unsigned value and fails the bound test as well.
    const auto i = static_cast<std::size_t>(idx);
    return i < row->items.size() ? row->items[i]->displayObject : nullptr;
}

}  // namespace

// Starts the visible part of a move. iTrackedColumnIdx must be valid. The column's x and the
// scroll are kept here as the base from which currentMouseTracking() works out the new place;
// endMouseTracking() undoes the highlight and the transparency.
void NEBListControlBar::lift() {
    auto list = iListControl.lock();
    const auto& info = iColumnInfoList[static_cast<std::size_t>(iTrackedColumnIdx)];
    info->hilited = true;
    info->oldXPos = info->column->get_x();
    info->scrollStart = list ? list->get_scrollOffset().x : 0;
    // As the last child the header is drawn over its neighbours while it slides across them.
    if (auto parent = info->displayObject->parent())
        parent->setChildIndex(info->displayObject, parent->numChildren() - 1);
    info->displayObject->setAlpha(0.6);
    if (!list) return;
    for (const auto& row : list->get_displayRowList()) {
        if (auto cell = cellOf(row, iTrackedColumnIdx)) cell->setAlpha(0.6);
    }
}

void NEBListControlBar::startMouseTracking(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>&) {
    iTrackMode = TRACK_NONE;
    // The resize zone is tested first because it overlaps the columns themselves; otherwise a
    // press near an edge would count as a click on a header.
    iTrackedColumnIdx = getSizeColumnForPoint(point);
    if (iTrackedColumnIdx != -1) {
        const auto& info = iColumnInfoList[static_cast<std::size_t>(iTrackedColumnIdx)];
        info->oldWidth = info->column->get_width();
        iTrackMode = TRACK_SIZE;
        return;
    }
    iTrackedColumnIdx = getColumnIdxForPoint(point);
    if (iTrackedColumnIdx == -1) return;
    const auto& info = iColumnInfoList[static_cast<std::size_t>(iTrackedColumnIdx)];
    // The index stays set but the mode stays TRACK_NONE, so the later handlers do nothing.
    if (!info->column->get_canMove() && !info->column->get_canSort()) return;
    info->hilited = true;
    refreshGraphics(REFRESH_ALL);
    iTrackMode = TRACK_MOVESORT;
    // A sortable column waits in TRACK_MOVESORT until it is clear whether this is a click or a
    // drag. One that can only move is lifted at once.
    if (info->column->get_canSort()) return;
    iTrackMode = TRACK_MOVE;
    lift();
}

void NEBListControlBar::currentMouseTracking(const aeris::Point& startPoint, const aeris::Point& currentPoint,
                                             const aeris::Point& lastPoint, bool moved,
                                             const std::shared_ptr<NEBEventMessage>&) {
    auto list = iListControl.lock();
    if (!list || iTrackedColumnIdx < 0 || static_cast<std::size_t>(iTrackedColumnIdx) >= iColumnInfoList.size()) {
        return;
    }
    // Both are held by value, so they stay alive if a list call below rebuilds the records or
    // reorders the columns.
    const auto info = iColumnInfoList[static_cast<std::size_t>(iTrackedColumnIdx)];
    const auto column = info->column;
    if (iTrackMode == TRACK_MOVESORT && moved) {
        const bool inside = pointInColumn(currentPoint, iTrackedColumnIdx);
        if (inside != info->hilited) {
            info->hilited = inside;
            refreshGraphics(REFRESH_ALL);
        }
        // Exactly 8 pixels is still a click. After the switch the move block below runs in the
        // same call.
        if (column->get_canMove() && std::abs(currentPoint.x - startPoint.x) > 8) {
            iTrackMode = TRACK_MOVE;
            lift();
        }
    }
    if (iTrackMode == TRACK_MOVE) {
        bool beyond = false;
        if (currentPoint.x < 0 || currentPoint.x > iWidth) {
            beyond = true;
            // The scroll step is the distance past the edge: a pointer at -12 scrolls 12 pixels to
            // the left per call. Calls with moved false do this too, so a pointer held still
            // outside goes on scrolling.
            const double overshoot = currentPoint.x < 0 ? currentPoint.x : currentPoint.x - iWidth;
            aeris::Point offset = list->get_scrollOffset();
            offset.x += overshoot;
            list->set_scrollOffset(offset);
            list->updateScroll();
            list->updateDisplayRowList();
            refreshGraphics(REFRESH_ALL);
        }
        if (!moved && !beyond) return;
        // This is the list's own vector, so the erase and insert below change its column order
        // directly.
        auto& visible = list->get_visibleColumnList();
        if (visible.empty()) return;
        const auto& last = visible.back();
        const double scroll = list->get_scrollOffset().x;
        // The left edge in content coordinates, with scrolling since the lift counted in. From x
        // 100, pressed at 120 with scroll 0 and now at 150 with scroll 30, it is 100 + 180 - 120 =
        // 160.
        double newX = info->oldXPos + (currentPoint.x + scroll) - (startPoint.x + info->scrollStart);
        newX = std::max(newX, 0.0);
        newX = std::min(newX, last->get_x() + last->get_width() - column->get_width());
        const auto self = std::find(visible.begin(), visible.end(), column);
        if (self != visible.end()) {
            const auto j = static_cast<std::size_t>(self - visible.begin());
            const double dx = currentPoint.x - lastPoint.x;
            std::ptrdiff_t target = -1;
            // Going left, the dragged left edge must reach a column's left edge; going right, the
            // dragged right edge must reach a column's right edge. With columns at 0, 100 and 200,
            // each 100 wide, the third one dragged to 90 takes the second place.
            if (dx < 0) {
                for (std::size_t p = 0; p < j; ++p) {
                    if (newX <= visible[p]->get_x()) {
                        target = static_cast<std::ptrdiff_t>(p);
                        break;
                    }
                }
            } else {
                for (std::size_t p = j + 1; p < visible.size(); ++p) {
                    if (newX + column->get_width() >= visible[p]->get_x() + visible[p]->get_width()) {
                        target = static_cast<std::ptrdiff_t>(p);
                        break;
                    }
                }
            }
            if (target >= 0) {
                // Erasing first makes the same index right both ways. Moving A to 1 in A, B, C
                // leaves B, C, and the insert gives B, A, C.
                visible.erase(visible.begin() + static_cast<std::ptrdiff_t>(j));
                visible.insert(visible.begin() + target, column);
                list->calculateColumns(-1);
                list->updateDisplayRowList();
                refreshGraphics(REFRESH_ALL);
            }
        }
        // Set last, since the refreshes above put header and cells at their laid-out places. The
        // header needs the scroll taken off; the cells sit in row sprites that are already shifted
        // by it.
        info->displayObject->setX(newX - list->get_scrollOffset().x);
        for (const auto& row : list->get_displayRowList()) {
            if (auto cell = cellOf(row, iTrackedColumnIdx)) cell->setX(newX);
        }
    } else if (iTrackMode == TRACK_SIZE && moved) {
        // Counted from the width at the press, not from the last call, so hitting the minimum
        // loses nothing. From 80 with a minimum of 40, a drag of -50 gives 40, and coming back to
        // -20 gives 60.
        column->set_width(std::max(info->oldWidth + currentPoint.x - startPoint.x, column->get_minWidth()));
        list->calculateColumns(-1);
        list->updateDisplayRowList();
        list->updateScroll();
    }
}

void NEBListControlBar::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                         const std::shared_ptr<NEBEventMessage>&) {
    auto list = iListControl.lock();
    if (!list || iTrackedColumnIdx < 0 || static_cast<std::size_t>(iTrackedColumnIdx) >= iColumnInfoList.size()) {
        return;
    }
    const auto info = iColumnInfoList[static_cast<std::size_t>(iTrackedColumnIdx)];
    if (iTrackMode == TRACK_MOVE) {
        // The column order was already changed during the drag. What is left is to drop the
        // highlight and let the refreshes snap header and cells from the pointer to their laid-out
        // places.
        info->hilited = false;
        info->displayObject->setAlpha(1);
        refreshGraphics(REFRESH_ALL);
        for (const auto& row : list->get_displayRowList()) {
            if (auto cell = cellOf(row, iTrackedColumnIdx)) cell->setAlpha(1);
        }
        list->updateDisplayRowList();
    } else if (iTrackMode == TRACK_MOVESORT && info->hilited && info->column->get_canSort()) {
        // hilited is false if the pointer was last seen outside the header, so releasing there
        // cancels the sort.
        info->hilited = false;
        // A false result is handled as a further click on the current sort column: the direction
        // flips, and the rows are reordered before they are redrawn.
        if (!list->setSortColumn(info->column)) {
            info->column->set_sortDesc(!info->column->get_sortDesc());
            list->calculateRows();
            list->updateDisplayRowList();
            list->updateScroll();
            refreshGraphics(REFRESH_ALL);
        }
    }
}

// ---- cursor and tip ----

std::string NEBListControlBar::getCursorForPoint(const aeris::Point& point) {
    // Uses the same test as startMouseTracking(), so the cursor announces what a press would do.
    if (getSizeColumnForPoint(point) != -1) return CURSOR_SIZE;
    return NEBView::getCursorForPoint(point);
}

std::string NEBListControlBar::getToolTipForPoint(const aeris::Point& point) {
    const std::int32_t i = getColumnIdxForPoint(point);
    auto list = iListControl.lock();
    if (i < 0 || !list) return iToolTipText;
    const auto& columns = list->get_columnList();
    // The index comes from the bar's records, and the list's columns may have changed since those
    // were made.
    if (static_cast<std::size_t>(i) >= columns.size()) return iToolTipText;
    const std::string& tip = columns[static_cast<std::size_t>(i)]->get_toolTipText();
    return tip.empty() ? iToolTipText : tip;
}

}  // namespace neb
