// The item handlers: the slider HUD (placement, steps, zero snap, track ends, width bias,
// the rest before a live message, the keypad), the angle dial (quadrants, snapping, the
// read-out), and the messages and panels of the check box, buttons, colour well, popup,
// command list, base panel, effect chooser, brush well and font list.

#include <gtest/gtest.h>

#include <cmath>

#include "ControlBarTestSupport.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKColorModule.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKNumberField.h"

namespace ui::test {
namespace {

// Fixture for the item handlers. Tests add items to the bar, lay it out, select an item to open
// its panel, then drive the panel by mouse tracking or by handing messages to the handler. What
// the handler reports is read from tool, which records the messages in order.
class ControlBarHandlersTest : public ControlBarWorld {
protected:
    // Selects the item by a tap on its cell and lets the panel finish opening.
    void select(int index) {
        // Taps 5 to the right of the cell's left edge. The position comes from the layout, so
        // calcLayout() has to run after the items are added and before this.
        tapBar(bar->getItemPosition(item(index)).x + 5);
        settle();
    }
    // Finds the handler by type, without naming an item. Calls such as quantizeValue() take no
    // item either, so they work on the slider whose panel is open, with the values last set on it.
    std::shared_ptr<QKSliderBarHandler> slider() const {
        return std::dynamic_pointer_cast<QKSliderBarHandler>(QKControlBarView::getHandlerForType(QKControlBarView::TYPE_SLIDER));
    }
    // The HUD x of a track fraction (container 1024 wide: track 868 + bias).
    double xFor(double t, double bias = 0) const { return 152 + t * (1024 - 156 + bias - 52); }
    // Presses at the first point, moves through the others 10 ms apart and releases at the last. A
    // single point gives a press and a release with no move between them. The list must not be
    // empty, because front() is read.
    void dragHUD(std::vector<aeris::Point> points) {
        auto view = hud();
        ASSERT_TRUE(view);
        view->startMouseTracking(points.front(), nullptr);
        for (std::size_t i = 1; i < points.size(); ++i) {
            loop->advance(10);
            view->currentMouseTracking(points.front(), points[i], points[i - 1], true, nullptr);
        }
        view->endMouseTracking(points.front(), points.back(), points.back(), nullptr);
    }
    static std::shared_ptr<neb::NEBControlMessage> message(const std::string& selector,
                                                           const neb::NEBObjectPtr& sender = nullptr) {
        return std::make_shared<neb::NEBControlMessage>(selector, sender, false);
    }
};

TEST_F(ControlBarHandlersTest, TheSliderHUDSpansTheContainerAboveTheBar) {
    // Counted from 0, the slider's array holds value, minimum, maximum, step and zero snap in 0 to
    // 4, the unit and the display factor in 5 and 6, a formatter in 8 and the width bias in 9.
    // Trailing entries can be left out.
    const int s = addSlider("radiusChanged", aeris::Value::array({50, 0, 100, 0, 0, "px", 1, 0}));
    bar->calcLayout();
    select(s);
    auto panel = topPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->get_refID(), "sliderControl");
    EXPECT_TRUE(panel->get_dontClose());
    auto view = hud();
    ASSERT_TRUE(view);
    const double clipHeight = item(s)->hudClip->height();
    EXPECT_EQ(view->get_width(), 1024);
    EXPECT_EQ(view->get_height(), clipHeight + 60);
    // The top lies the HUD's full height above BAR_Y, so its lower edge meets the top of the bar
    // with no gap.
    EXPECT_EQ(view->get_displayObject()->localToGlobal(aeris::Point(0, 0)).y, BAR_Y - clipHeight - 60);
    EXPECT_EQ(slider()->get_sliderWidth(), 868);
    // 50 in a range of 0 to 100 is the fraction 0.5, which puts the thumb at 0.5 * 816 + 104 =
    // 512. The clip's origin for the thumb differs from that of the touch positions in xFor().
    EXPECT_EQ(item(s)->hudClip->getChildByName("thumb")->x(), 0.5 * 816 + 104);
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(item(s)->hudClip->getChildByName("text"))->text(), "50px");
}

