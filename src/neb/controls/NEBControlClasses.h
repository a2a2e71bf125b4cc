#pragma once

namespace neb {

// Binds the control classes to their registry rows ("control", "button" ...); once per
// program, after the view classes.
class NEBControlClasses {
public:
    static void define();
};

}  // namespace neb
