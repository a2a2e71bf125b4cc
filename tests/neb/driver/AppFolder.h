#pragma once

// An application started by the driver from a resource set of the source tree: the set
// is copied as the application folder, the framework's own folders of resource/ are
// linked beside its resources, and the framework starts on a headless stage.

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/driver/NEBDriverAERIS.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace neb::test {

class AppFolder {
public:
    // `set` is a folder of the source tree; `linked` names folders of resource/ (such as
    // "artwork") that appear under the copy's resource/.
    AppFolder(const std::string& set, std::initializer_list<const char*> linked) {
        std::filesystem::copy(lumora::test::sourceDir() / set, app.path(), std::filesystem::copy_options::recursive);
        for (const char* folder : linked)
            std::filesystem::create_directory_symlink(lumora::test::sourceDir() / "resource" / folder,
                                                      app.path() / "resource" / folder);
        aeris::ArtworkLibrary::setInstance(nullptr);
        aeris::File::setApplicationDirectoryPath(app.path());
        aeris::File::setApplicationStoragePath(storage.path());
        aeris::Capabilities::Overrides overrides;
        overrides.language = "en_US";
        aeris::Capabilities::setOverrides(overrides);
    }
    ~AppFolder() {
        if (auto application = NEBApplication::get_instance()) application->deleteContainer();
        aeris::Capabilities::clearOverrides();
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
        aeris::ArtworkLibrary::setInstance(nullptr);
    }
    AppFolder(const AppFolder&) = delete;
    AppFolder& operator=(const AppFolder&) = delete;

    // Starts the driver on the stage and runs the loop until start-up has finished or
    // failed; the failure's text, empty when the application runs.
    std::string start(const std::shared_ptr<aeris::Stage>& stage, aeris::MainLoop& loop) {
        auto root = std::make_shared<aeris::Sprite>();
        stage->addChild(root);
        std::string error;
        NEBFramework::startupErrorFunction = [&error](const std::string& text) { error = text; };
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        NEBDriverAERIS::start(root, "resource/", Value());
        lumora::test::pumpUntil(loop, [&error] {
            auto framework = NEBFramework::get_instance();
            return !error.empty() || (framework && framework->get_startupComplete());
        });
        NEBFramework::startupErrorFunction = nullptr;
        if (error.empty() && !NEBFramework::get_instance()->get_startupComplete()) error = "start-up did not finish";
        return error;
    }

    lumora::test::TempDir app;
    lumora::test::TempDir storage;
};

}  // namespace neb::test
