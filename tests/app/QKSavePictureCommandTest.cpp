// Save As Picture from the editor: a picture opened from a Dropbox folder named with
// blanks, "&" and "#", a pixel changed, saved back through the save dialog's answer to the
// loopback stand-in (every request's signature checked by oauthlib); names without a
// picture extension, Cancel and a refused upload.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "../media/dropbox/DropboxStandIn.h"
#include "EditorWindowlessFixture.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/PostSignal.h"
#include "aeris/image/ImageDecoder.h"
#include "aeris/net/NetworkSettings.h"
#include "app/QKSavePictureCommand.h"
#include "convert/QKImageConverters.h"
#include "editor/app/LayerReadFaults.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "gallery/QKCommandModel.h"
#include "gallery/QKDocumentCommands.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filedialog/NEBFileDialogClasses.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/view/NEBDialog.h"
#include "support/PixelWords.h"
#include "support/TempDir.h"
#include "ui/QKAlertPanelModule.h"

namespace app::test {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

// What the save dialog is asked for, and what it answers.
struct DialogScript {
    neb::NEBFilePtr start;
    std::string suggested;
    bool localOnly = true;
    int asked = 0;
    neb::NEBFilePtr pick;  // null: Cancel
};
DialogScript gDialog;

void scriptedDialog(neb::NEBFile::BrowseKind kind, const std::string& suggested, const neb::NEBFilePtr& start,
                    const neb::NEBFileReply& reply, const std::string& cancelState,
                    const neb::NEBFile::BrowseOptions& options) {
    ++gDialog.asked;
    gDialog.start = kind == neb::NEBFile::BrowseKind::SAVE_AS ? start : nullptr;
    gDialog.suggested = suggested;
    gDialog.localOnly = options.localOnly;
    if (gDialog.pick) {
        reply.message->get_data().set("file", aeris::Value(gDialog.pick));
        reply.message->set_state(reply.complete);
    } else {
        reply.message->set_state(cancelState);
    }
    reply.message->sendLater(0);
}

class SaveRecorder : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        states.push_back(message->get_state());
        why = message->get_data().get("errorDescription").isString()
                  ? message->get_data().get("errorDescription").asString()
                  : "";
        return true;
    }
    std::vector<std::string> states;
    std::string why;
};

class SavePictureTest : public EditorWindowlessFixture {
protected:
    SavePictureTest() {
        docWidth_ = 8;
        docHeight_ = 6;
    }
    ~SavePictureTest() override {
        gDialog = DialogScript();
        neb::NEBFileDialogClasses::define();
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }
    void fillLayer(aeris::BitmapData& bitmap) override { bitmap.fillRect(aeris::Rectangle(0, 0, 8, 6), 0xFFFFFFFF); }

    void SetUp() override {
        ASSERT_TRUE(standIn.started);
        standIn.reset();
        // No volume of an earlier application (its requests ran on that one's loop).
        neb::NEBFileSystem::resetForTesting();
        start();
        // Set up once the application has read its own settings.
        media::test::DropboxStandIn::configure(standIn.port);
        aeris::NetworkSettings::setCertificateAuthorityFile(ts::test::Pki().caPem.string());
        // Signed out: the first request asks in the account dialog, answered here.
        neb::NEBFileSystem::installAccountEntry(
            [](const neb::NEBStateMessagePtr& answer, const std::string&, const std::string&) {
                answer->set_state(neb::NEBDialog::RESPONSE_OK);
                answer->get_data().set("login", media::test::kEmail);
                answer->get_data().set("password", media::test::kPassword);
                answer->sendLater(0);
            });
        dropbox = media::QKDropboxFilesystem::declare();
        ASSERT_TRUE(dropbox);
        folder = dropbox->getNewFileObject();
        folder->set_name(media::test::kFolder);
        std::weak_ptr<editor::app::QKModel> weak = model_;
        gallery::QKDocumentCommandHost::hooks().currentModel = [weak] { return weak.lock(); };
        neb::NEBFile::installBrowseEntry(&scriptedDialog);
    }

