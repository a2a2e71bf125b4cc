#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/ext/NativeClasses.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/io/SharedObject.h"
#include "neb/application/AppTestSupport.h"
#include "neb/driver/NEBDriverAERIS.h"
#include "neb/transition/NEBAnimationManager.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace neb::test {

// One run of the application from the resource set in tests/neb/driver/startup: a copy
// of it as the application folder, a storage folder, a headless stage and a
// virtual-clock loop. The storage folder survives restart(), so a second start sees what
// the first one saved.
class StartupRun : public ::testing::Test {
public:
    static constexpr const char* NATIVE_BITMAP = "flarion.display.BitmapData";

    void SetUp() override {
        registerTestClasses();
        std::filesystem::copy(lumora::test::sourceDir() / "tests/neb/driver/startup", app.path(),
                              std::filesystem::copy_options::recursive);
        // The framework's own artwork (window frames, tips) beside the resources.
        std::filesystem::create_directory_symlink(lumora::test::sourceDir() / "resource/artwork",
                                                  app.path() / "resource/artwork");
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::File::setApplicationDirectoryPath(app.path());
        aeris::File::setApplicationStoragePath(storage.path());
        // The installation's and the user's settings files, none unless a test writes them.
        aeris::File::setSystemConfigPath(settings.path() / "etc");
        // The system language the framework matches against the supported ones.
        systemLanguage("en_US");
    }
    void TearDown() override {
        closePendingLoads();
        aeris::ext::NativeClasses::unregisterClass(NATIVE_BITMAP);
        aeris::Capabilities::clearOverrides();
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
        aeris::File::setSystemConfigPath({});
        aeris::ArtworkLibrary::setInstance(nullptr);
    }

    // Forgets the last run, as a new process would; the folders stay.
    void resetRun() {
        resetFrameworkState();
        aeris::ext::NativeClasses::unregisterClass(NATIVE_BITMAP);
        startupError.clear();
        failures = 0;
    }
    void systemLanguage(const std::string& language) {
        aeris::Capabilities::Overrides overrides;
        overrides.language = language;
        aeris::Capabilities::setOverrides(overrides);
    }

    // Starts the driver on a fresh stage and runs the loop until start-up has finished or
    // failed (or nothing more happens).
    void start(const Value& parameters = Value()) {
        stage = aeris::Stage::create(800, 600);
        root = std::make_shared<aeris::Sprite>();
        stage->addChild(root);
        if (beforeStart) beforeStart();
        broadcasts = NEBObject::create<BroadcastLog>();
        broadcasts->listen({NEBApplication::SELECTOR_APP_PRE_INIT, NEBApplication::SELECTOR_APP_POST_INIT});
        NEBFramework::startupErrorFunction = [this](const std::string& text) {
            startupError = text;
            ++failures;
        };
        // Ending the run must not stop the test's loop.
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        NEBDriverAERIS::start(root, "resource/", parameters);
        settle();
    }
    bool settle() {
        return lumora::test::pumpUntil(*loop.loop(), [this] {
            auto framework = NEBFramework::get_instance();
            return !startupError.empty() || (framework && framework->get_startupComplete());
        });
    }
    // Ends this run as the application ends (the stores are written) and starts afresh
    // in the same folders.
    void restart(const Value& parameters = Value()) {
        aeris::SharedObject::flushAll();
        resetRun();
        start(parameters);
    }

    std::string readFile(const std::string& name) {
        std::ifstream in(app.path() / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& name, const std::string& bytes) { app.write(name, bytes); }
    void replaceInFile(const std::string& name, const std::string& from, const std::string& to) {
        std::string text = readFile(name);
        auto pos = text.find(from);
        ASSERT_NE(pos, std::string::npos) << from << " in " << name;
        text.replace(pos, from.size(), to);
        writeFile(name, text);
    }
    // Packs the resource folder with the independent writer, as "resource_<lang>.nebpkg"
    // beside it, and switches the configuration to the package.
    void packResources(const std::string& language) {
        const auto script = lumora::test::sourceDir() / "tests/neb/application/nebpkg_writer.py";
        const std::string command = "python3 '" + script.string() + "' '" + (app.path() / "resource").string() + "' '" +
                                    (app.path() / ("resource_" + language + ".nebpkg")).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        if (readFile("NEBConfig.xml").find("value=\"false\" isStatic") != std::string::npos) {
            replaceInFile("NEBConfig.xml", "name=\"useResourcePackage\" value=\"false\"",
                          "name=\"useResourcePackage\" value=\"true\"");
        }
    }

    lumora::test::TempDir app;
    lumora::test::TempDir storage;
    lumora::test::TempDir settings;
    lumora::test::ScopedEnv userSettings{"XDG_CONFIG_HOME", (settings.path() / "user").string()};
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<aeris::Stage> stage;
    std::shared_ptr<aeris::Sprite> root;
    std::shared_ptr<BroadcastLog> broadcasts;
    // Runs once the stage exists, before the driver starts (a window to show it in).
    std::function<void()> beforeStart;
    std::string startupError;
    int failures = 0;
    aeris::ClassState::Scope classState;
};

}  // namespace neb::test
