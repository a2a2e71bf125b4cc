/*
 * Keeps a stack of orientation locks and applies the top one to the stage, or to Android's
 * orientation request when the extension is there. acquire() pushes, release() and
 * resetLockedIndex() remove, and updateOrientationLock() applies the new top if it differs from
 * the old one. A callback runs at once if the stage's aspect ratio is not going to change;
 * otherwise it waits in a shared list until the next stage resize or the timer, whichever comes
 * first. create() refuses a second instance.
 */
#include "utils/QKOrientationLock.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Stage.h"
#include "aeris/display/StageOrientationEvent.h"
#include "utils/QKNativeHost.h"
#include "utils/QKRuntime.h"

namespace utils {

namespace {

const aeris::ClassState::Entry kQKOrientationLockState(&QKOrientationLock::resetForTesting);

using aeris::StageAspectRatio;
using aeris::StageOrientation;

bool isUpright(const std::string& o) { return o == StageOrientation::DEFAULT || o == StageOrientation::UPSIDE_DOWN; }
bool isSideways(const std::string& o) {
    return o == StageOrientation::ROTATED_LEFT || o == StageOrientation::ROTATED_RIGHT;
}
bool isAspectRatio(const std::string& o) {
    return o == StageAspectRatio::PORTRAIT || o == StageAspectRatio::LANDSCAPE || o == StageAspectRatio::ANY;
}

// Device and stage name a sideways turn from opposite sides: a device held ROTATED_LEFT goes with
// a ROTATED_RIGHT stage. The swap is its own inverse, so it serves both directions.
std::string swapLeftRight(const std::string& o) {
    if (o == StageOrientation::ROTATED_LEFT) return StageOrientation::ROTATED_RIGHT;
    if (o == StageOrientation::ROTATED_RIGHT) return StageOrientation::ROTATED_LEFT;
    return o;
}

// The same turn gives a different request depending on the natural shape of the device:
// ROTATED_LEFT is reverse landscape on a portrait device and reverse portrait on a landscape one.
// The seven names accepted by the three tests above all have a case here, which the caller relies
// on when it dereferences the result.
std::optional<int> androidRequestFor(const std::string& target, bool portraitDefault) {
    using L = QKOrientationLock;
    if (target == StageOrientation::DEFAULT)
        return portraitDefault ? L::REQUESTED_ORIENTATION_PORTRAIT : L::REQUESTED_ORIENTATION_LANDSCAPE;
    if (target == StageOrientation::ROTATED_LEFT)
        return portraitDefault ? L::REQUESTED_ORIENTATION_REVERSE_LANDSCAPE : L::REQUESTED_ORIENTATION_REVERSE_PORTRAIT;
    if (target == StageOrientation::ROTATED_RIGHT)
        return portraitDefault ? L::REQUESTED_ORIENTATION_LANDSCAPE : L::REQUESTED_ORIENTATION_PORTRAIT;
    if (target == StageOrientation::UPSIDE_DOWN)
        return portraitDefault ? L::REQUESTED_ORIENTATION_REVERSE_PORTRAIT : L::REQUESTED_ORIENTATION_REVERSE_LANDSCAPE;
    if (target == StageAspectRatio::PORTRAIT) return L::REQUESTED_ORIENTATION_SENSOR_PORTRAIT;
    if (target == StageAspectRatio::LANDSCAPE) return L::REQUESTED_ORIENTATION_SENSOR_LANDSCAPE;
    if (target == StageAspectRatio::ANY) return L::REQUESTED_ORIENTATION_SENSOR;
    return std::nullopt;
}

}  // namespace

void QKOrientationLock::resetForTesting() {
    cInstance.reset();
    cInstanceCounter = 0;
}

std::shared_ptr<QKOrientationLock> QKOrientationLock::instance() {
    if (!cInstance) cInstance = create(QKRuntime::stage());
    return cInstance;
}

std::shared_ptr<QKOrientationLock> QKOrientationLock::create(const std::shared_ptr<aeris::Stage>& stage) {
    if (++cInstanceCounter > 1) throw aeris::IllegalOperationError("Singleton pattern violation");
    std::shared_ptr<QKOrientationLock> lock(new QKOrientationLock(stage));
    // Separate from the constructor because weak_from_this() is empty until a shared_ptr owns the
    // object.
    lock->attach();
    return lock;
}

QKOrientationLock::QKOrientationLock(std::shared_ptr<aeris::Stage> stage)
    : iOrientationChangeTimer(std::make_shared<aeris::Timer>(cOrientationDelay, 1)), iStage(stage) {
    if (stage) iIsPortraitDefault = stage->stageWidth() < stage->stageHeight();
}

QKOrientationLock::~QKOrientationLock() { iOrientationChangeTimer->stop(); }

void QKOrientationLock::attach() {
    iOrientationChangeTimer->addEventListener(aeris::TimerEvent::TIMER_COMPLETE, weak_from_this(),
                                              &QKOrientationLock::onTimerComplete);
    if (auto s = stage())
        s->addEventListener(aeris::Event::RESIZE, weak_from_this(), &QKOrientationLock::onResize, false, cLowestPrio);
}

std::shared_ptr<aeris::Stage> QKOrientationLock::stage() const { return iStage.lock(); }

// When the device reports UNKNOWN, its position is inferred from the stage: a stage at
// ROTATED_LEFT implies a device at ROTATED_RIGHT.
std::string QKOrientationLock::getDeviceOrientationSafe() {
    const auto s = QKRuntime::stage();
    if (!s) return StageOrientation::UNKNOWN;
    const std::string device = s->deviceOrientation();
    if (device != StageOrientation::UNKNOWN) return device;
    return swapLeftRight(s->orientation());
}

// Turns the symbolic locks into a fixed value at the time of acquire(), so that a CURRENT or
// DEVICE lock does not follow later turns. Any other name passes through unchecked. An empty
// result means that the device is neither upright nor sideways.
std::optional<std::string> QKOrientationLock::stageOrientationForLock(const std::string& lock) {
    const auto s = QKRuntime::stage();
    if (lock == LOCK_ORIENTATION_CURRENT) return s ? s->orientation() : std::string(cDefaultOrientation);
    if (lock == LOCK_ORIENTATION_DEVICE) {
        const std::string held = getDeviceOrientationSafe();
        if (isUpright(held) || isSideways(held)) return swapLeftRight(held);
        return std::nullopt;
    }
    if (lock == LOCK_ASPECT_RATIO_CURRENT)
        return s && s->stageWidth() < s->stageHeight() ? StageAspectRatio::PORTRAIT : StageAspectRatio::LANDSCAPE;
    return lock;
}

std::optional<std::string> QKOrientationLock::lockedOrientation() const {
    if (iOrientations.empty()) return std::string(cDefaultOrientation);
    return iOrientations.back().value;
}

QKOrientationLock::Token QKOrientationLock::acquire(const std::string& lock, Callback callback) {
    const auto previous = lockedOrientation();
    const Token token = iNextToken++;
    iOrientations.push_back({token, stageOrientationForLock(lock)});
    updateOrientationLock(previous, std::move(callback));
    return token;
}

// Token 0 releases the newest lock; an unknown token throws before anything changes. Releasing a
// lock below the top leaves the top as it was, so the stage is not touched and the callback runs
// at once.
void QKOrientationLock::release(Callback callback, Token token) {
    auto it = iOrientations.end();
    if (token == 0 && !iOrientations.empty()) it = std::prev(iOrientations.end());
    if (token != 0)
        it = std::find_if(iOrientations.begin(), iOrientations.end(), [&](const Entry& e) { return e.token == token; });
    if (it == iOrientations.end()) throw aeris::IllegalOperationError("No orientation lock to release");
    const auto previous = lockedOrientation();
    iOrientations.erase(it);
    updateOrientationLock(previous, std::move(callback));
}

// Keeps the entries 0 to index, and a negative index drops them all. With four locks, index 1
// leaves two; index 3 removes nothing and gives true; index 4 names no entry and gives false.
// Tokens of dropped entries can no longer be released.
bool QKOrientationLock::resetLockedIndex(int index, Callback callback) {
    const auto previous = lockedOrientation();
    const int size = static_cast<int>(iOrientations.size());
    if (index < 0) {
        iOrientations.clear();
    } else if (index + 1 < size) {
        iOrientations.resize(static_cast<std::size_t>(index) + 1);
    } else {
        if (callback) callback();
        return index < size;
    }
    updateOrientationLock(previous, std::move(callback));
    return true;
}

bool QKOrientationLock::updateOrientationLock(const std::optional<std::string>& previous, Callback callback) {
    // Callbacks that nothing makes wait are called at once; those already waiting for
    // an earlier change keep waiting for it.
    const auto callNow = [&callback] {
        if (callback) callback();
    };
    const auto target = lockedOrientation();
    if (previous == target) {
        callNow();
        return true;
    }
    const auto s = stage();
    if (!target || !s || (!isUpright(*target) && !isSideways(*target) && !isAspectRatio(*target))) {
        callNow();
        return false;
    }
    // Has to be asked before the calls below, because it reads the stage's present orientation.
    const bool noAspectChange = willNotChangeStageAspectRatio(*target);
    // Armed before the stage is touched: its resize may come inside the calls below.
    if (!noAspectChange) armOrientationChange(std::move(callback));
    if (QKRuntime::os() == "NEBOSAndroid" && QKNativeHost::get().androidExtensionAvailable()) {
        QKNativeHost::get().setRequestedOrientation(*androidRequestFor(*target, iIsPortraitDefault));
    } else if (isAspectRatio(*target)) {
        if (*target != iPrevAspectRatio) {
            s->setAspectRatio(*target);
            iPrevAspectRatio = *target;
        }
        if (!s->autoOrients()) s->setAutoOrients(true);
    } else {
        // Auto-orientation goes off first, or a turn of the device could move the stage away from
        // the fixed value.
        if (s->autoOrients()) s->setAutoOrients(false);
        if (s->orientation() != *target) s->setOrientation(*target);
    }
    if (noAspectChange) callNow();
    return true;
}

// The caller must have a stage, as it is used unchecked. On a portrait device with an upright
// stage, a target of UPSIDE_DOWN gives true, ROTATED_LEFT gives false, and ANY gives true only
// while the device is upright too. A false answer makes the callback wait for the resize or the
// timer.
bool QKOrientationLock::willNotChangeStageAspectRatio(const std::string& target) const {
    const auto s = stage();
    const std::string o = s->orientation();
    const std::string d = getDeviceOrientationSafe();
    const bool p = iIsPortraitDefault;
    const bool stagePortrait = p && isUpright(o);
    const bool devicePortrait = p && isUpright(d);
    if (isUpright(o)) {
        if (isUpright(target)) return true;
        if (target == StageAspectRatio::PORTRAIT && p) return devicePortrait;
        if (target == StageAspectRatio::LANDSCAPE && !p) return !devicePortrait;
        if (target == StageAspectRatio::ANY) return devicePortrait == stagePortrait;
        return false;
    }
    if (isSideways(o)) {
        if (isSideways(target)) return true;
        if (target == StageAspectRatio::LANDSCAPE && p) return !devicePortrait;
        if (target == StageAspectRatio::PORTRAIT && !p) return devicePortrait;
        if (target == StageAspectRatio::ANY) return devicePortrait == stagePortrait;
    }
    return false;
}

// Each new arming also restarts the delay for the callbacks already waiting; with none waiting the
// timer stays stopped.
void QKOrientationLock::armOrientationChange(Callback callback) {
    iOrientationChangeTimer->reset();
    if (callback) iOrientationChangeCallbacks.push_back(std::move(callback));
    if (!iOrientationChangeCallbacks.empty()) iOrientationChangeTimer->start();
}

void QKOrientationLock::fireOrientationChange() {
    iOrientationChangeTimer->reset();
    // A callback may lock again; what it arms waits for the next change.
    auto waiting = std::move(iOrientationChangeCallbacks);
    iOrientationChangeCallbacks.clear();
    for (auto& callback : waiting) callback();
}

void QKOrientationLock::onResize() { fireOrientationChange(); }

// Covers the case where no resize follows, so that callbacks do not wait for ever.
void QKOrientationLock::onTimerComplete() { fireOrientationChange(); }

}  // namespace utils
