/*
 * Checks the application's static services without a window: zoom from the stage size, the cached
 * start time and the splash layout. The fixture runs on a virtual main loop, puts a fake clock
 * behind the extension wrapper and publishes a driver, whose zoom factor the scaling test reads
 * back. Tests set a stage size and then dispatch RESIZE themselves, since the layout is checked
 * only after that event. State is static, so the fixture resets the application and the driver
 * after each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Event.h"
#include "aeris/display/StageConstants.h"
#include "support/TempDir.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "app/QKApplication.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/driver/NEBDriver.h"

namespace {

using app::QKApplication;

class Facade : public extension::QKExtensionWrapper {
public:
    bool isAvailable(const std::string&) override { return true; }
    // Moves on by 1000 at each call, so two readings are never equal and a repeated measurement
    // would show.
    double getTimestamp() override { return stamp += 1000; }
    double stamp = 1.7e12;
};

class Driver : public neb::NEBDriver {
public:
    using neb::NEBDriver::NEBDriver;
    void publishNow() { publish(); }
};

class QKApplicationStaticTest : public ::testing::Test {
protected:
    QKApplicationStaticTest() : loop_(aeris::MainLoop::createVirtual()), facade_(std::make_shared<Facade>()),
                                scope_(facade_) {
        driver_ = std::make_shared<Driver>(std::make_shared<aeris::Sprite>());
        driver_->publishNow();
    }
    // This body runs before the members are destroyed, so both resets still have the loop, the
    // facade and its scope in place.
    ~QKApplicationStaticTest() override {
        QKApplication::resetForTesting();
        neb::NEBDriver::resetForTesting();
    }

    // Members are built in this order and destroyed in reverse; scope_ is built from facade_, so
    // facade_ must stay declared above it.
    aeris::MainLoop::Scope loop_;
    std::shared_ptr<Facade> facade_;
    extension::QKExtensionWrapper::InstanceScope scope_;
    std::shared_ptr<Driver> driver_;
};

// The shorter side over 480, whichever way the stage stands, while scaling follows it.
TEST_F(QKApplicationStaticTest, TheStagesShorterSideSetsTheZoomUntilScalingStops) {
    auto stage = aeris::Stage::create(100, 100);
    QKApplication::setupUIScaling(stage);
    struct Case {
        int width, height;
        double zoom;
    };
    // 768 / 480 gives 1.6 in both orientations, and 320 / 480 shows that a zoom below 1 is not
    // clamped. The last case leaves 2.0, which the check after stopUIScaling relies on.
    for (const Case& c : {Case{768, 1024, 1.6}, Case{1024, 768, 1.6}, Case{320, 480, 320 / 480.0},
                          Case{960, 1200, 2.0}}) {
        stage->setSize(c.width, c.height);
        stage->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
        EXPECT_DOUBLE_EQ(driver_->get_zoomFactor(), c.zoom) << c.width << " x " << c.height;
    }
    QKApplication::stopUIScaling();
    // A shorter side of 480 would give zoom 1.0, so a factor still at 2.0 proves the resize was
    // ignored.
    stage->setSize(480, 480);
    stage->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
    EXPECT_DOUBLE_EQ(driver_->get_zoomFactor(), 2.0) << "no zoom change after init";
    EXPECT_EQ(QKApplication::get_stage(), stage);
}

TEST_F(QKApplicationStaticTest, RuntimeStartTimeIsMeasuredOnce) {
    const double first = QKApplication::get_vmStartupTime();
    EXPECT_GT(first, 1.7e12);
    EXPECT_EQ(QKApplication::get_vmStartupTime(), first);
}

// The splash sits over everything; a resize lays it out from the stage: the logo centred,
// the back over the whole stage, the text across it at two thirds of its height.
TEST_F(QKApplicationStaticTest, TheSplashFollowsTheStage) {
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
    auto stage = aeris::Stage::create(320, 480);
    stage->addChild(std::make_shared<aeris::Sprite>());
    // Starts from LOW so that the HIGH expected below can only come from showing the splash.
    stage->setQuality(aeris::StageQuality::LOW);
    QKApplication::showSplash(stage);
    auto splash = QKApplication::get_splashClip();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(stage->getChildAt(stage->numChildren() - 1), splash);
    EXPECT_EQ(stage->quality(), aeris::StageQuality::HIGH);

    // Turns the 320 x 480 stage to landscape, so positions kept from the first size would fail:
    // the centre is now 300, 200 and the text sits at 266.8.
    stage->setSize(600, 400);
    stage->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
    auto logo = splash->getChildByName("logo");
    auto back = splash->getChildByName("back");
    auto text = splash->getChildByName("text");
    ASSERT_TRUE(logo && back && text);
    EXPECT_DOUBLE_EQ(logo->x(), 300);
    EXPECT_DOUBLE_EQ(logo->y(), 200);
    EXPECT_NEAR(back->width(), 600, 0.5);
    EXPECT_NEAR(back->height(), 400, 0.5);
    EXPECT_DOUBLE_EQ(text->x(), 0);
    EXPECT_NEAR(text->width(), 600, 0.5);
    EXPECT_NEAR(text->y(), 400 * 0.667, 1e-9);
    // The fixture does not reset the artwork library, so the test clears the instance it set.
    aeris::ArtworkLibrary::setInstance(nullptr);
}

}  // namespace
