#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "neb/theme/NEBListControlTheme.h"
#include "neb/view/NEBView.h"

namespace neb {

class NEBListControl;

// The header strip of a list control: a cell per column, drawn by the list-control
// theme. Dragging within 4 pixels of a sizeable column's right edge resizes it; a click
// on a sortable header sorts by it (again: reverses the order); dragging a movable
// header more than 8 pixels moves it among the visible columns, scrolling the list while
// the pointer is beyond an edge. Points are in the bar's coordinates; column edges in
// the list's content coordinates.
class NEBListControlBar : public NEBView {
public:
    using ColumnInfoList = std::vector<NEBListColumnInfoPtr>;

    static constexpr std::int32_t TRACK_NONE = 0;
    static constexpr std::int32_t TRACK_SIZE = 1;
    static constexpr std::int32_t TRACK_MOVE = 2;
    static constexpr std::int32_t TRACK_MOVESORT = 3;
    static constexpr const char* CURSOR_SIZE = "splitSizeHCursor";

    virtual std::shared_ptr<NEBListControl> get_listControl() const { return iListControl.lock(); }
    virtual void set_listControl(const std::shared_ptr<NEBListControl>& list) { iListControl = list; }
    virtual const ColumnInfoList& get_columnInfoList() const { return iColumnInfoList; }
    virtual void set_columnInfoList(const ColumnInfoList& infos) { iColumnInfoList = infos; }
    std::int32_t get_trackMode() const { return iTrackMode; }

    bool get_isContainer() const override { return false; }
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>& message) override;
    void currentMouseTracking(const aeris::Point& startPoint, const aeris::Point& currentPoint,
                              const aeris::Point& lastPoint, bool moved,
                              const std::shared_ptr<NEBEventMessage>& message) override;
    void endMouseTracking(const aeris::Point& startPoint, const aeris::Point& currentPoint,
                          const aeris::Point& lastPoint, const std::shared_ptr<NEBEventMessage>& message) override;
    std::string getCursorForPoint(const aeris::Point& point) override;
    std::string getToolTipForPoint(const aeris::Point& point) override;

    virtual void createColumnInfos();
    virtual void deleteColumnInfos();
    // Edges are strict: a point on an edge is in neither column.
    virtual bool pointInColumn(const aeris::Point& point, std::int32_t idx);
    virtual std::int32_t getColumnIdxForPoint(const aeris::Point& point);
    // Within 4 pixels of the right edge of a visible, sizeable, not scaling column.
    virtual std::int32_t getSizeColumnForPoint(const aeris::Point& point);

    std::string className() const override { return "NEBListControlBar"; }

protected:
    void construct(const aeris::XML& xml) override;
    std::shared_ptr<NEBListControlTheme> theme() const;
    double contentX(const aeris::Point& point) const;
    void lift();

    std::weak_ptr<NEBListControl> iListControl;
    ColumnInfoList iColumnInfoList;
    std::int32_t iTrackedColumnIdx = 0;
    std::int32_t iTrackMode = TRACK_NONE;
};

}  // namespace neb
