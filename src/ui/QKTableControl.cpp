/*
 * Shows a delegate's cells as a scrolling grid and builds cells for rows that come into view.
 * updateData asks for the count, lays out the row list and loads the visible rows through
 * updateRow, which takes a cell from the cache, the queue of used cells or a new one. A touch
 * feeds QKScrollObject, whose callback scrollFunction sets the offset and refreshes rows and
 * scroll bar. iTrackMode decides whether that touch ends as a scroll, a drag, a swipe or a tap,
 * and the last three are reported to the target. The scroll bar class shows its thumb on a scroll
 * and fades it out on its own.
 */
#include "ui/QKTableControl.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Event.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/core/XML.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "utils/QKScrollObject.h"

namespace ui {

AERIS_ARTWORK_USES("tableControlScrollBarClip");

// The sprite is made once and stays with the cell through reuse; clearing a cell empties the
// sprite instead of replacing it.
QKTableControlCell::QKTableControlCell()
    : iRefObject(aeris::Value::null()), iDisplayObject(std::make_shared<aeris::Sprite>()), iData(aeris::Value::map()) {}

// ---- scroll bar ----

void QKTableControlScrollBar::construct(const aeris::XML& xml) {
    NEBScrollBar::construct(xml);
    set_hasMask(true);
    iTransitionActive = false;
    // The listener gets a weak pointer, so the bar's own display object does not keep the bar
    // alive.
    std::weak_ptr<QKTableControlScrollBar> self = sharedAs<QKTableControlScrollBar>();
    iFrameListener = iDisplayObject->addEventListener(aeris::Event::ENTER_FRAME, self,
                                                      &QKTableControlScrollBar::enterFrameEvent);
    iTransitionStartTime = itransitionEndTime = aeris::getTimer();
}

void QKTableControlScrollBar::postCreate() { NEBScrollBar::postCreate(); }

void QKTableControlScrollBar::deleteView() {
    // Removed before the base class takes the view down, so no further frame event reaches the
    // bar.
    if (iDisplayObject) iDisplayObject->removeEventListener(iFrameListener);
    NEBScrollBar::deleteView();
}

void QKTableControlScrollBar::initGraphics() {
    iThemeData = aeris::Value::map();
    auto image = neb::NEBImageResource::loadImage("tableControlScrollBarClip");
    auto clip = image ? image->getMovieClip() : nullptr;
    if (!clip) return;
    clip->setMouseChildren(false);
    clip->setCacheAsBitmap(true);
    // The thumb starts invisible and appears with the first "scrolling" refresh.
    clip->setAlpha(0);
    iThemeData.set("clip", aeris::Value(clip));
    iDrawContainer->addChild(clip);
}

void QKTableControlScrollBar::deleteGraphics() {
    if (auto clip = thumb()) iDrawContainer->removeChild(clip);
    iThemeData = aeris::Value::null();
}

// The clip lives in the theme data alone. Null before initGraphics, after deleteGraphics or when
// the image did not load, and callers then skip the drawing.
std::shared_ptr<aeris::MovieClip> QKTableControlScrollBar::thumb() const {
    return iThemeData.isMap() ? iThemeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
}

void QKTableControlScrollBar::refreshGraphics(const std::string& kind) {
    if (kind != "scrolling") return;
    iTransitionActive = false;
    auto clip = thumb();
    if (!clip) return;
    const double v = iViewSize, c = iContentSize, s = iScrollValue;
    // The thumb's share of the track is the view's share of the content: view 400 and content 1600
    // give a length of 100. Content of 300 gives the full 400, and the thumb is hidden. Empty
    // content counts as a ratio of 1, which avoids dividing by zero.
    const double length = std::floor(v * std::min(c > 0 ? v / c : 1.0, 1.0));
    if (length < v) {
        // The scroll range is mapped onto the track left over beside the thumb: at scroll 600 of
        // 1200, half of the free 300 gives 150.
        const double position = std::floor(s / (c - v) * (v - length));
        clip->setAlpha(1);
        clip->setHeight(length);
        clip->setY(position);
        // A refresh restarts the wait, so the thumb stays opaque while scrolling goes on and fades
        // after the last move.
        iTransitionStartTime = aeris::getTimer();
        itransitionEndTime = iTransitionStartTime + cFadeWaitTime + FADE_TIME;
        iTransitionActive = true;
    } else {
        clip->setAlpha(0);
    }
}

void QKTableControlScrollBar::enterFrameEvent() {
    if (!iTransitionActive) return;
    const int now = aeris::getTimer();
    const int fadeStart = iTransitionStartTime + cFadeWaitTime;
    if (now - iTransitionStartTime <= cFadeWaitTime) return;
    const double x = static_cast<double>(now - fadeStart) / (itransitionEndTime - fadeStart);
    // x runs from 0 at the start of the fade past 1 at its end. The alpha is set before the flag
    // is dropped, so the last frame leaves the thumb fully transparent.
    if (auto clip = thumb()) clip->setAlpha(1 - x);
    if (x > 1) iTransitionActive = false;
}

// ---- table ----

QKTableControl::QKTableControl() : iLastClickTime(aeris::getTimer()) {}

void QKTableControl::readXML() { NEBControl::readXML(); }

// Keeps 40 pixels of the width free: 360 wide with columns of 100 gives 320 / 100, so 3. Zero
// means that no cell fits or that no column width is set, and callers have to handle it before
// they divide.
int QKTableControl::get_columnCount() const {
    const double colWidth = get_colWidth();
    if (colWidth <= 0) return 0;
    return std::max(0, static_cast<int>(std::floor((get_width() - 40) / colWidth)));
}

int QKTableControl::rowCount() const {
    const int columns = get_columnCount();
    if (columns <= 0) return 0;
    // Rounds up so that a partly filled last row counts: 10 cells in 3 columns make (10 + 2) / 3 =
    // 4 rows.
    return (iNumberOfCells + columns - 1) / columns;
}

void QKTableControl::postCreate() {
    NEBControl::postCreate();
    iDragTimer = std::make_shared<aeris::Timer>(DRAG_DELAY, 0);
    // The table owns the timer, so the listener holds the table weakly to avoid a cycle.
    std::weak_ptr<QKTableControl> self = sharedAs<QKTableControl>();
    iDragListener = iDragTimer->addEventListener(aeris::TimerEvent::TIMER, self, &QKTableControl::eventTimer);
    iCellSprite = std::make_shared<aeris::Sprite>();
    iCellSprite->setOpaqueBackground(BACKGROUND);
    iDrawContainer->addChild(iCellSprite);
    // A bar supplied beforehand is kept. Otherwise one is built from its tag and placed 5 pixels
    // from the right edge, with its height following the table.
    if (!get_vScrollBar()) {
        auto bar = std::dynamic_pointer_cast<QKTableControlScrollBar>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qktablecontrolscrollbar width='20'/>")));
        if (bar) {
            set_vScrollBar(bar);
            addSubview(bar);
            const double w = bar->get_width();
            bar->moveTo(get_width() - w - 5, 0);
            bar->sizeTo(w, get_height());
            bar->set_sizeBehaveX("right");
            bar->set_sizeBehaveY("scale");
        }
    }
}

void QKTableControl::setCellSize(int width, int height) {
    iCellWidth = width;
    iCellHeight = height;
    updateVisibleCellCount();
}

void QKTableControl::updateSize() { updateVisibleCellCount(); }

void QKTableControl::updateVisibleCellCount() {
    const int columns = get_columnCount();
    const double h = get_rowHeight();
    const int shown = h > 0 ? static_cast<int>(std::ceil(get_height() / h)) : 0;
    // One row is added because a scrolled view cuts a row at the top and another at the bottom.
    iVisibleCellCount = (shown + 1) * columns;
    // Centres the columns: 3 of 100 in a width of 360 leave 60, so the first starts at 30.
    iLeftOffset = static_cast<int>(std::floor((get_width() - columns * get_colWidth()) / 2));
}

int QKTableControl::getNumberOfCellsFromDataSource() {
    // Without a delegate the table is empty, and a negative answer counts as 0, so the row
    // arithmetic stays in range.
    return iDelegate ? std::max(0, iDelegate->tableControlNumberOfCells(*this)) : 0;
}

void QKTableControl::updateCellFromDataSource(int index, const QKTableControlCellPtr& cell) {
    if (iDelegate) iDelegate->tableControlCellForRowAtIndex(*this, index, iNumberOfCells, cell);
}

void QKTableControl::clearDisplayObject(const std::shared_ptr<aeris::Sprite>& sprite) {
    while (sprite->numChildren() > 0) sprite->removeChildAt(0);
    // A delegate may have faded the sprite; a reused cell has to start opaque.
    sprite->setAlpha(1);
}

void QKTableControl::clearCell(const QKTableControlCellPtr& cell) {
    clearDisplayObject(cell->get_displayObject());
    cell->set_refObject(aeris::Value::null());
}

// Refills a cell that is in the cache. For others there is nothing to do, because the delegate is
// asked when their row loads.
void QKTableControl::updateCell(int index) {
    if (index < 0 || index >= iNumberOfCells) return;
    auto found = iCellCache.find(index);
    if (found == iCellCache.end()) return;
    auto cell = found->second;
    clearCell(cell);
    updateCellFromDataSource(index, cell);
}

void QKTableControl::clearRowInfos() {
    for (auto& info : iRowInfos)
        if (auto parent = info.sprite->parent()) parent->removeChild(info.sprite);
}

// Makes a fresh, unloaded record per row. The old sprites have to leave their parent first, as the
// list holding them is about to be dropped.
void QKTableControl::setupRowInfos() {
    clearRowInfos();
    iRowInfos.clear();
    const int rows = rowCount();
    const int columns = get_columnCount();
    iRowInfos.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) iRowInfos.push_back({std::make_shared<aeris::Sprite>(), false, false, r * columns});
}

