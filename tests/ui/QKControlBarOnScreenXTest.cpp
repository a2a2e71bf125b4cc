// The control bar in a real window on a private X server, in the application's theme,
// driven by xdotool: three items widen to 120 and centre in a 600 bar (their icons
// probed where the cells put them), a disabled item shows at 0.45, a tap selects a slider
// (the highlight probed) and opens its HUD; drags on the HUD send only the final value
// unless the finger rests; a tap on the value field opens the keypad; a ten-item bar
// swipes and settles on an item while a short move stays a tap. Screenshots are kept as
// test artifacts.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ControlBarTestSupport.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/theme/default/ArtworkColour.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "ui/SharedScreen.h"

namespace ui::test::control_bar_screen {
namespace {

// Ten cells of 88 need 880, so a bar of 600 has to scroll, while three of 120 fit with room to
// spare. The bar is 90 high, so starting at 390 it ends exactly on the window's lower edge, and a
// y in the bar becomes a window y by adding kBarY.
constexpr int kWidth = 600, kHeight = 480;
constexpr double kBarY = 390;
constexpr std::uint32_t kGround = 0x323232;  // the bars' ink
constexpr const char* kTitle = "lumora-control-bar-on-screen";

// The colour `c` at opacity `a` over `ground`, per channel.
std::uint32_t over(std::uint32_t c, double a, std::uint32_t ground) {
    // Worked for one channel: 0xFF at 0.45 over 0x32 gives 114.75 + 27.5 = 142.25, stored as 142.
    // Adding 0.5 before the cast rounds instead of truncating. An opacity from 0 to 1 keeps each
    // channel within its byte, so nothing spills into the neighbouring one.
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double v = ((c >> shift) & 0xFF) * a + ((ground >> shift) & 0xFF) * (1 - a);
        out |= static_cast<std::uint32_t>(v + 0.5) << shift;
    }
    return out;
}

// Compares channel by channel, and a difference equal to the tolerance still passes. Bits above
// the 24 colour bits are ignored, unlike with a plain == on the two values.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 3) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class ControlBarOnScreenXTest : public ControlBarWorld {
protected:
    // Replaces the stage made by the base fixture with one of the window's size, then resizes
    // every view down to the bar. Mouse events reach the views through the three listeners added
    // here, which wrap each stage event in a message for the container.
    ControlBarOnScreenXTest() {
        // This has to happen while `stage` still names the old stage, because the next line
        // replaces it.
        stage->removeChild(container->get_displayObject());
        stage = aeris::Stage::create(kWidth, kHeight);
        stage->setColor(kGround);
        mainView->sizeTo(kWidth, kHeight);
        container->sizeTo(kWidth, kHeight);
        stage->addChild(container->get_displayObject());
        // The qualified name calls NEBView's own sizeTo and bypasses any override in the
        // workspace's class.
        application->workspace->neb::NEBView::sizeTo(kWidth, kHeight);
        bar->sizeTo(kWidth, BAR_H);
        bar->moveTo(0, kBarY);
        for (const char* type : {aeris::MouseEvent::MOUSE_DOWN, aeris::MouseEvent::MOUSE_MOVE,
                                 aeris::MouseEvent::MOUSE_UP}) {
            // The listener holds the container weakly, so the stage does not keep it alive, and an
            // event that arrives after it is gone is dropped.
            std::weak_ptr<QKBaseContainerView> weak = container;
            stage->addEventListener(type, [weak](const aeris::EventPtr& event) {
                if (auto c = weak.lock()) c->mouseEvent(std::make_shared<neb::NEBEventMessage>(nullptr, event));
            });
        }
    }
    // Runs before the base fixture is torn down, while the views still exist: child panels go
    // first, then running transitions, then the window. `shown` is null when the test was skipped
    // before a window opened.
    ~ControlBarOnScreenXTest() override {
        if (container) container->forceCloseChildren(nullptr);
        QKBaseContainerView::killAllTransitions();
        if (shown) shown->close();
    }

