// The plain button, the bar buttons and the bar background, built from their elements in
// the running application (its artwork and theme): state clips, background frames and
// placements, and the bar button's one message at touch-down.

#include <cmath>

#include "EditorScreen.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/text/TextField.h"
#include "editor/ui/QKPlainButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBImage.h"

namespace editor::ui::test {
namespace {

using aeris::MovieClip;
using aeris::Point;

// Fixture for buttons and bars built from XML text in a running 480 x 640 application. A test
// makes the control, takes the artwork clip out of its theme data and reads the named children, so
// the checks see what is drawn and not only the control's properties. A fatal failure in SetUp
// keeps the test body from running.
class PlainButtonTest : public EditorScreen {
protected:
    void SetUp() override { ASSERT_TRUE(start(480, 640)); }

    // T appears only in the return type, so callers name it. The cast gives null when the built
    // root is of another class, which the case loops assert before going on.
    template <class T>
    std::shared_ptr<T> make(const std::string& element) {
        return std::dynamic_pointer_cast<T>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(element)));
    }
    static std::shared_ptr<MovieClip> clipOf(const neb::NEBView& view) {
        return view.get_themeData().get("clip").asObject<MovieClip>();
    }
    // Walks a dotted path of child names. For "hilite.back" the first pass takes characters 0 to
    // 5, the second starts at 7 and runs to the end at 11, and from = 12 then ends the loop. A
    // missing child, or one that is not a MovieClip, gives null and stops the walk.
    static std::shared_ptr<MovieClip> part(const std::shared_ptr<MovieClip>& clip, const std::string& path) {
        std::shared_ptr<MovieClip> at = clip;
        std::size_t from = 0;
        while (at && from <= path.size()) {
            const std::size_t dot = std::min(path.find('.', from), path.size());
            at = std::dynamic_pointer_cast<MovieClip>(at->getChildByName(path.substr(from, dot - from)));
            from = dot + 1;
        }
        return at;
    }
};

TEST_F(PlainButtonTest, StatesFramesAndRoundPlacements) {
    struct Case {
        const char* name;
        double x, width;
        bool round;
        int frame;
        double iconShift, basis;  // icon x = floor(shift + (basis - w) / 2)
    };
    // With an icon 20 wide, the first case expects x = floor(0 + (120 - 20) / 2) = 50 and the left
    // one floor(5 + (55 - 20) / 2) = 22. The right one has the same basis without the shift: 17.
    const Case cases[] = {
        {"rectangular 120", 0, 120, false, 1, 0, 120},
        {"round 60 at 20: left", 20, 60, true, 3, 5, 55},
        {"round 60 at 200: right", 200, 60, true, 4, 0, 55},
        {"round 60 at 30: both, left wins", 30, 60, true, 3, 5, 55},
        {"round 120: neither", 20, 120, true, 2, 0, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = make<QKPlainButton>(std::string("<qkplainbutton id='plain' title='Apply' image='toolIconBrush' ") +
                                          "isRound='" + (c.round ? "true" : "false") + "' x='" + std::to_string(c.x) +
                                          "' y='10' width='" + std::to_string(c.width) + "' height='44'/>");
        ASSERT_TRUE(button);
        // Drawn by hand, because the clock is not advanced in this test and the clip is read
        // straight away.
        button->refreshGraphics();
        auto clip = clipOf(*button);
        ASSERT_TRUE(clip) << "the clip \"plainButton\"";
        // "hilite" is the part for a button at rest, whether selected or not; "selected" is the
        // part for one held down.
        EXPECT_TRUE(part(clip, "hilite")->visible());
        EXPECT_FALSE(part(clip, "selected")->visible());
        EXPECT_FALSE(part(clip, "disabled")->visible());
        // The backs of all the states share one frame, so a change of state keeps the button's
        // shape.
        for (const char* back : {"hilite.back", "hilite.backSelected", "selected.back", "disabled.back"})
            EXPECT_EQ(part(clip, back)->currentFrame(), c.frame) << back;
        auto back = part(clip, "hilite.back");
        // A round back is centred as 50 x 50, not stretched: x is 5 at width 60 and 35 at width
        // 120, and y is -3, so it reaches 3 pixels past the 44-pixel height at top and bottom.
        if (c.round) {
            EXPECT_EQ(back->x(), std::floor((c.width - 50) / 2));
            EXPECT_EQ(back->y(), std::floor((44 - 50) / 2.0));
        } else {
            // The literal 120 fits the only rectangular case; one of another width needs c.width
            // here.
            EXPECT_EQ(back->width(), 120);
            EXPECT_EQ(back->height(), 44);
        }
        EXPECT_TRUE(back->visible());
        EXPECT_FALSE(part(clip, "hilite.backSelected")->visible());
        auto image = part(clip, "hilite.image");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->numChildren(), 1);
        EXPECT_EQ(image->x(), std::floor(c.iconShift + (c.basis - image->width()) / 2));
        // The title is a TextField, for which part() would give null, so it is fetched from its
        // parent.
        auto title = std::dynamic_pointer_cast<aeris::TextField>(part(clip, "hilite")->getChildByName("title"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), "Apply");
        EXPECT_EQ(title->y(), std::floor((44 - title->textHeight()) / 2));
    }

    // Selected and not held: "back" hidden, "backSelected" shown, the icon inverted; held:
    // only "selected" shows with its "back"; disabled and selected: "disabled" with "back".
    auto button = make<QKPlainButton>("<qkplainbutton id='plain' title='On' image='toolIconBrush' width='120' height='44'/>");
    auto clip = clipOf(*button);
    button->set_selected(true);
    button->refreshGraphics();
    EXPECT_FALSE(part(clip, "hilite.back")->visible());
    EXPECT_TRUE(part(clip, "hilite.backSelected")->visible());
    EXPECT_EQ(part(clip, "hilite.backSelected")->width(), 120);
    EXPECT_EQ(part(clip, "hilite.image")->blendMode(), aeris::BlendMode::INVERT);
    // The same image again is not added twice.
    button->refreshGraphics();
    EXPECT_EQ(part(clip, "hilite.image")->numChildren(), 1);
    button->set_clickHilited(true);
    button->refreshGraphics();
    EXPECT_FALSE(part(clip, "hilite")->visible());
    EXPECT_TRUE(part(clip, "selected")->visible());
    EXPECT_TRUE(part(clip, "selected.back")->visible());
    button->set_clickHilited(false);
    // Released first, but still selected from above, so this is the disabled and selected state.
    button->set_enabled(false);
    button->refreshGraphics();
    EXPECT_TRUE(part(clip, "disabled")->visible());
    EXPECT_TRUE(part(clip, "disabled.back")->visible());

    // Only the exact text "true" makes a button round.
    for (const char* text : {"True", "TRUE", "1", "yes"})
        EXPECT_FALSE(make<QKPlainButton>(std::string("<qkplainbutton isRound='") + text + "'/>")->get_isRound()) << text;
}

