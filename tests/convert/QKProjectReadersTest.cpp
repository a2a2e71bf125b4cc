// The project readers on files the project writer made and on damaged ones: the layers
// one per tick, the thumbnail from the start of the file, and an error answer (never a
// wait) for every file they cannot read.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "codec/Lz4Container.h"
#include "codec/SrgbProfile.h"
#include "convert/ConvertTestSupport.h"
#include "convert/QKConverterClasses.h"
#include "convert/QKConverterManager.h"
#include "convert/QKConverterPSD.h"
#include "convert/QKProjectReaders.h"
#include "convert/QKStoreFile.h"
#include "editor/app/QKLayer.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/native/LumoraExtension.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClasses.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "projectfile/QKProjectFile.h"
#include "projectfile/QKProjectReader.h"
#include "support/LoopPump.h"
#include "support/PsdReaders.h"
#include "support/TempDir.h"
#include "utils/QKTempFileBag.h"

namespace convert::test {
namespace {

using editor::app::QKLayer;
using projectfile::QKProjectData;
using projectfile::QKProjectFile;
using projectfile::QKProjectLayer;

// Builds w * h ARGB pixels, four bytes each with alpha first, from nothing but the index and the
// seed. The same arguments give the same bytes again, so a test can call it a second time to get
// the expected pixels instead of keeping them. A side of 0 gives an empty vector, which suits a
// layer without pixels.
std::vector<std::uint8_t> pattern(int w, int h, std::uint32_t seed) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < w * h; ++i) {
        const std::uint32_t v = seed * 2654435761u + std::uint32_t(i) * 40503u;
        // Pixels 0, 3, 6 and so on get alpha 0 but still carry colour bytes, so the tests also
        // meet clear pixels with a colour. The others get at least 0x80: the low alphas, where
        // premultiplied colours round most coarsely, never occur, and the tolerance of 2 in the
        // pixel checks depends on that.
        out.push_back(std::uint8_t(i % 3 == 0 ? 0 : 0x80 | (v >> 24)));  // some clear pixels
        out.push_back(std::uint8_t(v >> 16));
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v));
    }
    return out;
}

// 64 x 48: a full ground, a hidden multiplied 15 x 15 square at half opacity with a quick
// mask, an empty layer; a 16 x 12 thumbnail.
QKProjectData project() {
    QKProjectData data;
    data.width = 64;
    data.height = 48;
    // The selected layer is neither the first nor the default index 0, so a reader that ignores
    // the value can be told from one that keeps it.
    data.selectedLayerIndex = 1;
    // The values stand in the order name, visible, alpha, blend mode, quick mask, x, y, width,
    // height, pixels. The list is positional, so a field added in the middle of the struct would
    // shift the values after it here and in the other projects below.
    QKProjectLayer ground{"Ground", true, 1, 0, false, 0, 0, 64, 48, pattern(64, 48, 1)};
    // The square covers columns 10 to 24 and rows 5 to 19 of the canvas, which leaves cleared area
    // on all four sides. The name has a character outside ASCII, so it also tests the text
    // encoding of the INFO chunk.
    QKProjectLayer square{"Quadrat ü", false, 0.5, 2, true, 10, 5, 15, 15, pattern(15, 15, 2)};
    QKProjectLayer empty{"", true, 1, 7, false, 0, 0, 0, 0, {}};
    data.layers = {ground, square, empty};
    // Writes the thumbnail's sides through its last two arguments, so it has to run before the
    // pattern is made from them. For 64 x 48 it gives 16 x 12, which is 768 bytes of pixels.
    QKProjectFile::thumbnailSize(64, 48, data.thumbnailWidth, data.thumbnailHeight);
    data.thumbnail = pattern(data.thumbnailWidth, data.thumbnailHeight, 3);
    return data;
}

// Serialises a project with the program's own writer. A write error is reported with EXPECT,
// because ASSERT returns without a value and cannot be used in a function that returns one; the
// caller then goes on with whatever bytes came back.
std::string fileBytes(const QKProjectData& data) {
    std::string error;
    const auto bytes = QKProjectFile::writeToBytes(data, error);
    EXPECT_EQ(error, "");
    return std::string(bytes.begin(), bytes.end());
}

// Joins one ARGB pixel into a 0xAARRGGBB word, the form getPixel32 is compared with. The index
// counts pixels, not bytes. Alpha is widened to unsigned before its shift, since a byte of 0x80 or
// more shifted by 24 would not fit a signed int.
std::uint32_t wordAt(const std::vector<std::uint8_t>& argb, std::size_t pixel) {
    return std::uint32_t(argb[pixel * 4]) << 24 | argb[pixel * 4 + 1] << 16 | argb[pixel * 4 + 2] << 8 |
           argb[pixel * 4 + 3];
}

// Chunks by hand, for files the writer would never make.
std::string chunk(const std::string& tag, const std::string& payload) {
    // A chunk is its four-letter tag, the payload's length as four bytes with the highest first,
    // then the payload. A payload of 16 bytes thus gives the tag, 00 00 00 10 and the bytes, 24 in
    // total. The length does not count the tag or itself. Cases that need a wrong length join tag
    // and words by hand instead.
    std::string out = tag;
    for (int shift = 24; shift >= 0; shift -= 8) out += char(payload.size() >> shift & 0xFF);
    return out + payload;
}
// Writes each value as four bytes, highest first, the same order as a chunk's length. That lets a
// test put a length and the fields after it into one call, as in words({24, 2, 3}).
std::string words(std::initializer_list<std::uint32_t> values) {
    std::string out;
    for (auto v : values)
        for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift & 0xFF);
    return out;
}
// A header of version 1 with four words, 24 bytes with its tag and length; the cuts at fixed
// offsets below count on that size. Several tests pair it with an INFO canvas of 4 x 4 and still
// expect success, so its 64 x 48 need not match the INFO text.
std::string header() { return chunk("PRVL", words({1, 64, 48, 0})); }
// A well-formed 2 x 2 thumbnail: two side words and 16 bytes of pixels, so the chunk's length is
// 24. Damaged cases vary this relation of length = 8 + width * height * 4.
std::string thumb() {
    const auto pixels = pattern(2, 2, 5);
    return chunk("THMB", words({2, 2}) + std::string(pixels.begin(), pixels.end()));
}

// Holds what a conversion needs: a virtual loop that moves only when a test advances it, the
// converter manager, a caller that collects the answers and a temporary folder. Conversions run in
// steps on the loop, so a test starts one and then advances the loop until caller_ has an answer.
// The helpers return references into caller_->answers, and the next helper call clears that list:
// copy what is still needed before converting again.
class ProjectReadersTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the loop and the class state exist
    // before classes are defined. Classes are defined first and consolidated after, then the
    // resource text is loaded, and the manager is created last, on top of both.
    ProjectReadersTest() {
        aeris::BitmapData::registerNativeClass();
        neb::NEBFramework::defineClasses();
        QKConverterClasses::define();
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBLocale>();
        neb::NEBApplicationInterface::set_instance(application_);
        std::ifstream in(lumora::test::sourceDir() / "resource/app/convert.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        manager_ = QKConverterManager::create();
    }

    // Runs the loop tick by tick until the answer; the ticks it took in `ticks`.
    const Answers::Answer& answerAfterTicks(int& ticks) {
        // Counts from the moment of the call, not from the start of the conversion: a test that
        // checks the number must call this right after convertTo, with no tick in between.
        ticks = 0;
        // The limit of 200 ticks, 4 seconds of virtual time, turns a conversion that never answers
        // into a failed test instead of a hang. A layered export takes 4n + 4 ticks from a project
        // file, so 20 layers need 84 and there is room up to 49.
        while (caller_->answers.empty() && ticks < 200) {
            loop_.loop()->advance(20);
            ++ticks;
        }
        EXPECT_EQ(caller_->answers.size(), 1u);
        if (caller_->answers.empty()) caller_->answers.push_back({"none", {}, "no answer"});
        return caller_->answers[0];
    }
    // Starts one conversion and runs it to its answer. `type` is the kind of result wanted, such
    // as "model", "packedModel", "png" or "psd", and `path` names the conversion path to take
    // there. The old answers are cleared first, as otherwise the wait would end at once on the
    // previous one.
    const Answers::Answer& convert(const aeris::Value& data, const char* type, const char* path) {
        caller_->answers.clear();
        manager_->convertTo(data, type, caller_->message(), path);
        int ticks = 0;
        return answerAfterTicks(ticks);
    }
    // Writes the bytes to project.kldx and asks for its thumbnail through a store file, not a byte
    // array, so that the reading from disk is tested too. The file stays in dir_ after the call,
    // and tests go on to read it with the gallery's reader.
    const Answers::Answer& thumbnail(const std::string& bytes) {
        const auto file = dir_.write("project.kldx", bytes);
        caller_->answers.clear();
        manager_->convertTo(std::make_shared<QKStoreFile>(file.string()), "thumbnail", caller_->message(),
                            QKConverterManager::PATH_FILE_TO_THUMBNAIL);
        // Waits on a condition rather than on counted ticks, so no test here depends on how many
        // steps a read from disk takes.
        lumora::test::pumpUntil(*loop_.loop(), [&] { return !caller_->answers.empty(); });
        EXPECT_EQ(caller_->answers.size(), 1u);
        if (caller_->answers.empty()) caller_->answers.push_back({"none", {}, "no answer"});
        return caller_->answers[0];
    }

    // Members are built in the order they stand here and destroyed in reverse. The loop and the
    // class state come first so that the objects below are created, and later destroyed, while
    // both still exist. Keep new members that use them below these two lines.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
    std::shared_ptr<ModuleApplication> application_ = std::make_shared<ModuleApplication>();
    // The extension wrapper in force by default. Tests that need the native row compression put a
    // second scope with the device wrapper on top of it for part of their run.
    extension::QKExtensionWrapper::InstanceScope facade_{extension::QKExtensionWrapper::create()};
    std::shared_ptr<Answers> caller_ = neb::NEBObject::create<Answers>();
    // Has no initialiser because it can be created only after the constructor has defined the
    // classes and loaded the resource text.
    std::shared_ptr<QKConverterManager> manager_;
    lumora::test::TempDir dir_;
};

