#pragma once

// What the program's model needs around it in a bench, on the virtual clock: the native
// classes, a folder of its own under /var/tmp for the swap files, the extension facade, the
// device and the locale (default layer names). The folder goes once the bag is closed.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKModelImpex.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKTempFileBag.h"

namespace lumora::bench {

class ModelRuntime {
public:
    ModelRuntime() : folder_(makeFolder()), bag_(utils::QKTempFileBag::create(folder_)), facade_(nullptr) {}
    ModelRuntime(const ModelRuntime&) = delete;
    ModelRuntime& operator=(const ModelRuntime&) = delete;

    const std::string& folder() const { return folder_; }
    aeris::MainLoop* loop() const { return loop_.operator->(); }

    // Steps the clock while `pending()`, waiting for the worker's next signal between steps
    // while `busy()` said it was working (a step alone would spin past its work).
    template <class Pending, class Busy>
    void stepWhile(Pending&& pending, Busy&& busy) const {
        for (int i = 0; i < 1000000 && pending(); ++i) {
            const auto seen = aeris::PostSignal::count();
            const bool working = busy();
            loop_->advance(editor::app::QKModelImpex::STEP_MS);
            if (pending() && working) aeris::PostSignal::waitBeyond(seen, 60000);
        }
    }

private:
    static std::string makeFolder() {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        extension::QKNEUtils::resetForTesting();
        char pattern[] = "/var/tmp/lumora-bench-XXXXXX";
        return mkdtemp(pattern) ? pattern : "/var/tmp";
    }
    struct Removed {
        const std::string& path;
        ~Removed() {
            if (path == "/var/tmp") return;
            // The editor's undo writers may still be writing a stroke's last files: the
            // folder is taken again until it is gone (two seconds at most).
            for (int i = 0; i < 100; ++i) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
                if (!std::filesystem::exists(path, ignored)) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    };

    std::string folder_;
    Removed removed_{folder_};
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    utils::QKTempFileBag::InstanceScope bag_;
    extension::QKExtensionWrapper::InstanceScope facade_;
    std::shared_ptr<extension::QKDeviceExtensionWrapper> device_ = extension::QKDeviceExtensionWrapper::create();
    std::shared_ptr<neb::NEBLocale> locale_ = neb::NEBObject::create<neb::NEBLocale>();
};

}  // namespace lumora::bench
