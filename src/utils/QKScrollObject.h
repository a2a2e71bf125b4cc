#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"

namespace aeris {
class DisplayObject;
}

namespace utils {

// The shared one-axis kinetic scroller of the scrolling views, keyed by the caller's id.
// A view starts a scroll when the finger goes down, feeds every finger position, and ends
// it on lift; the content then glides with friction, springs back when pulled past an
// end, and (paged or itemised content) settles on a boundary. Every new offset goes to
// the view's callback. Offsets are 0 with the content's start at the view's start and
// negative as it moves towards its end; speeds are offset units per 33 1/3 ms frame,
// whatever the real frame rate. The glide runs on the root stage's frames with the frame
// rate raised to 60. Main thread only.
class QKScrollObject : public std::enable_shared_from_this<QKScrollObject> {
public:
    using ScrollFunction = std::function<void(double offset, const std::string& id)>;

    static constexpr std::int32_t TYPE_SCROLL = 1;
    static constexpr std::int32_t TYPE_PAGESCROLL = 2;
    static constexpr std::int32_t TYPE_ITEMSCROLL = 3;

    // ---- what callers use ----
    static void startScroll(const std::string& id, double offset, double position, double contentSize, double viewSize,
                            ScrollFunction scrollFunction);
    static void startPageScroll(const std::string& id, double offset, double position, double contentSize,
                                double viewSize, ScrollFunction scrollFunction);
    static void startItemScroll(const std::string& id, double offset, double position, double contentSize,
                                double viewSize, ScrollFunction scrollFunction, double itemSize);
    static void currentScroll(const std::string& id, double position);
    static void endScroll(const std::string& id, double position);
    // A new content length; a spring already running pulls to the new end.
    static void updateContentSize(const std::string& id, double size);
    static void cancelScroll(const std::string& id);
    static void cancelScrollAll();
    // True from the start of a scroll until its glide has stopped or it was cancelled.
    static bool isScrolling(const std::string& id);
    static std::int32_t maxSpeed() { return MAX_SPEED; }
    static void set_maxSpeed(std::int32_t speed) { MAX_SPEED = speed; }

    static void resetForTesting();

    // ---- one scroll ----
    QKScrollObject(std::string id, double offset, double position, double contentSize, double viewSize,
                   ScrollFunction scrollFunction, std::int32_t type = TYPE_SCROLL, double itemSize = -1);
    ~QKScrollObject();
    void currentScroll(double position);
    void endScroll(double position);
    void cancelScroll();
    double currentOffset() const { return iCurrentOffset; }
    double scrollDelta() const { return iScrollDelta; }
    double endScrollSpeed() const { return iEndScrollSpeed; }

private:
    static void start(std::int32_t type, const std::string& id, double offset, double position, double contentSize,
                      double viewSize, ScrollFunction scrollFunction, double itemSize);
    static std::shared_ptr<QKScrollObject> registered(const std::string& id);
    void startTimer();
    void stopTimer();
    double getForce(double offset) const;
    bool getForceMode();
    void timerFunction();
    double followFinger(double position);
    void moveTo(double offset, bool onlyWholeSteps);
    double settle(double next, double power, double unit, std::int64_t bound) const;

    std::string iID;
    std::int32_t iType;
    double iStartOffset;
    double iCurrentOffset;
    double iStartPos;
    double iCurrentPos;
    double iContentSize;
    double iViewSize;
    ScrollFunction iScrollFunction;
    std::int32_t iLastScrollTime = 0;
    std::int32_t iScrollTimeDelta = 0;
    double iScrollDelta = 0;
    double iItemSize;
    bool iTimerActive = false;
    double iSpeed = 0;
    std::int32_t iLastTime = 0;
    bool iForceMode = false;
    double iForcePos = 0;
    double iEndScrollSpeed = 0;
    std::weak_ptr<aeris::DisplayObject> iFrameSource;
    aeris::ListenerId iFrameListener;

    static inline std::int32_t MAX_SPEED = 50;
    static inline std::vector<std::shared_ptr<QKScrollObject>> cScrollObjects;
    static inline std::map<std::string, std::shared_ptr<QKScrollObject>> cScrollObjectHash;
};

}  // namespace utils
