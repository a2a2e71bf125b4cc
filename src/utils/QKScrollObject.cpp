/*
 * Turns finger positions into a scroll offset and, after the lift, lets the content glide on until
 * it comes to rest. The static functions find the object registered for an id and pass the call
 * on; calls for an unknown id do nothing. The expected order is a start function, currentScroll
 * for each move, then endScroll, which starts a per-frame timer that unregisters the object when
 * it stops. Offsets are 0 at the start of the content and negative further on, and reach the
 * application only through the scroll function.
 */
#include "utils/QKScrollObject.h"

#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Stage.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace utils {

namespace {

const aeris::ClassState::Entry kQKScrollObjectState(&QKScrollObject::resetForTesting);

// Speeds are measured per frame of a thirtieth of a second, whatever the real frame rate: 100 ms
// count as 3 frames.
constexpr double kFramesPerMs = 0.03;
constexpr double kFriction = 0.95;
constexpr double kSpringFriction = 0.8;
constexpr double kSpringStrength = 0.08;
constexpr double kDragResistance = 0.5;
constexpr double kGlideFrameRate = 60;
constexpr double kStopSpeed = 0.1;
constexpr double kStopForce = 0.01;
constexpr std::int32_t kResampleMs = 100;
constexpr double kResampleDistance = 2;

}  // namespace

void QKScrollObject::resetForTesting() {
    // Stopped before the lists are cleared, since a running timer's listener holds its object and
    // would keep it gliding unregistered.
    for (const auto& object : cScrollObjects) object->stopTimer();
    cScrollObjects.clear();
    cScrollObjectHash.clear();
    MAX_SPEED = 50;
}

// A finished scroll leaves its id in the map with a null value, so null here covers both an
// unknown id and an ended scroll.
std::shared_ptr<QKScrollObject> QKScrollObject::registered(const std::string& id) {
    const auto it = cScrollObjectHash.find(id);
    return it == cScrollObjectHash.end() ? nullptr : it->second;
}

void QKScrollObject::start(std::int32_t type, const std::string& id, double offset, double position, double contentSize,
                           double viewSize, ScrollFunction scrollFunction, double itemSize) {
    // Ends the earlier scroll of this id first; otherwise its glide would go on reporting offsets
    // under the same id.
    if (auto old = registered(id)) old->cancelScroll();
    auto object = std::make_shared<QKScrollObject>(id, offset, position, contentSize, viewSize,
                                                   std::move(scrollFunction), type, itemSize);
    cScrollObjects.push_back(object);
    cScrollObjectHash[id] = object;
}

void QKScrollObject::startScroll(const std::string& id, double offset, double position, double contentSize,
                                 double viewSize, ScrollFunction scrollFunction) {
    start(TYPE_SCROLL, id, offset, position, contentSize, viewSize, std::move(scrollFunction), -1);
}

void QKScrollObject::startPageScroll(const std::string& id, double offset, double position, double contentSize,
                                     double viewSize, ScrollFunction scrollFunction) {
    start(TYPE_PAGESCROLL, id, offset, position, contentSize, viewSize, std::move(scrollFunction), -1);
}

void QKScrollObject::startItemScroll(const std::string& id, double offset, double position, double contentSize,
                                     double viewSize, ScrollFunction scrollFunction, double itemSize) {
    start(TYPE_ITEMSCROLL, id, offset, position, contentSize, viewSize, std::move(scrollFunction), itemSize);
}

void QKScrollObject::currentScroll(const std::string& id, double position) {
    if (auto object = registered(id)) object->currentScroll(position);
}

void QKScrollObject::endScroll(const std::string& id, double position) {
    if (auto object = registered(id)) object->endScroll(position);
}

void QKScrollObject::updateContentSize(const std::string& id, double size) {
    if (auto object = registered(id)) {
        object->iContentSize = size;
        // Called for its side effect: if the offset is now out of range, iForcePos moves to the
        // new edge. The result is not needed.
        object->getForceMode();
    }
}

void QKScrollObject::cancelScroll(const std::string& id) {
    if (auto object = registered(id)) object->cancelScroll();
}

void QKScrollObject::cancelScrollAll() {
    // Loops over a copy because cancelScroll erases from cScrollObjects.
    const auto snapshot = cScrollObjects;
    for (const auto& object : snapshot) cancelScroll(object->iID);
}

