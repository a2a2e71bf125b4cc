/*
 * Lays out square items on one sprite and turns presses into taps, scrolls, sorts and deletions,
 * told to a weakly held target. updateItems builds the list and has the target fill each item;
 * from then on the position in iItemList, not Item::index, decides where an item belongs. A press
 * starts undecided in startMouseTracking, becomes a drag or a scroll in currentMouseTracking and
 * is settled in endMouseTracking. A drag rearranges iItemList and animateItems moves the sprites
 * after it. Content points are view points minus iScrollOffset, which is zero or negative at rest.
 */
#include "ui/QKItemView.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "utils/QKScrollObject.h"

namespace ui {

using aeris::Point;

// The timer's listener is not added here because it needs a shared pointer to this view, and none
// exists during construction; animateItems adds it.
QKItemView::QKItemView()
    : iItemSprite(std::make_shared<aeris::Sprite>()), iAnimTimer(std::make_shared<aeris::Timer>(ANIM_TICK_MS)) {
    iItemSprite->setCacheAsBitmap(true);
    iItemSprite->setCacheAsBitmapMatrix(aeris::Matrix());
}

bool QKItemView::animating() const { return iAnimTimer->running(); }

// With 50 px items in 4 columns, index 6 is column 2 of row 1, so (100, 50). The floor of 1 column
// avoids a division by zero before updateItems has counted them.
Point QKItemView::itemPosForIdx(int index) const {
    if (iType != TYPE_2D) return Point(index * iItemSize, 0);
    const int columns = std::max(1, iColumnCount);
    return Point((index % columns) * iItemSize, std::floor(static_cast<double>(index) / columns) * iItemSize);
}

// With 50 px items and a width of 230 there are 4 columns: (120, 60) gives 2 + 4 * 1 = 6, and x =
// 210 gives -1. In a grid y is not checked, so a point above the content gives a negative index
// and one below it an index past the end.
int QKItemView::itemIdxForPos(const Point& pos) const {
    if (iType != TYPE_2D) return static_cast<int>(std::floor(pos.x / iItemSize));
    const int columns = std::max(1, iColumnCount);
    // Right of the last full column lies no item, whatever the width left over.
    if (pos.x < 0 || pos.x >= iWidth || pos.x >= columns * iItemSize) return -1;
    return static_cast<int>(std::floor(pos.x / iItemSize)) + columns * static_cast<int>(std::floor(pos.y / iItemSize));
}

// The locked target stays alive through the call. A negative newIndex means the message carries no
// "newIndex" entry.
void QKItemView::send(const char* selector, const ItemPtr& item, int newIndex) {
    auto target = get_target();
    if (!target) return;
    auto message = std::make_shared<neb::NEBControlMessage>(selector, sharedAs<neb::NEBObject>(), false);
    message->get_data().set("item", neb::Value(std::static_pointer_cast<aeris::Object>(item)));
    if (newIndex >= 0) message->get_data().set("newIndex", newIndex);
    target->takeMessage(message);
}

void QKItemView::updateItem(const ItemPtr& item) { send(SELECTOR_UPDATE, item); }

// Replaces every Item, so pointers kept from before, iDragItem among them, no longer stand in the
// list. The animation stops first because its start and end places belong to the old items.
void QKItemView::updateItems(int count) {
    if (iAnimTimer->running()) iAnimTimer->stop();
    if (iDrawContainer && iItemSprite->parent() != iDrawContainer) iDrawContainer->addChild(iItemSprite);
    iItemCount = std::max(0, count);
    if (iType == TYPE_2D) {
        // A grid narrower than one item still shows one column.
        iColumnCount = std::max(1, static_cast<int>(std::floor(iWidth / iItemSize)));
        // Rounds up: 10 items in 4 columns give (10 + 3) / 4 = 3 rows.
        iRowCount = (iItemCount + iColumnCount - 1) / iColumnCount;
    }
    while (iItemSprite->numChildren() > 0) iItemSprite->removeChildAt(0);
    iItemList.clear();
    for (int i = 0; i < iItemCount; ++i) {
        auto item = std::make_shared<Item>();
        item->sprite = std::make_shared<aeris::Sprite>();
        item->index = i;
        item->size = iItemSize;
        // The target is called with sprite, index and size set, but before the item has its
        // position or is in iItemList.
        updateItem(item);
        item->pos = itemPosForIdx(i);
        item->sprite->setX(item->pos.x);
        item->sprite->setY(item->pos.y);
        iItemSprite->addChild(item->sprite);
        iItemList.push_back(item);
    }
    clampScroll();
}

// The far end is checked before zero, so short content rests at the start. With a height of 200,
// content of 500 limits an offset of -400 to -300; content of 120 first gives 80, then 0.
void QKItemView::clampScroll() {
    if (iType == TYPE_2D) {
        const double content = iRowCount * iItemSize;
        if (iScrollOffset.y + content < iHeight) iScrollOffset.y = iHeight - content;
        if (iScrollOffset.y > 0) iScrollOffset.y = 0;
    } else {
        const double content = iItemCount * iItemSize;
        if (iScrollOffset.x + content < iWidth) iScrollOffset.x = iWidth - content;
        if (iScrollOffset.x > 0) iScrollOffset.x = 0;
    }
    iItemSprite->setX(iScrollOffset.x);
    iItemSprite->setY(iScrollOffset.y);
}

// Applies the offset as given, without clampScroll.
void QKItemView::scrollTo(double offset) {
    if (iType == TYPE_2D) {
        iScrollOffset.y = offset;
        iItemSprite->setY(offset);
    } else {
        iScrollOffset.x = offset;
        iItemSprite->setX(offset);
    }
}

// Brings the item's row, or the item itself in a single row, to the leading edge as far as
// clampScroll allows. With 50 px items in 4 columns, list position 9 is row 2, so the offset is
// -100. An unknown object leaves the scroll as it is.
void QKItemView::scrollToItem(const std::shared_ptr<aeris::Object>& refObject) {
    const auto found = std::find_if(iItemList.begin(), iItemList.end(),
                                    [&](const ItemPtr& item) { return item->refObject == refObject; });
    if (found == iItemList.end()) return;
    const int k = static_cast<int>(found - iItemList.begin());
    if (iType == TYPE_2D)
        iScrollOffset.y = -std::floor(static_cast<double>(k) / std::max(1, iColumnCount)) * iItemSize;
    else
        iScrollOffset.x = -k * iItemSize;
    clampScroll();
}

void QKItemView::animateItems() {
    if (!iTimerListening) {
        iAnimTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<QKItemView>(), &QKItemView::animEvent);
        iTimerListening = true;
    }
    // A call during a running animation restarts the clock from each item's present place, so
    // nothing jumps.
    iAnimStartTime = aeris::getTimer();
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        iItemList[i]->oldPos = iItemList[i]->pos;
        iItemList[i]->newPos = itemPosForIdx(static_cast<int>(i));
    }
    if (!iAnimTimer->running()) iAnimTimer->start();
}

