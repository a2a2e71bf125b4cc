#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "BigDataFixture.h"
#include "ProjectFixture.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/WideVectors.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelImpex.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "projectfile/QKProjectFile.h"
#include "support/TempDir.h"
#include "utils/QKTempFileBag.h"

using namespace editor::app;
using namespace projectfile;

namespace {

// Records every state and copies each block while it is valid (during the send).
class ImpexReceiver : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto state = std::static_pointer_cast<neb::NEBStateMessage>(message);
        states.push_back(state->get_state());
        senders.push_back(message->get_sender().get());
        auto block = message->get_data().get("byteArray").asObject<aeris::ByteArray>();
        if (state->get_state() == QKModelImpex::STATE_SAVE_PROGRESS) {
            blocks.emplace_back(block ? std::vector<std::uint8_t>(block->data(), block->data() + block->length())
                                      : std::vector<std::uint8_t>{});
        }
        auto reason = message->get_data().get("error");
        error = reason.isNullOrUndefined() ? std::string() : reason.asString();
        if (onState) onState(state->get_state());
        return true;
    }
    std::vector<std::uint8_t> file() const {
        std::vector<std::uint8_t> out;
        for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
        return out;
    }
    std::vector<std::string> states;
    std::vector<neb::NEBObject*> senders;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::string error;
    std::function<void(const std::string&)> onState;
};

// The native stores of a device for the scope's life: words go to a big layer's file
// straight, and an open decodes a big document's layers in bands into their files.
struct NativeStores {
    NativeStores() {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        extension::QKNEUtils::resetForTesting();
        facade.emplace(nullptr);
        device = extension::QKDeviceExtensionWrapper::create();
    }
    ~NativeStores() { extension::QKNEUtils::resetForTesting(); }
    std::optional<extension::QKExtensionWrapper::InstanceScope> facade;
    std::shared_ptr<extension::QKDeviceExtensionWrapper> device;
};

class ModelImpexTest : public ::testing::Test {
public:
    void SetUp() override { locale = neb::NEBObject::create<neb::NEBLocale>(); }

    QKModelImpexPtr makeImpex(const QKModelPtr& model, const std::shared_ptr<ImpexReceiver>& receiver) {
        return QKModelImpex::create(model, std::make_shared<neb::NEBStateMessage>("modelImpex", receiver));
    }

    // Steps the virtual clock until the receiver holds a final state, waiting for the
    // worker's wake-up (never a wall-clock sleep) while it still runs.
    void runToEnd(const QKModelImpexPtr& impex, const ImpexReceiver& receiver) {
        auto finished = [&] {
            if (receiver.states.empty()) return false;
            const auto& last = receiver.states.back();
            return last != QKModelImpex::STATE_SAVE_START && last != QKModelImpex::STATE_SAVE_PROGRESS;
        };
        for (int i = 0; i < 100000 && !finished(); ++i) {
            auto seen = aeris::PostSignal::count();
            const bool busy = impex->workerBusy();
            loop->advance(QKModelImpex::STEP_MS);
            if (!finished() && busy) aeris::PostSignal::waitBeyond(seen, 60000);
        }
        ASSERT_TRUE(finished());
    }

    // Opens the bytes, written to a file of the fixture's folder, into the model: to the end.
    std::shared_ptr<ImpexReceiver> openFromFile(const QKModelPtr& model, const std::vector<std::uint8_t>& file) {
        auto receiver = neb::NEBObject::create<ImpexReceiver>();
        auto reader = makeImpex(model, receiver);
        reader->openModelWithPath(dir.write("open.kldx", std::string(file.begin(), file.end())).string());
        runToEnd(reader, *receiver);
        return receiver;
    }

    // `body` over stores of bitmaps, then over the native stores, each time with a
    // temporary-file area of its own for the layers' files.
    static void withEachStore(const std::function<void(const std::filesystem::path& area)>& body) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(native ? "native stores" : "stores of bitmaps");
            std::optional<NativeStores> stores;
            if (native) stores.emplace();
            lumora::test::TempDir area;
            utils::QKTempFileBag::InstanceScope bag(utils::QKTempFileBag::create(area.path().string()));
            body(area.path());
        }
    }

    static std::shared_ptr<aeris::ByteArray> byteArrayOf(const std::vector<std::uint8_t>& file) {
        auto bytes = std::make_shared<aeris::ByteArray>();
        bytes->setLength(file.size());
        if (!file.empty()) std::memcpy(bytes->data(), file.data(), file.size());
        return bytes;
    }

    QKModelPtr sampleModel(int width, int height, int count) {
        auto model = QKModel::create();
        EXPECT_TRUE(model->loadProjectData(test::sampleProject(width, height, count)));
        // a soft mask: white with the fixture's alpha
        auto mask = test::photoPixels(width, height, 99);
        for (std::size_t i = 0; i < mask.size(); i += 4) {
            const std::uint8_t c = mask[i] == 0 ? 0 : 0xFF;
            mask[i + 1] = mask[i + 2] = mask[i + 3] = c;
        }
        model->setSelectionPixels(mask);
        model->setDirty(true);
        return model;
    }

    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<neb::NEBLocale> locale;
    lumora::test::TempDir dir;
};

}  // namespace

