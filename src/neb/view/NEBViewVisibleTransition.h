#pragma once

#include <memory>

#include "neb/transition/NEBTransition.h"

namespace neb {

class NEBView;
class NEBWindow;

// A timed transition with no step of its own: the base of the kinds that show or hide
// a view ("fadein" shows, any other mode hides). When it ends on a window, a docked
// window is laid out again and a tool window's preferences are marked for saving.
class NEBViewVisibleTransition : public NEBTransition {
public:
    NEBViewVisibleTransition();
    ~NEBViewVisibleTransition() override;

    // Shows or hides a tool window, dialog or menu with its registered transition
    // ("toolwindowtransition", "dialogtransition", "menutransition"; mode "fadein" or
    // "fadeout", the window's id as group). False when there is none: the caller then
    // sets the visibility itself. Window themes install it as their show hook.
    static bool showWindow(const std::shared_ptr<NEBWindow>& window, bool show);
    // The same with the transition registered under `name` (none: false).
    static bool showWindow(const std::shared_ptr<NEBWindow>& window, bool show, const char* name);

    void stopTransition() override;

protected:
    // The trigger as a view; the null-reference error when it is none.
    std::shared_ptr<NEBView> requireTriggerView(const char* kind) const;
    // Defaults that win over the element: skippable, mode "fadein".
    void setKindDefaults();
};

}  // namespace neb