TEST_F(ProjectReadersTest, ModelReaderGivesTheLayersOnePerTickFromEveryKindOfInput) {
    const QKProjectData data = project();
    const std::string bytes = fileBytes(data);
    const auto path = dir_.write("project.kldx", bytes);
    auto stream = std::make_shared<aeris::FileStream>();
    stream->open(aeris::File(path.string()), aeris::FileMode::READ);
    // The same file as bytes in memory, as an open stream and as a path. The stream is opened by
    // the test; the store file gets just the path and leaves the opening to the reader.
    const std::pair<const char*, aeris::Value> inputs[] = {
        {"bytes", std::make_shared<aeris::ByteArray>(bytes)},
        {"stream", stream},
        {"store file", std::make_shared<QKStoreFile>(path.string())},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        caller_->answers.clear();
        manager_->convertTo(input, "model", caller_->message(), "defaultPNG");
        int ticks = 0;
        const auto& answer = answerAfterTicks(ticks);
        ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
        EXPECT_EQ(ticks, 4);  // three layers, then the answer
        // Keeps its own value of the result, so the checks below do not go through the answer
        // list.
        const aeris::Value layers = answer.result;
        ASSERT_EQ(layers.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const QKProjectLayer& want = data.layers[i];
            auto layer = layers[i].asObject<QKLayer>();
            ASSERT_TRUE(layer);
            EXPECT_EQ(layer->name(), want.name);
            EXPECT_EQ(layer->visible(), want.visible);
            EXPECT_DOUBLE_EQ(layer->alpha(), want.alpha);
            EXPECT_EQ(layer->blendMode(), want.blendMode);
            EXPECT_EQ(layer->quickMask(), want.quickMask);
            // Each layer's bitmap has the canvas's size, whatever rectangle the file stores: the
            // 15 x 15 square also arrives as 64 x 48, cleared outside its place.
            EXPECT_EQ(layer->bigDataWidth(), 64);
            EXPECT_EQ(layer->bigDataHeight(), 48);
            auto bitmap = layer->bitmapData();
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    // The rectangle is half open: the square at 10 with width 15 holds x = 24 but
                    // not x = 25. For the empty layer the test is false at each pixel, so its
                    // empty pixel vector is never indexed.
                    const bool inside = x >= want.x && x < want.x + want.width && y >= want.y && y < want.y + want.height;
                    // Turns a canvas position into an index in the layer's own rows. For the
                    // square, the canvas pixel (12, 7) is (7 - 5) * 15 + (12 - 10) = 32.
                    std::uint32_t expected =
                        inside ? wordAt(want.pixels, std::size_t((y - want.y) * want.width + (x - want.x))) : 0;
                    // A clear pixel keeps no colour in a bitmap.
                    if ((expected >> 24) == 0) expected = 0;
                    const std::uint32_t got = bitmap->getPixel32(x, y);
                    // Opaque and clear pixels survive the bitmap unchanged and must match exactly.
                    // The others are held premultiplied and lose a little: with the pattern's
                    // lowest alpha, 128, one premultiplied step is 255 / 128, just under 2 colour
                    // steps, which gives the tolerance of 2. Alpha itself is never rounded.
                    if ((expected >> 24) == 0xFF || expected == 0) {
                        ASSERT_EQ(got, expected) << x << "," << y;
                    } else {
                        ASSERT_EQ(got >> 24, expected >> 24) << x << "," << y;
                        for (int s = 0; s < 24; s += 8)
                            ASSERT_NEAR(int(got >> s & 0xFF), int(expected >> s & 0xFF), 2) << x << "," << y;
                    }
                }
            // Layers from a "model" conversion belong to whoever asked for them, so a test has to
            // release each one it receives.
            layer->releaseLayer();
        }
    }
}

// Runs the whole chain from one request: the project is read into layers, these are flattened and
// the image is encoded. The result is checked just by its signature, whose first byte is 0x89 and
// whose next three are the letters PNG.
TEST_F(ProjectReadersTest, AProjectFlowsThroughFlatteningIntoAPng) {
    const auto path = dir_.write("project.kldx", fileBytes(project()));
    const auto& answer = convert(std::make_shared<QKStoreFile>(path.string()), "png", "defaultPNG");
    ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
    auto png = answer.result.asObject<aeris::ByteArray>();
    ASSERT_TRUE(png);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png->data()), png->length()).substr(1, 3), "PNG");
}

TEST_F(ProjectReadersTest, DamagedProjectsEndInAnErrorAnswer) {
    const std::string good = fileBytes(project());
    // The layer gives no rectangle, and readers then take the whole canvas. The pixels that go
    // with it must therefore be 64 * 48 * 4 = 12288 bytes once inflated.
    const std::string info = "<image width='64' height='48'><layers><layer name='a'/></layers></image>";
    const std::string pixels = [] {
        std::string opaque;
        // Appends one opaque pixel, ARGB ff 10 20 30. The literal is taken as a C string, so a
        // zero byte among the four would end it early and leave the block too short.
        for (int i = 0; i < 64 * 48; ++i) opaque += "\xff\x10\x20\x30";
        aeris::ByteArray block(opaque);
        block.compress();
        return std::string(reinterpret_cast<const char*>(block.data()), block.length());
    }();
    // The cuts follow the layout of the written file: 24 bytes of header, then 16 bytes of
    // thumbnail tag, length and sides, then its 768 bytes of pixels. A cut at 10 falls in the
    // header and one at 60 is 20 bytes into the pixels. The layer outside the canvas ends at 60 +
    // 10 = 70 where the canvas ends at 64, and the last case stores 12288 bytes for an 8 x 8 layer
    // that needs 256.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no header chunk", "PRVX" + good.substr(4)},
        {"header of another length", chunk("PRVL", words({1, 64, 48})) + good.substr(24)},
        {"cut in the header", good.substr(0, 10)},
        {"cut in the thumbnail", good.substr(0, 60)},
        {"cut in the INFO text", good.substr(0, good.find("<image") + 20)},
        {"cut in a layer chunk", good.substr(0, good.size() - 30)},
        {"INFO that does not parse", header() + thumb() + chunk("INFO", "<image width='64'><layers>")},
        {"INFO longer than the file", header() + thumb() + "INFO" + words({4000}) + info},
        {"canvas too wide", header() + chunk("INFO", "<image width='5000' height='48'/>")},
        {"canvas side that is no number", header() + chunk("INFO", "<image width='wide' height='48'/>")},
        {"layer outside the canvas",
         header() + chunk("INFO", "<image width='64' height='48'><layers><layer x='60' width='10'/></layers></image>")},
        {"too many layers", header() + chunk(
                                           "INFO", "<image><layers>" +
                                                       [] {
                                                           std::string many;
                                                           // Twenty layers are accepted, as the photo project
                                                           // further down shows, so 21 is the first count that
                                                           // is refused. A width of 0 makes the layers empty,
                                                           // and an empty layer needs no LAYR chunk, so the
                                                           // refusal comes from their number and not from
                                                           // absent pixels.
                                                           for (int i = 0; i < 21; ++i) many += "<layer width='0'/>";
                                                           return many;
                                                       }() +
                                                       "</layers></image>")},
        {"pixels that are no zlib stream", header() + chunk("INFO", info) + chunk("LAYR", "garbage")},
        {"pixels of another count",
         header() +
             chunk("INFO", "<image width='64' height='48'><layers><layer width='8' height='8'/></layers></image>") +
             chunk("LAYR", pixels)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto& answer = convert(std::make_shared<aeris::ByteArray>(c.bytes), "model", "defaultPNG");
        EXPECT_EQ(answer.state, QKConverterManager::CONVERSION_ERROR);
        // The program's reader's reason, as an open of the file gives it.
        const auto opened = projectfile::QKProjectFile::read(
            std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()));
        // Without this check a file that opens would leave an empty error, and the comparison of
        // the two texts below would mislead.
        ASSERT_FALSE(opened.ok);
        EXPECT_EQ(answer.error, "The project cannot be read: " + opened.error);
    }
    // Without a thumbnail the file still reads.
    const auto& plain = convert(std::make_shared<aeris::ByteArray>(header() + chunk("INFO", info) + chunk("LAYR", pixels)),
                                "model", "defaultPNG");
    ASSERT_EQ(plain.state, QKConverterManager::CONVERSION_COMPLETE) << plain.error;
    // The pixel is opaque, so it comes back exactly, without the tolerance that half-clear pixels
    // need.
    EXPECT_EQ(plain.result[0].asObject<QKLayer>()->bitmapData()->getPixel32(5, 5), 0xff102030u);
    plain.result[0].asObject<QKLayer>()->releaseLayer();
}