TEST_F(ModelImpexTest, ACleanDocumentIsNotWritten) {
    auto model = sampleModel(16, 12, 2);
    model->setDirty(false);
    auto receiver = neb::NEBObject::create<ImpexReceiver>();
    auto impex = makeImpex(model, receiver);
    impex->saveModel();
    EXPECT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_SAVE_NOT_NEEDED});
    EXPECT_FALSE(impex->isRunning());
}

TEST_F(ModelImpexTest, SaveHandsOverTheFileInOrderAndItOpensAgainExactly) {
    auto model = sampleModel(97, 61, 5);  // layer 3 is empty, so it has no chunk
    model->layerManager()->doSelectLayer(model->layerList()[2]);
    auto receiver = neb::NEBObject::create<ImpexReceiver>();
    auto impex = makeImpex(model, receiver);
    impex->saveModel();

    // Start and the first block come inside the call: header, thumbnail, description.
    ASSERT_EQ(receiver->states.size(), 2u);
    EXPECT_EQ(receiver->states[0], QKModelImpex::STATE_SAVE_START);
    ASSERT_FALSE(receiver->blocks.empty());
    const auto& first = receiver->blocks[0];
    const std::string head(first.begin(), first.begin() + 4);
    EXPECT_EQ(head, "PRVL");
    const std::string firstText(first.begin(), first.end());
    EXPECT_NE(firstText.find("THMB"), std::string::npos);
    EXPECT_NE(firstText.find("INFO"), std::string::npos);
    EXPECT_EQ(firstText.find("LAYR"), std::string::npos);
    EXPECT_TRUE(impex->isRunning());

    runToEnd(impex, *receiver);
    ASSERT_EQ(receiver->states.back(), QKModelImpex::STATE_SAVE_COMPLETE) << receiver->error;
    // four layer chunks, the selection, then an empty last block
    EXPECT_EQ(receiver->blocks.size(), 1u + 4u + 1u + 1u);
    EXPECT_TRUE(receiver->blocks.back().empty());
    for (auto* sender : receiver->senders) EXPECT_EQ(sender, impex.get());
    EXPECT_EQ(impex->blocksSent(), impex->blocksTotal());
    EXPECT_FALSE(impex->thumbBitmap());
    EXPECT_FALSE(impex->isRunning());

    const auto file = receiver->file();
    auto read = QKProjectFile::read(file);
    ASSERT_TRUE(read.ok) << read.error;
    auto expected = model->toProjectData(model->selectionPixels());
    EXPECT_EQ(read.data.layers, expected.layers);
    EXPECT_EQ(read.data.selection, expected.selection);
    EXPECT_EQ(read.data.selectedLayerIndex, 2);

    // Open the bytes into a fresh document, one layer per step.
    auto opened = QKModel::create();
    auto openReceiver = neb::NEBObject::create<ImpexReceiver>();
    auto reader = makeImpex(opened, openReceiver);
    reader->openModelWithByteArray(byteArrayOf(file));
    EXPECT_TRUE(openReceiver->states.empty());
    runToEnd(reader, *openReceiver);
    ASSERT_EQ(openReceiver->states, std::vector<std::string>{QKModelImpex::STATE_OPEN_COMPLETE}) << openReceiver->error;
    EXPECT_TRUE(opened->isSetUp());
    EXPECT_TRUE(opened->hasOpened());
    EXPECT_EQ(opened->width(), 97);
    EXPECT_EQ(opened->height(), 61);
    EXPECT_EQ(opened->toProjectData(opened->selectionPixels()).layers, expected.layers);
    EXPECT_EQ(opened->selectionPixels(), expected.selection);
    EXPECT_EQ(opened->getLayerIndex(opened->layerManager()->currentLayer().get()), 2);
    EXPECT_FALSE(opened->dirty());
}