    bool waitFor(const std::function<bool()>& done) {
        for (int turn = 0; turn < 1500; ++turn) {
            if (done()) return true;
            const auto seen = aeris::PostSignal::count();
            loop_.loop()->advance(1);
            aeris::PostSignal::waitBeyond(seen, 20);
        }
        return done();
    }
    // The file's bytes as the service holds them now.
    std::vector<std::uint8_t> download(const std::string& name) {
        auto file = folder->appendFile(name);
        auto recorder = neb::NEBObject::create<SaveRecorder>();
        file->loadFile(neb::NEBFileRequest::to(recorder, "load"));
        if (!waitFor([&] { return !recorder->states.empty(); })) return {};
        EXPECT_EQ(recorder->why, "");
        if (recorder->states.back() != neb::NEBFile::STATE_COMPLETE || !file->get_filedata()) return {};
        const auto bytes = file->get_filedata()->bytes();
        return {bytes.begin(), bytes.end()};
    }
    // Opened as the project screen opens a picture chosen on the volume.
    void openRed() {
        const auto bytes = download("red.png");
        ASSERT_FALSE(bytes.empty());
        auto picture = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(bytes));
        auto layer = model_->layerManager()->currentLayer()->bitmapData();
        layer->copyPixels(picture, aeris::Rectangle(0, 0, 8, 6), aeris::Point(0, 0));
        QKSavePictureCommand::rememberSource(model_, folder->appendFile("red.png"));
    }
    // Save As Picture from the editor's Others menu; true once the command has ended.
    bool save() {
        standIn.clearRequests();
        command("savePicture");
        return waitFor([] {
            auto commands = gallery::QKDocumentModel::get_instance();
            return commands && commands->activeCommands().empty();
        });
    }
    std::vector<std::string> stored() {
        std::vector<std::string> lines;
        for (const auto& line : standIn.requests())
            if (line.rfind("stored ", 0) == 0) lines.push_back(line);
        return lines;
    }
    std::shared_ptr<ui::QKAlertPanelModule> alert() {
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
        const auto& stack = container->get_panelStack();
        return stack.empty() ? nullptr : std::dynamic_pointer_cast<ui::QKAlertPanelModule>(stack.back());
    }

    media::test::DropboxStandIn& standIn = media::test::dropboxStandIn();
    std::shared_ptr<media::QKDropboxFilesystem> dropbox;
    neb::NEBFilePtr folder;
};

// Photo-like premultiplied pixels, of their own for each seed.
void paint(aeris::BitmapData& bitmap, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const std::uint32_t a = seed % 2 ? 255u : rng() % 256;
            const auto c = [&] { return std::uint32_t(((x * 3 + y * 5 + int(seed) * 40) & 0xFF) * a / 255); };
            bitmap.row(y)[x] = a << 24 | c() << 16 | std::uint32_t(rng() % (a + 1)) << 8 | c();
        }
    bitmap.markChanged();
}

// The JPEG converter of the save's path, its answer and the picture it encoded kept.
class JpegTaker : public convert::QKConverterJPEG {
public:
    void conversionComplete(const aeris::Value& result) override {
        bytes = result.asObject<aeris::ByteArray>();
        if (auto picture = inputBitmap()) words = lumora::test::wordsOf(*picture);
        answered = true;
    }
    void conversionError(const std::string&) override { answered = true; }
    std::shared_ptr<aeris::ByteArray> bytes;
    std::vector<std::uint32_t> words;
    bool answered = false;
};

struct Encoded {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> words;  // of the picture encoded
};
using Wait = std::function<bool(const std::function<bool()>& done)>;

