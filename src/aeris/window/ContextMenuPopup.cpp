/*
 * Builds a popup menu as a sprite on the stage and runs it until an entry is chosen or it is
 * dismissed. open() copies the menu into rows, layout() measures and places them, and redraw()
 * paints them again whenever the highlight moves. Pointer and key input arrives through the
 * stage's input grab, not through mouse events, and ends in setHighlight(), choose() or close().
 * The open_ flag guards these paths: it goes up last in open() and down first in close(), so a
 * closed popup ignores late input.
 */
#include "aeris/window/ContextMenuPopup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "aeris/display/ContextMenu.h"
#include "aeris/display/ContextMenuEvent.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Keyboard.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFieldAutoSize.h"
#include "aeris/text/TextFormat.h"

namespace aeris {

namespace {

constexpr uint32_t kMenuBorder = 0x8A8A8A;
constexpr uint32_t kMenuSeparator = 0xC4C4C4;
constexpr uint32_t kMenuText = 0x1A1A1A;
constexpr uint32_t kMenuDisabledText = 0x9A9A9A;
constexpr uint32_t kMenuHighlightText = 0xFFFFFF;

}  // namespace

std::shared_ptr<ContextMenuPopup> ContextMenuPopup::open(const std::shared_ptr<Stage>& stage,
                                                         const std::shared_ptr<ContextMenu>& menu,
                                                         const std::shared_ptr<InteractiveObject>& owner,
                                                         const std::shared_ptr<InteractiveObject>& target, double x,
                                                         double y, double scale) {
    if (!stage || !menu) return nullptr;
    auto popup = std::make_shared<ContextMenuPopup>();
    popup->stage_ = stage;
    popup->owner_ = owner;
    popup->target_ = target;
    // Zero, negative and NaN scales all fall back to 1.
    popup->scale_ = scale > 0 ? scale : 1;
    if (menu->clipboardMenu) {
        const ContextMenuClipboardItems& c = menu->clipboardItems;
        const struct {
            const char* caption;
            const char* event;
            bool enabled;
        } edits[] = {{"Cut", Event::CUT, c.cut},
                     {"Copy", Event::COPY, c.copy},
                     {"Paste", Event::PASTE, c.paste},
                     {"Delete", Event::CLEAR, c.clear},
                     {"Select All", Event::SELECT_ALL, c.selectAll}};
        for (const auto& e : edits) {
            Row r;
            r.caption = e.caption;
            r.enabled = e.enabled;
            r.editEvent = e.event;
            popup->rows_.push_back(std::move(r));
        }
    }
    // Stays true until a visible custom item has been added, so hidden items at the front do not
    // use up the dividing line. Without editing rows the first custom item gets no line from this
    // rule.
    bool firstCustom = true;
    for (const auto& item : menu->customItems) {
        if (!item || !item->visible) continue;
        Row r;
        r.caption = item->caption;
        r.enabled = item->enabled;
        // The editing entries and the custom ones are kept apart by a line.
        r.separatorBefore = item->separatorBefore || (firstCustom && !popup->rows_.empty());
        r.item = item;
        firstCustom = false;
        popup->rows_.push_back(std::move(r));
    }
    // Checked before the stage is touched, so an empty menu leaves neither a child nor a grab
    // behind.
    if (popup->rows_.empty()) return nullptr;
    // Input comes through the grab, so the popup and its labels take no part in ordinary mouse
    // targeting.
    popup->setMouseEnabled(false);
    popup->setMouseChildren(false);
    // Must come before placement, which needs the final width and height.
    popup->layout();
    popup->setX(placeBeside(x, popup->width_, stage->stageWidth()));
    popup->setY(placeBeside(y, popup->height_, stage->stageHeight()));
    popup->openedAt_ = Point(x, y);
    popup->redraw();
    stage->addChild(popup);
    stage->setInputGrab(popup);
    popup->open_ = true;
    // Taken off the stage by someone else: the input must not stay with an unseen menu.
    std::weak_ptr<ContextMenuPopup> weak = popup;
    // The popup owns this listener, so a strong pointer in it would keep the popup alive for good.
    // On an ordinary close open_ is already false when the removal happens, and the handler
    // returns at once.
    popup->addEventListener(Event::REMOVED_FROM_STAGE, [weak](const EventPtr&) {
        auto self = weak.lock();
        if (!self || !self->open_) return;
        self->open_ = false;
        if (auto s = self->stage_.lock()) s->releaseInputGrab(self.get());
    });
    return popup;
}

// With room 800 and size 120, a point at 100.6 gives 102. At 750 the far side would end at 872, so
// the menu starts at 629 and ends at 749, just short of the pointer's pixel. With room 200, size
// 150 and a point at 100 neither side fits, and the result is 50. A menu larger than the room
// starts at 0, so its beginning stays visible.
double ContextMenuPopup::placeBeside(double at, double size, double room) {
    // Whole pixels, clear of the pointer's pixel on either side.
    const double pixel = std::floor(at);
    if (pixel + 2 + size <= room) return pixel + 2;
    if (pixel - 1 - size >= 0) return pixel - 1 - size;
    return std::max(0.0, std::floor(room - size));
}

// Works in two passes because rows share the height of the tallest label, which is known only
// after each label has its text and format. Adds the labels as children, so it is meant to run
// once per popup.
void ContextMenuPopup::layout() {
    const double s = scale_;
    const double padX = 12 * s, padY = 4 * s, sepGap = 7 * s;
    TextFormat format;
    format.font = "_sans";
    format.size = 12 * s;
    format.color = kMenuText;
    double widest = 0;
    rowHeight_ = 0;
    for (Row& r : rows_) {
        r.label = std::make_shared<TextField>();
        r.label->setSelectable(false);
        r.label->setMouseEnabled(false);
        r.label->setDefaultTextFormat(format);
        r.label->setAutoSize(TextFieldAutoSize::LEFT);
        r.label->setText(r.caption);
        widest = std::max(widest, r.label->width());
        rowHeight_ = std::max(rowHeight_, r.label->height() + 4 * s);
        addChild(r.label);
    }
    double y = padY;
    for (Row& r : rows_) {
        // The gap goes above the row and is not part of it. At scale 1 with rows 20 high, the
        // first row starts at 4 and a second one with a separator at 31 instead of 24.
        if (r.separatorBefore && &r != &rows_.front()) y += sepGap;
        r.y = y;
        r.label->setX(padX);
        r.label->setY(std::round(y + (rowHeight_ - r.label->height()) / 2));
        y += rowHeight_;
    }
    // At least 120 units wide before scaling, even for very short captions.
    width_ = std::ceil(std::max(widest + 2 * padX, 120 * s));
    height_ = std::ceil(y + padY);
}

// Repaints everything from rows_ and highlighted_, so a change to either shows only after this
// call. The labels are child objects and stay above the shapes drawn here; only their colour
// changes.
void ContextMenuPopup::redraw() {
    Graphics& g = graphics();
    g.clear();
    g.lineStyle(std::max(1.0, std::round(scale_)), kMenuBorder);
    g.beginFill(kBackground);
    g.drawRect(0, 0, width_, height_);
    g.endFill();
    g.lineStyle();
    const double line = std::max(1.0, std::round(scale_));
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (r.separatorBefore && i > 0) {
            g.beginFill(kMenuSeparator);
            // Centred in the gap of 7 scaled units that layout() left above the row.
            g.drawRect(6 * scale_, std::round(r.y - 3.5 * scale_), width_ - 12 * scale_, line);
            g.endFill();
        }
        bool lit = static_cast<int>(i) == highlighted_;
        if (lit) {
            g.beginFill(kHighlight);
            // Inset by the border's thickness on both sides so the highlight does not paint over
            // the frame.
            g.drawRect(line, r.y, width_ - 2 * line, rowHeight_);
            g.endFill();
        }
        r.label->setTextColor(lit ? kMenuHighlightText : r.enabled ? kMenuText : kMenuDisabledText);
    }
}

