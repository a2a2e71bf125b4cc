// The panel frame: the background of the four bar styles, when it shows, the wipe masks
// and which module hears the container's transition notices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKHTMLView.h"

namespace ui::test {
namespace {

using ::testing::Contains;
using ::testing::Not;
using CV = QKBaseContainerView;
using M = QKBasePanelModule;

// "x,y wxh" of a rectangle.
std::string box(const aeris::Rectangle& r) {
    // Comparing rectangles as text lets a failed check print all four numbers at once.
    return num(r.x) + "," + num(r.y) + " " + num(r.width) + "x" + num(r.height);
}

// Builds single frames from markup and measures their background in the view's own coordinates.
// Tests that need the container or the message log use what PanelWorld provides.
class PanelFrameTest : public PanelWorld {
protected:
    // Runs the markup through the same object tree builder that resources use, then sizes and
    // redraws the view. `more` goes into the tag as it is, so it must be well-formed attributes.
    // The result is null when the tag does not yield a QKPanelView.
    std::shared_ptr<QKPanelView> frame(const std::string& id, double w, double h, const std::string& more = "") {
        auto view = std::dynamic_pointer_cast<QKPanelView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            "<qkpanelview id='" + id + "' width='" + num(w) + "' height='" + num(h) + "' " + more + "/>")));
        if (view) {
            view->sizeTo(w, h);
            view->refreshGraphics();
        }
        return view;
    }
    // Where the background clip lies in the view.
    static std::string backgroundBox(const std::shared_ptr<QKPanelView>& view) {
        auto clip = view->backgroundClip();
        return clip ? box(clip->getBounds(view->get_displayObject())) : "none";
    }
    // The colour in the middle of the view drawn alone.
    static std::uint32_t middleColour(const std::shared_ptr<QKPanelView>& view) {
        // The bitmap starts out pure green and opaque, so a middle pixel that nothing was drawn on
        // reads 0x00FF00 and cannot pass for a panel colour. For a 120x80 view the pixel read is
        // column 60 of row 40; the mask drops the alpha byte.
        const int w = static_cast<int>(view->get_width()), h = static_cast<int>(view->get_height());
        auto shot = std::make_shared<aeris::BitmapData>(w, h, false, 0xFF00FF00);
        shot->draw(view->get_displayObject());
        return shot->row(h / 2)[w / 2] & 0xFFFFFF;
    }
};

TEST_F(PanelFrameTest, BarStylesComeFromTheIdAndShapeTheBackground) {
    struct Case {
        const char* id;
        double w, h;
        int barType;
        std::string background;  // in the view's coordinates
    };
    // The full bar overhangs by 2 on one long side: the left when tall, the top when wide. The
    // bottom bar is 72 high and sits on the lower edge, so in a 100-high view it starts at 100 -
    // 72 = 28. The top bar is the height plus 2 but at least 82: 60 and 79 both give 82, while 100
    // gives 102.
    const std::vector<Case> cases = {
        {"toolsqkbar", 300, 500, QKPanelView::BAR_TYPE_FULL, "-2,0 302x500"},  // turned to run vertically
        {"toolsqkbar", 500, 300, QKPanelView::BAR_TYPE_FULL, "0,-2 500x302"},
        {"toolsqkbar", 400, 400, QKPanelView::BAR_TYPE_FULL, "-2,0 402x400"},  // square counts as tall
        {"statusqkbottombar", 400, 100, QKPanelView::BAR_TYPE_BOTTOM, "0,28 400x72"},
        {"titleqktopbar", 400, 60, QKPanelView::BAR_TYPE_TOP, "0,-2 400x82"},
        {"titleqktopbar", 400, 79, QKPanelView::BAR_TYPE_TOP, "0,-2 400x82"},
        {"titleqktopbar", 400, 100, QKPanelView::BAR_TYPE_TOP, "0,-2 400x102"},
        {"floating", 200, 100, QKPanelView::BAR_TYPE_NONE, "-5,-5 210x110"},  // the core, 5 beyond every side
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + num(c.w) + "x" + num(c.h));
        auto view = frame(c.id, c.w, c.h);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->get_barType(), c.barType);
        EXPECT_EQ(backgroundBox(view), c.background);
        // A redraw must place the clip afresh. If it added its offset or its turn to what is
        // already there, the box would move on this second pass.
        view->refreshGraphics();
        EXPECT_EQ(backgroundBox(view), c.background) << "a second redraw keeps it";
    }
}

