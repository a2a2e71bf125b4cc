#pragma once

namespace neb {

// Binds the composite views of this module to their rows of the class registry; safe to
// call more than once. Needs the view and control classes (defined here as well). Also
// installs the entry points of the colour picker and the keyboard for the controls.
class NEBCompositeClasses {
public:
    static void define();
};

}  // namespace neb
