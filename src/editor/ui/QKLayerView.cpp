/*
 * Shows a layer manager's layers as a column of equally high rows, topmost layer first, and turns
 * presses into show/hide, select, scroll and reorder commands. updateItemList builds the rows from
 * the model; iItemList holds them in display order, each row's pos is its y inside iItemSprite,
 * and the sprite's own y carries the scroll. startMouseTracking picks one mode for the whole
 * press, and the move and end handlers act on that mode. A reorder changes only iItemList while
 * the finger is down, with a timer sliding the other rows into place, and reaches the manager on
 * release.
 */
#include "editor/ui/QKLayerView.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/PixelSnapping.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPanelArt.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKScrollObject.h"
#include "utils/QKUtils.h"

namespace editor::ui {

using aeris::Point;

namespace {

std::shared_ptr<aeris::MovieClip> childClip(const aeris::MovieClip& clip, const char* name) {
    return std::dynamic_pointer_cast<aeris::MovieClip>(clip.getChildByName(name));
}

std::shared_ptr<aeris::DisplayObjectContainer> thumbnailHolder(const aeris::MovieClip& clip) {
    return std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(clip.getChildByName("thumbnail"));
}

// The inner sprite's bitmap of a thumbnail sprite; null when the shape is another.
std::shared_ptr<aeris::Bitmap> thumbnailBitmap(const std::shared_ptr<aeris::DisplayObject>& thumbnail) {
    auto outer = std::dynamic_pointer_cast<aeris::Sprite>(thumbnail);
    auto inner = outer && outer->numChildren() > 0 ? std::dynamic_pointer_cast<aeris::Sprite>(outer->getChildAt(0)) : nullptr;
    return inner && inner->numChildren() > 0 ? std::dynamic_pointer_cast<aeris::Bitmap>(inner->getChildAt(0)) : nullptr;
}

}  // namespace

QKLayerView::QKLayerView()
    : iItemSprite(std::make_shared<aeris::Sprite>()), iAnimTimer(std::make_shared<aeris::Timer>(ANIM_TICK_MS)) {
    // Rows scrolled past its edges would show over the bars around the panel.
    iHasMask = true;
}

bool QKLayerView::animating() const { return iAnimTimer && iAnimTimer->running(); }

// Counts the model's layers, not the rows, and gives 0 without a manager or model. The two can
// differ until updateItemList has run.
std::size_t QKLayerView::layerCount() const {
    auto manager = layerManager();
    auto model = manager ? manager->model() : nullptr;
    return model ? model->layerList().size() : 0;
}

double QKLayerView::contentHeight() const { return static_cast<double>(layerCount()) * ITEM_HEIGHT; }

bool QKLayerView::isCurrent(const app::QKLayerPtr& layer) const {
    auto manager = layerManager();
    return manager && manager->currentLayer() == layer;
}

// Needs iItemSprite in the draw container before the rows are built, and pairs its timer listener
// with the removal in deleteView.
void QKLayerView::setup(app::QKLayerManager& manager) {
    iLayerManager = manager.sharedAs<app::QKLayerManager>();
    if (iDrawContainer && iItemSprite->parent() != iDrawContainer) iDrawContainer->addChild(iItemSprite);
    iAnimTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<QKLayerView>(), &QKLayerView::animEvent);
    iScrollOffset.y = 0;
    iItemSprite->setY(0);
    updateItemList();
}

// A list shorter than the view is pushed down to its bottom: H = 400 and C = 150 give y = 250. A
// longer list is placed by the scroll offset alone, which at rest lies between H - C and 0.
void QKLayerView::placeList() {
    const double C = contentHeight(), H = iHeight, S = iScrollOffset.y;
    iItemSprite->setY(C < H ? H - C + S : S);
}