TEST_F(ControlBarHandlersTest, DraggedSliderValuesStepSnapAndClamp) {
    // Each case is one touch at x and the value it must leave. With steps of 5, fraction 0.52
    // gives 52 and rounds to 50, while 0.53 gives 53 and rounds to 55. From -100 to 100, fraction
    // 0.4755 gives -100 + 0.4755 * 200 = -4.9, which snaps to 0, and 0.526 gives 5.2, which is
    // kept.
    struct Case {
        const char* what;
        aeris::Value values;
        double x;
        double value;
    } cases[] = {
        {"step 5 at 0.52", aeris::Value::array({0, 0, 100, 5}), xFor(0.52), 50},
        {"step 5 at 0.53", aeris::Value::array({0, 0, 100, 5}), xFor(0.53), 55},
        {"zero snap at -4.9", aeris::Value::array({0, -100, 100, 0, 1}), xFor(0.4755), 0},
        {"zero snap at 4.9", aeris::Value::array({0, -100, 100, 0, 1}), xFor(0.5245), 0},
        {"5.2 stays", aeris::Value::array({0, -100, 100, 0, 1}), xFor(0.526), 5.2},
        {"no snap: -3 stays", aeris::Value::array({0, -100, 100, 0, 0}), xFor(0.485), -3},
        {"the track's start", aeris::Value::array({50, 0, 100}), 152, 0},
        {"left of the track clamps", aeris::Value::array({50, 0, 100, 0, 0, "", 1, 2, nullptr}), 120, 0},
        {"the track's end", aeris::Value::array({50, 0, 100}), 868 + 100, 100},
        {"right of the track clamps", aeris::Value::array({50, 0, 100}), 1010, 100},
        {"a shorter track", aeris::Value::array({50, 0, 100, 0, 0, "", 1, 2, nullptr, -100}), xFor(0.5, -100), 50},
        {"equal ends give the minimum", aeris::Value::array({7, 7, 7}), 500, 7},
    };
    // One slider serves all cases. Its values are replaced in the loop, so the selector stays "v"
    // and the HUD stays open.
    const int s = addSlider("v", cases[0].values);
    bar->calcLayout();
    select(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bar->setControlValues(s, c.values);
        // A new width bias takes effect at the HUD's next set-up.
        slider()->setupPanel(topPanel());
        // Cleared after the set-up, so that the exact comparison below sees just the messages of
        // this touch.
        tool->messages.clear();
        dragHUD({aeris::Point(c.x, 50)});
        EXPECT_NEAR(item(s)->value, c.value, 1e-9);
        // A touch without a move ends before any rest, so the final message comes alone, with no
        // "vLive" ahead of it. ASSERT stops the test before data(0) is read from an empty list.
        ASSERT_EQ(tool->selectors(), std::vector<std::string>{"v"});
        EXPECT_NEAR(tool->data(0).get("value").asNumber(), c.value, 1e-9);
    }
    // The snap window is a fortieth of the range each side of zero, ends included.
    bar->setControlValues(s, aeris::Value::array({0, -100, 100, 0, 1}));
    // From -100 to 100 the window is 200 / 40 = 5, so 5 and -5 become 0 while 5.1 and -5.1 pass
    // through unchanged, there being no step to round them.
    for (auto [in, out] : {std::pair{-5.0, 0.0}, {5.0, 0.0}, {5.1, 5.1}, {-5.1, -5.1}, {-3.0, 0.0}})
        EXPECT_EQ(slider()->quantizeValue(in), out) << in;
    bar->setControlValues(s, aeris::Value::array({0, -100, 100, 0, 0}));
    EXPECT_EQ(slider()->quantizeValue(-3), -3);
    // The fraction of a range with equal ends is 0, not NaN.
    bar->setControlValues(s, aeris::Value::array({7, 7, 7}));
    EXPECT_EQ(slider()->setNormValue(0.5), 0);
    // widthBias -100: the track and the thumb's travel are 100 shorter.
    bar->setControlValues(s, aeris::Value::array({100, 0, 100, 0, 0, "", 1, 2, nullptr, -100}));
    // The width is worked out in the set-up, so new values alone would leave the old track. Here
    // 868 - 100 = 768, and the value sits at the maximum, so the thumb stands at the end of its
    // travel: 768 - 52 = 716, plus 104.
    slider()->setupPanel(topPanel());
    EXPECT_EQ(slider()->get_sliderWidth(), 768);
    EXPECT_EQ(item(s)->hudClip->getChildByName("thumb")->x(), 716 + 104);
}

TEST_F(ControlBarHandlersTest, LiveMessagesNeedARestAndTheIconChangesAtTheEnd) {
    const int s = addSlider("radiusChanged", aeris::Value::array({0, 0, 100, 0, 0, "", 1, 0}));
    bar->calcLayout();
    select(s);
    auto icon = std::dynamic_pointer_cast<aeris::MovieClip>(item(s)->iconSprite);
    // Looks the text field up afresh on each call, so it reads what the icon shows at that moment.
    auto iconText = [&] { return std::dynamic_pointer_cast<aeris::TextField>(icon->getChildByName("text"))->text(); };
    EXPECT_EQ(iconText(), "0");
    auto view = hud();
    aeris::Point p(xFor(0), 50);
    view->startMouseTracking(p, nullptr);
    // The drag lasts 200 ms in all, as long as the rest that follows, yet sends nothing. The delay
    // thus counts from the last move and not from the press: each move starts it again.
    for (int i = 1; i <= 20; ++i) {  // a continuous drag: a move every 10 ms
        const aeris::Point q(xFor(i * 0.01), 50);
        loop->advance(10);
        view->currentMouseTracking(aeris::Point(xFor(0), 50), q, p, true, nullptr);
        p = q;
    }
    EXPECT_TRUE(tool->messages.empty());
    EXPECT_EQ(iconText(), "0");  // the HUD follows, the icon waits
    wait(200);                   // a rest of 200 ms: one live message
    // The live message has the item's selector with "Live" added, and carries the value reached,
    // 20, at the fraction 20 * 0.01.
    ASSERT_EQ(tool->selectors(), std::vector<std::string>{"radiusChangedLive"});
    EXPECT_EQ(tool->data(0).get("refObject"), aeris::Value("ref"));
    EXPECT_NEAR(tool->data(0).get("value").asNumber(), 20, 1e-9);
    wait(300);  // resting on sends nothing more
    view->endMouseTracking(aeris::Point(xFor(0), 50), p, p, nullptr);
    EXPECT_EQ(tool->selectors(), (std::vector<std::string>{"radiusChangedLive", "radiusChanged"}));
    EXPECT_EQ(iconText(), "20");
    // Waits past the release to catch a live message still pending from the drag; the count must
    // stay at two.
    wait(100);
    EXPECT_EQ(tool->messages.size(), 2u);
}

