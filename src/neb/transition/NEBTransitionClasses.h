#pragma once

namespace neb {

// Binds the transition classes (NEBTransition, NEBAnimationManager and the transition
// kinds) to their rows of the class registry, so that the "transitions" resource builds
// them. Runs once; later calls do nothing. The view classes must be defined first.
class NEBTransitionClasses {
public:
    static void define();
};

}  // namespace neb