void QKItemView::animEvent() {
    // The square root makes the move fast at first and slow at the end: after 50 of 200 ms, t is
    // 0.5 and half the way is done. Capping f at 1 lets a late tick land exactly on newPos.
    const double t = std::sqrt((aeris::getTimer() - iAnimStartTime) / ANIM_MS);
    const double f = std::min(t, 1.0);
    for (const auto& item : iItemList) {
        // The dragged item follows the pointer under another parent, so list positions must not be
        // applied to it.
        if (item == iDragItem || (item->oldPos.x == item->newPos.x && item->oldPos.y == item->newPos.y)) continue;
        item->pos = Point(item->oldPos.x * (1 - f) + item->newPos.x * f, item->oldPos.y * (1 - f) + item->newPos.y * f);
        item->sprite->setX(std::floor(item->pos.x));
        item->sprite->setY(std::floor(item->pos.y));
    }
    if (t >= 1) iAnimTimer->stop();
}

void QKItemView::deleteView() {
    iAnimTimer->stop();
    iAnimTimer->removeEventListener(aeris::TimerEvent::TIMER, this, &QKItemView::animEvent);
    // Cleared with the listener, so that a later animateItems adds it again.
    iTimerListening = false;
    neb::NEBView::deleteView();
}

bool QKItemView::inside(const Point& p) const { return p.x >= 0 && p.x < iWidth && p.y >= 0 && p.y < iHeight; }

