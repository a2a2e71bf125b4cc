#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/net/CameraRoll.h"
#include "extension/QKExtensionWrapper.h"
#include "media/device/QKCameraMediaHandler.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace media::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTestExtension = "test.camera85";

// Only records what it was asked to launch. A photo comes when a case dispatches COMPLETE on it
// through take().
class StandInCamera : public aeris::CameraUI {
public:
    std::vector<std::string> launches;
    void launch(const std::string& type) override { launches.push_back(type); }
};

// The extension's camera screen as the source sees it.
class StandInFacade : public extension::QKExtensionWrapper {
public:
    // Null until a case sets it, which leaves the source without the extension's screen.
    std::shared_ptr<aeris::ExtensionContext> context;
    bool camera = false;
    std::vector<std::pair<std::string, bool>> launches;
    int fetches = 0;
    std::shared_ptr<aeris::BitmapData> picture;
    std::shared_ptr<aeris::ExtensionContext> getExtensionContext(const std::string& name) override {
        return name == EXT_MODULE_CAMERAUI ? context : nullptr;
    }
    bool CameraUIIsAvailable() override { return camera; }
    bool CameraUILaunch(const std::string& type, bool landscape) override {
        launches.emplace_back(type, landscape);
        return true;
    }
    // Gives a picture away once: the exchange leaves null behind, so a second fetch without a new
    // picture returns null but is still counted.
    extension::BitmapDataPtr CameraUIGetImage() override {
        ++fetches;
        return std::exchange(picture, nullptr);
    }
};

// The media manager's side: the pictures handed over.
class Manager : public neb::NEBMessageHandler {
public:
    std::vector<std::shared_ptr<aeris::BitmapData>> pictures;
    // Accepts each message, but keeps the picture of IMAGE_LOADED alone, so the size of pictures
    // is the number of hand-overs.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (message->get_selector() == QKCameraMediaHandler::IMAGE_LOADED)
            pictures.push_back(message->get_data().get("bitmapData").asObject<aeris::BitmapData>());
        return true;
    }
};

class CameraMediaHandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by a static pointer because the files must outlive the single cases;
        // TearDownTestSuite() deletes it.
        folder_ = new lumora::test::TempDir();
        // 30 x 20 tagged 3 (a half turn) with a red stored top-left corner; a damaged copy.
        ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                               "i = Image.new('RGB', (30, 20), (40, 90, 160))\n"
                               "for x in range(4):\n for y in range(4): i.putpixel((x, y), (255, 0, 0))\n"
                               "e = Image.Exif(); e[0x0112] = 3\n"
                               "i.save(sys.argv[1] + '/tagged3.jpg', quality=95, exif=e.tobytes())\n"
                               "open(sys.argv[1] + '/damaged.jpg', 'wb').write(open(sys.argv[1] + '/tagged3.jpg', 'rb').read()[:60])\" '" +
                               folder_->path().string() + "'")
                                  .c_str()),
                  0);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        // The initializer returns true for whatever context type it is given, so a case can create
        // a context under this name without a real native part.
        aeris::ext::NativeExtensions::registerExtension(
            kTestExtension, {nullptr, [](const std::string&, aeris::ext::NativeContext&, aeris::ext::ContextSetup&) { return true; },
                             nullptr});
        handler->set_target(manager);
    }
    void TearDown() override { aeris::ext::NativeExtensions::unregisterExtension(kTestExtension); }

    std::shared_ptr<StandInCamera> useCameraScreen() {
        auto camera = std::make_shared<StandInCamera>();
        // The factory returns the same object on each call, so the launches the case reads are
        // those the handler made.
        aeris::CameraUI::setFactory([camera] { return camera; }, true);
        return camera;
    }
    // Plays a finished photo: the file is announced as a media promise, then the loop runs until
    // the handler no longer loads. If the handler ignores the event, isLoading() is false already
    // and the wait ends at once.
    void take(StandInCamera& camera, const char* file) {
        camera.dispatchEvent(std::make_shared<aeris::MediaEvent>(
            aeris::MediaEvent::COMPLETE, std::make_shared<aeris::MediaPromise>((folder_->path() / file).string())));
        lumora::test::pumpUntil(*scope_.loop(), [&] { return !handler->isLoading(); });
    }
    void status(const std::string& level) {
        // The news travels in the level and the code stays empty. The context must have been set
        // by the case, as it is dereferenced here.
        facade->context->dispatchEvent(std::make_shared<aeris::StatusEvent>(aeris::StatusEvent::STATUS, false, false, "", level));
    }

    // Members are built in this order and destroyed in reverse, so the loop and the class state
    // exist before the objects below and outlive them. Likewise the facade must exist before
    // facadeScope_ installs it.
    aeris::MainLoop::Scope scope_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
    std::shared_ptr<neb::NEBLocale> locale_ = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<StandInFacade> facade = neb::NEBObject::create<StandInFacade>();
    extension::QKExtensionWrapper::InstanceScope facadeScope_{facade};
    std::shared_ptr<Manager> manager = neb::NEBObject::create<Manager>();
    std::shared_ptr<QKCameraMediaHandler> handler = neb::NEBObject::create<QKCameraMediaHandler>();
    static inline lumora::test::TempDir* folder_ = nullptr;
};

