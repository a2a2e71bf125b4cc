/*
 * Turns pointer positions into slider values and leaves the drawing to the shared level slider
 * theme. A press sets the value directly; moves then go through a funnel that makes the value less
 * sensitive the further the finger strays sideways, using the weight stored while it was last on
 * the slider.
 */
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

// Setup fails without a theme, while deleting and refreshing simply do nothing.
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

double QKLevelSlider::trackShare(const aeris::Point& point, bool funnel) {
    auto theme = QKLevelSliderTheme::instance();
    const double margin = theme ? theme->getThumbMargin(sharedAs<QKLevelSlider>()) : 0;
    const bool vertical = get_isVertical();
    double minPos = margin;
    double maxPos = (vertical ? iHeight : iWidth) - margin;
    // Away from the slider's band the track stretches around where the finger left it,
    // so the value under a finger that stops stays and each pixel moves it less.
    const double w = vertical ? iWidth : iHeight;
    const double u = vertical ? std::abs(point.x - iWidth / 2) : std::abs(point.y - iHeight / 2);
    const bool inside = !(u > w / 2);
    // Example: w 20, length 100, no margin, weight 0.25, finger 30 off the centre line. Then d is
    // 1 and e is 40, the track runs from -10 to 130, and position 25 still gives 35 / 140 = 0.25.
    if (funnel && !inside) {
        const double d = (u - w / 2) / w;
        const double e = 2 * w * d * d;
        maxPos += e * (1 - iFunnelWeight);
        minPos -= e * iFunnelWeight;
    }
    const double share = ((vertical ? point.y : point.x) - minPos) / (maxPos - minPos);
    // A track no longer than its margins, or a NaN position, gives 0.
    const double f = maxPos > minPos && !std::isnan(share) ? std::clamp(share, 0.0, 1.0) : 0;
    // Frozen while the finger is outside, so the stretching stays anchored at the value where it
    // left.
    if (inside || !funnel) iFunnelWeight = f;
    return f;
}

bool QKLevelSlider::trackTo(const aeris::Point& point, bool funnel) {
    const double old = iSliderValue;
    iSliderValue = valueAtFraction(trackShare(point, funnel));
    deriveColor();
    return iSliderValue != old;
}

void QKLevelSlider::startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled) return;
    sendStartMessage();
    // No funnel on a press, so the weight starts afresh from this point.
    const bool changed = trackTo(point, false);
    mouseStateChanged(CHANGE_STARTDRAG);
    if (!changed) return;
    sendCurrentMessage();
    sendMessage();
}

void QKLevelSlider::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                         bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iEnabled || !moved) return;
    // The result is ignored: each move sends both messages, even with the value unchanged.
    trackTo(current, true);
    refreshGraphics(REFRESH_THUMBMOVE);
    sendCurrentMessage();
    sendMessage();
}

}  // namespace ui