// The encode of the save's converter once started with `start`; empty on failure.
Encoded encodedBy(const std::function<void(const std::shared_ptr<JpegTaker>&)>& start, const Wait& wait) {
    auto taker = neb::NEBObject::create<JpegTaker>();
    start(taker);
    if (!wait([&] { return taker->answered; }) || !taker->bytes) return {};
    taker->postConvert();
    const auto bytes = taker->bytes->bytes();
    return {{bytes.begin(), bytes.end()}, taker->words};
}

// The plain path: the whole picture flattened first, then encoded.
Encoded plainEncodeOf(const std::shared_ptr<editor::app::QKModel>& model, const Wait& wait) {
    auto flat = model->createMergedBitmapData(0xFFFFFF);
    if (!flat) return {};
    return encodedBy([&](const std::shared_ptr<JpegTaker>& taker) { taker->convert(aeris::Value(flat)); }, wait);
}

// A JPEG file with its EXIF block's dates (the time the encode started) blanked.
std::vector<std::uint8_t> undated(std::vector<std::uint8_t> jpeg) {
    if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE1) {
        const std::size_t end = std::min(jpeg.size(), 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]));
        for (std::size_t i = 4; i < end; ++i)
            if (std::isdigit(jpeg[i])) jpeg[i] = '0';
    }
    return jpeg;
}

TEST_F(SavePictureTest, APictureFromDropboxIsSavedBackChangedNamedAndRefused) {
    openRed();
    model_->layerManager()->currentLayer()->bitmapData()->setPixel32(2, 1, 0xFF10E030);
    gDialog.pick = folder->appendFile("red.png");
    ASSERT_TRUE(save());

    // Offered under its own name and folder, on every volume.
    ASSERT_TRUE(gDialog.start);
    EXPECT_EQ(gDialog.start->get_pathname(), "dropbox/My Photos & #1/red.png");
    EXPECT_FALSE(gDialog.localOnly);
    EXPECT_FALSE(QKApplication::get_instance()->progressRunning());
    EXPECT_FALSE(alert());
    const auto seen = standIn.requests();
    EXPECT_TRUE(media::test::DropboxStandIn::allAccepted(seen));
    EXPECT_THAT(stored(), testing::ElementsAre(StartsWith("stored My Photos & #1/red.png ")));
    EXPECT_THAT(seen, Contains(StartsWith("POST /0/files/dropbox/My%20Photos%20%26%20%231/?file=red.png oauth=ok")));

    const auto bytes = download("red.png");
    ASSERT_FALSE(bytes.empty());
    auto back = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(bytes));
    ASSERT_EQ(back->width(), 8);
    ASSERT_EQ(back->height(), 6);
    EXPECT_EQ(back->getPixel32(2, 1), 0xFF10E030u);
    EXPECT_EQ(back->getPixel32(4, 3) & 0xFFFFFF, 0xD02020u);

    // The format follows the chosen name; a name without a picture extension gets ".png".
    struct Case {
        const char* chosen;
        const char* written;
        const char* magic;
    };
    for (const Case& c : {Case{"edited", "edited.png", "\x89PNG"}, Case{"Edited.PNG", "Edited.PNG", "\x89PNG"},
                          Case{"notes.txt", "notes.txt.png", "\x89PNG"}, Case{"edited.JPG", "edited.JPG", "\xFF\xD8"},
                          Case{"edited.jpeg", "edited.jpeg", "\xFF\xD8"}}) {
        SCOPED_TRACE(c.chosen);
        gDialog.pick = folder->appendFile(c.chosen);
        ASSERT_TRUE(save());
        EXPECT_FALSE(alert());
        EXPECT_THAT(stored(),
                    testing::ElementsAre(StartsWith(std::string("stored My Photos & #1/") + c.written + " ")));
        const auto bytes = download(c.written);
        ASSERT_GT(bytes.size(), 4u);
        const std::string magic(c.magic);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(magic.size())), magic);
        EXPECT_EQ(aeris::ImageDecoder::decode(std::span<const std::uint8_t>(bytes))->width(), 8);
    }
    EXPECT_TRUE(media::test::DropboxStandIn::allAccepted(standIn.requests()));

    // Cancel writes nothing; a refused upload ends in the editor's alert.
    gDialog = DialogScript();
    ASSERT_TRUE(save());
    EXPECT_EQ(gDialog.asked, 1);
    ASSERT_TRUE(gDialog.start);
    EXPECT_EQ(gDialog.start->get_pathname(), "dropbox/My Photos & #1/edited.jpeg") << "the last file written";
    EXPECT_THAT(standIn.requests(), testing::IsEmpty());
    EXPECT_FALSE(alert());

    standIn.control(R"({"once": "500"})");
    gDialog.pick = folder->appendFile("red.png");
    ASSERT_TRUE(save());
    EXPECT_THAT(stored(), testing::IsEmpty());
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(QKApplication::get_instance()->progressRunning());
}

