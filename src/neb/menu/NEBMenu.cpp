/*
 * Builds pop-up menus from XML or code, lays out their rows and follows the pointer through a
 * chain of open submenus. Row rects come from calculateItems; adding an item leaves them stale
 * until the next layout, which opening a menu runs itself. On each pointer update the menu scrolls
 * first, then looks up the row, then hands the same stage point to that row's submenu. The tracked
 * entry links these steps: the chosen item is read through it and closing clears it, so an owner
 * must ask for the item before it closes the menu.
 */
#include "neb/menu/NEBMenu.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "aeris/display/Sprite.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/NEBMenuTheme.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// A theme that measures 0 and draws nothing stands in when none is installed.
std::shared_ptr<NEBMenuTheme> menuTheme() {
    if (auto theme = NEBMenuTheme::get_instance()) return theme;
    static const auto bare = std::make_shared<NEBMenuTheme>();
    return bare;
}

}  // namespace

void NEBMenu::construct(const aeris::XML& xml) {
    NEBWindow::construct(xml);
    iType = TYPE_MENU;
    iLayer = LAYER_MENU;
    // A menu is closed until an owner opens it.
    set_visible(false);
    // iImageID is filled from the "image" attribute in readXML; without one nothing is loaded.
    if (!iImageID.empty()) iImage = NEBImageResource::loadImage(iImageID);
}

std::shared_ptr<NEBWorkspace> NEBMenu::menuWorkspace() const { return requireWorkspace(); }

std::shared_ptr<NEBMenu> NEBMenu::createMenu() {
    // The cast gives null if the factory's object is not a NEBMenu.
    return std::dynamic_pointer_cast<NEBMenu>(NEBCoreUtils::createObjectTree(aeris::XML::parse("<menu/>")));
}

std::vector<std::shared_ptr<NEBMenu>> NEBMenu::takeFromSubviews(NEBView& owner) {
    std::vector<std::shared_ptr<NEBMenu>> menus;
    // Taking a menu out changes the owner's subviews, so the loop walks a copy. The returned
    // pointers keep the menus alive outside the tree.
    const ViewList subviews = owner.get_subviews();
    for (const auto& view : subviews) {
        auto menu = std::dynamic_pointer_cast<NEBMenu>(view);
        if (!menu) continue;
        menu->removeFromSuperview();
        menu->set_visible(false);
        menus.push_back(menu);
    }
    return menus;
}

void NEBMenu::readXML() {
    NEBWindow::readXML();
    if (iXML.hasAttribute("image")) iImageID = iXML.attribute("image");
    // The window moved the element's children into its content element.
    const aeris::XML list = iXML.elements().length() ? iXML.childAt(0) : aeris::XML();
    const NEBClass* itemClass = NEBClass::find("neb::NEBMenuItem");
    for (const aeris::XML& child : list.elements()) {
        // The name is tested before anything is built, so no object is created for a foreign
        // element.
        if (!NEBClasses::xmlNameIsClass(child.localName(), itemClass)) continue;
        if (auto item = std::dynamic_pointer_cast<NEBMenuItem>(NEBCoreUtils::createObjectFromXML(child))) addItem(item);
    }
}

void NEBMenu::initGraphics() {
    NEBWindow::initGraphics();
    menuTheme()->menuInitGraphics(self());
    // Adding items does no layout, so this gives the rows present so far their rects and the
    // window its size.
    calculateItems();
}

void NEBMenu::deleteGraphics() {
    NEBWindow::deleteGraphics();
    menuTheme()->menuDeleteGraphics(self());
}

void NEBMenu::refreshGraphics(const std::string& kind) {
    NEBWindow::refreshGraphics(kind);
    menuTheme()->menuRefreshGraphics(self(), kind);
}

// ---- items ----

void NEBMenu::addItem(const NEBMenuItemPtr& item) { insertItem(item, getItemCount()); }

void NEBMenu::addItem(const NEBObjectPtr& item) {
    // Null and objects of other types are dropped silently here, while insertItem throws on a null
    // item.
    if (auto typed = std::dynamic_pointer_cast<NEBMenuItem>(item)) addItem(typed);
}

void NEBMenu::insertItem(const NEBMenuItemPtr& item, std::int32_t index) {
    if (!item) throwNullReference("item of NEBMenu.insertItem");
    item->set_menu(self());
    auto entry = std::make_shared<NEBMenuEntry>();
    entry->menuItem = item;
    const auto count = static_cast<std::int32_t>(iItemList.size());
    // With 3 rows, -1 gives 2 (before the last row), -5 is held at 0 and 9 is held at 3 (append).
    std::int32_t at = index < 0 ? std::max(0, count + index) : std::min(index, count);
    iItemList.insert(iItemList.begin() + at, entry);
    menuTheme()->menuCreateItem(self(), entry);
}

