#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Rectangle.h"
#include "neb/view/NEBView.h"

namespace neb {

class NEBMenu;

// One title of a menu bar, shared with the theme; rect is in bar coordinates. The bar
// never sets `disabled`.
struct NEBMenuBarEntry {
    std::shared_ptr<NEBMenu> menu;
    aeris::Rectangle rect;
    bool selected = false;
    bool disabled = false;
    Value themeData;
};

using NEBMenuBarEntryPtr = std::shared_ptr<NEBMenuBarEntry>;

// A horizontal bar of menu titles (each menu's window title). Pressing a title opens its
// menu below it; sliding along the bar switches menus (the old one closes first);
// sliding off the bar keeps the open menu; releasing on an item sends its message. A tap
// on a title keeps the menu open until the next release. Titles are laid out by
// calculateMenus from the theme's left offset and title widths; addMenu and insertMenu do
// not lay out. Drawing is the menu theme's.
//
// Menus come from the element: "menuRef" children (attribute "menu", an id of the same
// tree) first, in document order, then the menus written inside the bar, which leave the
// view tree and are hidden.
//
// Class-wide: every live bar (menuBars) and two hooks through which a platform driver
// could mirror the menus natively. Nothing installs them; with none the bar is the only
// presentation. menuBarInitFnct is called with each bar at the end of its postCreate,
// menuChangedFnct with the window menu after rebuilds; neither in editor mode.
class NEBMenuBar : public NEBView {
public:
    using Hook = std::function<void(const NEBObjectPtr&)>;
    using EntryList = std::vector<NEBMenuBarEntryPtr>;

    virtual const EntryList& get_menuList() const { return iMenuList; }
    virtual void set_menuList(const EntryList& list) { iMenuList = list; }
    virtual void addMenu(const std::shared_ptr<NEBMenu>& menu);
    // Array splice rules for the index; no layout.
    virtual void insertMenu(const std::shared_ptr<NEBMenu>& menu, std::int32_t index);
    virtual void calculateMenus();
    virtual void showMenu(const NEBMenuBarEntryPtr& entry, bool show);
    // Off the bar: the tracked entry unchanged.
    virtual NEBMenuBarEntryPtr getInfoForPoint(const aeris::Point& point);

    static const Hook& get_menuBarInitFnct() { return cMenuBarInitFnct; }
    static void set_menuBarInitFnct(Hook hook) { cMenuBarInitFnct = std::move(hook); }
    static const Hook& get_menuChangedFnct() { return cMenuChangedFnct; }
    static void set_menuChangedFnct(Hook hook) { cMenuChangedFnct = std::move(hook); }
    static std::vector<std::shared_ptr<NEBMenuBar>> get_menuBars();
    static void resetClassState();

    void postCreate() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void deleteView() override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;

    std::string className() const override { return "NEBMenuBar"; }

protected:
    void construct(const aeris::XML& xml) override;

    EntryList iMenuList;
    NEBMenuBarEntryPtr iTrackedInfo;

    static inline Hook cMenuBarInitFnct;
    static inline Hook cMenuChangedFnct;
    // Weak: a bar that was never deleted must not be kept alive by the list.
    static inline std::vector<std::weak_ptr<NEBMenuBar>> cMenuBars;
};

}  // namespace neb