TEST_F(ControlBarHandlersTest, AFieldTapOpensTheKeypadInDisplayUnits) {
    const int s = addSlider("opacity", aeris::Value::array({0.5, 0, 1, 0, 0, "%", 100, 0}));
    // This formatter turns 0.5 into "f5". Text of that kind cannot be typed back as a number,
    // which is why the field of this item must not open the keypad.
    const int formatted = addSlider("formatted", aeris::Value::array({0.5, 0, 1, 0, 0, "", 1, 0,
                                                                      std::make_shared<QKControlBarFormatter>(
                                                                          [](double v) { return "f" + std::to_string(int(v * 10)); })}));
    const int timed = addSlider("timed", aeris::Value::array({0.5, 0, 1}), 3000);
    bar->calcLayout();
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(
                  std::dynamic_pointer_cast<aeris::MovieClip>(item(s)->iconSprite)->getChildByName("text"))->text(),
              "50%");
    select(s);
    // x 80 lies left of the track's start at 152, inside the number field. The same spot serves
    // the last part of this test, where it counts as track.
    dragHUD({aeris::Point(80, 50)});
    EXPECT_EQ(slider()->get_trackMode(), 2);
    ASSERT_TRUE(keypad->opened);
    // Value and range are multiplied by the display factor 100 on the way to the keypad: 0.5 shows
    // as 50, and the range 0 to 1 as 0 to 100. Typed numbers are divided by it on the way back, so
    // 7 becomes 0.07.
    EXPECT_EQ(keypad->shown, 50);
    EXPECT_EQ(keypad->range[0].asNumber(), 0);
    EXPECT_EQ(keypad->range[1].asNumber(), 100);
    EXPECT_EQ(keypad->range[2].asNumber(), 0);
    EXPECT_EQ(keypad->point, hud()->get_displayObject()->localToGlobal(aeris::Point(63, 20)));
    EXPECT_EQ(keypad->parentPanel.lock(), topPanel());
    // The second argument marks the final number. An interim one changes the item's value but
    // sends the tool nothing; the message waits for the final one.
    keypad->type(7, false);
    EXPECT_NEAR(item(s)->value, 0.07, 1e-12);
    EXPECT_TRUE(tool->messages.empty());
    keypad->type(75, true);
    EXPECT_NEAR(item(s)->value, 0.75, 1e-12);
    ASSERT_EQ(tool->selectors(), std::vector<std::string>{"opacity"});
    EXPECT_NEAR(tool->data(0).get("value").asNumber(), 0.75, 1e-12);
    // 250 / 100 is 2.5, which is held to the maximum of 1.
    keypad->type(250, true);  // the final value keeps to the range
    EXPECT_EQ(item(s)->value, 1);
    // With a formatting function or a deselect timeout the field is track.
    for (int other : {formatted, timed}) {
        // Reset because the earlier tap left it true, which would hide whether this item opened
        // the keypad.
        keypad->opened = false;
        select(other);
        dragHUD({aeris::Point(80, 50)});
        EXPECT_FALSE(keypad->opened) << other;
        // As track, x 80 is left of the start and clamps to the minimum, so the value goes from
        // 0.5 to 0. That shows the tap was used and not just ignored.
        EXPECT_EQ(item(other)->value, 0) << other;
    }
}

