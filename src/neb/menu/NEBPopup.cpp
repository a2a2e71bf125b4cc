/*
 * Runs a press-and-choose control on top of a menu object. The XML children are wrapped into one
 * menu that construct takes over; edits to the items mark it dirty, and showMenu lays it out again
 * just before opening. A press opens the menu, pointer moves are passed on to it in global
 * coordinates, and the release reads the tracked index back into iSelectedItem. That field feeds
 * the check marks, the menu's position and the "value" of each message, so it has to be updated
 * before anything is drawn or sent.
 */
#include "neb/menu/NEBPopup.h"

#include <algorithm>

#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/menu/NEBMenu.h"
#include "neb/theme/NEBPopupTheme.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

void NEBPopup::readXML() {
    // The items stand directly under the popup's element. They are moved into a new "menu" element
    // before the base reads the XML, so that construct finds a single menu among the subviews
    // rather than loose items.
    aeris::XML menu = aeris::XML::element("menu");
    menu.setChildren(iXML.children());
    iXML.setChildren(menu);
    iMenuDirty = true;
    NEBControl::readXML();
    if (iXML.hasAttribute("selectedItem")) {
        iSelectedItem = aeris::toInt32(aeris::toNumber(iXML.attribute("selectedItem")));
    }
}

void NEBPopup::construct(const aeris::XML& xml) {
    NEBControl::construct(xml);
    // Its element holds one menu: the items.
    const auto menus = NEBMenu::takeFromSubviews(*this);
    if (!menus.empty()) iMenu = menus.back();
}

void NEBPopup::deleteView() {
    // Gone while its menu was open (its window closed by a key): the tracking it kept for the
    // menu ends, so that the next click is the user's and no release reaches a deleted popup.
    if (cMouseTrackView.get() == this) {
        if (cMouseTrackTimer) cMouseTrackTimer->stop();
        cMouseTrackTimer = nullptr;
        cMouseTrackView = nullptr;
        cMouseTrackStick = false;
    }
    NEBControl::deleteView();
    if (iMenu) iMenu->deleteView();
}

void NEBPopup::initGraphics() { requireTheme<NEBPopupTheme>("popup")->initGraphics(sharedAs<NEBPopup>()); }

void NEBPopup::deleteGraphics() {
    if (auto theme = NEBPopupTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBPopup>());
}

void NEBPopup::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBPopupTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBPopup>(), kind);
}

void NEBPopup::mouseStateChanged(const std::string&) { refreshGraphics(REFRESH_ALL); }

void NEBPopup::mouseEnter() {
    if (iEnabled) refreshGraphics(REFRESH_ALL);
}

void NEBPopup::mouseExit() {
    if (iEnabled) refreshGraphics(REFRESH_ALL);
}

void NEBPopup::setupMessage(const ControlMessagePtr& message) {
    message->get_data().set("value", Value(iSelectedItem));
}

// ---- items ----

void NEBPopup::addItem(const std::string& title) { insertItemAt(title, iMenu ? iMenu->getItemCount() : 0); }

void NEBPopup::insertItemAt(const std::string& title, std::int32_t index) {
    if (!iMenu) iMenu = NEBMenu::createMenu();
    auto item = NEBObject::create<NEBMenuItem>();
    item->set_title(title);
    iMenu->insertItem(item, index);
    // Keeps the same item chosen: with item 2 chosen, an insertion at 1 makes it 3. With no
    // choice, -1 stays below index 0 and is left alone.
    if (iSelectedItem >= index) ++iSelectedItem;
    iMenuDirty = true;
}

void NEBPopup::removeItemAt(std::int32_t index) {
    if (!iMenu || index < 0 || index >= iMenu->getItemCount()) return;
    iMenu->removeItem(iMenu->getItemAt(index));
    // With three items and the last one (2) chosen, removing it leaves 1 chosen; removing the only
    // item gives -1, no choice.
    if (iSelectedItem >= iMenu->getItemCount()) iSelectedItem = iMenu->getItemCount() - 1;
    iMenuDirty = true;
}

void NEBPopup::removeAllItems() {
    if (iMenu) iMenu->removeAllItems();
    iSelectedItem = -1;
    iMenuDirty = true;
}

std::string NEBPopup::getItemTitleAt(std::int32_t index) const {
    if (!iMenu || index < 0 || index >= iMenu->getItemCount()) return "";
    return iMenu->getItemAt(index)->get_title();
}

// ---- the menu ----

void NEBPopup::showMenu(bool show) {
    if (!iMenu) return;
    if (!show) {
        iMenu->showMenu(false);
        return;
    }
    // The layout has to be current before the entries' rectangles and get_scrolls are read below.
    if (iMenuDirty) {
        iMenu->calculateItems();
        iMenuDirty = false;
    }
    const auto& entries = iMenu->get_itemList();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i]->menuItem->set_checked(static_cast<std::int32_t>(i) == iSelectedItem);
    }
    // Without a choice the first entry is used for the position; an empty menu gives a null info,
    // and the menu then opens at the control's own origin.
    const auto idx = static_cast<std::size_t>(std::max(0, iSelectedItem));
    const NEBMenuEntryPtr info = idx < entries.size() ? entries[idx] : nullptr;
    aeris::Point anchor;
    if (iMenu->get_scrolls() && info) {
        const aeris::Point g = iDisplayObject->localToGlobal(aeris::Point(0, 0));
        auto workspace = getWorkspace();
        const aeris::Point w = workspace ? workspace->get_contentView()->get_displayObject()->globalToLocal(g) : g;
        // A scrolling menu stays anchored at the control and shifts its content instead: an entry
        // at y 300 under a control at y 120 in the workspace gives an offset of 180.
        iMenu->set_yOffset(info->rect.y - w.y);
        anchor = g;
    } else {
        // A menu that does not scroll is moved up as a whole: an entry at y 40 puts the menu's top
        // 40 above the control.
        anchor = iDisplayObject->localToGlobal(aeris::Point(0, info ? -info->rect.y : 0));
    }
    if (anchor.y < 0) anchor.y = 0;
    iMenu->set_minWidth(get_width() - 20);
    iMenu->showMenu(true, anchor);
}

// ---- tracking ----

void NEBPopup::startMouseTracking(const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled) return;
    sendMessage(true, NEBControlMessage::STATE_NONE);
    refreshGraphics(REFRESH_ALL);
    showMenu(true);
}

void NEBPopup::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&, bool moved,
                                    const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled || !iMenu) return;
    // A scrolling menu is also tracked while the pointer rests, so it gets a call at each tick and
    // not just on movement.
    if (moved || iMenu->get_scrolls()) iMenu->trackMenu(iDisplayObject->localToGlobal(current));
}

void NEBPopup::endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point&,
                                const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled) return;
    // The first release at exactly the press position turns on keepTracking and leaves the menu
    // open. The next release finds the flag set and goes on to the choice, even if it too comes
    // without movement.
    if (!get_keepTracking() && end.x == start.x && end.y == start.y) {
        set_keepTracking(true);
        return;
    }
    // Read while the menu is still open; the choice is then stored before the redraw and the
    // message, since both use iSelectedItem.
    const std::int32_t idx = iMenu ? iMenu->getTrackedIdx() : -1;
    if (idx != -1) iSelectedItem = idx;
    showMenu(false);
    refreshGraphics(REFRESH_ALL);
    if (idx != -1) sendMessage(false, NEBControlMessage::STATE_NONE);
}

}  // namespace neb
