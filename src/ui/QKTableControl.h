/*
 * Declares a scrolling table that pulls its content instead of being handed it. The table asks its
 * delegate how many cells there are, then passes it cell objects to fill or to clear, each named
 * by a cell index. Cells and sprites travel as shared pointers, so the table's containers and the
 * delegate can refer to the same object at once. Layout is computed from cell size, spacing and
 * offsets held as plain members, while touches and drags are described by a track mode and
 * selector strings. A separate scroll bar class, which ignores input, shows the position.
 */
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBScrollBar.h"

namespace aeris {
// Forward declarations are enough here because these classes appear just as shared pointers and in
// signatures. Code that calls into a sprite, timer or clip must include its full header.
class Sprite;
class Timer;
class MovieClip;
}  // namespace aeris

namespace ui {

// Declared ahead because the two classes refer to each other: the delegate's methods take the
// table by reference, and the table stores a pointer to the delegate.
class QKTableControl;

// One slot of the table: the delegate draws into the sprite and names the model object.
class QKTableControlCell {
public:
    QKTableControlCell();
    aeris::Value get_refObject() const { return iRefObject; }
    void set_refObject(const aeris::Value& object) { iRefObject = object; }
    // Returns a second owner, not a view: whoever keeps the result keeps the sprite alive after
    // the cell has been given another one.
    std::shared_ptr<aeris::Sprite> get_displayObject() const { return iDisplayObject; }
    void set_displayObject(const std::shared_ptr<aeris::Sprite>& sprite) { iDisplayObject = sprite; }
    aeris::Value get_data() const { return iData; }

private:
    aeris::Value iRefObject;
    std::shared_ptr<aeris::Sprite> iDisplayObject;
    aeris::Value iData;
};

using QKTableControlCellPtr = std::shared_ptr<QKTableControlCell>;

// The table's data source. `index` is a cell index, not a row.
class QKTableControlDelegate {
public:
    virtual ~QKTableControlDelegate() = default;
    // A count, so with a result of 12 the valid cell indices run from 0 to 11.
    virtual int tableControlNumberOfCells(QKTableControl& table) = 0;
    virtual void tableControlCellForRowAtIndex(QKTableControl& table, int index, int count,
                                               const QKTableControlCellPtr& cell) = 0;
    virtual void tableControlClearCellAtIndex(QKTableControl& table, int index, int count,
                                              const QKTableControlCellPtr& cell) = 0;
};

// The thumb of a table: shown at full opacity on every scroll step, fading out between
// 500 and 1200 ms after the last one. Takes no touches.
class QKTableControlScrollBar : public neb::NEBScrollBar {
public:
    static constexpr int cFadeWaitTime = 500;
    // Counted from the end of the wait, not from the scroll step: 500 + 700 gives the 1200 ms at
    // which the fade is over. Changing either constant moves that end.
    static constexpr int FADE_TIME = 700;

    void postCreate() override;
    void deleteView() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    // The tracking and wheel overrides are empty on purpose of behaviour: without them the
    // inherited scroll bar handlers would run for this thumb.
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void mouseWheel(const aeris::Point&, double, double) override {}
    virtual void enterFrameEvent();
    bool get_transitionActive() const { return iTransitionActive; }
    std::shared_ptr<aeris::MovieClip> thumb() const;
    std::string className() const override { return "QKTableControlScrollBar"; }

protected:
    void construct(const aeris::XML& xml) override;

