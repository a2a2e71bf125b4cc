// The application object on its own: its storage folders, busy levels, the slide between
// its two screens on the virtual clock, and the messages it answers itself.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "ui/QKBasePanelModule.h"
#include "app/QKApplication.h"
#include "app/QKClasses.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/application/NEBContainer.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/view/NEBViewClasses.h"
#include "neb/view/NEBWorkspace.h"
#include "aeris/core/XML.h"
#include "utils/QKOrientationLock.h"
#include "utils/QKRuntime.h"
#include "aeris/io/File.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "support/TempDir.h"

namespace {

using app::QKApplication;

class RecordingWorkspace : public neb::NEBWorkspace {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        taken.push_back(message);
        return true;
    }
    std::vector<neb::NEBMessagePtr> taken;
};

class Listener : public neb::NEBMessageHandler {
public:
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        selectors.push_back(message->get_selector());
        return true;
    }
    std::vector<std::string> selectors;
};


class QKApplicationObjectTest : public ::testing::Test {
protected:
    QKApplicationObjectTest() : loop_(aeris::MainLoop::createVirtual()) {
        stage_ = aeris::Stage::create(320, 480);
        utils::QKRuntime::hooks().stage = [stage = stage_] { return stage; };
        neb::NEBFramework::defineClasses();
        neb::NEBViewClasses::define();
        neb::NEBClasses::registerClass(
            "recordingWorkspace", neb::NEBClass::define<RecordingWorkspace, neb::NEBWorkspace>("test::RecordingWorkspace"));
        neb::NEBClasses::consolidateClasses();
        aeris::File::setApplicationStoragePath(storage_.path());
        if (!QKApplication::getLocalFilesystem())
            neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(aeris::XML::parse("<localFileSystem id='localFS'/>"));
        app::QKClasses::registerQKClasses();
        neb::NEBClasses::consolidateClasses();
        // The test's workspace takes no cursors from resources.
        neb::NEBApplication::set_isEditor(true);
        app_ = std::dynamic_pointer_cast<QKApplication>(neb::NEBContainer::createFromXML(
            aeris::XML::parse("<qkapplication id='app'><windows><recordingWorkspace id='ws'/></windows></qkapplication>")));
        neb::NEBApplication::set_isEditor(false);
    }
    ~QKApplicationObjectTest() override {
        utils::QKOrientationLock::resetForTesting();
        utils::QKRuntime::resetForTesting();
        QKApplication::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }
    int locks() { return utils::QKOrientationLock::instance()->lockedIndex() + 1; }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classes_;
    lumora::test::TempDir storage_;
    std::shared_ptr<aeris::Stage> stage_;
    std::shared_ptr<QKApplication> app_;
};

// The storage folders are made in the application storage folder at creation.
TEST_F(QKApplicationObjectTest, TheStorageFoldersAreMadeWhenMissing) {
    for (const char* name : {"documents", "thumbnails"})
        EXPECT_TRUE(std::filesystem::is_directory(storage_.path() / name)) << name;
    ASSERT_NE(app_->get_storagePath(), nullptr);
    EXPECT_TRUE(app_->get_storagePath()->exists_sync());
    EXPECT_EQ(app_->get_mainWindow(), nullptr) << "no attribute, no window";
}

TEST_F(QKApplicationObjectTest, NestedBusyLevelsLockOnceAndHandOverTheHeldMouseMessage) {
    auto workspace = std::dynamic_pointer_cast<RecordingWorkspace>(app_->get_workspace());
    ASSERT_NE(workspace, nullptr);
    auto listener = neb::NEBObject::create<Listener>();
    neb::NEBMessage::registerForBroadcast("NEBEventProcessed", listener);

    // Without a held message: no broadcast.
    app_->startBusy();
    app_->endBusy();
    EXPECT_TRUE(listener->selectors.empty());
    EXPECT_EQ(locks(), 0);

    app_->startBusy();
    app_->startBusy();
    EXPECT_EQ(locks(), 1);
    auto held = std::make_shared<neb::NEBEventMessage>(
        app_, std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::MOUSE_UP));
    app_->set_busyMouseMsg(held);
    app_->endBusy();
    EXPECT_EQ(locks(), 1);
    EXPECT_TRUE(workspace->taken.empty());
    app_->endBusy();
    EXPECT_EQ(locks(), 0);
    ASSERT_EQ(workspace->taken.size(), 1u);
    EXPECT_EQ(workspace->taken[0], held);
    EXPECT_EQ(listener->selectors, std::vector<std::string>{"NEBEventProcessed"});

    // A stray end at 0 neither counts below 0 nor releases a lock it never took.
    app_->endBusy();
    EXPECT_EQ(app_->get_busyCount(), 0);
    app_->startBusy();
    EXPECT_EQ(locks(), 1);
    app_->endBusy();
    EXPECT_EQ(locks(), 0);
    neb::NEBMessage::unregisterForBroadcast("NEBEventProcessed", listener);
}

