#include <gtest/gtest.h>

#include <thread>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/NativeExtensions.h"
#include "extension/QKAM.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKSS.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/MatBitmaps.h"
#include "extension/native/MatteTestImages.h"
#include "extension/native/ScribbleTestImages.h"
#include "support/PixelWords.h"

using namespace extension;
using aeris::BitmapData;

namespace {

using extension::native::test::bitmapOfMat;

class ImageJobFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        native::registerLumoraExtension();
    }
    void TearDown() override { native::registerLumoraExtension(); }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes_;
    QKExtensionWrapper::InstanceScope scope_{nullptr};
};

TEST_F(ImageJobFacadeTest, FallbacksWithoutTheExtension) {
    auto bitmap = std::make_shared<BitmapData>(4, 4, true, 0);
    auto bytes = std::make_shared<aeris::ByteArray>();
    auto plain = QKExtensionWrapper::create();
    EXPECT_FALSE(plain->isAvailable(QKExtensionWrapper::EXT_MODULE_AM));
    const int missing = -4001;
    EXPECT_EQ(plain->AMInit(4, 4, bitmap, bitmap), missing);
    EXPECT_EQ(plain->AMRun(), missing);
    EXPECT_EQ(plain->AMGetProgress(), 0);
    EXPECT_EQ(plain->AMGetResult(bitmap), missing);
    EXPECT_EQ(plain->AMRelease(), missing);
    EXPECT_EQ(plain->SSInit(), missing);
    EXPECT_EQ(plain->SSRun(4, 4, bitmap, bitmap, bytes, 0), missing);
    EXPECT_EQ(plain->SSGetProgress(), 0);
    EXPECT_EQ(plain->SSGetResult(), missing);
    EXPECT_EQ(plain->SSRelease(), missing);

    // The wrappers themselves, with the extension gone.
    aeris::ext::NativeExtensions::unregisterExtension(native::kExtensionID);
    EXPECT_FALSE(QKAM::isAvailable());
    EXPECT_EQ(QKAM::init(4, 4, bitmap, bitmap), QKAM::kECAMResultErrorCallerExtensionNotAvailable);
    EXPECT_EQ(QKAM::getProgress(), 0);
    EXPECT_EQ(QKAM::getResult(nullptr), -4001);
    EXPECT_EQ(QKSS::init(), QKSS::kECSSResultErrorCallerExtensionNotAvailable);
    EXPECT_EQ(QKSS::getProgress(), 0);
    EXPECT_EQ(QKSS::getResult(), -4001);
}

TEST_F(ImageJobFacadeTest, MattingThroughTheFacade) {
    auto facade = QKDeviceExtensionWrapper::create();
    EXPECT_TRUE(facade->isAvailable(QKExtensionWrapper::EXT_MODULE_AM));
    native::test::SoftDisc disc = native::test::softDisc(120, 80, true);
    auto target = lumora::test::bitmapOfWords(120, 80, std::vector<std::uint32_t>(120 * 80, 9));
    EXPECT_EQ(facade->AMGetResult(nullptr), QKAM::kECAMResultErrorWrongParam) << "no job: a poller stops";
    ASSERT_EQ(facade->AMInit(120, 80, bitmapOfMat(disc.image), bitmapOfMat(disc.trimap)), QKAM::kECAMResultSuccess);
    EXPECT_EQ(facade->AMGetResult(target), QKAM::kECAMStatusRunning);
    EXPECT_EQ(target->row(0)[0], 9u);
    ASSERT_EQ(facade->AMRun(), 0);
    int progress = 0, answer = 0;
    while ((answer = facade->AMGetResult(nullptr)) == QKAM::kECAMStatusRunning) {
        const int now = facade->AMGetProgress();
        EXPECT_GE(now, progress);
        progress = now;
        std::this_thread::yield();
    }
    ASSERT_EQ(answer, QKAM::kECAMStatusDone);
    EXPECT_EQ(facade->AMGetProgress(), 100);
    ASSERT_EQ(facade->AMGetResult(target), QKAM::kECAMStatusDone);
    cv::Mat matte(80, 120, CV_8UC1);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) matte.at<std::uint8_t>(y, x) = std::uint8_t(target->row(y)[x] & 0xFF);
    EXPECT_LT(native::test::meanError(matte, disc.alpha, disc.band), 6.0);
    EXPECT_EQ(facade->AMRelease(), 0);
}

TEST_F(ImageJobFacadeTest, ScribbleSelectionThroughTheFacade) {
    using namespace native::test;
    auto facade = QKDeviceExtensionWrapper::create();
    TwoRegions regions = twoRegions(120, 90);
    auto result = std::make_shared<BitmapData>(120, 90, true, 0);
    auto bytes = std::make_shared<aeris::ByteArray>();
    for (auto b : strokeRecord({stroke(true, {{15, 20}, {30, 60}}), stroke(false, {{100, 15}, {95, 75}})}))
        bytes->writeByte(b);
    ASSERT_EQ(facade->SSInit(), QKSS::kECSSResultSuccess);
    EXPECT_EQ(facade->SSGetResult(), QKSS::kECSSStatusRunning);
    ASSERT_EQ(facade->SSRun(120, 90, bitmapOfMat(regions.image), result, bytes, 0), 0);
    int answer = 0;
    while ((answer = facade->SSGetResult()) == QKSS::kECSSStatusRunning) {
        EXPECT_EQ(facade->SSGetProgress(), 0);
        std::this_thread::yield();
    }
    ASSERT_EQ(answer, QKSS::kECSSStatusDone);
    cv::Mat selection(90, 120, CV_8UC1);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) selection.at<std::uint8_t>(y, x) = std::uint8_t(result->row(y)[x] & 0xFF);
    EXPECT_GE(agreement(selection, regions.truth), 0.98);
    EXPECT_EQ(facade->SSRelease(), 0);
    EXPECT_EQ(facade->SSGetResult(), QKSS::kECSSResultErrorWrongParam);
}

}  // namespace
