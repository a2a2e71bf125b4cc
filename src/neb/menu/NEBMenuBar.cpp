/*
 * Keeps a row of menu titles and turns pointer tracking on the bar into opening, switching and
 * closing their menus. Titles found in the element are collected in two stages, during
 * construction and in postCreate, and are then placed from left to right. From a press to its
 * release the tracked title decides which menu is open and receives the pointer in stage
 * coordinates. Live bars are also kept in a class-wide list of weak pointers, which deleteView
 * prunes.
 */
#include "neb/menu/NEBMenuBar.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenu.h"
#include "neb/theme/NEBMenuTheme.h"

namespace neb {

namespace {

// Built at static initialisation, this hands the reset function to aeris::ClassState, through
// which the class-wide hooks and list can be cleared.
const aeris::ClassState::Entry kNEBMenuBarState(&NEBMenuBar::resetClassState);

std::shared_ptr<NEBMenuTheme> barTheme() {
    if (auto theme = NEBMenuTheme::get_instance()) return theme;
    static const auto bare = std::make_shared<NEBMenuTheme>();
    return bare;
}

}  // namespace

void NEBMenuBar::resetClassState() {
    cMenuBarInitFnct = nullptr;
    cMenuChangedFnct = nullptr;
    cMenuBars.clear();
}

std::vector<std::shared_ptr<NEBMenuBar>> NEBMenuBar::get_menuBars() {
    std::vector<std::shared_ptr<NEBMenuBar>> bars;
    for (const auto& weak : cMenuBars) {
        // Expired bars are skipped but stay in the list; the result holds strong pointers, so its
        // bars live at least as long as the caller keeps it.
        if (auto bar = weak.lock()) bars.push_back(bar);
    }
    return bars;
}

void NEBMenuBar::construct(const aeris::XML& xml) {
    NEBView::construct(xml);
    // The menus written inside the bar go in first; postCreate later puts the referenced ones in
    // front of them.
    for (const auto& menu : NEBMenu::takeFromSubviews(*this)) addMenu(menu);
    cMenuBars.push_back(sharedAs<NEBMenuBar>());
}

void NEBMenuBar::postCreate() {
    if (!iXML.isNull()) {
        const auto refs = iXML.elements("menuRef");
        std::vector<aeris::XML> list(refs.begin(), refs.end());
        // Walking backwards while inserting at 0 keeps document order: with inline menus A, B and
        // references r1, r2, the list becomes r2, A, B and then r1, r2, A, B. A reference whose id
        // does not lead to a menu is skipped.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (!it->hasAttribute("menu")) continue;
            auto menu = std::dynamic_pointer_cast<NEBMenu>(NEBCoreUtils::getObjectForID(it->attribute("menu")));
            if (menu) insertMenu(menu, 0);
        }
    }
    calculateMenus();
    // The hook runs after the layout, so it sees titles already placed.
    if (cMenuBarInitFnct && !NEBApplication::get_isEditor()) cMenuBarInitFnct(sharedAs<NEBObject>());
    NEBView::postCreate();
}

void NEBMenuBar::deleteView() {
    NEBView::deleteView();
    const NEBMenuBar* self = this;
    // Expired entries go out along with this bar.
    std::erase_if(cMenuBars, [self](const auto& weak) {
        auto bar = weak.lock();
        return !bar || bar.get() == self;
    });
}

void NEBMenuBar::initGraphics() { barTheme()->menuBarInitGraphics(sharedAs<NEBMenuBar>()); }

void NEBMenuBar::deleteGraphics() { barTheme()->menuBarDeleteGraphics(sharedAs<NEBMenuBar>()); }

void NEBMenuBar::refreshGraphics(const std::string& kind) {
    barTheme()->menuBarRefreshGraphics(sharedAs<NEBMenuBar>(), kind);
}

void NEBMenuBar::addMenu(const std::shared_ptr<NEBMenu>& menu) {
    insertMenu(menu, static_cast<std::int32_t>(iMenuList.size()));
}

