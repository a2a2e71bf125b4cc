// The tutorial engine and its step bar: the step file's rules, the close analytics, the
// picture frame and tip bubble formulas, the bar's button ranges; then a tutorial run
// over the application's content view by presses on its bar, with its tips beside their
// targets, its picture, and closing with both page names recorded.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/XMLList.h"
#include "aeris/text/TextField.h"
#include "app/ShellTestSupport.h"
#include "cmf/QKCMFSymbols.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/view/NEBText.h"
#include "support/LoopPump.h"
#include "tutorial/QKTutorial.h"
#include "tutorial/QKTutorialHost.h"
#include "tutorial/QKTutorialInfo.h"
#include "tutorial/QKTutorialView.h"

namespace app::test {
namespace {

using tutorial::QKTutorial;
using tutorial::QKTutorialView;

// Checks the tutorial engine at two levels. The static functions of QKTutorial and QKTutorialView
// are first called directly with numbers and XML; TutorialRunTest then builds a ShellWorld
// application, places two target views and drives a real run through start() and tap(). The same
// results meet at both levels: the progress width 384, the picture at (397, 319) and the page
// names at step 3 of 5 are asserted once as a formula and once on a running tutorial. Step changes
// take loop time, so start() and tap() advance the loop before a result is read.
class TutorialStepsTest : public ::testing::Test {
protected:
    // The body runs after loop and classState are constructed, so the locale is created inside
    // both scopes. Members are destroyed in reverse order, so the class state scope ends before
    // the loop scope.
    TutorialStepsTest() : loop(aeris::MainLoop::createVirtual()) { neb::NEBObject::create<neb::NEBLocale>(); }
    aeris::MainLoop::Scope loop;
    aeris::ClassState::Scope classState;
};

// The children's element names differ on purpose: a step is made from each child in order,
// whatever its name. The first step carries both img and tipid, and the picture wins.
TEST_F(TutorialStepsTest, TheStepFileIsReadAsTheEngineSays) {
    const aeris::XML xml = aeris::XML::parse(
        "<steps><a text='One' img='p.png' imgtext='Caption' tipid='ignored'/>"
        "<b text='Two' tipid='toolButton' tiptext='Here' showinfo='false'/>"
        "<c showinfo='yes'/><d showinfo='true'/><e/></steps>");
    const auto steps = QKTutorial::readSteps(xml, "B/");
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].imageURL, "B/p.png");
    EXPECT_EQ(steps[0].imageText, "Caption");
    EXPECT_EQ(steps[0].tipID, "") << "a picture step has no tip";
    EXPECT_EQ(steps[1].tipID, "toolButton");
    EXPECT_EQ(steps[1].tipText, "Here");
    EXPECT_EQ(steps[1].imageURL, "");
    // A missing showinfo counts as true, while a value that is present has to be exactly 'true'.
    // So 'false' and 'yes' both keep the tip closed, and the first and last steps, which have no
    // showinfo, open it.
    const bool opens[] = {true, false, false, true, true};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(steps[i].index, i);
        EXPECT_EQ(steps[i].defaultShowTip, opens[i]) << i;
    }
}

// The step index counts from 0 and the recorded page from 1, so index 2 gives "step 3". The index
// -1, for no step yet, gives "step 0" by the same sum. The first name carries the tutorial's id
// and the second its metrion id.
TEST_F(TutorialStepsTest, ClosingRecordsWhereTheTutorialEnded) {
    const auto third = QKTutorial::closePageNames("layers", "tutorial-layers", 2, 5);
    EXPECT_EQ(third.first, "Close Tutorial: layers: at step 3 of 5");
    EXPECT_EQ(third.second, "End Tutorial: tutorial-layers: at step 3 of 5");
    EXPECT_EQ(QKTutorial::closePageNames("layers", "m", -1, 5).first, "Close Tutorial: layers: at step 0 of 5")
        << "closed before any step";
}