// A document that came from no file: a new name is proposed, with the dialog's own start.
TEST_F(SavePictureTest, ANewDocumentIsOfferedUnderANewName) {
    gDialog.pick = nullptr;
    ASSERT_TRUE(save());
    EXPECT_EQ(gDialog.asked, 1);
    EXPECT_FALSE(gDialog.start);
    EXPECT_EQ(gDialog.suggested, "Untitled.png");
}

using editor::app::test::ReadsBelowTop;

// A big document (its layers in their files) of several bands of the flatten, its rows off
// the band height.
class SaveBigPictureTest : public SavePictureTest {
protected:
    SaveBigPictureTest() {
        docWidth_ = 2100;
        docHeight_ = 300;
    }
    void fillLayer(aeris::BitmapData& bitmap) override { paint(bitmap, 7); }

    Encoded plainEncode(const std::shared_ptr<editor::app::QKModel>& model) {
        return plainEncodeOf(model, [this](const std::function<bool()>& done) { return waitFor(done); });
    }

    lumora::test::TempDir folder_;
};

// Save As Picture to JPEG of a big document to the local disk writes the plain path's bytes;
// once a layer's file cannot be read the save ends in the alert, nothing is written and the
// file keeps the picture saved before.
TEST_F(SaveBigPictureTest, AJpegSaveWritesThePlainPathsBytesAndAnUnreadableLayerWritesNothing) {
    auto top = editor::app::QKLayer::createLayerWithSize(docWidth_, docHeight_);
    paint(*top->bitmapData(), 8);
    top->setAlpha(0.6);
    model_->layerManager()->insertLayer(top, 1);
    model_->layerManager()->doSelectLayer(top);
    ASSERT_TRUE(model_->isBigMode());
    const auto layerFile = model_->layerList()[0]->bigData()->storedFile();
    ASSERT_TRUE(layerFile);

    auto local = QKApplication::getLocalFilesystem();
    ASSERT_TRUE(local);
    const auto pick = [&](const char* name = "big.jpg") {
        auto file = local->getNewFileObject();
        file->set_pathname(local->fromNativePath((folder_.path() / name).string()));
        file->set_isDirectory(false);
        return file;
    };
    const auto onDisk = [&](const char* name = "big.jpg") {
        return lumora::test::readWholeFile(folder_.path() / name);
    };
    gDialog.pick = pick();
    ASSERT_TRUE(save());
    EXPECT_FALSE(alert());
    const auto saved = onDisk();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(undated({saved.begin(), saved.end()}), undated(plainEncode(model_).bytes));

    // A file gone or cut short fails before any band; a read failing or raising in a later
    // band fails once the encoder has started on the rows above it.
    using Facade = std::shared_ptr<extension::QKExtensionWrapper>;
    const auto plain = [] { return Facade(extension::QKExtensionWrapper::create()); };
    const auto device = [] { return Facade(extension::QKDeviceExtensionWrapper::create()); };
    const auto removed = [](const std::filesystem::path& file) { std::filesystem::remove(file); };
    const auto cutShort = [](const std::filesystem::path& file) {
        std::filesystem::resize_file(file, std::filesystem::file_size(file) * 2 / 3);
    };
    const struct {
        const char* fault;
        std::function<Facade()> facade;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* name = "big.jpg";
    } faults[] = {
        {"removed, device", device, removed},
        {"removed, plain", plain, removed},
        {"cut short, device", device, cutShort},
        {"cut short, plain", plain, cutShort},
        {"a later band unreadable", [] { return ReadsBelowTop::create(ReadsBelowTop::Read::Fails); }, nullptr},
        {"a later band raising", [] { return ReadsBelowTop::create(ReadsBelowTop::Read::Raises); }, nullptr},
        {"a later band raising, PNG", [] { return ReadsBelowTop::create(ReadsBelowTop::Read::Raises); }, nullptr,
         "big.png"},
    };
    const std::string layerBytes = lumora::test::readWholeFile(layerFile->path);
    for (const auto& f : faults) {
        SCOPED_TRACE(f.fault);
        extension::QKExtensionWrapper::InstanceScope facade(f.facade());
        {
            std::ofstream out(layerFile->path, std::ios::binary | std::ios::trunc);
            out.write(layerBytes.data(), std::streamsize(layerBytes.size()));
        }
        if (f.spoil) f.spoil(layerFile->path);
        const auto before = onDisk(f.name);
        gDialog.pick = pick(f.name);
        ASSERT_TRUE(save());
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_FALSE(QKApplication::get_instance()->progressRunning());
        // An encode left running would write once it ends, well within these turns.
        for (int turn = 0; turn < 25; ++turn) {
            const auto seen = aeris::PostSignal::count();
            loop_.loop()->advance(1);
            aeris::PostSignal::waitBeyond(seen, 20);
        }
        EXPECT_EQ(onDisk(f.name), before);
        shown->controlMessage(std::make_shared<neb::NEBControlMessage>("OKAlert", shown, false));
        settle();
        EXPECT_FALSE(alert());
    }
}

