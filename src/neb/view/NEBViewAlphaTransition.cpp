/*
 * Scales the trigger view's alpha between 0 and the value it had at the start. The start records
 * that value, readies the container and takes the lock before the base class runs; each tick
 * computes from the recorded value, not from the current one. The stop lets the base class finish
 * first, then resets the container and the lock.
 */
#include "neb/view/NEBViewAlphaTransition.h"

#include "aeris/display/BlendMode.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/Sprite.h"
#include "neb/view/NEBView.h"

namespace neb {

NEBViewAlphaTransition::NEBViewAlphaTransition() = default;
NEBViewAlphaTransition::~NEBViewAlphaTransition() = default;

void NEBViewAlphaTransition::construct(const aeris::XML& xml) {
    NEBViewVisibleTransition::construct(xml);
    setKindDefaults();
}

void NEBViewAlphaTransition::startTransition(std::int32_t time) {
    auto view = requireTriggerView("NEBViewAlphaTransition");
    // Every tick scales this value: with 0.8 here, p = 0.25 gives 0.2 when fading in and 0.6 when
    // fading out.
    iViewAlpha = view->get_alpha();
    auto container = view->get_viewContainer();
    container->setBlendMode(aeris::BlendMode::LAYER);
    container->setCacheAsBitmap(true);
    container->setFilters({std::make_shared<aeris::ColorMatrixFilter>()});
    view->set_isLocked(true);
    NEBViewVisibleTransition::startTransition(time);
}

void NEBViewAlphaTransition::nextTick(double p) {
    auto view = requireTriggerView("NEBViewAlphaTransition");
    if (iMode == MODE_FADEIN) {
        view->set_alpha(iViewAlpha * p);
        if (p > 0) view->set_visible(true);
    } else if (p == 1) {
        // Full alpha returns as the view is hidden, so the next fade-in reads it and not 0.
        view->set_alpha(iViewAlpha);
        view->set_visible(false);
    } else {
        view->set_alpha(iViewAlpha * (1 - p));
    }
}

void NEBViewAlphaTransition::stopTransition() {
    NEBViewVisibleTransition::stopTransition();
    auto view = requireTriggerView("NEBViewAlphaTransition");
    auto container = view->get_viewContainer();
    container->setBlendMode(aeris::BlendMode::NORMAL);
    container->setCacheAsBitmap(false);
    container->setFilters({});
    view->set_isLocked(false);
}

}  // namespace neb
