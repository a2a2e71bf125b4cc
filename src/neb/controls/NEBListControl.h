#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Rectangle.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBListControlModel.h"
#include "neb/theme/NEBListControlTheme.h"

namespace aeris {
class Timer;
class TimerEvent;
}  // namespace aeris

namespace neb {

class NEBListControlBar;

// The list and tree control: rows of cells under columns, top-level rows in rowList and
// the rows below a row in its subRows. Each level of the tree is sorted by the sort
// column, then the visible columns of the sort stack, then the stored order (the stored
// arrays never change order). Only a pool of display rows, two more than fit the view,
// is drawn, by the list-control theme; scrolling reassigns them.
//
// Callers change the model, then call calculateRows, updateDisplayRowList and, when the
// number of rows may have changed, updateScroll. calculateRows drops rows that left the
// model from the selection and reports that with "NEBListSelChanged".
//
// Input: presses select (shift extends from the far end of the last range, control
// toggles), a second press on a selected row within 500 ms is a double click, presses on
// fold toggles fold, presses on check-box and radio cells go to their column, and with
// canSort a press on the selected row of a single selection drags it: the target gets
// "NEBListSelSort" with the dragged row's index and the drop place's index in the row's
// own stored list (rowList, or its parent's subRows), whatever the sort or the tree.
// Keys while enabled: delete and backspace ask to delete, return reports, space folds,
// up and down move the selection, typed characters search the first text column after a
// 250 ms pause, whatever the caps lock. A disabled list takes no keys.
//
// The accessors only store.
class NEBListControl : public NEBControl {
public:
    using DisplayRowList = std::vector<NEBListDisplayRowPtr>;
    using ColumnList = std::vector<NEBListControlColumnPtr>;

    static constexpr const char* SELECTOR_SELCHANGED = "NEBListSelChanged";
    static constexpr const char* SELECTOR_SELDBLCLICKED = "NEBListDblClicked";
    static constexpr const char* SELECTOR_SELDELETE = "NEBListSelDelete";
    static constexpr const char* SELECTOR_SELFOLD = "NEBListSelFold";
    static constexpr const char* SELECTOR_SORT = "NEBListSelSort";
    static constexpr const char* SELECTOR_SELCONFIRM = "NEBListSelConfirm";
    static constexpr const char* SELECTOR_KEYRETURN = "NEBListKeyReturn";
    static constexpr std::int32_t TRACK_NONE = 0;
    static constexpr std::int32_t TRACK_SELECTION = 1;
    static constexpr std::int32_t TRACK_FOLDER = 2;
    static constexpr std::int32_t TRACK_ITEM = 3;
    static constexpr std::int32_t TRACK_SORT = 4;
    static constexpr double DOUBLE_CLICK_MS = 500;
    static constexpr double TYPE_AHEAD_MS = 250;

