/*
 * Lays items out as a vertically scrolled grid and keeps only the nodes of rows in view attached,
 * asking a delegate to set up and fill them. Scrolling, the wheel, resizing and zoom changes all
 * end in refreshItemsWithOptions, which places, attaches, fills and detaches nodes. Methods that
 * add or remove items raise iItemsGeneration, by which the refresh knows whether its recorded band
 * of indexes still holds. A press becomes an item drag after a hold, a swipe, a scroll or a
 * selection, depending on how the pointer moves; flags in iData and iDragging carry that choice
 * from one mouse call to the next. iScrollOffset.y grows downwards, while the scroller's offsets
 * are its negative.
 */
#include "ui/QKATableControl.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "aeris/core/Conversions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/core/XML.h"
#include "ui/QKAScrollObject.h"
#include "utils/QKRuntime.h"

namespace ui {

QKATableControl::QKATableControl() : iScrollObject(std::make_shared<QKAScrollObject>(MAX_SPEED)) {}

QKATableControl::~QKATableControl() {
    iScrollObject->stopTimer();
    if (iDragTimer) {
        iDragTimer->stop();
        iDragTimer->removeEventListener(iDragListener);
    }
}

void QKATableControl::readXML() {
    QKAControl::readXML();
    const struct {
        const char* name;
        double* field;
    } attributes[] = {{"itemWidth", &iItemWidth},         {"itemHeight", &iItemHeight},
                      {"itemTopOffset", &iItemTopOffset}, {"itemLeftOffset", &iItemLeftOffset},
                      {"itemSpace", &iItemSpace},         {"rowLeftOffsetRelative", &iRowLeftOffsetRelative}};
    // An attribute that is absent leaves its field as it was.
    for (const auto& a : attributes)
        if (iXML.hasAttribute(a.name)) *a.field = aeris::toNumber(iXML.attribute(a.name));
}

// ---- geometry ----

int QKATableControl::getRowCount() const {
    // Counts columns, not rows. Width 320, left offset 10, items of 100 and space 10: two take 20
    // + 200 + 10 = 230, three would take 340, so the result is 2. It is 0 when not even one fits.
    // Item width plus space must be above 0, or the loop cannot advance.
    int cols = 0;
    while (2 * iItemLeftOffset + (cols + 1) * iItemWidth + cols * iItemSpace <= iWidth) ++cols;
    return cols;
}

// At least 1, so that a grid narrower than one item still has a column to divide by.
int QKATableControl::layoutColumns() const { return std::max(1, getRowCount()); }

// Centres the columns: width 320 with two items of 100 and space 10 starts at (320 − 200 − 10) / 2
// = 55.
double QKATableControl::columnOrigin() const {
    const int cols = layoutColumns();
    return (iWidth - cols * iItemWidth - (cols - 1) * iItemSpace) / 2;
}

void QKATableControl::getContentSize(neb::Value& size) {
    // A partly filled last row counts in full: 7 items in 2 columns make 4 rows, with 3 spaces
    // between them.
    const double rows = std::ceil(double(iItemObjects.size()) / layoutColumns());
    size.set("width", iWidth);
    size.set("height", 2 * iItemTopOffset + rows * iItemHeight + (rows - 1) * iItemSpace);
}

// Column in x, row in y: index 5 in 2 columns gives (1, 2). columns must not be 0.
aeris::Point QKATableControl::getPositionForTileIndex(int index, int columns) {
    const int column = index % columns;
    return aeris::Point(column, (index - column) / columns);
}

// In interface units and computed from the left offsets, not from columnOrigin() or the node's
// actual place. The first argument is ignored.
aeris::Point QKATableControl::getPosition(int, int index) const {
    const aeris::Point tile = getPositionForTileIndex(index, layoutColumns());
    return aeris::Point(iItemLeftOffset + iRowLeftOffsetRelative + tile.x * (iItemWidth + iItemSpace),
                        iItemTopOffset - iScrollOffset.y + tile.y * (iItemHeight + iItemSpace));
}

// Reads the node's own coordinates, which the default layout has already multiplied by the zoom
// factor. They are as fresh as the last refresh that visited the item.
std::optional<aeris::Point> QKATableControl::getPositionForIndex(int index) const {
    if (index < 0 || std::size_t(index) >= iItemObjects.size()) return std::nullopt;
    const auto& node = iItemObjects[std::size_t(index)]->displayObject3D;
    if (!node) return std::nullopt;
    return aeris::Point(node->get_x(), node->get_y());
}

// Works from the scroll offset alone: at 250 with a row pitch of 100 and 3 columns, row 2 gives
// index 6. An offset above the start counts as row 0.
int QKATableControl::getIndexOfFirstVisibleItem() const {
    if (iItemObjects.empty()) return -1;
    const double row = std::max(0.0, std::floor(iScrollOffset.y / (iItemHeight + iItemSpace)));
    return int(row) * getRowCount();
}

// Items scrolled out of view keep their fill flag, so the one found need not be visible.
int QKATableControl::getIndexOfFirstFilledItem() const {
    for (std::size_t i = 0; i < iItemObjects.size(); ++i)
        if (iItemObjects[i]->fill) return int(i);
    return -1;
}

int QKATableControl::getIndexOfLatestFilledItem() const {
    for (std::size_t i = iItemObjects.size(); i > 0; --i)
        if (iItemObjects[i - 1]->fill) return int(i - 1);
    return -1;
}

// Walks the grid with the same additions as the refresh. The comparisons are strict, so a point on
// an item's edge or in a gap hits nothing. Places given by a positioning strategy are not
// considered.
int QKATableControl::getItemIdxForPoint(const aeris::Point& p) const {
    const int cols = layoutColumns();
    const double x0 = columnOrigin();
    double x = x0, y = iItemTopOffset - iScrollOffset.y;
    int column = 0;
    for (std::size_t i = 0; i < iItemObjects.size(); ++i) {
        if (x < p.x && p.x < x + iItemWidth && y < p.y && p.y < y + iItemHeight) return int(i);
        if (++column != cols) {
            x += iItemWidth + iItemSpace;
        } else {
            x = x0;
            y += iItemHeight + iItemSpace;
            column = 0;
        }
    }
    return -1;
}

// The node stands in zoomed units and the point in interface units: at zoom 2, a node at x 110 and
// a point at 80 give 80 − 55 = 25.
aeris::Point QKATableControl::getLocalPointForItem(const QKATableItem& item, const aeris::Point& point) const {
    const double zoom = utils::QKRuntime::zoomFactor();
    const auto& node = item.displayObject3D;
    if (!node) return point;
    return aeris::Point(point.x - std::floor(node->get_x() / zoom), point.y - std::floor(node->get_y() / zoom));
}

// ---- items ----

std::shared_ptr<QKATableItem> QKATableControl::createItemObject() const {
    auto item = std::make_shared<QKATableItem>();
    item->displayObject3D = neb::NEBObject::create<neb::NEBDisplayObject3D>();
    return item;
}

// New items are not shown until the next refresh. With an index they go in one after another from
// there, and an index past the end appends.
void QKATableControl::addItems(int count, int index) {
    ++iItemsGeneration;
    for (int c = 0; c < count; ++c) {
        auto item = createItemObject();
        if (count == 1) item->displayObject3D->set_id("1");
        if (index == -1)
            iItemObjects.push_back(item);
        else
            iItemObjects.insert(iItemObjects.begin() + std::min<std::ptrdiff_t>(index + c, iItemObjects.size()), item);
    }
}

void QKATableControl::removeItem(int index) {
    if (index < 0 || std::size_t(index) >= iItemObjects.size()) return;
    auto item = iItemObjects[std::size_t(index)];
    ++iItemsGeneration;
    // The delegate may alter the list during this call, so the item is looked up again by identity
    // before it is erased; the index could name another by then.
    clearItemObject(*item, index, int(iItemObjects.size()));
    auto it = std::find(iItemObjects.begin(), iItemObjects.end(), item);
    if (it != iItemObjects.end()) iItemObjects.erase(it);
}

// Leaves the node and its content in place; only the flags change, so a later refresh calls the
// delegate again.
void QKATableControl::invalidateItem(int index) {
    if (index < 0 || std::size_t(index) >= iItemObjects.size()) return;
    iItemObjects[std::size_t(index)]->setup = false;
    iItemObjects[std::size_t(index)]->fill = false;
}

// The delegate is told first, while the node still exists, and only about an item it has set up or
// filled. A null displayObject3D afterwards marks the item as cleared.
void QKATableControl::clearItemObject(QKATableItem& item, int index, int count) {
    auto node = item.displayObject3D;
    if (item.setup || item.fill) {
        if (auto delegate = get_delegate()) delegate->tableControlClearItemAtIndex(*this, index, count, node);
    }
    if (node) node->release();
    item.displayObject3D = nullptr;
}

void QKATableControl::clearItems() {
    ++iItemsGeneration;
    // Moved out before the delegate is called: it sees an empty list, and items it adds meanwhile
    // do not disturb the loop.
    const auto items = std::move(iItemObjects);
    iItemObjects.clear();
    for (std::size_t i = 0; i < items.size(); ++i) clearItemObject(*items[i], int(i), int(items.size()));
}

// ---- layout ----

void QKATableControl::updateItemObjectPosition(QKATableItem&, const neb::NEBDisplayObject3DPtr& node, int index,
                                               double x, double y) {
    // A strategy receives interface units and does the placing itself. Otherwise the place is
    // zoomed and rounded down to whole units: 33.5 at zoom 1.5 is 50.25, so 50.
    if (auto strategy = get_displayObjectPositioningStrategy()) {
        strategy->updatePositionForItem(*this, index, node, aeris::Point(x, y));
        return;
    }
    const double zoom = utils::QKRuntime::zoomFactor();
    node->set_x(std::floor(x * zoom));
    node->set_y(std::floor(y * zoom));
}

void QKATableControl::refreshItems(bool onlyFill, bool loadAll) {
    auto& options = acquireDefaultRefreshOptions();
    options.onlyFill = onlyFill;
    options.loadAll = loadAll;
    refreshItemsWithOptions(options);
}

// Finds the rows in view, merges them with the band attached last time into at most two index
// spans, then visits these items.
void QKATableControl::refreshItemsWithOptions(const QKATableControlRefreshOptions& options) {
    const int n = int(iItemObjects.size());
    const int cols = layoutColumns();
    const int rows = (n + cols - 1) / cols;
    const double x0 = columnOrigin();
    // While the content moves fast, items are set up but not filled; a refresh at lower speed
    // fills them.
    const bool slow = std::abs(iScrollObject->get_speed()) < FILL_SPEED_LIMIT;
    auto delegate = get_delegate();
    const std::uint64_t generation = iItemsGeneration;

    // Row tops by the same additions as always, so that cells land on the same pixels; the
    // rows in view bound the items to visit, with those attached by the last refresh (to
    // take them off). A grid of thousands of items then costs per frame what its band does.
    iRowTops.resize(std::size_t(rows));
    // firstRow == rows means that no row in view has been found yet. loadAll adds the rows below
    // the view, not those above it.
    int firstRow = rows, endRow = rows;
    double top = iItemTopOffset - iScrollOffset.y;
    for (int r = 0; r < rows; ++r) {
        iRowTops[std::size_t(r)] = top;
        const double bottom = top + iItemHeight + iItemSpace;
        if (bottom > 0 && (top < iHeight || options.loadAll)) {
            if (firstRow == rows) firstRow = r;
            endRow = r + 1;
        }
        top = bottom;
    }
    // With height 400, pitch 100, scroll offset 250, no top offset and 3 columns, rows 2 to 6 are
    // in view, so items 6 up to but not including 21. The last row may be short, hence the limit
    // n.
    const int viewBegin = std::min(n, firstRow * cols), viewEnd = std::min(n, endRow * cols);
    // A positioning strategy is told of every item, and a band recorded before the items
    // changed no longer names the attached ones: then every item is visited.
    const bool everything = get_displayObjectPositioningStrategy() || iBandGeneration != generation;
    std::pair<int, int> spans[2] = {{0, n}, {0, 0}};
    if (!everything) {
        const int bandBegin = std::min(iBandBegin, n), bandEnd = std::min(iBandEnd, n);
        if (bandBegin >= bandEnd) {
            spans[0] = {viewBegin, viewEnd};
        } else if (viewBegin >= viewEnd) {
            // Nothing is in view; the old band is visited just to detach its nodes.
            spans[0] = {bandBegin, bandEnd};
        } else if (bandEnd < viewBegin || viewEnd < bandBegin) {
            // After a jump from items 0–12 to 60–72 the two ranges stay apart, so those between
            // are not visited.
            spans[0] = {std::min(bandBegin, viewBegin), std::min(bandEnd, viewEnd)};
            spans[1] = {std::max(bandBegin, viewBegin), std::max(bandEnd, viewEnd)};
        } else {
            // Overlapping or touching ranges become one: 6–21 and 9–24 give 6–24.
            spans[0] = {std::min(bandBegin, viewBegin), std::max(bandEnd, viewEnd)};
        }
    }
    // The delegate may change the items while it is called.
    std::vector<std::pair<int, std::shared_ptr<QKATableItem>>> visits;
    for (const auto& [begin, end] : spans)
        for (int i = begin; i < end; ++i) visits.emplace_back(i, iItemObjects[std::size_t(i)]);

    for (const auto& [i, shared] : visits) {
        QKATableItem& item = *shared;
        const int row = i / cols, column = i % cols;
        const double y = iRowTops[std::size_t(row)];
        double x = x0;
        for (int c = 0; c < column; ++c) x += iItemWidth + iItemSpace;
        const double bottom = y + iItemHeight + iItemSpace;
        // An item cleared by a delegate call earlier in this loop has no node left and is skipped.
        if (auto node = item.displayObject3D) {
            updateItemObjectPosition(item, node, i, x, y);
            const bool visible = bottom > 0 && (y < iHeight || options.loadAll);
            const bool attached = node->get_parent() != nullptr;
            if (visible) {
                if (!attached) iDrawContainer3D->addChild(node);
                if (options.forceRefresh)
                    while (!node->get_children().empty()) node->removeChildAt(0);
                // A filled item whose node has lost its children counts as new and goes through
                // setup and fill again.
                if (item.setup && item.fill && node->get_children().empty()) item.setup = item.fill = false;
                if (delegate) {
                    if (!item.setup || options.forceRefresh) {
                        item.setup = true;
                        delegate->tableControlSetupItemAtIndex(*this, i, n, node);
                    }
                    // onlyFill holds the fill back, as does a fast glide; forceRefresh fills in
                    // either case.
                    if (options.forceRefresh || (!options.onlyFill && slow && !item.fill)) {
                        item.fill = true;
                        delegate->tableControlFillItemAtIndex(*this, i, n, node);
                    }
                }
            } else if (attached) {
                // The flags and the node's content stay, so an item scrolled back into view needs
                // no delegate call unless it was invalidated or emptied.
                node->removeFromParent();
            }
        }
    }
    // If a delegate call changed the items, the band is not recorded; the generations then differ
    // and the next refresh visits every item.
    if (iItemsGeneration == generation) {
        iBandGeneration = generation;
        iBandBegin = viewBegin;
        iBandEnd = viewEnd;
    }
}

void QKATableControl::checkScrollPosition() {
    const int cols = layoutColumns();
    const double n = double(iItemObjects.size());
    // With at most one row, or no items, the grid goes back to the top.
    if (cols >= n) {
        iScrollOffset.y = 0;
        refreshItems(false, false);
        return;
    }
    // The row count is not rounded here: 7 items in 2 columns at a pitch of 100 allow 350. Within
    // the limit nothing is refreshed.
    const double limit = n / cols * (iItemHeight + iItemSpace);
    if (iScrollOffset.y > limit) {
        iScrollOffset.y = limit;
        refreshItems(false, false);
    }
}

void QKATableControl::sizeTo(double width, double height) {
    NEBView::sizeTo(width, height);
    refreshItems(false, false);
}

void QKATableControl::zoomChanged() {
    QKAControl::zoomChanged();
    // Items out of view lose their flags as well, so each is made anew for the new zoom factor
    // when it next appears.
    for (std::size_t i = 0; i < iItemObjects.size(); ++i) invalidateItem(int(i));
    refreshItems(false, false);
}

void QKATableControl::deleteGraphics() {
    // The glide ends first, so that no frame refreshes the grid while its items are being cleared.
    iScrollObject->stopTimer();
    clearItems();
    QKAControl::deleteGraphics();
}

// ---- scrolling ----

void QKATableControl::scrollFunction(double offset, QKAScrollObject& scroller) {
    // Reports from another scroller are ignored. Offset −120.4 becomes 120; a drag beyond the
    // start, offset 20, becomes −20.
    if (&scroller != iScrollObject.get()) return;
    iScrollOffset.y = std::floor(-offset);
    refreshItems(false, false);
}

// Does not refresh; the nodes keep their places until something else does.
void QKATableControl::resetScroll() {
    iScrollObject->stopTimer();
    iScrollOffset = aeris::Point(0, 0);
}

void QKATableControl::cancelScroll() { iScrollObject->stopTimer(); }

bool QKATableControl::flag(const char* name) const { return iData.isMap() && iData.get(name).asBool(); }

void QKATableControl::setFlag(const char* name, bool value) {
    if (!iData.isMap()) iData = neb::Value::map();
    iData.set(name, value);
}

std::shared_ptr<QKATableControlDragDelegate> QKATableControl::dragDelegate() const {
    return std::dynamic_pointer_cast<QKATableControlDragDelegate>(get_delegate());
}

aeris::Point QKATableControl::toGlobal(const aeris::Point& local) const {
    return iDisplayObject ? iDisplayObject->localToGlobal(local) : local;
}

void QKATableControl::stopDragTimer() {
    if (iDragTimer && iDragTimer->running()) iDragTimer->stop();
}

// The pointer has rested long enough. The delegate's answer decides whether this press is a drag;
// if it is, later moves go to the delegate instead of the scroller.
void QKATableControl::dragTimerFired() {
    stopDragTimer();
    auto delegate = dragDelegate();
    const int index = getItemIdxForPoint(iPressPoint);
    if (!delegate || index == -1 || flag("mouseMoved") || flag("swiped")) return;
    iDragging = delegate->tableControlDragStartAtIndex(*this, index, toGlobal(iPressPoint), iPressEvent);
}

void QKATableControl::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!get_enabled()) return;
    for (const char* name : {"mouseMoved", "startScroll", "swiped"}) setFlag(name, false);
    iDragging = false;
    iPressPoint = point;
    iPressEvent = msg;
    // Without a delegate that takes drags there is no hold to wait for, and the timer is not made.
    if (!dragDelegate()) return;
    if (!iDragTimer) {
        iDragTimer = std::make_shared<aeris::Timer>(DRAG_DELAY, 1);
        // Held weakly, because the control owns the timer and the listener must not keep the
        // control alive. The timer is made once and reused for later presses.
        std::weak_ptr<QKATableControl> self = sharedAs<QKATableControl>();
        iDragListener = iDragTimer->addEventListener(aeris::TimerEvent::TIMER, self, &QKATableControl::dragTimerFired);
    }
    iDragTimer->reset();
    iDragTimer->start();
}

