#include "app/QKNativeStartup.h"

#include <optional>
#include <string>

#include "aeris/core/ClassState.h"
#include "aeris/core/Value.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/host/QKExtensionHost.h"
#include "extension/native/LumoraExtension.h"
#include "neb/resource/NEBPrefs.h"
#include "push/native/PushContext.h"
#include "sync/SyncBridge.h"
#include "utils/QKTempFileBag.h"

namespace app {

namespace {

const aeris::ClassState::Entry kQKNativeStartupState(&QKNativeStartup::resetForTesting);
constexpr const char* kPrefsKey = utils::QKTempFileBag::cPrefsKeyTempRoot;

// The bag's folder waits here until the preferences can be saved: the bag starts before
// the framework has loaded the resource "mainPrefs", and reading or saving the store
// before then would cache and report a store without its version names.
std::optional<std::optional<std::string>> gPendingRoot;

utils::QKTempFileBag::RootMemory mainPrefsMemory() {
    return {[]() -> std::optional<std::string> { return std::nullopt; },
            [](const std::optional<std::string>& path) { gPendingRoot = path; }};
}

}  // namespace

void QKNativeStartup::start() {
    if (cStarted) return;
    cStarted = true;
    extension::native::registerLumoraExtension();
    // The sync wrapper runs the engine through the bridge when it is there.
    sv::sync::bridge::registerSyncBridge();
    // The started sync client registers for change notifications through it.
    sv::push::native::registerPushContext();
    extension::QKDeviceExtensionWrapper::create();
    extension::host::QKExtensionHost::install();
    utils::QKTempFileBag::startApplicationBag(mainPrefsMemory());
}

void QKNativeStartup::rememberTempRoot() {
    if (!gPendingRoot) return;
    const std::optional<std::string> path = *gPendingRoot;
    gPendingRoot.reset();
    aeris::Value prefs = neb::NEBPrefs::prefs();
    const aeris::Value stored = prefs.get(kPrefsKey);
    if (path ? stored.isString() && stored.asString() == *path : stored.isNullOrUndefined()) return;
    if (path)
        prefs.set(kPrefsKey, aeris::Value(*path));
    else
        prefs.remove(kPrefsKey);
    neb::NEBPrefs::savePrefs();
}

void QKNativeStartup::resetForTesting() {
    cStarted = false;
    gPendingRoot.reset();
}

}  // namespace app