    // Dereferences both the window and the xwd path, so it may be called only after the skip check
    // has passed and the window is open.
    std::optional<lumora::test::Picture> capture(const std::string& name) {
        return lumora::test::captureWindow(*shown, *xwd, display, kTitle, name);
    }
    int xdo(const std::string& arguments) { return lumora::test::xdotool(*xdotool, display, arguments); }
    // The limit on turns makes a missing event end in a false result instead of a hang. The
    // condition is evaluated once more for the return value, so it should have no side effects.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 20000 && !done(); ++turn) shown->pumpEvents();
        return done();
    }
    // Positions are compared as whole pixels because that is what xdotool is given: 465.6 is sent
    // as 465. A failed ASSERT in here leaves this helper, not the test that called it.
    void moveTo(aeris::Point p) {
        // xdotool's --sync waits for a motion that a move to the same place never makes.
        if (static_cast<int>(stage->mouseX()) == static_cast<int>(p.x) &&
            static_cast<int>(stage->mouseY()) == static_cast<int>(p.y))
            return;
        ASSERT_EQ(xdo("mousemove --sync --window " + windowId + " " + std::to_string(static_cast<int>(p.x)) + " " +
                      std::to_string(static_cast<int>(p.y))),
                  0);
        pumpUntil([&] {
            return static_cast<int>(stage->mouseX()) == static_cast<int>(p.x) &&
                   static_cast<int>(stage->mouseY()) == static_cast<int>(p.y);
        });
    }
    void press() {
        ++downs;
        ASSERT_EQ(xdo("mousedown 1"), 0);
        pumpUntil([&] { return seenDowns >= downs; });
    }
    // Waits until the stage has seen the release before settling, so the views have handled the
    // event by the time the caller checks them.
    void release() {
        ++ups;
        ASSERT_EQ(xdo("mouseup 1"), 0);
        pumpUntil([&] { return seenUps >= ups; });
        settle();
    }
    void click(aeris::Point p) {
        moveTo(p);
        press();
        release();
    }
    // A drag from `from` to `to` in `steps` moves of 10 ms each (virtual clock).
    void drag(aeris::Point from, aeris::Point to, int steps, bool releaseAtEnd = true) {
        moveTo(from);
        press();
        for (int i = 1; i <= steps; ++i) {
            moveTo(aeris::Point(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
            loop->advance(10);
        }
        if (releaseAtEnd) release();
    }
    std::uint32_t at(const lumora::test::Picture& p, aeris::Point q) const {
        return p.at(static_cast<int>(q.x), static_cast<int>(q.y));
    }

    // Each of these is empty when the program is not installed, and the test checks all three
    // before using any of them.
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::string display, windowId;
    std::shared_ptr<aeris::Window> shown;
    // The first two count the presses and releases sent through xdotool, the other two those that
    // the stage has reported. press() and release() wait for the second pair to catch up with the
    // first, so the counting listeners must be attached before the first click.
    int downs = 0, ups = 0, seenDowns = 0, seenUps = 0;
};

// The blocks build on one another and cannot be reordered freely: the slider goes from 0.5 to 0.8,
// then 0.2, then 0.75, and each block starts from the value and HUD left by the one before.
TEST_F(ControlBarOnScreenXTest, CellsSelectionHUDDragsKeypadAndSwipesUnderXdotool) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    const auto& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::EnvGuard env;
    // The display has to be chosen before the window opens on it.
    lumora::test::showOn(env, screen);
    aeris::WindowOptions options;
    options.title = kTitle;
    options.softwareRenderer = true;
    options.resizable = false;
    // Pictures are probed at stage coordinates, so one stage unit must be one pixel; high-DPI
    // scaling would shift every probe.
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    // A headless window would never show up on the X server, and xdotool could not find it.
    ASSERT_FALSE(shown->isHeadless());
    stage->addEventListener(aeris::MouseEvent::MOUSE_DOWN, [this](const aeris::EventPtr&) { ++seenDowns; });
    stage->addEventListener(aeris::MouseEvent::MOUSE_UP, [this](const aeris::EventPtr&) { ++seenUps; });
    shown->pumpEvents();
    shown->renderNow();
    windowId = lumora::test::xdotoolWindowId(*xdotool, display, kTitle);
    ASSERT_FALSE(windowId.empty()) << "xdotool does not see the window";

    // The recording tool's three items: a percentage slider and two check boxes, the last
    // disabled.
    const int slider = addSlider("opacity", aeris::Value::array({0.5, 0, 1, 0, 0, "%", 100, 0}));
    const int check = addCheck(true);
    const int dimmed = addCheck(true);
    bar->setControlEnabled(dimmed, false);
    bar->calcLayout();
    ASSERT_EQ(bar->get_itemWidth(), 120);
    // The expected colours are sampled from the theme's own artwork over the bar's ink, so they
    // follow the artwork instead of being written out here.
    const std::uint32_t checked = neb::test::artworkColour("checkboxIcon", "select", 12, 12, kGround);
    const std::uint32_t highlight = neb::test::artworkColour("controlBarItemClip", "select", 20, 20, kGround);
    // Check box clips sit at floor((120 - 40) / 2) = 40 in their cell, y floor(90 / 3 - 20) = 10.
    auto checkPoint = [](int cell) { return aeris::Point(120 + 120 * cell + 40 + 12, kBarY + 10 + 12); };
    {
        SCOPED_TRACE("three cells of 120 from x 120");
        auto shot = capture("control-bar-x-three-items");
        ASSERT_TRUE(shot);
        EXPECT_EQ(at(*shot, checkPoint(check)), checked);
        // The dimmed icon is a blend, so rounding may differ by a step or two from over(); the
        // undimmed one is compared exactly.
        EXPECT_TRUE(near(at(*shot, checkPoint(dimmed)), over(checked, 0.45, kGround)))
            << std::hex << at(*shot, checkPoint(dimmed));
        // The point is 5 pixels inside the first cell, well left of its icon, so it shows the
        // cell's background.
        EXPECT_EQ(at(*shot, aeris::Point(125, kBarY + 20)), kGround) << "no highlight before a tap";
    }
    {
        SCOPED_TRACE("a tap selects the slider and opens its HUD");
        // The middle of the first cell, which spans 120 to 240, at half the bar's height.
        click(aeris::Point(180, kBarY + 45));
        EXPECT_EQ(bar->get_selectedItemIdx(), slider);
        auto view = hud();
        ASSERT_TRUE(view);
        auto shot = capture("control-bar-x-slider-selected");
        ASSERT_TRUE(shot);
        EXPECT_EQ(at(*shot, aeris::Point(125, kBarY + 20)), highlight);
        EXPECT_EQ(at(*shot, aeris::Point(245, kBarY + 20)), kGround) << "only the selected cell";
        const aeris::Point origin = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        // The HUD floats above the bar, with a gap of 60 below its clip.
        EXPECT_EQ(origin.y, kBarY - item(slider)->hudClip->height() - 60);
        EXPECT_EQ(view->get_width(), kWidth);
    }
    // Read once while the HUD is open and used for all the slider gestures below, 50 under the
    // HUD's top edge.
    const double hudY = hud()->get_displayObject()->localToGlobal(aeris::Point(0, 0)).y + 50;
    // 600 - 156 - 52 leaves 392 pixels of travel, so trackX(0) is 152 and trackX(0.5) is 348. One
    // pixel is worth about 0.0026, which is why dragged values are compared within 0.01.
    const double travel = (kWidth - 156) - 52;
    auto trackX = [&](double t) { return 152 + t * travel; };
    // Looks the icon up again on each call, so the text is read from whatever sprite the item
    // holds at that moment.
    auto iconText = [&] {
        return std::dynamic_pointer_cast<aeris::TextField>(
                   std::dynamic_pointer_cast<aeris::MovieClip>(item(slider)->iconSprite)->getChildByName("text"))
            ->text();
    };
    {
        SCOPED_TRACE("a continuous drag sends only the final value");
        EXPECT_EQ(iconText(), "50%");
        // The moves come 10 ms apart, too close together to count as a rest, and the button is
        // still down when the drag returns.
        drag(aeris::Point(trackX(0.5), hudY), aeris::Point(trackX(0.8), hudY), 8, false);
        EXPECT_TRUE(tool->messages.empty());
        EXPECT_EQ(iconText(), "50%") << "the icon waits for the end of the drag";
        release();
        ASSERT_EQ(tool->selectors(), std::vector<std::string>{"opacity"});
        EXPECT_NEAR(tool->data(0).get("value").asNumber(), 0.8, 0.01);
        EXPECT_EQ(iconText(), "80%");
    }
    {
        SCOPED_TRACE("a rest of 200 ms sends one live value");
        // Clearing the record makes data(0) and data(1) below refer to this gesture alone.
        tool->messages.clear();
        drag(aeris::Point(trackX(0.8), hudY), aeris::Point(trackX(0.3), hudY), 5, false);
        // Twenty steps of 10 ms with the button held and the pointer still make up the rest that
        // triggers the live value.
        for (int i = 0; i < 20; ++i) loop->advance(10);
        EXPECT_EQ(tool->selectors(), std::vector<std::string>{"opacityLive"});
        // Moving on after the rest separates the two messages: the live one belongs to 0.3, the
        // final one to 0.2.
        moveTo(aeris::Point(trackX(0.2), hudY));
        release();
        EXPECT_EQ(tool->selectors(), (std::vector<std::string>{"opacityLive", "opacity"}));
        EXPECT_NEAR(tool->data(1).get("value").asNumber(), 0.2, 0.01);
        EXPECT_TRUE(capture("control-bar-x-slider-hud"));
    }
    {
        SCOPED_TRACE("a tap on the value field opens the keypad");
        tool->messages.clear();
        // x 60 lies left of the track's start at 152, on the value field.
        click(aeris::Point(60, hudY));
        ASSERT_TRUE(keypad->opened);
        // The 0.2 came from a whole pixel, 230, which is (230 - 152) / 392 = 0.199, so the keypad
        // shows about 19.9. The typed value below has no such rounding and is compared exactly.
        EXPECT_NEAR(keypad->shown, 20, 0.5);
        keypad->type(75, true);
        ASSERT_EQ(tool->selectors(), std::vector<std::string>{"opacity"});
        EXPECT_EQ(tool->data(0).get("value").asNumber(), 0.75);
        EXPECT_EQ(iconText(), "75%");
    }
    {
        SCOPED_TRACE("one item of each type: 88 wide, scrolling, the right fade over the seventh");
        // The slider is deselected and its HUD given time to close before its item leaves the
        // list.
        bar->deselectItem(item(slider));
        settle();
        bar->removeAllItems();
        auto owner = neb::NEBObject::create<RecordingOwner>();
        // The order of these calls fixes the cells probed below: the colour well is cell 2, the
        // angle cell 3 and the second slider cell 6.
        addCheck();
        add(QKControlBarView::TYPE_BUTTON, aeris::Value::array({QKButtonBarHandler::TYPE_TOGGLE, true, false}),
            "toggle", 0, neb::NEBImageResource::loadImage("checkboxIcon"));
        add(QKControlBarView::TYPE_COLOR, aeris::Value::array({0xFF0000}), "color");
        add(QKControlBarView::TYPE_ANGLE, aeris::Value::array({45, -180, 180}), "angle");
        add(QKControlBarView::TYPE_POPUP, aeris::Value::array({0, "$$$/T/A=A", "$$$/T/B=B"}), "popup");
        add(QKControlBarView::TYPE_COMMANDLIST,
            aeris::Value::array({aeris::Value::map({{"label", "$$$/T/Cut=Cut"}, {"selector", "cut"}})}), "commands");
        addSlider("size", aeris::Value::array({100, 0, 100}));
        add(QKControlBarView::TYPE_BASEPANEL, aeris::Value::array({owner, "ownerPanel"}), "base");
        add(QKControlBarView::TYPE_PAINTEFFECT, aeris::Value::array({owner}), "effect");
        add(QKControlBarView::TYPE_BRUSHSETTINGS, aeris::Value::array({owner, std::make_shared<aeris::Sprite>()}),
            "brush");
        add(QKControlBarView::TYPE_FONTPOPUP, aeris::Value::array({owner}), "font");
        bar->calcLayout();
        EXPECT_EQ(bar->get_itemWidth(), 88);
        // 600 / 88 is 6.8, and only whole cells are counted.
        EXPECT_EQ(bar->get_visibleItems(), 6);
        auto shot = capture("control-bar-x-every-type");
        ASSERT_TRUE(shot);
        // The colour well's swatch: a circle of 24 at (2, 2) of an icon placed at
        // floor((88 - 28) / 2), floor(90 / 3 - 14).
        EXPECT_EQ(at(*shot, aeris::Point(2 * 88 + 30 + 14, kBarY + 16 + 14)), 0xFF0000u);
        // The slider's disc (its lit half at icon (23, 7)) in the seventh cell, 528 to 616,
        // under the right fade (556 to 600, opaque at the edge).
        const aeris::Point lit(6 * 88 + 23 + 23, kBarY + 9 + 7);
        // The half is the pixel's centre: at x = 574 the cover is (574.5 - 556) / 44, about 0.42.
        // The fade is the bar's ink laid over the icon, so kGround is the upper colour in over().
        const double cover = (lit.x + 0.5 - 556) / 44;
        const std::uint32_t litColour = neb::test::artworkColour("intensityIcon", "", 23, 7, kGround);
        EXPECT_TRUE(near(at(*shot, lit), over(kGround, cover, litColour), 8))
            << std::hex << at(*shot, lit) << " " << over(kGround, cover, litColour);
    }
    {
        SCOPED_TRACE("the angle dial: live after a rest, the final angle on release");
        tool->messages.clear();
        click(aeris::Point(3 * 88 + 44, kBarY + 45));
        auto view = hud();
        ASSERT_TRUE(view);
        EXPECT_EQ(topPanel()->get_refID(), "angleControl");
        const double w = view->get_width(), h = view->get_height();
        auto dial = [&](double dx, double dy) {
            return view->get_displayObject()->localToGlobal(aeris::Point(w / 2 + dx, h / 2 + dy));
        };
        // A quarter turn in three straight moves from right of the centre to below it, since y
        // grows downwards.
        drag(dial(90, 0), dial(0, 90), 3, false);
        EXPECT_TRUE(tool->messages.empty());
        for (int i = 0; i < 20; ++i) loop->advance(10);
        EXPECT_TRUE(capture("control-bar-x-angle-dial"));
        release();
        EXPECT_EQ(tool->selectors(), (std::vector<std::string>{"angleLive", "angle"}));
        // The angle is the direction of the last point, straight down, and not the initial 45 plus
        // the quarter turned, which would be 135.
        EXPECT_EQ(tool->data(1).get("value").asNumber(), 90);
    }
    {
        SCOPED_TRACE("ten items swipe and settle on an item; a short move stays a tap");
        bar->removeAllItems();
        for (int i = 0; i < 10; ++i) addSlider("s" + std::to_string(i));
        bar->calcLayout();
        EXPECT_TRUE(bar->get_needsScroll());
        auto first = capture("control-bar-x-ten-items");
        ASSERT_TRUE(first);
        // The sixth slider's disc, seen before and after the swipe.
        const auto icon = item(5)->iconSprite;
        const aeris::Point discBefore = icon->localToGlobal(aeris::Point(23, 7));
        // Eight pixels inside cell 1, which spans 88 to 176: still a tap, so the cell gets
        // selected.
        drag(aeris::Point(130, kBarY + 45), aeris::Point(122, kBarY + 45), 2);
        EXPECT_FALSE(bar->get_swiped());
        EXPECT_EQ(bar->get_selectedItemIdx(), 1);
        settle();
        drag(aeris::Point(500, kBarY + 45), aeris::Point(260, kBarY + 45), 8);
        EXPECT_TRUE(bar->get_swiped());
        EXPECT_EQ(bar->get_selectedItemIdx(), -1);
        // Capped at 3 seconds of virtual time, so a row that never comes to rest ends in a failed
        // check and not an endless loop.
        for (int i = 0; i < 300 && utils::QKScrollObject::isScrolling(QKControlBarView::SCROLL_ID); ++i)
            loop->advance(10);
        const double pos = bar->get_scrollPos();
        EXPECT_LT(pos, 0);
        EXPECT_NEAR(pos, 88 * std::round(pos / 88), 0.01);
        auto swiped = capture("control-bar-x-ten-items-swiped");
        ASSERT_TRUE(swiped);
        // The icons moved with the row.
        const aeris::Point discAfter = icon->localToGlobal(aeris::Point(23, 7));
        // The row started at scroll position 0, so the icon's shift equals the final position.
        EXPECT_EQ(discAfter.x, discBefore.x + pos);
        EXPECT_EQ(at(*swiped, discAfter), at(*first, discBefore));
        // Without this the comparison above would also pass if both probes had hit empty bar.
        EXPECT_NE(at(*swiped, discAfter), kGround);
    }
}

}  // namespace
}  // namespace ui::test::control_bar_screen
