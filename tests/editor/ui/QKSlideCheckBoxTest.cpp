// The slide switch from its element in the application's artwork: sign and thumb places,
// taps and drags (2 pixels is still a tap, 2.1 a drag), one message only for a changed value.

#include <cmath>

#include "EditorScreen.h"
#include "aeris/artwork/MovieClip.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBMessageHandler.h"
#include "ui/QKSlideCheckBox.h"

namespace editor::ui::test {
namespace {

using aeris::Point;
using ::ui::QKSlideCheckBox;

// Stands in as the switch's target and counts messages whatever their selector, so a test can tell
// one change from none or from two.
class SwitchRecorder : public neb::NEBMessageHandler {
public:
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) override {
        ++sent;
        return true;
    }
    int sent = 0;
};

class SlideCheckBoxTest : public EditorScreen {
protected:
    void SetUp() override { ASSERT_TRUE(start(480, 640)); }
    // Builds a new switch on every call, off unless the attributes say otherwise. The tests'
    // coordinates rest on the 80 x 30 size: the middle is at x 40, y 15. An element that yields
    // another type gives null.
    std::shared_ptr<QKSlideCheckBox> make(const std::string& attributes = "") {
        return std::dynamic_pointer_cast<QKSlideCheckBox>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkslidecheckbox id='switch' selector='toggled' width='80' height='30' " + attributes + "/>")));
    }
    static std::shared_ptr<aeris::MovieClip> clipOf(const QKSlideCheckBox& box) {
        return box.get_themeData().get("clip").asObject<aeris::MovieClip>();
    }
};

TEST_F(SlideCheckBoxTest, SignsThumbAndLooks) {
    auto box = make();
    ASSERT_TRUE(box);
    auto clip = clipOf(*box);
    ASSERT_TRUE(clip) << "the clip \"slideCheckBox\"";
    // Each mark's middle at its place: the switch's middle row, 20 units in from its end
    // (the on mark's top sat there, the mark itself half its length low).
    const auto middle = [&](const char* sign) {
        // Bounds are taken in the clip's own coordinates, so they compare directly with places on
        // the switch.
        const aeris::Rectangle b = clip->getChildByName(sign)->getBounds(clip);
        return Point(b.x + b.width / 2, b.y + b.height / 2);
    };
    // 20 units in from the right end is 80 - 20 = 60, which the tolerance of 1 around 59 takes in.
    EXPECT_NEAR(middle("offSign").x, 59, 1);
    EXPECT_NEAR(middle("offSign").y, 15, 1);
    EXPECT_NEAR(middle("onSign").x, 20, 1);
    EXPECT_NEAR(middle("onSign").y, 15, 1);
    auto thumb = clip->getChildByName("thumb");
    EXPECT_EQ(thumb->x(), 1);
    // The knob's margins to the track's ends, off and on.
    const auto margins = [&] {
        // The pair is the left gap, then the right gap. A track from 0 to 80 with a knob from 3 to
        // 30 would give 3 and 50.
        const aeris::Rectangle k = thumb->getBounds(clip), t = clip->getChildByName("back")->getBounds(clip);
        return std::pair(k.x - t.x, t.x + t.width - (k.x + k.width));
    };
    box->refreshGraphics();
    const auto off = margins();
    EXPECT_GT(off.first, 0) << "the knob overruns the track's left end";
    EXPECT_FALSE(clip->getChildByName("backHilite")->visible());
    // Only the mark of the side the thumb leaves free shows.
    box->refreshGraphics();
    EXPECT_TRUE(clip->getChildByName("offSign")->visible());
    EXPECT_FALSE(clip->getChildByName("onSign")->visible());
    box->set_selected(true);
    // The clip's children are read only after a refresh, which brings them in line with the new
    // value.
    box->refreshGraphics();
    const auto on = margins();
    // The two rest positions mirror each other: the right gap when on equals the left gap when
    // off.
    EXPECT_NEAR(on.second, off.first, 0.01)
        << "the knob on lies otherwise at the track's right end than off at its left";
    EXPECT_TRUE(clip->getChildByName("backHilite")->visible());
    EXPECT_FALSE(clip->getChildByName("offSign")->visible()) << "the off mark beside the thumb of a switch that is on";
    EXPECT_TRUE(clip->getChildByName("onSign")->visible());
    // The switch is still on here, so it is the on mark that must be dimmed.
    box->set_enabled(false);
    box->refreshGraphics();
    EXPECT_EQ(clip->getChildByName("onSign")->alpha(), 0.3);
    auto disabledThumb = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(thumb);
    EXPECT_TRUE(disabledThumb->getChildByName("tDisabled")->visible());
    EXPECT_FALSE(disabledThumb->getChildByName("tEnabled")->visible());
    // Only the exact word "true" switches it on; a capital letter or a number leaves it off.
    for (const char* text : {"True", "1"}) EXPECT_FALSE(make(std::string("selected='") + text + "'")->get_selected());
    EXPECT_TRUE(make("selected='true'")->get_selected());
}

TEST_F(SlideCheckBoxTest, TapsAndDrags) {
    // The moves come between press and release, so an empty list is a press lifted on the spot.
    // The last two fields are the expected value and message count.
    struct Case {
        const char* name;
        std::vector<Point> moves;
        bool selected;
        int sent;
    };
    // On the left half, the side of a switch that is off.
    const Point start(20, 15);
    // A tap flips the switch wherever it lands, while a drag takes the side it ends on. Ending at
    // 60, right of the middle at 40, turns it on with one message; going to 60 and back to 30 ends
    // off, the value it began with, so nothing is sent.
    const Case cases[] = {
        {"a tap", {}, true, 1},
        {"2 pixels is still a tap", {Point(22, 15)}, true, 1},
        {"2.1 pixels on the left half: a drag that keeps off", {Point(22.1, 15)}, false, 0},
        {"across the middle", {Point(30, 15), Point(60, 15)}, true, 1},
        {"across and back", {Point(60, 15), Point(30, 15)}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new switch and recorder for each case, so that each starts off with a count of 0.
        auto box = make();
        auto recorder = neb::NEBObject::create<SwitchRecorder>();
        box->set_target(recorder);
        box->startMouseTracking(start, nullptr);
        // Holds the last point moved to: the previous point for the next move, and finally the
        // point of release.
        Point at = start;
        for (const Point& p : c.moves) {
            box->currentMouseTracking(start, p, at, true, nullptr);
            at = p;
        }
        // Point 70 is on the right half, so if this call counted as a move, the cases that should
        // stay off would end on. The last point is left as it was for the release.
        box->currentMouseTracking(start, Point(70, 15), at, false, nullptr);  // a rest changes nothing
        box->endMouseTracking(start, at, at, nullptr);
        EXPECT_EQ(box->get_selected(), c.selected);
        EXPECT_EQ(recorder->sent, c.sent);
    }
    // A disabled switch ignores touches.
    auto box = make("enabled='false'");
    box->startMouseTracking(start, nullptr);
    // Press and release at one point, the tap that turns an enabled switch on in the first case
    // above.
    box->endMouseTracking(start, start, start, nullptr);
    EXPECT_FALSE(box->get_selected());
}

}  // namespace
}  // namespace editor::ui::test
