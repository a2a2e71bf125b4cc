/*
 * Adds a message for a resting pointer to the ordinary slider drag. Moves mark the slider dirty
 * and note the time, while a timer running from press to release calls checkDirty, which sends the
 * live selector once the rest is long enough. The value methods are separate: one snaps to zero,
 * two convert along a power curve.
 */
#include "editor/ui/QKLiveSlider.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/TimeFunctions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "neb/core/NEBControlMessage.h"

namespace editor::ui {

void QKLiveSlider::readXML() {
    neb::NEBSlider::readXML();
    if (iXML && iXML.hasAttribute("liveSelector")) iLiveSelector = iXML.attribute("liveSelector");
    iSnapToZero = iID.find(ZERO_SNAP_MARK) != std::string::npos;
}

double QKLiveSlider::quantizeSliderValue(double value) {
    if (!iSnapToZero) return value;
    // For a range of -100..100 the band is 5, so 4 becomes 0 and 6 stays.
    const double band = (get_maxValue() - get_minValue()) / 40;
    return value >= -band && value <= band ? 0 : value;
}

double QKLiveSlider::powValue(double power) const {
    const double min = get_minValue(), range = get_maxValue() - min;
    if (!(range > 0)) return min;
    // Clamped because a negative base with a fractional power gives no real number.
    const double fraction = std::max(0.0, (get_sliderValue() - min) / range);
    return min + range * std::pow(fraction, power);
}

// The inverse of powValue for the same power: on a 0..10 slider with power 2, position 5 reads as
// 2.5, and setting 2.5 puts it back at 5.
void QKLiveSlider::setPowValue(double value, double power) {
    const double min = get_minValue(), range = get_maxValue() - min;
    if (!(range > 0)) {
        set_sliderValue(min);
        return;
    }
    const double fraction = std::max(0.0, (value - min) / range);
    set_sliderValue(min + range * std::pow(fraction, 1 / power));
}

void QKLiveSlider::checkDirty() {
    if (!iActionDirty || aeris::getTimer() - iActionDirtyCounter <= REST_MS) return;
    // Cleared before sending, so one rest gives one message until the next move.
    iActionDirty = false;
    neb::NEBControlMessage::send(get_target(), iLiveSelector, sharedAs<neb::NEBObject>(), "controlStateNone");
}

void QKLiveSlider::startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    iActionDirty = false;
    iActionDirtyCounter = 0;
    // Stops a timer left from an earlier drag before it is replaced.
    if (iTimer) iTimer->stop();
    iTimer = std::make_shared<aeris::Timer>(CHECK_MS);
    iTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<QKLiveSlider>(), &QKLiveSlider::checkDirty);
    iTimer->start();
    neb::NEBSlider::startMouseTracking(start, msg);
}

void QKLiveSlider::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                        const aeris::Point& previous, bool moved,
                                        const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // A move of no distance must not restart the rest period.
    if (iEnabled && moved && std::hypot(current.x - previous.x, current.y - previous.y) > 0) {
        iActionDirty = true;
        iActionDirtyCounter = aeris::getTimer();
    }
    neb::NEBSlider::currentMouseTracking(start, current, previous, moved, msg);
}

void QKLiveSlider::endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                                    const std::shared_ptr<neb::NEBEventMessage>& msg) {
    // A rest still pending at release is dropped.
    iActionDirty = false;
    if (iTimer) {
        iTimer->removeEventListener(aeris::TimerEvent::TIMER, this, &QKLiveSlider::checkDirty);
        iTimer->stop();
    }
    neb::NEBSlider::endMouseTracking(start, end, previous, msg);
}

}  // namespace editor::ui