// Over 2048 wide, so big mode: the layers live in their buffers' files; taller than the
// 496 rows of one 4 MiB band, so each layer crosses a band's end. Twenty layers of
// 4096 x 4096 take minutes under the sanitizers; bench/ProjectFileBench opens that size.
TEST_F(ModelImpexTest, ABigModeProjectSavesAndOpensLayerByLayerExactly) {
    constexpr int kWidth = 2112;
    constexpr int kHeight = 520;
    auto model = sampleModel(kWidth, kHeight, 20);  // every blend mode, hidden and empty layers
    ASSERT_TRUE(model->isBigMode());
    model->layerManager()->doSelectLayer(model->layerList()[4]);
    auto layerOf = [](QKLayer& layer) {
        QKProjectLayer out;
        QKModel::projectLayerRect(layer, out);
        if (out.width > 0) {
            auto bytes = layer.bigDataGetPixels(aeris::Rectangle(out.x, out.y, out.width, out.height));
            out.pixels.assign(bytes->data(), bytes->data() + bytes->length());
        }
        return out;
    };
    const auto expectedSelection = model->selectionPixels();

    auto receiver = neb::NEBObject::create<ImpexReceiver>();
    auto impex = makeImpex(model, receiver);
    impex->saveModel();
    runToEnd(impex, *receiver);
    ASSERT_EQ(receiver->states.back(), QKModelImpex::STATE_SAVE_COMPLETE) << receiver->error;
    EXPECT_TRUE(model->layerManager()->letLayerLinger());  // editing goes on after the save
    const auto file = receiver->file();
    receiver->blocks.clear();

    // The file, layer by layer as it decodes, against the document's buffers.
    std::size_t seen = 0;
    auto read = QKProjectFile::read(
        file,
        [&](int width, int height, std::size_t index, QKProjectLayer&& layer) {
            EXPECT_EQ(width, kWidth);
            EXPECT_EQ(height, kHeight);
            EXPECT_EQ(index, seen++);
            EXPECT_TRUE(layer == layerOf(*model->layerList()[index])) << "layer " << index;
            return true;
        },
        2);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(seen, 20u);
    EXPECT_EQ(read.data.selection, expectedSelection);
    EXPECT_EQ(read.data.selectedLayerIndex, 4);
    EXPECT_TRUE(read.data.layers[3].pixels.empty());

    std::vector<QKProjectLayer> expected;
    for (const auto& layer : model->layerList()) expected.push_back(layerOf(*layer));
    model->releaseModel();

    // Opened from its file into a fresh document: big mode again, every layer in its
    // buffer (stored in bands of rows), at most one of them held in memory; with the
    // native stores each layer decodes in bands straight into its buffer's file.
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native stores" : "stores of bitmaps");
        std::optional<NativeStores> stores;
        if (native) stores.emplace();
        auto opened = QKModel::create();
        auto openReceiver = openFromFile(opened, file);
        ASSERT_EQ(openReceiver->states, std::vector<std::string>{QKModelImpex::STATE_OPEN_COMPLETE})
            << openReceiver->error;
        ASSERT_TRUE(opened->isBigMode());
        ASSERT_EQ(opened->layerList().size(), 20u);
        int held = 0;
        for (std::size_t i = 0; i < 20; ++i) {
            auto& layer = *opened->layerList()[i];
            ASSERT_TRUE(layer.bigData());
            held += layer.bigDataLockCount();
        }
        EXPECT_LE(held, 1);
        opened->layerManager()->setLingerLayer(false);
        for (std::size_t i = 0; i < 20; ++i)
            EXPECT_TRUE(layerOf(*opened->layerList()[i]) == expected[i]) << "layer " << i;
        EXPECT_EQ(opened->selectionPixels(), expectedSelection);
        EXPECT_EQ(opened->getLayerIndex(opened->layerManager()->currentLayer().get()), 4);
        opened->releaseModel();
    }
}

// A layer an open made for a big document goes into the stack with the buffer its pixels
// were stored in: not read back whole and stored again in a new one.
TEST_F(ModelImpexTest, ABigLayerKeepsItsBufferWhenInserted) {
    auto model = QKModel::create();
    ASSERT_TRUE(model->loadProjectData(test::sampleProject(2112, 40, 2)));
    ASSERT_TRUE(model->isBigMode());
    QKProjectLayer in;
    in.name = "more";
    in.x = 5;
    in.y = 3;
    in.width = 300;
    in.height = 30;
    in.pixels = test::photoPixels(in.width, in.height, 4);
    auto layer = model->createLayerFromProject(in);
    ASSERT_TRUE(layer->bigData());
    const auto* buffer = layer->bigData().get();
    model->layerManager()->insertLayer(layer, 2);
    EXPECT_EQ(layer->bigData().get(), buffer);
    model->layerManager()->setLingerLayer(false);
    // The same pixels as a twin never inserted.
    auto twin = model->createLayerFromProject(in);
    const aeris::Rectangle all(0, 0, 2112, 40);
    auto got = layer->bigData()->lock();
    auto expected = twin->bigData()->lock();
    ASSERT_TRUE(got && expected);
    const auto pixels = got->getVector(all);
    EXPECT_TRUE(pixels == expected->getVector(all));
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != 0; }));
    layer->bigData()->unlock();
    twin->bigData()->unlock();
    twin->releaseLayer();
}

