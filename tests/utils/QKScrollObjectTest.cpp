/*
 * Drives kinetic scrolling through drag, release, glide and spring-back in virtual time. The
 * fixture supplies a stage and a loop that moves when a test advances it, and collects the offsets
 * reported to the callback. Most tests go through the static calls, which find a scroll by its id:
 * start, move, end, then frames until it rests. The speed test builds objects directly to read the
 * sampled finger speed and the glide's end speed. A glide raises the stage's frame rate from 30 to
 * 60 and must put it back.
 */
#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "utils/QKRuntime.h"
#include "utils/QKScrollObject.h"

using utils::QKScrollObject;

namespace {

struct ScrollFixture : ::testing::Test {
    // Declared first, so the loop is there before the stage is made and goes away after it.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    std::shared_ptr<aeris::Stage> stage = aeris::Stage::create(320, 480);
    std::vector<double> offsets;

    ScrollFixture() {
        utils::QKRuntime::hooks().stage = [this] { return stage; };
        // Differs from the 60 used while gliding, so the tests can tell whether the old rate came
        // back.
        stage->setFrameRate(30);
    }
    QKScrollObject::ScrollFunction record() {
        // The callback holds a pointer to the fixture, so a scroll using it must not run on after
        // the test.
        return [this](double offset, const std::string& id) {
            EXPECT_EQ(id, "list");
            offsets.push_back(offset);
        };
    }
    // Runs frames until the glide has stopped by itself (at most ten seconds).
    void glideToRest() {
        // Leaves early once the scroll has unregistered itself; the check below turns a glide that
        // never ends into a failure instead of a hang.
        for (int i = 0; i < 1000 && QKScrollObject::isScrolling("list"); ++i) loop->advance(10);
        EXPECT_FALSE(QKScrollObject::isScrolling("list"));
    }
};

}  // namespace

TEST_F(ScrollFixture, PulledContentFollowsAtHalfAndSpringsBackToExactlyZero) {
    // The arguments are the id, the current offset, the finger's position, the content size, the
    // view size and the callback.
    QKScrollObject::startScroll("list", 0, 100, 1000, 300, record());
    EXPECT_TRUE(QKScrollObject::isScrolling("list"));
    QKScrollObject::currentScroll("list", 140);
    // The finger moved 40 units past the top edge, and half of that is shown.
    EXPECT_EQ(offsets.back(), 20);
    QKScrollObject::endScroll("list", 140);
    // The higher rate starts with the release, not with the drag.
    EXPECT_EQ(stage->frameRate(), 60);
    glideToRest();
    EXPECT_EQ(offsets.back(), 0);
    EXPECT_EQ(stage->frameRate(), 30);
}

TEST_F(ScrollFixture, ShortContentRestsAtZeroEitherWay) {
    // Content of 100 in a view of 300 has no room to scroll, so both directions count as pulling.
    // From 120 to 0 shows -60, from 120 to 250 shows 65, and both spring back to 0.
    for (const double to : {0.0, 250.0}) {
        offsets.clear();
        QKScrollObject::startScroll("list", 0, 120, 100, 300, record());
        loop->advance(50);
        QKScrollObject::currentScroll("list", to);
        EXPECT_EQ(offsets.back(), (to - 120) / 2) << to;
        QKScrollObject::endScroll("list", to);
        glideToRest();
        EXPECT_EQ(offsets.back(), 0) << to;
    }
}

TEST_F(ScrollFixture, FingerSpeedIsSampledAndCapped) {
    auto flick = std::make_shared<QKScrollObject>("a", 0, 300, 3000, 300, nullptr);
    loop->advance(10);
    flick->currentScroll(0);
    // The finger went 300 units in 10 ms; the sample is cut to the bound of 50 and keeps its sign.
    EXPECT_EQ(flick->scrollDelta(), -50);
    // The glide's end speed is half the flick's, but never below 0.1.
    flick->endScroll(0);
    EXPECT_EQ(flick->endScrollSpeed(), 25);
    // The bound is static and holds for the objects made from here on.
    QKScrollObject::set_maxSpeed(80);
    loop->advance(10);
    auto faster = std::make_shared<QKScrollObject>("b", 0, 300, 3000, 300, nullptr);
    // No virtual time has passed since the start, yet the speed comes out as the finite bound,
    // -80.
    faster->currentScroll(0);
    EXPECT_EQ(faster->scrollDelta(), -80);

    // A finger resting past 100 ms resamples from a one-unit move: 1 unit over 4 frames.
    auto rest = std::make_shared<QKScrollObject>("c", -500, 100, 3000, 300, nullptr);
    loop->advance(150);
    rest->currentScroll(101);
    // The finger went from 100 to 101 while resting, which would be lost if only larger moves were
    // sampled.
    EXPECT_EQ(rest->scrollDelta(), 0.25);
    // Small moves within 100 ms keep the old sample.
    loop->advance(20);
    rest->currentScroll(102);
    EXPECT_EQ(rest->scrollDelta(), 0.25);

    rest->endScroll(102);
    // Half of 0.25, still above the lower limit of 0.1.
    EXPECT_EQ(rest->endScrollSpeed(), 0.125);
    auto still = std::make_shared<QKScrollObject>("d", -500, 100, 3000, 300, nullptr);
    still->endScroll(100);
    // Without a move the speed is 0, and the lower limit applies.
    EXPECT_EQ(still->endScrollSpeed(), 0.1);
    // A fast move, then the finger held still past 100 ms before the lift: no glide.
    auto held = std::make_shared<QKScrollObject>("e", -500, 100, 3000, 300, nullptr);
    loop->advance(10);
    held->currentScroll(0);
    EXPECT_EQ(held->scrollDelta(), -80);
    loop->advance(150);
    // The lift itself takes a new sample: no movement since the last one makes the speed 0, and
    // the earlier -80 is forgotten.
    held->endScroll(0);
    EXPECT_EQ(held->scrollDelta(), 0);
    EXPECT_EQ(held->endScrollSpeed(), 0.1);
    // These four were released and may still be gliding, so they are stopped before their pointers
    // go. The object named faster was never released.
    for (auto* object : {flick.get(), rest.get(), still.get(), held.get()}) object->cancelScroll();
}

