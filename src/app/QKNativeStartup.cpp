#include "app/QKNativeStartup.h"

#include <optional>
#include <string>

#include "aeris/core/ClassState.h"
#include "aeris/core/Value.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/native/LumoraExtension.h"
#include "neb/resource/NEBPrefs.h"
#include "utils/QKTempFileBag.h"

namespace app {

namespace {

const aeris::ClassState::Entry kQKNativeStartupState(&QKNativeStartup::resetForTesting);
constexpr const char* kPrefsKey = utils::QKTempFileBag::cPrefsKeyTempRoot;

utils::QKTempFileBag::RootMemory mainPrefsMemory() {
    return {[]() -> std::optional<std::string> {
                const aeris::Value path = neb::NEBPrefs::prefs().get(kPrefsKey);
                if (!path.isString()) return std::nullopt;
                return path.asString();
            },
            [](const std::optional<std::string>& path) {
                aeris::Value prefs = neb::NEBPrefs::prefs();
                if (path)
                    prefs.set(kPrefsKey, aeris::Value(*path));
                else
                    prefs.remove(kPrefsKey);
                neb::NEBPrefs::savePrefs();
            }};
}

}  // namespace

void QKNativeStartup::start() {
    if (cStarted) return;
    cStarted = true;
    extension::native::registerLumoraExtension();
    extension::QKDeviceExtensionWrapper::create();
    utils::QKTempFileBag::startApplicationBag(mainPrefsMemory());
}

}  // namespace app