// Rebuilds everything from the delegate. Cells move to the queue for reuse, and the cache has to
// be empty before rows load, or updateRow would show old content under the same index.
void QKTableControl::updateData() {
    for (auto& [index, cell] : iCellCache) {
        auto sprite = cell->get_displayObject();
        if (auto parent = sprite->parent()) parent->removeChild(sprite);
        clearCell(cell);
        iCellQueue.push_back(cell);
    }
    iCellCache.clear();
    iLastStartIndex = -1;
    // The count comes before setupRowInfos, which derives the number of rows from it.
    iNumberOfCells = getNumberOfCellsFromDataSource();
    setupRowInfos();
    updateVisibleCellCount();
    updateVisibleCells();
    // A running scroll was started with the former content height and would keep to the old limits
    // without this update.
    if (utils::QKScrollObject::isScrolling(SCROLL_ID)) {
        auto size = aeris::Value::map();
        getContentSize(size);
        utils::QKScrollObject::updateContentSize(SCROLL_ID, size.get("height").asNumber());
        updateScrollBars();
    }
}

QKTableControl::Window QKTableControl::visibleWindow() const {
    const double h = get_rowHeight();
    // A row height of 0 yields an empty window instead of a division by zero.
    if (h <= 0) return {0, -1};
    const double y = get_scrollOffset().y;
    return {static_cast<int>(std::floor((y - TOP_OFFSET) / h)), static_cast<int>(std::ceil(get_height() / h))};
}

