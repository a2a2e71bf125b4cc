// The angle dial: steps by the finger's distance, the sign above the centre, clamping,
// the messages of a press, the live message after a rest, and a press cut short by
// disabling or deleting the dial.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "aeris/artwork/MovieClip.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKAngleControl.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// Logs "selector/state" of every message.
class StateLog : public neb::NEBMessageHandler {
public:
    // The logged state is what follows the 12 characters of "controlState", so a state ending in
    // "Start" sent by the dial appears as "angle/Start". Expectations below compare these short
    // forms.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto control = std::dynamic_pointer_cast<neb::NEBControlMessage>(message);
        std::string state = control ? control->get_controlState() : "";
        log.push_back(message->get_selector() + "/" + state.substr(std::string("controlState").size()));
        return true;
    }
    Log log;
};

class AngleControlTest : public PanelWorld {
protected:
    // The clips are registered before the dial is built from its XML. The dial is 60 by 60, so its
    // centre is (30, 30) in its own coordinates, the point the helpers and presses use.
    AngleControlTest() {
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='angleControl' className='angleControl'/>"
                              "<imageResource id='angleControlTicks' className='angleControlTicks'/></resource>"));
        dial = std::dynamic_pointer_cast<QKAngleControl>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkanglecontrol width='60' height='60' selector='angle'/>")));
        mainView->addSubview(dial);
        dial->moveTo(200, 200);
        dial->set_target(to);
    }
    // The deleting test has already removed the dial by the time this runs, so deleteView has to
    // tolerate a second call.
    ~AngleControlTest() override { dial->deleteView(); }
    // A point `r` from the dial's centre at `degrees` clockwise from the right.
    static aeris::Point at(double r, double degrees) {
        // With y growing downwards a positive angle turns clockwise: at(100, 90) gives (30, 130),
        // straight below the centre.
        const double a = degrees * std::numbers::pi / 180;
        return {30 + r * std::cos(a), 30 + r * std::sin(a)};
    }
    void move(aeris::Point p) { dial->currentMouseTracking({30, 30}, p, {30, 30}, true, nullptr); }
    std::shared_ptr<aeris::DisplayObjectContainer> workspaceLayer() {
        return std::dynamic_pointer_cast<neb::NEBView>(application->workspace)->get_displayObject();
    }
    std::shared_ptr<StateLog> to = neb::NEBObject::create<StateLog>();
    std::shared_ptr<QKAngleControl> dial;
};

// The first three rows keep the direction at 33 degrees and change only the distance: 33 stays 33
// at 100, but becomes 30 at 200 and 45 at 300. Straight up reads -90 in a range of -180 to 180 and
// 270 in 0 to 360. In 0 to 90, -3 is clamped to 0; wrapping it to 357 first would have given 90.
TEST_F(AngleControlTest, StepsGrowWithDistanceAndAnglesFollowTheRange) {
    struct Case {
        double r, degrees, min, max, angle;
    } cases[] = {
        {100, 33, -180, 180, 33},  {200, 33, -180, 180, 30},  {300, 33, -180, 180, 45},
        {100, 90, -180, 180, 90},  {100, -90, -180, 180, -90}, {100, -90, 0, 360, 270},
        {100, -3, 0, 90, 0},       {100, 120, 0, 90, 90},      {100, 180, -180, 180, 180},
    };
    for (const auto& c : cases) {
        dial->set_minAngle(c.min);
        dial->set_maxAngle(c.max);
        const auto p = at(c.r, c.degrees);
        // calculateAngle takes an offset from the centre, so the 30 that at() added comes off
        // again.
        EXPECT_EQ(dial->calculateAngle({p.x - 30, p.y - 30}), c.angle) << c.r << " at " << c.degrees;
    }
}

TEST_F(AngleControlTest, APressReportsItsChangesAndALiveMessageAfterARest) {
    dial->startMouseTracking({30, 30}, nullptr);
    EXPECT_EQ(dial->ticks()->parent(), workspaceLayer()) << "ticks over the interface";
    // The ticks hang in the workspace's layer, so the dial's own position of 200 enters their x.
    EXPECT_EQ(dial->ticks()->x(), dial->clip()->x() + 200 - 50);
    EXPECT_FALSE(dial->get_trackingActive());
    move(at(30, 90));  // inside the dead zone: no change
    EXPECT_EQ(dial->get_angle(), 0);
    move(at(100, 90));
    EXPECT_EQ(dial->get_angle(), 90);
    loop->advance(100);
    move(at(100, 60));
    // The first move is now 250 ms old and the second 150 ms. That no live message has come shows
    // that the second move started the wait afresh.
    loop->advance(150);
    EXPECT_THAT(to->log, ElementsAre("angle/Start", "angle/Current", "angle/None", "angle/Current", "angle/None"))
        << "no live message within 150 ms of the last move";
    loop->advance(10);
    EXPECT_EQ(to->log.back(), "live/None");
    to->log.clear();
    loop->advance(500);
    EXPECT_TRUE(to->log.empty()) << "once per rest";

    move(at(100, 60));  // no change, but a rest after it is still live
    loop->advance(100);
    // Released 100 ms after the last move, before the rest is long enough for a live message.
    dial->endMouseTracking({30, 30}, at(100, 60), at(100, 60), nullptr);
    loop->advance(300);
    EXPECT_THAT(to->log, ElementsAre("angle/End", "angle/Commit")) << "the release drops the pending live message";
    EXPECT_FALSE(dial->ticks()->parent());
    EXPECT_TRUE(dial->get_trackingActive());

    // Touch and release without moving.
    to->log.clear();
    dial->startMouseTracking({30, 30}, nullptr);
    dial->endMouseTracking({30, 30}, {30, 30}, {30, 30}, nullptr);
    loop->advance(300);
    EXPECT_THAT(to->log, ElementsAre("angle/Start", "angle/End", "angle/Commit"));
    EXPECT_EQ(dial->get_angle(), 60);
}

TEST_F(AngleControlTest, DisablingOrDeletingMidPressEndsThePress) {
    // Disabling goes first because it can be undone for the second pass; deleting cannot.
    for (const bool remove : {false, true}) {
        dial->set_enabled(true);
        dial->startMouseTracking({30, 30}, nullptr);
        move(at(100, 90));
        ASSERT_TRUE(dial->ticks()->parent());
        // Held here so that the parent of the ticks can still be checked once the dial is deleted.
        auto ticks = dial->ticks();
        if (remove)
            dial->deleteView();
        else
            dial->set_enabled(false);
        EXPECT_FALSE(ticks->parent()) << remove;
        EXPECT_FALSE(dial->get_pressed()) << remove;
        to->log.clear();
        loop->advance(300);
        EXPECT_TRUE(to->log.empty()) << "no live message after the press ended";
        // The finger's release still arrives after the press was cut short, and must do no harm.
        dial->endMouseTracking({30, 30}, {30, 30}, {30, 30}, nullptr);
    }
}

}  // namespace
}  // namespace ui::test
