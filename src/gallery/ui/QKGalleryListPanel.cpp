/*
 * Builds and drives a pop-up list in which a press picks a row and the release sends that row's
 * action. The module owns the array of item maps; setupView writes the display objects it creates
 * back into those maps, and refreshGraphics finds them there to redraw the highlight. A press sets
 * iSelectedIdx and iPressChoseRow, the release uses up the flag, and delayed state messages bring
 * the later steps back through stateMessage, which passes the action to the module. initGraphics
 * has to run before setupView, which otherwise returns without building anything.
 */
#include "gallery/ui/QKGalleryListPanel.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/theme/NEBTheme.h"
#include "ui/QKColumnListPanel.h"
#include "ui/theme/QKTheme.h"

namespace ui {

// These are the clip and child paths that the row code looks up by string, so a name changed there
// has to change here too.
AERIS_ARTWORK_USES("galleryListItemClip", "subClip", "subClip.title", "subClip.imageLayer", "subClip.back");

namespace {

constexpr const char* kRefresh = "refresh";
constexpr const char* kSendAction = "sendAction";

// Gives null for an item that is not a map, for one whose artwork was not found and for a clip
// without a "subClip", so callers test the result and not the steps between.
std::shared_ptr<aeris::MovieClip> rowPart(const aeris::Value& item) {
    auto clip = item.isMap() ? item.get("mainClip").asObject<aeris::MovieClip>() : nullptr;
    return clip ? std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName("subClip")) : nullptr;
}

std::shared_ptr<aeris::TextField> rowTitle(const std::shared_ptr<aeris::MovieClip>& part) {
    return part ? std::dynamic_pointer_cast<aeris::TextField>(part->getChildByName("title")) : nullptr;
}

std::string textOf(const aeris::Value& item, const char* key) {
    const aeris::Value& v = item.get(key);
    return v.stringOr();
}

}  // namespace

// The module.

std::shared_ptr<QKGalleryListPanelView> QKGalleryListPanelModule::get_listView() const {
    return std::dynamic_pointer_cast<QKGalleryListPanelView>(get_view());
}

void QKGalleryListPanelModule::addItem(const std::string& id, const std::string& title, const std::string& imageID,
                                       const std::string& actionSelector, const neb::NEBObjectPtr& target,
                                       const aeris::Value& refObject, bool disabled) {
    iItemList.push(makeListEntry(id, title, imageID, actionSelector, target, refObject, disabled));
}

void QKGalleryListPanelModule::setup() {
    if (auto view = get_listView()) view->setupView();
}

// True marks the message as handled; a null message and other selectors go on to the base class.
bool QKGalleryListPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message && message->get_selector() == SELECTOR_NAME) return true;
    return QKBasePanelModule::controlMessage(message);
}

// The view.

QKGalleryListPanelView::QKGalleryListPanelView() { iWantsOverEvents = true; }

std::shared_ptr<QKGalleryListPanelModule> QKGalleryListPanelView::get_listModule() const {
    return std::dynamic_pointer_cast<QKGalleryListPanelModule>(get_module());
}

// Falls back to an empty array, so loops over the items need no module check. The maps inside are
// shared with the module's list: clips that setupView stores in them are found by later calls.
aeris::Value QKGalleryListPanelView::items() const {
    auto module = get_listModule();
    return module ? module->get_itemList() : aeris::Value::array();
}

void QKGalleryListPanelView::initGraphics() {
    QKPanelView::initGraphics();
    iScrollContainer = std::make_shared<aeris::Sprite>();
    iDrawContainer->addChild(iScrollContainer);
}

// Undoes initGraphics in reverse: the scroll container is detached before the base class tears
// down its own graphics. Once the pointer is null, setupView does nothing.
void QKGalleryListPanelView::deleteGraphics() {
    if (iScrollContainer && iDrawContainer) iDrawContainer->removeChild(iScrollContainer);
    iScrollContainer = nullptr;
    QKPanelView::deleteGraphics();
}

void QKGalleryListPanelView::setupView() {
    // Rows of an earlier build are taken out first, so a second call replaces them instead of
    // stacking new ones on top.
    if (!iScrollContainer) return;
    while (iScrollContainer->numChildren() > 0) iScrollContainer->removeChildAt(0);
    aeris::Value list = items();
    const int count = static_cast<int>(list.size());
    auto theme = neb::NEBTheme::get_instance();
    double widest = 0;
    for (int i = 0; i < count; ++i) {
        aeris::Value item = list[i];
        auto row = std::make_shared<aeris::Sprite>();
        row->setY(VERT_MARGIN + i * ITEM_HEIGHT);
        auto clip = listArtworkClip(ROW_ARTWORK);
        item.set("clip", aeris::Value(row));
        // Null is stored as well, replacing a clip from an earlier build. rowPart then gives null
        // and refreshGraphics passes the item over, though its row still counts in the height.
        item.set("mainClip", clip ? aeris::Value(clip) : aeris::Value(nullptr));
        iScrollContainer->addChild(row);
        if (!clip) continue;
        // Presses are matched to rows by position in rowAt, so the clip's children need no mouse
        // events of their own.
        clip->setMouseChildren(false);
        auto part = rowPart(item);
        if (auto title = rowTitle(part); title && theme) {
            if (auto bold = std::dynamic_pointer_cast<QKTheme>(theme))
                bold->setStandardBoldFont(*title, theme->get_normalFontSize(), 0.7);
            else
                theme->setStandardFont(*title, theme->get_normalFontSize(), 0.7);
        }
        auto layer =
            part ? std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(part->getChildByName("imageLayer")) : nullptr;
        if (layer) layer->setX(10);
        if (auto picture = listEntryPicture(item); picture && layer) {
            if (auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(picture))
                holder->setMouseChildren(false);
            layer->addChild(picture);
            item.set("image", aeris::Value(picture));
        }
        // The theme's font may have replaced the field: look it up again.
        if (auto title = rowTitle(part)) {
            title->setX(title->x() + iLeftOffset);
            // The text goes in before textWidth is read. A title 120 wide with iLeftOffset 0 asks
            // for 120 + 40 + 12 = 172.
            title->setText(textOf(item, "title"));
            widest = std::max(widest, title->textWidth() + 40 + 12 + iLeftOffset);
        }
        row->addChild(clip);
    }
    const double width = std::max(widest, get_minWidth());
    const double height = count * ITEM_HEIGHT + 2 * VERT_MARGIN;
    // The size changes in whole steps and keeps its current fraction: from 100.5 wide to a wanted
    // 180.2 the step is floor(79.7) = 79, which gives 179.5.
    sizeTo(iWidth + std::floor(width - iWidth), iHeight + std::floor(height - iHeight));
    refreshGraphics(REFRESH_ALL);
}

