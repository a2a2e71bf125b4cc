/*
 * Drives the framework with simulated platform reports, stage input, timers and sensor files, and
 * checks what reaches the workspace and the application. Most tests call startFramework, which
 * puts the framework on a stage and builds an application that is not yet running; the test then
 * starts the application itself, so behaviour before and after that point can be compared. Time
 * moves only when a test advances the loop, which makes timer results exact. Several settings are
 * static and are put back after each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/window/Accelerometer.h"
#include "aeris/window/Multitouch.h"
#include "neb/application/AppTestSupport.h"
#include "neb/application/NEBDriverInterface.h"
#include "neb/application/NEBExtensionHandler.h"
#include "neb/core/NEBEventMessage.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

using ::testing::ElementsAre;

// A driver for an empty application folder: the framework's first request
// ("NEBConfig.xml") finds no file, which is all these tests need of the start.
class QuietDriver : public NEBDriverInterface {
public:
    std::string get_resourceURL() const override { return "resource/"; }
    std::optional<std::string> get_language() const override { return std::nullopt; }
    std::optional<std::string> get_themeName() const override { return std::nullopt; }
    double get_zoomFactor() const override { return std::numeric_limits<double>::quiet_NaN(); }
    Value get_parameters() const override { return Value(); }
    std::shared_ptr<NEBExtensionHandler> get_extensionHandler() override { return nullptr; }
    ProgressFunction get_progressFunction() const override { return nullptr; }
};

class FrameworkTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The configuration file is missing on purpose, so a startup error is expected here and
        // its report is swallowed.
        NEBFramework::startupErrorFunction = [](const std::string&) {};
        aeris::File::setApplicationDirectoryPath(emptyApp.path());
    }
    // The application folder, the capability overrides and the touch screen flag are static, so
    // without this they would carry over into the next test.
    void TearDown() override {
        aeris::File::setApplicationDirectoryPath({});
        aeris::Capabilities::clearOverrides();
        aeris::Multitouch::setTouchScreenPresent(false);
        AppTest::TearDown();
    }
    // The framework listening on a stage, started (so it knows its root) and with an
    // application that has not run yet.
    void startFramework() {
        // The listeners go on the stage before the start, and the application is built only after
        // the load has failed. Starting the application is left to the test.
        stage = aeris::Stage::create(400, 300);
        framework = NEBObject::create<NEBFramework>();
        framework->installDefaultEventListeners(stage);
        framework->start(stage, 400, 300, std::make_shared<QuietDriver>());
        // Let the missing configuration file answer, so no load is left running.
        ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [this] { return !framework->get_startupError().empty(); }));
        application = buildApplication("<windows><testWorkspace id='ws'/></windows>");
        workspace = std::dynamic_pointer_cast<TestWorkspace>(application->get_workspace());
        broadcasts = NEBObject::create<BroadcastLog>();
        // The only selector listened for, so that a test can count delivered events by their
        // notifications.
        broadcasts->listen({NEBFramework::SELECTOR_EVENT_PROCESSED});
    }

    lumora::test::TempDir emptyApp;
    std::shared_ptr<aeris::Stage> stage;
    std::shared_ptr<NEBFramework> framework;
    std::shared_ptr<TestApplication> application;
    std::shared_ptr<TestWorkspace> workspace;
    std::shared_ptr<BroadcastLog> broadcasts;
};

TEST_F(FrameworkTest, PlatformIsToldFromTheRuntimesReport) {
    struct Case {
        std::string os, player, maker;
        std::string nebOS, runtime;
        bool mobile;
    };
    // The maker can outweigh the system string: both "Linux 5.4" rows name the same system, yet
    // one is told as Android and the other as iOS by the maker alone. The player decides the
    // runtime separately, with "PlugIn" and "ActiveX" both giving RT_PLUGIN. Strings that match
    // nothing give the unknown values and count as not mobile.
    const std::vector<Case> cases = {
        {"Linux 6.1.0", "Desktop", "Orvane Linux", NEBFramework::OS_LINUX, NEBFramework::RT_AERIS, false},
        {"Windows 10", "StandAlone", "Orvane Windows", NEBFramework::OS_WINDOWS, NEBFramework::RT_FLARION, false},
        {"Mac OS 14.1", "PlugIn", "Orvane Macintosh", NEBFramework::OS_MACOS, NEBFramework::RT_PLUGIN, false},
        {"Linux 5.4", "Desktop", "Orvane Android Linux", NEBFramework::OS_ANDROID, NEBFramework::RT_AERIS, true},
        {"Linux 5.4", "External", "Orvane iOS", NEBFramework::OS_IOS, NEBFramework::RT_EXTERNAL, true},
        {"Plan 9", "ActiveX", "Bell", NEBFramework::OS_UNKNOWN, NEBFramework::RT_PLUGIN, false},
        {"Haiku", "Console", "Other", NEBFramework::OS_UNKNOWN, NEBFramework::RT_UNKNOWN, false},
    };
    for (const Case& c : cases) {
        aeris::Capabilities::Overrides overrides;
        overrides.os = c.os;
        overrides.playerType = c.player;
        overrides.manufacturer = c.maker;
        // Set before the framework is made, and a new framework is made for each case, so each one
        // is asked under its own report.
        aeris::Capabilities::setOverrides(overrides);
        auto made = NEBObject::create<NEBFramework>();
        EXPECT_EQ(made->get_os(), c.nebOS) << c.os << " / " << c.maker;
        EXPECT_EQ(made->get_runtime(), c.runtime) << c.player;
        EXPECT_EQ(made->get_runningOnMobile(), c.mobile) << c.maker;
        // The framework created last is the instance, even while the fixture runs through several
        // of them.
        EXPECT_EQ(NEBFramework::get_instance(), made);
    }
}

TEST_F(FrameworkTest, InputReachesTheWorkspaceOnlyOnceTheApplicationRuns) {
    startFramework();
    // Before the application runs, input is dropped entirely: the workspace gets no message and no
    // notification is logged.
    stage->mouseDown(10, 20);
    stage->keyDown(65, 97);
    EXPECT_TRUE(workspace->received.empty());
    EXPECT_TRUE(appLog().empty());

    application->start(stage, 400, 300);
    // Drops what starting the application logged, so that the count below covers the three inputs
    // alone.
    appLog().clear();
    stage->mouseDown(10, 20);
    stage->mouseUp(10, 20);
    stage->keyDown(65, 97);
    std::vector<std::string> selectors;
    for (const auto& message : workspace->received) selectors.push_back(message->get_selector());
    EXPECT_THAT(selectors, ElementsAre("mouseDown", "mouseUp", "keyDown"));
    // One notification after every delivered event.
    EXPECT_EQ(appLog().size(), 3u);
    // The current message stays set after delivery, so it is still the key press, the last of the
    // three.
    EXPECT_EQ(NEBFramework::get_currentEventMsg(), workspace->received.back());
    EXPECT_EQ(NEBFramework::get_currentEventMsg()->get_sender(), framework);
}

// A desktop without a touch screen: a tablet pen's strokes come as touches, and they reach
// the workspace as a touch screen's would.
TEST_F(FrameworkTest, APensTouchesReachTheWorkspaceWithoutATouchScreen) {
    // A precondition: with a touch screen present the test would pass without showing anything
    // about pens.
    ASSERT_FALSE(aeris::Multitouch::supportsTouchEvents());
    startFramework();
    application->start(stage, 400, 300);
    aeris::TouchDetails pen;
    pen.pressure = 0.5;
    pen.intent = aeris::TouchEvent::INTENT_PEN;
    // The three calls share the touch id 1, which makes them one stroke.
    stage->touchBegin(1, 10, 20, pen);
    stage->touchMove(1, 30, 20, pen);
    stage->touchEnd(1, 30, 20, pen);
    std::vector<std::string> selectors;
    for (const auto& message : workspace->received) selectors.push_back(message->get_selector());
    // A superset is enough, since the stage can also turn a touch into mouse events, and those
    // reach the workspace as well.
    EXPECT_THAT(selectors, testing::IsSupersetOf({aeris::TouchEvent::TOUCH_BEGIN, aeris::TouchEvent::TOUCH_MOVE,
                                                  aeris::TouchEvent::TOUCH_END}));
}

TEST_F(FrameworkTest, TouchMarkersFadeOnOneSharedTimer) {
    aeris::Multitouch::setTouchScreenPresent(true);
    NEBFramework::set_touchBlinkingEnabled(true);
    startFramework();
    // The touch draws one marker, the mouse press the stage makes of it a second, even
    // before the application runs.
    stage->touchBegin(1, 50, 60);
    // An ASSERT, because the next line indexes the list.
    ASSERT_EQ(NEBFramework::get_blinkers().size(), 2u);
    auto first = NEBFramework::get_blinkers()[0];
    EXPECT_EQ(first->parent(), stage);
    EXPECT_DOUBLE_EQ(first->alpha(), 0.7);
    EXPECT_EQ(first->x(), 50);

    loop->advance(70);  // the first tick: every marker fades by 0.1
    // Subtracting 0.1 repeatedly is not exact in binary floating point, so faded values are
    // compared with a tolerance.
    EXPECT_NEAR(first->alpha(), 0.6, 1e-9);
    // The clock is now at 105 ms, halfway between the ticks at 70 and 140. The marker drawn next
    // therefore still has its full 0.7 and meets its first tick after 35 ms, not 70.
    loop->advance(35);
    stage->mouseDown(200, 100);
    ASSERT_EQ(NEBFramework::get_blinkers().size(), 3u);
    EXPECT_DOUBLE_EQ(NEBFramework::get_blinkers()[2]->alpha(), 0.7);
    // Moves the clock to 490 ms. The ticks at 140, 210, 280, 350, 420 and 490 are six for the
    // later marker, leaving 0.7 - 0.6 = 0.1, while the first two have had seven and are at zero.
    loop->advance(490 - 105);
    // The touch's markers are gone after seven ticks; the later one joined the same
    // timer and is one tick behind.
    EXPECT_EQ(first->parent(), nullptr);
    ASSERT_EQ(NEBFramework::get_blinkers().size(), 1u);
    EXPECT_NEAR(NEBFramework::get_blinkers()[0]->alpha(), 0.1, 1e-9);
    // The tick at 560 ms takes the last marker to zero. It must leave both the list and the stage,
    // or markers would pile up as children.
    loop->advance(70);
    EXPECT_TRUE(NEBFramework::get_blinkers().empty());
    EXPECT_EQ(stage->numChildren(), 0);
}

TEST_F(FrameworkTest, SizeChangesGoToTheStartSizeUntilTheApplicationRuns) {
    startFramework();
    // With no running application the size is only remembered, and the application is then started
    // with it.
    framework->sizeTo(640, 480);
    EXPECT_EQ(framework->get_initWidth(), 640);
    EXPECT_TRUE(appLog().empty());
    application->start(stage, framework->get_initWidth(), framework->get_initHeight());
    appLog().clear();
    framework->sizeTo(1024, 768);
    EXPECT_THAT(appLog(), ElementsAre("sizeTo 1024x768"));
    // A later resize goes to the application and leaves the start size at 640 by 480.
    EXPECT_EQ(framework->get_initWidth(), 640);
    EXPECT_EQ(framework->get_initHeight(), 480);
}


// Targets register only where there is an accelerometer; the first starts the sensor, each
// reading reaches every target as an event message, and the last one leaving stops it.
TEST_F(FrameworkTest, AccelerometerReadingsReachTheRegisteredTargets) {
    lumora::test::TempDir sysfs;
    // Points the sensor at a temporary folder, so the test writes the readings itself and needs no
    // hardware.
    aeris::Accelerometer::setSysfsRootForTesting(sysfs.path().string());
    startFramework();
    application->start(stage, 400, 300);
    auto target = NEBObject::create<TestWorkspace>();
    framework->registerAccelerometerTarget(target);
    // The folder is still empty, so no accelerometer is found and the registration has no effect.
    EXPECT_TRUE(framework->get_accelerometerTargets().empty());

    sysfs.write("iio:device0/in_accel_x_raw", "1\n");
    sysfs.write("iio:device0/in_accel_y_raw", "-0.5\n");
    // On Linux a reading is the raw value times the scale, in m/s². Raw 1 gives 9.80665, which is
    // one standard gravity, and the event reports it as 1; raw -0.5 comes out as -0.5 in the same
    // way.
    sysfs.write("iio:device0/in_accel_scale", "9.80665\n");
    framework->registerAccelerometerTarget(target);
    // Registering the same target again adds no second entry, so one unregister call is enough to
    // remove it.
    framework->registerAccelerometerTarget(target);
    EXPECT_EQ(framework->get_accelerometerTargets().size(), 1u);
    loop->advance(250);
    ASSERT_FALSE(target->received.empty());
    auto message = std::dynamic_pointer_cast<NEBEventMessage>(target->received.back());
    ASSERT_TRUE(message);
    auto reading = std::dynamic_pointer_cast<aeris::AccelerometerEvent>(message->get_event());
    ASSERT_TRUE(reading);
    EXPECT_DOUBLE_EQ(reading->accelerationX, 1);
    EXPECT_DOUBLE_EQ(reading->accelerationY, -0.5);

    framework->unregisterAccelerometerTarget(target);
    // Counted after the target has left: a further second on the clock must add no reading.
    std::size_t count = target->received.size();
    loop->advance(1000);
    EXPECT_EQ(target->received.size(), count);
    // The root is static, so it is reset before the temporary folder goes away.
    aeris::Accelerometer::setSysfsRootForTesting("");
}

}  // namespace
}  // namespace neb::test