void QKLayerView::updateItemList() {
    // Kept from the last build, because the choice of scroll position below depends on whether the
    // old list filled the view.
    const std::size_t oldCount = iLayerCount;
    iLayerCount = layerCount();
    if (iLayerInfoPanel) closePanels();
    releaseLayerItems();
    auto manager = layerManager();
    auto model = manager ? manager->model() : nullptr;
    if (!model) return;
    const auto& layers = model->layerList();
    double y = 0;
    // Walks the model backwards, so its last layer becomes row 0: layers A, B, C show as C, B, A.
    // endMouseTracking undoes this mapping when it sorts.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        auto item = createItem();
        item->pos = y;
        item->layer = *it;
        iItemList.push_back(item);
        // An item without a clip still takes its slot, which keeps row indexes in step with the
        // layers.
        if (item->clip) {
            iItemSprite->addChild(item->clip);
            item->clip->setX(0);
            item->clip->setY(item->pos);
            showItemState(*item, false);
            if (auto holder = thumbnailHolder(*item->clip)) holder->addChild(createThumbnailForLayer(*it));
        }
        y += ITEM_HEIGHT;
    }
    // After a rebuild: a short list sits at the bottom; a list that starts to overflow
    // shows its bottom; no gap ever opens under the list.
    const double C = contentHeight(), H = iHeight;
    if (C < H) {
        iScrollOffset.y = 0;
    } else {
        // With rows 50 high and H = 200, going from 3 rows (150) to 5 (250) sets the offset to
        // -50, which shows the last row.
        if (static_cast<double>(oldCount) * ITEM_HEIGHT < H) iScrollOffset.y = H - C;
        // Catches a list that shrank while scrolled: from 8 rows at -200 to 5 rows, -200 + 250 is
        // less than 200, so the offset becomes -50.
        if (iScrollOffset.y + C < H) iScrollOffset.y = H - C;
    }
    placeList();
}

void QKLayerView::showItemState(const Item& item, bool buttonOnly) const {
    if (!item.clip) return;
    const bool current = isCurrent(item.layer);
    const bool visible = item.layer && item.layer->visible();
    // Frames 1 and 2 are the current layer visible and hidden, 3 and 4 any other layer visible and
    // hidden. An item without a layer counts as hidden.
    if (auto button = childClip(*item.clip, "showButton")) button->gotoAndStop(current ? (visible ? 1 : 2) : (visible ? 3 : 4));
    if (buttonOnly) return;
    if (auto back = item.clip->getChildByName("back")) back->setVisible(!current);
    if (auto back = item.clip->getChildByName("backSelect")) back->setVisible(current);
}

void QKLayerView::updateItemSelection() {
    for (const auto& item : iItemList) showItemState(*item, false);
}

void QKLayerView::updateItemShowHide() {
    for (const auto& item : iItemList) showItemState(*item, true);
}

// Scrolls by the least amount that brings the whole row into view. With H = 200, offset 0 and a
// 50-high row at 300, the offset becomes 200 - 350 = -150 and the row ends at the bottom edge. A
// list that fits needs no scrolling, so it is left alone.
void QKLayerView::scrollItemVisible(const app::QKLayerPtr& layer) {
    const double H = iHeight;
    if (!(H < contentHeight())) return;
    for (const auto& item : iItemList) {
        if (item->layer != layer) continue;
        double& S = iScrollOffset.y;
        if (item->pos < -S) {
            S = -item->pos;
        } else if (H - S < item->pos + ITEM_HEIGHT) {
            S = H - (item->pos + ITEM_HEIGHT);
        } else {
            return;
        }
        // The offset can be used as the sprite's y directly because only an overflowing list gets
        // this far.
        iItemSprite->setY(S);
        return;
    }
}

