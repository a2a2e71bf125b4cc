/*
 * Connects showing and hiding of windows with the registered transitions and brings the workspace
 * up to date once such a transition ends. The showWindow calls choose a transition by window type
 * or name and queue a configured copy with the animation manager. When it stops, stopTransition
 * has docking and window preferences handled where the window's state calls for it.
 */
#include "neb/view/NEBViewVisibleTransition.h"

#include <string>

#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NullReference.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

NEBViewVisibleTransition::NEBViewVisibleTransition() = default;
NEBViewVisibleTransition::~NEBViewVisibleTransition() = default;

bool NEBViewVisibleTransition::showWindow(const std::shared_ptr<NEBWindow>& window, bool show) {
    if (!window) return false;
    const std::string type = window->get_type();
    const char* name = type == NEBWindow::TYPE_TOOL     ? "toolwindowtransition"
                       : type == NEBWindow::TYPE_DIALOG ? "dialogtransition"
                       : type == NEBWindow::TYPE_MENU   ? "menutransition"
                                                        : nullptr;
    // Other window types leave the name null, which the overload answers with false.
    return showWindow(window, show, name);
}

// False means that nothing was queued, because the window, the name or a registered transition is
// missing, so the caller can tell that no animation will run.
bool NEBViewVisibleTransition::showWindow(const std::shared_ptr<NEBWindow>& window, bool show, const char* name) {
    if (!window || !name) return false;
    auto manager = NEBAnimationManager::get_instance();
    auto registered = manager->getTransitionObject(name);
    if (!registered) return false;
    // The mode, group and trigger are set on a copy, so several windows can use the same
    // registered transition at once.
    auto transition = registered->copyTransition();
    transition->set_mode(show ? NEBTransition::MODE_FADEIN : NEBTransition::MODE_FADEOUT);
    transition->set_group(window->get_id());
    transition->set_trigger(window);
    manager->addTransition(transition);
    return true;
}

// The kind is only used in the error text, so that it names the transition that lacked its view.
std::shared_ptr<NEBView> NEBViewVisibleTransition::requireTriggerView(const char* kind) const {
    auto view = std::dynamic_pointer_cast<NEBView>(iTrigger);
    if (!view) throwNullReference(std::string(kind) + ".trigger");
    return view;
}

void NEBViewVisibleTransition::setKindDefaults() {
    iCanSkip = true;
    // Just a starting value: showWindow sets the mode on its copy according to the direction.
    iMode = MODE_FADEIN;
}

void NEBViewVisibleTransition::stopTransition() {
    NEBTransition::stopTransition();
    auto window = std::dynamic_pointer_cast<NEBWindow>(iTrigger);
    // A trigger that is a plain view needs no workspace update.
    if (!window) return;
    auto application = NEBApplicationInterface::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
    if (!workspace) return;
    // The two checks are independent: a docked tool window gets both calls, docking first, and an
    // undocked dialog neither.
    if (window->get_dockState() != NEBWindow::DOCK_NONE) workspace->calculateDocking();
    if (window->get_type() == NEBWindow::TYPE_TOOL) workspace->windowPrefsChange();
}

}  // namespace neb
