// Flattening and the PNG and JPEG export along the application's own paths, on the
// native workers and without them: pixels decoded by libpng and libjpeg, the files
// judged by pngcheck, exiftool and exiv2; and the status-event answers of the workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "convert/ConvertTestSupport.h"
#include "convert/QKConverterClasses.h"
#include "convert/QKConverterManager.h"
#include "convert/QKImageConverters.h"
#include "convert/QKStoreFile.h"
#include "editor/app/BigDataFixture.h"
#include "editor/app/LayerReadFaults.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/native/ExtensionID.h"
#include "extension/native/LumoraExtension.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClasses.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace convert::test {
namespace {

using editor::app::QKLayer;
using extension::QKExtensionWrapper;
using Bytes = std::vector<std::uint8_t>;

// Channels from 0 to 255, not premultiplied by alpha.
struct Rgba {
    int r, g, b, a;
};

// Straight RGBA rows of a PNG file; empty when libpng refuses it.
std::vector<Rgba> pngPixels(const Bytes& file, int& width, int& height) {
    // The structure has to be zeroed and carry its version before the first call, or libpng
    // refuses it.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    // The wanted format is set after the header is read and before the size is taken, because
    // PNG_IMAGE_SIZE is worked out from it: 64 x 48 in RGBA needs 64 * 48 * 4 = 12288 bytes.
    image.format = PNG_FORMAT_RGBA;
    Bytes raw(PNG_IMAGE_SIZE(image));
    // A stride of 0 means rows packed without gaps, which the loop below relies on. Width and
    // height are written only after this succeeds, so a refused file leaves the caller's values as
    // they were.
    if (!png_image_finish_read(&image, nullptr, raw.data(), 0, nullptr)) return {};
    width = int(image.width);
    height = int(image.height);
    std::vector<Rgba> out;
    for (std::size_t i = 0; i + 3 < raw.size(); i += 4) out.push_back({raw[i], raw[i + 1], raw[i + 2], raw[i + 3]});
    return out;
}

// The manager must stay the first member: libjpeg hands back a pointer to it, and jpegFatal casts
// that pointer to the whole structure to reach the jump buffer.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// libjpeg expects error_exit not to return, and its default handler ends the process; the jump
// goes back to the setjmp in jpegPixels instead.
void jpegFatal(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); }

