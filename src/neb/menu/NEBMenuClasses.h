#pragma once

namespace neb {

// Binds the menu classes to their registry rows ("menu", "menuItem", "popup" ...); once
// per program, after the control classes.
class NEBMenuClasses {
public:
    static void define();
};

}  // namespace neb
