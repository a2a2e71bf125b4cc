#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aeris {
class Event;
class Stage;
class Timer;
}  // namespace aeris

namespace utils {

// How the stage may rotate: a stack of locks, the most recently acquired one in force.
// A lock is a stage orientation ("default", "rotatedLeft", "rotatedRight", "upsideDown")
// or an aspect-ratio rule ("portrait", "landscape", "any"). Since a turn reaches the
// application only as a stage resize, each lock operation may take a callback, called
// without arguments once the stage shows the result: on its next resize, after
// cOrientationDelay ms, or at once when the stage's aspect ratio cannot change. Every
// waiting callback is called, however many lock operations follow before the stage
// answers. Main thread only.
class QKOrientationLock : public std::enable_shared_from_this<QKOrientationLock> {
public:
    using Callback = std::function<void()>;
    // Names one acquired lock; 0 names none.
    using Token = std::uint64_t;

    static constexpr const char* LOCK_ORIENTATION_CURRENT = "lockOrientationCurrent";
    static constexpr const char* LOCK_ORIENTATION_DEVICE = "lockOrientationDevice";
    static constexpr const char* LOCK_ORIENTATION_ROTATED_LEFT = "rotatedLeft";
    static constexpr const char* LOCK_ORIENTATION_ROTATED_RIGHT = "rotatedRight";
    static constexpr const char* LOCK_ORIENTATION_DEFAULT = "default";
    static constexpr const char* LOCK_ORIENTATION_UPSIDE_DOWN = "upsideDown";
    static constexpr const char* LOCK_ASPECT_RATIO_LANDSCAPE = "landscape";
    static constexpr const char* LOCK_ASPECT_RATIO_PORTRAIT = "portrait";
    static constexpr const char* LOCK_ASPECT_RATIO_ANY = "any";
    static constexpr const char* LOCK_ASPECT_RATIO_CURRENT = "lockAspectRatioCurrent";
    static constexpr double cOrientationDelay = 1000;
    static constexpr int cLowestPrio = -2147483647 - 1;
    static constexpr const char* cDefaultOrientation = "default";
    static constexpr const char* cDefaultAspectRatio = "any";

    // The Android extension's requested-orientation codes.
    static constexpr int REQUESTED_ORIENTATION_LANDSCAPE = 0;
    static constexpr int REQUESTED_ORIENTATION_PORTRAIT = 1;
    static constexpr int REQUESTED_ORIENTATION_SENSOR = 4;
    static constexpr int REQUESTED_ORIENTATION_SENSOR_LANDSCAPE = 6;
    static constexpr int REQUESTED_ORIENTATION_SENSOR_PORTRAIT = 7;
    static constexpr int REQUESTED_ORIENTATION_REVERSE_LANDSCAPE = 8;
    static constexpr int REQUESTED_ORIENTATION_REVERSE_PORTRAIT = 9;

    // The lock object on the framework's stage, made on first use.
    static std::shared_ptr<QKOrientationLock> instance();
    // Raises IllegalOperationError "Singleton pattern violation" when one was made before.
    static std::shared_ptr<QKOrientationLock> create(const std::shared_ptr<aeris::Stage>& stage);
    ~QKOrientationLock();

    // Resolves the lock (stageOrientationForLock), pushes it and applies the new top.
    Token acquire(const std::string& lock = LOCK_ASPECT_RATIO_CURRENT, Callback callback = nullptr);
    // Removes the lock the token names (the top without one) and applies the new top.
    // IllegalOperationError "No orientation lock to release" when there is no such lock.
    void release(Callback callback = nullptr, Token token = 0);
    // Drops every lock above `index` (all for a negative index) and applies the new top;
    // false (with the callback called at once) when the index lies beyond the stack.
    bool resetLockedIndex(int index = -1, Callback callback = nullptr);
    // The top lock; "default" when the stack is empty, none for a lock that resolved to
    // no value.
    std::optional<std::string> lockedOrientation() const;
    int lockedIndex() const { return static_cast<int>(iOrientations.size()) - 1; }

    // The device's orientation; when it reports "unknown", the stage's with left and
    // right exchanged.
    static std::string getDeviceOrientationSafe();
    // What a lock request stands for now; none for "lockOrientationDevice" on a device
    // whose orientation cannot be told.
    static std::optional<std::string> stageOrientationForLock(const std::string& lock);

    static void resetForTesting();

private:
    struct Entry {
        Token token;
        std::optional<std::string> value;
    };

    explicit QKOrientationLock(std::shared_ptr<aeris::Stage> stage);
    void attach();
    bool updateOrientationLock(const std::optional<std::string>& previous, Callback callback);
    bool willNotChangeStageAspectRatio(const std::string& target) const;
    void armOrientationChange(Callback callback);
    void fireOrientationChange();
    void onResize();
    void onTimerComplete();
    std::shared_ptr<aeris::Stage> stage() const;

    std::vector<Entry> iOrientations;
    std::shared_ptr<aeris::Timer> iOrientationChangeTimer;
    std::vector<Callback> iOrientationChangeCallbacks;
    std::string iPrevAspectRatio = cDefaultAspectRatio;
    bool iIsPortraitDefault = false;
    std::weak_ptr<aeris::Stage> iStage;
    Token iNextToken = 1;

    static inline std::shared_ptr<QKOrientationLock> cInstance;
    static inline int cInstanceCounter = 0;
};

}  // namespace utils
