#pragma once

#include <memory>

#include "neb/transition/NEBTransition.h"

namespace neb {

class NEBView;

// A timed transition with no step of its own: the base of the kinds that show or hide
// a view ("fadein" shows, any other mode hides). When it ends on a window, a docked
// window is laid out again and a tool window's preferences are marked for saving.
class NEBViewVisibleTransition : public NEBTransition {
public:
    NEBViewVisibleTransition();
    ~NEBViewVisibleTransition() override;

    void stopTransition() override;

protected:
    // The trigger as a view; the null-reference error when it is none.
    std::shared_ptr<NEBView> requireTriggerView(const char* kind) const;
    // Defaults that win over the element: skippable, mode "fadein".
    void setKindDefaults();
};

}  // namespace neb
