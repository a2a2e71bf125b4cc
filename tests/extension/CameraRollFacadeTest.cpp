/*
 * Drives the camera roll and camera screen through the extension facades, first with the native
 * extension unregistered and then with it in place. Calls go from a facade to QKCameraRoll or
 * QKCameraUI and on to the native side; answers to browsing and launching come back later as
 * status events, so the tests add a listener first and then turn a virtual main loop. Registration
 * and the two classes' state are shared by the process, which is why tests register and reset
 * around their work.
 */
#include <gtest/gtest.h>

#include <thread>

#include "aeris/core/ByteArray.h"
#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/QKCameraRoll.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/native/ExtensionID.h"
#include "extension/native/LumoraExtension.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension {
namespace {

TEST(CameraRollFacade, WithoutTheExtensionAnswersNothing) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ext::NativeExtensions::unregisterExtension(native::kExtensionID);
    QKCameraRoll::resetForTesting();
    QKExtensionWrapper::InstanceScope scope(nullptr);
    // Fetched before the device facade exists: creating that one installs it as the instance, and
    // get_instance would then return it instead.
    auto plain = QKExtensionWrapper::get_instance();
    auto device = QKDeviceExtensionWrapper::create();
    // Both are called through the base type, so the device facade must answer as quietly as the
    // plain one when there is no extension behind it.
    for (QKExtensionWrapper* facade : {plain.get(), static_cast<QKExtensionWrapper*>(device.get())}) {
        facade->CameraRollBrowseImages({});
        facade->CameraRollRequestThumbnail("file:///x.jpg");
        facade->CameraRollRequestImage("file:///x.jpg", "");
        facade->CameraRollAccessCheck();
        EXPECT_FALSE(facade->CameraRollPickImage(std::nullopt, true));
        facade->CameraRollCancelPendingRequests();
        EXPECT_FALSE(facade->CameraRollGetThumbnail("file:///x.jpg"));
        EXPECT_FALSE(facade->CameraRollGetImage("file:///x.jpg"));
        EXPECT_FALSE(facade->CameraRollGetPickedImage());
        EXPECT_FALSE(facade->isAvailable(QKExtensionWrapper::EXT_MODULE_CAMERAROLL));
        EXPECT_FALSE(facade->CameraUIIsAvailable());
        EXPECT_FALSE(facade->CameraUILaunch("image", true));
        EXPECT_FALSE(facade->CameraUIGetImage());
        EXPECT_FALSE(facade->getExtensionContext(QKExtensionWrapper::EXT_MODULE_CAMERAUI));
    }
    EXPECT_FALSE(QKCameraRoll::isAvailable());
    EXPECT_FALSE(QKCameraRoll::addImage("a", std::make_shared<aeris::ByteArray>()));
    // Runs whatever the calls above may have queued while the extension is still absent.
    loop->runUntilIdle();
    // Brings the extension back before the resets, so that later tests do not start without it.
    native::registerLumoraExtension();
    QKCameraRoll::resetForTesting();
    QKCameraUI::resetForTesting();
}

// The camera screen is the extension's "cameraui" context; the camera source listens on the
// context the facade gives, so both must be the one QKCameraUI launches.
TEST(CameraRollFacade, ReachesTheCameraScreen) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    native::registerLumoraExtension();
    QKCameraUI::resetForTesting();
    QKExtensionWrapper::InstanceScope scope(nullptr);
    auto device = QKDeviceExtensionWrapper::create();
    auto context = device->getExtensionContext(QKExtensionWrapper::EXT_MODULE_CAMERAUI);
    ASSERT_TRUE(context);
    EXPECT_EQ(context, QKCameraUI::getExtensionContext());
    EXPECT_TRUE(device->isAvailable(QKExtensionWrapper::EXT_MODULE_CAMERAUI));
    {
        lumora::test::ScopedEnv none("LUMORA_TEST_CAMERAS", "");
        // The context exists and the module is available, yet this answers false: it asks for a
        // camera, not for the extension.
        EXPECT_FALSE(device->CameraUIIsAvailable()) << "no camera, no screen to offer";
    }
    {
        lumora::test::ScopedEnv one("LUMORA_TEST_CAMERAS", "videotestsrc:red:320x240@15");
        // The same facade now says yes, so the answer is worked out on each call and not
        // remembered.
        EXPECT_TRUE(device->CameraUIIsAvailable());
    }
    // No stage to show the screen on: the launch is answered at once, and nothing is held.
    std::vector<std::string> levels;
    // The listener is added before the launch, so a status sent at once is not lost.
    context->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
        levels.push_back(std::dynamic_pointer_cast<aeris::StatusEvent>(e)->level());
    });
    // True means only that the launch was accepted. What became of it arrives as a status level.
    EXPECT_TRUE(device->CameraUILaunch("image", true));
    // The limit turns a status that never comes into a failed comparison below instead of an
    // endless loop.
    for (int spins = 0; levels.empty() && spins < 1000; ++spins) loop->runUntilIdle();
    EXPECT_EQ(levels, std::vector<std::string>{"pictureCancelled"});
    EXPECT_FALSE(device->CameraUIGetImage());
    QKCameraUI::resetForTesting();
}

TEST(CameraRollFacade, ReachesThePhotoLibrary) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    lumora::test::TempDir home;
    // "Trip" is the one folder in the library, so the second browse can look for it by name.
    std::filesystem::create_directories(home / "Pictures" / "Trip");
    lumora::test::ScopedEnv env("XDG_PICTURES_DIR", (home / "Pictures").string());
    native::registerLumoraExtension();
    QKCameraRoll::resetForTesting();
    QKExtensionWrapper::InstanceScope scope(nullptr);
    auto device = QKDeviceExtensionWrapper::create();
    ASSERT_TRUE(device->isAvailable(QKExtensionWrapper::EXT_MODULE_CAMERAROLL));
    std::vector<std::string> codes;
    QKCameraRoll::getExtensionContext()->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
        auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        // The event's level names the request and its code carries the JSON answer; other levels
        // are ignored.
        if (s->level() == "browseImages") codes.push_back(s->code());
    });
    // Waits until n answers have arrived in total, not n more, so the second request waits for 2.
    // Yielding between turns lets other threads get on with their work, and the limit keeps a lost
    // answer from hanging the test.
    auto wait = [&](std::size_t n) {
        for (long spins = 0; codes.size() < n && spins < 100000000; ++spins) {
            loop->runUntilIdle();
            std::this_thread::yield();
        }
        return codes.size() >= n;
    };
    device->CameraRollBrowseImages({});
    ASSERT_TRUE(wait(1));
    EXPECT_EQ(aeris::JSON::parse(codes[0])["root"].size(), 5u);
    device->CameraRollBrowseImages({"com.orvane.lumora.cameraroll.album"});
    ASSERT_TRUE(wait(2));
    // Browsing one level down answers with "children", where the folder's name serves as the
    // title.
    EXPECT_EQ(aeris::JSON::parse(codes[1])["children"][0]["title"].asString(), "Trip");
    QKCameraRoll::resetForTesting();
}

}  // namespace
}  // namespace extension
