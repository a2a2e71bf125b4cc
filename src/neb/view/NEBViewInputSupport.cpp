/*
 * Helpers for the input routing of views: they read stage positions from events, pass on display
 * updates and decide which windows and views may get input. The two input tests read the modal
 * state, the active dialog and, for windows, the mobile keyboard anew on each call, so their
 * answers can change between events. The release counter is the only running state kept here.
 */
#include "neb/view/NEBViewInputSupport.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/TouchEvent.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/view/NEBMobileKeyboardInterface.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"

namespace neb::viewinput {

const aeris::ClassState::Entry kMobileKeyboardState([] { NEBMobileKeyboardInterface::set_instance(nullptr); });

aeris::Point stagePoint(const aeris::EventPtr& event) {
    if (auto mouse = std::dynamic_pointer_cast<aeris::MouseEvent>(event)) return {mouse->stageX, mouse->stageY};
    if (auto touch = std::dynamic_pointer_cast<aeris::TouchEvent>(event)) return {touch->stageX, touch->stageY};
    // Reached for a null event or one that is neither mouse nor touch, such as a timer tick.
    return {};
}

void updateAfterEvent(const aeris::EventPtr& event) {
    // The framework setting turns these updates off for every kind of event at once.
    if (!event || !NEBFrameworkInterface::get_updateAfterEvent()) return;
    if (auto mouse = std::dynamic_pointer_cast<aeris::MouseEvent>(event)) {
        mouse->updateAfterEvent();
    } else if (auto touch = std::dynamic_pointer_cast<aeris::TouchEvent>(event)) {
        touch->updateAfterEvent();
    } else if (auto timer = std::dynamic_pointer_cast<aeris::TimerEvent>(event)) {
        timer->updateAfterEvent();
    } else if (auto key = std::dynamic_pointer_cast<aeris::KeyboardEvent>(event)) {
        key->updateAfterEvent();
    }
}

namespace {
std::uint64_t gReleases = 0;
}  // namespace

std::uint64_t releaseCount() { return gReleases; }

void countRelease() { ++gReleases; }

std::shared_ptr<NEBWorkspace> applicationWorkspace() {
    auto application = NEBApplicationInterface::get_instance();
    return application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
}

// Only windows other than the workspace can refuse; plain views get false. As the press walk stops
// at a refusing window, its subviews are shut out with it.
bool windowRefusesInput(NEBView& view) {
    auto* window = dynamic_cast<NEBWindow*>(&view);
    if (!view.get_isWindow() || !window || window->get_isWorkspace()) return false;
    if (NEBApplication::get_isModal() && window->get_type() != NEBWindow::TYPE_MENU) {
        auto workspace = applicationWorkspace();
        // In a modal state only menus and the active dialog pass; without a workspace there is no
        // dialog to match, so the window refuses.
        if (!workspace || workspace->get_activeDialogWindow().get() != window) return true;
    }
    if (auto keyboard = NEBMobileKeyboardInterface::get_instance()) {
        // This test comes after the modal one and spares neither menus nor the active dialog.
        if (keyboard->getKeyboardWindow().get() != window) return true;
    }
    return false;
}

// Judges a view by the window it sits in, since the over pass walks a flat list and does not come
// down through the windows. In a modal state a view without a window fails.
bool passesModalFilter(NEBView& view) {
    if (!NEBApplication::get_isModal()) return true;
    if (auto* window = dynamic_cast<NEBWindow*>(&view); window && window->get_isWorkspace()) return true;
    auto window = view.getWindow();
    if (!window) return false;
    if (window->get_type() == NEBWindow::TYPE_MENU) return true;
    auto workspace = applicationWorkspace();
    return workspace && workspace->get_activeDialogWindow() == window;
}

}  // namespace neb::viewinput