// A thumbnail whose sides do not fit its chunk is dropped by the export's reader, as the
// program's reader drops it when it opens the project; the layers still export.
TEST_F(ProjectReadersTest, APackedReadDropsADamagedThumbnail) {
    const std::string info = "<image width='4' height='4'><layers><layer name='a'/></layers></image>";
    aeris::ByteArray block(std::string(4 * 4 * 4, '\x7f'));
    block.compress();
    const std::string rest =
        chunk("INFO", info) + chunk("LAYR", std::string(reinterpret_cast<const char*>(block.data()), block.length()));
    // In each case the chunk's length is right for the bytes that follow, so a reader can step
    // over the chunk to INFO, and just the sides are wrong. The first has a length of 8 + 16 = 24,
    // but 2 x 3 pixels would need 8 + 24 = 32. The third has room for one side word and none for
    // the second.
    const struct {
        const char* what;
        std::string thumbnail;
    } cases[] = {
        {"sides one row more than the pixels", "THMB" + words({8 + 2 * 2 * 4, 2, 3}) + std::string(16, 'a')},
        {"sides beyond any canvas", "THMB" + words({8 + 16, 5000, 5000}) + std::string(16, 'a')},
        {"a chunk too short for its sides", "THMB" + words({4}) + "abcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = header() + c.thumbnail + rest;
        // First proves that the program itself opens the file. Otherwise the export check below
        // would compare two readers on a file that neither has to accept.
        ASSERT_TRUE(QKProjectFile::read(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).ok);
        const auto& answer =
            convert(std::make_shared<aeris::ByteArray>(bytes), "packedModel", QKConverterManager::PATH_OPEN_PSD);
        ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
        EXPECT_TRUE(answer.result["thumbArray"].isUndefined());
        ASSERT_EQ(answer.result["layerList"].size(), 1u);
        EXPECT_EQ(answer.result["layerList"][0]["layerName"].asString(), "a");
    }
}

// An empty layer has no rectangle: an offset it carries does not put it outside the canvas
// for the export's readers, as it does not for the program's reader.
TEST_F(ProjectReadersTest, AnEmptyLayersOffsetIsNoRectangle) {
    // Each layer has an offset and one side of 0, while its other side is left out and so covers
    // the canvas. Taken as rectangles they would reach past the 4 x 4 canvas: x = 1 with width 4
    // ends at 5, and y = 3 with height 4 ends at 7. No LAYR chunk follows, as an empty layer has
    // no pixels.
    for (const char* layer : {"<layer x='1' height='0'/>", "<layer y='3' width='0'/>"}) {
        SCOPED_TRACE(layer);
        const std::string bytes =
            header() + chunk("INFO", std::string("<image width='4' height='4'><layers>") + layer + "</layers></image>");
        ASSERT_TRUE(QKProjectFile::read(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).ok);
        const auto& whole = convert(std::make_shared<aeris::ByteArray>(bytes), "model", "defaultPNG");
        ASSERT_EQ(whole.state, QKConverterManager::CONVERSION_COMPLETE) << whole.error;
        ASSERT_EQ(whole.result.size(), 1u);
        // Released before the next conversion, because convert clears the list that `whole` refers
        // to.
        whole.result[0].asObject<QKLayer>()->releaseLayer();
        const auto& packed =
            convert(std::make_shared<aeris::ByteArray>(bytes), "packedModel", QKConverterManager::PATH_OPEN_PSD);
        ASSERT_EQ(packed.state, QKConverterManager::CONVERSION_COMPLETE) << packed.error;
        EXPECT_EQ(packed.result["layerList"].size(), 1u);
    }
}

TEST_F(ProjectReadersTest, ACancelledReadAnswersNobodyAndTheNextReadWorks) {
    const std::string bytes = fileBytes(project());
    manager_->convertTo(std::make_shared<aeris::ByteArray>(bytes), "model", caller_->message(), "defaultPNG");
    // One tick in, out of the four this project takes, so the cancel meets a read that has begun
    // and has layers still to come.
    loop_.loop()->advance(20);
    manager_->cancel();
    // Ten more ticks are well past the point where an uncancelled read would have answered, so an
    // empty list here means that the answer was dropped and not just late. Cancelling the PSD
    // writer itself is different: it does answer, with an error, as a later test shows.
    for (int i = 0; i < 10; ++i) loop_.loop()->advance(20);
    EXPECT_TRUE(caller_->answers.empty());
    const auto& answer = convert(std::make_shared<aeris::ByteArray>(bytes), "model", "defaultPNG");
    ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE);
    for (std::size_t i = 0; i < answer.result.size(); ++i) answer.result[i].asObject<QKLayer>()->releaseLayer();
}

// Where a layer the export read differs from the layer the program opened: "" when the
// record (name, visibility, opacity, blend mode, quick mask) and every pixel agree. Colours
// may differ by the premultiplication's rounding.
std::string layerDifference(const QKProjectLayer& want, QKLayer& got) {
    // Gathers the differences in the record and goes on, but stops at the first wrong pixel, so a
    // failure prints one position instead of thousands. The loops cover the whole bitmap, so
    // colour outside the layer's rectangle counts as a difference too.
    std::ostringstream out;
    if (got.name() != want.name) out << "name " << got.name() << " for " << want.name << "; ";
    if (got.visible() != want.visible) out << "visibility; ";
    if (got.alpha() != want.alpha) out << "opacity " << got.alpha() << " for " << want.alpha << "; ";
    if (got.blendMode() != want.blendMode) out << "blend mode " << got.blendMode() << " for " << want.blendMode << "; ";
    if (got.quickMask() != want.quickMask) out << "quick mask; ";
    auto bitmap = got.bitmapData();
    for (int y = 0; y < bitmap->height(); ++y)
        for (int x = 0; x < bitmap->width(); ++x) {
            const bool inside = x >= want.x && x < want.x + want.width && y >= want.y && y < want.y + want.height;
            std::uint32_t expected =
                inside ? wordAt(want.pixels, std::size_t((y - want.y) * want.width + (x - want.x))) : 0;
            if ((expected >> 24) == 0) expected = 0;  // a clear pixel keeps no colour in a bitmap
            const std::uint32_t pixel = bitmap->getPixel32(x, y);
            const int alpha = int(expected >> 24);
            // Alpha must match exactly before colours are looked at; a wrong alpha ends the
            // comparison of this pixel.
            bool same = int(pixel >> 24) == alpha;
            // Compared premultiplied, as the bitmap holds them: within one step of rounding.
            for (int s = 0; s < 24 && same; s += 8)
                same = std::abs(int(pixel >> s & 0xFF) - int(expected >> s & 0xFF)) * alpha <= 255;
            if (!same) {
                out << "pixel " << x << "," << y << ": " << std::hex << pixel << " for " << expected;
                return out.str();
            }
        }
    return out.str();
}

