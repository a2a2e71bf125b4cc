// The "activityui" context without a window: the spinner arithmetic, its steps, the list
// by activity id and the "activityUIView" events on the virtual clock.

#include <gtest/gtest.h>

#include "aeris/core/MainLoop.h"
#include "aeris/core/Value.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"

namespace extension::native::test {
namespace {

using aeris::Value;

// Members are destroyed in reverse order, so the context goes before the virtual loop it was
// created under. SetUp runs after the members are built, which means the loop is already in place
// when the context is made.
class SpinnerContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerLumoraExtension();
        setSpinnerHost(nullptr);
        spinners_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "activityui");
        ASSERT_TRUE(spinners_);
        // Each event is kept as code/level@time, for example "1/activityUIView@20", so one
        // comparison covers the id, the kind and the virtual time.
        spinners_->addEventListener(aeris::StatusEvent::STATUS, [this](const std::shared_ptr<aeris::Event>& e) {
            auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            events_.push_back(status->code() + "/" + status->level() + "@" + std::to_string(int(loop_->now())));
        });
    }
    void show(int id, int block = 30, Value where = Value::null()) {
        spinners_->call("showActivityUI", id, block, true, -1, where);
    }
    void hide(int id) { spinners_->call("hideActivityUI", id); }
    // id, then "z" for a zombie, "h" for one waiting hidden.
    std::vector<std::string> list() {
        std::vector<std::string> out;
        for (const auto& s : lastSpinnerStates())
            out.push_back(std::to_string(s.id) + (s.zombie ? "z" : "") + (s.hidden ? "h" : ""));
        return out;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    std::shared_ptr<aeris::ExtensionContext> spinners_;
    std::vector<std::string> events_;
};

// The sizes build on each other: for block 11 the offset is 11 + 4 = 15 and the back is 2 * 8 + 15
// + 11 = 42. For block 30 the back margin is 23, not twice the margin of 11, so it must not be
// computed from the already rounded margin.
TEST(SpinnerGeometryTest, FollowsTheBlockSize) {
    const auto g = spinnerGeometry(11);
    EXPECT_EQ(g.marginSize, 4);
    EXPECT_EQ(g.offsetPos, 15);
    EXPECT_EQ(g.backMargin, 8);
    EXPECT_EQ(g.backSize, 42);
    EXPECT_EQ(g.cornerRadius, 2.0f);
    const auto big = spinnerGeometry(30);
    EXPECT_EQ(big.marginSize, 11);
    EXPECT_EQ(big.offsetPos, 41);
    EXPECT_EQ(big.backMargin, 23);
    EXPECT_EQ(big.backSize, 117);
}

TEST(SpinnerGeometryTest, TheBlueSquareWalksTwiceRoundWhileEachGreyOneIsAwayFourSteps) {
    const auto g = spinnerGeometry(11);
    const int m = 8, o = 15;
    // With block 11 the corners lie at 8 and 8 + 15 = 23, visited clockwise from the top left,
    // twice in eight steps.
    const int xs[8] = {m, m + o, m + o, m, m, m + o, m + o, m}, ys[8] = {m, m, m + o, m + o, m, m, m + o, m + o};
    // One digit for each grey square, 1 while it is shown. The first is gone in steps 1 to 4 and
    // the second in steps 2 to 5, so in step 4 none is left.
    const char* grey[8] = {"1111", "0111", "0011", "0001", "0000", "1000", "1100", "1110"};
    for (int step = 0; step < 8; ++step) {
        // Eight steps of 187.5 ms make the 1500 ms cycle; the extra millisecond samples just
        // inside a step instead of on its edge.
        const auto f = spinnerFrame(g, 0, step * 187.5 + 1);
        EXPECT_EQ(f.step, step);
        EXPECT_EQ(f.movingX, xs[step]) << step;
        EXPECT_EQ(f.movingY, ys[step]) << step;
        std::string shown;
        for (bool b : f.greyShown) shown += b ? '1' : '0';
        EXPECT_EQ(shown, grey[step]) << step;
    }
    EXPECT_EQ(spinnerFrame(g, 0, 1500 + 1).step, 0) << "repeats every 1.5 s";
    // The delay is inclusive: a spinner delayed by 500 ms is visible at 500 but not at 499. A
    // delay of -1 shows it at once.
    EXPECT_FALSE(spinnerFrame(g, 500, 499).visible);
    EXPECT_TRUE(spinnerFrame(g, 500, 500).visible);
    EXPECT_TRUE(spinnerFrame(g, -1, 0).visible);
}

TEST_F(SpinnerContextTest, ReportsEachNewSpinnerTwentyMillisecondsAfterItIsShown) {
    show(1);
    loop_->advance(19);
    EXPECT_TRUE(events_.empty());
    loop_->advance(1);
    EXPECT_EQ(events_, std::vector<std::string>{"1/activityUIView@20"});
    show(1);  // only reconfigured
    loop_->advance(100);
    EXPECT_EQ(events_.size(), 1u);
}

TEST_F(SpinnerContextTest, OnlyTheOldestLiveSpinnerShows) {
    show(1);
    show(2);
    EXPECT_EQ(list(), (std::vector<std::string>{"1", "2h"}));
    hide(1);
    EXPECT_EQ(list(), (std::vector<std::string>{"2", "1z"})) << "2 shows once 1 is hidden";
    // The zombie 1 goes because 3 is larger, but 2 is still the oldest live one, so 3 waits
    // hidden.
    show(3);
    EXPECT_EQ(list(), (std::vector<std::string>{"2", "3h"})) << "a larger id drops the zombie";
}

TEST_F(SpinnerContextTest, AHiddenIdShowsNothingUntilALargerOneIsShown) {
    show(1);
    hide(1);
    // Lets the first show's event run out before the list is cleared, so that an event found later
    // can come only from the second show.
    loop_->advance(100);
    events_.clear();
    show(1);
    loop_->advance(100);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(list(), std::vector<std::string>{"1z"});
    show(2);
    show(1);
    loop_->advance(100);
    EXPECT_EQ(events_.size(), 2u) << "2, then 1 again: showing 2 dropped 1's zombie";
}

TEST_F(SpinnerContextTest, CentresAreInPointsOfTheHostsScale) {
    // Scale 2 on a stage of 800 by 600: the given position 300, 200 becomes 150, 100 in points,
    // and without a position the middle 400, 300 becomes 200, 150.
    setSpinnerHost([] { return std::optional<SpinnerHost>(SpinnerHost{"", 0, 2, 800, 600, {}}); });
    show(1, 30, Value::map({{"x", Value(300)}, {"y", Value(200)}}));
    show(2);
    const auto states = lastSpinnerStates();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].centreX, 150);
    EXPECT_EQ(states[0].centreY, 100);
    EXPECT_EQ(states[1].centreX, 200) << "the middle of the stage";
    EXPECT_EQ(states[1].centreY, 150);
    EXPECT_FALSE(states[0].onScreen) << "no window to show it in";
    setSpinnerHost(nullptr);
}

}  // namespace
}  // namespace extension::native::test