std::vector<Rgba> jpegPixels(const Bytes& file, int& width, int& height) {
    jpeg_decompress_struct d{};
    JpegErrors errors{};
    d.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &jpegFatal;
    // Static, because an automatic variable changed after setjmp has no defined value once longjmp
    // comes back. It keeps its contents between calls, so it is cleared first, and the caller gets
    // a copy.
    static std::vector<Rgba> out;
    out.clear();
    // The first pass returns 0 and goes on; a libjpeg error comes back here with 1 and yields an
    // empty list. The zeroed d lets the destroy call cope with an error raised before its memory
    // manager was set up.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&d);
        out.clear();
        return out;
    }
    jpeg_create_decompress(&d);
    // Only the pointer is taken, so file has to live until the decoding ends.
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    // Reading the header sets a default colour space, so the choice of RGB has to come after it
    // and before the start. The output size is valid only once decompression has started.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    width = int(d.output_width);
    height = int(d.output_height);
    Bytes row(std::size_t(width) * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW line = row.data();
        jpeg_read_scanlines(&d, &line, 1);
        // Three bytes a pixel come from the decoder. JPEG has no alpha, so 255 is filled in to
        // share the Rgba form with the PNG reader.
        for (int x = 0; x < width; ++x) out.push_back({row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255});
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// Returns a copy that outlives the value, or nothing when the value holds no ByteArray.
Bytes bytesOf(const aeris::Value& value) {
    auto bytes = value.asObject<aeris::ByteArray>();
    return bytes ? Bytes(bytes->data(), bytes->data() + bytes->length()) : Bytes();
}

// The exit status is not passed on, so a caller has to judge by the text; the pngcheck call adds
// its own "clean" for that. When no pipe can be opened the text is empty.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A file that cannot be opened gives an empty text, not an exception.
std::string readSource(const char* relative) {
    std::ifstream in(lumora::test::sourceDir() / relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ImageConvertersTest : public ::testing::Test {
protected:
    // Native classes and the extension are registered first, then the framework and converter
    // classes are defined and consolidated, and only then is the XML that uses them loaded. The
    // manager comes last because it is built from that resource. The path names used below come
    // from the application's own convert.xml.
    ImageConvertersTest() {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        neb::NEBFramework::defineClasses();
        QKConverterClasses::define();
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBLocale>();
        neb::NEBApplicationInterface::set_instance(application_);
        neb::NEBResource::loadResource(aeris::XML::parse(readSource("resource/app/convert.xml")));
        manager_ = QKConverterManager::create();
    }

    // Four layers of 64 x 48, bottom first: an opaque ground, a hidden white sheet, grey
    // multiplied at half opacity over the left half, half-transparent red on the right.
    static std::vector<std::shared_ptr<QKLayer>> layers() {
        std::vector<std::shared_ptr<QKLayer>> stack;
        // Hands back the layer just pushed, so that visibility, mode and opacity can be set on it
        // afterwards.
        const auto add = [&](std::uint32_t colour, aeris::Rectangle rect) {
            auto layer = QKLayer::createLayerWithSize(64, 48);
            layer->bitmapData()->fillRect(rect, colour);
            stack.push_back(layer);
            return layer;
        };
        // Colours are 0xAARRGGBB, so the ground is red 32, green 64, blue 128. Columns 0 to 31 lie
        // under the grey, 32 to 47 show the bare ground and 48 to 63 lie under the red. If the
        // hidden white sheet were drawn, it would cover the ground everywhere.
        add(0xFF204080u, {0, 0, 64, 48});
        add(0xFFFFFFFFu, {0, 0, 64, 48})->setVisible(false);
        auto grey = add(0xFF808080u, {0, 0, 32, 48});
        grey->setBlendMode(QKLayer::BLEND_MODE_MULTIPLY);
        grey->setAlpha(0.5);
        add(0x80FF0000u, {48, 0, 16, 48});
        return stack;
    }
    // Keeps the bottom-first order. A stack serves for one conversion, since flattening releases
    // the layers; a second conversion needs a fresh one.
    static aeris::Value valueOf(const std::vector<std::shared_ptr<QKLayer>>& stack) {
        std::vector<aeris::Value> items(stack.begin(), stack.end());
        return aeris::Value::array(std::move(items));
    }

    // Runs one conversion and waits for its answer. The reference points into the caller's list,
    // which the next call clears, so a test has to copy what it needs before converting again.
    const Answers::Answer& convert(const aeris::Value& data, const char* type, const char* path) {
        caller_->answers.clear();
        manager_->convertTo(data, type, caller_->message(), path);
        const auto answered = [&] { return !caller_->answers.empty(); };
        if (workers_) {
            lumora::test::pumpUntil(*loop_.loop(), answered);
        } else {
            // The runtime's encoders step on the 20 ms timer.
            for (int tick = 0; tick < 10000 && !answered(); ++tick) loop_.loop()->advance(20);
        }
        EXPECT_EQ(caller_->answers.size(), 1u);
        if (caller_->answers.empty()) caller_->answers.push_back({"none", {}, "no answer"});
        return caller_->answers[0];
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
    std::shared_ptr<ModuleApplication> application_ = std::make_shared<ModuleApplication>();
    // Starts every test here with a null facade; a test that needs one opens its own scope inside.
    QKExtensionWrapper::InstanceScope facade_{nullptr};
    std::shared_ptr<Answers> caller_ = neb::NEBObject::create<Answers>();
    std::shared_ptr<QKConverterManager> manager_;
    // Tells convert() how to wait. It has to agree with the facade in use, so the export test sets
    // both.
    bool workers_ = true;
};

// Where the flattened stack has a known colour: the ground under the multiplied grey
// (b × (1 − ½) + b × ½ × 128/255), the bare ground, and red at alpha 128 over it.
const struct {
    // For the first point, green is 64 × ½ + 64 × ½ × 128/255, about 48. For the third, red at
    // alpha 128 over the ground gives 128 + 32 × 127/255, about 144 for red, and 64 × 127/255,
    // about 32 for green.
    int x, y;
    Rgba colour;
} kFlatProbes[] = {
    {10, 10, {24, 48, 96, 255}},
    {40, 20, {0x20, 0x40, 0x80, 255}},
    {56, 30, {144, 32, 64, 255}},
};

TEST_F(ImageConvertersTest, FlatteningDrawsTheVisibleLayersWithTheirModesAndReleasesThem) {
    ASSERT_TRUE(manager_);
    auto stack = layers();
    // The path is the one for PNG, but the run ends as soon as the type asked for is reached, so
    // the flattened picture comes out unencoded.
    const auto& answer = convert(valueOf(stack), "bitmapdata", "defaultPNG");
    ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
    auto flat = answer.result.asObject<aeris::BitmapData>();
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->width(), 64);
    EXPECT_EQ(flat->height(), 48);
    for (const auto& probe : kFlatProbes) {
        SCOPED_TRACE(std::to_string(probe.x) + "," + std::to_string(probe.y));
        // Two levels of slack allow for rounding in the blending. Alpha is compared exactly,
        // because the opaque ground leaves every pixel opaque.
        const std::uint32_t p = flat->getPixel32(probe.x, probe.y);
        EXPECT_NEAR(int(p >> 16 & 0xFF), probe.colour.r, 2);
        EXPECT_NEAR(int(p >> 8 & 0xFF), probe.colour.g, 2);
        EXPECT_NEAR(int(p & 0xFF), probe.colour.b, 2);
        EXPECT_EQ(int(p >> 24), probe.colour.a);
    }
    // The hidden sheet counts too: a layer that was not drawn is released like the others.
    for (const auto& layer : stack) EXPECT_TRUE(!layer->bitmapData() || layer->bitmapData()->disposed());
}

TEST_F(ImageConvertersTest, FlatteningEdgeCases) {
    auto hidden = layers();
    for (auto& layer : hidden) layer->setVisible(false);
    // A small hidden layer goes in at the bottom. The result takes its size, 20 x 10, although the
    // layers above it are 64 x 48, and stays fully transparent because nothing is visible.
    hidden.insert(hidden.begin(), QKLayer::createLayerWithSize(20, 10));
    hidden.front()->setVisible(false);
    const auto& clear = convert(valueOf(hidden), "bitmapdata", "defaultPNG");
    ASSERT_EQ(clear.state, QKConverterManager::CONVERSION_COMPLETE);
    // The shared pointer keeps the bitmap after the conversion of the empty array below clears the
    // answers that clear refers to.
    auto flat = clear.result.asObject<aeris::BitmapData>();
    EXPECT_EQ(flat->width(), 20);
    EXPECT_EQ(flat->height(), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(flat->getPixel32(x, y), 0u);

    const auto& empty = convert(aeris::Value::array(), "bitmapdata", "defaultPNG");
    EXPECT_EQ(empty.state, QKConverterManager::CONVERSION_ERROR);
    EXPECT_EQ(empty.error, "Model is empty");
}

// A file's bytes along the default path: from the framework's file system or from the
// store, and the error text of each when the file is missing.
TEST_F(ImageConvertersTest, FileBytesComeFromTheFileSystemOrTheStore) {
    lumora::test::TempDir dir;
    const std::string bytes = std::string("PRVL") + std::string(3000, '\x7f') + "end";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before a converter opens it.
    std::ofstream(dir.path() / "p.kldx", std::ios::binary) << bytes;
    auto fileSystem = neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(aeris::XML::parse("<localFileSystem id='localFS'/>"));
    const auto nebFile = [&](const std::string& name) {
        auto file = neb::NEBObject::create<neb::NEBFile>();
        file->set_fileSystem(fileSystem);
        file->setNativePath((dir.path() / name).string());
        return aeris::Value(file);
    };
    const auto storeFile = [&](const std::string& name) {
        return aeris::Value(std::make_shared<QKStoreFile>((dir.path() / name).string()));
    };
    // The inputs for the missing files are made here, before any conversion, so a missing file has
    // to show up as an error answer of the run and not while its object is built.
    const struct {
        const char* name;
        aeris::Value input;
        bool found;
    } cases[] = {
        {"framework file", nebFile("p.kldx"), true},
        {"store file", storeFile("p.kldx"), true},
        {"missing framework file", nebFile("gone.kldx"), false},
        {"missing store file", storeFile("gone.kldx"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        caller_->answers.clear();
        manager_->convertTo(c.input, "bytearray", caller_->message(), "default");
        // The file system answers on a timer after its worker read the file.
        ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] {
            // Each check moves the virtual clock on by 1 ms. Without that the timer would never
            // fire, however long the pump waits for the worker.
            loop_.loop()->advance(1);
            return !caller_->answers.empty();
        }));
        ASSERT_EQ(caller_->answers.size(), 1u);
        const auto& answer = caller_->answers[0];
        if (!c.found) {
            EXPECT_EQ(answer.state, QKConverterManager::CONVERSION_ERROR);
            EXPECT_FALSE(answer.error.empty());
            continue;
        }
        ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
        auto got = answer.result.asObject<aeris::ByteArray>();
        ASSERT_TRUE(got);
        // Comparing whole strings checks the length as well, here 4 + 3000 + 3 = 3007 bytes.
        EXPECT_EQ(std::string(got->bytes().begin(), got->bytes().end()), bytes);
    }
}

// Each export path, with the native workers and with the facade that has none.
class ExportPathsTest : public ImageConvertersTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExportPathsTest, PngAndJpegCarryTheFlattenedPictureAndJpegItsDates) {
    const bool native = GetParam();
    std::shared_ptr<QKExtensionWrapper> wrapper;
    if (native) {
        wrapper = extension::QKDeviceExtensionWrapper::create();
    } else {
        wrapper = QKExtensionWrapper::create();
    }
    // Replaces the fixture's null facade until the end of the test.
    QKExtensionWrapper::InstanceScope facade(wrapper);
    workers_ = native;
    // Makes sure that the two runs really take different ways: the device facade has a context for
    // the module and the plain one has none.
    ASSERT_EQ(wrapper->getExtensionContext(QKExtensionWrapper::EXT_MODULE_IMPEXP) != nullptr, native);
    lumora::test::TempDir dir;

    const auto& png = convert(valueOf(layers()), "png", "defaultPNG");
    ASSERT_EQ(png.state, QKConverterManager::CONVERSION_COMPLETE) << png.error;
    // Copied at once, because the next conversion clears the list that png refers to.
    const Bytes pngFile = bytesOf(png.result);
    // A second, equal stack is flattened on its own as the reference, since the first one was
    // released by the PNG run.
    const auto& flatAnswer = convert(valueOf(layers()), "bitmapdata", "defaultPNG");
    auto flat = flatAnswer.result.asObject<aeris::BitmapData>();
    ASSERT_TRUE(flat);
    int w = 0, h = 0;
    const auto pixels = pngPixels(pngFile, w, h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = flat->getPixel32(x, y);
            const Rgba& q = pixels[std::size_t(y * w + x)];
            // PNG is lossless, so the pixels must match exactly. Alpha is widened before the shift
            // because 255 << 24 does not fit a signed int.
            ASSERT_EQ((std::uint32_t(q.a) << 24 | q.r << 16 | q.g << 8 | q.b), p) << x << "," << y;
        }
    const auto pngPath = dir.path() / "export.png";
    std::ofstream(pngPath, std::ios::binary).write(reinterpret_cast<const char*>(pngFile.data()), pngFile.size());
    // With -q pngcheck prints nothing for a good file, so the output is exactly the echoed word; a
    // complaint on its output or a failing status changes it.
    EXPECT_EQ(run("pngcheck -q '" + pngPath.string() + "' && echo clean"), "clean\n");

    // A transparent corner shows white in the JPEG on both paths.
    auto stack = layers();
    // Clears columns 36 to 43 and rows 40 to 47 of the ground, where neither the grey nor the red
    // reaches, so nothing visible is left there. The last probe, at 40,44, falls inside that
    // patch.
    stack[0]->bitmapData()->fillRect({36, 40, 8, 8}, 0);
    const auto& jpeg = convert(valueOf(stack), "jpeg", "defaultJPEG");
    ASSERT_EQ(jpeg.state, QKConverterManager::CONVERSION_COMPLETE) << jpeg.error;
    const Bytes jpegFile = bytesOf(jpeg.result);
    const auto decoded = jpegPixels(jpegFile, w, h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    const struct {
        int x, y;
        Rgba colour;
    } probes[] = {{kFlatProbes[0].x, kFlatProbes[0].y, kFlatProbes[0].colour},
                  {kFlatProbes[1].x, kFlatProbes[1].y, kFlatProbes[1].colour},
                  {kFlatProbes[2].x, kFlatProbes[2].y, kFlatProbes[2].colour},
                  {40, 44, {255, 255, 255, 255}}};
    for (const auto& probe : probes) {
        SCOPED_TRACE(std::to_string(probe.x) + "," + std::to_string(probe.y));
        const Rgba& q = decoded[std::size_t(probe.y * w + probe.x)];
        // A wider margin than for the flattened picture, because JPEG is lossy.
        EXPECT_NEAR(q.r, probe.colour.r, 6);
        EXPECT_NEAR(q.g, probe.colour.g, 6);
        EXPECT_NEAR(q.b, probe.colour.b, 6);
    }
    if (!native) return;  // the runtime's encoder writes no EXIF block
    const auto jpegPath = dir.path() / "export.jpg";
    std::ofstream(jpegPath, std::ios::binary).write(reinterpret_cast<const char*>(jpegFile.data()), jpegFile.size());
    // With -G1 each tag name carries the group it was found in, so the keys below also prove that
    // the modify date sits in the main directory and the other two in the Exif one.
    const std::string tags = run("exiftool -j -G1 -n '" + jpegPath.string() + "'");
    const std::regex date("\\d{4}:\\d{2}:\\d{2} \\d{2}:\\d{2}:\\d{2}");
    for (const char* key : {"\"IFD0:ModifyDate\": \"", "\"ExifIFD:DateTimeOriginal\": \"",
                            "\"ExifIFD:CreateDate\": \""}) {
        const auto at = tags.find(key);
        ASSERT_NE(at, std::string::npos) << key << tags;
        // A date such as 2001:02:03 04:05:06 has 19 characters, so that many are cut out right
        // after the key and its opening quote.
        EXPECT_TRUE(std::regex_match(tags.substr(at + std::strlen(key), 19), date)) << tags;
    }
    const std::string entries = run("exiv2 -pv '" + jpegPath.string() + "'");
    // The count of 20 is the 19 characters of the date and the closing zero byte that the Exif
    // format requires.
    for (const char* tag : {"0x0132 Image        DateTime                    Ascii      20",
                            "0x9003 Photo        DateTimeOriginal            Ascii      20",
                            "0x9004 Photo        DateTimeDigitized           Ascii      20"})
        EXPECT_NE(entries.find(tag), std::string::npos) << tag << "\n" << entries;
    // 0x8769 is the tag that points to the Exif directory. Two dates go into that directory, and
    // they must share one pointer instead of bringing one each.
    std::size_t pointers = 0;
    for (auto at = entries.find("0x8769"); at != std::string::npos; at = entries.find("0x8769", at + 1)) ++pointers;
    EXPECT_EQ(pointers, 1u) << entries;
}

INSTANTIATE_TEST_SUITE_P(NativeAndScript, ExportPathsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Native" : "Script"; });

// A facade whose "impexp" worker is played by the test: it answers the start, the size
// and the bytes as told and records what it was handed.
class PlayedWorker : public extension::QKDeviceExtensionWrapper {
public:
    std::shared_ptr<aeris::ExtensionContext> getExtensionContext(const std::string& name) override {
        // The context is made on first request and then kept, so finish() sends its events to the
        // very object the converter got. A conversion therefore has to have asked for it before
        // finish() is called.
        if (name != EXT_MODULE_IMPEXP) return nullptr;
        if (!context) context = aeris::ExtensionContext::createExtensionContext(extension::native::kExtensionID, "impexp");
        return context;
    }
    bool startEncodePNG(const extension::BitmapDataPtr&) override { return starts; }
    bool startEncodeJPEG(const extension::BitmapDataPtr&, double q, std::uint32_t background, const std::string& exif) override {
        quality = q;
        jpegBackground = background;
        exifText = exif;
        return starts;
    }
    double getEncodedDataSize() override { return size; }
    bool getEncodedData(const extension::ByteArrayPtr& target) override {
        if (!gives) return false;
        // Fills as many bytes as the converter made room for: a length of 3 gives "abc". The text
        // thus shows what length was derived from the size told.
        for (std::size_t i = 0; i < target->length(); ++i) target->data()[i] = std::uint8_t('a' + i);
        return true;
    }
    bool clearEncodedData() override {
        ++clears;
        return true;
    }
    void requestCancel() override { ++cancels; }
    void finish(const char* level, const char* code) {
        // The event takes the code before the level, the reverse of the order of this method's
        // parameters.
        context->dispatchEvent(std::make_shared<aeris::StatusEvent>(aeris::StatusEvent::STATUS, false, false, code, level));
    }

    std::shared_ptr<aeris::ExtensionContext> context;
    bool starts = true;
    double size = 3;
    bool gives = true;  // the bytes once the size is told
    double quality = 0;
    std::uint32_t jpegBackground = 0;
    std::string exifText;
    int clears = 0;
    int cancels = 0;
};

TEST_F(ImageConvertersTest, WorkerStatusEventsGiveOneAnswer) {
    const struct {
        bool starts;
        // Played in order. Only "finished" ends a run: a progress event, or another level with
        // code 0, leaves it open. After that "0" leads on to the bytes, "-4" answers as cancelled,
        // and "-3" or a code that is not a number answers as failed.
        std::vector<std::pair<const char*, const char*>> events;  // level, code
        // A size with a fraction is cut, not rounded: 2.7 gives the two bytes "ab". A size of 0
        // counts as a failure even after a good code.
        double size;
        const char* state;
        const char* answer;  // the bytes, or the error text
        bool gives = true;
    } cases[] = {
        {true,
         {{"progress", "40"}, {"other", "0"}, {"finished", "0"}},
         3,
         QKConverterManager::CONVERSION_COMPLETE,
         "abc"},
        {true, {{"finished", "0"}}, 2.7, QKConverterManager::CONVERSION_COMPLETE, "ab"},
        {true, {{"finished", "-4"}}, 3, QKConverterManager::CONVERSION_ERROR, "Encoding canceled"},
        {true, {{"finished", "0"}}, 0, QKConverterManager::CONVERSION_ERROR, "Encoding failed"},
        {true, {{"finished", "-3"}}, 3, QKConverterManager::CONVERSION_ERROR, "Encoding failed"},
        {true, {{"finished", "done"}}, 3, QKConverterManager::CONVERSION_ERROR, "Encoding failed"},
        {false, {}, 3, QKConverterManager::CONVERSION_ERROR, "Encoding failed"},
        {true, {{"finished", "0"}}, 3, QKConverterManager::CONVERSION_ERROR, "Encoding failed", false},
    };
    for (const char* type : {"png", "jpeg"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.answer);
            // A new worker for each case, so that its count of clears starts at zero.
            auto worker = std::make_shared<PlayedWorker>();
            QKExtensionWrapper::InstanceScope scope(worker);
            worker->starts = c.starts;
            worker->size = c.size;
            worker->gives = c.gives;
            // A bitmap goes in directly, so the run starts at the encoder and skips the
            // flattening.
            auto bitmap = std::make_shared<aeris::BitmapData>(8, 8);
            caller_->answers.clear();
            manager_->convertTo(bitmap, type, caller_->message(), type == std::string("png") ? "defaultPNG" : "defaultJPEG");
            for (const auto& [level, code] : c.events) {
                // Checked before each event, which shows that the ones before it did not end the
                // run. When the start is refused there are no events, and the answer has come from
                // convertTo itself.
                EXPECT_TRUE(caller_->answers.empty());
                worker->finish(level, code);
            }
            ASSERT_EQ(caller_->answers.size(), 1u);
            EXPECT_EQ(caller_->answers[0].state, c.state);
            if (caller_->answers[0].state == QKConverterManager::CONVERSION_COMPLETE) {
                const Bytes got = bytesOf(caller_->answers[0].result);
                EXPECT_EQ(std::string(got.begin(), got.end()), c.answer);
                // The receiver can read from the first byte without rewinding.
                EXPECT_EQ(caller_->answers[0].result.asObject<aeris::ByteArray>()->position(), 0u);
            } else {
                EXPECT_EQ(caller_->answers[0].error, c.answer);
            }
            // The input is disposed and the worker's data cleared once on every way out, failures
            // and a refused start included.
            EXPECT_TRUE(bitmap->disposed());
            EXPECT_EQ(worker->clears, 1);
            // A late event from the worker reaches nobody.
            worker->finish("finished", "0");
            EXPECT_EQ(caller_->answers.size(), 1u);
        }
    }
}

TEST_F(ImageConvertersTest, JpegHandsTheWorkerQualityWhiteAndTheDateEntries) {
    auto worker = std::make_shared<PlayedWorker>();
    QKExtensionWrapper::InstanceScope scope(worker);
    manager_->convertTo(std::make_shared<aeris::BitmapData>(8, 8), "jpeg", caller_->message(), "defaultJPEG");
    EXPECT_EQ(worker->quality, 100);
    // Opaque white is what shows through transparent parts, since JPEG cannot store them.
    EXPECT_EQ(worker->jpegBackground, 0xFFFFFFFFu);
    // The tags 306, 36867 and 36868 are 0x0132, 0x9003 and 0x9004, the three that the export test
    // finds in the file. The back references demand one and the same time in all three. The key
    // "subtag" occurs twice, so the text is matched as it stands; a parser that keeps one value
    // per key would lose an entry.
    const std::regex form(
        "\\{\"ifdtag\":\\{\"tag\":306,\"format\":2,\"comps\":20,\"data\":\"(\\d{4}:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d\\d)\"\\},"
        "\"subtag\":\\{\"tag\":36867,\"format\":2,\"comps\":20,\"data\":\"\\1\"\\},"
        "\"subtag\":\\{\"tag\":36868,\"format\":2,\"comps\":20,\"data\":\"\\1\"\\}\\}");
    EXPECT_TRUE(std::regex_match(worker->exifText, form)) << worker->exifText;

    // Cancelling asks the worker to stop and silences the answer.
    manager_->cancel();
    EXPECT_EQ(worker->cancels, 1);
    // The same event gives the answer "Encoding canceled" in the table of the test above; after
    // cancel() it must give none.
    worker->finish("finished", "-4");
    EXPECT_TRUE(caller_->answers.empty());
}

// A big document's flatten reads each layer in its file a band of rows at a time, and the
// lingering layer from memory: the picture is the one drawLayers makes of the same layers
// in memory, with their modes and opacities, across bands and a last short one.
class BigFlattenTest : public editor::app::test::BigDataTest {
protected:
    // Runs the flattening without a manager: both outcomes are kept in fields instead of being
    // passed on, and an empty flat tells a failure.
    class Taker : public QKConverterBitmapData {
    public:
        void conversionComplete(const aeris::Value& result) override { flat = result.asObject<aeris::BitmapData>(); }
        void conversionError(const std::string& message) override { error = message; }
        std::shared_ptr<aeris::BitmapData> flat;
        std::string error;
    };
    aeris::ClassState::Scope classState_;
    std::shared_ptr<neb::NEBLocale> locale_ = neb::NEBObject::create<neb::NEBLocale>();
};

TEST_F(BigFlattenTest, FileLayersAndTheLingeringOneMakeTheInMemoryPicture) {
    // The 150 rows fall into bands of 62, 62 and 26, so the last one is short.
    constexpr int kWidth = 2100, kHeight = 150;  // wider than 2048: big mode; bands of 62 rows
    const struct {
        int mode;
        double alpha;
        bool visible;
    } kinds[] = {{QKLayer::BLEND_MODE_NORMAL, 1, true},  {QKLayer::BLEND_MODE_MULTIPLY, 0.5, true},
                 {QKLayer::BLEND_MODE_SCREEN, 1, false}, {QKLayer::BLEND_MODE_DIFFERENCE, 0.8, true},
                 {QKLayer::BLEND_MODE_OVERLAY, 1, true}, {QKLayer::BLEND_MODE_NORMAL, 0.3, true}};
    auto model = editor::app::QKModel::create();
    model->setSize(kWidth, kHeight);
    model->setupModel();
    ASSERT_TRUE(model->isBigMode());
    std::vector<aeris::BitmapData::Layer> expected;
    std::vector<aeris::Value> layers;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        // A different seed for each layer, so that layers swapped or drawn twice change the
        // picture.
        auto pixels = pattern(kWidth, kHeight, unsigned(7 + i));
        // The layer is handed pixels itself, so the expected picture is drawn from a separate copy
        // that the layer's storing and releasing cannot touch.
        auto copy = std::make_shared<aeris::BitmapData>(kWidth, kHeight, true, 0);
        copy->copyPixels(pixels, pixels->rect(), aeris::Point(0, 0));
        auto layer = QKLayer::createLayerWithSize(kWidth, kHeight, pixels);
        layer->setBlendMode(kinds[i].mode);
        layer->setAlpha(kinds[i].alpha);
        layer->setVisible(kinds[i].visible);
        model->layerManager()->insertLayer(layer, int(i));
        layers.emplace_back(layer);
        // The hidden layer goes to the converter but not into the expected list, so the converter
        // has to skip it by itself.
        if (!kinds[i].visible) continue;
        const char* mode = QKLayer::blendModeFlarion(kinds[i].mode);
        expected.push_back({copy, aeris::ColorTransform(1, 1, 1, kinds[i].alpha),
                            aeris::BlendMode::parse(mode ? mode : "").value_or(aeris::BlendMode::Kind::Normal)});
    }
    // One layer lingers in memory, the others are in their files only.
    auto lingering = model->layerList()[1];
    // Locking brings the pixels into memory, and after the unlock the layer manager keeps this one
    // layer as the lingering one. The checks below make sure that both sources, file and memory,
    // really take part.
    lingering->lockBigBitmapData();
    lingering->unlockBigBitmapData(false);
    ASSERT_EQ(model->layerManager()->lingering(), lingering.get());
    for (const auto& layer : model->layerList())
        EXPECT_EQ(bool(layer->bigData()->storedFile()), layer != lingering) << layer->name();

    auto taker = neb::NEBObject::create<Taker>();
    taker->convert(aeris::Value::array(layers));
    ASSERT_TRUE(taker->flat) << taker->error;
    aeris::BitmapData want(kWidth, kHeight, true, 0);
    want.drawLayers(expected);
    // Compared word for word with no tolerance: reading in bands must not change even the
    // rounding.
    EXPECT_EQ(words(*taker->flat), words(want));
}

// A later band of a layer's file that cannot be read, or whose read raises (as out of
// memory), ends the flatten in its error, and every layer is let go either way.
TEST_F(BigFlattenTest, AFailedOrRaisingReadAnswersItsErrorAndLetsTheLayersGo) {
    using editor::app::test::ReadsBelowTop;
    constexpr int kWidth = 2100, kHeight = 150;
    const struct {
        ReadsBelowTop::Read read;
        const char* error;
    } faults[] = {{ReadsBelowTop::Read::Fails, "A layer's pixels could not be read"},
                  {ReadsBelowTop::Read::Raises, "The picture could not be made"}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.error);
        // In place before the model and its layers are made, and destroyed after them at the end
        // of each pass.
        QKExtensionWrapper::InstanceScope facade(ReadsBelowTop::create(fault.read));
        auto model = editor::app::QKModel::create();
        model->setSize(kWidth, kHeight);
        model->setupModel();
        ASSERT_TRUE(model->isBigMode());
        // The test keeps its own references, so the layers can still be looked at after the
        // flatten has let them go.
        std::vector<std::shared_ptr<QKLayer>> stack;
        for (unsigned i = 0; i < 3; ++i) {
            stack.push_back(QKLayer::createLayerWithSize(kWidth, kHeight, pattern(kWidth, kHeight, 40 + i)));
            model->layerManager()->insertLayer(stack.back(), int(i));
        }
        // Without at least one layer in its file there would be no read to fail, and the case
        // would prove nothing.
        ASSERT_TRUE(std::any_of(stack.begin(), stack.end(),
                                [](const auto& layer) { return bool(layer->bigData()->storedFile()); }));
        auto taker = neb::NEBObject::create<Taker>();
        taker->convert(aeris::Value::array(std::vector<aeris::Value>(stack.begin(), stack.end())));
        EXPECT_FALSE(taker->flat);
        EXPECT_EQ(taker->error, fault.error);
        // This holds for each layer of the stack, whichever one the read failed on.
        for (const auto& layer : stack) EXPECT_FALSE(layer->bigData()) << layer->name();
    }
}

}  // namespace
}  // namespace convert::test