// The popup is a direct child of the stage, so adding its own position gives stage coordinates. An
// index out of range throws, because of at().
Rectangle ContextMenuPopup::entryBounds(size_t i) const {
    return Rectangle(x(), y() + rows_.at(i).y, width_, rowHeight_);
}

// Gives -1 over the padding and the separator gaps too, since these belong to no row.
int ContextMenuPopup::rowAt(double stageX, double stageY) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (entryBounds(i).contains(stageX, stageY)) return static_cast<int>(i);
    return -1;
}

// A disabled row counts as no row, so highlighted_ is either -1 or an enabled entry. An unchanged
// highlight skips the repaint, which keeps pointer moves within one row cheap.
void ContextMenuPopup::setHighlight(int row) {
    if (row >= 0 && !rows_[static_cast<size_t>(row)].enabled) row = -1;
    if (row == highlighted_) return;
    highlighted_ = row;
    redraw();
}

// Starts with the neighbour of from, not from itself. The remainder is shifted by n because it can
// be negative in C++: with 5 rows, going up from 0 gives -1, then 4. After n tries the whole menu
// has been seen, so a menu with only disabled entries keeps its highlight as it was.
void ContextMenuPopup::step(int direction, int from) {
    const int n = static_cast<int>(rows_.size());
    int i = from;
    for (int tries = 0; tries < n; ++tries) {
        i = ((i + direction) % n + n) % n;
        if (rows_[static_cast<size_t>(i)].enabled) return setHighlight(i);
    }
}