TEST_F(TutorialStepsTest, PictureFrameAndTipBubbleFollowTheirMeasures) {
    // The back is 30 larger than the picture in both directions, 200 x 100 giving 230 x 130, and
    // it is the back that is centred: (1024 - 230) / 2 = 397 and (768 - 130) / 2 = 319. The last
    // argument is 0, as for a picture without a caption.
    const auto frame = QKTutorial::layoutImage(1024, 768, 200, 100, 0);
    EXPECT_EQ(frame.x, 397);
    EXPECT_EQ(frame.y, 319);
    EXPECT_EQ(frame.backWidth, 230);
    EXPECT_EQ(frame.backHeight, 130);
    // A text measured 400 wide: tw = 404.
    const auto wide = QKTutorial::measureTip(404, 18, false);
    EXPECT_EQ(wide.textWidth, 405);
    EXPECT_EQ(wide.headerWidth, 345);
    EXPECT_EQ(wide.width, 434);
    // The centred form, used for a tip without a target, leaves textWidth testing false, where the
    // wide tip above gets 405. Its text starts at (60, 65) inside the bubble.
    const auto centred = QKTutorial::measureTip(100, 18, true);
    EXPECT_EQ(centred.width, 185);
    EXPECT_EQ(centred.height, 113);
    EXPECT_FALSE(centred.textWidth);
    EXPECT_EQ(centred.text.x, 60);
    EXPECT_EQ(centred.text.y, 65);
}

TEST(TutorialBarTest, ATouchsXPicksTheButton) {
    // The bar's buttons start at an arbitrary x, so the cases give offsets from it. This shows
    // that the choice depends on the distance from bx: the offset 45 is asked as x = 845.
    const double bx = 800;
    struct Case {
        const char* name;
        double dx;
        int index, count;
        bool canClose;
        int mode;
    };
    // The two ends of the run are not alike: previous is dead on index 0, but next stays live on
    // the last index, 4 of 5, because there it asks to end the tutorial. That is why next on the
    // last step goes dead together with close when closing is not allowed.
    const Case cases[] = {
        {"previous on the first step", 20, 0, 5, true, QKTutorialView::TRACK_MODE_NONE},
        {"previous later", 20, 2, 5, true, QKTutorialView::TRACK_MODE_BUTTON_PREV},
        {"the shared edge goes to the tip button", 45, 2, 5, true, QKTutorialView::TRACK_MODE_BUTTON_CURRENT},
        {"next on the last step", 120, 4, 5, true, QKTutorialView::TRACK_MODE_BUTTON_NEXT},
        {"next on the last step, close inactive", 120, 4, 5, false, QKTutorialView::TRACK_MODE_NONE},
        {"between next and close", 145, 2, 5, true, QKTutorialView::TRACK_MODE_NONE},
        {"close", 170, 2, 5, true, QKTutorialView::TRACK_MODE_BUTTON_CLOSE},
        {"close inactive", 170, 2, 5, false, QKTutorialView::TRACK_MODE_NONE},
        {"left of the buttons", -6, 2, 5, true, QKTutorialView::TRACK_MODE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QKTutorialView::buttonAt(bx + c.dx, bx, c.index, c.count, c.canClose), c.mode);
    }
    // The step at index 2 counts as reached: (2 + 1) / 8 of 1024 is 384.
    EXPECT_EQ(QKTutorialView::progressWidth(2, 8, 1024), 384);
}

// Takes a path relative to the resource folder. A file that cannot be opened adds nothing to the
// stream, so the parser then gets an empty text and the failure shows up later, in what the caller
// expects of the XML.
aeris::XML readTutorialResource(const std::string& file) {
    std::ifstream in(lumora::test::sourceDir() / "resource" / file);
    std::stringstream text;
    text << in.rdbuf();
    return aeris::XML::parse(text.str());
}

