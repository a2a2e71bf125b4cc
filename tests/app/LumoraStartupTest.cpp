// The start of the application in this process, on the program's own resources and a
// headless stage: the main class's steps in order, the framework through to the
// application's hooks, the splash gone and scaling stopped after init, and a compositor
// that fails without stopping the start.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "app/Lumora.h"
#include "app/QKApplication.h"
#include "app/QKNativeStartup.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/native/ExtensionID.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBClasses.h"
#include "neb/driver/NEBDriver.h"
#include "neb/io/borealis/NEBBorealisAccount.h"
#include "neb/view/NEBDialog.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "utils/QKTempFileBag.h"

namespace {

using app::Lumora;
using app::QKApplication;

class LumoraStartupTest : public ::testing::Test {
protected:
    LumoraStartupTest() : loop_(aeris::MainLoop::createVirtual()) {
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::File::setApplicationDirectoryPath(lumora::test::applicationDir());
        aeris::File::setApplicationStoragePath(storage_.path());
        aeris::Capabilities::Overrides overrides;
        overrides.language = "en_US";
        aeris::Capabilities::setOverrides(overrides);
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        Lumora::set_trace([this](const std::string& step) { steps_.push_back(step); });
    }
    ~LumoraStartupTest() override {
        if (auto application = neb::NEBApplication::get_instance()) application->deleteContainer();
        neb::NEBFramework::startupErrorFunction = nullptr;
        Lumora::resetForTesting();
        QKApplication::resetForTesting();
        app::QKNativeStartup::resetForTesting();
        aeris::Capabilities::clearOverrides();
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
    }

    // Starts on a stage of that size and runs until start-up has finished or failed; the
    // failure's text, empty when the application runs.
    std::string start(int width, int height) {
        stage_ = aeris::Stage::create(width, height);
        std::string error;
        neb::NEBFramework::startupErrorFunction = [&error](const std::string& text) { error = text; };
        Lumora::start(stage_);
        // The window's first resize comes before the framework has initialised the
        // application.
        stage_->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
        if (auto driver = neb::NEBDriver::get_instance()) zoomAtStart_ = driver->get_zoomFactor();
        lumora::test::pumpUntil(*loop_.loop(), [&error] {
            auto framework = neb::NEBFramework::get_instance();
            return !error.empty() || (framework && framework->get_startupComplete());
        });
        return error;
    }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classes_;
    lumora::test::TempDir storage_, platform_, cache_;
    lumora::test::ScopedEnv tmp_{"TMPDIR", platform_.path().string()};
    lumora::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", cache_.path().string()};
    extension::QKExtensionWrapper::InstanceScope facade_{nullptr};
    utils::QKTempFileBag::InstanceScope bag_{nullptr};
    double zoomAtStart_ = 0;
    std::shared_ptr<aeris::Stage> stage_;
    std::vector<std::string> steps_;
};

TEST_F(LumoraStartupTest, StepsRunInOrderAndTheApplicationRuns) {
    ASSERT_EQ(start(768, 1024), "");
    const std::vector<std::string> expected{"setupUIScaling",       "showSplash", "registerHandlers",
                                            "registerQKClasses",    "qkdeviceextensionwrapper",
                                            "registerCMFResources", "deviceExtension",
                                            "compositor",           "driver"};
    EXPECT_EQ(steps_, expected);

    auto application = QKApplication::get_instance();
    ASSERT_NE(application, nullptr) << "the resource \"application\" builds the application class";
    EXPECT_EQ(application->get_state(), neb::NEBApplication::STATE_RUN) << "applicationWillRun reached";
    EXPECT_EQ(QKApplication::get_startupErrorString(), "");

    // The splash was up and went at init.
    ASSERT_NE(QKApplication::get_splashClip(), nullptr);
    EXPECT_EQ(QKApplication::get_splashClip()->parent(), nullptr);

    // Both device ids follow the table's.
    auto extension = neb::NEBClasses::classInfoForName("qkdeviceextensionwrapper");
    auto compositor = neb::NEBClasses::classInfoForName("qktumulushandler");
    ASSERT_TRUE(extension && compositor);
    EXPECT_EQ(extension->superClass, "qkextensionwrapper");
    EXPECT_EQ(compositor->superClass, "qkbasetumulushandler");
    const auto& list = neb::NEBClasses::get_infoList();
    auto index = [&list](const std::string& id) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->xmlName == id) return i;
        return list.size();
    };
    EXPECT_LT(index("qkapplication"), index("qkdeviceextensionwrapper"));
    EXPECT_LT(index("qkdeviceextensionwrapper"), index("qktumulushandler"));
    // The storage account dialogs are among the program's resources, their class bound,
    // and UI XML can declare the storage file systems.
    auto accountModule = neb::NEBModule::createFromResource(neb::NEBBorealisAccount::MODULE_NAME);
    ASSERT_NE(accountModule, nullptr);
    auto account = std::dynamic_pointer_cast<neb::NEBBorealisAccount>(accountModule->get_mainObject());
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(account->get_createDialog() && account->get_deleteDialog() && account->get_captchaImageView());
    accountModule->deleteModule();
    for (const char* element : {"borealisFileSystem", "kxFileSystem", "borealisAccount"})
        EXPECT_TRUE(neb::NEBClasses::classForName(element)->canConstruct()) << element;

    // After init the zoom still follows the shorter side: a turn keeps it, a larger
    // window (a desktop resize) takes its own.
    auto driver = neb::NEBDriver::get_instance();
    ASSERT_NE(driver, nullptr);
    EXPECT_DOUBLE_EQ(zoomAtStart_, 1.6) << "768 x 1024";
    EXPECT_DOUBLE_EQ(driver->get_zoomFactor(), 1.6);
    stage_->setSize(1024, 768);
    stage_->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
    EXPECT_DOUBLE_EQ(driver->get_zoomFactor(), 1.6) << "turned";
    stage_->setSize(1200, 1600);
    stage_->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
    EXPECT_DOUBLE_EQ(driver->get_zoomFactor(), 2.5) << "resized";
}

TEST_F(LumoraStartupTest, AFailingCompositorDoesNotStopTheStart) {
    Lumora::set_compositorFactory([] { throw std::runtime_error("no GPU context for the compositor"); });
    ASSERT_EQ(start(480, 320), "");
    EXPECT_EQ(steps_.back(), "driver");
    auto application = QKApplication::get_instance();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->get_state(), neb::NEBApplication::STATE_RUN);
    EXPECT_EQ(QKApplication::get_startupErrorString(), "no GPU context for the compositor");
}

}  // namespace
