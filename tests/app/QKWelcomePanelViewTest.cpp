// The welcome panel: its layout for the stage, the buttons' press areas (one answer for
// the panel's life), the slide-out with the gallery's coach marks, and the mended starts
// (a press before set-up, the slide-in's end).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ShellTestSupport.h"
#include "aeris/artwork/MovieClip.h"
#include "app/QKWelcomePanelView.h"
#include "cmf/QKCMFSymbols.h"
#include "gallery/QKGallery.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "tutorial/QKCoachMarkView.h"
#include "ui/QKMediaHostInterfaces.h"

namespace app::test {
namespace {

TEST(WelcomeLayoutTest, ThePageFollowsTheStage) {
    struct Case {
        const char* name;
        double W, H, bw, bh;
        double backWidth, backHeight, backX, scale, button1X, button2X, buttonY;
    };
    // The two buttons and a gap of 20 are centred as one group, and the gap does not grow with the
    // scale. For 2048 the scale is 2048 / 1024 = 2, so the buttons are 800 wide: (2048 - 800 - 20
    // - 800) / 2 = 214, and 214 + 800 + 20 = 1034. The height follows the same way, (1536 - 600) /
    // 2 = 468. The background is centred too, so it starts at a negative x when it is wider than
    // the stage: (1280 - 2560) / 2 = -640.
    const Case cases[] = {
        {"1024 x 768", 1024, 768, 400, 300, 1280, 800, -128, 1, 102, 522, 234},
        {"2048 x 1536: twice the buttons", 2048, 1536, 400, 300, 2560, 1600, -256, 2, 214, 1034, 468},
        {"800 high: the small background", 1280, 800, 400, 300, 1280, 800, 0, 1.25, 130, 650, 212.5},
        {"801 high: the large one", 1280, 801, 400, 300, 2560, 1600, -640, 1.25, 130, 650, 213},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = QKWelcomeLayout::compute(c.W, c.H, c.bw, c.bh);
        EXPECT_EQ(layout.backWidth, c.backWidth);
        EXPECT_EQ(layout.backHeight, c.backHeight);
        EXPECT_EQ(layout.backX, c.backX);
        EXPECT_EQ(layout.buttonScale, c.scale);
        EXPECT_EQ(layout.button1X, c.button1X);
        EXPECT_EQ(layout.button2X, c.button2X);
        EXPECT_EQ(layout.buttonY, c.buttonY);
    }
}

// Records what the welcome panel sends the gallery.
class HeardGallery : public gallery::QKGallery {
public:
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        // The message stops here and is not passed to the base class, so a press in a test starts
        // nothing in a real gallery.
        heard.push_back(message->get_selector());
        return true;
    }
    std::vector<std::string> heard;
};

// It never moves or finishes by itself. A slide stays open until the test sets a state on `done`
// and sends it, which lets a test look at the panel in the middle of a slide.
class FakeSlide : public neb::NEBDisplayObject3D, public ui::QKPanelTransitionSpriteInterface {
public:
    void beginTransitionAs(int kind, const std::shared_ptr<neb::NEBStateMessage>& message) override {
        kinds.push_back(kind);
        done = message;
    }
    std::vector<int> kinds;
    std::shared_ptr<neb::NEBStateMessage> done;
};

// Reads the program's own resource file from the source tree, so a change to that file reaches
// these tests.
aeris::XML readWelcomeResource(const std::string& file) {
    std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / file);
    std::stringstream text;
    text << in.rdbuf();
    return aeris::XML::parse(text.str());
}

class WelcomePanelTest : public ShellWorld {
protected:
    WelcomePanelTest() {
        cmf::QKCMFSymbols::define();
        neb::NEBResource::loadResource(readWelcomeResource("artwork-media.xml"));
        neb::NEBResource::loadResource(readWelcomeResource("tutorials.xml"));
        tutorial::QKCoachMarkView::setupCoachMarks();
        gallery = neb::NEBObject::create<HeardGallery>();
        // Set before a test shows the panel, so that the recorder is the gallery the application
        // knows.
        app->set_gallery(gallery);
        auto& hooks = ui::QKMediaHostServices::hooks();
        hooks.galleryCanvasRoot = [this] { return root; };
        // Each call adds a new slide, so the size of `slides` counts the transitions asked for.
        // Both hooks capture this fixture and must not outlive it.
        hooks.createPanelTransitionSprite = [this](const std::shared_ptr<ui::QKBasePanelModule>&) {
            slides.push_back(std::make_shared<FakeSlide>());
            return slides.back();
        };
    }
    // Runs before the base class takes the application down, so `app` can still be used here. The
    // hooks go first because they point into this object; the coach marks are closed and settled
    // before the gallery is let go.
    ~WelcomePanelTest() override {
        auto& hooks = ui::QKMediaHostServices::hooks();
        hooks.galleryCanvasRoot = nullptr;
        hooks.createPanelTransitionSprite = nullptr;
        tutorial::QKCoachMarkView::closeCoachMarks(true);
        settle();
        app->set_gallery(nullptr);
    }
    // Found through the top panel's reference dispatcher. The result is null when no panel is up,
    // so callers assert it before use.
    std::shared_ptr<QKWelcomePanelView> welcome() {
        auto panel = topPanel();
        return panel ? panel->get_refDispatcher()->get_objects().get("welcomeView").asObject<QKWelcomePanelView>()
                     : nullptr;
    }
    // Starts the tracking directly at a stage point and does not end it. A test that needs the
    // release calls endMouseTracking itself.
    void pressAt(const std::shared_ptr<QKWelcomePanelView>& view, double x, double y) {
        view->startMouseTracking({x, y}, nullptr);
    }

