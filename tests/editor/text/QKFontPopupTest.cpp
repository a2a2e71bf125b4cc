// The font popup: its picture fitted and centred, the panel it opens beside itself and
// closes again, its faces, and the tap it reports when it opens nothing.
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Graphics.h"
#include "editor/text/QKFontPopup.h"
#include "ui/PanelTestSupport.h"

namespace {

using editor::text::QKFontPopup;
using M = ui::QKBasePanelModule;

// Sets up the panel id that popup() uses by default, so a test has merely to place a popup and tap
// it. Tests that need a popup opening nothing pass an empty id instead.
class QKFontPopupTest : public ui::test::PanelWorld {
protected:
    QKFontPopupTest() {
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='numberField' className='numberField'/></resource>"));
        definePanel("fontList", 200, 300);
    }
    // The popup is 200 by 40 at (x, 100) inside mainView; the positions expected in the tests
    // follow from these numbers.
    std::shared_ptr<QKFontPopup> popup(double x, const std::string& panel = "fontList", int mode = 1) {
        auto p = neb::NEBObject::create<QKFontPopup>();
        p->set_id("fontListPopper");
        p->set_panelModuleID(panel);
        p->set_positionMode(mode);
        p->set_containerView(container);
        p->set_target(to);
        mainView->addSubview(p);
        p->sizeTo(200, 40);
        p->moveTo(x, 100);
        return p;
    }
    static std::shared_ptr<aeris::Sprite> square(double side) {
        auto s = std::make_shared<aeris::Sprite>();
        s->graphics().beginFill(0x336699);
        s->graphics().drawRect(0, 0, side, side);
        s->graphics().endFill();
        return s;
    }
    // Press and release at the same point inside the popup, in that order, which makes a tap
    // rather than a drag.
    static void tap(const std::shared_ptr<QKFontPopup>& p) {
        p->startMouseTracking({10, 10}, nullptr);
        p->endMouseTracking({10, 10}, {10, 10}, {10, 10}, nullptr);
    }
    // Joins the names of the visible faces, so two showing at once read as "hilite+focus" and fail
    // a comparison with either one; no face showing gives "".
    static std::string shownFace(const std::shared_ptr<QKFontPopup>& p) {
        auto clip = p->get_themeData().get("clip").asObject<aeris::MovieClip>();
        std::string shown;
        for (const char* name : {"hilite", "disabled", "focus"})
            if (clip->getChildByName(name)->visible()) shown += shown.empty() ? name : std::string("+") + name;
        return shown;
    }
    // Its log entries start with "tool:". The initialiser runs after the PanelWorld base is built,
    // so target() can be called here.
    std::shared_ptr<ui::test::LogTarget> to = target("tool");
};

// The popup is 200 by 40 and the square 100. "downscale" fits it to 36 high, leaving 2 above and
// below: (200 - 36) / 2 = 82. "scale" takes the given 0.5, so y is (40 - 50) / 2 = -5. With no
// mode the given scale is ignored and the picture overhangs: (40 - 100) / 2 = -30.
TEST_F(QKFontPopupTest, PicturesAreFittedAndCentred) {
    auto p = popup(100);
    struct Case {
        const char* mode;
        double scale, expectedScale, x, y;
    } cases[] = {
        {"downscale", 1, 0.36, 82, 2},
        {"scale", 0.5, 0.5, 75, -5},
        {"", 0.5, 1, 50, -30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new square each time, as the scale and position are set on the picture itself.
        auto picture = square(100);
        p->setIconDisplayObject(picture, c.mode, true, c.scale);
        EXPECT_DOUBLE_EQ(picture->scaleX(), c.expectedScale);
        EXPECT_DOUBLE_EQ(picture->x(), c.x);
        EXPECT_DOUBLE_EQ(picture->y(), c.y);
        EXPECT_EQ(p->picture(), picture);
    }
    // Held here so that the picture outlives its removal and can be asked for its parent.
    auto last = p->picture();
    p->setIcon("");
    EXPECT_FALSE(p->picture());
    EXPECT_FALSE(last->parent());  // taken off the popup
}

TEST_F(QKFontPopupTest, ATapOpensTheFontListBesideItAndItsCloseIsHeard) {
    auto p = popup(100);
    EXPECT_EQ(shownFace(p), "hilite");
    tap(p);
    ASSERT_TRUE(p->panel());
    EXPECT_EQ(p->panel()->get_refID(), "fontListPopper");
    // The popup's right edge, 100 + 200, at its own top.
    EXPECT_EQ(p->get_panelPosition().x, 300);  // (w, 0) for the left mode
    EXPECT_EQ(p->get_panelPosition().y, 100);
    EXPECT_EQ(shownFace(p), "focus");
    // A second tap on an open popup closes the panel; settle() comes before the checks so that the
    // closing has finished.
    tap(p);
    settle();
    EXPECT_FALSE(p->panel());
    EXPECT_EQ(shownFace(p), "hilite");
    p->set_enabled(false);
    p->refreshGraphics();
    EXPECT_EQ(shownFace(p), "disabled");
    // Disabled, the popup keeps its panel shut even when the tap is delivered to it directly.
    tap(p);
    EXPECT_FALSE(p->panel());
}

TEST_F(QKFontPopupTest, TheTopModeAnchorsByTheHalfOfTheSuperviewItSitsIn) {
    // At 100 the anchor is the popup's left edge; at 700 it is the right edge, 700 + 200 = 900.
    // Both lie on the bottom edge, 100 + 40 = 140.
    for (auto [x, anchorX] : {std::pair{100.0, 100.0}, std::pair{700.0, 900.0}}) {
        auto p = popup(x, "fontList", M::POSITION_MODE_TOP);
        tap(p);
        EXPECT_EQ(p->get_panelPosition().x, anchorX) << x;
        EXPECT_EQ(p->get_panelPosition().y, 140) << x;
        // Closed before the next round, so the second popup opens with no panel left from the
        // first.
        p->closeChildrens();
        settle();
    }
}

TEST_F(QKFontPopupTest, ATapThatOpensNothingGoesToTheTarget) {
    auto p = popup(100, "");
    tap(p);
    EXPECT_FALSE(p->panel());
    // Compares the whole log, so a repeated report would fail as well as a missing one.
    EXPECT_EQ(log, (ui::test::Log{"tool:basePanelButtonClick"}));
}

}  // namespace