bool QKScrollObject::isScrolling(const std::string& id) { return registered(id) != nullptr; }

QKScrollObject::QKScrollObject(std::string id, double offset, double position, double contentSize, double viewSize,
                               ScrollFunction scrollFunction, std::int32_t type, double itemSize)
    : iID(std::move(id)),
      iType(type),
      iStartOffset(offset),
      iCurrentOffset(offset),
      iStartPos(position),
      iCurrentPos(position),
      iContentSize(contentSize),
      iViewSize(viewSize),
      iScrollFunction(std::move(scrollFunction)),
      iLastScrollTime(aeris::getTimer()),
      iItemSize(itemSize) {}

QKScrollObject::~QKScrollObject() = default;

// The signed way back into range, 0 inside it. With content 1000 and view 400 the range is -600 to
// 0: offset 50 gives -50 and offset -650 gives 50. Content shorter than the view always returns to
// 0.
double QKScrollObject::getForce(double offset) const {
    if (offset > 0) return -offset;
    if (iContentSize + offset < iViewSize)
        return iContentSize <= iViewSize ? -offset : iViewSize - (iContentSize + offset);
    return 0;
}

bool QKScrollObject::getForceMode() {
    const bool pastStart = iCurrentOffset > 0;
    if (!pastStart && !(iContentSize + iCurrentOffset < iViewSize)) return false;
    // The edge the spring pulls towards: 0, or -600 for content 1000 in a view of 400. Inside the
    // range the old value stays.
    iForcePos = pastStart || iContentSize <= iViewSize ? 0 : iViewSize - iContentSize;
    return true;
}

double QKScrollObject::followFinger(double position) {
    position = std::clamp(position, 0.0, iViewSize);
    iCurrentPos = position;
    double offset = iStartOffset + position - iStartPos;
    // Half of any overshoot is taken back, so dragging 50 past the start shows only 25.
    offset += kDragResistance * getForce(offset);
    return offset;
}

void QKScrollObject::moveTo(double offset, bool onlyWholeSteps) {
    const double previous = iCurrentOffset;
    iCurrentOffset = offset;
    // During a drag the application hears only of a new whole number: 10.2 to 10.8 is silent, 10.8
    // to 11.1 is reported. The exact offset is kept either way.
    if (onlyWholeSteps && std::floor(offset) == std::floor(previous)) return;
    if (iScrollFunction) iScrollFunction(offset, iID);
}

void QKScrollObject::currentScroll(double position) {
    const std::int32_t now = aeris::getTimer();
    const double offset = followFinger(position);
    const std::int32_t elapsed = now - iLastScrollTime;
    // Small, quick moves keep the previous speed, so a slight tremor before the lift does not
    // spoil the glide.
    if (std::abs(iCurrentOffset - offset) > kResampleDistance || elapsed > kResampleMs) {
        // A move of 12 in 70 ms spans 2.1 frames, cut to 2, which gives a speed of 6. Below 34 ms
        // the count would be 0, hence the minimum of 1 before the division.
        std::int32_t frames = static_cast<std::int32_t>(elapsed * kFramesPerMs);
        if (frames == 0) frames = 1;
        iScrollTimeDelta = frames;
        const double limit = MAX_SPEED;
        iScrollDelta = std::clamp((offset - iCurrentOffset) / frames, -limit, limit);
    }
    iLastScrollTime = now;
    moveTo(offset, true);
}

void QKScrollObject::endScroll(double position) {
    // A finger held still sends no moves, so the speed of its last one is stale by the lift.
    if (aeris::getTimer() - iLastScrollTime > kResampleMs) iScrollDelta = 0;
    moveTo(followFinger(position), true);
    startTimer();
}