// Swaps only the pixels inside the row's existing thumbnail; its position, mask and frame stay as
// createThumbnailForLayer sized them. A row built without pixels has no bitmap to update and stays
// empty until the next rebuild.
void QKLayerView::layerBitmapDataChanged(const app::QKLayerPtr& layer) {
    for (const auto& item : iItemList) {
        if (item->layer != layer) continue;
        auto holder = item->clip ? thumbnailHolder(*item->clip) : nullptr;
        auto bitmap = holder && holder->numChildren() > 0 ? thumbnailBitmap(holder->getChildAt(0)) : nullptr;
        if (!bitmap) return;
        if (auto old = bitmap->bitmapData()) old->dispose();
        bitmap->setBitmapData(layer->requestThumbnail());
        return;
    }
}

QKLayerView::ItemPtr QKLayerView::createItem() {
    auto item = std::make_shared<Item>();
    // The clip comes from a pool and goes back under the same name in releaseLayerItems.
    item->clip = ::ui::pooledPanelClip(ITEM_CLIP);
    return item;
}

// Nests an inner sprite with the picture in an outer one with the frame. The bitmap must stay the
// first child of the inner sprite, and the inner the first of the outer: thumbnailBitmap and
// releaseThumbnailForLayer find them by index 0. Without pixels the outer sprite is returned
// empty.
std::shared_ptr<aeris::Sprite> QKLayerView::createThumbnailForLayer(const app::QKLayerPtr& layer) {
    auto outer = std::make_shared<aeris::Sprite>();
    auto pixels = layer ? layer->requestThumbnail() : nullptr;
    if (!pixels) return outer;
    const double w = pixels->width(), h = pixels->height();
    auto bitmap = std::make_shared<aeris::Bitmap>(pixels, aeris::PixelSnapping::AUTO, true);
    auto inner = std::make_shared<aeris::Sprite>();
    // Centres the picture in the thumbnail box on whole pixels: a width 15 smaller than the box
    // gives 7, not 7.5.
    inner->setX(std::floor((app::QKLayer::THUMBNAIL_WIDTH - w) / 2));
    inner->setY(std::floor((app::QKLayer::THUMBNAIL_HEIGHT - h) / 2));
    outer->addChild(inner);
    inner->addChild(bitmap);
    if (auto light = ::ui::loadPanelClip(LIGHT_CLIP)) {
        light->setX(0);
        light->setY(0);
        light->setWidth(w);
        light->setHeight(h);
        inner->addChild(light);
    }
    auto mask = std::make_shared<aeris::Sprite>();
    mask->graphics().clear();
    mask->graphics().beginFill(0xFFFFFF, 1);
    mask->graphics().drawRoundRect(0, 0, w, h, 6, 6);
    mask->graphics().endFill();
    inner->addChild(mask);
    // Set on the inner sprite, the mask rounds the checker, the bitmap and the light together,
    // while the frame on the outer sprite stays unmasked.
    inner->setMask(mask);
    // Transparent layer pixels show the checker.
    utils::QKUtils::beginCheckerFill(inner->graphics(), 5, 0, 0);
    inner->graphics().drawRect(0, 0, w, h);
    inner->graphics().endFill();
    outer->graphics().lineStyle();
    outer->graphics().beginFill(0x000000, 0.2);
    outer->graphics().drawRoundRect(inner->x() - 5, inner->y() - 5, w + 10, h + 10, 16, 16);
    outer->graphics().endFill();
    return outer;
}

void QKLayerView::releaseThumbnailForLayer(const std::shared_ptr<aeris::Sprite>& thumbnail) {
    auto inner = thumbnail && thumbnail->numChildren() > 0 ? std::dynamic_pointer_cast<aeris::Sprite>(thumbnail->getChildAt(0))
                                                           : nullptr;
    if (!inner || inner->numChildren() == 0) return;
    auto removed = inner->removeChildAt(0);
    if (auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(removed)) {
        if (auto data = bitmap->bitmapData()) data->dispose();
        bitmap->setBitmapData(nullptr);
    }
}