class TutorialRunTest : public ShellWorld {
protected:
    // Order matters here: symbols and resources are in place before the application runs, and the
    // target views are added afterwards to the content view that the run will cover.
    TutorialRunTest() {
        cmf::QKCMFSymbols::define();
        neb::NEBResource::loadResource(readTutorialResource("ui/artwork-media.xml"));
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='checkBox' className='checkBox'/></resource>"));
        // Tips name their target through this map, not by view id: a step's tipid 'target' leads
        // to the view 'targetView'. A nameid that is absent here, such as 'nothing', cannot be
        // resolved.
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><xmlResource id='tutorialidmap'><map>"
                              "<e type='view' objectid='targetView' nameid='target'/>"
                              "<e type='view' objectid='rightView' nameid='right'/></map></xmlResource></resource>"));
        // Past the start-up dialogs (both answers stored), analytics recording.
        answers().set(QKLocalAnalytics::KEY_EULA_ACCEPTED, true);
        answers().set(QKLocalAnalytics::KEY_OPT_IN, utils::QKMetrionWrapper::OPT_IN);
        app->applicationWillRun();
        target = neb::NEBObject::createWithXML<neb::NEBView>(aeris::XML::parse("<view id='targetView'/>"));
        // The target covers x 10 to 110 and y 10 to 50; the tip test counts on that bottom edge at
        // 50.
        target->moveTo(10, 10);
        target->sizeTo(100, 40);
        content->addSubview(target);
        right = neb::NEBObject::createWithXML<neb::NEBView>(aeris::XML::parse("<view id='rightView'/>"));
        // This view covers x 900 to 960, close enough to the right edge of a 1024 wide content
        // view to test that the bubble is kept inside.
        right->moveTo(900, 360);
        right->sizeTo(60, 40);
        content->addSubview(right);
    }
    // A test may end with its tutorial still open. The run is disposed here because this body
    // executes before the base class is torn down, while the application and loop that the run
    // uses still exist.
    ~TutorialRunTest() override {
        if (running && running->view()) running->dispose();
    }
    // The steps are handed over as XML, so no step file is read. The base URL still points at the
    // shipped layers folder, which lets a step name a picture there by its bare file name.
    void start(const std::string& steps) {
        info = neb::NEBObject::create<tutorial::QKTutorialInfo>();
        info->setup(aeris::XML::parse("<t id='run' metrionId='tutorial-run' baseurl='file://" +
                                      (lumora::test::sourceDir() / "resource/tutorials/layers/").string() + "'/>"));
        running = QKTutorial::createTutorial(*info, aeris::XML::parse(steps));
        ASSERT_TRUE(running);
        QKTutorial::showTutorial(running);
        settle();
        loop->advance(700);  // the first step's change
    }
    std::shared_ptr<QKTutorialView> bar() { return running->view(); }
    // A tap on the bar at bx + dx.
    void tap(double dx) {
        auto view = bar();
        // buttonsX() is asked anew for each tap, so the offsets used by the tests hold wherever
        // the bar puts its buttons. Tracking starts and ends at the same point, which makes the
        // gesture a tap without a drag.
        const aeris::Point at(view->buttonsX() + dx, 30);
        view->startMouseTracking(at, nullptr);
        view->endMouseTracking(at, at, at, nullptr);
        loop->advance(700);
        settle();
    }
    // The name must be that of a TextField in the bar's clip, since the result of the cast is used
    // directly.
    std::string field(const char* name) {
        return std::dynamic_pointer_cast<aeris::TextField>(bar()->clip()->getChildByName(name))->text();
    }
    // Gives -1 when there is no current step, the same value that closePageNames turns into "step
    // 0".
    int stepIndex() { return running->currentStep() ? running->currentStep()->index : -1; }
    // Answers an empty string when no panel is up or the name is not a NEBText, so a missing panel
    // shows as a failed comparison of texts.
    std::string panelText(const char* name) {
        auto panel = topPanel();
        auto text = panel ? panel->get_refDispatcher()->get_objects().get(name).asObject<neb::NEBText>() : nullptr;
        return text ? text->get_text() : "";
    }

    std::shared_ptr<tutorial::QKTutorialInfo> info;
    std::shared_ptr<QKTutorial> running;
    std::shared_ptr<neb::NEBView> target, right;
};

// Texts are numbered from 1, so "Step text 1" belongs to index 0. With showinfo='false' the steps
// open no tip of their own.
std::string steps(int count) {
    std::string xml = "<t>";
    for (int i = 1; i <= count; ++i) xml += "<s text='Step text " + std::to_string(i) + "' showinfo='false'/>";
    return xml + "</t>";
}

TEST_F(TutorialRunTest, TheBarShowsEachStepAndItsProgress) {
    start(steps(8));
    ASSERT_EQ(stepIndex(), 0);
    EXPECT_EQ(field("stepText"), "Step 1");
    EXPECT_EQ(field("text"), "Step text 1");
    tap(20);  // previous on the first step
    EXPECT_EQ(stepIndex(), 0);
    // Two presses on next go from index 0 to index 2, shown as "Step 3"; the earlier press on
    // previous had no effect to make up for.
    tap(120);
    tap(120);
    EXPECT_EQ(stepIndex(), 2);
    EXPECT_EQ(field("stepText"), "Step 3");
    EXPECT_EQ(bar()->clip()->getChildByName("progress")->width(), 384) << "3 of 8 on a bar 1024 wide";
    tap(20);
    EXPECT_EQ(stepIndex(), 1);
}

