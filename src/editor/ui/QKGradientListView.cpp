/*
 * Shows the processor's gradients as a row of cells that can be scrolled, tapped to apply one, or,
 * when editable, held to lift a cell and drop it at a new place or outside to remove it.
 * updateItems builds iItemList from the processor's list; a drag reorders just iItemList as a
 * preview, and the release passes the outcome to the processor. A press can enter drag mode or
 * scroll mode, never both, and the next press resets them. Cells slide to their new slots through
 * a timer.
 */
#include "editor/ui/QKGradientListView.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "editor/processor/QKGradientProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKUtils.h"

namespace editor::ui {

using aeris::Point;

// The timer gets no listener yet, since that needs a shared pointer to this view, which does not
// exist during construction. animateItems adds it on first use.
QKGradientListView::QKGradientListView()
    : iItemSprite(std::make_shared<aeris::Sprite>()), iAnimTimer(std::make_shared<aeris::Timer>(ANIM_TICK_MS)) {}

bool QKGradientListView::animating() const { return iAnimTimer->running(); }

// Counts the processor's list and not iItemList, which is one shorter while a lifted cell is out
// of the row.
int QKGradientListView::count() const {
    auto processor = iProcessor.lock();
    return processor ? static_cast<int>(processor->get_gradientList().size()) : 0;
}

// Floor and not a plain cast, so that a place just left of the row gives -1 and not cell 0. With
// cells of 40 and an offset of -60, x = 30 gives 90 / 40 = 2.25, which is cell 2.
int QKGradientListView::cellOf(double x) const { return static_cast<int>(std::floor((x - iScrollOffset.x) / ITEM_SIZE)); }

void QKGradientListView::setup(const std::shared_ptr<processor::QKGradientProcessor>& processor) {
    iProcessor = processor;
    updateItems();
}

void QKGradientListView::drawGradient(aeris::Graphics& g, const processor::QKGradientObject& gradient,
                                      const aeris::Rectangle& rect) const {
    auto processor = iProcessor.lock();
    if (!processor) return;
    processor->beginGradientObjIconFill(g, rect, gradient);
    g.drawRect(rect.x, rect.y, rect.width, rect.height);
    g.endFill();
}

void QKGradientListView::updateItems() {
    if (iDrawContainer && iItemSprite->parent() != iDrawContainer) iDrawContainer->addChild(iItemSprite);
    while (iItemSprite->numChildren() > 0) iItemSprite->removeChildAt(0);
    iItemList.clear();
    auto processor = iProcessor.lock();
    if (processor) {
        const aeris::Rectangle rect(ITEM_MARGIN, ITEM_MARGIN, ITEM_SIZE - 2 * ITEM_MARGIN + 1, ITEM_SIZE - 2 * ITEM_MARGIN);
        const auto& list = processor->get_gradientList();
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto item = std::make_shared<Item>();
            item->gradient = list[i];
            item->sprite = std::make_shared<aeris::Sprite>();
            auto& g = item->sprite->graphics();
            g.lineStyle();
            utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
            g.drawRect(rect.x, rect.y, rect.width, rect.height);
            g.endFill();
            // A null entry still gets its checker cell, so that indexes in iItemList match those
            // in the processor's list.
            if (list[i]) drawGradient(g, *list[i], rect);
            item->pos = static_cast<double>(i) * ITEM_SIZE;
            item->sprite->setX(item->pos);
            iItemSprite->addChild(item->sprite);
            iItemList.push_back(item);
        }
    }
    clampScroll();
}

// A row shorter than the view starts at its left edge; a longer one never leaves a gap at
// the right.
void QKGradientListView::clampScroll() {
    const double content = count() * ITEM_SIZE;
    // The order of the two checks matters. For a view of 300 and content of 500, an offset of -250
    // becomes -200; for content of 200, an offset of 0 first becomes 100 and the second check
    // brings it back to 0.
    if (iWidth > iScrollOffset.x + content) iScrollOffset.x = iWidth - content;
    if (iScrollOffset.x > 0) iScrollOffset.x = 0;
    iItemSprite->setX(iScrollOffset.x);
}