TEST_F(ControlBarHandlersTest, WithoutAStandInTheApplicationsKeypadTakesTheFieldsNumber) {
    neb::NEBResource::loadResource(aeris::XML::parse(readSourceFile("resource/ui/keypad.xml")));
    QKNumberKeyboardInterface::set_instance(nullptr);
    QKNumberKeyboardHandler::resetForTesting();
    const int s = addSlider("opacity", aeris::Value::array({0.5, 0, 1, 0, 0, "%", 100, 0}));
    bar->calcLayout();
    select(s);
    auto sliderPanel = topPanel();
    dragHUD({aeris::Point(80, 50)});
    settle();
    auto handler = QKNumberKeyboardHandler::get_instance();
    ASSERT_TRUE(handler && handler->get_panel()) << "the field's tap opened no keypad";
    auto keypadPanel = handler->get_panel();
    EXPECT_EQ(topPanel(), keypadPanel);
    EXPECT_EQ(handler->get_text(), "50");
    // Keys as the keypad's buttons send them, through its dispatcher.
    auto press = [&](const char* id) {
        // The dispatcher is read from keypadPanel at each press. The lambda holds that variable by
        // reference, so it also serves the second keypad once the variable is set to the new
        // panel.
        auto dispatcher = keypadPanel->get_refDispatcher();
        auto key = std::dynamic_pointer_cast<neb::NEBObject>(dispatcher->getReference(aeris::Value(id)));
        ASSERT_TRUE(key) << id;
        neb::NEBControlMessage::send(dispatcher, QKNumberKeys::SELECTOR_KEY, key);
    };
    // The first key replaces the 50 shown instead of adding to it: the result is 7, so 0.07. The
    // next key adds to it and makes 75, so 0.75.
    press("Key7");
    EXPECT_NEAR(item(s)->value, 0.07, 1e-12) << "each key shows at once";
    EXPECT_TRUE(tool->messages.empty());
    press("Key5");
    // The closing key makes the number final, so the one message to the tool comes here and not
    // with the digits.
    press("KeyCloseqkblue");
    settle();
    EXPECT_FALSE(handler->get_panel());
    EXPECT_NEAR(item(s)->value, 0.75, 1e-12);
    ASSERT_EQ(tool->selectors(), std::vector<std::string>{"opacity"});
    EXPECT_EQ(topPanel(), sliderPanel) << "the slider's panel stays under the keypad";

    // A typed number beyond the range arrives within it.
    dragHUD({aeris::Point(80, 50)});
    settle();
    ASSERT_TRUE(handler->get_panel());
    // The earlier panel was closed, so the keys must go to the one just opened.
    keypadPanel = handler->get_panel();
    for (const char* id : {"Key2", "Key5", "Key0", "KeyCloseqkblue"}) press(id);
    settle();
    EXPECT_EQ(item(s)->value, 1);
    // The handler is reached through a static accessor and outlives this test, so its state is
    // cleared for the tests that follow.
    QKNumberKeyboardHandler::resetForTesting();
}

TEST_F(ControlBarHandlersTest, TheAngleDialFollowsQuadrantsAndSnaps) {
    const int a = add(QKControlBarView::TYPE_ANGLE, aeris::Value::array({0, -180, 180}), "angle");
    bar->calcLayout();
    select(a);
    ASSERT_EQ(topPanel()->get_refID(), "angleControl");
    auto handler = std::dynamic_pointer_cast<QKAngleBarHandler>(item(a)->handler);
    const double w = item(a)->hudClip->width(), h = item(a)->hudClip->height();
    const aeris::Point c(w / 2, h / 2);
    // Gives the point at an angle and at a distance stated as a fraction of the clip's width. y
    // grows downwards, so 90 degrees lies below the centre and -90 above it.
    auto polar = [&](double degrees, double fraction) {
        const double r = w * fraction, rad = degrees * M_PI / 180;
        return aeris::Point(c.x + r * std::cos(rad), c.y + r * std::sin(rad));
    };
    // The distance from the centre picks the step. At 0.35 of the width 33 goes to the nearest 5,
    // which is 35; at 0.20 to the nearest 45, which is 45; at 0.45 it stays 33. Straight up is
    // -90: it becomes 270 in a range of 0 to 360, but clamps to 0 in a range of 0 to 90. The
    // centre has no direction and gives the minimum, 10.
    struct Case {
        const char* what;
        double min, max;
        aeris::Point p;
        double angle;
    } cases[] = {
        {"right", -180, 180, polar(0, 0.45), 0},
        {"below", -180, 180, polar(90, 0.45), 90},
        {"above", -180, 180, polar(-90, 0.45), -90},
        {"left", -180, 180, polar(180, 0.45), 180},
        {"above, 0 to 360", 0, 360, polar(-90, 0.45), 270},
        {"above, 0 to 90 clamps", 0, 90, polar(-90, 0.45), 0},
        {"33 at 35 percent: 5 degree steps", -180, 180, polar(33, 0.35), 35},
        {"33 at 20 percent: 45 degree steps", -180, 180, polar(33, 0.20), 45},
        {"33 at 45 percent: free", -180, 180, polar(33, 0.45), 33},
        {"the centre", 10, 90, c, 10},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        bar->setControlValues(a, aeris::Value::array({0, k.min, k.max}));
        EXPECT_NEAR(handler->calculateAngle(k.p), k.angle, 1e-9);
    }
    EXPECT_EQ(QKAngleBarHandler::formatAngle(45.4), "45\u00B0");
    // A drag: live only after a rest, the read-out and the thumb follow, final at the end.
    bar->setControlValues(a, aeris::Value::array({0, -180, 180}));
    auto view = hud();
    view->startMouseTracking(polar(10, 0.45), nullptr);
    loop->advance(10);
    view->currentMouseTracking(polar(10, 0.45), polar(45.4, 0.45), polar(10, 0.45), true, nullptr);
    EXPECT_TRUE(tool->messages.empty());
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(item(a)->hudClip->getChildByName("text"))->text(),
              "45\u00B0");
    // The thumb turns by the exact 45.4 while the read-out rounds to 45. Rounding is for display,
    // and the final message below carries 45.4 too.
    EXPECT_NEAR(item(a)->hudClip->getChildByName("thumb")->rotation(), 45.4, 1e-6);
    wait(200);
    view->endMouseTracking(polar(10, 0.45), polar(45.4, 0.45), polar(45.4, 0.45), nullptr);
    EXPECT_EQ(tool->selectors(), (std::vector<std::string>{"angleLive", "angle"}));
    EXPECT_NEAR(tool->data(1).get("value").asNumber(), 45.4, 1e-9);
}