// During a drag, -1 means the dragged item is at present out of the grid.
int QKItemView::listIndexOf(const ItemPtr& item) const {
    const auto found = std::find(iItemList.begin(), iItemList.end(), item);
    return found == iItemList.end() ? -1 : static_cast<int>(found - iItemList.begin());
}

std::shared_ptr<aeris::Sprite> QKItemView::workspaceSprite() const {
    auto application = neb::NEBApplicationInterface::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<neb::NEBView>(application->get_workspace()) : nullptr;
    return workspace ? workspace->get_displayObject() : nullptr;
}

// Centres the enlarged item on the pointer, then raises it by LIFT_ABOVE: a 50 px item is 75 px
// when lifted, so its corner is 37.5 px left of and above the pointer before the raise. The point
// goes through stage coordinates because the sprite's parent is not this view.
void QKItemView::placeDragSprite(const Point& current) {
    if (!iDragItem || !iDragItem->sprite) return;
    const double half = iItemSize * LIFT_SCALE / 2;
    Point p(current.x - half, current.y - half);
    if (iDisplayObject) p = iDisplayObject->localToGlobal(p);
    if (auto parent = iDragItem->sprite->parent()) p = parent->globalToLocal(p);
    iDragItem->sprite->setX(p.x);
    iDragItem->sprite->setY(p.y - LIFT_ABOVE);
}

// Only the mode flags are reset; iDragItem keeps the last dragged item until the next lift, so
// iIsDragMode tells whether a drag is on.
void QKItemView::startMouseTracking(const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    iOldScroll = iScrollOffset;
    iMaxDelta = 0;
    iIsDragMode = false;
    iIsScrollMode = false;
    iStartTimer = aeris::getTimer();
}