TEST_F(PanelFrameTest, ABarTurnedForATallViewLiesFlatAgainWhenTheViewTurnsWide) {
    auto view = frame("toolsqkbar", 300, 500);
    // Makes sure that the clip really starts out turned; otherwise the check for rotation 0
    // further down would prove nothing.
    ASSERT_EQ(view->backgroundClip()->rotation(), -90);
    view->sizeTo(500, 300);
    view->refreshGraphics();
    EXPECT_EQ(backgroundBox(view), "0,-2 500x302");
    EXPECT_EQ(view->backgroundClip()->rotation(), 0);
    view->sizeTo(300, 500);
    view->refreshGraphics();
    EXPECT_EQ(backgroundBox(view), "-2,0 302x500");
}

TEST_F(PanelFrameTest, WhichFramesShowTheirBackground) {
    struct Case {
        const char* id;
        int mode;  // -1: no module
        bool shown;
    };
    // Either the id or the position mode is enough to hide the background: the two hud ids hide it
    // in modes where "p" shows it, and POSITION_MODE_PLAIN hides it for "p" itself.
    const std::vector<Case> cases = {
        {"p", -1, true},
        {"p", M::POSITION_MODE_FLOAT_BOTTOM, true},
        {"p", M::POSITION_MODE_CENTER, true},
        {"p", M::POSITION_MODE_PLAIN, false},
        {"hudqkplain", M::POSITION_MODE_FLOAT_BOTTOM, false},
        {"hudqknoborder", M::POSITION_MODE_CENTER, false},
        {"barqkplain", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " mode " + std::to_string(c.mode));
        auto view = frame(c.id, 120, 80);
        // Made for every case but attached only when a mode is given. It lives to the end of the
        // pass, so it is still there during the redraw that asks for its mode.
        auto module = neb::NEBObject::create<QKBasePanelModule>();
        if (c.mode >= 0) {
            module->set_positionMode(c.mode);
            view->set_module(module);
        }
        // frame() has already drawn the view once without a module, so the mode shows only after
        // this redraw.
        view->refreshGraphics();
        EXPECT_EQ(view->backgroundClip()->visible(), c.shown);
    }
    // Without a border the view is filled flat instead.
    auto flat = frame("hudqknoborder", 120, 80);
    // The flat fill covers exactly the view, without the 5 on every side that the bordered
    // background adds.
    EXPECT_EQ(box(flat->get_drawContainer()->graphics().bounds(aeris::Matrix(), false)), "0,0 120x80");
    EXPECT_EQ(middleColour(flat), QKPanelView::NO_BORDER_COLOR);
}

TEST_F(PanelFrameTest, AWhiteBackgroundIsItsOwnArtwork) {
    auto dark = frame("p", 120, 80);
    auto white = frame("w", 120, 80, "whiteBackground='true'");
    EXPECT_FALSE(dark->get_whiteBackground());
    EXPECT_TRUE(white->get_whiteBackground());
    // Both frames have the same size and no module, so the pixel under test is the same spot of
    // each artwork.
    EXPECT_EQ(middleColour(dark), 0x2B2F36u);
    EXPECT_EQ(middleColour(white), 0xF4F4F4u);
    ASSERT_TRUE(white->arrow()) << "the white frame points at its opener too";
}

TEST_F(PanelFrameTest, WipeMasksReachFiveBeyondTheThreeSidesTheWipeDoesNotCross) {
    struct Case {
        int kind;
        std::string mask;
    };
    // The side the wipe starts from stays flush with the view and the other three gain 5. For
    // TRANSITION_WIPE_RIGHT on 200x100 the mask runs from x 0 to 205 and from y -5 to 105; for
    // TRANSITION_WIPE_BOTTOM it runs from y 0 to 105 and from x -5 to 205.
    const std::vector<Case> cases = {
        {CV::TRANSITION_WIPE_RIGHT, "0,-5 205x110"}, {CV::TRANSITION_WIPE_LEFT, "-5,-5 205x110"},
        {CV::TRANSITION_WIPE_TOP, "-5,-5 210x105"},  {CV::TRANSITION_WIPE_BOTTOM, "-5,0 210x105"},
        {CV::TRANSITION_ALPHA, "0,0 200x100"},  // not a wipe: the view's own mask
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto view = frame("p", 200, 100);
        // No container takes part here, so the test supplies what the mask depends on: the mask
        // switched on and the transition kind in the view's data. Both must be set before
        // updateMask().
        view->set_hasMask(true);
        aeris::Value data = aeris::Value::map();
        data.set("transition", c.kind);
        view->set_data(data);
        view->updateMask();
        auto mask = view->get_displayObject()->mask();
        ASSERT_TRUE(mask);
        EXPECT_EQ(box(mask->getBounds(view->get_displayObject())), c.mask);
    }
}

TEST_F(PanelFrameTest, TheContainersWipeShapesTheMask) {
    definePanel("side", 200, 100);
    // A panel docked at the left wipes in to the right.
    auto panel = open("side", M::POSITION_MODE_LEFT, {0, 50});
    ASSERT_TRUE(panel);
    auto view = panel->get_view();
    // Read straight after opening and before settle(). The box expected is the one of the
    // TRANSITION_WIPE_RIGHT case above.
    auto mask = view->get_displayObject()->mask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(box(mask->getBounds(view->get_displayObject())), "0,-5 205x110");
    settle();
}