void QKATableControl::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                           const aeris::Point& previous, bool moved,
                                           const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!get_enabled() || !moved) return;
    if (iDragging) {
        if (auto delegate = dragDelegate()) delegate->tableControlDragMove(*this, toGlobal(current), msg);
        return;
    }
    // Leaving the slop in either direction ends the wait for a drag. Only vertical travel above 5
    // sets mouseMoved, which endMouseTracking uses to tell a scroll from a tap.
    if (std::abs(current.x - start.x) > DRAG_SLOP || std::abs(current.y - start.y) > DRAG_SLOP) stopDragTimer();
    if (std::abs(current.y - start.y) > 5) setFlag("mouseMoved", true);
    if (!flag("swiped")) {
        const double dx = current.x - previous.x, dy = current.y - previous.y;
        // Judged by a single step, not by the whole path: more than 5 across and less than 2 down
        // or up. It is reported once per press.
        if (std::abs(dx) > 5 && std::abs(dy) < 2) {
            setFlag("swiped", true);
            if (auto delegate = get_delegate()) {
                if (dx < 0)
                    delegate->tableControlSwipeLeft(*this);
                else
                    delegate->tableControlSwipeRight(*this);
            }
        }
    }
    // The scroller starts with the first move, which also stops a glide still running. It begins
    // at the press position, so travel before this call counts too. The content height is taken
    // once, here.
    if (!flag("startScroll")) {
        neb::Value size = neb::Value::map();
        getContentSize(size);
        std::weak_ptr<QKATableControl> weak = sharedAs<QKATableControl>();
        iScrollObject->startScroll(-iScrollOffset.y, start.y, size.get("height").asNumber(), iHeight,
                                   [weak](double offset, QKAScrollObject& scroller) {
                                       if (auto self = weak.lock()) self->scrollFunction(offset, scroller);
                                   });
        setFlag("startScroll", true);
    }
    iScrollObject->currentScroll(current.y);
}