    std::shared_ptr<HeardGallery> gallery;
    std::shared_ptr<neb::NEBDisplayObject3D> root = std::make_shared<neb::NEBDisplayObject3D>();
    std::vector<std::shared_ptr<FakeSlide>> slides;
};

// The artwork's buttons are 400 x 120 at this stage's 1024 x 768: "Begin a Tutorial" at
// (102, 324), "Begin a Project" at (522, 324).
TEST_F(WelcomePanelTest, AButtonAnswersOnceAndOnlyInsideItsRectangle) {
    app->showWelcomePanel(true);
    auto view = welcome();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->get_isSetup());
    ASSERT_TRUE(view->get_tutorialButtonRect());
    const aeris::Rectangle tutorials = *view->get_tutorialButtonRect();
    const aeris::Rectangle project = *view->get_projectButtonRect();
    // Within the outline's half pixel.
    EXPECT_NEAR(tutorials.x, 102, 1);
    // The buttons are centred in the height: (768 - 120) / 2 = 324.
    EXPECT_NEAR(tutorials.y, 324, 1);
    EXPECT_NEAR(project.x, 522, 1);
    EXPECT_EQ(view->get_module()->get_positionMode(), 12);

    pressAt(view, project.x + project.width, project.y + 5);  // the right edge: outside
    pressAt(view, project.x + 5, project.y + project.height);  // the bottom edge
    pressAt(view, 20, 20);
    // Misses must not use up the panel's one answer, or the press on the corner below would be
    // ignored.
    EXPECT_TRUE(gallery->heard.empty());
    EXPECT_FALSE(view->get_buttonTapped());
    pressAt(view, tutorials.x, tutorials.y);  // the top-left corner: inside
    pressAt(view, tutorials.x + 10, tutorials.y + 10);
    pressAt(view, project.x + 10, project.y + 10);
    // Three presses hit a button, yet one selector is heard: the first press takes the answer, and
    // later ones on either button are dropped.
    EXPECT_EQ(gallery->heard, std::vector<std::string>{gallery::QKGallery::SELECTOR_GO_TO_TUTORIALS});
}

// The screen walk's items are both buttons (drawn in the artwork, no views of their own)
// where a press takes them; neither takes one once one has.
TEST_F(WelcomePanelTest, BothButtonsAreDrawnItemsWhereAPressTakesThemUntilOneIsTaken) {
    EXPECT_TRUE(neb::NEBObject::create<QKWelcomePanelView>()->drawnItems().empty()) << "before set-up";
    app->showWelcomePanel(true);
    auto view = welcome();
    ASSERT_TRUE(view);
    const auto items = view->drawnItems();
    ASSERT_EQ(items.size(), 2u);
    // The order matters, as the index in this array is the one drawnItemAt and pressedItem must
    // answer with. The rectangles are copies taken before any press.
    const std::pair<const char*, aeris::Rectangle> buttons[] = {{"Begin a Tutorial", *view->get_tutorialButtonRect()},
                                                                {"Begin a Project", *view->get_projectButtonRect()}};
    for (int index = 0; index < 2; ++index) {
        const auto& [title, rect] = buttons[index];
        SCOPED_TRACE(title);
        const auto& item = items[std::size_t(index)];
        EXPECT_EQ(item.title, title);
        EXPECT_EQ(item.box, rect);
        EXPECT_TRUE(item.enabled);
        EXPECT_EQ(view->drawnItemAt({rect.x + rect.width / 2, rect.y + rect.height / 2}), index);
        EXPECT_EQ(view->drawnItemAt({rect.x + rect.width, rect.y}), -1) << "the right edge is outside";
    }
    EXPECT_EQ(view->drawnItemAt({20, 20}), -1);
    EXPECT_EQ(view->pressedItem(), -1);
    pressAt(view, buttons[1].second.x + 10, buttons[1].second.y + 10);
    EXPECT_EQ(view->pressedItem(), 1) << "the press holds the button it took";
    view->endMouseTracking({}, {}, {}, nullptr);
    EXPECT_EQ(view->pressedItem(), -1);
    // The release forgets the pressed item but not that a button was taken, so both items stay
    // disabled and a point inside the first button no longer finds it.
    for (const auto& item : view->drawnItems()) EXPECT_FALSE(item.enabled) << item.title;
    EXPECT_EQ(view->drawnItemAt({buttons[0].second.x + 10, buttons[0].second.y + 10}), -1);
}