// With the native pixel files the save reads each layer's stored words straight into the
// writer's buffers and turns them into file bytes while compressing: the file is the same.
TEST_F(ModelImpexTest, ABigModeSaveFromNativeStoresWritesTheDocumentExactly) {
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    extension::QKNEUtils::resetForTesting();
    extension::QKExtensionWrapper::InstanceScope facade(nullptr);
    auto device = extension::QKDeviceExtensionWrapper::create();
    auto model = sampleModel(2100, 300, 6);  // soft edges, an empty layer, layers not at 0, 0
    ASSERT_TRUE(model->isBigMode());
    auto receiver = neb::NEBObject::create<ImpexReceiver>();
    auto impex = makeImpex(model, receiver);
    impex->saveModel();
    runToEnd(impex, *receiver);
    ASSERT_EQ(receiver->states.back(), QKModelImpex::STATE_SAVE_COMPLETE) << receiver->error;
    auto read = QKProjectFile::read(receiver->file());
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.data.layers.size(), model->layerList().size());
    model->layerManager()->setLingerLayer(false);
    for (std::size_t i = 0; i < read.data.layers.size(); ++i) {
        auto& layer = *model->layerList()[i];
        QKProjectLayer expected;
        QKModel::projectLayerRect(layer, expected);
        if (expected.width > 0) {
            auto bytes = layer.bigDataGetPixels(aeris::Rectangle(expected.x, expected.y, expected.width, expected.height));
            expected.pixels.assign(bytes->data(), bytes->data() + bytes->length());
        }
        EXPECT_TRUE(read.data.layers[i] == expected) << "layer " << i;
    }
    extension::QKNEUtils::resetForTesting();
}

// An open of a big document turns the file's bytes into stored words on its decoding
// threads: a layer made from them holds exactly what one made from the bytes holds (every
// alpha with every channel value, transparent margins), with the native stores (words go
// to the file in one write) and without them (band by band).
TEST_F(ModelImpexTest, ALayerFromStoredWordsHoldsWhatOneFromTheFileBytesHolds) {
    QKProjectLayer in;
    in.name = "every value";
    in.x = 7;
    in.y = 2;
    in.width = 260;
    in.height = 259;
    in.pixels.assign(std::size_t(in.width) * in.height * 4, 0);
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            std::uint8_t* p = in.pixels.data() + (std::size_t(a + 1) * in.width + c + 2) * 4;
            p[0] = std::uint8_t(a);
            p[1] = std::uint8_t(c);
            p[2] = std::uint8_t(255 - c);
            p[3] = std::uint8_t(c ^ 0x5A);
        }
    }
    QKProjectLayer words = in;
    const aeris::Rectangle bounds = QKModel::storedWordsOf(words);
    // The plain form, a pixel a step, gives the words and bounds of the eight-pixel one.
    QKProjectLayer plain = in;
    {
        aeris::WideVectors::Scope off(false);
        EXPECT_EQ(QKModel::storedWordsOf(plain), bounds);
    }
    EXPECT_TRUE(plain.pixels == words.pixels);
    // Alpha 0 is no colour: the bounds start at the first row of alpha 1.
    EXPECT_EQ(bounds, aeris::Rectangle(2, 2, 256, 255));
    // The premultiplied words as stored, not their straight reading.
    auto storedOf = [](const aeris::BitmapData& bitmap) {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < bitmap.height(); ++y) out.insert(out.end(), bitmap.row(y), bitmap.row(y) + bitmap.width());
        return out;
    };
    for (bool native : {false, true}) {
        std::optional<extension::QKExtensionWrapper::InstanceScope> facade;
        std::shared_ptr<extension::QKDeviceExtensionWrapper> device;
        if (native) {
            aeris::BitmapData::registerNativeClass();
            extension::native::registerLumoraExtension();
            extension::QKNEUtils::resetForTesting();
            facade.emplace(nullptr);
            device = extension::QKDeviceExtensionWrapper::create();
        }
        auto model = QKModel::create();
        ASSERT_TRUE(model->loadProjectData(test::sampleProject(2112, 300, 1)));
        ASSERT_TRUE(model->isBigMode());
        auto fromBytes = model->createLayerFromProject(in);
        auto fromWords = model->createLayerFromProject(words, bounds);
        ASSERT_TRUE(fromBytes->bigData() && fromWords->bigData()) << native;
        EXPECT_EQ(fromWords->bigData()->swapRect(), fromBytes->bigData()->swapRect()) << native;
        auto expected = fromBytes->bigData()->lock();
        auto got = fromWords->bigData()->lock();
        ASSERT_TRUE(expected && got) << native;
        EXPECT_TRUE(storedOf(*got) == storedOf(*expected)) << native;
        fromBytes->bigData()->unlock();
        fromWords->bigData()->unlock();
        // A document too small for big mode takes the words into its bitmap.
        auto small = QKModel::create();
        ASSERT_TRUE(small->loadProjectData(test::sampleProject(300, 300, 1)));
        auto smallBytes = small->createLayerFromProject(in);
        auto smallWords = small->createLayerFromProject(words, bounds);
        EXPECT_TRUE(storedOf(*smallWords->bitmapData()) == storedOf(*smallBytes->bitmapData())) << native;
        for (const auto& layer : {fromBytes, fromWords, smallBytes, smallWords}) layer->releaseLayer();
        model->releaseModel();
        small->releaseModel();
        if (native) extension::QKNEUtils::resetForTesting();
    }
}

