// The panel button: a tap opens its panel beside it, a second tap closes it; highlight,
// allowance, the click report, icon inversion and placement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKBasePanelButton.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;
using M = QKBasePanelModule;

// Taps are simulated here by calling the button's tracking methods directly, and the results are
// read from its panel, its background clip and the shared message log. The constructor registers
// the images and the "tools" panel first, because the button's XML refers to both by id. Each test
// then gets a button from the fixture, already attached to the container, the recording target and
// the main view. That target is one object per test, so its answer can be changed between presses
// and its log lines compared in order.
class PanelButtonTest : public PanelWorld {
protected:
    PanelButtonTest() {
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='panelButton' className='panelButton'/>"
                              "<imageResource id='wideIcon' className='qkScrollTextClip'/></resource>"));
        definePanel("tools", 200, 100);
    }
    // The attributes are spliced into the tag as they are, so callers use single quotes and may
    // pass none. The button is 44 by 44 with its corner at (100, 200), and the expected positions
    // in the tests build on those numbers.
    std::shared_ptr<QKBasePanelButton> button(const std::string& attributes) {
        auto b = std::dynamic_pointer_cast<QKBasePanelButton>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkbasepanelbutton id='btn' width='44' height='44' " + attributes + "/>")));
        b->set_containerView(container);
        b->set_target(to);
        mainView->addSubview(b);
        b->moveTo(100, 200);
        return b;
    }
    // The default release point (10, 10) lies within the 44 pixel square, so the press counts as a
    // tap. The local point serves for both the last and the final position.
    static void press(const std::shared_ptr<QKBasePanelButton>& b, aeris::Point at = {10, 10},
                      std::optional<aeris::Point> via = std::nullopt) {
        b->startMouseTracking({10, 10}, nullptr);
        if (via) b->currentMouseTracking({10, 10}, *via, {10, 10}, true, nullptr);
        b->endMouseTracking({10, 10}, at, at, nullptr);
    }
    // The one background shown.
    static std::string shownBack(const std::shared_ptr<QKBasePanelButton>& b) {
        auto clip = b->get_themeData().get("clip").asObject<aeris::MovieClip>();
        std::string shown;
        // Names are joined with "+", so two backgrounds shown at once give something like
        // "back+backHilite" and fail a comparison with a single name. With none visible the result
        // is empty.
        for (const char* name :
             {"back", "backHilite", "backSelect", "settingsBack", "settingsBackHilite", "settingsBackSelect"})
            if (clip->getChildByName(name)->visible()) shown += shown.empty() ? name : std::string("+") + name;
        return shown;
    }
    std::shared_ptr<LogTarget> to = target("target");
};

TEST_F(PanelButtonTest, ATapOpensThePanelBesideItAndASecondClosesIt) {
    auto b = button("panelModuleID='tools' positionMode='4' iconID='wideIcon'");
    EXPECT_EQ(shownBack(b), "back");
    press(b);
    ASSERT_TRUE(b->panel());
    EXPECT_EQ(b->panel()->get_refID(), "btn");
    // The anchor for this mode is (22, 44), the middle of the bottom edge: 100 + 22 = 122 and 200
    // + 44 = 244.
    EXPECT_EQ(b->get_panelPosition().x, 122);
    EXPECT_EQ(b->get_panelPosition().y, 244);
    settle();
    EXPECT_EQ(b->panel()->get_view()->get_y(), 244 + 15) << "below the button, arrow and gap";
    EXPECT_EQ(shownBack(b), "backSelect");
    // Without invertIcon the icon is inverted while the panel is open, the reverse of what
    // IconsFitAndInvert checks.
    EXPECT_EQ(b->get_icon()->blendMode(), aeris::BlendMode::INVERT);

    press(b);
    settle();
    EXPECT_FALSE(b->panel());
    EXPECT_TRUE(container->get_panelStack().empty());
    EXPECT_EQ(shownBack(b), "back");
    EXPECT_EQ(b->get_icon()->blendMode(), aeris::BlendMode::NORMAL);

    // A press outside closes the panel too, and the button hears of it.
    press(b);
    container->captureTouch({900, 700});
    // There is no settle() before this check: the button must let go of its panel at once, not
    // after the closing has run.
    EXPECT_FALSE(b->panel());
}

TEST_F(PanelButtonTest, TheHighlightFollowsTheFinger) {
    auto b = button("panelModuleID='tools' isRound='true'");
    b->startMouseTracking({10, 10}, nullptr);
    EXPECT_EQ(shownBack(b), "settingsBackHilite");
    // x = 60 is beyond the width of 44, so the highlight goes although the press is still being
    // tracked; moving back to (20, 20) brings it back.
    b->currentMouseTracking({10, 10}, {60, 10}, {10, 10}, true, nullptr);
    EXPECT_EQ(shownBack(b), "settingsBack");
    b->currentMouseTracking({10, 10}, {20, 20}, {60, 10}, true, nullptr);
    EXPECT_EQ(shownBack(b), "settingsBackHilite");
    b->endMouseTracking({10, 10}, {44, 20}, {20, 20}, nullptr);  // the right edge is outside
    EXPECT_EQ(shownBack(b), "settingsBack");
    EXPECT_FALSE(b->panel());
}