    virtual std::int32_t get_columnTypeSearchIndex() const { return iColumnTypeSearchIndex; }
    virtual void set_columnTypeSearchIndex(std::int32_t index) { iColumnTypeSearchIndex = index; }
    virtual NEBListControlRowList& get_rowList() { return iRowList; }
    virtual void set_rowList(const NEBListControlRowList& rows) { iRowList = rows; }
    virtual const DisplayRowList& get_displayRowList() const { return iDisplayRowList; }
    virtual ColumnList& get_columnList() { return iColumnList; }
    virtual void set_columnList(const ColumnList& columns) { iColumnList = columns; }
    virtual ColumnList& get_visibleColumnList() { return iVisibleColumnList; }
    virtual void set_visibleColumnList(const ColumnList& columns) { iVisibleColumnList = columns; }
    // Null stands for NEBListControlRow.
    virtual const NEBClass* get_rowClass() const { return iRowClass; }
    virtual void set_rowClass(const NEBClass* cls) { iRowClass = cls; }
    virtual double get_rowHeight() const { return iRowHeight; }
    virtual void set_rowHeight(double height) { iRowHeight = height; }
    virtual double get_depthOffset() const { return iDepthOffset; }
    virtual void set_depthOffset(double offset) { iDepthOffset = offset; }
    virtual std::int32_t get_sortColumnIdx() const { return iSortColumnIdx; }
    virtual void set_sortColumnIdx(std::int32_t index) { iSortColumnIdx = index; }
    virtual ColumnList& get_sortColumnStack() { return iSortColumnStack; }
    virtual void set_sortColumnStack(const ColumnList& stack) { iSortColumnStack = stack; }
    virtual const NEBListControlRowList& get_selection() const { return iSelection; }
    virtual bool get_multiSel() const { return iMultiSel; }
    virtual void set_multiSel(bool multi) { iMultiSel = multi; }
    virtual std::shared_ptr<NEBListControlBar> get_listControlBar() const { return iListControlBar; }
    virtual void set_listControlBar(const std::shared_ptr<NEBListControlBar>& bar) { iListControlBar = bar; }
    virtual std::int32_t get_maxDepth() const { return iMaxDepth; }
    virtual bool get_selExactOne() const { return false; }
    virtual bool get_canSort() const { return iCanSort; }
    virtual void set_canSort(bool can) { iCanSort = can; }
    // The rows shown, in display order (valid after calculateRows).
    const NEBListControlRowList& visibleRows() const { return iVisibleRowList; }

    // "rowClass", "rowHeight", "depthOffset", "sortColumn", "multiSel" and the columns.
    void readXML() override;
    // The sort stack from the sortable columns, the column layout and the header bar
    // named by "listBar".
    void postCreate() override;
    bool keyEvent(const std::shared_ptr<NEBEventMessage>& message) override;
    void deleteView() override;
    void sizeTo(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& message) override;
    void currentMouseTracking(const aeris::Point& startPoint, const aeris::Point& currentPoint,
                              const aeris::Point& previousPoint, bool moved,
                              const std::shared_ptr<NEBEventMessage>& message) override;
    void endMouseTracking(const aeris::Point& startPoint, const aeris::Point& currentPoint,
                          const aeris::Point& previousPoint, const std::shared_ptr<NEBEventMessage>& message) override;
    void changeFocus(bool focus) override;
    void getContentSize(Value& size) override;
    void scrollContent() override;
    // Data "value" = 1 only.
    void setupMessage(const ControlMessagePtr& message) override;

    // Points the display rows at the rows in view (growing the pool) and redraws them.
    virtual void updateDisplayRowList();
    // Redraws the line of the row when it is on screen.
    virtual void updateRow(const NEBListControlRowPtr& row);
    // Lays the visible columns out for the width (-1: the view's); scaling columns share
    // the spare width, never below their minWidth. First the columns that give way leave
    // or come back for that width.
    virtual void calculateColumns(double width = -1);
    // Rebuilds the visible rows (callers pass no arguments).
    virtual void calculateRows(const NEBListControlRowList* rows = nullptr, double y = 0, std::int32_t depth = 0);
    // A disabled row is never selected.
    virtual void selectRow(const NEBListControlRowPtr& row, bool select);
    // Without a row everything; with one, the rows below it. True when any was deselected.
    virtual bool clearSelection(const NEBListControlRowPtr& row = nullptr);
    // An index beyond the end appends; the parent's isFolder is the caller's.
    virtual NEBListControlRowPtr insertRow(std::size_t index, const NEBListControlRowPtr& parent = nullptr);
    virtual NEBListControlRowPtr addRow(const NEBListControlRowPtr& parent = nullptr);
    // The row loses its sub rows.
    virtual void addExistingRow(const NEBListControlRowPtr& row, const NEBListControlRowPtr& parent = nullptr);
    virtual void rowInitGraphics(const NEBListDisplayRowPtr& row);
    virtual void rowDeleteGraphics(const NEBListDisplayRowPtr& row);
    virtual void rowRefreshGraphics(const NEBListDisplayRowPtr& row, const std::string& kind = REFRESH_ALL);
    virtual void itemInitGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item);
    virtual void itemDeleteGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item);
    virtual void itemRefreshGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item,
                                     const std::string& kind = REFRESH_ALL);
    virtual void sendListMessage(const std::string& selector);
    virtual void scrollRowToVisible(const NEBListControlRowPtr& row);
    // False when the column already is the sort column (nothing changes then).
    virtual bool setSortColumn(const NEBListControlColumnPtr& column);
    // Folding deselects the rows below and reports it; folder columns follow maxDepth.
    virtual void collapseRow(const NEBListControlRowPtr& row, bool collapse);
    // Index into the visible rows; -1 below the last row with exact, else clamped.
    virtual std::int32_t getRowIdxPoint(const aeris::Point& point, bool exact = false);
    virtual NEBListControlRowPtr getRowForPoint(const aeris::Point& point);
    virtual aeris::Rectangle getRowRect(const NEBListControlRowPtr& row);
    // Index into columnList; left edges in, right edges out; -1 for none.
    virtual std::int32_t getItemIdxPoint(const aeris::Point& point);

    std::int32_t get_trackMode() const { return iTrackMode; }
    std::int32_t columnIndex(const NEBListControlColumnPtr& column) const;

    std::string className() const override { return "NEBListControl"; }

