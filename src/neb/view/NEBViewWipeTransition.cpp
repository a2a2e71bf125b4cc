/*
 * Each tick derives the view's height from the progress and the size recorded at the start, and
 * the view stays locked from startTransition to stopTransition.
 */
#include "neb/view/NEBViewWipeTransition.h"

#include <cmath>

#include "neb/view/NEBView.h"

namespace neb {

NEBViewWipeTransition::NEBViewWipeTransition() = default;
NEBViewWipeTransition::~NEBViewWipeTransition() = default;

void NEBViewWipeTransition::construct(const aeris::XML& xml) {
    NEBViewVisibleTransition::construct(xml);
    setKindDefaults();
}

void NEBViewWipeTransition::startTransition(std::int32_t time) {
    auto view = requireTriggerView("NEBViewWipeTransition");
    view->set_isLocked(true);
    // Recorded before the first tick, because the ticks overwrite the height.
    iViewWidth = view->get_width();
    iViewHeight = view->get_height();
    NEBViewVisibleTransition::startTransition(time);
}

void NEBViewWipeTransition::nextTick(double p) {
    auto view = requireTriggerView("NEBViewWipeTransition");
    if (iMode == MODE_FADEIN) {
        // Rounds to the nearest whole pixel: height 101 at p 0.5 gives 51.
        view->sizeTo(iViewWidth, std::floor(iViewHeight * p + 0.5));
        if (p == 0) view->set_visible(true);
    } else if (p != 1) {
        view->sizeTo(iViewWidth, std::floor(iViewHeight * (1 - p) + 0.5));
    } else {
        // Hidden before the full height returns, so the whole view does not flash up.
        view->set_visible(false);
        view->sizeTo(iViewWidth, iViewHeight);
    }
}

void NEBViewWipeTransition::stopTransition() {
    NEBViewVisibleTransition::stopTransition();
    requireTriggerView("NEBViewWipeTransition")->set_isLocked(false);
}

}  // namespace neb