TEST_F(PanelButtonTest, AllowanceAndTheClickReport) {
    struct Case {
        const char* what;
        const char* attributes;
        bool targetAllows;
        bool opens;
        // Messages the target must receive, complete and in this order; lines from other listeners
        // are filtered out before the comparison.
        std::vector<std::string> told;
    };
    // The allowance selector is asked before anything opens, and a refusal ends the press without
    // a click report. The click report comes only when no panel could be opened, be it for want of
    // an id or because the id is unknown.
    const std::vector<Case> cases = {
        {"allowed",
         "panelModuleID='tools' allowanceSelector='mayOpen'",
         true,
         true,
         {"target:mayOpen", "target:QKPanelModuleSetup", "target:QKBaseContainerViewSelectorTransitionStarts"}},
        {"refused", "panelModuleID='tools' allowanceSelector='mayOpen'", false, false, {"target:mayOpen"}},
        {"no panel id", "", false, false, {"target:basePanelButtonClick"}},
        {"a panel that cannot be made", "panelModuleID='missing'", false, false, {"target:basePanelButtonClick"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The panel opened by an earlier case would otherwise still be on the stack when the next
        // button is pressed.
        container->forceCloseChildren(nullptr);
        auto b = button(c.attributes);
        to->answer = c.targetAllows;
        // Cleared after the button is built, so that only messages caused by the press are
        // compared.
        log.clear();
        press(b);
        EXPECT_EQ(b->panel() != nullptr, c.opens);
        std::vector<std::string> told;
        for (const auto& line : log)
            if (line.rfind("target:", 0) == 0) told.push_back(line);
        EXPECT_EQ(told, c.told);
        b->removeFromSuperview();
    }
}

TEST_F(PanelButtonTest, ADisabledButtonIsDimmedAndDoesNothing) {
    auto b = button("panelModuleID='tools'");
    b->set_enabled(false);
    b->refreshGraphics();
    EXPECT_EQ(b->get_themeData().get("clip").asObject<aeris::MovieClip>()->alpha(), 0.3);
    press(b);
    EXPECT_FALSE(b->panel());
    // The press must not leave a highlight or selected background behind either.
    EXPECT_EQ(shownBack(b), "back");
}

TEST_F(PanelButtonTest, IconsFitAndInvert) {
    auto b = button("panelModuleID='tools'");
    b->setIcon("wideIcon", "downscale");
    auto icon = b->get_icon();
    ASSERT_TRUE(icon);
    // Downscaling fits the icon to 90% of the button: 0.9 * 44 = 39.6 pixels of its 400, a scale
    // of 0.099.
    EXPECT_DOUBLE_EQ(icon->scaleX(), 0.9 * 44 / 400);
    // Positions are whole pixels with the fraction dropped: 2.2 becomes 2, and 20.812 becomes 20
    // where rounding would give 21.
    EXPECT_EQ(icon->x(), 2);   // (44 - 39.6) / 2
    EXPECT_EQ(icon->y(), 20);  // (44 - 2.376) / 2
    b->setIcon("wideIcon", "", true, 0.5);
    // An explicit scale is taken as it is, even though half of 400 pixels is far wider than the
    // button.
    EXPECT_EQ(b->get_icon()->scaleX(), 0.5);
    EXPECT_NE(b->get_icon(), icon) << "a new icon replaces the old";
    EXPECT_FALSE(icon->parent());

    // With invertIcon the icon is inverted exactly while the panel is closed.
    b->set_invertIcon(true);
    b->refreshGraphics();
    EXPECT_EQ(b->get_icon()->blendMode(), aeris::BlendMode::INVERT);
    press(b);
    EXPECT_EQ(b->get_icon()->blendMode(), aeris::BlendMode::NORMAL);
}

TEST_F(PanelButtonTest, TheAnchorFollowsThePositionMode) {
    struct Case {
        int mode;
        double x, y;
    };
    // Anchors are in the button's own coordinates. The float modes listed use the middle of a
    // side, the others a corner. These corners hold for a button in the upper left of its
    // superview, as at (100, 200).
    const Case cases[] = {
        {M::POSITION_MODE_FLOAT_TOP, 22, 0},  {M::POSITION_MODE_FLOAT_BOTTOM, 22, 44},
        {M::POSITION_MODE_FLOAT_LEFT, 0, 22}, {M::POSITION_MODE_FLOAT_DOWNRIGHT, 44, 22},
        {M::POSITION_MODE_RIGHT, 0, 0},       {M::POSITION_MODE_TOP, 0, 44},
        {M::POSITION_MODE_TOPLEFT, 0, 44},    {M::POSITION_MODE_TOPRIGHT, 44, 44},
        {M::POSITION_MODE_CENTER, 44, 0},
    };
    auto b = button("");
    for (const auto& c : cases) {
        b->set_positionMode(c.mode);
        EXPECT_EQ(b->anchor().x, c.x) << c.mode;
        EXPECT_EQ(b->anchor().y, c.y) << c.mode;
    }
    // In the lower half / right half of the superview the side anchors turn.
    b->moveTo(800, 500);
    b->set_positionMode(M::POSITION_MODE_RIGHT);
    // At (100, 200) the same mode gave y = 0; now the lower corner is used.
    EXPECT_EQ(b->anchor().y, 44);
    b->set_positionMode(M::POSITION_MODE_TOP);
    EXPECT_EQ(b->anchor().x, 44);
}

}  // namespace
}  // namespace ui::test
