/*
 * Enters two classes in the class registry, each paired with NEBMessageHandler, from a static
 * initialiser that C++ runs once even when threads race.
 */
#include "neb/transition/NEBTransitionClasses.h"

#include "neb/core/NEBClass.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransition.h"

namespace neb {

void NEBTransitionClasses::define() {
    static const bool defined = [] {
        NEBClass::define<NEBTransition, NEBMessageHandler>("neb::NEBTransition");
        NEBClass::define<NEBAnimationManager, NEBMessageHandler>("neb::NEBAnimationManager");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