// Records the control messages it is sent.
class Recorder : public neb::NEBMessageHandler {
public:
    // Selector and state are joined into one string, so a single comparison of the list checks the
    // number of messages, their order and their state.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        selectors.push_back(message->get_selector() + " " + message->get_controlState());
        return true;
    }
    std::vector<std::string> selectors;
};

TEST_F(PlainButtonTest, BarButtonPlacesItsTabAndSendsOnceAtTouchDown) {
    struct Case {
        const char* type;
        double width, height;
        int frame;
    };
    for (const Case& c : {Case{"right", 40, 120, 2}, Case{"top", 200, 30, 3}, Case{"left", 40, 120, 1}}) {
        SCOPED_TRACE(c.type);
        auto button = make<QKBarButton>(std::string("<qkbarbutton id='bar' type='") + c.type +
                                        "' selector='hideTopBar' width='" + std::to_string(c.width) + "' height='" +
                                        std::to_string(c.height) + "'/>");
        ASSERT_TRUE(button);
        auto clip = clipOf(*button);
        // Unlike the plain button, no refreshGraphics() comes first: the tab must be in place once
        // the element is built.
        ASSERT_TRUE(clip) << "the clip \"barButton\"";
        EXPECT_EQ(part(clip, "back")->currentFrame(), c.frame);
        const double cw = clip->width(), ch = clip->height();
        const std::string type = c.type;
        // The expected place follows the artwork's measured size. For a tab of 25 x 60, "right" in
        // 40 x 120 gives x 15, y 30, flush with the right edge; "left" gives x 0, y 30. "top" is
        // centred across and stays at y 0.
        const double x = type == "right" ? std::floor(c.width - cw) : type == "top" ? std::floor((c.width - cw) / 2) : 0;
        const double y = type == "top" ? 0 : std::floor((c.height - ch) / 2);
        EXPECT_EQ(clip->x(), x);
        EXPECT_EQ(clip->y(), y);
    }

    // No model named: the selector goes along the responder chain; with one, to it, once.
    auto recorder = neb::NEBObject::create<Recorder>();
    auto button = make<QKBarButton>("<qkbarbutton id='bar2' type='left' selector='showTopBar' width='40' height='120'/>");
    EXPECT_FALSE(button->get_model());
    button->set_model(recorder);
    // A whole gesture of press, move, resting repeat and lift, within the 40 x 120 button. A
    // second message from any later step would make the list longer and fail the comparison.
    button->startMouseTracking(Point(5, 5), nullptr);
    button->currentMouseTracking(Point(5, 5), Point(30, 90), Point(5, 5), true, nullptr);
    button->currentMouseTracking(Point(5, 5), Point(30, 90), Point(30, 90), false, nullptr);
    button->endMouseTracking(Point(5, 5), Point(30, 90), Point(30, 90), nullptr);
    EXPECT_EQ(recorder->selectors, (std::vector<std::string>{"showTopBar controlStateNone"}));
}

TEST_F(PlainButtonTest, BarViewSpansTwoPixelsAboveItsTop) {
    auto view = make<QKBarView>("<qkbarview id='barView' width='768' height='44'/>");
    ASSERT_TRUE(view);
    auto clip = clipOf(*view);
    ASSERT_TRUE(clip) << "the clip \"viewBarBackground\"";
    EXPECT_EQ(clip->width(), 768);
    // From y = -2 a height of 46 ends exactly at the bar's lower edge, 44. The height is compared
    // with a tolerance, which leaves room for rounding if it comes from a scale.
    EXPECT_NEAR(clip->height(), 46, 1e-9);
    EXPECT_EQ(clip->y(), -2);
    // The background must follow the new size at once, as nothing is redrawn or advanced before
    // the checks: 60 + 2 = 62.
    view->sizeTo(480, 60);
    EXPECT_EQ(clip->width(), 480);
    EXPECT_NEAR(clip->height(), 62, 1e-9);
}

}  // namespace
}  // namespace editor::ui::test