void QKTableControl::updateVisibleCells() {
    if (iNumberOfCells < 1 || iRowInfos.empty()) return;
    const auto window = visibleWindow();
    const double h = get_rowHeight();
    const double y = get_scrollOffset().y;
    // The offset cut down to whole rows. Together with the remainder taken off below, a row lands
    // at i * h - y: with h 100 and y 250, row 3 stands at 300 - 200 - 50 = 50, plus the top
    // offset.
    const double base = y >= 0 ? std::floor(y / h) * h : -(std::floor(-y / h) * h);
    // A window no larger than the rows on screen would unload rows still in view.
    const int m = iMaxLoadedRowCount == -1 ? -1 : std::max(iMaxLoadedRowCount, window.shown + 1);
    const int rows = static_cast<int>(iRowInfos.size());
    for (int i = 0; i < rows; ++i) {
        const bool visible = window.visible(i);
        // Keeps loaded rows within m of each other: with m 10, showing row 12 unloads row 2.
        // Scrolling back up, a row about to load unloads the one m below it. This precedes
        // updateRow so that the freed cells are in the queue when the new row needs them.
        if (m != -1 && visible) {
            if (i >= m) unloadRow(i - m);
            if (i < m && !iRowInfos[static_cast<std::size_t>(i)].loaded && i + m < rows &&
                iRowInfos[static_cast<std::size_t>(i + m)].loaded)
                unloadRow(i + m);
        }
        if (visible) updateRow(i);
        auto& info = iRowInfos[static_cast<std::size_t>(i)];
        // Sprites are attached or detached when their visibility changes, not on each scroll step.
        if (info.inSprite != visible) {
            if (visible)
                iCellSprite->addChild(info.sprite);
            else if (info.sprite->parent() == iCellSprite)
                iCellSprite->removeChild(info.sprite);
            info.inSprite = visible;
        }
        if (visible) info.sprite->setY(std::floor(i * h - base) - std::floor(std::fmod(y, h)) + iTopOffset);
    }
}