void QKScrollObject::startTimer() {
    iForceMode = false;
    iForcePos = 0;
    iSpeed = iScrollDelta;
    // Half the release speed marks where pages and items begin to settle. The lower bound keeps
    // settle from dividing by zero.
    iEndScrollSpeed = std::max(std::abs(iSpeed) / 2, kStopSpeed);
    // A second call during a glide takes the new speed without adding another listener.
    if (!iTimerActive) {
        QKUtils::setFrameRate(kGlideFrameRate);
        iTimerActive = true;
        if (auto stage = QKRuntime::stage()) {
            iFrameSource = stage;
            // The listener owns a reference to the object, which therefore lives until stopTimer
            // removes it.
            iFrameListener = stage->addEventListener(aeris::Event::ENTER_FRAME,
                                                     [self = shared_from_this()](auto&) { self->timerFunction(); });
        }
    }
    iLastTime = aeris::getTimer();
}

void QKScrollObject::stopTimer() {
    // Makes repeated calls harmless, so each frame rate change is undone exactly once.
    if (!iTimerActive) return;
    QKUtils::resetFrameRate();
    if (auto source = iFrameSource.lock()) source->removeEventListener(iFrameListener);
    iFrameSource.reset();
    iTimerActive = false;
}

// Blends the offset towards the nearest multiple of unit as the speed drops. With unit 400 and
// next -500, p is 1; at half of iEndScrollSpeed k is 0.5 and the result is -450, reaching -400 as
// the speed nears 0. The step must already be below iEndScrollSpeed, or k turns negative.
double QKScrollObject::settle(double next, double power, double unit, std::int64_t bound) const {
    const auto p = static_cast<std::int64_t>(std::floor(0.5 - next / unit));
    if (p < 0 || p >= bound) return next;
    const double k = 1 - std::abs(iSpeed * power) / iEndScrollSpeed;
    return next * (1 - k) - unit * static_cast<double>(p) * k;
}

void QKScrollObject::timerFunction() {
    const std::int32_t now = aeris::getTimer();
    // Time since the last frame in thirtieths of a second, at least 1: 16 ms gives 0.48 and counts
    // as 1, 100 ms gives 3.
    const double power = std::max((now - iLastTime) * kFramesPerMs, 1.0);
    iLastTime = now;
    // Once the spring has taken over it stays on until the next startTimer, even if the offset
    // comes back into range.
    if (!iForceMode && getForceMode()) iForceMode = true;
    double force = 0;
    if (!iForceMode) {
        iSpeed *= std::pow(kFriction, power);
    } else {
        force = getForce(iCurrentOffset);
        iSpeed += force * kSpringStrength * power;
        iSpeed *= std::pow(kSpringFriction, power);
        const double ahead = iCurrentOffset + iSpeed * power;
        const bool crosses =
            (iCurrentOffset >= iForcePos && ahead < iForcePos) || (iCurrentOffset < iForcePos && ahead > iForcePos);
        // This step would carry the content through the edge, so it lands exactly there instead of
        // swinging around it. From offset 5 with speed -8 and power 1 it would reach -3, and is
        // put at 0.
        if (crosses) {
            iSpeed = 0;
            iCurrentOffset = iForcePos;
            force = 0;
        }
    }
    double next = iCurrentOffset + iSpeed * power;
    const bool slow = std::abs(iSpeed * power) < iEndScrollSpeed;
    if (slow && iType == TYPE_PAGESCROLL)
        next = settle(next, power, iViewSize, static_cast<std::int64_t>(std::ceil(iContentSize / iViewSize)));
    // Only item scrolls divide by iItemSize; the other kinds are started with -1 there.
    if (slow && iType == TYPE_ITEMSCROLL)
        next = settle(next, power, iItemSize,
                      static_cast<std::int64_t>(std::ceil((iContentSize - iViewSize) / iItemSize)));
    moveTo(next, false);
    // Speed alone is not enough: where the spring turns the content around, the speed passes
    // through 0 while the force still pulls.
    if (std::abs(iSpeed) < kStopSpeed && std::abs(force) < kStopForce) {
        stopTimer();
        cancelScroll();
    }
}

void QKScrollObject::cancelScroll() {
    // The list and the listener may hold the last references; this one keeps the object alive to
    // the end of the function.
    auto keep = shared_from_this();
    stopTimer();
    const auto it = cScrollObjectHash.find(iID);
    // Cleared only if the id still belongs to this object, so a newer scroll under the same id is
    // left alone.
    if (it != cScrollObjectHash.end() && it->second.get() == this) it->second = nullptr;
    std::erase(cScrollObjects, keep);
}

}  // namespace utils
