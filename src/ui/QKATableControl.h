#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "aeris/display/Point.h"
#include "ui/QKAView.h"

namespace aeris {
class Timer;
}

namespace ui {

class QKAScrollObject;
class QKATableControl;

// What a grid asks of its user. `count` is the item count at the call; `node` the item's
// node; `localPoint` the tap relative to the cell's top-left corner, interface units.
class QKATableControlDelegate {
public:
    virtual ~QKATableControlDelegate() = default;
    virtual void tableControlSetupItemAtIndex(QKATableControl& table, int index, int count,
                                              const neb::NEBDisplayObject3DPtr& node) = 0;
    virtual void tableControlFillItemAtIndex(QKATableControl& table, int index, int count,
                                             const neb::NEBDisplayObject3DPtr& node) = 0;
    virtual void tableControlClearItemAtIndex(QKATableControl& table, int index, int count,
                                              const neb::NEBDisplayObject3DPtr& node) = 0;
    virtual void tableControlSelectItemAtIndex(QKATableControl& table, int index,
                                               const neb::NEBDisplayObject3DPtr& node,
                                               const aeris::Point& localPoint) = 0;
    virtual void tableControlSwipeLeft(QKATableControl& table) = 0;
    virtual void tableControlSwipeRight(QKATableControl& table) = 0;
};

// A delegate whose cells can be dragged out of the grid implements this as well. A press
// held still on a cell for DRAG_DELAY ms asks dragStart; once it answers true the moves
// and the release are the drag's (no scroll, no tap). Points are global.
class QKATableControlDragDelegate {
public:
    virtual ~QKATableControlDragDelegate() = default;
    virtual bool tableControlDragStartAtIndex(QKATableControl& table, int index, const aeris::Point& globalPoint,
                                              const std::shared_ptr<neb::NEBEventMessage>& msg) = 0;
    virtual void tableControlDragMove(QKATableControl& table, const aeris::Point& globalPoint,
                                      const std::shared_ptr<neb::NEBEventMessage>& msg) = 0;
    virtual void tableControlDragEnd(QKATableControl& table, const aeris::Point& globalPoint,
                                     const std::shared_ptr<neb::NEBEventMessage>& msg) = 0;
};

// Places item nodes instead of the grid (position: interface units, scrolled).
class QKATableControlObjectPositioningStrategy {
public:
    virtual ~QKATableControlObjectPositioningStrategy() = default;
    virtual void updatePositionForItem(QKATableControl& table, int index, const neb::NEBDisplayObject3DPtr& node,
                                       const aeris::Point& position) = 0;
};

struct QKATableControlRefreshOptions {
    bool onlyFill = false;
    bool loadAll = false;
    bool forceRefresh = false;
    QKATableControlRefreshOptions& reset() {
        onlyFill = loadAll = forceRefresh = false;
        return *this;
    }
};

// One item of the grid: whether the delegate set it up and filled it, and its node
// (null once cleared).
struct QKATableItem {
    bool setup = false;
    bool fill = false;
    neb::NEBDisplayObject3DPtr displayObject3D;
};

// The scrolling grid of equal cells drawn by GPU nodes. It keeps one node per item, lays
// them out in rows, attaches only those in or near the visible band to its draw
// container, and asks its delegate to set up (at once) and fill (only while the scroll
// speed is under 20) what comes into view. Vertical drags glide with QKAScrollObject.
//
// Columns: the largest n with 2 × left + n × width + (n − 1) × space ≤ view width; a grid
// narrower than one cell lays its items out in one column. Drawing and hit testing share
// one column origin, the cells centred with their gaps. Without a delegate the nodes are
// placed and attached but nobody is asked; an item cleared but kept is skipped. The
// scroll offset (y ≥ 0, the content scrolled up) never goes negative by the wheel; a notch
// of the wheel scrolls a third of a row.
class QKATableControl : public QKAControl {
public:
    static constexpr double FILL_SPEED_LIMIT = 20;
    static constexpr int MAX_SPEED = 150;
    // How long a press rests on a cell before it drags the cell (ms), and how far it may
    // stray meanwhile (interface units).
    static constexpr double DRAG_DELAY = 400;
    static constexpr double DRAG_SLOP = 5;

    QKATableControl();
    ~QKATableControl() override;

