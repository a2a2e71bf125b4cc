/*
 * Tests the stack of orientation locks against a stage of 768 × 1024 on a virtual clock. Each
 * acquire() puts a lock on top and turns the stage to suit, and release() or resetLockedIndex()
 * takes locks off and applies what is then on top. A callback runs at once if the stage has
 * nothing left to do; otherwise it waits for the stage's resize event or for a time limit of 1000
 * ms. The tests hold back resizes to tell these two cases apart.
 */
#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "utils/QKOrientationLock.h"
#include "utils/QKRuntime.h"

using utils::QKOrientationLock;

namespace {

struct OrientationLockFixture : ::testing::Test {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    // Each test has to begin without locks: the index checks and the first release() that throws
    // depend on it.
    aeris::ClassState::Scope state;
    std::shared_ptr<aeris::Stage> stage = aeris::Stage::create(768, 1024);
    std::vector<std::string> calls;
    aeris::ListenerId holdResize;

    OrientationLockFixture() {
        // The lock reaches its stage through this hook, so it is set before a test asks for the
        // instance.
        utils::QKRuntime::hooks().stage = [this] { return stage; };
    }
    QKOrientationLock::Callback note(const std::string& name) {
        return [this, name] { calls.push_back(name); };
    }
    // A device that reports its turn late: the stage's resizes stop before the lock.
    void delayResizes() {
        // The priority of 1000 puts this listener ahead of the lock's own, and stopping the event
        // there keeps it from the lock.
        holdResize = stage->addEventListener(
            aeris::Event::RESIZE, [](const std::shared_ptr<aeris::Event>& e) { e->stopImmediatePropagation(); }, false,
            1000);
    }
    void deliverLateResize() {
        // The blocking listener has to go first, or it would swallow this event too.
        stage->removeEventListener(holdResize);
        stage->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
    }
};

}  // namespace

TEST_F(OrientationLockFixture, ResolvesLockRequestsAgainstTheStage) {
    auto lock = QKOrientationLock::instance();
    // Without an argument the lock takes the present shape: 768 × 1024 is "portrait", and after
    // the turn 1024 × 768 is "landscape".
    lock->acquire();
    EXPECT_EQ(lock->lockedOrientation(), "portrait");
    stage->setOrientation("rotatedLeft");  // now 1024 x 768
    lock->acquire();
    EXPECT_EQ(lock->lockedOrientation(), "landscape");
    lock->acquire(QKOrientationLock::LOCK_ORIENTATION_CURRENT);
    EXPECT_EQ(lock->lockedOrientation(), "rotatedLeft");
    // An exact orientation stops the stage from turning by itself. A lock on "landscape" leaves
    // that on, as the release test shows, since either side will do.
    EXPECT_FALSE(stage->autoOrients());
    // Lying flat, the device counts as held the other way round; the lock turns it back.
    EXPECT_EQ(QKOrientationLock::getDeviceOrientationSafe(), "rotatedRight");
    EXPECT_EQ(QKOrientationLock::stageOrientationForLock(QKOrientationLock::LOCK_ORIENTATION_DEVICE), "rotatedLeft");
    EXPECT_EQ(QKOrientationLock::stageOrientationForLock("upsideDown"), "upsideDown");
    // The index counts from 0, so three locks end at 2.
    EXPECT_EQ(lock->lockedIndex(), 2);
    // There is an instance already, and a second one is refused.
    EXPECT_THROW(QKOrientationLock::create(stage), aeris::IllegalOperationError);
}

