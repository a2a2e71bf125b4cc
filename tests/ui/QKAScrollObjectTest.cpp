// The GPU views' scroll physics: the drag's rubber band and speed samples, and glides on
// the virtual clock at 60 frames a second, frame by frame against a python3 oracle that
// computes the same formulas from the event times.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Stage.h"
#include "support/TempDir.h"
#include "ui/QKAScrollObject.h"
#include "ui/QKATableControl.h"
#include "ui/ScrollOracle.h"
#include "utils/QKRuntime.h"

namespace ui::test {
namespace {

struct Call {
    int time;
    double offset;
};

class ScrollPhysicsTest : public ::testing::Test {
protected:
    ScrollPhysicsTest() {
        utils::QKRuntime::hooks().stage = [this] { return stage; };
        stage->setFrameRate(24);
        loop->advance(1000);
    }

    int now() const { return aeris::getTimer(); }
    void event(const std::string& line) { events << line << "\n"; }

    void start(double offset, double pos, double content, double view) {
        scroller->startScroll(offset, pos, content, view, [this](double o, QKAScrollObject&) {
            calls.push_back({now(), o});
        });
        event("[\"start\", " + std::to_string(now()) + ", " + std::to_string(offset) + ", " + std::to_string(pos) +
              ", " + std::to_string(content) + ", " + std::to_string(view) + ", 150]");
    }
    void move(double after, double pos) {
        loop->advance(after);
        scroller->currentScroll(pos);
        event("[\"move\", " + std::to_string(now()) + ", " + std::to_string(pos) + "]");
    }
    void end(double after, double pos) {
        loop->advance(after);
        scroller->endScroll(pos);
        event("[\"end\", " + std::to_string(now()) + ", " + std::to_string(pos) + "]");
        glideFrom = calls.size();
    }
    // Runs frames until the glide stops (at most 20 s).
    void glide() {
        for (int i = 0; i < 1200 && scroller->timerActive(); ++i) loop->advance(1000.0 / 60);
        ASSERT_FALSE(scroller->timerActive()) << "the glide ends by itself";
    }

    // The oracle's calls for the drag events and the frames our glide ran (and three more
    // frames, in which it must not call again).
    std::vector<ScrollCall> oracle() {
        std::string input = events.str();
        int last = now();
        for (std::size_t i = glideFrom; i < calls.size(); ++i) input += "[\"frame\", " + std::to_string(calls[i].time) + "]\n";
        for (int k = 1; k <= 3; ++k) input += "[\"frame\", " + std::to_string(last + 17 * k) + "]\n";
        return runScrollOracle(dir, input);
    }

    void expectOracle(const char* what) {
        const auto expected = oracle();
        ASSERT_EQ(calls.size(), expected.size()) << what;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].time, expected[i].time) << what << " call " << i;
            EXPECT_NEAR(calls[i].offset, expected[i].offset, 1e-9) << what << " call " << i;
        }
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    aeris::StagePtr stage = aeris::Stage::create(320, 480);
    std::shared_ptr<QKAScrollObject> scroller = std::make_shared<QKAScrollObject>();
    std::vector<Call> calls;
    std::ostringstream events;
    std::size_t glideFrom = 0;
    lumora::test::TempDir dir;
};

TEST_F(ScrollPhysicsTest, TheDragStretchesHalfPastAnEndAndSamplesItsSpeed) {
    start(0, 100, 1000, 400);
    move(20, 150);
    EXPECT_EQ(scroller->currentOffset(), 25) << "50 past the start shows as 25";
    move(20, 0);
    EXPECT_EQ(scroller->currentOffset(), -100) << "in range: no correction";
    EXPECT_DOUBLE_EQ(scroller->getForce(-620), 20);
    struct {
        double offset;
        bool out;
        double target;
    } modes[] = {{-620, true, -600}, {-580, false, -600}, {10, true, 0}};
    for (const auto& m : modes) {
        start(m.offset, 0, 1000, 400);
        EXPECT_EQ(scroller->getForceMode(), m.out) << m.offset;
        if (m.out) EXPECT_EQ(scroller->forcePos(), m.target) << m.offset;
    }
    // Short content: every offset is out, and goes back to 0.
    start(0, 0, 300, 400);
    EXPECT_EQ(scroller->getForce(-30), 30);
    EXPECT_TRUE(scroller->getForceMode());
    EXPECT_EQ(scroller->forcePos(), 0);
    EXPECT_EQ(QKAScrollObject::easeOutExpo(0, 500, 10, 20), 10);
    EXPECT_EQ(QKAScrollObject::easeOutExpo(500, 500, 0, 1024), 1023);
}