TEST_F(ControlBarHandlersTest, CheckBoxesAndButtonsReportTheirState) {
    auto icon = [] { return neb::NEBImageResource::loadImage("checkboxIcon"); };
    const int on = addCheck(true);
    // A check box takes its state and then whether it is enabled. A button takes its kind, whether
    // it is enabled, and then its state; a push button has no state to give.
    const int off = add(QKControlBarView::TYPE_CHECKBOX, aeris::Value::array({false, false}), "offCheck");
    const int toggle = add(QKControlBarView::TYPE_BUTTON, aeris::Value::array({QKButtonBarHandler::TYPE_TOGGLE, true, true}),
                           "toggle", 0, icon());
    const int tri = add(QKControlBarView::TYPE_BUTTON, aeris::Value::array({QKButtonBarHandler::TYPE_TRISTATE, true, 2}),
                        "tri", 0, icon());
    const int push = add(QKControlBarView::TYPE_BUTTON, aeris::Value::array({QKButtonBarHandler::TYPE_PUSH}), "push",
                         0, icon());
    const int dead = add(QKControlBarView::TYPE_BUTTON, aeris::Value::array({QKButtonBarHandler::TYPE_PUSH, false}),
                         "dead", 0, icon());
    bar->calcLayout();
    EXPECT_TRUE(item(on)->checkClip->getChildByName("select")->visible());
    EXPECT_NEAR(item(off)->checkClip->alpha(), 0.3, 1e-6);
    EXPECT_NEAR(item(dead)->checkClip->alpha(), 0.3, 1e-6);
    EXPECT_TRUE(item(toggle)->checkClip->getChildByName("select")->visible());
    // Six clicks give four messages, because the two disabled items stay silent. The others report
    // in the order clicked.
    for (int i : {on, off, toggle, tri, push, dead}) bar->clickItem(i);
    EXPECT_EQ(tool->selectors(), (std::vector<std::string>{"check", "toggle", "tri", "push"}));
    EXPECT_EQ(tool->data(0).get("selected"), aeris::Value(false));
    EXPECT_EQ(tool->data(1).get("selected"), aeris::Value(false));
    // The three-state button starts at 2, its last state, so the click wraps round to 0.
    EXPECT_EQ(tool->data(2).get("selectIndex"), aeris::Value(0));
    // A push button has no state to report, so its data holds the reference object and nothing
    // else.
    EXPECT_EQ(tool->data(3).keys(), std::vector<std::string>{"refObject"});
    EXPECT_TRUE(item(toggle)->checkClip->getChildByName("normal")->visible());
    EXPECT_FALSE(item(off)->isSelected);
}

