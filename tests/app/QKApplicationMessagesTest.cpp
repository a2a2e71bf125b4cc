// The application's own messages: the device keys through dialogs and panels, and the
// close-document flow with its rename and the one offer of automatic sync.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "gallery/QKGallery.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKProgressView.h"
#include "ui/QKWorkspace.h"

namespace app::test {
namespace {

// The screen under the panels: records the commands it gets and answers as told.
class Screen : public gallery::QKGallery {
public:
    // Records the selector before answering, so a command the screen refuses still shows up in
    // got. The returned value is what the "does not take" row of the key table turns to false.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        got.push_back(message->get_selector());
        return answer;
    }
    std::vector<std::string> got;
    bool answer = true;
};

// Stores both start-up answers but does not run the application. A test therefore begins in the
// dialog phase, and its first applicationWillRun passes straight through without a panel.
class ApplicationMessagesTest : public ShellWorld {
protected:
    ApplicationMessagesTest() {
        answers().set(QKLocalAnalytics::KEY_EULA_ACCEPTED, true);
        answers().set(QKLocalAnalytics::KEY_OPT_IN, utils::QKMetrionWrapper::OPT_IN);
        gallery = neb::NEBObject::create<Screen>();
        app->set_gallery(gallery);
    }
    // The hooks are reached through a static accessor and so outlast the test. The lambdas put
    // there capture test locals by reference and would dangle if a later test called them.
    ~ApplicationMessagesTest() override { QKApplication::storeHooks() = {}; }

    // The two results are kept apart because they travel by different ways: used is what keyEvent
    // returns, prevented is read from the event itself afterwards.
    struct Press {
        bool used;
        bool prevented;
    };
    // Builds a fresh event for each call, so the prevented flag can only come from this one key.
    // The message shares the event, which lets the flag be read back once keyEvent has returned.
    Press key(std::uint32_t code, bool down = true) {
        auto event = std::make_shared<aeris::KeyboardEvent>(down ? aeris::KeyboardEvent::KEY_DOWN
                                                                 : aeris::KeyboardEvent::KEY_UP,
                                                            true, true, 0, code);
        const bool used = app->keyEvent(std::make_shared<neb::NEBEventMessage>(app, event));
        return {used, event->isDefaultPrevented()};
    }
    // Gives the key test a real panel on the stack. It settles before returning, so that the key
    // that follows meets a panel that has finished opening.
    std::shared_ptr<ui::QKBasePanelModule> openSheet() {
        aeris::Point at(0, 0);
        auto panel = screen->openPanel(nullptr, "debugConsole", app, ui::QKBasePanelModule::POSITION_MODE_CENTER, &at);
        settle();
        return panel;
    }
    // Returns a copy, or an empty list while there is no client. Take begin and end from one
    // stored result, since two calls give iterators into different vectors.
    std::vector<std::string> pages() const { return client ? client->pages : std::vector<std::string>{}; }

