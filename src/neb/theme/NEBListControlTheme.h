#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class Sprite;
}

namespace neb {

class NEBListControl;
class NEBListControlBar;
class NEBListControlColumn;
class NEBListControlRow;

// One cell of a display row: the sprite that shows the item of column itemIdx.
struct NEBListDisplayItem {
    std::int32_t itemIdx = 0;
    Value themeData;
    std::shared_ptr<aeris::Sprite> displayObject;
};

// One line of a list control's recycled pool: which visible row it shows (null for an
// empty line below the last row), where, and a display item per column.
struct NEBListDisplayRow {
    std::weak_ptr<NEBListControl> listControl;
    std::int32_t rowIndex = 0;
    std::shared_ptr<NEBListControlRow> row;
    std::shared_ptr<aeris::Sprite> displayObject;
    Value themeData;
    std::vector<std::shared_ptr<NEBListDisplayItem>> items;
    std::int32_t rowIdx = 0;
    double yPos = 0;
};

// One header cell of a list control's header bar.
struct NEBListColumnInfo {
    std::weak_ptr<NEBListControlBar> bar;
    std::shared_ptr<NEBListControlColumn> column;
    std::int32_t idx = 0;
    bool hilited = false;
    Value themeData;
    std::shared_ptr<aeris::Sprite> displayObject;
    double oldWidth = 0;
    double oldXPos = 0;
    double scrollStart = 0;
};

using NEBListDisplayRowPtr = std::shared_ptr<NEBListDisplayRow>;
using NEBListDisplayItemPtr = std::shared_ptr<NEBListDisplayItem>;
using NEBListColumnInfoPtr = std::shared_ptr<NEBListColumnInfo>;

// The family of list-control themes: everything a list control and its header bar show
// goes through it, with the records above. The interface draws nothing and answers the
// neutral metrics; the theme constructed last is the family's instance.
class NEBListControlTheme : public NEBMessageHandler {
public:
    using ListPtr = std::shared_ptr<NEBListControl>;
    using BarPtr = std::shared_ptr<NEBListControlBar>;

    static std::shared_ptr<NEBListControlTheme> get_instance() { return cInstance; }

    virtual double getRowHeight() { return 19; }
    virtual double getItemHMargin() { return 4; }
    virtual double getDepthOffset() { return 20; }
    virtual void initGraphics(const ListPtr&) {}
    virtual void deleteGraphics(const ListPtr&) {}
    virtual void refreshGraphics(const ListPtr&, const std::string&) {}
    virtual void rowInitGraphics(const NEBListDisplayRowPtr&) {}
    virtual void rowDeleteGraphics(const NEBListDisplayRowPtr&) {}
    virtual void rowRefreshGraphics(const NEBListDisplayRowPtr&, const std::string&) {}
    // The point is local to the cell (origin at the column's left edge and the row's top).
    virtual bool itemPointInFolderToggle(const aeris::Point&, const NEBListDisplayRowPtr&,
                                         const NEBListDisplayItemPtr&) {
        return false;
    }
    // Inside getItemTextRect: left and top edges in, right and bottom edges out.
    virtual bool itemPointInItemText(const aeris::Point& point, const NEBListDisplayRowPtr& row,
                                     const NEBListDisplayItemPtr& item) {
        const aeris::Rectangle r = getItemTextRect(row, item);
        return r.x <= point.x && point.x < r.x + r.width && r.y <= point.y && point.y < r.y + r.height;
    }
    virtual aeris::Rectangle getItemTextRect(const NEBListDisplayRowPtr&, const NEBListDisplayItemPtr&) {
        return aeris::Rectangle(0, 0, 0, 0);
    }
    virtual void itemInitGraphics(const NEBListDisplayRowPtr&, const NEBListDisplayItemPtr&) {}
    virtual void itemDeleteGraphics(const NEBListDisplayRowPtr&, const NEBListDisplayItemPtr&) {}
    virtual void itemRefreshGraphics(const NEBListDisplayRowPtr&, const NEBListDisplayItemPtr&, const std::string&) {}
    virtual void columnInitGraphics(const NEBListColumnInfoPtr&) {}
    virtual void columnDeleteGraphics(const NEBListColumnInfoPtr&) {}
    virtual void columnRefreshGraphics(const NEBListColumnInfoPtr&, const std::string&) {}
    virtual void barInitGraphics(const BarPtr&) {}
    virtual void barDeleteGraphics(const BarPtr&) {}
    virtual void barRefreshGraphics(const BarPtr&, const std::string&) {}

    static void resetClassState() { cInstance = nullptr; }

protected:
    void construct(const aeris::XML& xml) override {
        cInstance = sharedAs<NEBListControlTheme>();
        NEBMessageHandler::construct(xml);
    }

private:
    static inline std::shared_ptr<NEBListControlTheme> cInstance;
};

}  // namespace neb
