#include "ui/theme/QKLevelSlider.h"

#include <algorithm>
#include <cmath>

#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NullReference.h"
#include "ui/theme/QKLevelSliderTheme.h"

namespace ui {

void QKLevelSlider::defineClass() {
    neb::NEBClasses::registerClass("qklevelslider",
                                   neb::NEBClass::define<QKLevelSlider, neb::NEBSlider>("ui::QKLevelSlider"));
}

void QKLevelSlider::initGraphics() {
    auto theme = QKLevelSliderTheme::instance();
    if (!theme) neb::throwNullReference("the level slider theme for " + toString());
    theme->initGraphics(sharedAs<QKLevelSlider>());
}

void QKLevelSlider::deleteGraphics() {
    if (auto theme = QKLevelSliderTheme::instance()) theme->deleteGraphics(sharedAs<QKLevelSlider>());
}

void QKLevelSlider::refreshGraphics(const std::string& kind) {
    if (auto theme = QKLevelSliderTheme::instance()) theme->refreshGraphics(sharedAs<QKLevelSlider>(), kind);
}

bool QKLevelSlider::trackTo(const aeris::Point& point) {
    auto theme = QKLevelSliderTheme::instance();
    const double margin = theme ? theme->getThumbMargin(sharedAs<QKLevelSlider>()) : 0;
    const bool vertical = get_isVertical();
    const double travel = (vertical ? iHeight : iWidth) - 2 * margin;
    const double share = ((vertical ? point.y : point.x) - margin) / travel;
    const double old = iSliderValue;
    iSliderValue = valueAtFraction(travel > 0 && !std::isnan(share) ? std::clamp(share, 0.0, 1.0) : 0);
    deriveColor();
    return iSliderValue != old;
}

void QKLevelSlider::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled) return;
    sendStartMessage();
    const bool changed = trackTo(point);
    mouseStateChanged(CHANGE_STARTDRAG);
    if (!changed) return;
    sendCurrentMessage();
    sendMessage();
}

void QKLevelSlider::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                         bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled || !moved) return;
    trackTo(current);
    refreshGraphics(REFRESH_THUMBMOVE);
    sendCurrentMessage();
    sendMessage();
}

}  // namespace ui