    std::shared_ptr<Screen> gallery;
};

TEST_F(ApplicationMessagesTest, DeviceKeysReachTheScreenUnlessADialogPanelOrBusyStateTakesThem) {
    using aeris::Keyboard;
    // During the start-up dialogs Back is not used: its default stays.
    for (std::uint32_t back : {Keyboard::ESCAPE, Keyboard::BACK}) {
        const Press p = key(back);
        EXPECT_FALSE(p.used);
        EXPECT_FALSE(p.prevented);
    }
    EXPECT_TRUE(gallery->got.empty());

    app->applicationWillRun();
    ASSERT_TRUE(app->get_startupDialogsPassed());
    // Start-up has already sent pages of its own. Dropping them leaves only what the keys cause.
    client->pages.clear();

    struct Case {
        const char* name;
        std::uint32_t code;
        // The first three set the state before the key is pressed, and screenTakes is the answer
        // the screen will give.
        bool panel, busy, mouseDown, screenTakes;
        bool used;
        std::vector<std::string> sent;
    };
    // Two outcomes are told apart by used and sent together. With a panel open, while busy or with
    // a button down, Back is used yet sent stays empty: it was swallowed before the screen. When
    // the screen declines, the selector is in sent but used is false. Menu and Search reach the
    // screen even with a panel open, and Enter does neither.
    const Case cases[] = {
        {"Back", Keyboard::BACK, false, false, false, true, true, {QKApplication::SELECTOR_HARDWARE_BACK}},
        {"Escape is Back here", Keyboard::ESCAPE, false, false, false, true, true,
         {QKApplication::SELECTOR_HARDWARE_BACK}},
        {"Back closes the top panel", Keyboard::BACK, true, false, false, true, true, {}},
        {"Back while busy", Keyboard::BACK, false, true, false, true, true, {}},
        {"Back with a button down", Keyboard::BACK, false, false, true, true, true, {}},
        {"Back the screen does not take", Keyboard::BACK, false, false, false, false, false,
         {QKApplication::SELECTOR_HARDWARE_BACK}},
        {"Menu past a panel", Keyboard::MENU, true, false, false, true, true, {QKApplication::SELECTOR_HARDWARE_MENU}},
        {"Search past a panel", Keyboard::SEARCH, true, false, false, true, true,
         {QKApplication::SELECTOR_HARDWARE_SEARCH}},
        {"another key", Keyboard::ENTER, false, false, false, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gallery->got.clear();
        gallery->answer = c.screenTakes;
        auto sheet = c.panel ? openSheet() : nullptr;
        if (c.busy) app->startBusy();
        auto workspace = ui::QKWorkspace::instance();
        ASSERT_TRUE(workspace);
        // The same message serves for the press here and for the release after the check.
        auto mouse = std::make_shared<neb::NEBEventMessage>(
            app, std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::MOUSE_DOWN));
        if (c.mouseDown) workspace->dispatchMouseDownMessage(mouse);
        const Press p = key(c.code);
        EXPECT_EQ(p.used, c.used);
        // The default is held back exactly when the key was used, so a Back that nobody takes
        // keeps its default action.
        EXPECT_EQ(p.prevented, c.used);
        EXPECT_EQ(gallery->got, c.sent);
        settle();
        // Looked at only after settle, and only for Back: Menu and Search leave the panel open for
        // the clean-up below.
        if (c.code == Keyboard::BACK && c.panel) EXPECT_TRUE(screen->get_panelStack().empty()) << "closed";
        // Each row must undo its own state. A button still down or a busy count still raised would
        // swallow Back in the rows that follow.
        if (c.mouseDown) workspace->dispatchMouseUpMessage(mouse);
        if (c.busy) app->endBusy();
        screen->forceCloseChildren(nullptr);
    }
    EXPECT_FALSE(key(Keyboard::BACK, false).used) << "nothing on release";

    // With a document open, Menu goes to it and not to the gallery.
    app->set_model(editor::app::QKModel::create());
    gallery->got.clear();
    key(Keyboard::MENU);
    EXPECT_TRUE(gallery->got.empty());
    app->set_model(nullptr);
    // Holds the pages of the whole table, since nothing has cleared them after start-up; the
    // Search row supplies the one looked for.
    const std::vector<std::string> tracked(pages());
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), "Android: System: Search"), tracked.end());
}