void QKTableControl::updateRow(int row) {
    if (row < 0 || row >= static_cast<int>(iRowInfos.size())) return;
    auto& info = iRowInfos[static_cast<std::size_t>(row)];
    if (info.loaded) return;
    // Marked before the delegate is asked, so a call that comes back here for the same row returns
    // at once.
    info.loaded = true;
    const int columns = get_columnCount();
    const double colWidth = get_colWidth();
    for (int j = 0; j < columns; ++j) {
        const int index = info.startIdx + j;
        // The last row may have fewer cells than columns; the places beyond the count stay empty.
        if (index < 0 || index >= iNumberOfCells) continue;
        QKTableControlCellPtr cell;
        auto found = iCellCache.find(index);
        if (found != iCellCache.end()) {
            cell = found->second;
        } else {
            if (!iCellQueue.empty()) {
                // Cells are cleared before they enter the queue, so the delegate gets an empty one
                // here just as with a new cell.
                cell = iCellQueue.back();
                iCellQueue.pop_back();
            } else {
                cell = std::make_shared<QKTableControlCell>();
            }
            updateCellFromDataSource(index, cell);
            iCellCache[index] = cell;
        }
        auto sprite = cell->get_displayObject();
        // Centres the cell in its column: a 90 pixel cell in a 100 pixel column moves 5 to the
        // right.
        sprite->setX(iLeftOffset + j * colWidth + (static_cast<int>(colWidth - iCellWidth) >> 1));
        sprite->setY(0);
        info.sprite->addChild(sprite);
    }
}

// Returns a row's cells to the queue. The row is loaded again, with the delegate asked anew, when
// it next comes into view.
void QKTableControl::unloadRow(int row) {
    if (iRowInfos.empty() || row < 0 || row >= static_cast<int>(iRowInfos.size())) return;
    auto& info = iRowInfos[static_cast<std::size_t>(row)];
    if (!info.loaded) return;
    const int columns = get_columnCount();
    for (int j = 0; j < columns; ++j) {
        const int index = info.startIdx + j;
        if (index < 0 || index >= iNumberOfCells) continue;
        auto found = iCellCache.find(index);
        if (found == iCellCache.end()) continue;
        auto cell = found->second;
        // The delegate is told while the cell still has its content and refObject, since clearCell
        // below drops both.
        if (iDelegate) iDelegate->tableControlClearCellAtIndex(*this, index, iNumberOfCells, cell);
        if (info.sprite->parent() == iCellSprite) {
            iCellSprite->removeChild(info.sprite);
            info.inSprite = false;
        }
        iCellCache.erase(found);
        clearCell(cell);
        iCellQueue.push_back(cell);
    }
    info.loaded = false;
}

void QKTableControl::getContentSize(aeris::Value& size) {
    size.set("width", aeris::Value(get_width()));
    // Includes the space above the first row, which updateScrollBars takes off again for the bar.
    size.set("height", aeris::Value(rowCount() * get_rowHeight() + iTopOffset));
}

void QKTableControl::scrollContent() {
    auto size = aeris::Value::map();
    getContentSize(size);
    const double contentHeight = size.get("height").asNumber();
    auto offset = get_scrollOffset();
    // Pulls the offset back when the view reaches past the content's end: content 1000, view 400
    // and offset 700 give 600. Content shorter than the view gives 0.
    if (get_height() > contentHeight - offset.y) offset.y = std::max(contentHeight - get_height(), 0.0);
    offset.y = std::max(offset.y, 0.0);
    set_scrollOffset(offset);
    updateVisibleCells();
}