TEST_F(CameraMediaHandlerTest, AvailableWithACameraScreenOrACameraOfTheExtension) {
    EXPECT_EQ(handler->get_type(), "camera");
    EXPECT_EQ(handler->get_imageID(), "mediaCameraClip");
    EXPECT_FALSE(handler->get_available());
    facade->camera = true;
    EXPECT_TRUE(handler->get_available());
    // Switched off again so that the last expectation can be met by the camera screen alone.
    facade->camera = false;
    useCameraScreen();
    EXPECT_TRUE(handler->get_available());
}

TEST_F(CameraMediaHandlerTest, TheCameraScreensPhotoIsHandedOnUprightOnceAndNothingAfterClose) {
    auto camera = useCameraScreen();
    handler->handlerDidSetup();
    // Setup by itself opens the screen; no further call is needed.
    EXPECT_EQ(camera->launches, std::vector<std::string>{"image"});
    take(*camera, "tagged3.jpg");
    ASSERT_EQ(manager->pictures.size(), 1u);
    auto picture = manager->pictures[0];
    ASSERT_EQ(picture->width(), 30);
    // Half turned: the red corner is shown bottom right.
    EXPECT_GT((picture->getPixel32(28, 18) >> 16) & 0xFF, 200u);
    // The stored red block covers x and y 0 to 3. A half turn maps (x, y) to (29 - x, 19 - y), so
    // stored (1, 1) shows at (28, 18), while (1, 1) now shows the background with red 40. The wide
    // thresholds allow for JPEG loss.
    EXPECT_LT((picture->getPixel32(1, 1) >> 16) & 0xFF, 100u);
    // A damaged photo hands nothing on; the camera stays for another.
    take(*camera, "damaged.jpg");
    EXPECT_EQ(manager->pictures.size(), 1u);
    // A message named like the handler's type opens the screen again, hence the second launch;
    // another name is refused with false.
    EXPECT_TRUE(handler->takeMessage(std::make_shared<neb::NEBControlMessage>("camera", nullptr, false)));
    EXPECT_EQ(camera->launches.size(), 2u);
    EXPECT_FALSE(handler->takeMessage(std::make_shared<neb::NEBControlMessage>("other", nullptr, false)));
    handler->handlerWillClose();
    take(*camera, "tagged3.jpg");
    EXPECT_EQ(manager->pictures.size(), 1u);
}

TEST_F(CameraMediaHandlerTest, TheExtensionsScreenOpensInLandscapeAndItsPictureIsHandedOnAsItIs) {
    facade->context = aeris::ExtensionContext::createExtensionContext(kTestExtension, "cameraui");
    handler->handlerDidSetup();
    ASSERT_EQ(facade->launches.size(), 1u);
    // The second value is the landscape flag.
    EXPECT_EQ(facade->launches[0], (std::pair<std::string, bool>{"image", true}));
    facade->picture = std::make_shared<aeris::BitmapData>(8, 6, false, 0xFF00FF00);
    // A second reference, because the fetch empties facade->picture; it lets the case check that
    // the very same object arrives, not a copy.
    auto given = facade->picture;
    status("pictureAvailable");
    ASSERT_EQ(manager->pictures.size(), 1u);
    EXPECT_EQ(manager->pictures[0], given);
    // A cancel takes whatever the screen still holds, and hands nothing on.
    facade->picture = std::make_shared<aeris::BitmapData>(8, 6, false, 0xFF0000FF);
    status("pictureCancelled");
    // One fetch for the available picture and one for the cancelled one.
    EXPECT_EQ(facade->fetches, 2);
    EXPECT_EQ(manager->pictures.size(), 1u);
    // The cancel already took the blue picture, so this fetch yields null.
    status("pictureAvailable");
    EXPECT_EQ(manager->pictures.size(), 1u) << "nothing left to hand on";
    handler->handlerWillClose();
    // A picture is waiting this time, so an unchanged count shows that the closed handler no
    // longer passes it on.
    facade->picture = std::make_shared<aeris::BitmapData>(8, 6, false, 0xFF00FF00);
    status("pictureAvailable");
    EXPECT_EQ(manager->pictures.size(), 1u);
}

}  // namespace
}  // namespace media::test
