/*
 * Checks that the application's native start-up registers the native extension, puts the device
 * form of the wrapper in place and creates the temp file bag. The fixture redirects the temporary
 * directory, cache home and storage folder to its own temp folders and starts the wrapper and bag
 * scopes from null, so nothing is carried in from another test. The test looks before the first
 * start, after it, and again after a second start, which must leave the same wrapper and bag
 * objects.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/io/File.h"
#include "app/QKNativeStartup.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/native/ExtensionID.h"
#include "neb/resource/NEBPrefs.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "utils/QKTempFileBag.h"

namespace {

using extension::QKExtensionWrapper;
using utils::QKTempFileBag;

// A run whose platform temporary directory, cache home and storage folder are the test's
// own.
class StartupRun : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // Copied into a string because setenv may invalidate the pointer getenv returned. An unset
        // variable leaves the optional empty, so TearDown can tell "unset" from "set to an empty
        // string".
        if (tmp) savedTmp_ = tmp;
        ::setenv("TMPDIR", platform.path().c_str(), 1);
        aeris::File::setApplicationStoragePath(storage.path());
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
    }
    void TearDown() override {
        if (savedTmp_)
            ::setenv("TMPDIR", savedTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        aeris::File::setApplicationStoragePath({});
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
    }

    lumora::test::TempDir platform, storage, cache;
    // Built from cache.path(), so cache has to be declared above it. Destruction runs in reverse,
    // so the variable is restored before the folder goes.
    lumora::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", cache.path().string()};
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes_;
    QKExtensionWrapper::InstanceScope facade_{nullptr};
    QKTempFileBag::InstanceScope bag_{nullptr};
    std::optional<std::string> savedTmp_;
};

TEST_F(StartupRun, TheExtensionIsThereOnceAndTheBagRemembersItsFolder) {
    EXPECT_FALSE(QKExtensionWrapper::get_instance()->isAvailable(QKExtensionWrapper::EXT_MODULE_UTILS));
    // The resources are not loaded yet: the preferences are neither read nor saved.
    testing::internal::CaptureStderr();
    app::QKNativeStartup::start();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged.find("were not saved"), std::string::npos) << logged;
    EXPECT_TRUE(app::QKNativeStartup::started());
    EXPECT_TRUE(aeris::ext::NativeExtensions::has(extension::native::kExtensionID));
    auto facade = QKExtensionWrapper::get_instance();
    EXPECT_TRUE(std::dynamic_pointer_cast<extension::QKDeviceExtensionWrapper>(facade));
    EXPECT_TRUE(facade->isAvailable(QKExtensionWrapper::EXT_MODULE_UTILS));

    auto bag = QKTempFileBag::get_instance();
    ASSERT_TRUE(bag);
    const std::string shared = (cache.path() / QKTempFileBag::cHiddenFolder).string();
    // The bag's root is a folder one level below the shared one. The preference checked below
    // holds that shared parent, not the bag's own root.
    EXPECT_EQ(std::filesystem::path(bag->rootPath()).parent_path(), shared);
    app::QKNativeStartup::rememberTempRoot();
    EXPECT_EQ(neb::NEBPrefs::prefs().get(QKTempFileBag::cPrefsKeyTempRoot), aeris::Value(shared));

    // A second start changes nothing (the bag would refuse a second construction).
    app::QKNativeStartup::start();
    EXPECT_EQ(QKExtensionWrapper::get_instance(), facade);
    EXPECT_EQ(QKTempFileBag::get_instance(), bag);
}

}  // namespace