    std::shared_ptr<QKATableControlDelegate> get_delegate() const { return iDelegate.lock(); }
    void set_delegate(const std::shared_ptr<QKATableControlDelegate>& d) { iDelegate = d; }
    double get_itemWidth() const { return iItemWidth; }
    void set_itemWidth(double v) { iItemWidth = v; }
    double get_itemHeight() const { return iItemHeight; }
    void set_itemHeight(double v) { iItemHeight = v; }
    double get_itemTopOffset() const { return iItemTopOffset; }
    void set_itemTopOffset(double v) { iItemTopOffset = v; }
    double get_itemLeftOffset() const { return iItemLeftOffset; }
    void set_itemLeftOffset(double v) { iItemLeftOffset = v; }
    double get_itemSpace() const { return iItemSpace; }
    void set_itemSpace(double v) { iItemSpace = v; }
    double get_rowLeftOffsetRelative() const { return iRowLeftOffsetRelative; }
    std::size_t get_itemCount() const { return iItemObjects.size(); }
    std::shared_ptr<QKATableControlObjectPositioningStrategy> get_displayObjectPositioningStrategy() const {
        return iDisplayObjectPositioningStrategy.lock();
    }
    void set_displayObjectPositioningStrategy(const std::shared_ptr<QKATableControlObjectPositioningStrategy>& s) {
        iDisplayObjectPositioningStrategy = s;
    }
    const std::shared_ptr<QKAScrollObject>& scrollObject() const { return iScrollObject; }
    const std::vector<std::shared_ptr<QKATableItem>>& items() const { return iItemObjects; }

    void readXML() override;
    void sizeTo(double width, double height) override;
    void deleteGraphics() override;
    // The cells are set up and filled again, at the new zoom's places and looks.
    void zoomChanged() override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void mouseWheel(const aeris::Point& point, double horizontal, double vertical) override;
    void getContentSize(neb::Value& size) override;

    QKATableControlRefreshOptions& acquireDefaultRefreshOptions() { return iDefaultRefreshOptions.reset(); }
    // Null for an index outside the items; else the node's position (device pixels) as a
    // refresh last placed it: a node is placed while in view and when it leaves it.
    std::optional<aeris::Point> getPositionForIndex(int index) const;
    void checkScrollPosition();
    void addItems(int count, int index = -1);
    void removeItem(int index);
    void invalidateItem(int index);
    void updateItemObjectPosition(QKATableItem& item, const neb::NEBDisplayObject3DPtr& node, int index, double x,
                                  double y);
    aeris::Point getPosition(int count, int index) const;
    static aeris::Point getPositionForTileIndex(int index, int columns);
    int getIndexOfFirstVisibleItem() const;
    int getIndexOfFirstFilledItem() const;
    int getIndexOfLatestFilledItem() const;
    void refreshItems(bool onlyFill = false, bool loadAll = false);
    void refreshItemsWithOptions(const QKATableControlRefreshOptions& options);
    void clearItems();
    std::shared_ptr<QKATableItem> createItemObject() const;
    void clearItemObject(QKATableItem& item, int index, int count);
    void scrollFunction(double offset, QKAScrollObject& scroller);
    void resetScroll();
    void cancelScroll();
    int getItemIdxForPoint(const aeris::Point& point) const;
    aeris::Point getLocalPointForItem(const QKATableItem& item, const aeris::Point& point) const;
    // The cells that fit in a row (0 when not even one does).
    int getRowCount() const;

    // Whether a drag of a cell is under way.
    bool isDragging() const { return iDragging; }

    std::string className() const override { return "QKATableControl"; }

private:
    std::shared_ptr<QKATableControlDragDelegate> dragDelegate() const;
    void stopDragTimer();
    void dragTimerFired();
    aeris::Point toGlobal(const aeris::Point& local) const;

    int layoutColumns() const;
    double columnOrigin() const;
    bool flag(const char* name) const;
    void setFlag(const char* name, bool value);

    std::weak_ptr<QKATableControlDelegate> iDelegate;
    double iItemWidth = 200;
    double iItemHeight = 200;
    double iItemTopOffset = 20;
    double iItemLeftOffset = 20;
    double iItemSpace = 10;
    double iRowLeftOffsetRelative = 0;
    std::vector<std::shared_ptr<QKATableItem>> iItemObjects;
    std::shared_ptr<QKAScrollObject> iScrollObject;
    QKATableControlRefreshOptions iDefaultRefreshOptions;
    std::weak_ptr<QKATableControlObjectPositioningStrategy> iDisplayObjectPositioningStrategy;
    // The items the last refresh found in view, valid while the items are as they were then.
    std::uint64_t iItemsGeneration = 0;
    std::uint64_t iBandGeneration = ~std::uint64_t(0);
    int iBandBegin = 0;
    int iBandEnd = 0;
    std::vector<double> iRowTops;
    std::shared_ptr<aeris::Timer> iDragTimer;
    aeris::ListenerId iDragListener{};
    aeris::Point iPressPoint;
    std::shared_ptr<neb::NEBEventMessage> iPressEvent;
    bool iDragging = false;
};

}  // namespace ui