TEST_F(ControlBarHandlersTest, TheColourWellReportsEveryChangeAndOnceMoreOnClose) {
    const int plain = add(QKControlBarView::TYPE_COLOR, aeris::Value::array({0xFF0000}), "color");
    // The second number, an alpha, is what makes this well support transparency. The plain one has
    // a colour alone, and its messages must carry no alphaValue.
    const int clear = add(QKControlBarView::TYPE_COLOR, aeris::Value::array({0xFF0000, 0.5}), "fill");
    bar->calcLayout();
    struct Case {
        int index;
        bool alpha;
    } cases[] = {{plain, false}, {clear, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        tool->messages.clear();
        select(c.index);
        auto module = std::dynamic_pointer_cast<QKColorModule>(topPanel());
        ASSERT_TRUE(module);
        EXPECT_EQ(module->get_refID(), "colorModule");
        EXPECT_EQ(module->get_position()->x, bar->getItemPosition(item(c.index)).x + 60);
        EXPECT_EQ(module->get_position()->y, BAR_Y);
        EXPECT_EQ(module->get_colorObject()->supportsAlpha, c.alpha);
        // The colour is set on the module first and the message follows with the module as sender,
        // since the message itself carries no colour: the handler has to read it from the module.
        module->setRGBCompColor(0x00FF00, true);
        module->setAlpha(0.25);
        item(c.index)->handler->takeMessage(message(QKColorModule::COLOR_CHANGED_FINAL_SELECTOR, module));
        module->setRGBCompColor(0x0000FF, true);
        item(c.index)->handler->takeMessage(message(QKColorModule::COLOR_CHANGED_SELECTOR, module));
        tapBar(5);  // deselects: the panel closes
        settle();
        // Three messages: one for each of the two changes, then one more on closing that repeats
        // the last colour. The final and the interim change both use the item's plain selector,
        // without "Live".
        ASSERT_EQ(tool->selectors(), std::vector<std::string>(3, item(c.index)->selector));
        EXPECT_EQ(tool->data(0).get("color"), aeris::Value(0x00FF00));
        EXPECT_EQ(tool->data(2).get("color"), aeris::Value(0x0000FF));
        EXPECT_EQ(tool->data(2).has("alphaValue"), c.alpha);
        if (c.alpha) EXPECT_EQ(tool->data(2).get("alphaValue"), aeris::Value(0.25));
        EXPECT_EQ(bar->get_selectedItemIdx(), -1);
    }
    // dontSend: closing says nothing, the item still deselects and keeps the colour.
    QKColorBarHandler::set_dontSend(true);
    tool->messages.clear();
    select(plain);
    container->forceCloseChildren(nullptr);
    settle();
    EXPECT_TRUE(tool->messages.empty());
    EXPECT_EQ(bar->get_selectedItemIdx(), -1);
    // The blue set in the loop above is still there, so the silent close did not put back the red
    // the item was made with.
    EXPECT_EQ(item(plain)->colorValue, 0x0000FF);
}

// The bar can go before the panels its items opened (it closes with its own panel): the
// item panels closing after it let go of their item and do not throw.
TEST_F(ControlBarHandlersTest, ItemPanelsClosingAfterTheirBarLetGoOfTheItem) {
    const int s = addSlider();
    const int a = add(QKControlBarView::TYPE_ANGLE, aeris::Value::array({0, -180, 180}), "angle");
    const int c = add(QKControlBarView::TYPE_COLOR, aeris::Value::array({0xFF0000}), "color");
    bar->calcLayout();
    for (int index : {s, a, c}) {
        SCOPED_TRACE(index);
        select(index);
        ASSERT_TRUE(topPanel());
        // Holds the item itself, so that its view link can be cut and its handler looked at after
        // the panel has closed.
        auto taken = item(index);
        ASSERT_EQ(taken->handler->get_currentControl(), taken);
        taken->view.reset();  // as when the bar is gone
        EXPECT_NO_THROW(container->forceCloseChildren(nullptr));
        settle();
        EXPECT_FALSE(topPanel());
        // The handler must drop its current control even though the item has no view to deselect
        // it in; otherwise it would go on holding an item whose bar is gone.
        EXPECT_FALSE(taken->handler->get_currentControl());
        // Put back because the item still belongs to this bar, which the next rounds use to select
        // other items.
        taken->view = bar;
    }
}

TEST_F(ControlBarHandlersTest, PopupAndCommandListsSendTheChosenRow) {
    // The first entry is the chosen row and the rest are the titles. Of "$$$/T/B=Beta" the list
    // shows the part after the equals sign.
    const int popup = add(QKControlBarView::TYPE_POPUP,
                          aeris::Value::array({1, "$$$/T/A=Alpha", "$$$/T/B=Beta", "$$$/T/C=Gamma"}), "mode");
    aeris::Value commands = aeris::Value::array(
        {aeris::Value::map({{"label", "$$$/T/Cut=Cut"}, {"icon", "popupIcon"}, {"selector", "cutIt"}}),
         aeris::Value::map({{"label", "$$$/T/Copy=Copy"}, {"selector", "copyIt"}})});
    const int commandList = add(QKControlBarView::TYPE_COMMANDLIST, commands, "firstCommand");
    bar->calcLayout();
    select(popup);
    auto list = std::dynamic_pointer_cast<QKBaseListPanelModule>(topPanel());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get_refID(), "popupList");
    EXPECT_EQ(list->get_position()->x, 312);
    // Three rows of 60 and a gap of 10 make 190. The command list below has two rows, so 2 * 60 +
    // 10 = 130.
    EXPECT_EQ(list->get_position()->y, BAR_Y - 190);
    ASSERT_EQ(list->get_itemList().size(), 3u);
    EXPECT_EQ(list->get_itemList()[1].get("title"), aeris::Value("Beta"));
    // Row 1 is the current choice and has the check mark; the other rows have an empty image id.
    EXPECT_EQ(list->get_itemList()[1].get("imageID"), aeris::Value("qkCheckMarkIcon"));
    EXPECT_EQ(list->get_itemList()[0].get("imageID"), aeris::Value(""));
    EXPECT_EQ(list->get_listView()->get_minWidth(), 400);
    // The choice is set in the list view before the message goes out, because the handler reads
    // the row from the list that sent it.
    list->get_listView()->set_selectedIdx(2);
    EXPECT_FALSE(item(popup)->handler->takeMessage(message("listSelect", list)));
    settle();
    ASSERT_EQ(tool->selectors(), std::vector<std::string>{"mode"});
    EXPECT_EQ(tool->data(0).get("selectedItem"), aeris::Value(2));
    EXPECT_EQ(bar->get_selectedItemIdx(), -1);
    EXPECT_FALSE(topPanel());

    // No row chosen: nothing is sent, the item still deselects and the list closes.
    select(popup);
    list = std::dynamic_pointer_cast<QKBaseListPanelModule>(topPanel());
    ASSERT_TRUE(list);
    list->get_listView()->set_selectedIdx(-1);
    item(popup)->handler->takeMessage(message("listSelect", list));
    settle();
    // The count is still 1 from the choice before, as the messages were not cleared. The item also
    // keeps row 2 as its selection.
    EXPECT_EQ(tool->messages.size(), 1u);
    EXPECT_EQ(bar->get_selectedItemIdx(), -1);
    EXPECT_FALSE(topPanel());
    EXPECT_EQ(item(popup)->selectedItem, 2);

    select(commandList);
    list = std::dynamic_pointer_cast<QKBaseListPanelModule>(topPanel());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get_position()->y, BAR_Y - 130);
    EXPECT_EQ(list->get_itemList()[0].get("imageID"), aeris::Value("popupIcon"));
    list->get_listView()->set_selectedIdx(1);
    item(commandList)->handler->takeMessage(message("listSelect", list));
    // The message goes out under the selector of the chosen row and not under "firstCommand", the
    // one the item was added with. The item can then be found by that selector.
    EXPECT_EQ(tool->selectors().back(), "copyIt");
    // Index 1, since the popup's message is still at 0.
    EXPECT_EQ(tool->data(1).get("selectedItem"), aeris::Value(1));
    EXPECT_EQ(bar->getItemFromSelector("copyIt"), commandList);
}