// Every file of the corpus opened by the program and read by the export: both take it with
// the same layers, or both refuse it for the same reason.
TEST_F(ProjectReadersTest, OpenAndExportAgreeOnEveryFileOfTheCorpus) {
    // Deflated pixels for exactly one 4 x 4 layer, 64 bytes when inflated. The cases that change a
    // layer's sides keep this block, so its size then no longer fits.
    const std::string pixels = [] {
        aeris::ByteArray block(std::string(4 * 4 * 4, '\x7f'));
        block.compress();
        return std::string(reinterpret_cast<const char*>(block.data()), block.length());
    }();
    // The same 64 bytes in the LZ4 container, which goes with a header of version 2 where the
    // deflated blocks go with version 1.
    const std::string lz4Pixels = [] {
        std::vector<std::uint8_t> container;
        codec::writeLz4Container(std::vector<std::uint8_t>(64, 0x7f), container, 1);
        return std::string(container.begin(), container.end());
    }();
    // A file with one layer that is well formed except for what the caller puts into the layer's
    // or the image's attributes, so a refusal can be traced to that one attribute.
    const auto oneLayer = [&](const std::string& attributes, const std::string& image = "width='4' height='4'") {
        return header() +
               chunk("INFO", "<image " + image + "><layers><layer name='a' " + attributes + "/></layers></image>") +
               chunk("LAYR", pixels);
    };
    // A square layer whose stored pixels are `stored`, and a stream of its pixels that ends
    // before they do (small layers inflate whole, larger ones band by band).
    const auto layerStoring = [&](int side, const std::string& stored) {
        const std::string sides = "width='" + std::to_string(side) + "' height='" + std::to_string(side) + "'";
        return header() + chunk("INFO", "<image " + sides + "><layers><layer name='a'/></layers></image>") +
               chunk("LAYR", stored);
    };
    // Compresses a ramp of the layer's full size and keeps the first half of the stream. It starts
    // as a valid stream and then ends early: 64 bytes of pixels for side 4, 16384 for side 64. The
    // ramp changes at each byte, so the stream has more content than a single repeated value would
    // give.
    const auto cutShort = [](int side) {
        std::string ramp(std::size_t(side) * side * 4, '\0');
        for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = char(i * 7 % 251);
        aeris::ByteArray block(ramp);
        block.compress();
        return std::string(reinterpret_cast<const char*>(block.data()), block.length() / 2);
    };
    // The table does not say which files are valid. The test asks for agreement between the two
    // readers, so a case can be added without deciding whether it should open, and a change of the
    // rules has to be made in both readers.
    std::vector<std::pair<std::string, std::string>> corpus = {
        {"written by the program", fileBytes(project())},
        {"small layer's stream cut short", layerStoring(4, cutShort(4))},
        {"large layer's stream cut short", layerStoring(64, cutShort(64))},
        {"large layer's pixels no stream", layerStoring(64, std::string(300, '\x5a'))},
        {"opacity above 1", oneLayer("alpha='1.5'")},
        {"opacity below 0", oneLayer("alpha='-0.25'")},
        {"opacity that is no number", oneLayer("alpha='NaN'")},
        {"opacity of text", oneLayer("alpha='half'")},
        {"unknown blend mode", oneLayer("blendmode='12'")},
        {"negative blend mode", oneLayer("blendmode='-1'")},
        {"blend mode that is not whole", oneLayer("blendmode='2.5'")},
        {"canvas side not whole", oneLayer("", "width='4.5' height='4'")},
        {"layer offset not whole", oneLayer("x='0.5'")},
        {"current layer past the layers", oneLayer("", "width='4' height='4' selectedLayerIndex='3'")},
        {"truncated layer", oneLayer("").substr(0, oneLayer("").size() - 5)},
        {"layer without its chunk",
         header() + chunk("INFO", "<image width='4' height='4'><layers><layer/></layers></image>")},
        {"oversized canvas", oneLayer("", "width='5000' height='4'")},
        {"too many layers", header() + chunk(
                                           "INFO", "<image><layers>" +
                                                       [] {
                                                           std::string many;
                                                           for (int i = 0; i < 21; ++i) many += "<layer width='0'/>";
                                                           return many;
                                                       }() +
                                                       "</layers></image>")},
        {"no layers", header() + chunk("INFO", "<image width='4' height='4'><layers/></image>")},
        {"pixels inflating past their rectangle", oneLayer("width='2' height='2'")},
        {"LZ4 layers (version 2)", chunk("PRVL", words({2, 4, 4, 0})) +
                                       chunk("INFO", "<image width='4' height='4'><layers><layer/></layers></image>") +
                                       chunk("LAYR", lz4Pixels)},
    };
    for (const char* folder : {"fuzz/corpus/project_reader", "fuzz/corpus/project_export_reader"}) {
        // Adds each file of the two fuzz folders, read whole and in binary mode. A missing folder
        // throws here, which fails the test instead of silently shrinking the corpus. The file
        // name becomes the trace text, as the order of a directory's entries is not fixed.
        for (const auto& entry : std::filesystem::directory_iterator(lumora::test::sourceDir() / folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            corpus.emplace_back(entry.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    // The manager reuses these converter objects for each conversion, so after a run readError()
    // holds the plain reason of the last read, without the prefix that the answer's text gets. The
    // cast gives null if another class is registered under the name, and the ASSERT below catches
    // that.
    const auto model = std::dynamic_pointer_cast<QKConverterModel>(manager_->converters().at("qkconvertermodel"));
    const auto packedModel =
        std::dynamic_pointer_cast<QKConverterPackedModel>(manager_->converters().at("qkconverterpackedmodel"));
    ASSERT_TRUE(model && packedModel);
    for (const auto& [what, bytes] : corpus) {
        SCOPED_TRACE(what);
        const auto opened = QKProjectFile::read(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        const auto& exported = convert(std::make_shared<aeris::ByteArray>(bytes), "model", "defaultPNG");
        // Compares two yes-or-no results: both readers accept or both refuse. The reason is
        // compared next for accepted files too, where it must not differ either.
        EXPECT_EQ(exported.state == QKConverterManager::CONVERSION_COMPLETE, opened.ok) << opened.error;
        EXPECT_EQ(model->readError(), opened.error);
        if (!opened.ok || exported.state != QKConverterManager::CONVERSION_COMPLETE) {
            // The content of a stored chunk is the layered writer's to check: the export to
            // PSD refuses such a file all the same, with the reader's reason.
            const bool pixels = opened.error.find("do not decompress") != std::string::npos;
            const auto& packed = convert(std::make_shared<aeris::ByteArray>(bytes), pixels ? "psd" : "packedModel",
                                         QKConverterManager::PATH_OPEN_PSD);
            EXPECT_EQ(packed.state, QKConverterManager::CONVERSION_ERROR);
            if (pixels) EXPECT_EQ(packed.error, "Encoding failed: " + opened.error);
            if (!pixels) EXPECT_EQ(packedModel->readError(), opened.error);
            continue;
        }
        // Takes the result out of the answer before the packed conversion below clears the list
        // that `exported` refers to.
        const aeris::Value layers = exported.result;
        ASSERT_EQ(layers.size(), opened.data.layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            auto layer = layers[i].asObject<QKLayer>();
            // The position in the list is compared as well: the exported layers have to come in
            // the same order as in the opened project.
            EXPECT_EQ(layerDifference(opened.data.layers[i], *layer), "") << "layer " << i;
            layer->releaseLayer();
        }
        const auto& packed =
            convert(std::make_shared<aeris::ByteArray>(bytes), "packedModel", QKConverterManager::PATH_OPEN_PSD);
        ASSERT_EQ(packed.state, QKConverterManager::CONVERSION_COMPLETE) << packed.error;
        const aeris::Value records = packed.result["layerList"];
        ASSERT_EQ(records.size(), opened.data.layers.size());
        EXPECT_EQ(packed.result["layerIndex"].asNumber(), opened.data.selectedLayerIndex);
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            const QKProjectLayer& want = opened.data.layers[i];
            EXPECT_EQ(records[i]["layerName"].asString(), want.name);
            EXPECT_EQ(records[i]["visible"].asBool(), want.visible);
            // Opacity is compared exactly, as is the record's other data. The packed record
            // carries no bitmap, so nothing here is rounded.
            EXPECT_EQ(records[i]["alpha"].asNumber(), want.alpha);
            EXPECT_EQ(records[i]["blendMode"].asNumber(), want.blendMode);
            EXPECT_EQ(records[i]["bitmapRect"]["width"].asNumber(), want.width);
            // A layer without width must come out with x = 0 even when the file gives it an
            // offset, since its rectangle means nothing.
            EXPECT_EQ(records[i]["bitmapRect"]["x"].asNumber(), want.width > 0 ? want.x : 0);
        }
    }
}

TEST_F(ProjectReadersTest, ThumbnailComesFromTheStartOfTheFile) {
    const QKProjectData data = project();
    const auto& answer = thumbnail(fileBytes(data));
    ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
    auto bitmap = answer.result.asObject<aeris::BitmapData>();
    ASSERT_TRUE(bitmap);
    const int w = data.thumbnailWidth, h = data.thumbnailHeight;
    ASSERT_EQ(bitmap->width(), w);
    ASSERT_EQ(bitmap->height(), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t want = wordAt(data.thumbnail, std::size_t(y * w + x));
            const std::uint32_t got = bitmap->getPixel32(x, y);
            // A clear pixel has to stay clear, but its colour is not compared: the pattern gives
            // it one, and the bitmap does not keep it.
            if ((want >> 24) == 0) {
                ASSERT_EQ(got >> 24, 0u);
            } else {
                ASSERT_EQ(got >> 24, want >> 24);
                for (int s = 0; s < 24; s += 8) ASSERT_NEAR(int(got >> s & 0xFF), int(want >> s & 0xFF), 2);
            }
        }
    // The gallery's list reads the same thumbnail.
    const auto listed = QKProjectFile::readThumbnailFile((dir_ / "project.kldx").string());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->sides.width, w);
    EXPECT_EQ(listed->sides.height, h);
    // Here the bytes must be equal one by one, the hidden colour of clear pixels included, because
    // this reader hands over the stored pixels without going through a bitmap.
    EXPECT_EQ(listed->pixels, data.thumbnail);
}

TEST_F(ProjectReadersTest, ThumbnailOfADamagedFileIsWrongFileformat) {
    const std::string good = fileBytes(project());
    // A chunk of 200 spaces keeps the file going after the damaged head, so those cases fail for
    // what the head says and not because the file ends there.
    const std::string rest = chunk("INFO", std::string(200, ' '));
    // A valid length is 8 + width * height * 4. So 100 does not fit 2 x 2 pixels, which need 24.
    // For 70000 x 70000 the length would be 19,600,000,008, which no 32-bit field can hold, so the
    // sides must be checked without a product that wraps. The two cut files end 100 bytes into the
    // pixels (24 + 16 + 100) and 6 bytes into the thumbnail chunk.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no header chunk", "XXXX" + good.substr(4)},
        {"no thumbnail chunk", header() + rest},
        {"thumbnail length not its pixels", header() + "THMB" + words({100, 2, 2}) + std::string(16, 'a') + rest},
        {"thumbnail sides of zero", header() + "THMB" + words({8, 0, 0}) + rest},
        {"thumbnail wider than any side", header() + "THMB" + words({8 + 5000u * 4, 5000, 1}) + rest},
        {"thumbnail sides past any length", header() + "THMB" + words({8, 70000, 70000}) + rest},
        {"another first chunk", "LAYR" + words({16, 1, 64, 48, 0}) + thumb() + rest},
        {"file ends in the pixels", good.substr(0, 24 + 16 + 100)},
        {"file ends in the head", good.substr(0, 30)},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto& answer = thumbnail(c.bytes);
        EXPECT_EQ(answer.state, QKConverterManager::CONVERSION_ERROR);
        // The thumbnail path gives this one fixed text for whatever is wrong, unlike the project
        // readers, which name the reason.
        EXPECT_EQ(answer.error, "Wrong Fileformat");
        // The gallery's list reads the head by the same rule.
        EXPECT_FALSE(QKProjectFile::readThumbnailFile((dir_ / "project.kldx").string()));
    }
    caller_->answers.clear();
    // A file that was never written: the conversion must still answer, with the same text, and not
    // leave the caller waiting.
    manager_->convertTo(std::make_shared<QKStoreFile>((dir_ / "missing.kldx").string()), "thumbnail",
                        caller_->message(), QKConverterManager::PATH_FILE_TO_THUMBNAIL);
    lumora::test::pumpUntil(*loop_.loop(), [&] { return !caller_->answers.empty(); });
    ASSERT_EQ(caller_->answers.size(), 1u);
    EXPECT_EQ(caller_->answers[0].error, "Wrong Fileformat");
}


// Two lower-case digits for each byte, high half first, so 0xf1 becomes "f1". Used for the
// expected packets and for printing a failing row.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The PSD's four-character blend keys, indexed by the project's blend mode number; 2, multiply, is
// "mul ". The trailing space belongs to the key, as a PSD key is always four bytes. Numbers
// outside 0 to 8 have no entry and must be checked before indexing.
constexpr const char* kBlendKeys[] = {"norm", "dark", "mul ", "lite", "scrn", "lddg", "over", "diff", "fsub"};

// What the readers must find in the PSD of `data`: the names, keys, opacities, bounds and
// pixels the project holds (a layer without pixels has empty bounds).
lumora::test::PsdExpectation expectationOf(const QKProjectData& data) {
    // Derives the expectation from the project and not from the writer, so an error in the writer
    // cannot hide itself in both.
    lumora::test::PsdExpectation expect;
    expect.width = data.width;
    expect.height = data.height;
    const auto profile = codec::srgbProfile();
    expect.icc = std::vector<std::uint8_t>(profile.begin(), profile.end());
    for (const auto& l : data.layers) {
        const bool empty = l.width <= 0 || l.height <= 0;
        // An unknown blend mode is expected as "norm". Opacity is cut, not rounded: 0.5 * 255 =
        // 127.5 gives 127. The bounds are left, top, right and bottom, so a 15 x 15 layer at (3,
        // 4) gives 3, 4, 18, 19. The last field, the expected Pascal name, stays unset here; a
        // test sets it where it differs from the full name.
        expect.layers.push_back({l.name, l.blendMode >= 0 && l.blendMode <= 8 ? kBlendKeys[l.blendMode] : "norm",
                                 int(l.alpha * 255), l.visible, empty ? 0 : l.x, empty ? 0 : l.y,
                                 empty ? 0 : l.x + l.width, empty ? 0 : l.y + l.height,
                                 lumora::test::rgbaOfArgb(l.pixels), std::nullopt});
    }
    return expect;
}

// The packed record the project reader would make of `data`, for layers a project file
// cannot hold (off its canvas).
aeris::Value packedModelOf(const QKProjectData& data) {
    // The fields have the names the PSD writer reads from a packed record. Pixels go in
    // uncompressed, marked "none", and a layer without pixels gets a null array instead of an
    // empty one.
    aeris::Value list = aeris::Value::array();
    for (std::size_t i = 0; i < data.layers.size(); ++i) {
        const auto& l = data.layers[i];
        aeris::Value layer = aeris::Value::map(
            {{"layerName", l.name},
             {"visible", l.visible},
             {"alpha", l.alpha},
             {"blendMode", l.blendMode},
             {"bitmapRect", aeris::Value::map({{"x", l.x}, {"y", l.y}, {"width", l.width}, {"height", l.height}})},
             {"bitmapArray", l.pixels.empty() ? aeris::Value(nullptr)
                                              : aeris::Value(std::make_shared<aeris::ByteArray>(
                                                    std::span<const std::uint8_t>(l.pixels)))},
             {"bitmapArrayCompression", "none"}});
        list.set(i, layer);
    }
    return aeris::Value::map(
        {{"pictogoFileVersion", 1}, {"width", data.width}, {"height", data.height}, {"layerList", list}});
}

// A project for the layered writer: every blend mode, opacities, hidden and empty layers,
// a 15 x 15 raw layer and a 16 x 1 one, names ASCII, non-ASCII, empty and of 300 units.
QKProjectData layeredProject() {
    QKProjectData data;
    data.width = 64;
    data.height = 48;
    // Layer k lies at (k, 2k) with 64 - 3k by 48 - 4k pixels, so each rectangle differs from the
    // others and stays on the canvas: mode 8 is 40 x 16 at (8, 16). The opacities run from 0.25 to
    // 0.89.
    for (int mode = 0; mode < 9; ++mode)
        data.layers.push_back({"mode " + std::to_string(mode), true, 0.25 + 0.08 * mode, mode, mode == 4, mode, mode * 2,
                               64 - mode * 3, 48 - mode * 4, pattern(64 - mode * 3, 48 - mode * 4, std::uint32_t(mode))});
    // This is layer 9 after the nine modes, and the long name below is layer 12. The test that
    // reads the PSD back sets their Pascal names by these indexes, so new layers belong at the
    // end.
    data.layers.push_back({"hidden ünïcödé 名前", false, 1, 0, false, 0, 0, 64, 48, pattern(64, 48, 20)});
    data.layers.push_back({"", true, 1, 0, false, 0, 0, 0, 0, {}});
    data.layers.push_back({"raw", true, 0.5, 0, false, 3, 4, 15, 15, pattern(15, 15, 21)});
    data.layers.push_back({std::string(300, 'n'), true, 1, 0, false, 10, 40, 16, 1, pattern(16, 1, 22)});
    QKProjectFile::thumbnailSize(64, 48, data.thumbnailWidth, data.thumbnailHeight);
    data.thumbnail = pattern(data.thumbnailWidth, data.thumbnailHeight, 3);
    return data;
}

// Photo-like pixels: two crossing gradients, a shade of its own and noise, alpha from a
// third gradient with a clear corner.
std::vector<std::uint8_t> photoPixels(int w, int h, std::uint32_t seed) {
    // Like pattern(), it depends on its arguments alone, and a second call gives the same pixels.
    // The noise makes neighbouring bytes differ, so the row packing has to deal with many literals
    // and short runs rather than long even areas.
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    std::uint32_t state = seed * 747796405u + 2891336453u;
    const auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        // The top five bits give 0 to 31, so the noise lies between -16 and 15.
        return int(state >> 27) - 16;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &out[(std::size_t(y) * w + x) * 4];
            // Clear where x + y is below an eighth of w + h. Elsewhere alpha rises from 60 at the
            // top right to 60 + 195 = 255 at the bottom left. The divisors here and below are at
            // least 1, so a side of one pixel does not divide by zero: a 1 x 1 layer gets 60
            // before the noise.
            const int alpha = (x + y) < (w + h) / 8 ? 0 : 60 + (195 * (w - 1 - x + y)) / std::max(1, w + h - 2);
            // The last factor keeps the clear corner at exactly 0, which the noise would otherwise
            // lift in places. Outside the corner the noise takes off 4 at most, so alpha stays at
            // 56 or above.
            p[0] = std::uint8_t(std::clamp(alpha + noise() / 4, 0, 255) * (alpha > 0));
            p[1] = std::uint8_t(std::clamp(255 * x / std::max(1, w - 1) + noise(), 0, 255));
            p[2] = std::uint8_t(std::clamp(255 * y / std::max(1, h - 1) + noise(), 0, 255));
            p[3] = std::uint8_t(std::clamp(int(seed * 37 % 256) + noise() * 2, 0, 255));
        }
    return out;
}

// Twenty layers on 512 x 512: full and partial rectangles, every blend mode, opacities
// from a fifth to whole, every fifth layer hidden.
QKProjectData photoProject() {
    QKProjectData data;
    data.width = 512;
    data.height = 512;
    for (int i = 0; i < 20; ++i) {
        // Each third layer covers the canvas and the others shrink as i grows. Layer 1 is 490 x
        // 498 at (17, 11), and layer 19 is still 94 x 246 at (323, 209). More layers by the same
        // formula would soon have no width left.
        const int x = i % 3 == 0 ? 0 : 17 * i, y = i % 3 == 0 ? 0 : 11 * i;
        const int w = i % 3 == 0 ? 512 : 512 - x - 5 * i, h = i % 3 == 0 ? 512 : 512 - y - 3 * i;
        // Layers 4, 9, 14 and 19 are hidden, and the blend modes start again from 0 at layers 9
        // and 18.
        data.layers.push_back({"photo " + std::to_string(i), i % 5 != 4, 0.2 + 0.04 * i, i % 9, false, x, y, w, h,
                               photoPixels(w, h, std::uint32_t(i + 1))});
    }
    QKProjectFile::thumbnailSize(512, 512, data.thumbnailWidth, data.thumbnailHeight);
    data.thumbnail = pattern(data.thumbnailWidth, data.thumbnailHeight, 3);
    return data;
}

TEST_F(ProjectReadersTest, LayeredPsdIsReadBackLayerByLayer) {
    const QKProjectData data = layeredProject();
    const auto path = dir_.write("layers.kldx", fileBytes(data));
    caller_->answers.clear();
    // Calls the manager directly instead of convert(), because convert() does not hand back the
    // number of ticks.
    manager_->convertTo(std::make_shared<QKStoreFile>(path.string()), "psd", caller_->message(),
                        QKConverterManager::PATH_OPEN_PSD);
    int ticks = 0;
    const auto& answer = answerAfterTicks(ticks);
    ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
    // There are 13 layers, so the count checked below is 13 + 1 + 39 + 3 = 56 ticks. It pins how
    // the work is spread over the loop: a change that does more or less per tick must change this
    // number.
    const std::size_t n = data.layers.size();
    // The packed reader's ticks (n layers and its answer), then the writer's 3n + 3.
    EXPECT_EQ(ticks, int(n + 1 + 3 * n + 3));
    auto psd = answer.result.asObject<aeris::ByteArray>();
    ASSERT_TRUE(psd);
    const std::string file(reinterpret_cast<const char*>(psd->data()), psd->length());
    const auto psdPath = dir_.write("layers.psd", file);
    // Names beyond printable ASCII are question marks in the Pascal field, which holds
    // 255 units at most.
    auto expect = expectationOf(data);
    // One question mark stands for each character and not for each of its UTF-8 bytes. The full
    // names are still expected in the layer's name field; this sets just the short Pascal copy.
    expect.layers[9].pascal = "hidden ?n?c?d? ??";
    expect.layers[12].pascal = std::string(255, 'n');
    EXPECT_EQ(lumora::test::checkPsdWithBothReaders(psdPath, expect, dir_.path()), "");

    // The native row compression writes the very same file.
    extension::native::registerLumoraExtension();
    extension::QKExtensionWrapper::InstanceScope device(extension::QKDeviceExtensionWrapper::create());
    // Makes certain that the second export really goes through the native code. Without it both
    // runs could take the same route and the comparison would prove nothing.
    ASSERT_TRUE(extension::QKExtensionWrapper::get_instance()->isAvailable("utils"));
    const auto& native = convert(std::make_shared<QKStoreFile>(path.string()), "psd", QKConverterManager::PATH_OPEN_PSD);
    ASSERT_EQ(native.state, QKConverterManager::CONVERSION_COMPLETE) << native.error;
    auto nativeBytes = native.result.asObject<aeris::ByteArray>();
    // Compared with == inside EXPECT_TRUE so that a difference does not print two whole files.
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(nativeBytes->data()), nativeBytes->length()) == file);
}