void ContextMenuPopup::pointer(PointerAction action, MouseButton button, double px, double py) {
    if (!open_) return;
    const bool inside = Rectangle(x(), y(), width_, height_).contains(px, py);
    switch (action) {
        case PointerAction::DOWN:
            openingPress_ = false;
            if (!inside) return close();
            return setHighlight(rowAt(px, py));
        case PointerAction::MOVE:
            if (px != openedAt_.x || py != openedAt_.y) openingPress_ = false;
            return setHighlight(rowAt(px, py));
        case PointerAction::UP: {
            // The press that opened a menu too large to keep clear of the pointer ends
            // over it: its release chooses nothing.
            if (std::exchange(openingPress_, false) && px == openedAt_.x && py == openedAt_.y) return;
            int row = rowAt(px, py);
            if (button != MouseButton::MIDDLE && row >= 0 && rows_[static_cast<size_t>(row)].enabled)
                choose(static_cast<size_t>(row));
            return;
        }
        case PointerAction::WHEEL: return;
    }
}

void ContextMenuPopup::key(uint32_t keyCode, bool down) {
    if (!open_ || !down) return;
    switch (keyCode) {
        // With nothing highlighted, -1 makes Down begin at the first row, and 0 makes Up wrap to
        // the last. Home and End use the same starting values.
        case Keyboard::DOWN: return step(1, highlighted_ < 0 ? -1 : highlighted_);
        case Keyboard::UP: return step(-1, highlighted_ < 0 ? 0 : highlighted_);
        case Keyboard::HOME: return step(1, -1);
        case Keyboard::END: return step(-1, 0);
        case Keyboard::ENTER:
        case Keyboard::SPACE:
            if (highlighted_ >= 0) choose(static_cast<size_t>(highlighted_));
            return;
        case Keyboard::ESCAPE: return close();
        default: return;
    }
}

void ContextMenuPopup::close() {
    if (!open_) return;
    // Lowered before the removal below, which can run the removed-from-stage listener and must
    // find the popup closed.
    open_ = false;
    if (auto stage = stage_.lock()) {
        stage->releaseInputGrab(this);
        // The popup may already have been taken off the stage or moved to another parent.
        if (parent() == stage) stage->removeChild(sharedAs<DisplayObject>());
    }
}

void ContextMenuPopup::choose(size_t row) {
    // Everything needed later is copied or locked first, because close() may drop the stage's
    // reference to this popup.
    Row r = rows_[row];
    auto owner = owner_.lock();
    auto target = target_.lock();
    auto stage = stage_.lock();
    // Closed first: a listener may open another menu or move the focus.
    auto keepAlive = sharedAs<ContextMenuPopup>();
    close();
    if (r.item) {
        r.item->dispatchEvent(
            std::make_shared<ContextMenuEvent>(ContextMenuEvent::MENU_ITEM_SELECT, false, false, target, owner));
        return;
    }
    // The focus is read after closing. An editing command goes to the focused object, and to the
    // object the menu was opened on only when nothing has the focus.
    std::shared_ptr<InteractiveObject> receiver = stage ? stage->focus() : nullptr;
    if (!receiver) receiver = target;
    if (receiver) receiver->dispatchEvent(std::make_shared<Event>(r.editEvent));
}

}  // namespace aeris