void QKATableControl::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                       const std::shared_ptr<neb::NEBEventMessage>& msg) {
    stopDragTimer();
    iPressEvent = nullptr;
    // Handled before the enabled check, so a drag is ended even if the control was disabled
    // meanwhile. Its release neither scrolls nor selects.
    if (std::exchange(iDragging, false)) {
        if (auto delegate = dragDelegate()) delegate->tableControlDragEnd(*this, toGlobal(end), msg);
        return;
    }
    if (!get_enabled()) return;
    if (flag("mouseMoved")) {
        if (flag("startScroll")) iScrollObject->endScroll(end.y);
        return;
    }
    // Vertical travel of up to 5 still counts as a tap, and the item under the release point is
    // selected, not the one under the press.
    const int index = getItemIdxForPoint(end);
    if (index == -1) return;
    auto item = iItemObjects[std::size_t(index)];
    if (auto delegate = get_delegate())
        delegate->tableControlSelectItemAtIndex(*this, index, item->displayObject3D, getLocalPointForItem(*item, end));
}

void QKATableControl::mouseWheel(const aeris::Point&, double, double vertical) {
    neb::Value size = neb::Value::map();
    getContentSize(size);
    const double most = std::max(0.0, size.get("height").asNumber() - iHeight);
    // A notch (one unit of delta here) moves a third of a row; two units a notch, meant for
    // a runtime that reports several a notch, moved a few pixels.
    const double step = (iItemHeight + iItemSpace) / 3;
    // A positive delta moves towards the start. Unlike a drag, the wheel stops exactly at both
    // ends, and content shorter than the view stays at 0.
    iScrollOffset.y = std::clamp(iScrollOffset.y - vertical * step, 0.0, most);
    refreshItems(false, false);
}

}  // namespace ui