// Layers whose planes are packed in several rounds on several threads (over 4 MB a plane, an
// odd width, a layer off the corner) give the very bytes of the native row compression, which
// packs row after row.
TEST_F(ProjectReadersTest, RowsPackedOnThreadsGiveTheNativeWritersFile) {
    QKProjectData data;
    // 2101 * 2050 = 4,307,050 bytes a plane, just over 4 MB (4,194,304). Smaller sides would no
    // longer reach the case of several rounds.
    data.width = 2101;
    data.height = 2050;
    data.layers.push_back({"whole", true, 1, 0, false, 0, 0, 2101, 2050, photoPixels(2101, 2050, 5)});
    // Ends at 1000 + 1101 = 2101 and 1990 + 60 = 2050, exactly in the bottom right corner, so the
    // last column and row of the canvas get pixels from both layers.
    data.layers.push_back({"corner", true, 0.5, 2, false, 1000, 1990, 1101, 60, photoPixels(1101, 60, 6)});
    QKProjectFile::thumbnailSize(data.width, data.height, data.thumbnailWidth, data.thumbnailHeight);
    data.thumbnail = pattern(data.thumbnailWidth, data.thumbnailHeight, 3);
    const auto path = dir_.write("large.kldx", fileBytes(data));
    // Returns a copy of the bytes, since the second export clears the answer the first one came
    // in. A failed export gives an empty string.
    const auto exported = [&] {
        const auto& answer =
            convert(std::make_shared<QKStoreFile>(path.string()), "psd", QKConverterManager::PATH_OPEN_PSD);
        EXPECT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
        auto bytes = answer.result.asObject<aeris::ByteArray>();
        return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length()) : std::string();
    };
    // Has to run before the device wrapper is put in place below, as the wrapper in force at the
    // time of the export decides which row compression is used.
    const std::string threaded = exported();
    extension::native::registerLumoraExtension();
    extension::QKExtensionWrapper::InstanceScope device(extension::QKDeviceExtensionWrapper::create());
    ASSERT_TRUE(extension::QKExtensionWrapper::get_instance()->isAvailable("utils"));
    const std::string native = exported();
    // Two failed exports would both be empty and compare equal; this rules that out.
    ASSERT_FALSE(native.empty());
    EXPECT_TRUE(threaded == native);
}

