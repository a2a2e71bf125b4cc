/*
 * Keeps a list of registered windows sorted by title and rebuilds the generated tail of the menu
 * from it. construct records how many leading items are static; each rebuild strips what follows
 * them and appends the generated groups again. Registering a window only changes the list, so its
 * entry appears with the next rebuild, while a title change rebuilds at once.
 */
#include "neb/menu/NEBWindowMenu.h"

#include <algorithm>

#include "neb/application/NEBApplication.h"
#include "neb/application/NEBWorksetManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/menu/NEBMenuBar.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

void NEBWindowMenu::construct(const aeris::XML& xml) {
    if (!NEBApplication::get_isEditor()) {
        // In editor mode the menu is still built, but it is published neither here nor through the
        // interface, so a lookup does not find it.
        auto self = sharedAs<NEBWindowMenu>();
        cInstance = self;
        NEBWindowMenuInterface::set_instance(self);
    }
    NEBMenu::construct(xml);
    // Counted after the base class has built the items from the XML and before a generated one is
    // added. The rebuild uses it as the index of its first generated item.
    iStaticItemCount = getItemCount();
    NEBMessage::registerForBroadcast(NEBApplication::SELECTOR_APP_POST_INIT, sharedAs<NEBObject>());
}

void NEBWindowMenu::addWindow(const NEBObjectPtr& window, const std::string& title) {
    if (title.empty()) return;
    // upper_bound gives the place behind equal titles, so adding a second "B" to A, B, C inserts
    // it at index 2. It needs a list that is already sorted.
    auto at = std::upper_bound(iWindowInfoList.begin(), iWindowInfoList.end(), title,
                               [](const std::string& t, const WindowInfo& info) { return t < info.title; });
    iWindowInfoList.insert(at, WindowInfo{window, title});
}

void NEBWindowMenu::addWindow(const std::shared_ptr<NEBWindow>& window, const std::string& title) {
    addWindow(std::static_pointer_cast<NEBObject>(window), title);
}

void NEBWindowMenu::changeWindowTitle(const NEBObjectPtr& window, const std::string& title) {
    auto it = std::find_if(iWindowInfoList.begin(), iWindowInfoList.end(),
                           [&](const WindowInfo& info) { return info.window == window; });
    if (it != iWindowInfoList.end()) it->title = title;
    // A new title can break the order that addWindow's binary search relies on: renaming A to C in
    // A, B must give B, C.
    std::stable_sort(iWindowInfoList.begin(), iWindowInfoList.end(),
                     [](const WindowInfo& a, const WindowInfo& b) { return a.title < b.title; });
    updateWindowMenu();
}

void NEBWindowMenu::changeWindowTitle(const std::shared_ptr<NEBWindow>& window, const std::string& title) {
    changeWindowTitle(std::static_pointer_cast<NEBObject>(window), title);
}

void NEBWindowMenu::addSeparator() {
    auto item = NEBObject::create<NEBMenuItem>();
    item->set_title("-");
    item->set_enabled(false);
    addItem(item);
}

// Items are removed at one fixed index because the rest move down: with 3 static items out of 7,
// index 3 is removed four times.
void NEBWindowMenu::updateWindowMenu() {
    while (getItemCount() > iStaticItemCount) removeItem(getItemAt(iStaticItemCount));
    auto entry = [this](const std::string& title, const std::string& selector, const NEBObjectPtr& target) {
        auto item = NEBObject::create<NEBMenuItem>();
        item->set_title(title);
        item->set_selector(selector);
        item->set_target(target);
        item->set_autoEnabled(true);
        addItem(item);
    };
    if (auto worksets = NEBWorksetManager::get_instance()) {
        auto item = NEBObject::create<NEBMenuItem>();
        item->set_title(NEBLocale::getStringForKey("$$$/WindowMenu/Workspace=Workspace"));
        item->set_submenu(std::dynamic_pointer_cast<NEBMenu>(worksets->get_menu()));
        worksets->updateWorksetMenu();
        addItem(item);
        addSeparator();
    }
    // The loop runs over a copy, so a change to the registered list while items are added cannot
    // invalidate its iterators.
    const std::vector<WindowInfo> windows = iWindowInfoList;
    for (const auto& info : windows) entry(info.title, WINDOW_MENU_SELECTOR, info.window);
    if (!windows.empty()) addSeparator();
    auto workspace = requireWorkspace();
    entry(NEBLocale::getStringForKey("$$$/NEBWindowMenu/Tabbed Mode=Tabbed Mode"), "NEBCombineAsTabs", workspace);
    bool first = true;
    const NEBView::ViewList subviews = workspace->get_contentView()->get_subviews();
    for (const auto& view : subviews) {
        auto window = std::dynamic_pointer_cast<NEBWindow>(view);
        if (!window || !window->get_visible() || window->get_type() != TYPE_DOCUMENT) continue;
        // The separator waits for the first window that passes the filter, so a workspace without
        // visible document windows leaves no stray line at the end.
        if (first) addSeparator();
        first = false;
        entry(window->getWindowMenuTitle(), WINDOW_MENU_SELECTOR, window);
    }
    // The hook runs last because it is handed the finished menu; an empty function is skipped.
    if (const auto& hook = NEBMenuBar::get_menuChangedFnct(); hook && !NEBApplication::get_isEditor()) {
        hook(sharedAs<NEBObject>());
    }
}

bool NEBWindowMenu::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    if (message->get_selector() == NEBApplication::SELECTOR_APP_POST_INIT) {
        updateWindowMenu();
        return true;
    }
    return NEBMenu::controlMessage(message);
}

}  // namespace neb