std::vector<aeris::Value> QKTableControl::getVisibleRefObjectList() {
    std::vector<aeris::Value> list;
    if (iNumberOfCells < 1) return list;
    const auto window = visibleWindow();
    const int columns = get_columnCount();
    // Starts at row 0 at the earliest, because the window's first row is negative while the
    // content is pulled below its top.
    for (int row = std::max(window.first, 0); row < window.first + window.shown + 1; ++row) {
        if (row >= static_cast<int>(iRowInfos.size())) break;
        for (int j = 0; j < columns; ++j) {
            const int index = iRowInfos[static_cast<std::size_t>(row)].startIdx + j;
            if (index < 0 || index >= iNumberOfCells) continue;
            auto found = iCellCache.find(index);
            if (found != iCellCache.end() && !found->second->get_refObject().isNullOrUndefined())
                list.push_back(found->second->get_refObject());
        }
    }
    return list;
}

// Gives the scroll offset that centres the cell's row, or NOT_NEEDED when the row is already fully
// in view. It computes the offset and does not scroll.
int QKTableControl::getYScrollToCenterCellIndex(int index) {
    const int columns = get_columnCount();
    if (columns <= 0) return NOT_NEEDED;  // nothing is shown, so nothing to bring into view
    const int row = std::max(index, 0) / columns;
    const double y = get_scrollOffset().y;
    const double top = row * get_rowHeight() + iTopOffset;
    const double cellHeight = get_rowHeight() - iRowSpace;
    if (top - y >= 0 && top + cellHeight - y < get_height()) return NOT_NEEDED;
    // Row 8 of height 100 with a row space of 10, no top offset and a view of 400: 800 - (400 -
    // 90) / 2 = 645.
    int centre = static_cast<int>(top - (get_height() - cellHeight) / 2);
    centre = std::max(centre, 0);
    // Applies to a cell taller than the view: centring would hide its top edge, so the view starts
    // at that edge.
    if (centre > top) centre = static_cast<int>(top);
    return centre;
}

int QKTableControl::getCellIndexForPoint(const aeris::Point& point) {
    const int columns = get_columnCount();
    if (columns <= 0 || get_rowHeight() <= 0) return -1;
    const int row = static_cast<int>(std::floor((point.y + get_scrollOffset().y - iTopOffset) / get_rowHeight()));
    // Rounded down, not toward zero: a point left of the first column, x 20 with an offset of 30,
    // has to give column -1 and be refused, where truncation would give column 0.
    const int col = static_cast<int>(std::floor((point.x - iLeftOffset) / get_colWidth()));
    if (col < 0 || col >= columns || row < 0) return -1;
    const int index = col + row * columns;
    return index >= 0 && index < iNumberOfCells ? index : -1;
}

void QKTableControl::resizeView(double width, double height) {
    NEBControl::resizeView(width, height);
    auto delegate = iDelegate;
    // With the delegate taken away, the first updateData empties the table and queues its cells;
    // the second lays them out anew for the column count of the new width.
    iDelegate = nullptr;
    updateData();
    iDelegate = delegate;
    updateData();
}

// Cells are drawn in their own sprites by the delegate, so new content comes through updateCell or
// updateData instead.
void QKTableControl::refreshGraphics(const std::string&) {}

void QKTableControl::deleteView() {
    // Scroll and timer end first, so neither calls into a table that is being taken down.
    stopScrolling();
    if (iDragTimer) {
        iDragTimer->stop();
        iDragTimer->removeEventListener(iDragListener);
        iDragTimer = nullptr;
    }
    for (auto& [index, cell] : iCellCache) clearCell(cell);
    // Cells are either in the cache or in the queue, so both are cleared to let go of the
    // refObjects.
    for (auto& cell : iCellQueue) clearCell(cell);
    clearRowInfos();
    NEBControl::deleteView();
}

// ---- touch ----

aeris::Point QKTableControl::toGlobal(const aeris::Point& local) const { return iDisplayObject->localToGlobal(local); }

void QKTableControl::stopDragTimer() {
    if (iDragTimer && iDragTimer->running()) iDragTimer->stop();
}