// Documents at the writer's edges, each exported and read by both outside readers: from a
// project file through the export path, or (off the canvas, which no project file holds)
// from the packed record, with and without the native row compression.
TEST_F(ProjectReadersTest, EveryKindOfDocumentIsReadAsWrittenByBothOutsideReaders) {
    // Builds a layer whose pixels fit its rectangle, off the canvas or not. The quick mask is
    // always off here.
    const auto layer = [](std::string name, bool visible, double alpha, int mode, int x, int y, int w, int h,
                          std::uint32_t seed) {
        return QKProjectLayer{std::move(name), visible, alpha, mode, false, x, y, w, h, photoPixels(w, h, seed)};
    };
    // Wraps layers into a document with a thumbnail, which the project writer takes along; the
    // packed record made from the same data leaves it out.
    const auto doc = [](int w, int h, std::vector<QKProjectLayer> layers) {
        QKProjectData data;
        data.width = w;
        data.height = h;
        data.layers = std::move(layers);
        QKProjectFile::thumbnailSize(w, h, data.thumbnailWidth, data.thumbnailHeight);
        data.thumbnail = pattern(data.thumbnailWidth, data.thumbnailHeight, 3);
        return data;
    };
    std::vector<QKProjectLayer> modes;
    // Layer m lies at (2m, m) with 40 - m by 30 - 2m pixels and ends at x = 40 + m, at most 48,
    // the width of its canvas. A full, opaque ground is then put in front, so that it is the first
    // layer and the blend modes have something below them.
    for (int mode = 0; mode < 9; ++mode)
        modes.push_back(layer("mode " + std::to_string(mode), true, 0.4 + 0.07 * mode, mode, 2 * mode, mode, 40 - mode,
                              30 - 2 * mode, std::uint32_t(mode + 3)));
    modes.insert(modes.begin(), layer("ground", true, 1, 0, 0, 0, 48, 32, 1));
    // `fromFile` chooses the way in. The last case has to go through the packed record, because
    // its layers leave the canvas. Their bounds are expected uncut: the first runs from (-10, -6)
    // to (20, 14) although the canvas starts at 0.
    const struct {
        const char* what;
        QKProjectData data;
        bool fromFile;
    } cases[] = {
        {"a layer named \"\"", doc(40, 24, {layer("", true, 1, 0, 0, 0, 40, 24, 1), layer("", true, 0.5, 2, 3, 4, 20, 10, 2)}),
         true},
        {"a hidden layer", doc(40, 24, {layer("shown", true, 1, 0, 0, 0, 40, 24, 1),
                                        layer("hidden", false, 1, 0, 0, 0, 40, 24, 2)}), true},
        {"every blend mode the writer maps", doc(48, 32, modes), true},
        {"odd sizes", doc(37, 19, {layer("whole", true, 0.9, 0, 0, 0, 37, 19, 1), layer("odd", true, 1, 6, 5, 3, 17, 9, 2),
                                   layer("thin", true, 1, 3, 1, 18, 35, 1, 3)}), true},
        {"one pixel", doc(1, 1, {layer("dot", true, 0.75, 0, 0, 0, 1, 1, 4)}), true},
        {"layers partly off the canvas", doc(32, 24, {layer("left above", true, 1, 0, -10, -6, 30, 20, 1),
                                                      layer("right below", true, 0.6, 4, 20, 12, 30, 25, 2),
                                                      layer("around", true, 0.5, 2, -4, -4, 40, 32, 3)}), false},
    };
    for (bool native : {false, true}) {
        // Filled only on the second pass. The optional lets the wrapper's scope last for the whole
        // pass, past the end of the if block, and end before the next one.
        std::optional<extension::QKExtensionWrapper::InstanceScope> device;
        if (native) {
            extension::native::registerLumoraExtension();
            device.emplace(extension::QKDeviceExtensionWrapper::create());
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (native ? ", native rows" : ""));
            // Both ways lead to the same PSD writer. From a file the project is written and read
            // again first, which tests the packed reader as well.
            const auto& answer =
                c.fromFile ? convert(std::make_shared<QKStoreFile>(dir_.write("doc.kldx", fileBytes(c.data)).string()),
                                     "psd", QKConverterManager::PATH_OPEN_PSD)
                           : convert(packedModelOf(c.data), "psd", QKConverterManager::PATH_OPEN_PSD);
            ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
            auto psd = answer.result.asObject<aeris::ByteArray>();
            ASSERT_TRUE(psd);
            const auto psdPath =
                dir_.write("doc.psd", std::string(reinterpret_cast<const char*>(psd->data()), psd->length()));
            EXPECT_EQ(lumora::test::checkPsdWithBothReaders(psdPath, expectationOf(c.data), dir_.path()), "");
        }
    }
}

// A project of photo-like pixels through the export path, as the program takes it (with
// the native row compression) and without it: every layer and the merged image as both
// readers see them.
TEST_F(ProjectReadersTest, APhotoProjectOfTwentyLayersIsReadAsWrittenByBothOutsideReaders) {
    const QKProjectData data = photoProject();
    const auto path = dir_.write("photo.kldx", fileBytes(data));
    // Holds the file of the first pass. The order false, then true matters: the native pass
    // compares with it and skips the outside readers.
    std::string written;
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native rows" : "streamed rows");
        std::optional<extension::QKExtensionWrapper::InstanceScope> device;
        if (native) {
            extension::native::registerLumoraExtension();
            device.emplace(extension::QKDeviceExtensionWrapper::create());
        }
        // Twenty layers take 20 + 1 + 60 + 3 = 84 ticks, within the 200 that convert() waits for.
        const auto& answer =
            convert(std::make_shared<QKStoreFile>(path.string()), "psd", QKConverterManager::PATH_OPEN_PSD);
        ASSERT_EQ(answer.state, QKConverterManager::CONVERSION_COMPLETE) << answer.error;
        auto psd = answer.result.asObject<aeris::ByteArray>();
        ASSERT_TRUE(psd);
        const std::string file(reinterpret_cast<const char*>(psd->data()), psd->length());
        if (native) {
            // The same bytes either way: the first file was read already.
            EXPECT_TRUE(file == written);
            continue;
        }
        written = file;
        EXPECT_EQ(lumora::test::checkPsdWithBothReaders(dir_.write("photo.psd", file), expectationOf(data), dir_.path()),
                  "");
    }
}

// In these rows a header h below 128 is followed by h + 1 literal values, and one above 128 by one
// value that is repeated 257 - h times. 16 equal values are f1 07, as 257 - 241 = 16. Four equal
// values stay a literal; a run starts at five, fc 07. For 130 equal values a full run of 128 is
// followed by a literal of the two left over: 81 07 01 07 07.
TEST(PsdPackBits, RowsFollowThePacketRules) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> row;
        // An empty string means that the row's bytes are not compared here and just the decoding
        // below is checked.
        std::string packed;  // hex
    } cases[] = {
        {"16 equal", std::vector<std::uint8_t>(16, 7), "f107"},
        {"4 equal", std::vector<std::uint8_t>(4, 7), "0307070707"},
        {"5 equal", std::vector<std::uint8_t>(5, 7), "fc07"},
        {"130 equal", std::vector<std::uint8_t>(130, 7), "8107010707"},
        {"1 value", {9}, "0009"},
        {"125 different then 3 equal", [] {
             std::vector<std::uint8_t> r;
             for (int i = 0; i < 125; ++i) r.push_back(std::uint8_t(i));
             r.insert(r.end(), {200, 200, 200});
             return r;
         }(), ""},
        {"200 different", [] {
             std::vector<std::uint8_t> r;
             for (int i = 0; i < 200; ++i) r.push_back(std::uint8_t(i));
             return r;
         }(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        aeris::ByteArray out;
        const std::uint32_t n = QKConverterPSD::compressPixelRow(c.row, std::uint32_t(c.row.size()), out);
        // The returned count has to equal what was appended, since `out` starts empty.
        EXPECT_EQ(n, out.length());
        const std::vector<std::uint8_t> bytes(out.data(), out.data() + out.length());
        if (!c.packed.empty()) EXPECT_EQ(hexOf(bytes), c.packed);
        // Every packet decodes back to the row, none longer than 128 values.
        std::vector<std::uint8_t> back;
        for (std::size_t i = 0; i < bytes.size();) {
            const std::uint8_t h = bytes[i++];
            // 128 is the header PackBits gives no data to, and the writer must not produce it.
            ASSERT_NE(h, 128);
            if (h < 128) {
                back.insert(back.end(), bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + h + 1));
                i += h + 1;
            } else {
                back.insert(back.end(), std::size_t(257 - h), bytes[i++]);
            }
        }
        EXPECT_EQ(back, c.row);
    }
    // 200 different values give two literals: 125 values after the header 124, then 75 after the
    // header 74. That is 1 + 125 + 1 + 75 = 202 bytes, with the second header at index 126.
    aeris::ByteArray out;
    std::vector<std::uint8_t> distinct;
    for (int i = 0; i < 200; ++i) distinct.push_back(std::uint8_t(i));
    QKConverterPSD::compressPixelRow(distinct, 200, out);
    EXPECT_EQ(out.length(), 202u);
    EXPECT_EQ(out.data()[0], 124);
    EXPECT_EQ(out.data()[126], 74);
}

