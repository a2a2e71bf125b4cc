#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKImpExp.h"
#include "extension/QKNEUtils.h"
#include "extension/native/AsyncWorker.h"
#include "extension/native/LumoraExtension.h"
#include "support/LoopPump.h"
#include "support/PixelWords.h"

using namespace extension;
using aeris::BitmapData;
using aeris::ByteArray;

namespace {

class ScriptSideTest : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
    }

    // Runs an encode through the facade the way callers do, to its "finished" event.
    std::vector<std::uint8_t> encodeThrough(QKExtensionWrapper& facade, const std::function<bool()>& start,
                                            std::vector<std::string>* levels = nullptr) {
        auto context = facade.getExtensionContext(QKExtensionWrapper::EXT_MODULE_IMPEXP);
        if (!context) return {};
        std::string result;
        const auto id = context->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
            auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            if (levels) levels->push_back(s->level());
            if (s->level() == QKImpExp::LEVEL_FINISHED) result = s->code();
        });
        std::vector<std::uint8_t> out;
        if (start() && lumora::test::pumpUntil(*loop_.loop(), [&] { return !result.empty(); }) && result == "0") {
            auto target = std::make_shared<ByteArray>();
            target->setLength(std::size_t(facade.getEncodedDataSize()));
            if (facade.getEncodedData(target)) out.assign(target->data(), target->data() + target->length());
            EXPECT_TRUE(facade.clearEncodedData());
        }
        context->removeEventListener(id);
        return out;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
    QKExtensionWrapper::InstanceScope scope_{nullptr};
};

struct DecodeErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
void decodeFatal(j_common_ptr c) { std::longjmp(reinterpret_cast<DecodeErrors*>(c->err)->jump, 1); }

// The decoded RGB bytes of a JPEG; empty when it does not decode.
std::vector<std::uint8_t> rgbOf(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct d{};
    DecodeErrors errors{};
    d.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &decodeFatal;
    std::vector<std::uint8_t>* out = new std::vector<std::uint8_t>();
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&d);
        delete out;
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    out->resize(std::size_t(d.output_width) * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out->data() + std::size_t(d.output_scanline) * d.output_width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::vector<std::uint8_t> result = std::move(*out);
    delete out;
    return result;
}

}  // namespace

TEST_F(ScriptSideTest, WithoutTheExtensionEveryOperationGivesItsFixedAnswer) {
    aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
    auto bitmap = std::make_shared<BitmapData>(2, 2);
    EXPECT_FALSE(QKImpExp::isAvailable());
    EXPECT_FALSE(QKImpExp::startEncodePNG(bitmap));
    EXPECT_FALSE(QKImpExp::startEncodeJPEG(bitmap));
    EXPECT_EQ(QKImpExp::getEncodingProgress(), -1);
    EXPECT_EQ(QKImpExp::waitFinishedEncoding(), -1);
    EXPECT_FALSE(QKImpExp::hasFinishedEncoding());
    QKImpExp::requestCancel();

    EXPECT_EQ(QKNEUtils::getNetworkState(), QKNEUtils::NETWORK_STATE_UNKNOWN);
    EXPECT_EQ(QKNEUtils::launchApp("https://example.org"), -1000);
    EXPECT_EQ(QKNEUtils::getDeviceID(), "");
    EXPECT_EQ(QKNEUtils::getDeviceName(), "");
    EXPECT_EQ(QKNEUtils::getMemoryStats(), "");
    EXPECT_EQ(QKNEUtils::getRequestedOrientation(), -1);
    EXPECT_TRUE(QKNEUtils::getSystemInfo(QKNEUtils::SYSINFO_OS_NAME).isNull());

    auto plain = QKExtensionWrapper::create();
    EXPECT_EQ(plain->waitFinishedEncoding(), -4001);
    EXPECT_EQ(plain->getEncodedDataSize(), 0);
    EXPECT_EQ(plain->launchApp("https://example.org", ""), -4001);
    EXPECT_FALSE(plain->startEncodeLz4(std::make_shared<ByteArray>()));
    extension::native::registerLumoraExtension();
}

TEST_F(ScriptSideTest, JpegIsFlattenedOverTheBackgroundAndQualityMustBeWhole) {
    auto facade = QKDeviceExtensionWrapper::create();
    auto clear = std::make_shared<BitmapData>(16, 8, true, 0x00000000u);
    EXPECT_FALSE(facade->startEncodeJPEG(clear, 80.5));
    const struct {
        std::uint32_t background;
        int r, g, b;
    } cases[] = {{0xFFFFFFFFu, 255, 255, 255}, {0xFF2040C0u, 0x20, 0x40, 0xC0}};
    for (const auto& c : cases) {
        std::vector<std::string> levels;
        const auto jpeg = encodeThrough(
            *facade, [&] { return facade->startEncodeJPEG(clear, 90, c.background); }, &levels);
        const auto rgb = rgbOf(jpeg);
        ASSERT_EQ(rgb.size(), 16u * 8 * 3);
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            EXPECT_NEAR(rgb[i], c.r, 3);
            EXPECT_NEAR(rgb[i + 1], c.g, 3);
            EXPECT_NEAR(rgb[i + 2], c.b, 3);
        }
        EXPECT_EQ(levels.back(), QKImpExp::LEVEL_FINISHED);
    }
    // The caller's bitmap is untouched by the flattening.
    EXPECT_EQ(lumora::test::wordsOf(*clear), std::vector<std::uint32_t>(128, 0));
}