// Needs a panel of its own, because one that has already taken a press would not send the second
// button's message.
TEST_F(WelcomePanelTest, BeginAProjectSendsItsOwnMessage) {
    app->showWelcomePanel(true);
    auto view = welcome();
    ASSERT_TRUE(view);
    const aeris::Rectangle project = *view->get_projectButtonRect();
    pressAt(view, project.x + 1, project.y + 1);
    EXPECT_EQ(gallery->heard, std::vector<std::string>{gallery::QKGallery::SELECTOR_NEW_MEDIA_FROM_WELCOME});
}

// A press before the page is built does nothing.
TEST_F(WelcomePanelTest, APressBeforeSetupDoesNothing) {
    auto view = neb::NEBObject::create<QKWelcomePanelView>();
    // Once the page is built this point lies inside "Begin a Tutorial", which spans 102 to 502
    // across and 324 to 444 down. Here the view was never shown, so there is no rectangle to hit.
    pressAt(view, 200, 380);
    EXPECT_TRUE(gallery->heard.empty());
    EXPECT_FALSE(view->get_buttonTapped());
}

// The slide-in's end does not close the panel and takes the rectangles again; closing
// slides out, shows the gallery's coach marks at once, and the panels go at the slide's
// end. A test message "closeWelcome" closes nothing.
TEST_F(WelcomePanelTest, SlidingInKeepsThePanelClosingSlidesOutThenShowsTheGallerysCoachMarks) {
    app->showWelcomePanel(false);
    auto view = welcome();
    ASSERT_TRUE(view);
    ASSERT_EQ(slides.size(), 1u);
    // The test plays the sprite's part: the state is set first, since the receiver gets this same
    // message object when it is sent.
    slides[0]->done->set_state(ui::QKPanelTransitionSpriteInterface::STATE_COMPLETE);
    slides[0]->done->send();
    EXPECT_EQ(topPanelId(), "welcomePanelModule") << "the slide-in's end keeps the panel";
    EXPECT_TRUE(view->get_tutorialButtonRect());

    auto test = std::make_shared<neb::NEBControlMessage>("closeWelcome", app, true);
    // The answer is still true although nothing is closed; the slide count shows that the message
    // had no effect.
    EXPECT_TRUE(view->controlMessage(test));
    EXPECT_EQ(slides.size(), 1u) << "a test message closes nothing";

    auto close = std::dynamic_pointer_cast<neb::NEBView>(topPanel()->get_view()->findViewByID("welcomeCloseButton"));
    ASSERT_TRUE(close) << "the layout's close button";
    press("welcomeCloseButton");
    // A failed assertion inside press() leaves only press(), so the count is asserted here before
    // slides[1] is used.
    ASSERT_EQ(slides.size(), 2u);
    EXPECT_EQ(slides[1]->kinds, std::vector<int>{ui::QKPanelTransitionSpriteInterface::TRANSITION_TO_RIGHT});
    // Looked up before the slide is completed, which proves that the coach marks do not wait for
    // the panel to go.
    auto coach = tutorial::QKCoachMarkView::currentView();
    EXPECT_TRUE(coach) << "the gallery's coach marks at once";
    EXPECT_TRUE(tutorial::QKCoachMarkView::record().has("coachMarksGallery"));
    EXPECT_EQ(topPanelId(), "welcomePanelModule") << "until the slide ends";
    slides[1]->done->set_state(ui::QKPanelTransitionSpriteInterface::STATE_COMPLETE);
    slides[1]->done->send();
    settle();
    EXPECT_TRUE(screen->get_panelStack().empty());
}

// The project screen's Intro opens the welcome panel, sliding in.
TEST_F(WelcomePanelTest, TheGallerysIntroOpensTheWelcomePanel) {
    QKApplication::installCoachMarkHooks();
    // A plain gallery is used because the recorder would swallow the message before it could open
    // anything.
    auto projects = neb::NEBObject::create<gallery::QKGallery>();
    EXPECT_TRUE(neb::NEBControlMessage::send(projects, gallery::QKGallery::SELECTOR_INTRO, projects));
    EXPECT_EQ(topPanelId(), "welcomePanelModule");
    EXPECT_EQ(slides.size(), 1u);
}

}  // namespace
}  // namespace app::test
