#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "neb/view/NEBView.h"

namespace aeris {
class Graphics;
class Matrix;
class Rectangle;
class Sprite;
class Timer;
}  // namespace aeris

namespace editor::processor {
class QKGradientObject;
class QKGradientProcessor;
}  // namespace editor::processor

namespace editor::ui {

// A gradient processor's presets as one row of 50-px swatches over the checker
// ("qkgradientlistview"). The row follows the finger directly (no run-out); a tap makes a
// preset the current gradient; in an editable strip a press held over 1000 ms lifts a
// swatch, which moves to the cell it is dropped on (one "Insert Gradient" step) or, dropped
// above, below or past the row, is deleted. The owner calls `setup` and then `updateItems`
// whenever the processor's list changed: the strip does not watch it.
class QKGradientListView : public neb::NEBView {
public:
    static constexpr double ITEM_SIZE = 50;
    static constexpr double ITEM_MARGIN = 1;
    static constexpr double ITEM_ROUND = 0;
    static constexpr double LIFT_MS = 1000;
    static constexpr double MOVE_SLOP = 10;
    static constexpr double LIFT_SCALE = 1.5;
    static constexpr double LIFT_ABOVE = 50;
    static constexpr int ANIM_TICK_MS = 10;
    static constexpr double ANIM_MS = 200;

    struct Item {
        std::shared_ptr<processor::QKGradientObject> gradient;
        std::shared_ptr<aeris::Sprite> sprite;
        double pos = 0;
        double oldPos = 0;
        double newPos = 0;
    };
    using ItemPtr = std::shared_ptr<Item>;

    QKGradientListView();

    bool get_editable() const { return iEditable; }
    void set_editable(bool editable) { iEditable = editable; }
    const std::vector<ItemPtr>& get_itemList() const { return iItemList; }
    const std::shared_ptr<aeris::Sprite>& get_itemSprite() const { return iItemSprite; }
    const ItemPtr& get_dragItem() const { return iDragItem; }
    bool isDragMode() const { return iIsDragMode; }
    bool animating() const;

    void setup(const std::shared_ptr<processor::QKGradientProcessor>& processor);
    void updateItems();
    void scrollToGradient(const std::shared_ptr<processor::QKGradientObject>& gradient);
    void animateItems();
    void animEvent();
    // One preset across `rect`, its points mapped into it.
    void drawGradient(aeris::Graphics& graphics, const processor::QKGradientObject& gradient,
                      const aeris::Rectangle& rect) const;

    void deleteView() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override {}
    void deleteGraphics() override {}
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKGradientListView"; }

private:
    int count() const;
    int cellOf(double x) const;
    void clampScroll();
    int listIndexOf(const ItemPtr& item) const;
    void placeDragSprite(const aeris::Point& current);
    void movePreset(const std::shared_ptr<processor::QKGradientObject>& gradient, int index);

    std::weak_ptr<processor::QKGradientProcessor> iProcessor;
    bool iEditable = false;
    std::vector<ItemPtr> iItemList;
    std::shared_ptr<aeris::Sprite> iItemSprite;
    std::shared_ptr<aeris::Timer> iAnimTimer;
    int iAnimStartTime = 0;
    bool iTimerListening = false;

    double iOldScroll = 0;
    double iMaxDelta = 0;
    bool iIsDragMode = false;
    bool iIsScrollMode = false;
    int iStartTimer = 0;
    ItemPtr iDragItem;
};

}  // namespace editor::ui
