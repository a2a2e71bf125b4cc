/*
 * Turns pointer positions along one axis into content offsets and goes on moving the content after
 * release. startScroll fixes the sizes and the starting point, currentScroll follows the pointer
 * and samples its speed, and endScroll hands that sample to startTimer. From then on timerFunction
 * runs per frame, gliding, braking or easing back, until stopTimer. iForceMode and iFlowing choose
 * between these three.
 */
#include "ui/QKAScrollObject.h"

#include <algorithm>

#include "aeris/core/Event.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Stage.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace ui {

namespace {
// One step is about 33.3 ms. Friction and brake are factors per step, raised to the steps elapsed,
// so the movement hardly depends on the frame rate.
constexpr double kStepsPerMs = 0.03;
constexpr double kGlideFriction = 0.95;
constexpr double kBrake = 0.5;
constexpr double kStopSpeed = 0.1;
constexpr double kBrakeEndSpeed = 1;
constexpr double kEaseDuration = 500;
constexpr double kGlideFrameRate = 60;
}  // namespace

QKAScrollObject::~QKAScrollObject() {
    // A glide left running would keep its frame listener on the stage.
    if (!iTimerActive) return;
    if (auto source = iFrameSource.lock()) source->removeEventListener(iFrameListener);
    utils::QKUtils::resetFrameRate();
}

void QKAScrollObject::report(double offset) {
    if (iScrollFunction) iScrollFunction(offset, *this);
}

// iScrollDelta goes to 0, so a press released without a new sample starts a glide of speed 0.
void QKAScrollObject::startScroll(double offset, double position, double contentSize, double viewSize,
                                  ScrollFunction callback) {
    stopTimer();
    iStartOffset = iCurrentOffset = offset;
    iStartPos = iCurrentPos = iPrevPos = position;
    iContentSize = contentSize;
    iViewSize = viewSize;
    iScrollFunction = std::move(callback);
    iTimerActive = false;
    iLastScrollTime = aeris::getTimer();
    iScrollTimeDelta = 0;
    iScrollDelta = 0;
}

// The pointer is first held within the view. With a start offset of 0 and a pointer moved from 100
// to 140, raw is 40, the force −40, and the result 20.
double QKAScrollObject::follow(double position) {
    iCurrentPos = std::clamp(position, 0.0, std::max(iViewSize, 0.0));
    const double raw = iStartOffset + iCurrentPos - iStartPos;
    return raw + getForce(raw) * 0.5;
}

void QKAScrollObject::currentScroll(double position) {
    iPrevPos = iCurrentPos;
    const double offset = follow(position);
    const std::int32_t now = aeris::getTimer();
    // Small moves in quick succession keep the older sample. After 110 ms, 3.3 steps are cut to 3,
    // so 30 units give a speed of 10; 20 ms would give 0 steps and counts as 1, which avoids a
    // division by zero.
    if (std::abs(iCurrentOffset - offset) > 2 || now - iLastScrollTime > 100) {
        std::int32_t steps = static_cast<std::int32_t>((now - iLastScrollTime) * kStepsPerMs);
        if (steps == 0) steps = 1;
        iScrollTimeDelta = steps;
        iScrollDelta = std::clamp((offset - iCurrentOffset) / steps, -double(iMaxSpeed), double(iMaxSpeed));
    }
    iLastScrollTime = now;
    const double previous = iCurrentOffset;
    iCurrentOffset = offset;
    if (std::floor(offset) != std::floor(previous)) report(offset);
}

void QKAScrollObject::endScroll(double position) {
    const double offset = follow(position);
    const double previous = iCurrentOffset;
    iCurrentOffset = offset;
    if (std::floor(offset) != std::floor(previous)) report(offset);
    startTimer();
}

// Signed distance back into range, 0 inside it. With content 1000 and view 400, offset −700 leaves
// 300 visible and returns 100, leading to −600. Content no longer than the view always returns to
// 0.
double QKAScrollObject::getForce(double offset) const {
    if (offset > 0) return -offset;
    if (iContentSize + offset < iViewSize) return iContentSize > iViewSize ? iViewSize - (iContentSize + offset) : -offset;
    return 0;
}