// Close at step 3 of 5: the panel asks, OK records both page names and ends the run.
TEST_F(TutorialRunTest, ClosingAtTheThirdOfFiveStepsRecordsBothPageNames) {
    start(steps(5));
    tap(120);
    tap(120);
    tap(170);
    // topPanelId() stays empty even with the close panel up, so the test recognises the panel by
    // closePanel() and its title.
    EXPECT_EQ(topPanelId(), "");
    ASSERT_TRUE(running->closePanel());
    EXPECT_EQ(panelText("titleText"), "Close Tutorial");
    press("tutorialCloseCancel");
    EXPECT_FALSE(running->closePanel());
    EXPECT_EQ(stepIndex(), 2) << "Cancel goes on";
    tap(170);
    ASSERT_TRUE(running->closePanel());
    press("tutorialCloseOK");
    settle();
    EXPECT_FALSE(running->closePanel());
    const auto& pages = client->pages;
    // Other pages may be recorded before the close, so the last two are compared. The size is
    // checked first because size() - 2 is unsigned and would wrap around on a shorter list.
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(pages[pages.size() - 2], "Close Tutorial: run: at step 3 of 5");
    EXPECT_EQ(pages.back(), "End Tutorial: tutorial-run: at step 3 of 5");
    EXPECT_FALSE(bar()->get_superview()) << "the bar is gone";
    EXPECT_FALSE(QKTutorial::currentTutorial());
}

// The close panel's box decides whether the tutorial's document is kept: the application
// hears the choice once the run has ended.
TEST_F(TutorialRunTest, TheCloseBoxTellsTheApplicationWhetherToSaveTheDocument) {
    auto& host = tutorial::QKTutorialHost::hooks();
    // The hooks object is shared beyond this test, so the previous callback is kept and put back
    // at the end.
    const auto kept = host.tutorialClosed;
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked);
        std::vector<bool> heard;
        // The callback writes into the vector of the current pass, so each pass installs its own
        // before starting a run.
        host.tutorialClosed = [&heard](bool save) { heard.push_back(save); };
        start(steps(3));
        tap(170);
        ASSERT_TRUE(running->closePanel());
        auto box = std::dynamic_pointer_cast<neb::NEBButton>(topPanel()->get_view()->findViewByID("tutorialCloseSave"));
        ASSERT_TRUE(box);
        box->set_selected(ticked);
        EXPECT_TRUE(heard.empty()) << "nothing before the answer";
        press("tutorialCloseOK");
        settle();
        // Comparing with a vector of one element checks both the value and that the callback was
        // heard exactly once.
        EXPECT_EQ(heard, std::vector<bool>{ticked});
        // The finished run is dropped so that the next pass, and the fixture's destructor after
        // the last one, do not deal with it again.
        running = nullptr;
    }
    host.tutorialClosed = kept;
}

TEST_F(TutorialRunTest, NextOnTheLastStepAsksToEndTheTutorial) {
    start(steps(2));
    tap(120);
    // The first press reaches index 1, the last of two steps; the second has no step to go to and
    // opens the panel. Its title differs from the one the close button gives.
    tap(120);
    ASSERT_TRUE(running->closePanel());
    EXPECT_EQ(panelText("titleText"), "Tutorial Completed");
    // Cancel leaves the tutorial running, so the destructor disposes of it.
    press("tutorialCloseCancel");
}

// Tips stand beside the view they name, the arrow's tip at the view's edge; a name that
// does not resolve says so, centred.
TEST_F(TutorialRunTest, ATipPointsAtItsTargetAndAnUnknownOneIsCentred) {
    start(
        "<t><s text='a' tipid='target' tiptext='Top left'/><s text='b' tipid='right' tiptext='At the right'/>"
        "<s text='c' tipid='nothing' tiptext='Lost'/></t>");
    ASSERT_TRUE(running->tipVisible());
    // The clip and its arrow are fetched once and read again at later steps: the engine reuses the
    // same tip clip for the whole run.
    auto tip = running->tipClip();
    auto arrow = tip->getChildByName("arrow");
    // Below the top-left target: the arrow stands just under its bottom edge (y 50).
    EXPECT_TRUE(arrow->visible());
    const aeris::Point a = tip->localToGlobal({arrow->x(), arrow->y()});
    // The tip and the target have different parents, so the arrow goes through global coordinates
    // and the content view's origin is subtracted. The expected 55 lies 5 below the target's
    // bottom edge at 50.
    const aeris::Point origin = content->get_displayObject()->localToGlobal({0, 0});
    EXPECT_NEAR(a.y - origin.y, 55, 1);
    EXPECT_GE(tip->y(), 50) << "the bubble below its target";

    tap(120);
    ASSERT_TRUE(running->tipVisible());
    // The target at the right edge: the bubble stays inside the content view.
    EXPECT_LE(tip->x() + tip->getChildByName("core")->width() - 10, 1024 - 10 + 1);

    tap(120);
    auto text = std::dynamic_pointer_cast<aeris::TextField>(tip->getChildByName("text"));
    EXPECT_NE(text->text().find("out of sync"), std::string::npos);
    EXPECT_FALSE(arrow->visible());
    tap(45);  // the tip button hides it
    EXPECT_FALSE(running->tipVisible());
}