void NEBMenuBar::insertMenu(const std::shared_ptr<NEBMenu>& menu, std::int32_t index) {
    auto entry = std::make_shared<NEBMenuBarEntry>();
    entry->menu = menu;
    const auto count = static_cast<std::int32_t>(iMenuList.size());
    // With 2 titles, -1 inserts before the last one, and 5 is held at 2, which appends.
    const std::int32_t at = index < 0 ? std::max(0, count + index) : std::min(index, count);
    iMenuList.insert(iMenuList.begin() + at, entry);
    barTheme()->menuBarCreateItem(sharedAs<NEBMenuBar>(), entry);
}

void NEBMenuBar::calculateMenus() {
    auto bar = sharedAs<NEBMenuBar>();
    // With a left offset of 10 and widths of 50 and 70, the titles start at 10 and 60. Rects take
    // the bar's height at this moment, so a later change of height, title or list needs another
    // call.
    double x = barTheme()->menuBarGetLeftOffset(bar);
    for (const auto& entry : iMenuList) {
        entry->rect = aeris::Rectangle(x, 0, barTheme()->menuBarGetMenuTitleWidth(bar, entry), get_height());
        x += entry->rect.width;
    }
}

void NEBMenuBar::showMenu(const NEBMenuBarEntryPtr& entry, bool show) {
    // The title is marked even when it has no menu. The entry itself must not be null.
    entry->selected = show;
    if (!entry->menu) return;
    if (show) {
        const aeris::Point corner(entry->rect.x, entry->rect.y + entry->rect.height);
        entry->menu->showMenu(true, iDisplayObject->localToGlobal(corner));
    } else {
        entry->menu->showMenu(false);
    }
}

NEBMenuBarEntryPtr NEBMenuBar::getInfoForPoint(const aeris::Point& p) {
    // Off the bar the tracked title stands, which keeps its menu open while the finger is inside
    // it. On the bar but beside the titles the result is null, which closes the menu.
    if (!(p.x >= 0 && p.x < get_width() && p.y >= 0 && p.y < get_height())) return iTrackedInfo;
    for (const auto& entry : iMenuList) {
        if (entry->rect.contains(p.x, p.y)) return entry;
    }
    return nullptr;
}

void NEBMenuBar::startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>&) {
    iTrackedInfo = getInfoForPoint(start);
    // A press beside the titles opens nothing, but sliding onto a title afterwards still does.
    if (!iTrackedInfo) return;
    showMenu(iTrackedInfo, true);
    refreshGraphics(REFRESH_ALL);
}

void NEBMenuBar::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&, bool moved,
                                      const std::shared_ptr<NEBEventMessage>&) {
    if (!moved) return;
    const NEBMenuBarEntryPtr e = getInfoForPoint(current);
    if (e != iTrackedInfo) {
        if (iTrackedInfo) showMenu(iTrackedInfo, false);
        iTrackedInfo = e;
        if (e) showMenu(e, true);
        refreshGraphics(REFRESH_ALL);
    }
    // The menu lies outside the bar, so it gets each move in stage coordinates, including the move
    // that has just opened it.
    if (iTrackedInfo && iTrackedInfo->menu) iTrackedInfo->menu->trackMenu(iDisplayObject->localToGlobal(current));
}

void NEBMenuBar::endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point&,
                                  const std::shared_ptr<NEBEventMessage>&) {
    if (!iTrackedInfo) return;
    // A first release exactly at the press point is a tap: tracking goes on and the menu stays
    // open. With keepTracking set, the next release falls through and chooses.
    if (!get_keepTracking() && end.x == start.x && end.y == start.y) {
        set_keepTracking(true);
        return;
    }
    if (iTrackedInfo->menu) {
        // The item must be fetched before the menu closes, because closing clears the menu's
        // tracked entry.
        if (auto item = iTrackedInfo->menu->getTrackedMenuItem()) item->sendMessage(false);
    }
    showMenu(iTrackedInfo, false);
    refreshGraphics(REFRESH_ALL);
}

}  // namespace neb