    int iTransitionStartTime = 0;
    int itransitionEndTime = 0;
    bool iTransitionActive = false;
    aeris::ListenerId iFrameListener;
};

// A vertically scrolling grid of equal cells filled by a delegate: only the rows in view
// are loaded, cleared cells are reused, and at most `maxLoadedRowCount` rows keep their
// cells. One finger scrolls (with run-out), taps a cell, swipes sideways, or, with
// `canDrag`, holds a cell 400 ms to offer a drag to the target.
class QKTableControl : public neb::NEBControl {
public:
    static constexpr const char* SELECTOR_SWIPE_LEFT = "QKTableControlSelectorSwipeLeft";
    static constexpr double TOP_OFFSET = 50;
    static constexpr const char* SELECTOR_DRAG_START = "QKTableControlDragStart";
    static constexpr const char* SELECTOR_DRAG_CURRENT = "QKTableControlDragCurrent";
    static constexpr const char* SELECTOR_DRAG_END = "QKTableControlDragEnd";
    static constexpr int TRACK_MODE_NONE = 0;
    static constexpr int TRACK_MODE_SCROLL = 1;
    static constexpr int TRACK_MODE_DRAG = 2;
    static constexpr const char* SCROLL_ID = "QKTableControl";
    static constexpr int DRAG_DELAY = 400;
    // INT_MAX stands apart from ordinary scroll distances, so zero and negative results stay
    // usable as real values. Compare with it before doing arithmetic: adding even 1 to it
    // overflows an int.
    static constexpr int NOT_NEEDED = INT_MAX;
    static constexpr std::uint32_t BACKGROUND = 0x323232;

    // A new entry starts with no sprite and both flags false, so code must check the sprite before
    // drawing into a row. The two flags are separate: being loaded and being in the sprite are
    // recorded independently.
    struct RowInfo {
        std::shared_ptr<aeris::Sprite> sprite;
        bool loaded = false;
        bool inSprite = false;
        int startIdx = 0;
    };

    QKTableControl();

    virtual std::shared_ptr<QKTableControlDelegate> get_delegate() const { return iDelegate; }
    // Stores the pointer and does nothing else: no cell is reloaded by this call. The table shares
    // ownership, so a delegate that also holds the table through a shared pointer would form a
    // cycle that keeps both alive.
    virtual void set_delegate(const std::shared_ptr<QKTableControlDelegate>& d) { iDelegate = d; }
    virtual bool get_canDrag() const { return iCanDrag; }
    virtual void set_canDrag(bool can) { iCanDrag = can; }
    virtual double get_topOffset() const { return iTopOffset; }
    // Like the two spacing setters below, this changes the stored number and starts no layout
    // itself. Rows already placed are not moved by the call.
    virtual void set_topOffset(double v) { iTopOffset = v; }
    virtual double get_rowSpace() const { return iRowSpace; }
    virtual void set_rowSpace(double v) { iRowSpace = v; }
    virtual double get_colSpace() const { return iColSpace; }
    virtual void set_colSpace(double v) { iColSpace = v; }
    // Width and height have no setters of their own; setCellSize takes the two together.
    virtual int get_cellWidth() const { return iCellWidth; }
    virtual int get_cellHeight() const { return iCellHeight; }
    // The distance from the top of one row to the top of the next, gap included. With the defaults
    // it is 100 + 34 = 134, so row 3 begins 402 below row 0. The gap is a double, so the result
    // may have a fraction.
    virtual double get_rowHeight() const { return iCellHeight + iRowSpace; }
    // The same pitch sideways, 134 with the defaults. It counts a gap for each column, including
    // the last.
    virtual double get_colWidth() const { return iCellWidth + iColSpace; }
    virtual int get_maxLoadedRowCount() const { return iMaxLoadedRowCount; }
    virtual void set_maxLoadedRowCount(int count) { iMaxLoadedRowCount = count; }
    // 40 pixels of the width never hold a column.
    virtual int get_columnCount() const;
    int get_leftOffset() const { return iLeftOffset; }
    int get_numberOfCells() const { return iNumberOfCells; }
    int get_visibleCellCount() const { return iVisibleCellCount; }
    int get_trackMode() const { return iTrackMode; }
    // The three container getters return references to the live members, not copies. Do not hold
    // an iterator or element reference across a call that may load, clear or rebuild rows.
    const std::vector<RowInfo>& get_rowInfos() const { return iRowInfos; }
    const std::map<int, QKTableControlCellPtr>& get_cellCache() const { return iCellCache; }
    const std::vector<QKTableControlCellPtr>& get_cellQueue() const { return iCellQueue; }
    std::shared_ptr<aeris::Sprite> get_cellSprite() const { return iCellSprite; }
    int rowCount() const;

