#pragma once

namespace neb {

// Binds NEBTransition and NEBAnimationManager to their rows of the class registry (the
// view transition kinds are view classes). Runs once; later calls do nothing.
class NEBTransitionClasses {
public:
    static void define();
};

}  // namespace neb
