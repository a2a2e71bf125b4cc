/*
 * Gives show and hide transitions a checked trigger lookup, common defaults and a workspace
 * follow-up at their end. The follow-up needs a window as trigger and an application with a
 * workspace; otherwise stopping is just the base class's stop.
 */
#include "neb/transition/NEBViewVisibleTransition.h"

#include <string>

#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NullReference.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

NEBViewVisibleTransition::NEBViewVisibleTransition() = default;
NEBViewVisibleTransition::~NEBViewVisibleTransition() = default;

std::shared_ptr<NEBView> NEBViewVisibleTransition::requireTriggerView(const char* kind) const {
    auto view = std::dynamic_pointer_cast<NEBView>(iTrigger);
    if (!view) throwNullReference(std::string(kind) + ".trigger");
    return view;
}

void NEBViewVisibleTransition::setKindDefaults() {
    iCanSkip = true;
    iMode = MODE_FADEIN;
}

void NEBViewVisibleTransition::stopTransition() {
    NEBTransition::stopTransition();
    auto window = std::dynamic_pointer_cast<NEBWindow>(iTrigger);
    if (!window) return;
    auto application = NEBApplicationInterface::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
    if (!workspace) return;
    // The two tests are independent: a docked tool window gets both calls, an undocked window of
    // another type gets neither.
    if (window->get_dockState() != NEBWindow::DOCK_NONE) workspace->calculateDocking();
    if (window->get_type() == NEBWindow::TYPE_TOOL) workspace->windowPrefsChange();
}

}  // namespace neb