TEST_F(OrientationLockFixture, CallbackTimingFollowsTheStage) {
    auto lock = QKOrientationLock::instance();
    lock->acquire("any", note("any"));
    EXPECT_EQ(calls, std::vector<std::string>{"any"});  // nothing changes: at once
    lock->acquire("any", note("any again"));
    EXPECT_EQ(calls.back(), "any again");
    lock->acquire("portrait", note("portrait"));
    EXPECT_EQ(calls.back(), "portrait");  // upright already
    EXPECT_EQ(stage->stageWidth(), 768);

    delayResizes();
    lock->acquire("landscape", note("landscape"));
    // The stage has turned, but the lock has not heard of it, so the callback waits for the full
    // 1000 ms.
    EXPECT_EQ(stage->stageWidth(), 1024);
    EXPECT_EQ(calls.back(), "portrait");
    loop->advance(999);
    EXPECT_EQ(calls.back(), "portrait");
    loop->advance(1);
    EXPECT_EQ(calls.back(), "landscape");

    lock->acquire("portrait", note("late resize"));
    EXPECT_EQ(calls.back(), "landscape");
    deliverLateResize();
    EXPECT_EQ(calls.back(), "late resize");
    // The time limit of the last lock passes here too. Five calls in all mean that the resize had
    // cancelled it.
    loop->advance(2000);
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(OrientationLockFixture, TwoQuickLocksBothHearTheAnswer) {
    auto lock = QKOrientationLock::instance();
    lock->acquire("portrait");
    delayResizes();
    lock->acquire("landscape", note("first"));
    // The second lock comes while the first still waits. It must not drop the first callback: one
    // resize answers both, in the order of the calls.
    lock->acquire("default", note("second"));
    EXPECT_TRUE(calls.empty());
    deliverLateResize();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    loop->advance(2000);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(OrientationLockFixture, ReleaseAndReset) {
    auto lock = QKOrientationLock::instance();
    EXPECT_THROW(lock->release(), aeris::IllegalOperationError);
    lock->acquire("landscape");
    EXPECT_TRUE(stage->autoOrients());
    EXPECT_EQ(stage->stageWidth(), 1024);
    lock->release(note("released"));
    // With no lock left the stage goes back to "default" and is held there.
    EXPECT_EQ(lock->lockedOrientation(), "default");
    EXPECT_EQ(stage->orientation(), "default");
    EXPECT_FALSE(stage->autoOrients());
    EXPECT_EQ(stage->stageWidth(), 768);
    EXPECT_EQ(calls, std::vector<std::string>{"released"});

    lock->acquire("any");
    lock->acquire("landscape");
    lock->acquire("rotatedRight");
    // An index above the top changes nothing and returns false, but the callback still runs, so a
    // caller waiting for it is not stuck.
    EXPECT_FALSE(lock->resetLockedIndex(5, note("beyond")));
    EXPECT_EQ(calls.back(), "beyond");
    EXPECT_TRUE(lock->resetLockedIndex(2, note("top")));
    EXPECT_EQ(calls.back(), "top");
    // Drops the locks above index 0 and leaves "any" on top; -1 below removes that one too.
    EXPECT_TRUE(lock->resetLockedIndex(0));
    EXPECT_EQ(lock->lockedIndex(), 0);
    EXPECT_EQ(lock->lockedOrientation(), "any");
    EXPECT_TRUE(lock->resetLockedIndex(-1));
    EXPECT_EQ(lock->lockedIndex(), -1);
}

TEST_F(OrientationLockFixture, ATokenReleasesItsOwnLock) {
    auto lock = QKOrientationLock::instance();
    lock->acquire("any");
    const auto busy = lock->acquire("portrait");
    lock->acquire("landscape");
    // Takes out the middle lock. "landscape" moves from index 2 to 1 and stays in force.
    lock->release(nullptr, busy);
    EXPECT_EQ(lock->lockedIndex(), 1);
    EXPECT_EQ(lock->lockedOrientation(), "landscape");
    // A token names one lock, not a place in the stack, so it must not hit the lock now at index
    // 1.
    EXPECT_THROW(lock->release(nullptr, busy), aeris::IllegalOperationError);
    lock->release();
    EXPECT_EQ(lock->lockedOrientation(), "any");
}

TEST_F(OrientationLockFixture, AnUnresolvableLockLeavesTheStage) {
    auto lock = QKOrientationLock::instance();
    EXPECT_EQ(QKOrientationLock::stageOrientationForLock("sideways"), "sideways");
    // An unknown name is passed through and recorded, but the stage is not turned, so there is
    // nothing to wait for.
    lock->acquire("sideways", note("now"));
    EXPECT_EQ(calls, std::vector<std::string>{"now"});
    EXPECT_EQ(stage->orientation(), "default");
    EXPECT_EQ(lock->lockedOrientation(), "sideways");
}