void QKTableControl::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    iTrackMode = TRACK_MODE_NONE;
    if (!get_enabled()) return;
    iLastClickTime = aeris::getTimer();
    // Point and message are kept for eventTimer, which starts a drag without a touch event of its
    // own.
    iLastStartMousePoint = point;
    iLastEventMessage = msg;
    iDragStarted = false;
    iOldScroll = get_scrollOffset();
    auto size = aeris::Value::map();
    getContentSize(size);
    std::weak_ptr<QKTableControl> self = sharedAs<QKTableControl>();
    // The scroll object counts the content's position, the negative of the offset: an offset of
    // 120 goes in as -120, and scrollFunction turns the sign back. It starts with the touch,
    // before it is known to be a scroll; endMouseTracking cancels it otherwise.
    utils::QKScrollObject::startScroll(SCROLL_ID, -get_scrollOffset().y, point.y, size.get("height").asNumber(),
                                       get_height(), [self](double value, const std::string& id) {
                                           if (auto table = self.lock()) table->scrollFunction(value, id);
                                       });
    if (iCanDrag && iDragTimer) {
        iDragTimer->reset();
        iDragTimer->start();
    }
}

void QKTableControl::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                          const aeris::Point&, bool moved,
                                          const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!get_enabled()) return;
    // Past 5 pixels up or down the touch becomes a scroll for good. Because the test needs
    // TRACK_MODE_NONE, a drag that has begun cannot turn into one.
    if (iTrackMode == TRACK_MODE_NONE && moved && std::abs(current.y - start.y) > 5) iTrackMode = TRACK_MODE_SCROLL;
    if (iTrackMode == TRACK_MODE_SCROLL) {
        stopDragTimer();
        if (moved) {
            auto offset = get_scrollOffset();
            offset.y = std::floor(iOldScroll.y + start.y - current.y);
            set_scrollOffset(offset);
            utils::QKScrollObject::currentScroll(SCROLL_ID, current.y);
        }
    } else if (iTrackMode == TRACK_MODE_DRAG) {
        stopDragTimer();
        // The cell is the one where the touch began, not the one under the finger. Moves are sent
        // when the target accepted the drag's start.
        const int index = getCellIndexForPoint(start);
        if (index >= 0 && iDragStarted) sendDrag(SELECTOR_DRAG_CURRENT, current, msg, index, false);
    }
}

// Runs when the touch outlasted DRAG_DELAY without turning into a scroll, since a scroll stops the
// timer. The mode changes even where there is no cell, so such a touch no longer ends as a tap.
void QKTableControl::eventTimer() {
    iTrackMode = TRACK_MODE_DRAG;
    const int index = getCellIndexForPoint(iLastStartMousePoint);
    if (index >= 0) sendDrag(SELECTOR_DRAG_START, iLastStartMousePoint, iLastEventMessage, index, true);
    stopDragTimer();
}

void QKTableControl::endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point&,
                                      const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!get_enabled()) return;
    // A real scroll is handed its end point so that it can finish; a tap or drag drops the scroll
    // opened at the start of the touch.
    if (iTrackMode == TRACK_MODE_SCROLL && utils::QKScrollObject::isScrolling(SCROLL_ID))
        utils::QKScrollObject::endScroll(SCROLL_ID, end.y);
    else
        utils::QKScrollObject::cancelScroll(SCROLL_ID);
    stopDragTimer();
    if (iTrackMode == TRACK_MODE_DRAG) {
        const int index = getCellIndexForPoint(start);
        if (index >= 0) sendDrag(SELECTOR_DRAG_END, end, msg, index, false);
        iDragStarted = false;
        return;
    }
    if (end.x < 0 || end.y < 0 || end.x >= get_width() || end.y >= get_height()) return;
    // Tested before the tap, so a sideways stroke picks no cell: 100 across and 10 down is a
    // swipe, 100 across and 30 down is not.
    if (std::abs(end.x - start.x) > 80 && std::abs(end.y - start.y) < 20) {
        neb::NEBControlMessage::send(iTarget, SELECTOR_SWIPE_LEFT, sharedAs<QKTableControl>(),
                                     neb::NEBControlMessage::STATE_NONE);
    } else if (iTrackMode == TRACK_MODE_NONE) {
        const int index = getCellIndexForPoint(end);
        if (index >= 0) trackCell(index, toGlobal(end));
    }
}