TEST_F(ScriptSideTest, FacadeForwardsTheEncoderAndItsCancel) {
    auto facade = QKDeviceExtensionWrapper::create();
    auto data = std::make_shared<ByteArray>();
    for (int i = 0; i < 1000; ++i) data->writeByte(i % 7);
    const auto stream = encodeThrough(*facade, [&] { return facade->startEncodeZLib(data); });
    EXPECT_GT(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0x78);  // a zlib header

    auto image = lumora::test::bitmapOfWords(4, 300, std::vector<std::uint32_t>(1200, 0xFF336699u));
    {
        extension::native::ECAsyncWorker::HoldScope hold;
        ASSERT_TRUE(facade->startEncodePNG(image));
        EXPECT_FALSE(facade->startEncodePNG(image));
        facade->requestCancel();
    }
    EXPECT_EQ(facade->waitFinishedEncoding(), 4294967292.0);
    EXPECT_TRUE(facade->hasFinishedEncoding());
    EXPECT_EQ(facade->getEncodedDataSize(), 0);
}

TEST_F(ScriptSideTest, SystemServicesAndTheActivityCount) {
    auto facade = QKDeviceExtensionWrapper::create();
    const std::string id = facade->getDeviceID();
    EXPECT_TRUE(id.empty() || id.size() == 32);
    EXPECT_EQ(id, QKNEUtils::getDeviceID());
    EXPECT_TRUE(facade->getSystemInfo(3).isNull());
    EXPECT_TRUE(facade->getSystemInfo(QKNEUtils::SYSINFO_OS_VERSION_PATCH).isNumber());
    EXPECT_EQ(facade->getSystemInfo(QKNEUtils::SYSINFO_OS_NAME), aeris::Value(QKNEUtils::OS_NAME_LINUX));
    const std::string state = QKNEUtils::getNetworkState();
    EXPECT_TRUE(state == QKNEUtils::NETWORK_STATE_WIFI || state == QKNEUtils::NETWORK_STATE_MOBILE ||
                state == QKNEUtils::NETWORK_STATE_OFFLINE || state == QKNEUtils::NETWORK_STATE_UNKNOWN);
    EXPECT_NE(facade->getMemoryStats().find("\"total\": "), std::string::npos);
    EXPECT_EQ(QKNEUtils::getRequestedOrientation(), -1);

    facade->startNetworkActivityIndicator();
    facade->startNetworkActivityIndicator();
    facade->hideNetworkActivityIndicator();
    EXPECT_EQ(QKNEUtils::networkActivityCount(), 1);
    facade->hideNetworkActivityIndicator();
    EXPECT_EQ(QKNEUtils::networkActivityCount(), 0);
    facade->startNetworkActivityIndicator();
    facade->startNetworkActivityIndicator();
    facade->hideNetworkActivityIndicator(true);
    EXPECT_EQ(QKNEUtils::networkActivityCount(), 0);
}

TEST_F(ScriptSideTest, ClipboardThroughTheFacade) {
    auto plain = QKExtensionWrapper::create();
    EXPECT_FALSE(plain->clipboardHasFormat("general", "text"));
    EXPECT_TRUE(plain->clipboardGetFormatData("general", "text").isNull());
    auto facade = QKDeviceExtensionWrapper::create();
    facade->clipboardSetMultiData("board", std::string("hello"), lumora::test::bitmapOfWords(1, 1, {0xFF123456u}),
                                  nullptr);
    EXPECT_TRUE(facade->clipboardHasFormat("board", "text"));
    EXPECT_TRUE(facade->clipboardHasFormat("board", "image"));
    EXPECT_FALSE(facade->clipboardHasFormat("board", "binary"));
    EXPECT_FALSE(facade->clipboardHasFormat("board", "movie"));
    EXPECT_EQ(facade->clipboardGetFormatData("board", "text"), aeris::Value("hello"));
    const auto image = facade->clipboardGetFormatData("board", "image").asObject<BitmapData>();
    ASSERT_TRUE(image);
    EXPECT_EQ(lumora::test::wordsOf(*image), std::vector<std::uint32_t>{0xFF123456u});
    EXPECT_FALSE(facade->plistToXMLString(std::make_shared<ByteArray>()));
}