TEST_F(ModelImpexTest, AProjectOpensFromItsFile) {
    // Layers of several bands of rows, still under big mode's size.
    auto model = sampleModel(1100, 1000, 3);
    std::string error;
    const auto expected = model->toProjectData(model->selectionPixels());
    const auto file = QKProjectFile::writeToBytes(expected, error);
    ASSERT_EQ(error, "");
    auto opened = QKModel::create();
    auto receiver = openFromFile(opened, file);
    ASSERT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_OPEN_COMPLETE}) << receiver->error;
    ASSERT_FALSE(opened->isBigMode());
    EXPECT_EQ(opened->toProjectData(opened->selectionPixels()).layers, expected.layers);
    EXPECT_EQ(opened->selectionPixels(), expected.selection);

    auto missing = QKModel::create();
    auto missingReceiver = neb::NEBObject::create<ImpexReceiver>();
    auto missingReader = makeImpex(missing, missingReceiver);
    missingReader->openModelWithPath((dir / "gone.kldx").string());
    runToEnd(missingReader, *missingReceiver);
    EXPECT_EQ(missingReceiver->states, std::vector<std::string>{QKModelImpex::STATE_INVALID_MODEL});
    EXPECT_EQ(missingReceiver->error, "The project file could not be opened.");
    EXPECT_TRUE(missing->layerList().empty());
}

TEST_F(ModelImpexTest, ThumbnailShowsTheVisibleLayersOverTheCheckerboard) {
    auto model = QKModel::create();
    model->setSize(800, 400);  // the thumbnail is 400 x 200
    auto red = QKLayer::createLayerWithSize(800, 400);
    red->bitmapData()->fillRect(aeris::Rectangle(0, 0, 400, 400), 0xFFFF0000);
    auto hidden = QKLayer::createLayerWithSize(800, 400);
    hidden->bitmapData()->fillRect(aeris::Rectangle(0, 0, 800, 400), 0xFF0000FF);
    hidden->setVisible(false);
    model->layerManager()->insertLayer(red, 0);
    model->layerManager()->insertLayer(hidden, 1);

    auto thumb = QKModelImpex::makeThumbnail(*model);
    ASSERT_EQ(thumb->width(), 400);
    ASSERT_EQ(thumb->height(), 200);
    EXPECT_EQ(thumb->getPixel32(50, 50), 0xFFFF0000u);
    // the right half shows the checkerboard: one light grey and one white square
    const std::uint32_t a = thumb->getPixel32(300, 100);
    const std::uint32_t b = thumb->getPixel32(304, 100);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a == 0xFFCCCCCCu || a == 0xFFFFFFFFu) << std::hex << a;
    EXPECT_TRUE(b == 0xFFCCCCCCu || b == 0xFFFFFFFFu) << std::hex << b;
}

TEST_F(ModelImpexTest, UnreadableProjectsEndAsInvalidWithAReason) {
    std::string writeError;
    auto good = QKProjectFile::writeToBytes(test::sampleProject(20, 10, 2), writeError);
    // cut inside the layers (a file cut inside its selection opens without it)
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::string text(good.begin(), good.end());
    std::vector<std::uint8_t> badIndex = good;
    {
        // selectedLayerIndex="1" becomes "7": names no layer
        auto at = text.find("selectedLayerIndex=\"1\"");
        ASSERT_NE(at, std::string::npos);
        badIndex[at + std::strlen("selectedLayerIndex=\"")] = '7';
    }
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"not a project", {'h', 'e', 'l', 'l', 'o'}},
        {"cut short", truncated},
        {"current layer names no layer", badIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = QKModel::create();
        auto receiver = neb::NEBObject::create<ImpexReceiver>();
        auto impex = makeImpex(model, receiver);
        impex->openModelWithByteArray(byteArrayOf(c.bytes));
        runToEnd(impex, *receiver);
        EXPECT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_INVALID_MODEL});
        EXPECT_FALSE(receiver->error.empty());
        EXPECT_TRUE(model->isSetUp());
        EXPECT_TRUE(model->hasOpened());
        EXPECT_FALSE(impex->isRunning());
    }
}

TEST_F(ModelImpexTest, ImportedImagesShrinkIntoTheImportSquare) {
    neb::NEBPrefs::prefsRoot().set("mainPrefs", aeris::Value::map({{"importPixelWidth2", 200}}));
    ASSERT_EQ(QKModel::getImportPixelWidth(), 200);
    const struct {
        int width, height;
        bool keepSize;
        int expectWidth, expectHeight;
    } cases[] = {
        {400, 300, false, 200, 150}, {300, 100, false, 200, 66}, {200, 200, false, 200, 200},
        {100, 600, false, 33, 200},  {400, 300, true, 400, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto model = QKModel::create();
        auto receiver = neb::NEBObject::create<ImpexReceiver>();
        auto impex = makeImpex(model, receiver);
        impex->openModelWithBitmapData(std::make_shared<aeris::BitmapData>(c.width, c.height, true, 0x80402010),
                                       c.keepSize);
        ASSERT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_OPEN_COMPLETE});
        EXPECT_EQ(model->width(), c.expectWidth);
        EXPECT_EQ(model->height(), c.expectHeight);
        ASSERT_EQ(model->layerList().size(), 1u);
        EXPECT_EQ(model->layerManager()->currentLayer(), model->layerList()[0]);
        EXPECT_TRUE(model->dirty());
        EXPECT_TRUE(model->openedFromBitmap());
    }
}