void QKTableControl::trackCell(int index, const aeris::Point& globalPoint) {
    if (!get_enabled() || !iTarget) return;
    auto message = neb::NEBControlMessage::createMessage(get_selector(), sharedAs<QKTableControl>(), false,
                                                         neb::NEBControlMessage::STATE_NONE);
    auto data = message->get_data();
    data.set("cellIndex", aeris::Value(index));
    data.set("globalTouchPoint", aeris::Value::map({{"x", aeris::Value(globalPoint.x)}, {"y", aeris::Value(globalPoint.y)}}));
    auto found = iCellCache.find(index);
    // A cell whose row is not loaded has no refObject to pass on, so the receiver has to rely on
    // cellIndex.
    if (found != iCellCache.end()) data.set("refObject", found->second->get_refObject());
    iTarget->takeMessage(message);
    neb::NEBControlMessage::releaseMessage(message);
}

void QKTableControl::sendDrag(const std::string& selector, const aeris::Point& local,
                              const std::shared_ptr<neb::NEBEventMessage>& msg, int index, bool storeAnswer) {
    if (!iTarget) {
        // With nobody to accept the drag it counts as refused, and no moves follow.
        if (storeAnswer) iDragStarted = false;
        return;
    }
    auto message = std::make_shared<neb::NEBControlMessage>(selector, sharedAs<QKTableControl>(), false,
                                                            neb::NEBControlMessage::STATE_NONE);
    const auto global = toGlobal(local);
    auto data = aeris::Value::map({{"globalCurrentPoint",
                                    aeris::Value::map({{"x", aeris::Value(global.x)}, {"y", aeris::Value(global.y)}})},
                                   {"cellIndex", aeris::Value(index)}});
    if (msg) data.set("eventMsg", aeris::Value(msg));
    auto found = iCellCache.find(index);
    if (found != iCellCache.end()) data.set("refObject", found->second->get_refObject());
    message->set_data(data);
    const bool answer = iTarget->takeMessage(message);
    // The answer to the start message alone decides whether the drag goes on; answers to later
    // messages are ignored.
    if (storeAnswer) iDragStarted = answer;
}

void QKTableControl::stopScrolling() {
    if (utils::QKScrollObject::isScrolling(SCROLL_ID)) utils::QKScrollObject::cancelScroll(SCROLL_ID);
}

void QKTableControl::scrollFunction(double value, const std::string&) {
    auto offset = get_scrollOffset();
    // Rounded to whole pixels and negated: -120.5 becomes an offset of 121, and a content pulled
    // 30 below its top gives -30.
    offset.y = -std::floor(value);
    set_scrollOffset(offset);
    updateVisibleCells();
    updateScrollBars();
}

void QKTableControl::updateScrollBars() {
    auto bar = get_vScrollBar();
    // The resize further down can run resizeView and updateData, which calls this method again
    // during a scroll; the flag ends that loop.
    if ((!bar && !get_hScrollBar()) || iInsideUpdateScrollBars) return;
    iInsideUpdateScrollBars = true;
    auto size = aeris::Value::map();
    getContentSize(size);
    if (auto scrollBar = std::dynamic_pointer_cast<neb::NEBScrollBar>(bar)) {
        scrollBar->set_contentSize(size.get("height").asNumber() - iTopOffset);
        scrollBar->set_viewSize(get_height());
        scrollBar->set_scrollValue(get_scrollOffset().y);
        if (scrollBar->get_id().find("autoVisible") != std::string::npos) {
            const bool show = scrollBar->get_contentSize() > scrollBar->get_viewSize();
            // The table's width changes by 18 pixels when the bar appears or goes, and not on each
            // update, or the table would shrink with each scroll step.
            if (scrollBar->get_visible() != show) {
                scrollBar->set_visible(show);
                // The right frame edge is dropped while the bar is shown and restored when it
                // hides; a table without a frame stays without one.
                if (get_drawFrame() != 0)
                    set_drawFrame(show ? (get_drawFrame() & (0xFFFF & ~FRAME_RIGHT)) : (get_drawFrame() | FRAME_RIGHT));
                if (auto h = get_hScrollBar()) h->sizeTo(h->get_width(), h->get_height() + (show ? -18 : 18));
                sizeTo(get_width() + (show ? -18 : 18), get_height());
            }
        }
        // Comes after the three values are set, because the bar computes its thumb from them and
        // reacts to this kind alone.
        scrollBar->refreshGraphics("scrolling");
    }
    iInsideUpdateScrollBars = false;
}

}  // namespace ui
