#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "aeris/core/ListenerId.h"

namespace aeris {
class EventDispatcher;
}

namespace ui {

// One-axis drag-and-glide physics of the GPU views. Offsets run from (view − content) to
// 0 (0 shows the content's start); a drag past an end moves by half the distance. After
// release the content glides at speed × 0.95^p per frame (p = elapsed ms × 0.03 steps),
// stopping below 0.1; out of range the speed halves per step down to 1, then the offset
// eases back to the end: v = (1 − 2^(−10 t / 500)) × (target − start) + start, landing on
// the target once |v| − |target| < 0.1; through the ease the speed is dv/dt per step, 0
// once landed. Sampled drag speeds are limited to ±maxSpeed; a drag keeps the speed the
// last glide left.
//
// Every new offset goes to the callback. The glide runs on the stage's enter-frame with
// the frame rate raised to 60; the owner stops it (stopTimer) before it goes away.
// Main thread only.
class QKAScrollObject : public std::enable_shared_from_this<QKAScrollObject> {
public:
    using ScrollFunction = std::function<void(double offset, QKAScrollObject& scroller)>;

    explicit QKAScrollObject(std::int32_t maxSpeed = 150) : iMaxSpeed(maxSpeed) {}
    ~QKAScrollObject();

    std::int32_t get_maxSpeed() const { return iMaxSpeed; }
    void set_maxSpeed(std::int32_t speed) { iMaxSpeed = speed; }
    double get_speed() const { return iSpeed; }
    double currentOffset() const { return iCurrentOffset; }
    bool timerActive() const { return iTimerActive; }
    bool forceMode() const { return iForceMode; }
    double forcePos() const { return iForcePos; }

    void startScroll(double offset, double position, double contentSize, double viewSize, ScrollFunction callback);
    void currentScroll(double position);
    void endScroll(double position);
    void cancelScroll() { stopTimer(); }
    bool isScrolling(const std::string&) const { return false; }
    void updateContentSize(double size);
    void startTimer();
    void stopTimer();
    double getForce(double offset) const;
    bool getForceMode();
    static double easeOutExpo(double time, double duration, double begin, double change);
    void timerFunction();

private:
    double follow(double position);
    void report(double offset);

    std::int32_t iMaxSpeed;
    double iStartOffset = NAN;
    double iCurrentOffset = NAN;
    double iStartPos = NAN;
    double iCurrentPos = NAN;
    double iPrevPos = NAN;
    double iContentSize = NAN;
    double iViewSize = NAN;
    ScrollFunction iScrollFunction;
    std::int32_t iLastScrollTime = 0;
    std::int32_t iScrollTimeDelta = 0;
    double iScrollDelta = NAN;
    bool iTimerActive = false;
    double iSpeed = 0;
    std::int32_t iLastTime = 0;
    std::int32_t iStartTime = 0;
    bool iForceMode = false;
    double iForcePos = NAN;
    bool iFlowing = false;
    std::weak_ptr<aeris::EventDispatcher> iFrameSource;
    aeris::ListenerId iFrameListener;
};

}  // namespace ui