void QKItemView::currentMouseTracking(const Point& start, const Point& current, const Point&, bool,
                                      const std::shared_ptr<neb::NEBEventMessage>&) {
    bool lift = aeris::getTimer() - iStartTimer > LIFT_MS;
    bool scroll = false;
    if (!iIsDragMode && !iIsScrollMode) {
        const double across = iType == TYPE_2D ? std::abs(current.x - start.x) : std::abs(current.y - start.y);
        const double along = iType == TYPE_2D ? std::abs(current.y - start.y) : std::abs(current.x - start.x);
        if (across > MOVE_SLOP) lift = true;
        if (along > MOVE_SLOP) scroll = true;
    }
    // Lifting is tried before scrolling. In an editable grid of type TYPE_2D a move of (12, 3) or
    // (12, 12) lifts the item under the pointer, while (3, 12) scrolls. Once either mode is on,
    // the press keeps it.
    if (iEditable && !iIsDragMode && !iIsScrollMode && lift) {
        const int index = itemIdxForPos(Point(current.x - iScrollOffset.x, current.y - iScrollOffset.y));
        if (index >= 0 && index < iItemCount && index < static_cast<int>(iItemList.size())) {
            iIsDragMode = true;
            iDragItem = iItemList[static_cast<std::size_t>(index)];
            if (auto sprite = iDragItem->sprite) {
                if (sprite->parent()) sprite->parent()->removeChild(sprite);
                if (auto above = workspaceSprite()) above->addChild(sprite);
                placeDragSprite(current);
                sprite->setScaleX(LIFT_SCALE);
                sprite->setScaleY(LIFT_SCALE);
            }
            // iItemCount still counts the lifted item, so the list is one shorter while the item
            // is out.
            iItemList.erase(iItemList.begin() + index);
            animateItems();
        }
    }
    if (iIsDragMode) {
        placeDragSprite(current);
        const int listIdx = listIndexOf(iDragItem);
        if (inside(current)) {
            const int index = itemIdxForPos(Point(current.x - iScrollOffset.x, current.y - iScrollOffset.y));
            // An index equal to iItemCount is let through and means the end. The place is limited
            // only after the erase has shortened the list: of 5 items, index 5 becomes 4 and
            // appends.
            if (index >= 0 && index <= iItemCount && index != listIdx) {
                if (listIdx >= 0) iItemList.erase(iItemList.begin() + listIdx);
                const auto at = std::min(static_cast<std::size_t>(index), iItemList.size());
                iItemList.insert(iItemList.begin() + static_cast<std::ptrdiff_t>(at), iDragItem);
                animateItems();
            }
        } else if (listIdx >= 0) {
            iItemList.erase(iItemList.begin() + listIdx);
            animateItems();
        }
    }
    // Keeps the farthest distance, so a press that wanders off and comes back is not taken for a
    // tap.
    iMaxDelta = std::max(iMaxDelta, std::hypot(current.x - start.x, current.y - start.y));
    if (iIsDragMode) return;
    const bool twoD = iType == TYPE_2D;
    if (iIsScrollMode) {
        utils::QKScrollObject::currentScroll(SCROLL_ID, twoD ? current.y : current.x);
    } else if (scroll) {
        // The callback holds the view weakly, so it neither keeps it alive nor touches it once it
        // is gone.
        std::weak_ptr<QKItemView> weak = sharedAs<QKItemView>();
        auto scrollFn = [weak](double offset, const std::string&) {
            if (auto self = weak.lock()) self->scrollTo(offset);
        };
        if (twoD)
            utils::QKScrollObject::startScroll(SCROLL_ID, iOldScroll.y, start.y, iRowCount * iItemSize, iHeight,
                                               scrollFn);
        else
            utils::QKScrollObject::startScroll(SCROLL_ID, iOldScroll.x, start.x, iItemCount * iItemSize, iWidth,
                                               scrollFn);
        iIsScrollMode = true;
    }
}

void QKItemView::endMouseTracking(const Point&, const Point& end, const Point&,
                                  const std::shared_ptr<neb::NEBEventMessage>&) {
    auto self = sharedAs<QKItemView>();  // the target may rebuild or drop the grid
    if (iIsScrollMode) utils::QKScrollObject::endScroll(SCROLL_ID, iType == TYPE_2D ? end.y : end.x);
    const Point content(end.x - iScrollOffset.x, end.y - iScrollOffset.y);
    if (iIsDragMode) {
        if (auto sprite = iDragItem ? iDragItem->sprite : nullptr) {
            sprite->setScaleX(1);
            sprite->setScaleY(1);
            if (sprite->parent()) sprite->parent()->removeChild(sprite);
        }
        // The item's list position stands unless the release point gives a valid index. A release
        // outside therefore deletes only if the last move had already taken the item out of the
        // list.
        int m = listIndexOf(iDragItem);
        if (inside(end)) {
            const int i = itemIdxForPos(content);
            if (i >= 0 && i <= iItemCount) m = i;
        }
        if (m < 0) {
            // No rebuild follows here, and iItemCount still includes the item until a new count is
            // set.
            send(SELECTOR_DELETE, iDragItem);
        } else {
            // The target must hear of the new order before updateItems asks it to draw the items
            // again; the other way round it would draw the old order.
            send(SELECTOR_SORT, iDragItem, m);
            updateItems(iItemCount);
        }
        return;
    }
    // A move of (8, 8) is 11.3 px long, so it is no tap, though neither axis passed the 10 px that
    // start a scroll or a lift.
    if (iMaxDelta < MOVE_SLOP) {
        const int i = itemIdxForPos(content);
        if (i >= 0 && i < iItemCount && i < static_cast<int>(iItemList.size()))
            send(SELECTOR_CLICK, iItemList[static_cast<std::size_t>(i)]);
    }
}

}  // namespace ui