// A picture of 200 x 100 without a caption stands at (397, 319) of a 1024 x 768 view.
TEST_F(TutorialRunTest, APictureStepShowsItsFramedPicture) {
    start("<t><s text='p' img='stack.png'/></t>");
    // The picture loads on its own time, so the loop is pumped until the clip is visible or the
    // limit is reached; the assertion that follows tells the two apart.
    lumora::test::pumpUntil(
        *loop.operator->(), [&] { return running->imageClip()->visible(); }, 10000);
    ASSERT_TRUE(running->imageClip()->visible());
    EXPECT_EQ(running->imageClip()->x(), 397);
    EXPECT_EQ(running->imageClip()->y(), 319);
    EXPECT_FALSE(running->imageClip()->getChildByName("text")->visible());
}

}  // namespace
}  // namespace app::test

namespace app::test {
namespace {

// A catalogue entry that cannot be opened (no entry, a step file that cannot be read)
// gives an alert and opens no document; the pages of the attempt are still recorded.
TEST_F(TutorialRunTest, AnEntryThatCannotBeOpenedGivesAnAlertAndNoDocument) {
    // Alerts open under no reference id: the module's id.
    auto alertUp = [&] { return topPanel() && topPanel()->get_id() == "alertPanelModule"; };
    app->openTutorial(nullptr);
    EXPECT_TRUE(alertUp());
    // The alert has to be dismissed before the second attempt, because the wait below ends as soon
    // as the panel stack is not empty.
    press("alertOkButton");

    auto missing = neb::NEBObject::create<tutorial::QKTutorialInfo>();
    missing->setup(
        aeris::XML::parse("<t id='gone' metrionId='m-gone' baseurl='file:///nonexistent/' tutorial='s.xml'/>"));
    // Clearing the pages here lets the test compare the whole list with what this attempt records:
    // the opening under the id and the start under the metrion id.
    client->pages.clear();
    app->openTutorial(missing);
    lumora::test::pumpUntil(
        *loop.operator->(), [&] { return !screen->get_panelStack().empty(); }, 10000);
    EXPECT_TRUE(alertUp());
    EXPECT_FALSE(app->get_model());
    EXPECT_FALSE(app->get_tutorial());
    EXPECT_EQ(client->pages, (std::vector<std::string>{"Open Tutorial: gone", "Start Tutorial: m-gone"}));
    press("alertOkButton");
}

// The shipped catalogue: three tutorials whose step files the engine reads.
TEST_F(TutorialRunTest, TheShippedCatalogueNamesReadableStepFiles) {
    neb::NEBResource::loadResource(readTutorialResource("ui/tutorials.xml"));
    // The list of infos is static. Resetting it before the setup makes the count of 3 depend on
    // the catalogue just loaded.
    tutorial::QKTutorialInfo::resetForTesting();
    tutorial::QKTutorialInfo::setupTutorialInfos();
    ASSERT_EQ(tutorial::QKTutorialInfo::infos().size(), 3u);
    for (const auto& entry : tutorial::QKTutorialInfo::infos()) {
        SCOPED_TRACE(entry->get_id());
        const std::string prefix = "app:/";
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        ASSERT_EQ(entry->tutorialURL().rfind(prefix, 0), 0u) << "runs offline";
        // The URL is mapped to the source tree and then made relative to the resource folder, as
        // readTutorialResource expects. For example, app:/resource/tutorials/layers/steps.xml
        // would be read as tutorials/layers/steps.xml.
        const auto file = lumora::test::sourceDir() / entry->tutorialURL().substr(prefix.size());
        const auto steps = QKTutorial::readSteps(
            readTutorialResource(file.lexically_relative(lumora::test::sourceDir() / "resource").string()),
            entry->baseURL());
        EXPECT_GE(steps.size(), 5u);
        // This rules out both ways of having no size: -1 for a missing attribute and NaN for one
        // that is no number, since NaN > 0 is false.
        EXPECT_GT(entry->documentWidth(), 0);
    }
}

}  // namespace
}  // namespace app::test
