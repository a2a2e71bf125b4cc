#include "neb/transition/NEBTransitionClasses.h"

#include "neb/core/NEBClass.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransition.h"
#include "neb/transition/NEBViewAlphaTransition.h"
#include "neb/transition/NEBViewBlurTransition.h"
#include "neb/transition/NEBViewMultiMoveTransition.h"
#include "neb/transition/NEBViewRectTransition.h"
#include "neb/transition/NEBViewVisibleTransition.h"
#include "neb/transition/NEBViewWipeTransition.h"

namespace neb {

void NEBTransitionClasses::define() {
    static const bool defined = [] {
        NEBClass::define<NEBTransition, NEBMessageHandler>("neb::NEBTransition");
        NEBClass::define<NEBAnimationManager, NEBMessageHandler>("neb::NEBAnimationManager");
        NEBClass::define<NEBViewVisibleTransition, NEBTransition>("neb::NEBViewVisibleTransition");
        NEBClass::define<NEBViewAlphaTransition, NEBViewVisibleTransition>("neb::NEBViewAlphaTransition");
        NEBClass::define<NEBViewWipeTransition, NEBViewVisibleTransition>("neb::NEBViewWipeTransition");
        NEBClass::define<NEBViewBlurTransition, NEBViewVisibleTransition>("neb::NEBViewBlurTransition");
        NEBClass::define<NEBViewRectTransition, NEBTransition>("neb::NEBViewRectTransition");
        NEBClass::define<NEBViewMultiMoveTransition, NEBTransition>("neb::NEBViewMultiMoveTransition");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