// The encodes of big documents made in the editor's application, no volume involved.
class MergedPictureTest : public EditorWindowlessFixture {
protected:
    void SetUp() override { start(); }
    void fillLayer(aeris::BitmapData& bitmap) override { paint(bitmap, 7); }
    bool waitUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 3000; ++turn) {
            if (done()) return true;
            const auto seen = aeris::PostSignal::count();
            loop_.loop()->advance(1);
            aeris::PostSignal::waitBeyond(seen, 20);
        }
        return done();
    }

    Encoded encoded(const std::function<void(const std::shared_ptr<JpegTaker>&)>& start) {
        return encodedBy(start, [this](const std::function<bool()>& done) { return waitUntil(done); });
    }
    Encoded plainEncode(const std::shared_ptr<editor::app::QKModel>& model) {
        return plainEncodeOf(model, [this](const std::function<bool()>& done) { return waitUntil(done); });
    }
};

// The save hands the encoder the picture while its bands are still blended, a picture whose
// pixels the bands write from nothing: through the native encoder and through the runtime's
// own, on documents of several bands, off the band height, of one row and of one band, with
// a layer short of the canvas across and down, with a hidden layer and with none shown, it
// writes the bytes the plain path writes and its picture is the plain flatten's (a pixel no
// band wrote would keep the fresh memory's black there, not the plain path's white). The
// runtime's encoder takes the picture only once it is whole: its document's later bands
// come slowly from their files, so an encode that did not wait would take rows not yet
// drawn (that encoder is slow under the sanitizers, so it has one document of two bands,
// the second a row).
TEST_F(MergedPictureTest, TheEncodeBesideTheFlattenWritesThePlainPathsBytes) {
    struct Layer {
        int width, height;  // a share of the document's, in tenths
        bool visible = true;
    };
    using Facade = std::shared_ptr<extension::QKExtensionWrapper>;
    const auto device = [] { return Facade(extension::QKDeviceExtensionWrapper::create()); };
    const struct {
        const char* name;
        bool plain;
        int width, height;
        std::vector<Layer> layers;
        std::function<Facade()> facade;
    } documents[] = {
        {"three layers", false, 2100, 300, {{10, 10}, {10, 10}, {10, 10}}, device},
        {"one row", false, 2100, 1, {{10, 10}, {10, 10}, {10, 10}}, device},
        {"one band", false, 3000, 40, {{10, 10}, {10, 10}, {10, 10}}, device},
        {"a layer short of the canvas", false, 2100, 130, {{10, 10}, {4, 10}, {10, 7}}, device},
        {"only a small layer", false, 2100, 130, {{6, 3}}, device},
        {"a hidden layer", false, 2100, 130, {{10, 10}, {10, 10, false}, {10, 10}}, device},
        {"no layer shown", false, 2100, 130, {{10, 10, false}, {5, 5, false}}, device},
        {"no layer", false, 2100, 130, {}, device},
        {"later bands read slowly",
         true,
         2100,
         125,
         {{10, 10}, {10, 10}, {10, 10}},
         [] { return ReadsBelowTop::create(ReadsBelowTop::Read::Slow, false); }},
    };
    // Every picture kept to the end: a new one never takes an earlier one's memory, whose
    // white would hide a pixel no band wrote.
    std::vector<std::shared_ptr<aeris::BitmapData>> kept;
    for (const auto& d : documents) {
        SCOPED_TRACE(std::string(d.plain ? "plain, " : "device, ") + d.name + ", " + std::to_string(d.width) + " x " +
                     std::to_string(d.height));
        extension::QKExtensionWrapper::InstanceScope facade(d.facade());
        ASSERT_EQ(extension::QKExtensionWrapper::get_instance()->getExtensionContext(
                      extension::QKExtensionWrapper::EXT_MODULE_IMPEXP) == nullptr,
                  d.plain);
        auto model = editor::app::QKModel::create();
        model->setSize(d.width, d.height);
        model->setupModel();
        for (const auto& layer : model->layerList()) layer->setVisible(false);
        int i = 0;
        for (const Layer& each : d.layers) {
            auto layer = editor::app::QKLayer::createLayerWithSize(std::max(1, d.width * each.width / 10),
                                                                   std::max(1, d.height * each.height / 10));
            paint(*layer->bitmapData(), 20u + unsigned(i));
            layer->setBlendMode(i * 3 % int(editor::app::QKLayer::cBlendModeIds.size()));
            layer->setAlpha(i == 2 ? 0.6 : 1);
            layer->setVisible(each.visible);
            model->layerManager()->insertLayer(layer, int(model->layerList().size()));
            ++i;
        }
        if (!model->layerList().empty()) model->layerManager()->doSelectLayer(model->layerList().back());
        ASSERT_TRUE(model->isBigMode());

        const auto flat = model->createMergedBitmapData(0xFFFFFF);
        ASSERT_TRUE(flat);
        kept.push_back(flat);
        const auto expected =
            encoded([&](const std::shared_ptr<JpegTaker>& taker) { taker->convert(aeris::Value(flat)); });
        ASSERT_FALSE(expected.bytes.empty());
        const auto beside = encoded([&](const std::shared_ptr<JpegTaker>& taker) {
            kept.push_back(model->createMergedBitmapData(
                0xFFFFFF,
                [&](const std::shared_ptr<aeris::BitmapData>& picture) { taker->convert(aeris::Value(picture)); }));
        });
        ASSERT_TRUE(kept.back());
        EXPECT_EQ(beside.words, expected.words);
        EXPECT_EQ(undated(beside.bytes), undated(expected.bytes));
    }
}

}  // namespace
}  // namespace app::test