// The packet rules one value at a time, as they read: the writer's word-at-a-time search
// must give these very bytes.
std::vector<std::uint8_t> packedOneByOne(const std::vector<std::uint8_t>& row) {
    // `s` is the start of the literal still open, `count` the number of repeats after the first
    // equal value, and `prev` the value being repeated. A row goes through it once; packets are
    // written when a run starts or ends, when a literal gets long and at the end of the row.
    std::vector<std::uint8_t> out;
    const auto literal = [&](std::size_t from, std::size_t to) {
        // Nothing is written for an empty stretch. That happens when a run starts right where the
        // open literal would have started, as at the beginning of a row of equal values.
        if (to <= from) return;
        out.push_back(std::uint8_t(to - from - 1));
        out.insert(out.end(), row.begin() + std::ptrdiff_t(from), row.begin() + std::ptrdiff_t(to));
    };
    const auto run = [&](std::uint8_t value, std::size_t length) {
        out.push_back(std::uint8_t(257 - length));
        out.push_back(value);
    };
    if (row.empty()) return out;
    std::uint8_t prev = row[0];
    bool inRun = false;
    std::size_t s = 0, count = 0;
    for (std::size_t i = 1; i < row.size(); ++i) {
        const std::uint8_t v = row[i];
        if (!inRun) {
            if (v == prev) {
                // The fourth repeat means five equal values, at i - 4 to i. What came before them
                // goes out as a literal, and the run goes on counting from there.
                if (++count == 4) {
                    literal(s, i - 4);
                    inRun = true;
                }
            } else {
                // A literal is closed only where the value changes, and this limit keeps it within
                // 128. If a change comes at 124 values it stays open, and the new value can stand
                // there four times before the next change closes it at 124 + 4 = 128; a fifth
                // would make a run.
                if (i - s > 124) {
                    literal(s, i);
                    s = i;
                }
                prev = v;
                count = 0;
            }
        } else if (v == prev && count + 1 < 128) {
            ++count;
        } else {
            // Reached when the value changes or the run has 128 values. The current value is not
            // part of that run and starts a new literal at i, even when it equals the old one.
            // That is why 130 equal values end in a literal of two.
            run(prev, count + 1);
            prev = v;
            inRun = false;
            s = i;
            count = 0;
        }
    }
    // What is open at the end of the row still has to go out: either the run or the last literal,
    // which by the limit above has at most 128 values.
    if (inRun) {
        run(prev, count + 1);
    } else {
        literal(s, row.size());
    }
    return out;
}

TEST(PsdPackBits, RowsOfEveryRunLengthAndPlaceGiveThePlainRulesBytes) {
    // Rows of a few values with runs of 1 to 140 at every offset a word can start at, and
    // noise with short runs (photo-like), at widths around the word and packet sizes.
    std::uint32_t seed = 7;
    // A small generator with a fixed start, so a failing row comes up again on each run.
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::size_t width : {1u, 4u, 5u, 7u, 8u, 11u, 12u, 13u, 124u, 125u, 126u, 128u, 129u, 133u, 300u, 4096u})
        for (int kind = 0; kind < 3; ++kind)
            for (int repeat = 0; repeat < 20; ++repeat) {
                std::vector<std::uint8_t> row(width);
                for (std::size_t x = 0; x < width;) {
                    // Three kinds of row: runs of 1 to 140 values, which pass the limit of 128;
                    // runs of 1 to 6, on both sides of the five that make a run; and single values
                    // out of just three, where runs arise by chance. With 16 widths and 20 repeats
                    // this gives 960 rows.
                    const std::size_t length = std::min(width - x, std::size_t(kind == 0   ? 1 + next() % 140
                                                                               : kind == 1 ? 1 + next() % 6
                                                                                           : 1));
                    const std::uint8_t value = std::uint8_t(kind == 2 ? next() % 3 : next());
                    std::fill_n(row.begin() + std::ptrdiff_t(x), length, value);
                    x += length;
                }
                rows.push_back(std::move(row));
            }
    for (int length = 1; length <= 140; ++length)
        for (int at = 0; at < 12; ++at) {
            // Adds 140 * 12 = 1680 rows with one placed run each. The background rises by 7 at
            // each step, so neighbours there differ, and nine values follow the run so that it
            // never touches the end of the row.
            std::vector<std::uint8_t> row(std::size_t(at + length + 9));
            for (std::size_t x = 0; x < row.size(); ++x) row[x] = std::uint8_t(x * 7 + 1);
            std::fill_n(row.begin() + at, length, 200);
            rows.push_back(std::move(row));
        }
    for (const auto& row : rows) {
        aeris::ByteArray out;
        const std::uint32_t n = QKConverterPSD::compressPixelRow(row, std::uint32_t(row.size()), out);
        ASSERT_EQ(std::vector<std::uint8_t>(out.data(), out.data() + out.length()), packedOneByOne(row))
            << "a row of " << row.size() << ": " << hexOf(row);
        EXPECT_EQ(n, out.length());
    }
}

// A packed record by hand: layers of the given rectangles with raw pixels.
aeris::Value packedRecord(const std::vector<std::array<int, 5>>& layers) {  // x, y, w, h, blend id
    // A record for the PSD writer alone, without a project file: a 32 x 24 canvas, visible layers
    // of full opacity named "L", and raw pixels from pattern() with the layer's index as seed.
    // Tests rebuild the expected pixels by the same index, and some change the record afterwards.
    aeris::Value list = aeris::Value::array();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto& [x, y, w, h, mode] = layers[i];
        const auto pixels = pattern(w, h, std::uint32_t(i));
        list.set(i, aeris::Value::map({{"layerName", "L"},
                                       {"visible", true},
                                       {"alpha", 1.0},
                                       {"blendMode", mode},
                                       {"bitmapRect", aeris::Value::map({{"x", x}, {"y", y}, {"width", w}, {"height", h}})},
                                       {"bitmapArray", std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(pixels))},
                                       {"bitmapArrayCompression", "none"}}));
    }
    return aeris::Value::map({{"pictogoFileVersion", 1}, {"width", 32}, {"height", 24}, {"layerList", list}});
}

TEST_F(ProjectReadersTest, PsdWriterCancelsAtEveryTickAndRefusesShortPixels) {
    auto writer = manager_->converters().at("qkconverterpsd");
    // The second layer has the blend id 42, which has no key and must come out as "norm".
    const std::vector<std::array<int, 5>> layers = {{0, 0, 32, 24, 0}, {2, 2, 8, 8, 42}};
    // The record is already packed, so no reader's ticks are added: two layers take 3 * 2 + 3 = 9.
    const int total = 3 * int(layers.size()) + 3;
    for (int at = 0; at < total; ++at) {
        SCOPED_TRACE(at);
        caller_->answers.clear();
        manager_->convertTo(packedRecord(layers), "psd", caller_->message(), QKConverterManager::PATH_OPEN_PSD);
        // Stops the write after each possible number of ticks from 0 to 8, so the cancel meets
        // each step once. There must be no answer before it.
        for (int i = 0; i < at; ++i) loop_.loop()->advance(20);
        EXPECT_TRUE(caller_->answers.empty());
        // Cancels the writer and not the manager. The writer then answers on the next tick with
        // its own error, where a cancel of the manager leaves the caller without an answer.
        writer->cancel();
        loop_.loop()->advance(20);
        ASSERT_EQ(caller_->answers.size(), 1u);
        EXPECT_EQ(caller_->answers[0].error, "Encoding canceled");
    }
    // Uncancelled it takes 3n + 3 ticks; the unknown blend id is written "norm".
    caller_->answers.clear();
    manager_->convertTo(packedRecord(layers), "psd", caller_->message(), QKConverterManager::PATH_OPEN_PSD);
    int ticks = 0;
    const auto& done = answerAfterTicks(ticks);
    ASSERT_EQ(done.state, QKConverterManager::CONVERSION_COMPLETE);
    EXPECT_EQ(ticks, total);
    auto bytes = done.result.asObject<aeris::ByteArray>();
    const auto psdPath = dir_.write("two.psd", std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length()));
    lumora::test::PsdExpectation two;
    two.width = 32;
    two.height = 24;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto& [x, y, w, h, mode] = layers[i];
        two.layers.push_back({"L", "norm", 255, true, x, y, x + w, y + h,
                              lumora::test::rgbaOfArgb(pattern(w, h, std::uint32_t(i))), std::nullopt});
    }
    EXPECT_EQ(lumora::test::checkPsdWithBothReaders(psdPath, two, dir_.path()), "");

    // Pixel bytes shorter than their rectangle end the run with an error.
    aeris::Value shortRecord = packedRecord({{0, 0, 32, 24, 0}});
    // Leaves 100 of the 32 * 24 * 4 = 3072 bytes. For raw pixels the answer is the bare "Encoding
    // failed", without the reason that the zlib blocks below bring with them.
    shortRecord["layerList"][0]["bitmapArray"].asObject<aeris::ByteArray>()->setLength(100);
    const auto& refused = convert(shortRecord, "psd", QKConverterManager::PATH_OPEN_PSD);
    EXPECT_EQ(refused.state, QKConverterManager::CONVERSION_ERROR);
    EXPECT_EQ(refused.error, "Encoding failed");
    // So do zlib blocks that inflate to fewer or more bytes than the rectangle, or are damaged.
    const struct {
        const char* name;
        std::size_t pixelBytes;
        bool damage;
    } blocks[] = {{"short", 32 * 24 * 4 - 4, false}, {"long", 32 * 24 * 4 + 1, false}, {"damaged", 32 * 24 * 4, true}};
    // The second layer's blocks are inflated while the first one is still being written.
    for (const auto& block : blocks)
        for (std::size_t at : {0u, 1u}) {
            SCOPED_TRACE(std::string(block.name) + " in layer " + std::to_string(at));
            aeris::Value record = packedRecord({{0, 0, 32, 24, 0}, {0, 0, 32, 24, 0}});
            for (std::size_t i = 0; i < 2; ++i) {
                auto pixels = record["layerList"][i]["bitmapArray"].asObject<aeris::ByteArray>();
                // The length is changed before compressing, so the block is a valid zlib stream
                // that inflates to the wrong size: 3068 or 3073 bytes instead of 3072. Changing it
                // afterwards would test a broken stream, which is the "damaged" case.
                if (i == at) pixels->setLength(block.pixelBytes);
                pixels->compress(aeris::CompressionAlgorithm::ZLIB);
                // Flips bits of the byte in the middle of the compressed block. XOR with a value
                // other than 0 always changes the byte.
                if (i == at && block.damage) pixels->set(pixels->length() / 2, pixels->at(pixels->length() / 2) ^ 0x5A);
                record["layerList"][i]["bitmapArrayCompression"] = "zlib";
            }
            const auto& answer = convert(record, "psd", QKConverterManager::PATH_OPEN_PSD);
            EXPECT_EQ(answer.state, QKConverterManager::CONVERSION_ERROR);
            // The error must name the layer that is bad, not the one being written when the fault
            // is noticed.
            EXPECT_EQ(answer.error, "Encoding failed: " + projectfile::QKProjectReader::pixelsError(at));
        }

    // No layers: a section of 12 bytes whose layer info is 4, and a white merged image.
    const auto& empty = convert(packedRecord({}), "psd", QKConverterManager::PATH_OPEN_PSD);
    ASSERT_EQ(empty.state, QKConverterManager::CONVERSION_COMPLETE);
    auto head = empty.result.asObject<aeris::ByteArray>();
    const auto emptyPath =
        dir_.write("empty.psd", std::string(reinterpret_cast<const char*>(head->data()), head->length()));
    lumora::test::PsdExpectation none;
    none.width = 32;
    none.height = 24;
    EXPECT_EQ(lumora::test::checkPsdWithBothReaders(emptyPath, none, dir_.path()), "");
    // Position of the layer section in the PSD: a header of 26 bytes, the empty colour mode
    // block's length of 4, the resources' length of 4, then one resource with 12 bytes of head and
    // the colour profile. The section's length is read there first, then the length of the layer
    // info inside it.
    const std::size_t section = 26 + 4 + 4 + 12 + codec::srgbProfile().size();
    head->setPosition(section);
    EXPECT_EQ(head->readUnsignedInt(), 12u);
    EXPECT_EQ(head->readUnsignedInt(), 4u);
}

