/*
 * Drives a vertical scroll bar through stage mouse events and a time bar through control messages,
 * then checks values, thumb geometry and what was logged. Two small themes replace drawing: one
 * fixes the arrow and thumb measurements that the expected numbers rest on, and both write their
 * refreshes to the shared input log. The target's replies land in that same log, so messages()
 * picks them out by prefix. A test calls startBar first, since it builds the scene that press()
 * and the object lookups use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/theme/NEBScrollBarTheme.h"
#include "neb/theme/NEBTimeBarTheme.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Arrows 10 long; the thumb space is the bar less both arrows and starts after the first.
class ArrowScrollBarTheme : public NEBScrollBarTheme {
public:
    double getButtonSize(const BarPtr&) override { return 10; }
    double getThumbOffset(const BarPtr&) override { return 10; }
    // The bar's 220 less two arrows of 10 gives the 200 in which a view of 100 out of 1000 makes a
    // thumb of 20.
    double getThumbSpace(const BarPtr&, double length) override { return length - 20; }
    void refreshGraphics(const BarPtr& bar, const std::string&) override {
        inputLog().push_back("theme refresh " + bar->get_id());
    }
};

// Appends the kind of change to the log line, so a test can tell which part was redrawn.
class LoggingTimeBarTheme : public NEBTimeBarTheme {
public:
    void refreshGraphics(const BarPtr& bar, const std::string& change) override {
        inputLog().push_back("theme refresh " + bar->get_id() + (change.empty() ? "" : " " + change));
    }
};

// A vertical bar "v" at (300, 20), 15 x 220: content 1000, view 100, line 10, so its
// thumb space is 200 from local y 10 and the thumb is 20 long. Stage y = 20 + local y.
class ScrollBarTest : public ControlWorld {
protected:
    ScrollBarTest() {
        NEBObject::create<ArrowScrollBarTheme>();
        NEBObject::create<LoggingTimeBarTheme>();
    }

    // The extra attributes join the fixed ones on the same element, so they must not repeat one of
    // those.
    std::shared_ptr<NEBScrollBar> startBar(const std::string& attributes = "") {
        startWith(R"(<scrollBar id="v" x="300" y="20" width="15" height="220" contentSize="1000" viewSize="100"
                       lineSize="10" target="t" selector="scroll" )" +
                  attributes + R"(/>
                     <timeBar id="time" x="20" y="300" width="100" height="10" timeBarValue="0.25"/>
                     <recordingTarget id="t" x="0" y="300" width="10" height="10"/>)");
        return object<NEBScrollBar>("v");
    }
    // Releases at once, so an arrow steps once and its repeat never starts.
    void press(double localY) {
        stage->mouseDown(305, 20 + localY);
        stage->mouseUp(305, 20 + localY);
    }
    // The space in the prefix matters: the themes' lines also begin with a "t".
    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& line : inputLog())
            if (line.rfind("t ", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(ScrollBarTest, TheThumbShowsTheVisibleShare) {
    auto bar = startBar("scrollValue=\"450\"");
    EXPECT_FALSE(bar->get_isHorizontal());
    const auto thumb = bar->thumbGeometry();
    EXPECT_EQ(thumb.length, 20);
    EXPECT_EQ(thumb.position, 100);
    // Dragging it 18 down moves the value by 900 * 18 / 180.
    stage->mouseDown(305, 20 + 105);
    // Value 450 is half of the range 0 to 900, so the thumb starts at 10 + 180 / 2 = 100 and local
    // y 105 grabs it.
    stage->mouseMove(305, 20 + 123);
    stage->mouseUp(305, 20 + 123);
    EXPECT_EQ(bar->get_scrollValue(), 540);
    EXPECT_THAT(messages(), ElementsAre("t scroll controlStateNone value 540"));
    EXPECT_TRUE(object<RecordingTarget>("t")->data.back().get("selector").isUndefined());
}

TEST_F(ScrollBarTest, PressesStepByLinesAndPagesClampingTowardTheirSide) {
    const struct {
        double from;
        double localY;
        double to;
        std::int32_t mode;
    } cases[] = {
        {5, 5, 0, NEBScrollBar::TRACK_BTN1},        // the start arrow stops at 0
        {895, 215, 900, NEBScrollBar::TRACK_BTN2},  // the end arrow stops at the end
        {450, 50, 350, NEBScrollBar::TRACK_PAGE},   // before the thumb (100..120)
        {450, 120, 550, NEBScrollBar::TRACK_PAGE},  // right after it
        {450, 119, 450, NEBScrollBar::TRACK_THUMB},
        {-50, 215, -40, NEBScrollBar::TRACK_BTN2},  // a value outside is only brought back from the side moved to
    };
    auto bar = startBar();
    for (const auto& c : cases) {
        // Each case starts from its own value. The setter keeps -50 as given, which the last case
        // needs.
        bar->set_scrollValue(c.from);
        press(c.localY);
        EXPECT_EQ(bar->get_scrollValue(), c.to) << c.from << " pressed at " << c.localY;
        // The mode is read after the release, so it must outlast the press.
        EXPECT_EQ(bar->get_trackMode(), c.mode) << c.from << " pressed at " << c.localY;
    }
}

TEST_F(ScrollBarTest, ArrowsRepeatWhileHeldAndPagesDoNot) {
    auto bar = startBar("scrollValue=\"450\"");
    stage->mouseDown(305, 20 + 5);
    EXPECT_TRUE(bar->get_button1Hilite());
    // The press itself steps to 440, then the two ticks give 430 and 420.
    loop_->advance(750);  // ticks at 600 and 700
    stage->mouseUp(305, 20 + 5);
    EXPECT_FALSE(bar->get_button1Hilite());
    EXPECT_EQ(bar->get_scrollValue(), 420);
    EXPECT_EQ(messages().size(), 3u) << "one message per change";

    // At 420 the thumb starts at 94, so local y 30 is a page press: one step of 100 and no more,
    // however long it is held.
    stage->mouseDown(305, 20 + 30);
    loop_->advance(750);
    stage->mouseUp(305, 20 + 30);
    EXPECT_EQ(bar->get_scrollValue(), 320);
}

TEST_F(ScrollBarTest, ReleasingAnArrowClearsItsHiliteEvenWhenDisabledMeanwhile) {
    auto bar = startBar();
    stage->mouseDown(305, 20 + 215);
    // Disabled between press and release, so the release must clear the hilite without regard to
    // the enabled state.
    bar->set_enabled(false);
    stage->mouseUp(305, 20 + 215);
    EXPECT_FALSE(bar->get_button2Hilite());
}

TEST_F(ScrollBarTest, TheWheelScrollsALinePerUnitAlongTheBarsAxis) {
    auto bar = startBar("scrollValue=\"450\"");
    stage->mouseWheel(305, 100, -3);
    EXPECT_EQ(bar->get_scrollValue(), 480);
    stage->mouseWheel(305, 100, 3);
    EXPECT_EQ(bar->get_scrollValue(), 450);
    // Called on the bar itself to pass a sideways delta alone.
    bar->mouseWheel({0, 0}, 3, 0);  // across a vertical bar
    EXPECT_EQ(bar->get_scrollValue(), 450);
    bar->set_scrollValue(10);
    bar->mouseWheel({0, 0}, 0, 3);
    EXPECT_EQ(bar->get_scrollValue(), 0);
    // The three are 480, 450 and 0; the sideways wheel and the direct set send nothing.
    EXPECT_EQ(messages().size(), 3u);
}

TEST_F(ScrollBarTest, NothingToScrollIgnoresPressesAndTheWheel) {
    auto bar = startBar();
    // With the view as large as the content, the range is 0 and the thumb fills its space.
    bar->set_viewSize(1000);
    press(5);
    press(100);
    stage->mouseWheel(305, 100, -3);
    EXPECT_EQ(bar->get_scrollValue(), 0);
    EXPECT_THAT(messages(), IsEmpty());
    const auto thumb = bar->thumbGeometry();
    EXPECT_EQ(thumb.position, 10) << "the thumb stands at its start";
    EXPECT_EQ(thumb.length, 200);
}

TEST_F(ScrollBarTest, TimeBarsShowClampedValuesWithoutReplying) {
    startBar();
    auto time = object<NEBTimeBar>("time");
    EXPECT_EQ(time->get_timeBarValue(), 0.25);
    // Returns whether the bar accepted the message; a test message is refused and changes nothing.
    auto show = [&](double value, bool test) {
        auto message = std::make_shared<NEBControlMessage>("showValue", nullptr, test);
        message->get_data().set("value", Value(value));
        return time->takeMessage(message);
    };
    EXPECT_FALSE(show(0.5, true));
    EXPECT_EQ(time->get_timeBarValue(), 0.25);
    EXPECT_TRUE(show(1.5, false));
    EXPECT_EQ(time->get_timeBarValue(), 1);
    EXPECT_TRUE(show(-3, false));
    EXPECT_EQ(time->get_timeBarValue(), 0);
    // Compares the whole log: one refresh for each of the two real messages, and no reply.
    EXPECT_THAT(inputLog(), ElementsAre("theme refresh time barsize", "theme refresh time barsize"));
    time->set_timeBarValue(0.5);
    EXPECT_EQ(inputLog().size(), 2u) << "setting the value does not redraw";
    // Equal limits leave no range to divide by: the fraction is 0, and 7 is clamped to 4.
    time->set_minValue(4);
    time->set_maxValue(4);
    EXPECT_EQ(time->valueFraction(), 0);
    EXPECT_TRUE(show(7, false));
    EXPECT_EQ(time->get_timeBarValue(), 4);
}

}  // namespace
}  // namespace neb::test