TEST_F(ScrollPhysicsTest, SpeedSamplesFollowTheirLimits) {
    struct {
        double from, after, move, speed;
    } cases[] = {{0, 20, 30, 30}, {0, 20, 400, 150}, {400, 20, 0, -150}, {0, 67, 60, 30}};
    for (const auto& c : cases) {
        start(-3000, c.from, 10000, 400);
        loop->advance(5);
        scroller->currentScroll(c.from);  // no move: the clock only
        move(c.after, c.move);
        scroller->endScroll(c.move);
        EXPECT_DOUBLE_EQ(scroller->get_speed(), c.speed) << c.after << " ms, " << c.move;
        scroller->stopTimer();
    }
    // A small move soon after keeps the old sample.
    start(-3000, 0, 10000, 400);
    move(20, 30);
    move(50, 31.5);
    scroller->endScroll(31.5);
    EXPECT_DOUBLE_EQ(scroller->get_speed(), 30);
    scroller->stopTimer();
}

TEST_F(ScrollPhysicsTest, GlidesMatchTheFormulasFrameByFrame) {
    struct Case {
        const char* what;
        double offset, pos, content, view;
        std::vector<std::pair<double, double>> moves;  // (ms after, position)
        double target;                                 // NaN: glides to a stop in range
    } cases[] = {
        {"in range, 0.95 a step to below 0.1", -200, 200, 1000, 400, {{34, 190}, {34, 180}}, NAN},
        {"fling clamped at 150, braked by half past the end, eased back", -100, 300, 1000, 400,
         {{17, 100}, {17, 0}}, -600},
        {"release past the start springs back at once", 0, 100, 1000, 400, {{40, 150}, {40, 200}}, 0},
        {"short content returns to 0", 0, 200, 300, 400, {{30, 100}}, 0},
    };
    for (const auto& c : cases) {
        calls.clear();
        events.str("");
        start(c.offset, c.pos, c.content, c.view);
        for (std::size_t i = 0; i + 1 < c.moves.size(); ++i) move(c.moves[i].first, c.moves[i].second);
        end(c.moves.back().first, c.moves.back().second);
        EXPECT_EQ(stage->frameRate(), 60) << c.what << ": 60 frames a second while gliding";
        glide();
        EXPECT_EQ(stage->frameRate(), 24) << c.what << ": restored after";
        ASSERT_GT(calls.size(), glideFrom + 2) << c.what;
        if (std::isnan(c.target)) {
            EXPECT_LT(std::abs(scroller->get_speed()), 0.1) << c.what;
        } else {
            EXPECT_EQ(calls.back().offset, c.target) << c.what << ": the ease lands exactly";
        }
        expectOracle(c.what);
    }
}

// Easing back from past an end, the speed is the content's own: toward the end, slow enough
// for a grid to fill its cells well before the landing, 0 there. The drag's sample kept
// through the ease left a grid's new cells empty until it landed, and a drag caught the
// ease with that sample still as its speed.
TEST_F(ScrollPhysicsTest, EasingBackTheSpeedIsTheContentsOwn) {
    start(0, 100, 1000, 400);
    move(40, 150);
    end(40, 200);  // 50 past the start, back to 0
    ASSERT_GT(scroller->get_speed(), QKATableControl::FILL_SPEED_LIMIT) << "the drag's sample";
    int awayFrames = 0, slowFrames = 0;
    for (int i = 0; i < 1200 && scroller->timerActive(); ++i) {
        loop->advance(1000.0 / 60);
        if (!scroller->timerActive()) break;
        const double speed = scroller->get_speed();
        if (speed >= 0) ++awayFrames;
        if (std::abs(speed) < QKATableControl::FILL_SPEED_LIMIT) ++slowFrames;
    }
    ASSERT_FALSE(scroller->timerActive());
    EXPECT_EQ(awayFrames, 0) << "frames whose speed points away from the start";
    EXPECT_GT(slowFrames, 5) << "slow frames before the landing";
    EXPECT_EQ(scroller->get_speed(), 0) << "at rest";
}

TEST_F(ScrollPhysicsTest, ADragCatchesAGlide) {
    start(-200, 200, 1000, 400);
    move(34, 180);
    end(0, 180);
    loop->advance(100);
    const double glideSpeed = scroller->get_speed();
    start(scroller->currentOffset(), 100, 1000, 400);
    EXPECT_FALSE(scroller->timerActive());
    EXPECT_EQ(scroller->get_speed(), glideSpeed) << "kept until the next release";
    EXPECT_EQ(stage->frameRate(), 24);
}

}  // namespace
}  // namespace ui::test