void QKGradientListView::scrollToGradient(const std::shared_ptr<processor::QKGradientObject>& gradient) {
    const auto found = std::find_if(iItemList.begin(), iItemList.end(),
                                    [&](const ItemPtr& item) { return item->gradient == gradient; });
    if (found == iItemList.end()) return;
    iScrollOffset.x = -static_cast<double>(found - iItemList.begin()) * ITEM_SIZE;
    clampScroll();
}

void QKGradientListView::animateItems() {
    if (!iTimerListening) {
        iAnimTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<QKGradientListView>(),
                                     &QKGradientListView::animEvent);
        iTimerListening = true;
    }
    iAnimStartTime = aeris::getTimer();
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        // Starts from where the cell is now, so a change during a running animation causes no
        // jump.
        iItemList[i]->oldPos = iItemList[i]->pos;
        iItemList[i]->newPos = static_cast<double>(i) * ITEM_SIZE;
    }
    if (!iAnimTimer->running()) iAnimTimer->start();
}

void QKGradientListView::animEvent() {
    // The square root makes a fast start and a slow end: after a quarter of ANIM_MS f is 0.5, so a
    // cell going from 80 to 40 is at 60.
    const double t = std::sqrt((aeris::getTimer() - iAnimStartTime) / ANIM_MS);
    const double f = std::min(t, 1.0);
    for (const auto& item : iItemList) {
        if (item == iDragItem || item->oldPos == item->newPos) continue;
        item->pos = item->oldPos * (1 - f) + item->newPos * f;
        item->sprite->setX(std::floor(item->pos));
    }
    if (t >= 1) iAnimTimer->stop();
}

void QKGradientListView::deleteView() {
    iAnimTimer->stop();
    iAnimTimer->removeEventListener(aeris::TimerEvent::TIMER, this, &QKGradientListView::animEvent);
    // Cleared so that a later animateItems adds the listener again.
    iTimerListening = false;
    neb::NEBView::deleteView();
}

bool QKGradientListView::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) {
    return neb::NEBView::controlMessage(msg);
}

void QKGradientListView::refreshGraphics(const std::string& kind) {
    neb::NEBView::refreshGraphics(kind);
    if (!iDrawContainer) return;
    if (iItemSprite->parent() != iDrawContainer) iDrawContainer->addChildAt(iItemSprite, 0);
    auto& g = iDrawContainer->graphics();
    g.clear();
    g.beginFill(0xFFFFFF, 0.2);
    g.drawRect(0, 0, iWidth, iHeight);
    g.endFill();
}

int QKGradientListView::listIndexOf(const ItemPtr& item) const {
    const auto found = std::find(iItemList.begin(), iItemList.end(), item);
    return found == iItemList.end() ? -1 : static_cast<int>(found - iItemList.begin());
}

void QKGradientListView::placeDragSprite(const Point& current) {
    if (!iDragItem || !iDragItem->sprite) return;
    const double half = ITEM_SIZE * LIFT_SCALE / 2;
    // Centres the enlarged cell on the finger, then goes through global coordinates because a
    // lifted sprite hangs in the workspace and not in this view. The sprite needs its parent
    // before this call.
    Point p(current.x - half, current.y - half);
    if (iDisplayObject) p = iDisplayObject->localToGlobal(p);
    if (auto parent = iDragItem->sprite->parent()) p = parent->globalToLocal(p);
    iDragItem->sprite->setX(p.x);
    iDragItem->sprite->setY(p.y - LIFT_ABOVE);
}

void QKGradientListView::startMouseTracking(const Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    iOldScroll = iScrollOffset.x;
    iMaxDelta = 0;
    iIsDragMode = false;
    iIsScrollMode = false;
    iDragItem = nullptr;
    iStartTimer = aeris::getTimer();
}