protected:
    void construct(const aeris::XML& xml) override;

    std::shared_ptr<NEBListControlTheme> theme() const;
    std::int32_t visibleIndex(const NEBListControlRowPtr& row) const;
    void handleTimer(const std::shared_ptr<aeris::TimerEvent>& event);
    static std::string implode(const std::vector<std::string>& strings, const std::string& separator,
                               bool trimEach = true, bool keepEmpty = false);
    static std::string trim(const std::string& text);
    void selectAlone(const NEBListControlRowPtr& row);
    void sendRowMessage(const std::string& selector, const Value& data);
    void startRowDrag(std::int32_t index);
    // Visible index of the drop place of the dragged row.
    std::int32_t dropIndex();
    void finishRowDrag();
    void dropRowsLeftModel();
    void fitColumnsTo(double width);

    NEBListControlRowList iRowList;
    NEBListControlRowList iVisibleRowList;
    bool iCanSort = false;
    std::int32_t iSelStartRowIdx = 0;
    std::int32_t iSelCurrentRowIdx = 0;
    NEBListControlRowList iSelCurrentList;
    bool iIsCmdSel = false;
    bool iIsShiftSel = false;
    bool iSelectionChanged = false;
    std::int32_t iLastMinRange = -1;
    std::int32_t iLastMaxRange = -1;
    std::int32_t iTrackMode = TRACK_NONE;
    NEBListControlItemPtr iTrackedItem;
    aeris::Point iTrackedItemDelta;
    double iLastClick = 0;
    bool iIsDblClick = false;
    NEBListControlRowPtr iTrackSortRow;
    double iTrackStartSortPos = std::numeric_limits<double>::quiet_NaN();
    double iTrackSortPos = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::string> iTypedChars;
    std::shared_ptr<aeris::Timer> iTimer;
    std::int32_t iColumnTypeSearchIndex = -1;
    DisplayRowList iDisplayRowList;
    ColumnList iColumnList;
    ColumnList iVisibleColumnList;
    const NEBClass* iRowClass = nullptr;
    double iRowHeight = 19;
    double iDepthOffset = 20;
    std::int32_t iSortColumnIdx = -1;
    ColumnList iSortColumnStack;
    NEBListControlRowList iSelection;
    bool iMultiSel = false;
    std::shared_ptr<NEBListControlBar> iListControlBar;
    std::int32_t iMaxDepth = 0;
};

using NEBListControlPtr = std::shared_ptr<NEBListControl>;

}  // namespace neb