TEST_F(ControlBarHandlersTest, PanelItemsHandTheirPanelToTheOwner) {
    auto owner = neb::NEBObject::create<RecordingOwner>();
    for (int i = 0; i < 3; ++i) addCheck();
    bar->set_itemWidth(88);
    bar->sizeTo(1024, BAR_H);
    const int base = add(QKControlBarView::TYPE_BASEPANEL, aeris::Value::array({owner, "ownerPanel"}), "base");
    const int effect = add(QKControlBarView::TYPE_PAINTEFFECT, aeris::Value::array({owner}), "effect");
    const int brush = add(QKControlBarView::TYPE_BRUSHSETTINGS,
                          aeris::Value::array({owner, std::make_shared<aeris::Sprite>()}), "brush");
    const int simple = add(QKControlBarView::TYPE_BRUSHSETTINGS,
                           aeris::Value::array({owner, std::make_shared<aeris::Sprite>(), "simpleBrushPanelModule"}),
                           "simpleBrush");
    const int font = add(QKControlBarView::TYPE_FONTPOPUP, aeris::Value::array({owner}), "font");
    // Width and size are set again now that all eight items exist. Three check boxes of 88 come
    // before the base panel's item, which gives its cell the left edge 3 * 88 = 264 and the middle
    // 264 + 44 = 308.
    bar->set_itemWidth(88);
    bar->sizeTo(88 * 8, BAR_H);  // 8 cells of 88 from x 0: the base panel's cell at 264
    bar->calcLayout();
    EXPECT_EQ(bar->get_itemWidth(), 88);
    select(base);
    auto panel = topPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->get_refID(), "panelModule");
    EXPECT_EQ(panel->get_positionMode(), QKBasePanelModule::POSITION_MODE_FLOAT_TOP);
    EXPECT_EQ(*panel->get_position(), bar->get_displayObject()->localToGlobal(aeris::Point(264 + 44, 0)));
    container->closeChildren(nullptr);
    settle();
    // The owner is told of the set-up and of the closing, each time with the panel's refID
    // "panelModule" and not the id "ownerPanel" it was opened by.
    EXPECT_EQ(owner->log, (std::vector<std::string>{"setup:panelModule", "close:panelModule"}));
    EXPECT_EQ(bar->get_selectedItemIdx(), -1);

    owner->log.clear();
    select(effect);
    EXPECT_EQ(topPanel()->get_refID(), "effectChooser");
    // A selector the chooser does not know is refused with false and does not reach the owner: the
    // log below has no entry for it.
    EXPECT_FALSE(item(effect)->handler->takeMessage(message("somethingElse")));
    EXPECT_TRUE(item(effect)->handler->takeMessage(message("effectIndex_3")));
    settle();
    // The chooser closes before the owner takes the choice. The font list further down works the
    // other way round, take and then close, so an owner cannot rely on one order for both.
    EXPECT_EQ(owner->log, (std::vector<std::string>{"setup:effectChooser", "close:effectChooser", "take:effectIndex_3"}));
    EXPECT_FALSE(topPanel());

    // The optional third entry names the module to open; without it the item opens
    // "brushPanelModule". Both get the refID "brushModule", so the id is what tells them apart.
    for (auto [index, module] : {std::pair{brush, "brushPanelModule"}, std::pair{simple, "simpleBrushPanelModule"}}) {
        select(index);
        ASSERT_TRUE(topPanel());
        EXPECT_EQ(topPanel()->get_id(), module);
        EXPECT_EQ(topPanel()->get_refID(), "brushModule");
        EXPECT_EQ(topPanel()->get_positionMode(), QKBasePanelModule::POSITION_MODE_FLOAT_TOP_CENTER);
        tapBar(bar->getItemPosition(item(index)).x + 5);
        settle();
    }

    owner->log.clear();
    select(font);
    auto list = topPanel();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get_refID(), "fontList");
    EXPECT_EQ(list->get_position()->y, BAR_Y - 480 - 10);  // a workspace 768 high: 8 rows of 60
    EXPECT_TRUE(item(font)->handler->takeMessage(message("fontNameIdx_4", list)));
    settle();
    EXPECT_EQ(owner->log, (std::vector<std::string>{"setup:fontList", "take:fontNameIdx_4", "close:fontList"}));
    EXPECT_EQ(bar->get_selectedItemIdx(), -1);
    EXPECT_FALSE(topPanel());
}