bool QKAScrollObject::getForceMode() {
    if (iCurrentOffset > 0) {
        iForcePos = 0;
        return true;
    }
    if (iCurrentOffset + iContentSize >= iViewSize) return false;
    iForcePos = iContentSize <= iViewSize ? 0 : iViewSize - iContentSize;
    return true;
}

// Moves the target only when the offset lies outside the new range; an ease under way then heads
// for the new end.
void QKAScrollObject::updateContentSize(double size) {
    iContentSize = size;
    if (iCurrentOffset > 0)
        iForcePos = 0;
    else if (iCurrentOffset + size < iViewSize)
        iForcePos = iViewSize >= size ? 0 : iViewSize - size;
}

// At the full duration the factor is 1 − 2^−10, about 0.999, so the curve alone does not reach its
// target; timerFunction snaps to it.
double QKAScrollObject::easeOutExpo(double time, double duration, double begin, double change) {
    return change * (1 - std::pow(2, -10 * time / duration)) + begin;
}

// On a running timer only the speed and the force state are renewed; listener and frame rate are
// set once, to match the single reset in stopTimer. weak_from_this needs an object owned by a
// shared_ptr.
void QKAScrollObject::startTimer() {
    iForceMode = false;
    iForcePos = 0;
    iSpeed = iScrollDelta;
    const std::int32_t now = aeris::getTimer();
    if (!iTimerActive) {
        utils::QKUtils::setFrameRate(kGlideFrameRate);
        iTimerActive = true;
        iStartTime = now;
        iFlowing = false;
        if (auto stage = utils::QKRuntime::stage()) {
            iFrameSource = stage;
            iFrameListener = stage->addEventListener(aeris::Event::ENTER_FRAME, [weak = weak_from_this()](auto&) {
                if (auto self = weak.lock()) self->timerFunction();
            });
        }
    }
    iLastTime = now;
}

void QKAScrollObject::stopTimer() {
    if (!iTimerActive) return;
    utils::QKUtils::resetFrameRate();
    if (auto source = iFrameSource.lock()) source->removeEventListener(iFrameListener);
    iFrameSource.reset();
    iTimerActive = false;
}

void QKAScrollObject::timerFunction() {
    if (!iTimerActive) return;
    const std::int32_t now = aeris::getTimer();
    if (!iForceMode && (iCurrentOffset > 0 || iContentSize + iCurrentOffset < iViewSize)) {
        iForceMode = true;
        iForcePos = (iCurrentOffset > 0 || iContentSize <= iViewSize) ? 0 : iViewSize - iContentSize;
    }
    // Released out of range, the content eases at once; the brake comes first only when a glide
    // runs over the end. iCurrentOffset keeps the ease's starting point, because v is worked out
    // from it each frame; storing v there would apply the curve twice.
    if (iForceMode && !iFlowing) {
        double v = easeOutExpo(now - iStartTime, kEaseDuration, iCurrentOffset, iForcePos - iCurrentOffset);
        if (std::abs(v) - std::abs(iForcePos) < kStopSpeed) v = iForcePos;
        // The speed is the ease's own (per step), 0 once landed: the drag's sample kept
        // through the ease read as fast, and the grid filled no cell until it landed.
        iSpeed = v == iForcePos ? 0
                                : (iForcePos - iCurrentOffset) * std::log(2.0) * 10 / kEaseDuration *
                                      std::pow(2, -10 * (now - iStartTime) / kEaseDuration) / kStepsPerMs;
        report(v);
        if (v == iForcePos) stopTimer();
    } else {
        iFlowing = true;
        const double p = (now - iLastTime) * kStepsPerMs;
        if (iForceMode) {
            iSpeed *= std::pow(kBrake, p);
            // Slow enough to ease: the clock restarts here, and the next frame takes the other
            // branch from the offset reached below.
            if (std::abs(iSpeed) < kBrakeEndSpeed) {
                iStartTime = now;
                iFlowing = false;
            }
        } else {
            iSpeed *= std::pow(kGlideFriction, p);
            if (std::abs(iSpeed) < kStopSpeed) stopTimer();
        }
        iCurrentOffset += iSpeed * p;
        report(iCurrentOffset);
    }
    iLastTime = now;
}

}  // namespace ui