// Once the layers' blocks have given back a layer's room, a zlib layer is inflated at once,
// the next one beside it once they cover both: the file is the one the raw pixels give, and
// a short, long or damaged block there still ends the run with that layer's error. The first
// two layers are noise, so that their blocks give back the room of the later ones: the
// second is inflated at once, the third while the second is written, the fourth into the
// room the second had.
TEST_F(ProjectReadersTest, LayersInflatedAtOnceGiveTheRawPixelsFileAndRefuseBadBlocks) {
    // Gives the same pixels on each call, since the seeds are fixed; this is what makes the raw
    // and the zlib export comparable. `bad` names the layer to spoil, and -1 spoils none. With
    // `zlib` off the spoiling arguments have no effect.
    const auto record = [](bool zlib, int bad = -1, std::size_t badBytes = 0, bool damage = false) {
        aeris::Value r = packedRecord({{0, 0, 32, 24, 0}, {0, 0, 32, 24, 0}, {0, 0, 32, 24, 2}, {4, 2, 20, 16, 0}});
        // Set once for both layers, so the second goes on where the first ended and gets different
        // noise.
        std::uint32_t seed = 7;
        for (std::size_t layer : {0u, 1u}) {
            auto noise = r["layerList"][layer]["bitmapArray"].asObject<aeris::ByteArray>();
            for (std::size_t i = 0; i < noise->length(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                noise->set(i, std::uint8_t(seed >> 24));
            }
        }
        for (int i = 0; zlib && i < 4; ++i) {
            auto pixels = r["layerList"][std::size_t(i)]["bitmapArray"].asObject<aeris::ByteArray>();
            if (i == bad) pixels->setLength(badBytes);
            pixels->compress(aeris::CompressionAlgorithm::ZLIB);
            if (i == bad && damage) pixels->set(pixels->length() / 2, pixels->at(pixels->length() / 2) ^ 0x5A);
            r["layerList"][std::size_t(i)]["bitmapArrayCompression"] = "zlib";
        }
        return r;
    };
    const auto bytesOf = [](const Answers::Answer& answer) {
        auto psd = answer.result.asObject<aeris::ByteArray>();
        return psd ? std::string(reinterpret_cast<const char*>(psd->data()), psd->length()) : std::string();
    };
    const auto& raw = convert(record(false), "psd", QKConverterManager::PATH_OPEN_PSD);
    ASSERT_EQ(raw.state, QKConverterManager::CONVERSION_COMPLETE);
    // Copied out before the next conversion clears the answer.
    const std::string expected = bytesOf(raw);
    const auto& inflated = convert(record(true), "psd", QKConverterManager::PATH_OPEN_PSD);
    ASSERT_EQ(inflated.state, QKConverterManager::CONVERSION_COMPLETE) << inflated.error;
    EXPECT_TRUE(bytesOf(inflated) == expected);

    // Layers 1 and 2 have 32 * 24 * 4 = 3072 bytes and layer 3 has 20 * 16 * 4 = 1280. Each of the
    // three is tried once with too few bytes, once with too many and once damaged.
    const struct {
        const char* name;
        int layer;
        std::size_t pixelBytes;
        bool damage;
    } blocks[] = {
        {"short", 1, 32 * 24 * 4 - 4, false}, {"long", 1, 32 * 24 * 4 + 1, false}, {"damaged", 1, 32 * 24 * 4, true},
        {"short", 2, 32 * 24 * 4 - 1, false}, {"long", 2, 32 * 24 * 4 + 8, false}, {"damaged", 2, 32 * 24 * 4, true},
        {"short", 3, 20 * 16 * 4 - 1, false}, {"long", 3, 20 * 16 * 4 + 8, false}, {"damaged", 3, 20 * 16 * 4, true}};
    for (const auto& block : blocks) {
        SCOPED_TRACE(std::string(block.name) + " in layer " + std::to_string(block.layer));
        const auto& answer = convert(record(true, block.layer, block.pixelBytes, block.damage), "psd",
                                     QKConverterManager::PATH_OPEN_PSD);
        EXPECT_EQ(answer.state, QKConverterManager::CONVERSION_ERROR);
        EXPECT_EQ(answer.error,
                  "Encoding failed: " + projectfile::QKProjectReader::pixelsError(std::size_t(block.layer)));
    }
}

TEST_F(ProjectReadersTest, PsdWriteThatFailsEndsInAnErrorAndDeletesTheTemporaryFile) {
    // Puts the temporary files under this test's own folder, where they can be counted.
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(dir_.path().string())};
    // Two layers with pixels on the largest canvas: the document goes to a file.
    aeris::Value record = packedRecord({{0, 0, 16, 16, 0}, {0, 0, 16, 16, 0}});
    // The writer counts the canvas once for each layer that has pixels, whatever the layer's own
    // size. Two 16 x 16 layers thus count as 2 * 4096 * 4096 = 33,554,432, above the limit for
    // keeping the document in memory, and the pixel data stays small.
    record.set("width", 4096);
    record.set("height", 4096);
    const auto files = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    };
    // Counted before the export so that files already in the folder do not matter; the export has
    // to leave the same number behind.
    const int before = files();
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when a write goes past the limit. Ignored, the write
    // just fails and the writer can report it.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit alone. The hard limit stays, so the saved value can be set again
    // without special rights.
    small.rlim_cur = 2048;  // the file cannot take the colour profile
    setrlimit(RLIMIT_FSIZE, &small);
    caller_->answers.clear();
    manager_->convertTo(record, "psd", caller_->message(), QKConverterManager::PATH_OPEN_PSD);
    int ticks = 0;
    const auto& answer = answerAfterTicks(ticks);
    // The limit and the signal count for the whole process, so both are put back before the
    // checks, which may print, and before later tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(answer.state, QKConverterManager::CONVERSION_ERROR);
    EXPECT_EQ(answer.error, "Encoding failed: The file is larger than this process may write (its file-size limit).");
    EXPECT_LE(ticks, 10);
    EXPECT_EQ(files(), before);
    EXPECT_GT(ticks, 0);  // the head was written: the file existed
}

TEST(PsdPixelEstimate, ACanvasOfPixelsStaysInMemoryOneMoreGoesToAFile) {
    // Three layers, of which the first `withPixels` have a pixel array. The arrays are empty: what
    // counts is that they are there, not what they hold.
    const auto model = [](int width, int height, int withPixels) {
        aeris::Value layers = aeris::Value::array();
        for (int i = 0; i < 3; ++i)
            layers.set(std::size_t(i), aeris::Value::map({{"bitmapArray", i < withPixels
                                                                              ? aeris::Value(std::make_shared<aeris::ByteArray>())
                                                                              : aeris::Value(nullptr)}}));
        return aeris::Value::map({{"width", width}, {"height", height}, {"layerList", layers}});
    };
    // One layer of 4096 x 4096 gives 16,777,216, which is the limit itself. One more column adds
    // 4096 pixels and is already over it.
    EXPECT_EQ(QKConverterPSD::countModelPixels(model(4096, 4096, 1)), QKConverterPSD::BYTEARRAY_PIXEL_LIMIT);
    EXPECT_EQ(QKConverterPSD::countModelPixels(model(4096, 4096, 2)), 2ull * QKConverterPSD::BYTEARRAY_PIXEL_LIMIT);
    EXPECT_EQ(QKConverterPSD::countModelPixels(model(4097, 4096, 1)), QKConverterPSD::BYTEARRAY_PIXEL_LIMIT + 4096);
    EXPECT_EQ(QKConverterPSD::countModelPixels(model(64, 48, 0)), 0u);
    // A value that is no record counts as 0 pixels instead of failing.
    EXPECT_EQ(QKConverterPSD::countModelPixels(aeris::Value()), 0u);
}

}  // namespace
}  // namespace convert::test