TEST_F(ModelImpexTest, AnOpaqueImageBecomesATransparentLayerWithTheSamePixels) {
    auto opaque = std::make_shared<aeris::BitmapData>(30, 20, false, 0xFF336699);
    opaque->setPixel32(3, 4, 0xFF010203);
    auto model = QKModel::create();
    auto receiver = neb::NEBObject::create<ImpexReceiver>();
    makeImpex(model, receiver)->openModelWithBitmapData(opaque);
    ASSERT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_OPEN_COMPLETE});
    auto pixels = model->layerList()[0]->bitmapData();
    EXPECT_TRUE(pixels->transparent());
    EXPECT_EQ(pixels->getPixel32(0, 0), 0xFF336699u);
    EXPECT_EQ(pixels->getPixel32(3, 4), 0xFF010203u);
}

TEST_F(ModelImpexTest, ADocumentThatCannotBeWrittenFailsBeforeAnyBlock) {
    auto model = QKModel::create();
    model->setSize(5000, 2);  // wider than any project may be
    model->layerManager()->insertLayer(QKLayer::createLayerWithSize(5000, 2), 0);
    model->setDirty(true);
    auto receiver = neb::NEBObject::create<ImpexReceiver>();
    makeImpex(model, receiver)->saveModel();
    EXPECT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_SAVE_FAILED});
    EXPECT_FALSE(receiver->error.empty());
    EXPECT_TRUE(receiver->blocks.empty());
}

// Undo brings back a removed layer whose parked pixels cannot be read: it is in the stack
// without pixels, and a save must not write it empty.
TEST_F(ModelImpexTest, ALayerWhosePixelsCouldNotBeReadBackIsNotSavedEmpty) {
    using Faulty = test::FaultyFacade<extension::QKDeviceExtensionWrapper>;
    // The native pixel files, as the device has them.
    struct Native {
        Native() {
            aeris::BitmapData::registerNativeClass();
            extension::native::registerLumoraExtension();
            extension::QKNEUtils::resetForTesting();
        }
        ~Native() { extension::QKNEUtils::resetForTesting(); }
    } native;
    auto model = sampleModel(60, 40, 2);
    auto manager = model->layerManager();
    auto layer = model->layerList()[1];
    const auto pixels = model->toProjectData({}).layers[1];
    manager->doSelectLayer(layer);
    ASSERT_TRUE(manager->deleteLayer());
    ASSERT_TRUE(layer->isParked());
    {
        extension::QKExtensionWrapper::InstanceScope faulty(Faulty::make(1));
        model->undoManager()->undoGroup();
    }
    ASSERT_EQ(model->layerList().size(), 2u);
    ASSERT_TRUE(layer->isParked());
    {
        extension::QKExtensionWrapper::InstanceScope faulty(Faulty::make(1));
        auto receiver = neb::NEBObject::create<ImpexReceiver>();
        makeImpex(model, receiver)->saveModel();
        EXPECT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_SAVE_FAILED});
        EXPECT_FALSE(receiver->error.empty());
        EXPECT_TRUE(receiver->blocks.empty());
    }
    // Readable again: the save takes the pixels back and writes them.
    auto receiver = neb::NEBObject::create<ImpexReceiver>();
    auto impex = makeImpex(model, receiver);
    impex->saveModel();
    runToEnd(impex, *receiver);
    ASSERT_EQ(receiver->states.back(), QKModelImpex::STATE_SAVE_COMPLETE) << receiver->error;
    EXPECT_FALSE(layer->isParked());
    auto read = QKProjectFile::read(receiver->file());
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.data.layers.size(), 2u);
    EXPECT_EQ(read.data.layers[1], pixels);
}

// The ways a big layer's file is spoilt while its pixels are only there.
struct Spoil {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
};
const Spoil kSpoils[] = {
    {"removed", [](const std::filesystem::path& file) { std::filesystem::remove(file); }},
    {"cut short",
     [](const std::filesystem::path& file) {
         std::filesystem::resize_file(file, std::filesystem::file_size(file) * 2 / 3);
     }},
};

