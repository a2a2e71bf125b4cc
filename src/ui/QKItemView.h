#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "neb/view/NEBView.h"
#include "ui/QKItemViewInterface.h"

namespace aeris {
class Sprite;
class Timer;
}  // namespace aeris

namespace ui {

// A grid of equal square items ("qkitemview"): one scrolling row (TYPE_LIST) or rows
// wrapped to the view's width (TYPE_2D). The target draws each item and keeps its own
// list in step with the tap, sort and delete messages. In an editable grid a press held
// over 1000 ms, or a move of over 10 px across the scroll direction, lifts an item; the
// others make room as it moves, and dropping it outside the grid deletes it. Every grid
// scrolls under the one id SCROLL_ID.
class QKItemView : public neb::NEBView, public QKItemViewInterface {
public:
    static constexpr int TYPE_1D = TYPE_LIST;
    static constexpr const char* SCROLL_ID = "qkitemview";
    static constexpr double LIFT_MS = 1000;
    static constexpr double MOVE_SLOP = 10;
    static constexpr double LIFT_SCALE = 1.5;
    static constexpr double LIFT_ABOVE = 50;
    static constexpr int ANIM_TICK_MS = 10;
    static constexpr double ANIM_MS = 200;

    // One cell; `pos` is its resting place in content coordinates.
    struct Item : QKItemViewItem {
        aeris::Point pos;
        aeris::Point oldPos;
        aeris::Point newPos;
    };
    using ItemPtr = std::shared_ptr<Item>;

    QKItemView();

    void set_type(int type) override { iType = type; }
    int get_type() const { return iType; }
    void set_target(const neb::NEBObjectPtr& target) override { iTarget = target; }
    neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    void set_editable(bool editable) override { iEditable = editable; }
    bool get_editable() const { return iEditable; }
    void set_itemSize(double size) override { iItemSize = size; }
    double get_itemSize() const { return iItemSize; }
    void set_itemCount(int count) { iItemCount = count; }
    int get_itemCount() const { return iItemCount; }
    int get_columnCount() const { return iColumnCount; }
    int get_rowCount() const { return iRowCount; }
    const std::vector<ItemPtr>& get_itemList() const { return iItemList; }
    const std::shared_ptr<aeris::Sprite>& get_itemSprite() const { return iItemSprite; }
    const ItemPtr& get_dragItem() const { return iDragItem; }
    bool isDragMode() const { return iIsDragMode; }
    bool isScrollMode() const { return iIsScrollMode; }
    bool animating() const;

    void setup(int count) override { updateItems(count); }
    void updateItems(int count) override;
    void updateItem(const ItemPtr& item);
    // The item index under a content point; -1 beside the columns of a TYPE_2D grid.
    // Callers check the range.
    int itemIdxForPos(const aeris::Point& pos) const;
    aeris::Point itemPosForIdx(int index) const;
    void animateItems();
    void animEvent();
    void scrollToItem(const std::shared_ptr<aeris::Object>& refObject) override;

    void deleteView() override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override {}
    void deleteGraphics() override {}

    std::string className() const override { return "QKItemView"; }

private:
    void send(const char* selector, const ItemPtr& item, int newIndex = -1);
    void clampScroll();
    void scrollTo(double offset);
    bool inside(const aeris::Point& point) const;
    int listIndexOf(const ItemPtr& item) const;
    void placeDragSprite(const aeris::Point& current);
    std::shared_ptr<aeris::Sprite> workspaceSprite() const;

    int iType = TYPE_1D;
    std::weak_ptr<neb::NEBObject> iTarget;
    double iItemSize = 50;
    int iItemCount = 0;
    int iRowCount = 0;
    int iColumnCount = 0;
    bool iEditable = false;
    std::vector<ItemPtr> iItemList;
    std::shared_ptr<aeris::Sprite> iItemSprite;
    std::shared_ptr<aeris::Timer> iAnimTimer;
    int iAnimStartTime = 0;
    bool iTimerListening = false;

    aeris::Point iOldScroll;
    double iMaxDelta = 0;
    bool iIsDragMode = false;
    bool iIsScrollMode = false;
    int iStartTimer = 0;
    ItemPtr iDragItem;
};

}  // namespace ui
