#include <gtest/gtest.h>

#include <thread>

#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/NativeGeometry.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/QKCamera.h"
#include "extension/QKCameraCapabilities.h"
#include "extension/native/ExtensionID.h"
#include "extension/native/LumoraExtension.h"
#include "support/ScopedEnv.h"

namespace extension {
namespace {

TEST(QKCamera, WithoutTheExtensionAnswersItsFixedValues) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ext::NativeExtensions::unregisterExtension(native::kExtensionID);
    QKCamera::resetForTesting();
    EXPECT_FALSE(QKCamera::enumerateCameras());
    QKCamera camera("videotestsrc:smpte:8x8", QKCamera::POSITION_UNKNOWN, 0);
    EXPECT_FALSE(camera.isAvailable());
    EXPECT_EQ(camera.startPreview(), "");
    EXPECT_FALSE(camera.open(8, 8));
    EXPECT_EQ(camera.getFinishCode(), QKCamera::CAMERA_UNKNOWN);
    EXPECT_TRUE(camera.getParameters().isNull());
    EXPECT_FALSE(camera.capabilities());
    EXPECT_EQ(QKCamera::getNextAutoincrement(), 1) << "refused commands took no id";
    native::registerLumoraExtension();
    QKCamera::resetForTesting();
}

TEST(QKCamera, OpensATestCameraAndNumbersItsCommands) {
    lumora::test::ScopedEnv cameras("LUMORA_TEST_CAMERAS", "videotestsrc:ball:64x48@8");
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::BitmapData::registerNativeClass();
    aeris::registerGeometryNativeClasses();
    native::registerLumoraExtension();
    QKCamera::resetForTesting();
    auto list = QKCamera::enumerateCameras();
    ASSERT_TRUE(list);
    std::shared_ptr<QKCamera> camera;
    for (const auto& c : *list)
        if (c->deviceId() == "videotestsrc:ball:64x48@8") camera = c;
    ASSERT_TRUE(camera && camera->isAvailable());
    EXPECT_EQ(camera->toString(), "[deviceId:videotestsrc:ball:64x48@8, position:unknown, orientation:0]");
    std::vector<std::string> events;
    camera->extensionContext()->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
        auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        events.push_back(s->code());
    });
    auto until = [&](const std::string& code) {
        for (long spins = 0; spins < 200000000; ++spins) {
            for (const auto& e : events)
                if (e == code) return true;
            loop->runUntilIdle();
            std::this_thread::yield();
        }
        return false;
    };
    EXPECT_EQ(camera->startPreview(), "") << "not open yet: refused, but the id was taken";
    ASSERT_TRUE(camera->open(32, 24));
    ASSERT_TRUE(until(QKCamera::STATE_OPEN));
    const auto capabilities = camera->capabilities();
    ASSERT_TRUE(capabilities);
    EXPECT_EQ(capabilities, camera->capabilities()) << "read once";
    ASSERT_EQ(capabilities->supportedPreviewSizes()->size(), 1u);
    EXPECT_EQ(capabilities->supportedPreviewSizes()->front().width, 64);
    EXPECT_FALSE(capabilities->isFlashSupported());
    EXPECT_FALSE(capabilities->isExposureCompensationSupported());
    EXPECT_EQ(*capabilities->supportedFocusModes(), std::vector<std::string>{"fixed"});
    const std::string id = camera->startPreview();
    EXPECT_EQ(id, "id2");
    ASSERT_TRUE(until("startPreview|0|id2"));
    auto frame = std::make_shared<aeris::BitmapData>(32, 24, false, 0);
    bool got = false;
    for (long spins = 0; !got && spins < 200000000; ++spins) got = camera->getNextPreviewFrame(frame);
    EXPECT_TRUE(got);
    EXPECT_EQ(camera->getFinishCode(), QKCamera::CAMERA_UNKNOWN);
    EXPECT_TRUE(camera->cancel());
    ASSERT_TRUE(until(QKCamera::STATE_FINISHED));
    EXPECT_EQ(camera->getFinishCode(), QKCamera::CAMERA_OK);
    QKCamera::resetForTesting();
}

TEST(QKCameraCapabilities, ChoosesSizesByAspectRatio) {
    using aeris::Rectangle;
    const CameraSizes presets = {Rectangle(0, 0, 640, 480), Rectangle(0, 0, 1280, 720), Rectangle(0, 0, 1920, 1080)};
    auto widths = [](const std::optional<CameraSizes>& sizes) {
        std::vector<double> out;
        for (const auto& s : *sizes) out.push_back(s.width);
        return out;
    };
    EXPECT_EQ(widths(QKCameraCapabilities::getMatchingAspectRatio(presets, 4, 3)), std::vector<double>{640});
    EXPECT_EQ(widths(QKCameraCapabilities::getMatchingAspectRatio(presets, 16, 9)), (std::vector<double>{1280, 1920}));
    EXPECT_EQ(widths(QKCameraCapabilities::getMatchingAspectRatio(CameraSizes{Rectangle(0, 0, 1366, 768)}, 16, 9)),
              std::vector<double>{1366});
    EXPECT_TRUE(QKCameraCapabilities::getMatchingAspectRatio(presets, 16, 0)->empty());
    EXPECT_FALSE(QKCameraCapabilities::getMatchingAspectRatio(std::nullopt, 4, 3));
    const CameraSizes ties = {Rectangle(0, 0, 200, 100), Rectangle(0, 0, 100, 200)};
    EXPECT_EQ(QKCameraCapabilities::getLargestSize(ties)->width, 200);
    EXPECT_EQ(QKCameraCapabilities::getSmallestSize(ties)->width, 200);
    EXPECT_FALSE(QKCameraCapabilities::getLargestSize(CameraSizes{}));
    EXPECT_EQ(QKCameraCapabilities::getSmallestSizeWithMinDimensions(presets, 640, 480)->width, 640);
    EXPECT_EQ(QKCameraCapabilities::getSmallestSizeWithMinDimensions(presets, 641, 480)->width, 1280);
    QKCameraCapabilities capabilities(presets, presets, std::nullopt, std::vector<std::string>{"fixed"}, std::nullopt, 0, 1);
    EXPECT_TRUE(capabilities.isExposureCompensationSupported());
    EXPECT_EQ(widths(capabilities.getPreviewSizesForAspectRatio()), std::vector<double>{640});
    EXPECT_EQ(widths(capabilities.getPreviewSizesForAspectRatio(16.9, 9)), (std::vector<double>{1280, 1920}));
    EXPECT_FALSE(capabilities.getPictureSizesForPreviewSize(std::nullopt));
    EXPECT_EQ(widths(capabilities.getPictureSizesForPreviewSize(Rectangle(0, 0, 1280, 720))), (std::vector<double>{1280, 1920}));
}

}  // namespace
}  // namespace extension