void QKLayerView::releaseLayerItems() {
    for (const auto& item : iItemList) {
        if (!item->clip) continue;
        if (item->clip->parent() == iItemSprite) iItemSprite->removeChild(item->clip);
        // The thumbnail has to leave the clip before the clip returns to the pool, or the next
        // user of the clip would find it still inside.
        if (auto holder = thumbnailHolder(*item->clip); holder && holder->numChildren() > 0)
            releaseThumbnailForLayer(std::dynamic_pointer_cast<aeris::Sprite>(holder->removeChildAt(0)));
        ::ui::QKTheme::releaseClip(item->clip, ITEM_CLIP);
    }
    iItemList.clear();
}

// Each row starts from where it stands now, so a reorder during a running animation carries on
// without a jump. The new start time gives all rows the full duration again.
void QKLayerView::animateItems() {
    iAnimStartTime = aeris::getTimer();
    for (std::size_t i = 0; i < iItemList.size(); ++i) {
        iItemList[i]->oldPos = iItemList[i]->pos;
        iItemList[i]->newPos = static_cast<double>(i) * ITEM_HEIGHT;
    }
    if (!iAnimTimer->running()) iAnimTimer->start();
}

void QKLayerView::animEvent() {
    // The square root makes rows start fast and slow down: after a quarter of ANIM_MS t is 0.5, so
    // a row going from 0 to 50 stands at 25. The cap at 1 lands rows exactly on newPos even if a
    // tick comes late.
    const double p = std::sqrt((aeris::getTimer() - iAnimStartTime) / ANIM_MS);
    const double t = std::min(p, 1.0);
    for (const auto& item : iItemList) {
        // The dragged row follows the finger, and endMouseTracking puts it into its slot itself.
        if (item == iTrackItem || item->oldPos == item->newPos) continue;
        item->pos = item->oldPos * (1 - t) + item->newPos * t;
        if (item->clip) item->clip->setY(std::floor(item->pos));
    }
    if (p >= 1) iAnimTimer->stop();
}

QKLayerView::ItemPtr QKLayerView::getItemForPoint(const Point& point) const {
    // Works from the slot, not from pos, so a row still sliding is hit where it will end up. With
    // the sprite at y = 250 and rows 50 high, a point at 310 gives row 1; a point above a short
    // list gives a negative index and null.
    const double index = std::floor((point.y - iItemSprite->y()) / ITEM_HEIGHT);
    if (index < 0 || index >= static_cast<double>(layerCount()) || index >= static_cast<double>(iItemList.size()))
        return nullptr;
    return iItemList[static_cast<std::size_t>(index)];
}

aeris::Rectangle QKLayerView::getItemRect(int index) const {
    // Keeps the rectangle inside the view: a row scrolled off the top is reported at y = 0, one
    // off the bottom against the bottom edge.
    double y = std::max(0.0, iItemSprite->y() + index * ITEM_HEIGHT);
    if (y + ITEM_HEIGHT > iHeight) y = iHeight - ITEM_HEIGHT;
    return aeris::Rectangle(0, y, iWidth, ITEM_HEIGHT);
}

std::vector<neb::NEBView::DrawnItem> QKLayerView::drawnItems() const {
    std::vector<DrawnItem> out;
    for (const auto& item : iItemList)
        out.push_back({item->layer ? item->layer->name() : std::string(),
                       aeris::Rectangle(0, iItemSprite->y() + item->pos, iWidth, ITEM_HEIGHT), true});
    return out;
}

int QKLayerView::drawnItemAt(const Point& point) const {
    if (point.x < 0 || point.x >= iWidth || point.y < 0 || point.y >= iHeight) return -1;
    const auto item = getItemForPoint(point);
    const auto at = std::find(iItemList.begin(), iItemList.end(), item);
    return item && at != iItemList.end() ? static_cast<int>(at - iItemList.begin()) : -1;
}

