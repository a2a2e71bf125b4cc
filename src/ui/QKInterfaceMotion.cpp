/*
 * Asks three animation engines in turn and stops at the first one with something running; it keeps
 * no state itself.
 */
#include "ui/QKInterfaceMotion.h"

#include "neb/animation/NEBAnimation.h"
#include "neb/transition/NEBAnimationManager.h"
#include "ui/QKBaseContainerView.h"

namespace ui {

bool interfaceMoving() {
    return !QKBaseContainerView::transitionList().empty() ||
           !neb::NEBCoreAnimationManager::instance()->animations().empty() ||
           neb::NEBAnimationManager::get_anyRunning();
}

}  // namespace ui
