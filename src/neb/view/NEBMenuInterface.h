#pragma once

#include <memory>
#include <optional>

#include "aeris/display/Point.h"

namespace neb {

class NEBObject;

// What the workspace needs of the menu that lists the tabs the tab row cannot show. The
// controls' menu class implements it; the workspace builds the menu from "<menu />" and
// its items from "<menuItem />" through the class registry.
class NEBMenuInterface {
public:
    virtual ~NEBMenuInterface() = default;

    virtual void addItem(const std::shared_ptr<NEBObject>& item) = 0;
    virtual void removeAllItems() = 0;
    // Shows the menu as a window at a stage position and brings it to the front, or hides
    // it with its open submenus.
    virtual void showMenu(bool show, const std::optional<aeris::Point>& position = std::nullopt) = 0;
    // Selects and hilites the item under a stage point during a press.
    virtual void trackMenu(const aeris::Point& point) = 0;
    // The selected item of the menu or of its deepest open submenu; null when none.
    virtual std::shared_ptr<NEBObject> getTrackedItem() = 0;
};

}  // namespace neb
