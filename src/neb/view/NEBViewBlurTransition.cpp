/*
 * Drives alpha and blur together from the progress value. One blur filter object is shared between
 * its own pointer and the list given to the sprite, so changing its radii changes the list's only
 * entry. The sprite's previous filters are held from the start until the stop.
 */
#include "neb/view/NEBViewBlurTransition.h"

#include "aeris/display/BlurFilter.h"
#include "aeris/display/Sprite.h"
#include "neb/view/NEBView.h"

namespace neb {

NEBViewBlurTransition::NEBViewBlurTransition() : iBlurFilter(std::make_shared<aeris::BlurFilter>(0, 0, 1)) {
    iFilters.push_back(iBlurFilter);
}

NEBViewBlurTransition::~NEBViewBlurTransition() = default;

void NEBViewBlurTransition::construct(const aeris::XML& xml) {
    NEBViewVisibleTransition::construct(xml);
    setKindDefaults();
}

void NEBViewBlurTransition::startTransition(std::int32_t time) {
    auto view = requireTriggerView("NEBViewBlurTransition");
    view->set_isLocked(true);
    // Must be read before a tick replaces the sprite's filters, or the stop would put the blur
    // back.
    iLastFilters = view->get_displayObject()->filters();
    NEBViewVisibleTransition::startTransition(time);
}

void NEBViewBlurTransition::nextTick(double p) {
    auto view = requireTriggerView("NEBViewBlurTransition");
    auto sprite = view->get_displayObject();
    if (iMode == MODE_FADEIN) {
        view->set_alpha(p);
        iBlurFilter->blurX = iBlurFilter->blurY = (1 - p) * MAX_BLUR;
        sprite->setFilters(iFilters);
        if (p > 0) view->set_visible(true);
    } else {
        view->set_alpha(1 - p);
        // At p = 0.25 alpha is 0.75 and the blur 8.
        iBlurFilter->blurX = iBlurFilter->blurY = p * MAX_BLUR;
        sprite->setFilters(iFilters);
        if (p == 1) {
            // Hidden at alpha 1, so a later plain show is opaque.
            view->set_alpha(1);
            view->set_visible(false);
        }
    }
}

void NEBViewBlurTransition::stopTransition() {
    NEBViewVisibleTransition::stopTransition();
    auto view = requireTriggerView("NEBViewBlurTransition");
    view->get_displayObject()->setFilters(iLastFilters);
    view->set_isLocked(false);
}

}  // namespace neb