// A panel module that keeps the transition notices it hears.
class NoticeModule : public QKBasePanelModule {
public:
    // Records first and then hands the message to the base class. Swallowing it here would keep it
    // from the panel's target, which the test also checks.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        const std::string& selector = message->get_selector();
        if (selector == CV::SELECTOR_TRANSITION_STARTS || selector == CV::SELECTOR_TRANSITION_ENDED)
            heard.push_back(selector);
        return QKBasePanelModule::controlMessage(message);
    }
    std::vector<std::string> heard;
};

TEST_F(PanelFrameTest, TransitionNoticesReachTheModuleOfAPlainFrameAndOnlyTheStartOfAPageFrame) {
    // The static makes the registration run once per process, even when the test is repeated.
    static const bool defined = [] {
        neb::NEBClasses::registerClass(
            "testNoticeModule", neb::NEBClass::define<NoticeModule, QKBasePanelModule>("ui::test::NoticeModule"));
        return true;
    }();
    (void)defined;
    // Must come before the resource below, whose markup uses the newly registered class as a tag.
    neb::NEBClasses::consolidateClasses();
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><moduleResource id='plain'><testNoticeModule id='plain' view='plainView'><objects>"
        "<qkpanelview id='plainView' width='200' height='100'/></objects></testNoticeModule></moduleResource>"
        "<moduleResource id='page'><testNoticeModule id='page' view='pageView'><objects>"
        "<qkhtmlpanelview id='pageView' width='200' height='100' htmlView='pageBody'>"
        "<qkhtmlview id='pageBody' width='200' height='100'/></qkhtmlpanelview>"
        "</objects></testNoticeModule></moduleResource></resource>"));
    const std::vector<std::string> both = {CV::SELECTOR_TRANSITION_STARTS, CV::SELECTOR_TRANSITION_ENDED};
    auto t = target("t");
    for (const char* id : {"plain", "page"}) {
        SCOPED_TRACE(id);
        // Emptied for each panel, so that the notices of the first are not counted for the second.
        log.clear();
        auto panel = std::dynamic_pointer_cast<NoticeModule>(open(id, M::POSITION_MODE_CENTER, {}, nullptr, 0, t));
        ASSERT_TRUE(panel);
        settle();
        const bool page = std::string(id) == "page";
        // Compares the whole list, so a repeated notice or a swapped order fails as well.
        EXPECT_EQ(panel->heard, page ? std::vector<std::string>{CV::SELECTOR_TRANSITION_STARTS} : both);
        // The module passes them on to the panel's target.
        EXPECT_THAT(log, Contains("t:QKBaseContainerViewSelectorTransitionStarts"));
        EXPECT_EQ(std::count(log.begin(), log.end(), "t:QKBaseContainerViewSelectorTransitionEnded"), page ? 0 : 1);
    }
    // "page" was opened last, so its panel is on top of the stack.
    auto page = std::dynamic_pointer_cast<QKHTMLPanelView>(container->get_panelStack().back()->get_view());
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->get_htmlView());
    EXPECT_EQ(page->get_htmlView()->get_id(), "pageBody");
}

TEST_F(PanelFrameTest, ANoticeWithoutAModuleIsStillTaken) {
    auto view = frame("p", 200, 100);
    auto notice = std::make_shared<neb::NEBControlMessage>(CV::SELECTOR_TRANSITION_ENDED, nullptr, false);
    // The view itself answers for a transition notice when it has no module to give it to; a
    // selector it does not know is refused, as the second message shows.
    EXPECT_TRUE(view->takeMessage(notice));
    auto other = std::make_shared<neb::NEBControlMessage>("somethingElse", nullptr, false);
    EXPECT_FALSE(view->takeMessage(other));
}

TEST_F(PanelFrameTest, AViewMadeInCodeTakesTheClipOfANewBarStyle) {
    auto view = neb::NEBObject::create<QKPanelView>();
    view->sizeTo(500, 300);
    ASSERT_TRUE(view->arrow());
    // No refreshGraphics() follows, so the setter alone has to swap the clip and lay it out. The
    // bar then starts at 300 - 72 = 228.
    view->set_barType(QKPanelView::BAR_TYPE_BOTTOM);
    EXPECT_FALSE(view->arrow()) << "bars have no arrow";
    EXPECT_EQ(backgroundBox(view), "0,228 500x72");
    // One child means that the old clip was taken out and not left underneath the new one.
    EXPECT_EQ(view->get_drawContainer()->numChildren(), 1);
}

}  // namespace
}  // namespace ui::test
