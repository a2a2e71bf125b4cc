/*
 * Tests the media manager panel and the publish panel inside a panel container, with test doubles
 * for the browser, the canvas, the transition sprite and the opener. The doubles write into the
 * log of the running test, so order can be checked as well as occurrence. The opener chooses the
 * mode while the panel sets up, the panel then starts the browser, and the browser keeps the
 * message through which a test later reports a state back. Hooks, resources and the log pointer
 * are shared state: the fixture installs them anew, and panels must be closed before it goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PanelTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/display/DisplayObject.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "ui/QKMediaHostInterfaces.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "ui/QKPanelModule.h"
#include "utils/QKDebugOutput.h"

namespace ui::test {
namespace {

// Every stand-in writes to the one log of the test that runs.
Log* mediaTestLog = nullptr;
// Drops the line while no test has its log installed, so a double that is deleted after its test
// does not write into a log that is gone.
void mediaNote(const std::string& line) {
    if (mediaTestLog) mediaTestLog->push_back(line);
}

class MediaTestCanvasView : public QKCanvasViewInterface {
public:
    void enableRendering(bool enable) override { mediaNote(enable ? "canvas on" : "canvas off"); }
};

// The media browser: records what the panel asks of it and reports through the kept
// message when the test says so.
class MediaTestManager : public neb::NEBModule, public QKMediaManagerInterface {
public:
    void set_panelModule(const std::shared_ptr<QKBasePanelModule>& p) override { panel = p; }
    void set_newDocumentMode(bool mode) override { newDocumentMode = mode; }
    void set_mediaHandlerToStartWith(const std::string& type) override { startType = type; }
    // Logs the id of the view it is given, which shows that the panel passed on its content view.
    // The message is kept and not sent: it is the way back to the panel, and a test uses it later
    // through send().
    void startSetup(const std::shared_ptr<neb::NEBView>& view, const std::shared_ptr<neb::NEBStateMessage>& message,
                    int mode) override {
        mediaNote("startSetup " + view->get_id() + " " + std::to_string(mode));
        report = message;
    }
    void finishSetup() override { mediaNote("finishSetup"); }
    std::shared_ptr<QKCanvasViewInterface> get_mainView() const override { return canvas; }
    // Letting go of the report breaks the cycle between panel and browser, so that both can be
    // freed.
    void deleteModule() override {
        mediaNote("deleteModule");
        report = nullptr;
        NEBModule::deleteModule();
    }
    // Takes nothing but close requests. handlesClose decides whether the matter ends here or the
    // panel has to go on and ask its opener.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        if (message->get_selector() != QKBasePanelModule::SELECTOR_REQUEST_CLOSE) return false;
        mediaNote(handlesClose ? "source closes" : "source declines");
        return handlesClose;
    }
    // Needs startSetup() to have run, since report is null before it and again after
    // deleteModule(). The one message is used for every report, and data from an earlier call is
    // not cleared here when a later one passes none.
    bool send(const std::string& state, const aeris::Value& data = nullptr) {
        report->set_state(state);
        if (!data.isNullOrUndefined()) report->set_data(data);
        return report->send();
    }

    // Weak, because the panel keeps the browser; a strong pointer would add a second cycle that
    // deleteModule() does not break.
    std::weak_ptr<QKBasePanelModule> panel;
    bool newDocumentMode = false;
    std::string startType;
    std::shared_ptr<neb::NEBStateMessage> report;
    std::shared_ptr<MediaTestCanvasView> canvas = std::make_shared<MediaTestCanvasView>();
    bool handlesClose = false;
};

// The GPU picture of the panel: it must be in a display tree before it starts.
class MediaTestTransitionSprite : public neb::NEBDisplayObject3D, public QKPanelTransitionSpriteInterface {
public:
    // The throw makes a test fail when the panel starts the slide before it has added the sprite.
    // No slide runs here: the message waits in done until the test reports the end itself.
    void beginTransitionAs(int kind, const std::shared_ptr<neb::NEBStateMessage>& message) override {
        if (!get_parent()) throw aeris::Error("Add the sprite first to the DisplayList");
        mediaNote("slide " + std::to_string(kind));
        done = message;
    }
    std::shared_ptr<neb::NEBStateMessage> done;
};

// The opener: picks the mode and the start source when the panel says it sets up.
class MediaTestOpener : public LogTarget {
public:
    // The setup message is the moment to choose, because the browser is given mode and source only
    // after it. The choice is made before the base class logs the message, and every message is
    // passed on, so log and answer work as for any LogTarget.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (message->get_selector() == QKBasePanelModule::SELECTOR_SETUP) {
            if (auto panel = std::dynamic_pointer_cast<QKMediaManagerPanelModule>(message->get_sender())) {
                panel->enableDocumentMode(newDocumentMode);
                panel->set_mediaHandlerToStartWith(startType);
            }
        }
        return LogTarget::takeMessage(message);
    }
    bool newDocumentMode = false;
    std::string startType;
};

class MediaPanelTest : public PanelWorld {
protected:
    MediaPanelTest() {
        // A fixture is built for each test, but the class registry outlives them, so the static
        // initialiser registers the class once per process.
        static const bool defined = [] {
            neb::NEBClasses::registerClass("mediaTestManager", neb::NEBClass::define<MediaTestManager, neb::NEBModule>(
                                                                   "ui::test::MediaTestManager"));
            return true;
        }();
        (void)defined;
        neb::NEBClasses::consolidateClasses();
        mediaTestLog = &log;
        utils::QKDebugOutput::setHook([this](const std::string& t) { debug.push_back(t); });
        auto& hooks = QKMediaHostServices::hooks();
        // Set again for each test, which also undoes the test that sets this hook to null.
        hooks.galleryCanvasRoot = [this] { return galleryRoot; };
        hooks.createPanelTransitionSprite = [this](const std::shared_ptr<QKBasePanelModule>& panel) {
            mediaNote("picture of " + panel->get_id());
            // Kept so that a test can look at the sprite's parent and end its slide.
            sprite = neb::NEBObject::create<MediaTestTransitionSprite>();
            return sprite;
        };
        hooks.showCoachMarks = [](const std::string& set) { mediaNote("coach marks " + set); };
        opener = neb::NEBObject::create<MediaTestOpener>();
        opener->name = "opener";
        opener->log = &log;
        targets.push_back(opener);
        definePanel("childPanel", 100, 100);
    }
    // An open host and its browser hold each other (the browser keeps the report message)
    // until the host closes.
    ~MediaPanelTest() override {
        // Comes before the log pointer is cleared, because deleting a browser still writes a line.
        container->forceCloseChildren(nullptr);
        mediaTestLog = nullptr;
    }

    // The host's layout; `content` false leaves out the browser's view. The first layout
    // loaded under an id is the one that holds.
    void defineHost(bool content = true, const std::string& id = "mediaManagerPanelModule") {
        // The dispatcher hands the view mediaContent to the panel under the name contentView.
        // Without the objRef the view is still in the layout, but the panel is never told of it.
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><moduleResource id='" + id + "'><qkmediamanagerpanelmodule id='mediaPanel' " +
            "view='mediaPanelView' refDispatcher='mediaPanelRefs'><objects><qkpanelview id='mediaPanelView' " +
            "width='1024' height='768'><view id='mediaContent' width='1024' height='700'/></qkpanelview>" +
            "<referenceDispatcher id='mediaPanelRefs' delegate='mediaPanel'>" +
            (content ? "<objRef refId='mediaContent' refName='contentView'/>" : "") +
            "</referenceDispatcher></objects></qkmediamanagerpanelmodule></moduleResource></resource>"));
    }
    // The panel looks for its browser under the resource id mediaManager, so a test that leaves
    // this call out gets a panel with none.
    void defineBrowser() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><moduleResource id='mediaManager'><mediaTestManager id='mediaBrowser'/></moduleResource>"
            "</resource>"));
    }

    std::shared_ptr<QKMediaManagerPanelModule> openHost(bool newDocumentMode,
                                                        const std::string& id = "mediaManagerPanelModule") {
        // The opener must know its choice before openPanel(), since the setup message can reach it
        // during that call.
        opener->newDocumentMode = newDocumentMode;
        opener->startType = "camera";
        aeris::Point at;
        auto panel = std::dynamic_pointer_cast<QKMediaManagerPanelModule>(container->openPanel(
            nullptr, id, opener, QKBasePanelModule::POSITION_MODE_FULLSCREEN, &at, false, "", 0, 100));
        settle();
        return panel;
    }
    static std::shared_ptr<MediaTestManager> browser(const std::shared_ptr<QKMediaManagerPanelModule>& panel) {
        return std::dynamic_pointer_cast<MediaTestManager>(panel->get_mediaManager());
    }
    // Hands the panel the end of a transition directly, so that a test can repeat it at will and
    // need not wait for the container.
    static void transitionEnded(const std::shared_ptr<QKMediaManagerPanelModule>& panel) {
        panel->controlMessage(std::make_shared<neb::NEBControlMessage>(QKBaseContainerView::SELECTOR_TRANSITION_ENDED,
                                                                       panel->get_view(), false));
    }
    // The frame is kept under "clip" in the view's theme data. It is visible while the panel shows
    // its own frame and hidden once the browser has taken over.
    static std::shared_ptr<aeris::DisplayObject> frameArtwork(const std::shared_ptr<QKMediaManagerPanelModule>& panel) {
        return panel->get_view()->get_themeData().get("clip").asObject<aeris::DisplayObject>();
    }
    // A child panel above the host, so that closing "the panels above" shows.
    void openChild(const std::shared_ptr<QKBasePanelModule>& host) {
        aeris::Point at(100, 100);
        // A failed ASSERT leaves only this helper; the calling test goes on, already marked as
        // failed.
        ASSERT_TRUE(container->openPanel(host, "childPanel", nullptr, QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM,
                                         &at, false, "", 0, 100));
        settle();
        ASSERT_EQ(container->get_panelStack().size(), 2u);
    }
    // Gives the place of the first such line, or in.size() when there is none, which the tests
    // below compare with log.size() to show that something was not logged.
    static std::size_t indexOf(const Log& in, const std::string& line) {
        return static_cast<std::size_t>(std::find(in.begin(), in.end(), line) - in.begin());
    }

    std::shared_ptr<MediaTestOpener> opener;
    std::shared_ptr<neb::NEBDisplayObject3D> galleryRoot = neb::NEBObject::create<neb::NEBDisplayObject3D>();
    std::shared_ptr<MediaTestTransitionSprite> sprite;
    std::vector<std::string> debug;
};

TEST_F(MediaPanelTest, OpeningStartsTheBrowserDarkAndTheFirstEndFinishesItOnce) {
    for (bool newDocument : {true, false}) {
        defineHost();
        defineBrowser();
        log.clear();
        auto panel = openHost(newDocument);
        ASSERT_TRUE(panel);
        auto b = browser(panel);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->panel.lock(), panel);
        EXPECT_EQ(b->newDocumentMode, newDocument) << "the mode the opener chose while the panel set up";
        EXPECT_EQ(b->startType, "camera");
        // A dontClose panel asks through its control message when the back key wants it closed,
        // which the test of close requests relies on.
        EXPECT_TRUE(panel->get_dontClose());
        ASSERT_TRUE(b->report);
        EXPECT_EQ(b->report->get_selector(), "mediaManager");
        EXPECT_EQ(b->report->get_target(), panel);
        EXPECT_EQ(b->report->get_state(), "None");
        // In this order; the container's own end of transition may already have finished it.
        const Log opening = {"opener:QKPanelModuleSetup", "startSetup mediaContent 0", "canvas off",
                             "opener:QKPanelModuleDidSetup", "opener:QKMediaManagerPanelModuleDidShowUp"};
        // Comparing each line with the one before it fixes the order of the whole chain, while
        // other lines may still stand in between.
        for (std::size_t i = 1; i < opening.size(); ++i)
            EXPECT_LT(indexOf(log, opening[i - 1]), indexOf(log, opening[i])) << opening[i];

        ASSERT_TRUE(frameArtwork(panel));
        // Three ends of transition follow here, perhaps after one from the container, and the
        // counts of 1 below show that just the first has an effect.
        transitionEnded(panel);
        transitionEnded(panel);
        panel->finishSetupForManager();  // the opener's own end of transition, later
        // The mode also picks which set of coach marks is shown.
        const std::string coachMarks =
            newDocument ? "coach marks coachMarksAddImage" : "coach marks coachMarksAddImageFromEditor";
        EXPECT_EQ(std::count(log.begin(), log.end(), "finishSetup"), 1) << "new document: " << newDocument;
        EXPECT_EQ(std::count(log.begin(), log.end(), coachMarks), 1) << "new document: " << newDocument;
        // Rendering is off while the panel opens and must be on again before the browser finishes
        // its setup.
        EXPECT_LT(indexOf(log, "canvas off"), indexOf(log, "canvas on"));
        EXPECT_LT(indexOf(log, "canvas on"), indexOf(log, "finishSetup"));
        EXPECT_FALSE(frameArtwork(panel)->visible()) << "the frame gives way to the browser";
        // A copy, to show that curtainEnabled() adds nothing once the setup is finished.
        const Log finished = log;
        panel->curtainEnabled(true);
        EXPECT_EQ(log, finished);
        // Closes the host and breaks its cycle with the browser, so that the second round starts
        // on an empty container.
        container->forceCloseChildren(nullptr);
    }
}

TEST_F(MediaPanelTest, AChosenImageClosesThePanelsAboveAndReachesTheTarget) {
    defineHost();
    defineBrowser();
    auto panel = openHost(false);
    ASSERT_TRUE(panel);
    // Gives the container a second panel, so that the stack size of 1 below shows that the upper
    // one was closed.
    openChild(panel);
    log.clear();
    auto data = aeris::Value::map();
    data.set("contentType", aeris::Value(std::string("bitmapdata")));
    EXPECT_TRUE(browser(panel)->send("QKMediaManagerMediaSelected", data));
    EXPECT_EQ(container->get_panelStack().size(), 1u) << "closed at once, the host stays";
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "opener:QKMediaManagerMediaSelected");
    // The opener gets a control message made from the browser's state message. Its sender is the
    // browser and not the panel, and the data is passed along.
    auto chosen = std::dynamic_pointer_cast<neb::NEBControlMessage>(opener->last);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->get_sender(), browser(panel));
    EXPECT_EQ(chosen->get_controlState(), "controlStateNone");
    EXPECT_EQ(chosen->get_data().get("contentType").asString(), "bitmapdata");

    // A folder choice and the panel's own slide end are taken and change nothing.
    log.clear();
    // The folder choice answers true because the panel takes it, but the opener hears nothing.
    EXPECT_TRUE(browser(panel)->send("QKMediaManagerFolderSelected"));
    EXPECT_FALSE(panel->takeMessage(std::make_shared<neb::NEBStateMessage>("mediaManagerTransition", panel)));
    // The state alone is not enough: a cancel under another selector is neither taken nor passed
    // on.
    EXPECT_FALSE(panel->takeMessage(std::make_shared<neb::NEBStateMessage>("other", panel, "QKMediaManagerCancled")));
    EXPECT_TRUE(log.empty());
}

TEST_F(MediaPanelTest, ACancelSlidesThePanelAwayOnlyForANewDocument) {
    for (bool newDocument : {true, false}) {
        defineHost();
        defineBrowser();
        auto panel = openHost(newDocument);
        ASSERT_TRUE(panel);
        // Finishes the setup, which hides the frame; otherwise its return on the cancel could not
        // be seen.
        transitionEnded(panel);
        openChild(panel);
        log.clear();
        // A sprite from the first round must not pass for one of the second, where none may be
        // made.
        sprite = nullptr;
        EXPECT_TRUE(browser(panel)->send("QKMediaManagerCancled"));
        EXPECT_TRUE(frameArtwork(panel)->visible()) << "the frame is back";
        EXPECT_EQ(container->get_panelStack().size(), 1u);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "opener:QKMediaManagerCancled");
        EXPECT_EQ(std::dynamic_pointer_cast<neb::NEBMessage>(opener->last)->get_sender(), browser(panel));
        if (newDocument) {
            // The slide has to start before the opener hears of the cancel, because the opener may
            // react by closing the panel.
            EXPECT_LT(indexOf(log, "slide 6"), indexOf(log, "opener:QKMediaManagerCancled"));
            // Place 0 means that the picture is taken before anything else reaches the log.
            EXPECT_EQ(indexOf(log, "picture of mediaPanel"), 0u);
            ASSERT_TRUE(sprite);
            EXPECT_EQ(sprite->get_parent(), galleryRoot);
            // The view is hidden while its picture slides on the gallery canvas. The panel itself
            // is still open, as the stack size of 1 above shows.
            EXPECT_FALSE(panel->get_view()->get_visible());
            ASSERT_TRUE(sprite->done);
            EXPECT_EQ(sprite->done->get_selector(), "mediaManagerTransition");
            EXPECT_EQ(sprite->done->get_data().get("panel").asObject<neb::NEBObject>(), panel);
            // The slide's end is the panel's own message and asks nothing of it.
            log.clear();
            sprite->done->set_state(QKPanelTransitionSpriteInterface::STATE_COMPLETE);
            // False tells that the panel does not answer its own slide message; the empty log
            // shows that the opener is not told either.
            EXPECT_FALSE(sprite->done->send());
            EXPECT_TRUE(log.empty());
            // The message refers to the panel in its data, so it is let go before the panel is
            // closed.
            sprite->done = nullptr;
        } else {
            EXPECT_FALSE(sprite);
            EXPECT_TRUE(panel->get_view()->get_visible());
            EXPECT_EQ(log, Log{"opener:QKMediaManagerCancled"});
        }
        container->forceCloseChildren(nullptr);
    }
}

TEST_F(MediaPanelTest, CloseRequestsGoToTheBrowserFirst) {
    defineHost();
    defineBrowser();
    auto panel = openHost(false);
    ASSERT_TRUE(panel);
    // When the browser handles the request, the opener is not asked and the result is true. When
    // it declines, the request becomes a cancel and the opener's answer is the result, as the last
    // two cases show with true and false.
    const struct {
        bool browserHandles;
        bool openerAnswer;
        Log heard;
        bool result;
    } cases[] = {
        {true, false, {"source closes"}, true},
        {false, true, {"source declines", "opener:QKMediaManagerCancled"}, true},
        {false, false, {"source declines", "opener:QKMediaManagerCancled"}, false},
    };
    for (const auto& c : cases) {
        browser(panel)->handlesClose = c.browserHandles;
        opener->answer = c.openerAnswer;
        log.clear();
        EXPECT_EQ(panel->controlMessage(std::make_shared<neb::NEBControlMessage>(
                      QKBasePanelModule::SELECTOR_REQUEST_CLOSE, panel, false)),
                  c.result);
        EXPECT_EQ(log, c.heard);
    }
    // The back key asks the same way, the panel being a dontClose one.
    browser(panel)->handlesClose = true;
    log.clear();
    EXPECT_TRUE(panel->requestClose());
    EXPECT_EQ(log, Log{"source closes"});
}

TEST_F(MediaPanelTest, ClosingThePanelDeletesTheBrowserOnce) {
    defineHost();
    defineBrowser();
    auto panel = openHost(false);
    ASSERT_TRUE(panel);
    // Weak, so that the test itself does not keep the browser alive.
    std::weak_ptr<MediaTestManager> weak = browser(panel);
    log.clear();
    container->forceCloseChildren(nullptr);
    // The panel is closed already, and this second close must not delete the browser again.
    panel->close();
    EXPECT_EQ(std::count(log.begin(), log.end(), "deleteModule"), 1);
    EXPECT_FALSE(panel->get_mediaManager());
    // The test still holds the panel, so an expired pointer shows that the panel has let go of its
    // browser too.
    EXPECT_TRUE(weak.expired()) << "nothing keeps the browser, nor through it the panel";
}

TEST_F(MediaPanelTest, MissingPartsLeaveAnEmptyPanelThatStillAnswers) {
    // The case without a browser comes first, because nothing in this test takes the browser's
    // resource away again once it is loaded.
    const struct {
        const char* what;
        bool content, browserResource;
    } cases[] = {{"no browser", true, false}, {"no content view", false, true}};
    for (const auto& c : cases) {
        // The name of the case is also the resource id. The first layout under an id holds, so
        // each case needs an id of its own to get its own layout.
        defineHost(c.content, c.what);
        if (c.browserResource) defineBrowser();
        debug.clear();
        auto panel = openHost(true, c.what);
        ASSERT_TRUE(panel) << c.what;
        EXPECT_FALSE(panel->get_mediaManager()) << c.what;
        // A missing part is reported in one line of debug output, and the panel still opens.
        EXPECT_EQ(debug.size(), 1u) << c.what;
        log.clear();
        transitionEnded(panel);
        // With no browser to take over, the end of the transition leaves the frame in place and
        // starts neither setup nor coach marks.
        EXPECT_TRUE(frameArtwork(panel)->visible()) << c.what;
        EXPECT_TRUE(log.empty()) << c.what;
        // A close request nobody can handle is a cancel.
        panel->controlMessage(
            std::make_shared<neb::NEBControlMessage>(QKBasePanelModule::SELECTOR_REQUEST_CLOSE, panel, false));
        EXPECT_EQ(log, Log{"opener:QKMediaManagerCancled"}) << c.what;
        panel->close();
        container->forceCloseChildren(nullptr);
    }
}

TEST_F(MediaPanelTest, WithoutTargetOrGalleryACancelStillEndsCleanly) {
    defineHost();
    defineBrowser();
    QKMediaHostServices::hooks().galleryCanvasRoot = nullptr;
    auto panel = openHost(true);
    ASSERT_TRUE(panel);
    // Taken away only after the opening, so the opener has already chosen the new document mode,
    // the one in which a cancel would slide.
    panel->set_target(nullptr);
    log.clear();
    debug.clear();
    EXPECT_TRUE(browser(panel)->send("QKMediaManagerCancled"));
    EXPECT_EQ(indexOf(log, "slide 6"), log.size()) << "no canvas to slide on";
    EXPECT_TRUE(panel->get_view()->get_visible());
    EXPECT_EQ(debug.size(), 2u) << "the skipped slide and the unheard cancel";
    // handlesClose starts as false, so the browser declines, and without a target nobody is left
    // to answer true.
    EXPECT_FALSE(panel->controlMessage(
        std::make_shared<neb::NEBControlMessage>(QKBasePanelModule::SELECTOR_REQUEST_CLOSE, panel, false)));
}

// ---- the publish host ----

class PublishTestManager : public neb::NEBModule {
public:
    // Logs each call, so that the count of this line is the number of deletions.
    void deleteModule() override {
        mediaNote("publish manager deleted");
        NEBModule::deleteModule();
    }
};

class PublishPanelTest : public MediaPanelTest {
protected:
    PublishPanelTest() {
        // The model gets the fixture's container, so panels opened through it land on the stack
        // that the tests look at.
        model->container = container;
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><moduleResource id='publishPanel'><qkmediapublishmanagerpanelmodule id='publishPanel' "
            "view='publishPanelView'><objects><qkpanelview id='publishPanelView' width='300' height='200'/>"
            "</objects></qkmediapublishmanagerpanelmodule></moduleResource></resource>"));
    }
    // Opens the panel through the model, which it needs to close every panel when publishing
    // completes. The last test opens one through the container instead, to do without a model.
    std::shared_ptr<QKMediaPublishManagerPanelModule> openPublish() {
        aeris::Point at(300, 300);
        auto panel = std::dynamic_pointer_cast<QKMediaPublishManagerPanelModule>(QKPanelModule::openPanel(
            model, nullptr, "publishPanel", opener, QKBasePanelModule::POSITION_MODE_CENTER, &at));
        settle();
        return panel;
    }
    std::shared_ptr<PanelTestModel> model = std::make_shared<PanelTestModel>();
};

TEST_F(PublishPanelTest, OnlyACompletedPublishingClosesEveryPanel) {
    // The selector alone decides the result. Closing everything takes both the right selector and
    // the completed state, so the last case, completed under another selector, changes nothing.
    const struct {
        const char* selector;
        const char* state;
        bool result;
        bool closesAll;
    } cases[] = {
        {"mediaPublishManager", "QKMediaPublishingManagerPublishingComplete", true, true},
        {"mediaPublishManager", "QKMediaPublishingManagerPublishingStarted", true, false},
        {"mediaPublishManager", "None", true, false},
        {"mediaManager", "QKMediaPublishingManagerPublishingComplete", false, false},
    };
    for (const auto& c : cases) {
        auto panel = openPublish();
        ASSERT_TRUE(panel);
        // A second panel on the stack shows that completion closes them all and not just the
        // publish panel.
        openChild(panel);
        EXPECT_EQ(panel->takeMessage(std::make_shared<neb::NEBStateMessage>(c.selector, panel, c.state)), c.result)
            << c.selector << " " << c.state;
        settle();
        EXPECT_EQ(container->get_panelStack().empty(), c.closesAll) << c.selector << " " << c.state;
        // The cases that close nothing leave both panels open, and the next round needs an empty
        // container.
        container->forceCloseChildren(nullptr);
    }
}

TEST_F(PublishPanelTest, CloseDeletesAnAttachedPublishManagerOnceAndIsSafeWithoutOne) {
    auto panel = openPublish();
    ASSERT_TRUE(panel);
    log.clear();
    container->forceCloseChildren(nullptr);  // closes the panel with no manager attached
    panel->close();
    EXPECT_EQ(indexOf(log, "publish manager deleted"), log.size());

    panel = openPublish();
    ASSERT_TRUE(panel);
    // Attached by the test, since opening the panel does not bring a manager along.
    panel->set_mediaPublishManager(neb::NEBObject::create<PublishTestManager>());
    log.clear();
    container->forceCloseChildren(nullptr);
    // The second close finds the manager gone, so the count stays at 1.
    panel->close();
    EXPECT_EQ(std::count(log.begin(), log.end(), "publish manager deleted"), 1);
    EXPECT_FALSE(panel->get_mediaPublishManager());

    // A publish panel opened without a model ignores the completion report safely.
    aeris::Point at(300, 300);
    panel = std::dynamic_pointer_cast<QKMediaPublishManagerPanelModule>(
        container->openPanel(nullptr, "publishPanel", nullptr, QKBasePanelModule::POSITION_MODE_CENTER, &at));
    ASSERT_TRUE(panel);
    // The message is still taken, because that depends on its selector; without a model no panels
    // are closed.
    EXPECT_TRUE(panel->takeMessage(std::make_shared<neb::NEBStateMessage>(
        "mediaPublishManager", panel, "QKMediaPublishingManagerPublishingComplete")));
}

}  // namespace
}  // namespace ui::test
