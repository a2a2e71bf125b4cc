#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"

namespace aeris {

class ContextMenu;
class ContextMenuItem;
class TextField;

// A context menu drawn on top of the stage. While open it takes all of the stage's
// input (StageInputGrab): the pointer highlights the entry under it, a release of the
// left or right button on an enabled entry chooses it (so press-drag-release works as
// well as a click or a tap); a press outside closes the menu and goes nowhere else.
// Keys: Up/Down (skipping disabled entries, wrapping), Home/End, Enter or Space to
// choose the highlighted entry, Escape to close. Choosing closes the menu first, then
// sends MENU_ITEM_SELECT to the item (or the editing Event, see ContextMenu).
//
// The menu opens just right of and below the point, or left of or above it where it
// does not fit; only a menu larger than the room on both sides covers the point, and
// then the release of the press that opened it at the point chooses nothing. Sizes
// are in window points times `scale`. The window closes it when it loses the focus or
// changes size.
class ContextMenuPopup : public Sprite, public StageInputGrab {
public:
    // Shows `menu` (as it is now) on `stage`; nullptr when it has no entry to show.
    static std::shared_ptr<ContextMenuPopup> open(const std::shared_ptr<Stage>& stage,
                                                  const std::shared_ptr<ContextMenu>& menu,
                                                  const std::shared_ptr<InteractiveObject>& owner,
                                                  const std::shared_ptr<InteractiveObject>& target, double x, double y,
                                                  double scale = 1);

    // Takes the menu off the stage and gives the input back; no events.
    void close();
    bool isOpen() const { return open_; }

    size_t entryCount() const { return rows_.size(); }
    const std::string& entryCaption(size_t i) const { return rows_[i].caption; }
    // Where entry i is, in stage pixels.
    Rectangle entryBounds(size_t i) const;
    // The highlighted entry, or -1.
    int highlighted() const { return highlighted_; }

    void pointer(PointerAction action, MouseButton button, double x, double y) override;
    void key(uint32_t keyCode, bool down) override;

    std::string className() const override { return "ContextMenuPopup"; }

    // The colours it draws with (probes in tests look for them).
    static constexpr uint32_t kBackground = 0xF4F4F4;
    static constexpr uint32_t kHighlight = 0x2F6FD0;

private:
    struct Row {
        std::string caption;
        bool enabled = true;
        bool separatorBefore = false;
        std::shared_ptr<ContextMenuItem> item;  // null for an editing entry
        std::string editEvent;
        double y = 0;
        std::shared_ptr<TextField> label;
    };

    // Where a side of `size` starts beside the point `at` on a stage side of `room`:
    // after it, else before it, else (no room either way) as far as it fits.
    static double placeBeside(double at, double size, double room);
    void layout();
    void redraw();
    int rowAt(double stageX, double stageY) const;
    void setHighlight(int row);
    void step(int direction, int from);
    void choose(size_t row);

    std::weak_ptr<Stage> stage_;
    std::weak_ptr<InteractiveObject> owner_;
    std::weak_ptr<InteractiveObject> target_;
    std::vector<Row> rows_;
    double scale_ = 1;
    Point openedAt_;
    bool openingPress_ = true;  // no press or move since opening yet
    double width_ = 0;
    double height_ = 0;
    double rowHeight_ = 0;
    int highlighted_ = -1;
    bool open_ = false;
};

}  // namespace aeris