// A big document whose layer's file is gone or cut short (its pixels only there): the save
// fails and tells why, whether the layer is shown or hidden, never a project with that
// layer written empty.
TEST_F(ModelImpexTest, ABigLayerWhoseFileIsSpoiltIsNotSavedEmpty) {
    const auto& spoils = kSpoils;
    for (const bool native : {false, true}) {
        std::optional<NativeStores> stores;
        if (native) stores.emplace();
        for (const Spoil& spoil : spoils) {
            // 6 layers: the third is hidden, the fourth empty, the last current.
            for (const std::size_t index : {std::size_t(1), std::size_t(2)}) {
                SCOPED_TRACE(std::string(native ? "native stores, " : "plain, ") + spoil.name + ", layer " +
                             std::to_string(index));
                auto model = sampleModel(2100, 300, 6);
                ASSERT_TRUE(model->isBigMode());
                const auto layer = model->layerList()[index];
                ASSERT_EQ(layer->visible(), index != 2);
                const auto stored = layer->bigData() ? layer->bigData()->storedFile() : std::nullopt;
                ASSERT_TRUE(stored);
                spoil.spoil(stored->path);
                auto receiver = neb::NEBObject::create<ImpexReceiver>();
                auto impex = makeImpex(model, receiver);
                impex->saveModel();
                runToEnd(impex, *receiver);
                ASSERT_FALSE(receiver->states.empty());
                EXPECT_EQ(receiver->states.back(), QKModelImpex::STATE_SAVE_FAILED);
                if (receiver->states.back() == QKModelImpex::STATE_SAVE_COMPLETE) {
                    auto read = QKProjectFile::read(receiver->file());
                    ASSERT_TRUE(read.ok) << read.error;
                    ASSERT_GT(read.data.layers.size(), index);
                    const auto& pixels = read.data.layers[index].pixels;
                    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; }))
                        << "the layer was written empty while the save said it was done";
                }
                model->releaseModel();
            }
        }
    }
}

// The same spoilt layer read for anything else: no caller is handed clear pixels for it,
// and no layer is made of them.
TEST_F(ModelImpexTest, ABigLayerWhoseFileIsSpoiltIsNotReadAsClear) {
    struct Use {
        const char* name;
        std::function<bool(QKModel&, const QKLayerPtr&)> reads;
    };
    const Use uses[] = {
        {"lock",
         [](QKModel&, const QKLayerPtr& layer) {
             const bool got = layer->lockBigBitmapData() != nullptr;
             layer->unlockBigBitmapData(false);
             return got;
         }},
        {"pixels of a rectangle",
         [](QKModel& model, const QKLayerPtr& layer) {
             return layer->bigDataGetPixels(aeris::Rectangle(0, 0, model.width(), model.height())) != nullptr;
         }},
        {"duplicate",
         [](QKModel& model, const QKLayerPtr& layer) {
             model.layerManager()->doSelectLayer(layer);
             return model.layerManager()->duplicateLayer();
         }},
        {"copy", [](QKModel& model, const QKLayerPtr& layer) { return model.copyLayerToClipboard(layer); }},
    };
    for (const Spoil& spoil : kSpoils) {
        for (const Use& use : uses) {
            SCOPED_TRACE(std::string(spoil.name) + ", " + use.name);
            auto model = sampleModel(2100, 300, 6);
            ASSERT_TRUE(model->isBigMode());
            const auto layer = model->layerList()[1];
            const auto stored = layer->bigData() ? layer->bigData()->storedFile() : std::nullopt;
            ASSERT_TRUE(stored);
            spoil.spoil(stored->path);
            const std::size_t layers = model->layerList().size();
            EXPECT_FALSE(use.reads(*model, layer));
            EXPECT_EQ(model->layerList().size(), layers) << "a layer was made of pixels that could not be read";
            model->releaseModel();
        }
    }
}

TEST_F(ModelImpexTest, CancelStopsASaveOrOpenWithoutFurtherStates) {
    auto model = sampleModel(64, 64, 4);
    auto receiver = neb::NEBObject::create<ImpexReceiver>();
    std::weak_ptr<QKModelImpex> weak;
    {
        auto impex = makeImpex(model, receiver);
        weak = impex;
        // The receiver stops the save as soon as it starts.
        receiver->onState = [&](const std::string& state) {
            if (state == QKModelImpex::STATE_SAVE_START) impex->cancel();
        };
        impex->saveModel();
    }
    loop->advance(1000);
    EXPECT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_SAVE_START});
    EXPECT_TRUE(weak.expired());

    // An open dropped half-way: the object goes, no reply comes.
    std::string writeError;
    auto file = QKProjectFile::writeToBytes(test::sampleProject(64, 64, 4), writeError);
    auto opened = QKModel::create();
    auto openReceiver = neb::NEBObject::create<ImpexReceiver>();
    auto reader = makeImpex(opened, openReceiver);
    reader->openModelWithByteArray(byteArrayOf(file));
    reader->cancel();
    weak = reader;
    reader.reset();
    loop->advance(1000);
    EXPECT_TRUE(openReceiver->states.empty());
    EXPECT_TRUE(weak.expired());
}