int QKLayerView::pressedItem() const {
    if (!iTrackItem || iTrackMode == TRACK_MODE_NONE) return -1;
    const auto at = std::find(iItemList.begin(), iItemList.end(), iTrackItem);
    return at != iItemList.end() ? static_cast<int>(at - iItemList.begin()) : -1;
}

void QKLayerView::deleteView() {
    releaseLayerItems();
    // Stopped and unhooked before the base class takes the view down, so no tick reaches a deleted
    // view.
    iAnimTimer->stop();
    iAnimTimer->removeEventListener(aeris::TimerEvent::TIMER, this, &QKLayerView::animEvent);
    neb::NEBView::deleteView();
}

void QKLayerView::sizeTo(double width, double height) {
    neb::NEBView::sizeTo(width, height);
    if (!layerManager()) return;
    // A shorter list keeps its rows down to its bottom; a taller one opens no gap under them.
    const double least = std::min(0.0, iHeight - contentHeight());
    // With H = 200 and C = 250 the offset may run from -50 to 0; a list that fits leaves only 0.
    iScrollOffset.y = std::clamp(iScrollOffset.y, least, 0.0);
    placeList();
}

void QKLayerView::scrollTo(double offset) {
    iScrollOffset.y = offset;
    placeList();
}

void QKLayerView::startMouseTracking(const Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    auto manager = layerManager();
    if (!manager) return;
    if (iLayerInfoPanel || iLayerMergePanel.lock()) closePanels();
    // Marks the press as a possible tap; a vertical move beyond TAP_SLOP clears it, and
    // endMouseTracking selects only if it is still set.
    iData.set("select", true);
    iTrackMode = TRACK_MODE_NONE;
    iTrackItem = getItemForPoint(point);
    const int now = aeris::getTimer();
    // A double tap is two on the same row: a quick tap on another row before it is none.
    const bool again = iTrackItem && iTrackItem->layer == iLastClickLayer.lock();
    iLastClickLayer = iTrackItem ? iTrackItem->layer : nullptr;
    // The first tap has made the row current, so the second finds it current and opens the canvas
    // action. Clearing iTrackItem keeps this press from also dragging, toggling or selecting.
    if (again && isCurrent(iTrackItem->layer) && now - iLastClickTime < neb::NEBCoreUtils::getDblClickTime()) {
        auto model = manager->model();
        if (auto canvas = model ? model->canvasView() : nullptr) canvas->startZLayers();
        iTrackItem = nullptr;
    }
    if (iTrackItem) {
        // The square of SHOW_ZONE at the row's top left toggles visibility. Elsewhere, a drag on
        // the current row reorders it and a drag on another row scrolls the list.
        if (point.x < SHOW_ZONE && point.y - iItemSprite->y() < iTrackItem->pos + SHOW_ZONE)
            iTrackMode = TRACK_MODE_SHOW;
        else
            iTrackMode = isCurrent(iTrackItem->layer) ? TRACK_MODE_SORT : TRACK_MODE_SCROLL;
    }
    if (iTrackMode == TRACK_MODE_SCROLL) {
        iData.set("oldScroll", iScrollOffset.y);
        // The scroll callback holds the view weakly, so it neither keeps it alive nor calls it
        // after it is gone.
        std::weak_ptr<QKLayerView> weak = sharedAs<QKLayerView>();
        utils::QKScrollObject::startScroll(SCROLL_ID, iScrollOffset.y, point.y, contentHeight(), iHeight,
                                           [weak](double offset, const std::string&) {
                                               if (auto self = weak.lock()) self->scrollTo(offset);
                                           });
    } else if (iTrackMode == TRACK_MODE_SORT) {
        iTrackItem->startPos = iTrackItem->pos;
        if (iTrackItem->clip) {
            // Adding the clip again makes it the last child, so it is drawn over the rows it
            // passes.
            iItemSprite->removeChild(iTrackItem->clip);
            iItemSprite->addChild(iTrackItem->clip);
        }
    } else if (iTrackMode == TRACK_MODE_SHOW) {
        manager->showLayer(iTrackItem->layer, !iTrackItem->layer->visible());
    }
    iLastClickTime = now;
}