void QKGradientListView::currentMouseTracking(const Point& start, const Point& current, const Point&, bool,
                                              const std::shared_ptr<neb::NEBEventMessage>&) {
    const int n = count();
    // A lift needs an editable list and a press longer than LIFT_MS that has not turned into
    // scrolling. A sideways travel above MOVE_SLOP blocks it until the next press.
    if (iEditable && !iIsDragMode && !iIsScrollMode && aeris::getTimer() - iStartTimer > LIFT_MS) {
        const int i = cellOf(current.x);
        if (i >= 0 && i < n && i < static_cast<int>(iItemList.size())) {
            iIsDragMode = true;
            iDragItem = iItemList[static_cast<std::size_t>(i)];
            auto sprite = iDragItem->sprite;
            if (sprite->parent()) sprite->parent()->removeChild(sprite);
            auto application = neb::NEBApplicationInterface::get_instance();
            auto workspace = application ? std::dynamic_pointer_cast<neb::NEBView>(application->get_workspace()) : nullptr;
            if (auto above = workspace ? workspace->get_displayObject() : nullptr) above->addChild(sprite);
            placeDragSprite(current);
            sprite->setScaleX(LIFT_SCALE);
            sprite->setScaleY(LIFT_SCALE);
            iItemList.erase(iItemList.begin() + i);
            animateItems();
        }
    }
    if (iIsDragMode) {
        placeDragSprite(current);
        const int p = listIndexOf(iDragItem);
        const int k = cellOf(current.x);
        if (current.y >= 0 && current.y < iHeight) {
            if (k >= 0 && k <= n && p != k) {
                // Taking the cell out before putting it in keeps it from appearing twice. The row
                // is then one shorter than n, hence the clamp: with 5 gradients, k = 5 is cut to
                // 4, the end.
                if (p >= 0) iItemList.erase(iItemList.begin() + p);
                const auto at = std::min(static_cast<std::size_t>(k), iItemList.size());
                iItemList.insert(iItemList.begin() + static_cast<std::ptrdiff_t>(at), iDragItem);
                animateItems();
            }
        } else if (p >= 0) {
            iItemList.erase(iItemList.begin() + p);
            animateItems();
        }
    }
    iMaxDelta = std::max(iMaxDelta, std::abs(current.x - start.x));
    if (iIsDragMode) return;
    // Adds the whole travel to the offset at the press, so steps cut off by clampScroll do not
    // build up an error.
    iScrollOffset.x = iOldScroll + (current.x - start.x);
    clampScroll();
    if (iMaxDelta > MOVE_SLOP) iIsScrollMode = true;
}

// One group holds both steps, so that they are undone together. As the removal goes first, index
// counts in the list without the gradient: moving B to 3 in A B C D E gives A C D B E. Without an
// undo manager nothing moves.
void QKGradientListView::movePreset(const std::shared_ptr<processor::QKGradientObject>& gradient, int index) {
    auto processor = iProcessor.lock();
    auto manager = processor ? processor->get_undoManager() : nullptr;
    if (!manager) return;
    auto group = manager->createGroup(
        neb::NEBLocale::getStringForKey("$$$/GradientProcessor/Insert Gradient=Insert Gradient"),
        processor::QKGradientProcessor::UNDO_NOTIFY, processor);
    processor->removeGradientUndo(gradient, group);
    processor->insertGradientUndo(gradient, index, group);
    group->submit();
}

void QKGradientListView::endMouseTracking(const Point&, const Point& end, const Point&,
                                          const std::shared_ptr<neb::NEBEventMessage>&) {
    auto self = sharedAs<QKGradientListView>();  // the owner may rebuild or drop the strip
    auto processor = iProcessor.lock();
    if (!processor) return;
    const int n = count();
    const int k = cellOf(end.x);
    if (iIsDragMode) {
        // The lifted sprite hangs in the workspace, outside the row, so it has to be taken off
        // here or it would stay on screen.
        if (auto sprite = iDragItem ? iDragItem->sprite : nullptr) {
            sprite->setScaleX(1);
            sprite->setScaleY(1);
            if (sprite->parent()) sprite->parent()->removeChild(sprite);
        }
        if (!iDragItem) return;
        // These are the bounds the drag preview uses, so the drop does what the row showed; a
        // release elsewhere removes the gradient.
        if (end.y >= 0 && end.y < iHeight && k >= 0 && k <= n)
            movePreset(iDragItem->gradient, k);
        else
            processor->removeGradientUser(iDragItem->gradient);
        return;
    }
    // A tap must hit an existing cell, so k = n, which a drop accepts as the end of the row, is
    // excluded here.
    if (iMaxDelta < MOVE_SLOP && k >= 0 && k < n)
        processor->setFromGradient(processor->get_gradientList()[static_cast<std::size_t>(k)]);
}

}  // namespace editor::ui
