/*
 * Slides one view between two rectangles that are set beforehand, either directly or by measuring
 * the trigger view. The view is locked from startTransition to stopTransition, and each tick
 * places it by linear blending. The trigger has to be an NEBView throughout, since each step looks
 * it up again and throws otherwise.
 */
#include "neb/view/NEBViewRectTransition.h"

#include "neb/core/NullReference.h"
#include "neb/view/NEBView.h"

namespace neb {

NEBViewRectTransition::NEBViewRectTransition() = default;
NEBViewRectTransition::~NEBViewRectTransition() = default;

void NEBViewRectTransition::construct(const aeris::XML& xml) {
    NEBTransition::construct(xml);
    iCanSkip = true;
    iMode = MODE_FADEIN;
}

std::shared_ptr<NEBView> NEBViewRectTransition::requireTriggerView() const {
    auto view = std::dynamic_pointer_cast<NEBView>(iTrigger);
    if (!view) throwNullReference("NEBViewRectTransition.trigger");
    return view;
}

aeris::Rectangle NEBViewRectTransition::triggerRect() const {
    auto view = requireTriggerView();
    return aeris::Rectangle(view->get_x(), view->get_y(), view->get_width(), view->get_height());
}

void NEBViewRectTransition::setStartFromTrigger() { iStartRect = triggerRect(); }

void NEBViewRectTransition::setEndFromTrigger() { iEndRect = triggerRect(); }

// A target of another transition type receives just what the base class copies; the rectangles are
// skipped.
void NEBViewRectTransition::copyTo(const std::shared_ptr<NEBTransition>& target) {
    NEBTransition::copyTo(target);
    if (auto rect = std::dynamic_pointer_cast<NEBViewRectTransition>(target)) {
        rect->set_startRectangle(iStartRect);
        rect->set_endRectangle(iEndRect);
    }
}

void NEBViewRectTransition::startTransition(std::int32_t time) {
    // The lookup comes first, so a wrong trigger throws before the base class has started
    // anything.
    requireTriggerView()->set_isLocked(true);
    NEBTransition::startTransition(time);
}

// With x going from 100 to 200, p 0.25 gives 100 * 0.75 + 200 * 0.25 = 125.
void NEBViewRectTransition::nextTick(double p) {
    auto view = requireTriggerView();
    const double q = 1 - p;
    view->moveTo(iStartRect.x * q + iEndRect.x * p, iStartRect.y * q + iEndRect.y * p);
    view->sizeTo(iStartRect.width * q + iEndRect.width * p, iStartRect.height * q + iEndRect.height * p);
}

void NEBViewRectTransition::stopTransition() {
    NEBTransition::stopTransition();
    requireTriggerView()->set_isLocked(false);
}

}  // namespace neb