void QKLayerView::currentMouseTracking(const Point& start, const Point& current, const Point&, bool moved,
                                       const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!moved) return;
    if (std::abs(current.y - start.y) > TAP_SLOP) iData.set("select", false);
    if (iTrackMode == TRACK_MODE_SCROLL) {
        utils::QKScrollObject::currentScroll(SCROLL_ID, current.y);
    } else if (iTrackMode == TRACK_MODE_SORT && iTrackItem) {
        const double last = ITEM_HEIGHT * (static_cast<double>(layerCount()) - 1);
        // Measured from the position at touch-down, not summed from steps, so clamping at either
        // end leaves no drift when the finger comes back.
        iTrackItem->pos = std::clamp(iTrackItem->startPos + (current.y - start.y), 0.0, std::max(0.0, last));
        if (iTrackItem->clip) iTrackItem->clip->setY(iTrackItem->pos);
        const auto at = std::find(iItemList.begin(), iItemList.end(), iTrackItem);
        const auto from = static_cast<std::size_t>(at - iItemList.begin());
        // Rounds to the nearest slot, so rows swap once the dragged one is halfway over: with rows
        // 50 high, pos 74 gives slot 1 and 75 gives slot 2.
        const auto to = static_cast<std::size_t>(std::floor(iTrackItem->pos / ITEM_HEIGHT + 0.5));
        if (at != iItemList.end() && to != from && to < iItemList.size()) {
            iItemList.erase(at);
            // After the erase, inserting at the target index is right in both directions: moving A
            // in A, B, C to 2 leaves B, C and then gives B, C, A.
            iItemList.insert(iItemList.begin() + static_cast<std::ptrdiff_t>(to), iTrackItem);
            animateItems();
        }
    }
}

void QKLayerView::endMouseTracking(const Point&, const Point& end, const Point&,
                                   const std::shared_ptr<neb::NEBEventMessage>&) {
    auto manager = layerManager();
    if (!manager) return;
    auto self = sharedAs<QKLayerView>();  // a command rebuilds the list
    if (iTrackMode == TRACK_MODE_SCROLL) {
        utils::QKScrollObject::endScroll(SCROLL_ID, end.y);
    } else if (iTrackMode == TRACK_MODE_SORT && iTrackItem) {
        const auto at = std::find(iItemList.begin(), iItemList.end(), iTrackItem);
        const auto index = static_cast<int>(at - iItemList.begin());
        // Snaps the dropped row straight into its slot, since animEvent skips it.
        iTrackItem->pos = index * ITEM_HEIGHT;
        if (iTrackItem->clip) iTrackItem->clip->setY(iTrackItem->pos);
        // Turns the row index back into the model's order: of 4 rows, row 0 is layer 3.
        const int stackIndex = static_cast<int>(iItemList.size()) - 1 - index;
        const auto& layers = manager->model()->layerList();
        const auto now = std::find(layers.begin(), layers.end(), iTrackItem->layer);
        // Sorts only if the layer's place really changed, so a tap or a row brought back to its
        // start sends no command.
        if (now != layers.end() && static_cast<int>(now - layers.begin()) != stackIndex)
            manager->sortLayer(iTrackItem->layer, stackIndex);
    }
    // A press that slides off the list and lifts there chooses nothing.
    const bool inside = end.x >= 0 && end.x < iWidth && end.y >= 0 && end.y < iHeight;
    if (iTrackMode != TRACK_MODE_SHOW && iTrackItem && inside && iData.get("select").isBool() &&
        iData.get("select").asBool() && !isCurrent(iTrackItem->layer))
        manager->selectLayer(iTrackItem->layer);
}

}  // namespace editor::ui