// Starts each test past the dialogs with one small unsaved document open. It relies on the base
// constructor having stored both answers, because otherwise applicationWillRun would stop at a
// dialog.
class CloseDocumentTest : public ApplicationMessagesTest {
protected:
    CloseDocumentTest() {
        app->applicationWillRun();
        // A small document as an opened picture leaves it, so that its save really reaches the
        // project screen's store (the temporary storage).
        model = editor::app::QKModel::create();
        model->setSize(8, 6);
        model->setupModel();
        // The layer and its opaque bitmap have the document's own 8 by 6 size, so the picture
        // fills the document exactly.
        auto layer = editor::app::QKLayer::createLayerWithSize(
            8, 6, std::make_shared<aeris::BitmapData>(8, 6, true, 0xFF3060A0));
        model->layerManager()->insertLayer(layer, 0);
        model->layerManager()->setCurrentLayer(layer);
        model->modelDidOpen();
        app->set_model(model);
        // Set last, so that the document counts as changed whatever the opening steps did to the
        // flag.
        model->setDirty(true);
        auto& hooks = QKApplication::storeHooks();
        // The title the close panel starts with. A test that types anything else has changed the
        // name.
        hooks.currentItemTitle = [](bool) { return std::string("Harbour"); };
    }
    // Looks the field up anew each time, because every close opens another panel. It gives null
    // when no panel is open, so callers assert it before use.
    std::shared_ptr<neb::NEBTextField> titleField() {
        auto panel = topPanel();
        return panel ? panel->get_refDispatcher()->get_objects().get("projectName").asObject<neb::NEBTextField>()
                     : nullptr;
    }
    // Counts by adding each comparison as 0 or 1. It looks at the folder's own entries only, not
    // into subfolders, and the folder must exist, as the iterator throws otherwise.
    static int storedProjects() {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(gallery::QKGallery::storeFolder()))
            count += entry.path().extension() == gallery::QKGallery::EXTENSION;
        return count;
    }
    // Saves compress on worker threads: the virtual clock alone cannot wait for them.
    void waitForStoredProjects(int count) {
        // The limit is in real time, while the loop moves both clocks: the virtual one for the
        // application's timers, a short real sleep for the workers. Running out of time is not
        // reported here, so callers compare the count afterwards, which also catches a project too
        // many.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (storedProjects() < count && std::chrono::steady_clock::now() < until) {
            loop->advance(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Judges the top panel only. With no panel the cast of a null pointer is null, which counts as
    // no alert.
    bool alertShown() const { return std::dynamic_pointer_cast<ui::QKAlertPanelModule>(topPanel()) != nullptr; }
    std::shared_ptr<editor::app::QKModel> model;
};

TEST_F(CloseDocumentTest, BackOpensOneClosePanelWithTheTitle) {
    EXPECT_TRUE(neb::NEBControlMessage::send(app, "backToGallery", app));
    settle();
    ASSERT_EQ(topPanelId(), "galleryCloseModelPanelModule");
    ASSERT_TRUE(titleField());
    EXPECT_EQ(titleField()->get_text(), "Harbour");
    // The panel keeps the title it opened with beside the editable field, so the two can differ
    // once the user types.
    EXPECT_EQ(topPanel()->get_refDispatcher()->get_objects().get("originalText").asString(), "Harbour");
    EXPECT_TRUE(app->get_data().get("closeModelPanelModule").asBool());
    // The second request still counts as handled, although it opens nothing.
    EXPECT_TRUE(neb::NEBControlMessage::send(app, "backToGallery", app));
    settle();
    EXPECT_EQ(screen->get_panelStack().size(), 1u) << "no second panel";
}

// A changed name renames the project before the save; a rename that fails keeps the
// editor and the changed document, and says so.
TEST_F(CloseDocumentTest, AFailedRenameAlertsAndKeepsTheEditor) {
    std::vector<std::string> renamed;
    std::shared_ptr<neb::NEBStateMessage> pending;
    // The hook only keeps the message and returns, so the rename stays open until the test sets a
    // state and sends it. This lets one stub play both failure and success.
    QKApplication::storeHooks().renameCurrentItem = [&](const std::string& name,
                                                        const std::shared_ptr<neb::NEBStateMessage>& message) {
        renamed.push_back(name);
        pending = message;
    };
    // The failure comes first: the second round then also shows that the same document can be
    // closed and renamed again after an alert.
    for (const char* outcome : {"QKSyncEngineStateError", "QKSyncEngineStateComplete"}) {
        SCOPED_TRACE(outcome);
        client->pages.clear();
        neb::NEBControlMessage::send(app, "backToGallery", app);
        settle();
        ASSERT_TRUE(titleField());
        titleField()->set_text("Harbour at Night");
        press("closeModelSaveButton");
        ASSERT_TRUE(pending);
        EXPECT_EQ(renamed.back(), "Harbour at Night");
        pending->set_state(outcome);
        pending->send();
        // Cleared so that the assertion in the next round proves a new rename call and not a
        // leftover message.
        pending = nullptr;
        settle();
        const bool failed = std::string(outcome) == "QKSyncEngineStateError";
        EXPECT_EQ(alertShown(), failed) << "an alert only for the failure";
        EXPECT_EQ(app->get_model(), model) << "the editor stays";
        EXPECT_TRUE(model->dirty());
        const auto tracked = pages();
        // The page must be there after the success and absent after the failure. The list is
        // cleared at the top of each round, so an earlier round cannot supply it.
        EXPECT_EQ(std::find(tracked.begin(), tracked.end(), "Project: Rename Save") != tracked.end(), !failed);
        if (!failed) {
            // The save after the rename ends in the store before the test goes on.
            waitForStoredProjects(1);
            EXPECT_EQ(storedProjects(), 1);
        }
        // Takes away the failure's alert, which would otherwise still be on the stack when the
        // next close panel opens.
        screen->forceCloseChildren(nullptr);
    }
    // Without a project store the rename cannot happen: the same alert.
    QKApplication::storeHooks().renameCurrentItem = nullptr;
    neb::NEBControlMessage::send(app, "backToGallery", app);
    settle();
    titleField()->set_text("Elsewhere");
    press("closeModelSaveButton");
    EXPECT_TRUE(alertShown());
    EXPECT_EQ(app->get_model(), model);
}

// Saves the same new document twice. The typed name differs from the stored title, which for an
// existing project would mean a rename, yet the counter must stay at 0.
TEST_F(CloseDocumentTest, ANewDocumentTakesItsNameWithoutARenameAndTheSyncOfferShowsOnce) {
    app->set_isNewlyCreatedFile(true);
    int renames = 0;
    auto& hooks = QKApplication::storeHooks();
    hooks.renameCurrentItem = [&](const std::string&, const std::shared_ptr<neb::NEBStateMessage>&) { ++renames; };
    // The offer is tested with a sync client present and sync not yet started.
    hooks.hasSyncClient = [] { return true; };
    hooks.syncStarted = [] { return false; };
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        neb::NEBControlMessage::send(app, "backToGallery", app);
        settle();
        ASSERT_TRUE(titleField());
        titleField()->set_text("Fresh");
        press("closeNewlyModelSaveButton");
        EXPECT_EQ(renames, 0);
        // Holds in both rounds: the first save sets the flag, and it is what remains when the
        // second save shows no offer.
        EXPECT_TRUE(app->get_hasShownSyncPanel());
        auto workspace = ui::QKWorkspace::instance();
        if (save == 0) {
            ASSERT_EQ(topPanelId(), "") << "the offer has no reference id";
            // An empty id alone would not prove that a panel is there, so the stack is counted as
            // well.
            ASSERT_EQ(screen->get_panelStack().size(), 1u);
            // The offer is modal while it shows, and answering it must release the workspace
            // again, or input would stay bound to a closed panel.
            EXPECT_EQ(workspace->get_modalView(), topPanel()->get_view());
            client->pages.clear();
            press("autoSyncNoButton");
            EXPECT_TRUE(screen->get_panelStack().empty());
            EXPECT_FALSE(workspace->get_modalView());
            EXPECT_EQ(pages(), (std::vector<std::string>{"Sync: Off", "Sync Ad: No"}));
        } else {
            EXPECT_TRUE(screen->get_panelStack().empty()) << "offered once";
        }
        // The save goes on behind the offer and ends in the store.
        waitForStoredProjects(save + 1);
        // Each save adds a project of its own: one file after the first round, two after the
        // second.
        EXPECT_EQ(storedProjects(), save + 1);
    }
}

}  // namespace
}  // namespace app::test