void NEBMenu::removeItem(const NEBMenuItemPtr& item) {
    auto it = std::find_if(iItemList.begin(), iItemList.end(), [&](const auto& e) { return e->menuItem == item; });
    if (it == iItemList.end()) return;
    // Holding the entry keeps it alive for the theme after it leaves the list. The position is
    // searched again below because an iterator would not survive a change to the list during the
    // calls in between.
    const NEBMenuEntryPtr entry = *it;
    item->set_menu(nullptr);
    menuTheme()->menuDeleteItem(self(), entry);
    iItemList.erase(std::find(iItemList.begin(), iItemList.end(), entry));
    calculateItems();
}

void NEBMenu::removeAllItems() {
    const EntryList old = iItemList;
    for (const auto& entry : old) menuTheme()->menuDeleteItem(self(), entry);
    iItemList.clear();
    calculateItems();
}

NEBMenuItemPtr NEBMenu::getItemAt(std::int32_t index) const {
    if (index < 0 || index >= getItemCount()) throw std::out_of_range("menu item index");
    return iItemList[static_cast<std::size_t>(index)]->menuItem;
}

// ---- layout ----

void NEBMenu::calculateItems() {
    // With a margin E of 5 and three rows of 20, the rows start at 5, 25 and 45, the content
    // height is 60 and the window height 70. On a workspace 50 high the window is cut to 50 and
    // the view height becomes 50 - 2 * 5 = 40; content taller than view is what turns scrolling
    // on, here over a range of 20.
    auto menu = self();
    const double E = menuTheme()->menuGetVertOffset(menu);
    double w = 0;
    for (const auto& entry : iItemList) w = std::max(w, menuTheme()->menuGetItemWidth(menu, entry));
    w = std::max(get_minWidth(), w);
    iContentHeight = 0;
    double y = E;
    for (const auto& entry : iItemList) {
        entry->rect = aeris::Rectangle(0, y, w, menuTheme()->menuGetItemHeight(menu, entry));
        iContentHeight += entry->rect.height;
        y += entry->rect.height;
    }
    iViewHeight = iContentHeight;
    double h = y + E;
    // Without a workspace yet (a menu built with the application's tree) nothing cuts it.
    if (auto workspace = applicationWorkspace(); workspace && h > workspace->get_height()) {
        h = workspace->get_height();
        iViewHeight = h - 2 * E;
    }
    // Layout also runs from initGraphics and on each opening, so an unchanged size is left alone,
    // and the content view may not exist yet.
    if (get_width() != w || get_height() != h) {
        sizeTo(w, h);
        if (iContentView) NEBWindow::updateContentRect();
    }
}

void NEBMenu::showMenu(bool show, const std::optional<aeris::Point>& where) {
    if (!show) {
        if (iTrackedItem) {
            iTrackedItem->selected = false;
            iTrackedItem = nullptr;
        }
        showWindow(false);
        // Closing recurses into each visible submenu, so no part of an open chain stays behind.
        const EntryList entries = iItemList;
        for (const auto& entry : entries) {
            auto submenu = entry->menuItem->get_submenu();
            if (submenu && submenu->get_visible()) submenu->showMenu(false);
        }
        return;
    }
    iTrackedItem = nullptr;
    // The order matters: enabled states must be known before the rows are drawn, and the size must
    // be final before the position is fitted to the workspace below.
    checkEnabled();
    calculateItems();
    refreshGraphics(REFRESH_ALL);
    auto workspace = menuWorkspace();
    if (!get_superview()) workspace->addWindow(sharedAs<NEBWindow>());
    if (where) {
        aeris::Point p = workspace->get_contentView()->get_displayObject()->globalToLocal(*where);
        // A menu 200 wide opened at x 700 on a workspace 800 wide moves left to 600.
        if (p.x + get_width() > workspace->get_width()) p.x = workspace->get_width() - get_width();
        // Kept whole on the workspace where it fits, and never above it (a popup's anchor
        // lies above it when its chosen entry is far down).
        p.y = std::max(0.0, std::min(p.y, workspace->get_height() - get_height()));
        set_x(p.x);
        set_y(p.y);
    }
    bringToFront();
    showWindow(true);
}

void NEBMenu::checkEnabled() {
    // A menu counts as enabled when at least one item is, so an empty menu ends up disabled, and
    // so does the parent item holding it unless that item is auto-enabled.
    iEnabled = false;
    const EntryList entries = iItemList;
    for (const auto& entry : entries) {
        const auto& item = entry->menuItem;
        if (auto submenu = item->get_submenu()) {
            submenu->checkEnabled();
            item->set_enabled(submenu->get_enabled());
        }
        // This comes after the submenu's result and replaces it for an auto-enabled item. The true
        // argument makes the message a test, not the action itself.
        if (item->get_autoEnabled()) item->set_enabled(item->sendMessage(true));
        if (item->get_enabled()) iEnabled = true;
    }
}

// ---- tracking ----