TEST_F(ControlBarHandlersTest, ABasePanelOpensOverTheMiddleOfItsCell) {
    // Nine items of 88 in a bar 744 wide, four hidden: five cells centred from 152, the
    // base panel's the second, at 240.
    auto owner = neb::NEBObject::create<RecordingOwner>();
    addCheck();
    const int base = add(QKControlBarView::TYPE_BASEPANEL, aeris::Value::array({owner, "ownerPanel"}), "base");
    for (int i = 0; i < 7; ++i) addCheck();
    // Hides items 5 to 8, which leaves five cells: 5 * 88 = 440, and (744 - 440) / 2 = 152 is the
    // left edge of the first.
    for (int i = 5; i < 9; ++i) bar->setControlVisible(i, false);
    bar->sizeTo(744, BAR_H);
    bar->calcLayout();
    ASSERT_EQ(bar->getItemPosition(item(base)).x, 240);
    select(base);
    ASSERT_TRUE(topPanel());
    // 284 is the cell's left edge 240 plus half of 88. A place worked out from the index alone, 88
    // + 44 = 132, would miss the 152 added by centring.
    EXPECT_EQ(*topPanel()->get_position(), bar->get_displayObject()->localToGlobal(aeris::Point(284, 0)));
}

TEST_F(ControlBarHandlersTest, TheFontListFillsTwoThirdsOfTheWorkspaceInRows) {
    // Two thirds of 768 is 512, which holds 8 whole rows of 60, so 480. For 1024 it is 682, so 11
    // rows or 660. For 1536 there would be room for 17 rows, but the height stays at 660.
    struct Case {
        double workspace, height;
    } cases[] = {{768, 480}, {1024, 660}, {1536, 660}};
    for (const auto& c : cases) {
        // The qualified name calls NEBView's own sizeTo() and passes by any override in the
        // workspace's class, so just the size changes that calcHeight() reads.
        application->workspace->neb::NEBView::sizeTo(W, c.workspace);
        EXPECT_EQ(QKFontPopupBarHandler::calcHeight(), c.height) << c.workspace;
    }
}

TEST_F(ControlBarHandlersTest, IconsSitInTheUpperThirdOrCentred) {
    const int s = addSlider();
    const int centred = addSlider("centred");
    bar->setControlIconCentered(centred, true);
    // The missing owner does no harm here, because the item is laid out but not selected. It has
    // no icon, so its iconSprite must stay null.
    const int plain = add(QKControlBarView::TYPE_BASEPANEL, aeris::Value::array({nullptr, "ownerPanel"}), "plain");
    bar->calcLayout();
    const double h = item(s)->iconSprite->height();
    // The middle of the icon goes to a third of the bar's height, or to half of it for the centred
    // item. The floor keeps the icon on a whole pixel.
    EXPECT_EQ(item(s)->iconSprite->y(), std::floor(BAR_H / 3 - h / 2));
    EXPECT_EQ(item(centred)->iconSprite->y(), std::floor((BAR_H - h) / 2));
    EXPECT_EQ(item(s)->iconSprite->x(), std::floor((120 - item(s)->iconSprite->width()) / 2));
    EXPECT_FALSE(item(plain)->iconSprite);
}

}  // namespace
}  // namespace ui::test