TEST_F(ScrollFixture, AFlickGlidesOnWithinTheContent) {
    QKScrollObject::startScroll("list", -1000, 300, 3000, 300, record());
    loop->advance(10);
    QKScrollObject::currentScroll("list", 0);
    // The finger's position is the same as in the last move, so the glide lives on the speed
    // sampled there.
    QKScrollObject::endScroll("list", 0);
    EXPECT_LT(offsets.back(), -1000);
    const double released = offsets.back();
    loop->advance(100);
    EXPECT_LT(offsets.back(), released - 100);  // it glides on
    glideToRest();
    // The end of the content is view minus content: 300 - 3000 = -2700.
    EXPECT_GE(offsets.back(), -2700);  // never past the end
}

TEST_F(ScrollFixture, PagesAndItemsSettleOnTheNearestBoundary) {
    struct Case {
        std::int32_t type;
        double release, settled;
    };
    // Content 900 in a 300 view: pages at 0, -300 and -600; items of 100 up to index 6.
    for (const auto& c :
         {Case{QKScrollObject::TYPE_PAGESCROLL, -350, -300}, Case{QKScrollObject::TYPE_PAGESCROLL, -460, -600},
          Case{QKScrollObject::TYPE_ITEMSCROLL, -230, -200}, Case{QKScrollObject::TYPE_ITEMSCROLL, -540, -500},
          // Index 6 (the bound) is not drawn: the offset stays where it was.
          Case{QKScrollObject::TYPE_ITEMSCROLL, -560, -560}}) {
        // Emptied so that the last offset belongs to this case and not to the one before.
        offsets.clear();
        // Released where it was taken, without speed.
        if (c.type == QKScrollObject::TYPE_PAGESCROLL)
            QKScrollObject::startPageScroll("list", c.release, 100, 900, 300, record());
        else
            QKScrollObject::startItemScroll("list", c.release, 100, 900, 300, record(), 100);
        // Position 100 is where the drag began, so settling is all that moves the content.
        QKScrollObject::endScroll("list", 100);
        glideToRest();
        EXPECT_NEAR(offsets.back(), c.settled, 0.5) << c.type << " " << c.release;
    }
}

TEST_F(ScrollFixture, ContentSizeChangesMoveTheSpringTarget) {
    // An offset of -700 is exactly the end, 300 - 1000, so any further pull leaves the content.
    QKScrollObject::startScroll("list", -700, 200, 1000, 300, record());
    QKScrollObject::currentScroll("list", 100);  // 100 past the end, shown 50 past
    EXPECT_EQ(offsets.back(), -750);
    QKScrollObject::endScroll("list", 100);
    loop->advance(20);
    // The spring is already on its way to -700. With 900 units of content the end is 300 - 900 =
    // -600, and the running movement must take that up.
    QKScrollObject::updateContentSize("list", 900);
    glideToRest();
    EXPECT_EQ(offsets.back(), -600);
}

TEST_F(ScrollFixture, CancellingAndRestarting) {
    QKScrollObject::startScroll("list", 0, 100, 1000, 300, record());
    QKScrollObject::currentScroll("list", 150);
    QKScrollObject::endScroll("list", 150);
    QKScrollObject::startScroll("other", 0, 0, 1000, 300, nullptr);
    QKScrollObject::startScroll("list", 0, 0, 1000, 300, record());  // replaces the glide
    // Counted after the restart: the new drag has not moved, so any further offset could only come
    // from the replaced glide.
    const auto seen = offsets.size();
    loop->advance(500);
    EXPECT_EQ(offsets.size(), seen);
    // Replacing a glide has to restore the frame rate just as its natural end does.
    EXPECT_EQ(stage->frameRate(), 30);
    QKScrollObject::cancelScrollAll();
    EXPECT_FALSE(QKScrollObject::isScrolling("list"));
    EXPECT_FALSE(QKScrollObject::isScrolling("other"));
    QKScrollObject::currentScroll("list", 10);  // nothing registered: nothing happens
    EXPECT_EQ(offsets.size(), seen);
}