    virtual void eventTimer();
    virtual std::vector<aeris::Value> getVisibleRefObjectList();
    virtual void updateSize();
    virtual void updateVisibleCellCount();
    virtual void setCellSize(int width, int height);
    virtual void setupRowInfos();
    virtual void updateRow(int row);
    virtual void clearRowInfos();
    virtual void updateData();
    virtual void updateCell(int index);
    // NOT_NEEDED when the cell is already wholly in view.
    virtual int getYScrollToCenterCellIndex(int index);
    virtual int getCellIndexForPoint(const aeris::Point& point);
    virtual void trackCell(int index, const aeris::Point& globalPoint);
    virtual void updateCellFromDataSource(int index, const QKTableControlCellPtr& cell);
    virtual int getNumberOfCellsFromDataSource();
    virtual void clearDisplayObject(const std::shared_ptr<aeris::Sprite>& sprite);
    virtual void clearCell(const QKTableControlCellPtr& cell);
    virtual void updateVisibleCells();
    virtual void unloadRow(int row);
    virtual void stopScrolling();
    virtual void scrollFunction(double value, const std::string& id);

    void readXML() override;
    void postCreate() override;
    void deleteView() override;
    // C++ takes a default argument from the static type of the call, not from the override that
    // runs. Keep this default equal to the base's, or the same call would mean different things
    // through different pointers.
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void resizeView(double width, double height) override;
    void updateScrollBars() override;
    void getContentSize(aeris::Value& size) override;
    void scrollContent() override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKTableControl"; }

protected:
    // A run of rows given by its first row and a count. A default-made window has both at 0 and
    // still reports row 0 as visible, because of the extra row below.
    struct Window {
        int first = 0;
        int shown = 0;
        // Accepts one row more than `shown`, since a scroll position between two rows leaves a
        // part of both the top and the bottom row in view. With first = 3 and shown = 4, rows 3 to
        // 7 pass and row 8 does not.
        bool visible(int row) const { return first <= row && row < first + shown + 1; }
    };
    Window visibleWindow() const;
    aeris::Point toGlobal(const aeris::Point& local) const;
    aeris::Value dragData(const aeris::Point& local, const std::shared_ptr<neb::NEBEventMessage>& msg, int index);
    void sendDrag(const std::string& selector, const aeris::Point& local,
                  const std::shared_ptr<neb::NEBEventMessage>& msg, int index, bool storeAnswer);
    void stopDragTimer();

    // Keyed by cell index; a std::map iterates in ascending key order, so a walk over it visits
    // the cells in table order whatever order they were added in.
    std::map<int, QKTableControlCellPtr> iCellCache;
    std::vector<QKTableControlCellPtr> iCellQueue;
    std::shared_ptr<aeris::Sprite> iCellSprite;
    std::vector<RowInfo> iRowInfos;
    int iCellWidth = 100;
    int iCellHeight = 100;
    int iLeftOffset = 0;
    // Each table has its own offset that starts from the constant; set_topOffset changes this copy
    // and leaves TOP_OFFSET as it is for other tables.
    double iTopOffset = TOP_OFFSET;
    double iRowSpace = 34;
    double iColSpace = 34;
    std::shared_ptr<QKTableControlDelegate> iDelegate;
    int iNumberOfCells = 0;
    int iVisibleCellCount = 0;
    // Starts at -1, which no cell can have as its index, so cell 0 is not mistaken for an earlier
    // hit.
    int iLastStartIndex = -1;
    int iLastClickTime = 0;
    aeris::Point iLastStartMousePoint;
    std::shared_ptr<neb::NEBEventMessage> iLastEventMessage;
    // Holds one of the TRACK_MODE constants and starts at TRACK_MODE_NONE, so a table that has
    // seen no touch is neither scrolling nor dragging.
    int iTrackMode = TRACK_MODE_NONE;
    bool iDragStarted = false;
    bool iCanDrag = false;
    std::shared_ptr<aeris::Timer> iDragTimer;
    aeris::ListenerId iDragListener;
    int iMaxLoadedRowCount = -1;
    aeris::Point iOldScroll;
    bool iInsideUpdateScrollBars = false;
};

}  // namespace ui
