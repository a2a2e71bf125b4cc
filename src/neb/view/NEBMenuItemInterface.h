#pragma once

namespace neb {

// What windows and the workspace need of a menu item that sent them a test message: its
// check mark. The controls' menu item implements it.
class NEBMenuItemInterface {
public:
    virtual ~NEBMenuItemInterface() = default;

    virtual void set_checked(bool checked) = 0;
};

}  // namespace neb