namespace app::test {
namespace {

// Follows one progress view through a start, a second start while it runs, an end, and a new start
// with another host.
TEST_F(ApplicationMessagesTest, OneProgressDisplayCentredOnTheContentView) {
    auto progress = neb::NEBObject::create<ui::QKProgressView>();
    progress->sizeTo(240, 60);
    app->set_progressView(progress);
    EXPECT_FALSE(app->progressRunning());
    int shown = 0;
    app->progressStart(nullptr, [&] { ++shown; });
    EXPECT_TRUE(app->progressRunning());
    EXPECT_EQ(progress->get_superview(), content);
    // Half the free space, rounded down to a whole pixel: a content width of 1025 would leave 785,
    // half of which is 392.5, giving 392.
    EXPECT_EQ(progress->get_x(), std::floor((W - 240) / 2));
    EXPECT_EQ(progress->get_y(), std::floor((H - 60) / 2));
    // The completion has run although the clock was never advanced, so it is called within
    // progressStart itself.
    EXPECT_EQ(shown, 1);
    app->progressBusy(30, 120);
    app->progressState("Saving");
    // 30 of 120 is a share of 0.25.
    EXPECT_DOUBLE_EQ(progress->get_barShare(), 0.25);
    EXPECT_TRUE(progress->get_barVisible());
    EXPECT_EQ(progress->get_busyState(), "Saving");

    // A second start while it shows: where it is, the bar back to 0 of 100, the running
    // indicator neither restarted nor calling the new completion.
    app->progressStart(screen, [&] { ++shown; });
    EXPECT_EQ(progress->get_superview(), content);
    EXPECT_EQ(progress->get_barShare(), 0);
    EXPECT_FALSE(progress->get_barVisible());
    EXPECT_EQ(shown, 1);

    app->progressEnd();
    // One end is enough after two starts, so starts are not counted as busy states are.
    EXPECT_FALSE(app->progressRunning());
    EXPECT_EQ(progress->get_busyState(), "");
    EXPECT_FALSE(progress->get_isBusy());
    app->progressStart(screen);
    // The same host was passed over during the running display; it is taken now because the
    // display had ended.
    EXPECT_EQ(progress->get_superview(), screen) << "a given view hosts it";
    app->progressEnd();
}

}  // namespace
}  // namespace app::test