TEST_F(QKApplicationObjectTest, TheSlideToTheEditorEasesOverFiveHundredMilliseconds) {
    app_->set_showMode(QKApplication::SHOW_MODE_EDITOR);
    app_->updateShowMode();
    app_->updateShowMode();  // one slide at a time
    EXPECT_EQ(app_->get_busyCount(), 1);
    EXPECT_EQ(app_->get_slidePosition(), 1);

    // Presses are dropped while the screens move, and taken from the frame that draws the
    // editor in place on: a tap on what that frame shows is not lost.
    std::vector<double> positions;
    std::vector<int> busy;
    for (int frame = 0; frame < 6; ++frame) {
        app_->slideShowMode();
        positions.push_back(app_->get_slidePosition());
        busy.push_back(app_->get_busyCount());
        loop_->advance(100);
    }
    const std::vector<double> expected{1, 0.896, 0.648, 0.352, 0.104, 0};
    ASSERT_EQ(positions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(positions[i], expected[i], 1e-9) << i;
    EXPECT_EQ(busy, (std::vector<int>{1, 1, 1, 1, 1, 0}));
    EXPECT_FALSE(app_->get_data().get("slideShowModeRunning").asBool());
    app_->slideShowMode();
    EXPECT_EQ(app_->get_slidePosition(), 0) << "a frame after the end changes nothing";
    EXPECT_EQ(app_->get_busyCount(), 0);

    // And back: the same steps from 0 to 1.
    app_->set_showMode(QKApplication::SHOW_MODE_GALLERY);
    app_->updateShowMode();
    positions.clear();
    for (int frame = 0; frame < 6; ++frame) {
        app_->slideShowMode();
        positions.push_back(app_->get_slidePosition());
        loop_->advance(100);
    }
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(positions[i], 1 - expected[i], 1e-9) << i;
}

// The screen walk's hold stops the slide to the editor at its share while the slide is on
// its way there; set once the slide has passed it, the slide runs on to its end rather
// than back.
TEST_F(QKApplicationObjectTest, AHoldStopsTheSlideOnlyShortOfItsShare) {
    struct Release {
        ~Release() { QKApplication::holdSlides(-1); }
    } release;
    // Frames every 100 ms draw the eased shares 0, 0.104, 0.352, 0.648, 0.896, 1.
    const struct {
        const char* what;
        int framesBefore;  // drawn before the hold is set
        bool held;
    } cases[] = {
        {"set before the slide", 0, true},
        {"set short of the share", 2, true},
        {"set past the share", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app_->set_showMode(QKApplication::SHOW_MODE_EDITOR);
        app_->updateShowMode();
        for (int frame = 0; frame < c.framesBefore; ++frame) {
            app_->slideShowMode();
            loop_->advance(100);
        }
        QKApplication::holdSlides(0.5);
        for (int frame = 0; frame < 10; ++frame) {
            app_->slideShowMode();
            loop_->advance(100);
        }
        EXPECT_EQ(QKApplication::slideHeld(), c.held);
        EXPECT_NEAR(app_->get_slidePosition(), c.held ? 0.5 : 0, 1e-9);
        EXPECT_EQ(app_->get_data().get("slideShowModeRunning").asBool(), c.held);
        QKApplication::holdSlides(-1);
        app_->slideShowMode();
        EXPECT_EQ(app_->get_slidePosition(), 0) << "let go, the slide ends by its clock";

        app_->set_showMode(QKApplication::SHOW_MODE_GALLERY);
        app_->updateShowMode();
        for (int frame = 0; frame < 6; ++frame) {
            app_->slideShowMode();
            loop_->advance(100);
        }
        EXPECT_EQ(app_->get_slidePosition(), 1);
    }
}

}  // namespace

namespace {

TEST_F(QKApplicationObjectTest, ANetworkChangeIsBroadcastOncePerChange) {
    auto listener = neb::NEBObject::create<Listener>();
    neb::NEBMessage::registerForBroadcast(QKApplication::SELECTOR_NETWORK_CHANGE, listener);
    auto change = std::make_shared<neb::NEBEventMessage>(app_, std::make_shared<aeris::Event>(aeris::Event::NETWORK_CHANGE));
    EXPECT_TRUE(app_->eventMessage(change));
    auto other = std::make_shared<neb::NEBEventMessage>(app_, std::make_shared<aeris::Event>(aeris::Event::RESIZE));
    EXPECT_FALSE(app_->eventMessage(other));
    EXPECT_EQ(listener->selectors, std::vector<std::string>{QKApplication::SELECTOR_NETWORK_CHANGE});
    neb::NEBMessage::unregisterForBroadcast(QKApplication::SELECTOR_NETWORK_CHANGE, listener);
}

TEST_F(QKApplicationObjectTest, TheClosePanelIsMarkedFromItsSetupToItsClose) {
    struct Case {
        const char* refID;
        bool marked;
    };
    for (const Case& c : {Case{"galleryCloseModelPanelModule", true}, Case{"debugModule", false},
                          Case{"somethingElse", false}}) {
        auto panel = neb::NEBObject::create<ui::QKBasePanelModule>();
        panel->set_refID(c.refID);
        auto notice = [&](const char* selector) {
            return neb::NEBControlMessage::createMessage(selector, panel, false, neb::NEBControlMessage::STATE_NONE);
        };
        EXPECT_TRUE(app_->controlMessage(notice(ui::QKBasePanelModule::SELECTOR_SETUP))) << c.refID;
        EXPECT_EQ(app_->get_data().get("closeModelPanelModule").asBool(), c.marked) << c.refID;
        EXPECT_TRUE(app_->controlMessage(notice(ui::QKBasePanelModule::SELECTOR_CLOSE))) << c.refID;
        EXPECT_FALSE(app_->get_data().has("closeModelPanelModule")) << c.refID;
    }
}

// Escape is Back on the desktop; before the start-up dialogs are done it is not used and
// its default stays.
TEST_F(QKApplicationObjectTest, BackIsNotUsedBeforeTheStartupDialogsAreDone) {
    auto event = std::make_shared<aeris::KeyboardEvent>(aeris::KeyboardEvent::KEY_DOWN, true, true, 0,
                                                        aeris::Keyboard::ESCAPE);
    auto message = std::make_shared<neb::NEBEventMessage>(app_, event);
    app_->startBusy();
    EXPECT_FALSE(app_->keyEvent(message));
    EXPECT_FALSE(event->isDefaultPrevented());
    app_->endBusy();
}

}  // namespace