void QKGalleryListPanelView::refreshGraphics(const std::string& kind) {
    QKPanelView::refreshGraphics(kind);
    if (!get_listModule()) return;
    const aeris::Value list = items();
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const aeris::Value& item = list[i];
        auto part = rowPart(item);
        if (!part) continue;
        const bool selected = i == iSelectedIdx;
        // NORMAL is set on the unselected rows too, because that is what takes the highlight off
        // the row selected before.
        const auto blend = selected ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL;
        if (auto title = rowTitle(part)) {
            title->setText(textOf(item, "title"));
            title->setWidth(iWidth - part->x());
            title->setBlendMode(blend);
        }
        if (auto layer = part->getChildByName("imageLayer")) layer->setBlendMode(blend);
        if (auto back = std::dynamic_pointer_cast<aeris::MovieClip>(part->getChildByName("back"))) {
            back->setWidth(iWidth - 2);
            back->gotoAndStop(selected ? 2 : 1);
        }
        if (auto row = item.get("clip").asObject<aeris::Sprite>()) {
            row->setX(0);
            // The same formula as in setupView, and the one rowAt inverts: row 2 sits at 8 + 2 *
            // 50 = 108. The three have to change together.
            row->setY(VERT_MARGIN + i * ITEM_HEIGHT);
        }
    }
}

// With no scroll offset, y = 120 gives floor(112 / 50) = 2, and y = 5 in the top margin gives
// floor(-3 / 50) = -1. Values that are not finite become -1 and huge ones are capped, so the cast
// to int stays defined. Callers compare the result with the list's size.
int QKGalleryListPanelView::rowAt(const aeris::Point& point) const {
    const double row = std::floor((point.y + iScrollOffset.y - VERT_MARGIN) / ITEM_HEIGHT);
    if (!std::isfinite(row) || row < -1) return -1;
    return row > 1e6 ? 1000000 : static_cast<int>(row);
}

void QKGalleryListPanelView::checkMousePosition(const aeris::Point& point) {
    const int row = rowAt(point);
    if (row != iSelectedIdx && row >= 0 && row < static_cast<int>(items().size())) iSelectedIdx = row;
}

void QKGalleryListPanelView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Cleared before the early return, so a press in the margin or on a disabled row leaves
    // nothing for the release to send.
    iPressChoseRow = false;
    const int row = rowAt(start);
    const aeris::Value list = items();
    if (row < 0 || row >= static_cast<int>(list.size()) || listEntryFlag(list[row], "disabled")) return;
    iPressChoseRow = true;
    // A press on the row already selected still counts as a choice, so its action can be sent
    // again, but the selection has not moved and no refresh is queued.
    if (row == iSelectedIdx) return;
    iSelectedIdx = row;
    std::make_shared<neb::NEBStateMessage>(kRefresh, sharedAs<QKGalleryListPanelView>())
        ->sendLater(HIGHLIGHT_DELAY_MS);
}

void QKGalleryListPanelView::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                              const std::shared_ptr<neb::NEBEventMessage>&) {
    // A release in the margin or on a disabled row must not repeat the last row's action.
    if (!iPressChoseRow || iSelectedIdx < 0) return;
    // Used up here, so a second release without a new press sends nothing. A refresh still waiting
    // from the press does no harm: it draws the current selection again.
    iPressChoseRow = false;
    refreshGraphics(REFRESH_ALL);
    std::make_shared<neb::NEBStateMessage>(kSendAction, sharedAs<QKGalleryListPanelView>())
        ->sendLater(SEND_DELAY_MS);
}

bool QKGalleryListPanelView::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == kRefresh) {
        if (iSelectedIdx >= 0) refreshGraphics(REFRESH_ALL);
        return true;
    }
    if (selector != kSendAction) return false;
    const aeris::Value list = items();
    auto module = get_listModule();
    // The selection and the list are read on delivery, not at the release, and the list may have
    // shrunk in between, hence the new range check. True is returned even when nothing is sent,
    // since the selector is this view's own.
    if (!module || iSelectedIdx < 0 || iSelectedIdx >= static_cast<int>(list.size())) return true;
    std::string action = textOf(list[iSelectedIdx], "actionSelector");
    if (action.empty()) action = MODULE_CLICKED_SELECTOR;
    auto self = sharedAs<QKGalleryListPanelView>();  // the receiver may close the panel
    neb::NEBControlMessage::send(module, action, self);
    return true;
}

}  // namespace ui