// An open of a big document that fails part-way leaves no buffer behind for the layers
// that were decoding meanwhile: only the layers already in the document keep theirs.
TEST_F(ModelImpexTest, ABigOpenThatFailsPartWayLeavesOnlyItsLayersBuffers) {
    std::string writeError;
    auto file = QKProjectFile::writeToBytes(test::sampleProject(2112, 16, 12), writeError);
    ASSERT_FALSE(file.empty()) << writeError;
    // The second layer with pixels damaged: those after it decode meanwhile, several at once.
    const std::string tag = "LAYR";
    std::vector<std::size_t> chunks;
    for (auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end()); at != file.end();
         at = std::search(at + 1, file.end(), tag.begin(), tag.end())) {
        const std::size_t pos = static_cast<std::size_t>(at - file.begin());
        const std::uint32_t length = std::uint32_t(file[pos + 4]) << 24 | std::uint32_t(file[pos + 5]) << 16 |
                                     std::uint32_t(file[pos + 6]) << 8 | file[pos + 7];
        if (length > 64) chunks.push_back(pos);
    }
    ASSERT_GE(chunks.size(), 4u);
    file[chunks[1] + 8 + 40] ^= 0xFF;

    // With the native stores the damaged layer has stored some bands in its file by then.
    withEachStore([&](const std::filesystem::path& area) {
        auto model = QKModel::create();
        auto receiver = neb::NEBObject::create<ImpexReceiver>();
        auto impex = makeImpex(model, receiver);
        impex->openModelWithByteArray(byteArrayOf(file));
        runToEnd(impex, *receiver);
        ASSERT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_INVALID_MODEL});
        EXPECT_NE(receiver->error.find("do not decompress"), std::string::npos) << receiver->error;
        ASSERT_TRUE(model->isBigMode());
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(area))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, model->layerList().size());
        EXPECT_LT(model->layerList().size(), 12u);
        model->releaseModel();
    });
}

// A big document of four layers opened (its spare made ready), a layer edited (its memory
// kept for the next lock), another part read ahead (a brush's idle frames) and closed: no
// layer's memory waits for the next document.
TEST_F(ModelImpexTest, AClosedBigDocumentLeavesNoLayerMemoryBehind) {
    constexpr int kWidth = 2112;
    constexpr int kHeight = 520;
    projectfile::QKProjectData project = test::fullLayersProject(kWidth, kHeight, 4);
    for (std::size_t i = 0; i < project.layers.size(); ++i)
        project.layers[i].pixels = test::photoPixels(kWidth, kHeight, std::uint32_t(i));
    std::string writeError;
    const auto file = QKProjectFile::writeToBytes(project, writeError);
    ASSERT_FALSE(file.empty()) << writeError;
    withEachStore([&](const std::filesystem::path&) {
        auto model = QKModel::create();
        auto receiver = openFromFile(model, file);
        ASSERT_EQ(receiver->states, std::vector<std::string>{QKModelImpex::STATE_OPEN_COMPLETE}) << receiver->error;
        ASSERT_TRUE(model->isBigMode());
        auto& layer = *model->layerList()[1];
        ASSERT_TRUE(layer.lockBigBitmapData());
        layer.unlockBigBitmapData(true);
        auto& next = *model->layerList()[2]->bigData();
        EXPECT_FALSE(next.readAhead(kHeight / 4));
        ASSERT_GT(next.rowsReadAhead(), 0u);
        model->releaseModel();
        EXPECT_FALSE(QKLayerBigData::takeSpareMemory(kWidth, kHeight));
        EXPECT_EQ(aeris::BitmapData::keptBytes(), 0u);
    });
}

// Flatten Image after a stroke (its result in the memory the stroke's layer let go), saved
// and opened again: the one layer holds the layers drawn in turn, bit for bit.
TEST_F(ModelImpexTest, AFlattenedBigProjectOpensAgainAsItsLayersDrawnInTurn) {
    constexpr int kWidth = 2113, kHeight = 263;
    auto model = sampleModel(kWidth, kHeight, 20);  // every blend mode, hidden and empty layers
    ASSERT_TRUE(model->isBigMode());
    auto manager = model->layerManager();
    const auto stroked = model->layerList()[4];
    manager->doSelectLayer(stroked);
    stroked->lockBigBitmapData()->fillRect(aeris::Rectangle(7, 3, 1500, 200), 0x80203040);
    stroked->unlockBigBitmapData(true);
    const auto expected = test::layersDrawnInTurn(*model);
    manager->setLingerLayer(false);
    manager->setLingerLayer(true);
    ASSERT_TRUE(manager->flattenImage());

    auto receiver = neb::NEBObject::create<ImpexReceiver>();
    auto impex = makeImpex(model, receiver);
    impex->saveModel();
    runToEnd(impex, *receiver);
    ASSERT_EQ(receiver->states.back(), QKModelImpex::STATE_SAVE_COMPLETE) << receiver->error;
    const auto file = receiver->file();
    model->releaseModel();

    auto opened = QKModel::create();
    auto openReceiver = openFromFile(opened, file);
    ASSERT_EQ(openReceiver->states, std::vector<std::string>{QKModelImpex::STATE_OPEN_COMPLETE}) << openReceiver->error;
    ASSERT_EQ(opened->layerList().size(), 1u);
    const auto& layer = opened->layerList()[0];
    auto p = layer->lockBigBitmapData();
    EXPECT_TRUE(lumora::test::wordsOf(*p) == lumora::test::wordsOf(*expected));
    layer->unlockBigBitmapData(false);
    opened->releaseModel();
}
