#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Rectangle.h"
#include "neb/menu/NEBMenuItem.h"
#include "neb/view/NEBMenuInterface.h"
#include "neb/view/NEBWindow.h"

namespace neb {

class NEBMenuTheme;

// One row of a menu, shared by the menu, its owners and the theme. rect is in content
// coordinates (y from the top of the content, margin included); the theme keeps its
// graphics in themeData.
struct NEBMenuEntry {
    NEBMenuItemPtr menuItem;
    aeris::Rectangle rect;
    bool selected = false;
    Value themeData;
};

using NEBMenuEntryPtr = std::shared_ptr<NEBMenuEntry>;

// A pop-up menu: a window of type "menu" on the menu layer listing its items top to
// bottom. It never tracks input itself: an owner opens it at a stage point
// (showMenu(true, p)), feeds it the pointer in stage coordinates (trackMenu), asks
// getTrackedItem / getTrackedIdx when the finger lifts and closes it. While tracked it
// hilites the enabled row under the finger, opens a row's submenu at the row's right
// edge, and scrolls when it was cut to the workspace height and the finger is in its top
// or bottom band (the theme's vertical margin E: floor(depth * 20 / E) per call).
// Opening asks auto-enabled items' targets first (checkEnabled), lays out, and moves the
// menu left or up to end at the workspace's edge. All metrics and drawing come from the
// menu theme's instance; without one the menu measures 0 and draws nothing.
//
// XML: the items are the menu element's children ("menuItem" classes; others are
// skipped); "image" names the menu's image. The accessors only store.
class NEBMenu : public NEBWindow, public NEBMenuInterface {
public:
    using EntryList = std::vector<NEBMenuEntryPtr>;

    static constexpr const char* CHANGE_ITEMSELECT = "itemSelect";
    static constexpr const char* CHANGE_ITEMDESELECT = "itemDeselect";

    // An empty menu made in code (through the registry, so that it has its content view).
    static std::shared_ptr<NEBMenu> createMenu();
    // The menus among the view's subviews, in subview order, taken out of the tree and
    // hidden (owners that keep menus written inside their element).
    static std::vector<std::shared_ptr<NEBMenu>> takeFromSubviews(NEBView& owner);

    virtual const EntryList& get_itemList() const { return iItemList; }
    virtual void set_itemList(const EntryList& list) { iItemList = list; }
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    virtual void set_image(const std::shared_ptr<NEBImage>& image) { iImage = image; }
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }
    virtual double get_yOffset() const { return iYOffset; }
    virtual void set_yOffset(double offset) { iYOffset = offset; }
    virtual bool get_scrolls() const { return iContentHeight > iViewHeight; }
    double get_contentHeight() const { return iContentHeight; }
    double get_viewHeight() const { return iViewHeight; }

    virtual void addItem(const NEBMenuItemPtr& item);
    void addItem(const NEBObjectPtr& item) override;
    // Array splice rules: past the end appends, negative counts from the end. No layout.
    virtual void insertItem(const NEBMenuItemPtr& item, std::int32_t index);
    // Both lay out again; neither clears the tracked entry.
    virtual void removeItem(const NEBMenuItemPtr& item);
    void removeAllItems() override;
    virtual void calculateItems();
    // `where` is the stage point of the top-left corner; without it the menu stays put.
    void showMenu(bool show, const std::optional<aeris::Point>& where = std::nullopt) override;
    // The entry to track for a local point (see the class comment); null for none.
    virtual NEBMenuEntryPtr getInfoForPoint(const aeris::Point& local);
    void trackMenu(const aeris::Point& global) override;
    // Through open submenus: the item under the finger in the innermost open menu.
    NEBObjectPtr getTrackedItem() override;
    NEBMenuItemPtr getTrackedMenuItem();
    // Its index within the innermost open menu; -1 for none.
    virtual std::int32_t getTrackedIdx();
    // Needs 0 <= index < count (out_of_range otherwise).
    virtual NEBMenuItemPtr getItemAt(std::int32_t index) const;
    virtual std::int32_t getItemCount() const { return static_cast<std::int32_t>(iItemList.size()); }
    virtual void checkEnabled();
    virtual void menuStateChanged(const std::string& change, const NEBMenuEntryPtr& entry);

    void readXML() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "NEBMenu"; }

protected:
    void construct(const aeris::XML& xml) override;
    std::shared_ptr<NEBMenu> self() { return sharedAs<NEBMenu>(); }
    std::shared_ptr<NEBWorkspace> menuWorkspace() const;
    // The open submenu of the tracked entry; null when none.
    std::shared_ptr<NEBMenu> openSubmenu() const;

    EntryList iItemList;
    std::shared_ptr<NEBImage> iImage;
    std::string iImageID;
    bool iEnabled = true;
    NEBMenuEntryPtr iTrackedItem;
    double iYOffset = 0;
    double iContentHeight = 0;
    double iViewHeight = 0;
};

using NEBMenuPtr = std::shared_ptr<NEBMenu>;

}  // namespace neb
