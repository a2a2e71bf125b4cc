#pragma once

#include <string>

namespace neb {

// What windows and the workspace need of a menu item that sent them a test message: its
// check mark. The controls' menu item implements it.
class NEBMenuItemInterface {
public:
    virtual ~NEBMenuItemInterface() = default;

    virtual void set_checked(bool checked) = 0;
    // The item's text (the tab menu names windows by their titles).
    virtual void set_title(const std::string& title) { (void)title; }
};

}  // namespace neb