std::shared_ptr<NEBMenu> NEBMenu::openSubmenu() const {
    if (!iTrackedItem) return nullptr;
    auto submenu = iTrackedItem->menuItem->get_submenu();
    return submenu && submenu->get_visible() ? submenu : nullptr;
}

NEBMenuEntryPtr NEBMenu::getInfoForPoint(const aeris::Point& p) {
    const aeris::Point g = iDisplayObject->localToGlobal(p);
    // Rects ignore scrolling, so the offset is added: with an offset of 20, a finger at local y 10
    // is over content y 30.
    const aeris::Point c(p.x, p.y + iYOffset);
    const NEBViewPtr v = menuWorkspace()->findViewForGlobalPoint(g);
    if (!v || v != iContentView) {
        // The finger has left this menu's content. While a submenu is open its parent row stays
        // tracked, both over a submenu row and outside this menu, as losing it would close the
        // submenu on the way there.
        if (auto submenu = openSubmenu()) {
            const aeris::Point q = submenu->get_displayObject()->globalToLocal(g);
            if (submenu->getInfoForPoint(q)) return iTrackedItem;
        }
        const bool inside = p.x >= 0 && p.x < get_width() && p.y >= 0 && p.y < get_height();
        if (!inside && openSubmenu()) return iTrackedItem;
    }
    for (const auto& entry : iItemList) {
        if (entry->menuItem->get_enabled() && entry->rect.contains(c.x, c.y)) return entry;
    }
    return nullptr;
}

void NEBMenu::trackMenu(const aeris::Point& g) {
    auto menu = self();
    const aeris::Point p = iDisplayObject->globalToLocal(g);
    if (get_scrolls()) {
        const double E = menuTheme()->menuGetVertOffset(menu);
        if (p.y < E) {
            // With E at 10 and the finger at y 4, the step is (10 - 5) * 20 / 10 = 10 units
            // towards the top, stopping at offset 0. This runs before the row lookup, which
            // depends on the offset.
            iYOffset = std::max(0.0, iYOffset - std::floor((E - (p.y + 1)) * 20 / E));
            refreshGraphics(REFRESH_ALL);
        }
        if (p.y > get_height() - E) {
            iYOffset =
                std::min(iContentHeight - iViewHeight, iYOffset + std::floor((p.y - (get_height() - E) + 1) * 20 / E));
            refreshGraphics(REFRESH_ALL);
        }
    }
    const NEBMenuEntryPtr e = getInfoForPoint(p);
    if (e != iTrackedItem) {
        if (const NEBMenuEntryPtr old = iTrackedItem) {
            old->selected = false;
            // The old row's submenu closes before the new row's opens, and the deselect notice
            // goes out while iTrackedItem still names the old entry.
            if (auto submenu = old->menuItem->get_submenu()) submenu->showMenu(false);
            menuStateChanged(CHANGE_ITEMDESELECT, old);
        }
        iTrackedItem = e;
        if (e) {
            e->selected = true;
            if (auto submenu = e->menuItem->get_submenu()) {
                const double E = menuTheme()->menuGetVertOffset(menu);
                // Subtracting E lines the submenu's first row up with this one when both have the
                // same margin. A row at 45 with E 5 and offset 20 shows at 25; the corner is at
                // 20, and the submenu's first row starts 5 below it.
                const aeris::Point corner(e->rect.x + e->rect.width, e->rect.y - E - iYOffset);
                submenu->showMenu(true, iDisplayObject->localToGlobal(corner));
            }
            menuStateChanged(CHANGE_ITEMSELECT, e);
        }
    }
    if (iTrackedItem) {
        if (auto submenu = iTrackedItem->menuItem->get_submenu()) submenu->trackMenu(g);
    }
}

NEBObjectPtr NEBMenu::getTrackedItem() { return getTrackedMenuItem(); }

NEBMenuItemPtr NEBMenu::getTrackedMenuItem() {
    if (!iTrackedItem) return nullptr;
    // An open submenu's answer is final even when null, so releasing on the parent row itself
    // chooses nothing.
    if (auto submenu = openSubmenu()) return submenu->getTrackedMenuItem();
    return iTrackedItem->menuItem;
}

std::int32_t NEBMenu::getTrackedIdx() {
    if (!iTrackedItem) return -1;
    if (auto submenu = openSubmenu()) return submenu->getTrackedIdx();
    auto it = std::find(iItemList.begin(), iItemList.end(), iTrackedItem);
    // The tracked entry can already be gone from the list, since removing items does not clear it.
    return it == iItemList.end() ? -1 : static_cast<std::int32_t>(it - iItemList.begin());
}

void NEBMenu::menuStateChanged(const std::string& change, const NEBMenuEntryPtr& entry) {
    refreshGraphics(REFRESH_ALL);
    menuTheme()->menuStateChanged(change, self(), entry);
}

}  // namespace neb