namespace app::test {
namespace {

// The slide settles the screens only at its ends: the editor's container view replaces the
// gallery's canvas, and back; the gallery hears each step; the document goes at the end.
TEST_F(ApplicationMessagesTest, TheSlideSettlesTheScreensAtItsEnds) {
    std::vector<std::string> notices;
    auto canvas = neb::NEBObject::create<neb::NEBView>();
    content->addSubview(canvas);
    auto editor = neb::NEBObject::create<neb::NEBView>();
    int intros = 0, panelsClosed = 0;
    auto& hooks = QKApplication::screenHooks();
    hooks.galleryNotice = [&](const std::string& notice) { notices.push_back(notice); };
    hooks.galleryCanvasView = [&] { return canvas; };
    // The gallery pictured for the GPU transition (the plain screen gives no texture, so its
    // view is the first picture): the document is then drawn only by the transition.
    hooks.galleryScreenShotTexture = [] { return std::shared_ptr<aeris::Texture>(); };
    hooks.modelContainerView = [&] { return editor; };
    hooks.showEditorIntro = [&] { ++intros; };
    hooks.closeEditorPanels = [&] { ++panelsClosed; };
    // Drives the slide by hand, one step and then 100 on the clock, until the application clears
    // its running flag. The bound of 8 frames keeps a slide that never ends from hanging the test;
    // the checks after it would then fail.
    auto run = [&] {
        app->updateShowMode();
        for (int frame = 0; frame < 8 && app->get_data().get("slideShowModeRunning").asBool(); ++frame) {
            app->slideShowMode();
            loop->advance(100);
        }
    };

    app->set_model(editor::app::QKModel::create());
    app->set_showMode(QKApplication::SHOW_MODE_EDITOR);
    // Starts the slide without stepping it, so the state before the first frame can be checked.
    // The run that follows calls updateShowMode again, which must not start the slide a second
    // time.
    app->updateShowMode();
    EXPECT_EQ(notices, (std::vector<std::string>{"applicationDidSetupEditor", "applicationWillStartEditorTransition"}));
    EXPECT_FALSE(editor->get_superview()) << "drawn only by the slide until its end";
    run();
    EXPECT_EQ(editor->get_superview(), content);
    // The container is fitted to the content view as well as added to it.
    EXPECT_EQ(editor->get_width(), content->get_width());
    EXPECT_FALSE(canvas->get_superview());
    EXPECT_EQ(notices.back(), "applicationDidEndEditorTransition");
    EXPECT_EQ(intros, 1);
    EXPECT_TRUE(app->get_model());

    notices.clear();
    app->set_showMode(QKApplication::SHOW_MODE_GALLERY);
    app->updateShowMode();
    // The editor's panels close as the slide starts, before its first step.
    EXPECT_EQ(panelsClosed, 1);
    EXPECT_TRUE(app->get_model()) << "kept while the slide runs";
    run();
    // The exact list covers both updateShowMode calls, so a slide started twice would show here as
    // repeated notices.
    EXPECT_EQ(notices, (std::vector<std::string>{"applicationDidCloseEditor", "willShow"}));
    EXPECT_FALSE(editor->get_superview());
    EXPECT_EQ(canvas->get_superview(), content);
    EXPECT_FALSE(app->get_model()) << "freed at the end of the slide";
    // Whatever busy state the two slides took has been given back; a count left above 0 would go
    // on swallowing Back.
    EXPECT_EQ(app->get_busyCount(), 0);
}

}  // namespace
}  // namespace app::test
