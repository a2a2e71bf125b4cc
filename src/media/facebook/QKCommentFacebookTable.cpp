/*
 * Lays out, hit-tests and scrolls a table whose rows can differ in height, by asking the delegate
 * where each row starts. The delegate's row coordinates leave out the top offset and the scroll,
 * so the methods here add or subtract both when converting to view coordinates. Content size, hit
 * test and cell update fall back to the base table when the delegate can't answer for rows.
 */
#include "media/facebook/QKCommentFacebookTable.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/Sprite.h"

namespace media {

// Null when there is no delegate or it is of another type, so callers test the result before use.
QKCommentFacebookTableDelegate* QKCommentFacebookTable::rows() const {
    return dynamic_cast<QKCommentFacebookTableDelegate*>(iDelegate.get());
}

// Rounds up so that a partly filled last row counts: 7 cells in 2 columns give (7 + 1) / 2 = 4
// rows.
int QKCommentFacebookTable::get_pubRowCnt() const {
    const int columns = get_columnCount();
    return columns > 0 ? (iNumberOfCells + columns - 1) / columns : 0;
}

void QKCommentFacebookTable::startMouseTracking(const aeris::Point& start,
                                                const std::shared_ptr<neb::NEBEventMessage>& msg) {
    aeris::Value data = get_data();
    if (data.isMap()) {
        const aeris::Point scroll = get_scrollOffset();
        data.set("oldScroll", aeris::Value::map({{"x", scroll.x}, {"y", scroll.y}}));
    }
    ui::QKTableControl::startMouseTracking(start, msg);
}

void QKCommentFacebookTable::getContentSize(aeris::Value& size) {
    auto* delegate = rows();
    if (!delegate) return ui::QKTableControl::getContentSize(size);
    size.set("width", aeris::Value(get_width()));
    size.set("height", aeris::Value(delegate->tableControlContentHeight(*this) + iTopOffset));
}

int QKCommentFacebookTable::getCellIndexForPoint(const aeris::Point& point) {
    auto* delegate = rows();
    if (!delegate) return ui::QKTableControl::getCellIndexForPoint(point);
    const int columns = get_columnCount();
    if (columns <= 0 || get_colWidth() <= 0) return -1;
    const double y = point.y + get_scrollOffset().y - iTopOffset;
    const int row = delegate->tableControlRowForYCoord(*this, y);
    const int column = static_cast<int>(std::floor((point.x - iLeftOffset) / get_colWidth()));
    const double bottom = delegate->tableControlYCoordForRow(*this, row + 1);
    // The row after the hit one gives the bottom edge, so a point below the last row is refused
    // even if the delegate clamps its answer.
    if (row >= iNumberOfCells || column < 0 || y > bottom || y < 0 || column >= columns) return -1;
    const int index = column + row * columns;
    // Catches the empty places of a partial last row: with 7 cells in 2 columns, row 3, column 1
    // gives index 7, hence -1.
    return index >= 0 && index < iNumberOfCells ? index : -1;
}

void QKCommentFacebookTable::updateVisibleCells() {
    auto* delegate = rows();
    if (!delegate) return ui::QKTableControl::updateVisibleCells();
    if (iNumberOfCells < 1 || iRowInfos.empty() || !iCellSprite) return;
    const double scroll = get_scrollOffset().y;
    const int first = delegate->tableControlRowForYCoord(*this, scroll - iTopOffset);
    double y = delegate->tableControlYCoordForRow(*this, first) - scroll + iTopOffset;
    for (int i = 0; i < static_cast<int>(iRowInfos.size()); ++i) {
        // Once y reaches the view's height it stops advancing, so the remaining rows all fail this
        // test and are taken out of the sprite.
        const bool visible = i >= first && y < get_height();
        if (visible) updateRow(i);
        auto& info = iRowInfos[static_cast<std::size_t>(i)];
        if (info.inSprite != visible) {
            if (visible) iCellSprite->addChild(info.sprite);
            else if (info.sprite->parent() == iCellSprite) iCellSprite->removeChild(info.sprite);
            info.inSprite = visible;
        }
        if (visible) {
            info.sprite->setY(y);
            y = delegate->tableControlYCoordForRow(*this, i + 1) - scroll + iTopOffset;
        }
    }
    updateScrollBars();
}

void QKCommentFacebookTable::centerCellIndex(int index) {
    auto* delegate = rows();
    const int columns = get_columnCount();
    if (!delegate || columns <= 0) return;
    const int row = std::max(index, 0) / columns;
    const double rowTop = delegate->tableControlYCoordForRow(*this, row);
    const double top = rowTop + iTopOffset;
    const double h = delegate->tableControlYCoordForRow(*this, row + 1) - rowTop - iRowSpace;
    aeris::Point offset = get_scrollOffset();
    if (top - offset.y >= 0 && top + h - offset.y < get_height()) return;
    double next = static_cast<int>(top - (get_height() - h) / 2);
    // The upper limit keeps the top of a row taller than the view in sight: top 1000, row 800,
    // view 600 gives 1100, cut to 1000.
    next = std::min(std::max(next, 0.0), static_cast<double>(static_cast<int>(top)));
    offset.y = next;
    set_scrollOffset(offset);
    scrollContent();
}

}  // namespace media
