// Whole-layer steps and crops whose old pixels reach their pixel files on the worker thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "BigDataFixture.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/io/File.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKUndoFileWriter.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"
#include "support/FileSizeLimit.h"
#include "utils/QKTempFileBag.h"

using namespace editor::app;

namespace {

using Words = std::vector<std::uint32_t>;

using lumora::test::FileSizeLimit;

// Two patterned layers; every whole-layer capture goes to the worker.
class UndoWriterFixture : public test::BigDataTest {
public:
    void SetUp() override {
        BigDataTest::SetUp();
        neb::NEBInterfaceHooks::alert =
            [this](neb::NEBInterfaceHooks::AlertKind, const neb::NEBObjectPtr&, const std::string&,
                   const std::string& mainText, const std::string&, const std::string&, const std::string&,
                   const std::string&, const std::shared_ptr<neb::NEBStateMessage>&) { alerts.push_back(mainText); };
        model = QKModel::create();
        model->setSize(width, height);
        model->setupModel();
        model->setBackgroundUndoPixels(1);
        for (unsigned seed : {3u, 4u})
            model->layerManager()->insertLayer(QKLayer::createLayerWithSize(width, height, pattern(width, height, seed)),
                                               static_cast<int>(model->layerList().size()));
        layer = model->layerList().front();
        undo = model->undoManager();
    }
    void TearDown() override {
        if (model) model->releaseModel();
        neb::NEBInterfaceHooks::alert = nullptr;
        BigDataTest::TearDown();
    }

    Words pixels(std::size_t index) const {
        const auto& l = model->layerList().at(index);
        auto bitmap = l->lockBigBitmapData();
        Words out = words(*bitmap);
        l->unlockBigBitmapData(false);
        return out;
    }
    std::vector<Words> allPixels() const { return {pixels(0), pixels(1)}; }

    // One whole-layer step taking a fresh patterned bitmap; true when it was taken.
    bool takeStep(unsigned seed) {
        auto group = undo->createGroup("effect");
        auto fresh = pattern(width, height, seed);
        const bool taken = model->takeSimpleLayerBitmap(layer, fresh, aeris::Rectangle(0, 0, width, height), group);
        if (taken) EXPECT_EQ(words(*fresh), Words(std::size_t(width) * height, 0u));  // left transparent
        undo->addGroup(group);
        lastGroup = group;
        return taken;
    }

    std::shared_ptr<aeris::File> lastOldFile() const {
        auto message = lastGroup->get_messageArray().front();
        return message->get_data().get("bitmapFileOld").asObject<aeris::File>();
    }

    int width = 96;
    neb::NEBUndoGroupPtr lastGroup;
    int height = 48;
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    QKModelPtr model;
    QKLayerPtr layer;
    neb::NEBUndoManagerPtr undo;
    std::vector<std::string> alerts;
};

// Normal and big mode: below 2048 px a layer keeps its pixels in a bitmap; above, in its buffer.
class UndoWriterTest : public UndoWriterFixture, public ::testing::WithParamInterface<int> {
public:
    UndoWriterTest() { width = GetParam(); }
};

// The file-size limit would also stop a big layer's own swap file: normal mode only.
using UndoWriterFailTest = UndoWriterFixture;

}  // namespace

// Undo at once, while the file may still be on its way: the exact old words, in both
// directions and again; the same for a turned crop of both layers.
TEST_P(UndoWriterTest, UndoRightAfterTheStepRestoresExactly) {
    const auto before = allPixels();
    ASSERT_TRUE(takeStep(9));
    const auto after = allPixels();
    EXPECT_NE(after[0], before[0]);
    EXPECT_LE(model->pendingUndoFiles(), QKUndoFileWriter::MAX_PENDING);
    for (int round = 0; round < 2; ++round) {
        undo->undoGroup();
        EXPECT_EQ(allPixels(), before);
        undo->redoGroup();
        EXPECT_EQ(allPixels(), after);
    }

    const auto beforeCrop = allPixels();
    aeris::Matrix turn;
    turn.rotate(0.1);
    auto group = undo->createGroup("crop");
    ASSERT_TRUE(model->crop(aeris::Rectangle(5, 3, width - 20, 40), false, group, turn));
    undo->addGroup(group);
    const auto cropped = allPixels();
    EXPECT_EQ(cropped[0].size(), std::size_t(width - 20) * 40);
    for (int round = 0; round < 2; ++round) {
        undo->undoGroup();
        EXPECT_EQ(model->width(), width);
        EXPECT_EQ(allPixels(), beforeCrop);
        undo->redoGroup();
        EXPECT_EQ(allPixels(), cropped);
    }
    EXPECT_TRUE(alerts.empty());
}

// Steps in a row hold at most the writer's bound of captures, and every one undoes exactly.
TEST_P(UndoWriterTest, StepsInARowStayBoundedAndUndoInTurn) {
    std::vector<Words> states{pixels(0)};
    for (unsigned seed : {11u, 12u, 13u, 14u}) {
        ASSERT_TRUE(takeStep(seed));
        EXPECT_LE(model->pendingUndoFiles(), QKUndoFileWriter::MAX_PENDING);
        states.push_back(pixels(0));
    }
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        undo->undoGroup();
        EXPECT_EQ(pixels(0), states[i]);
    }
}

// The old pixels cannot reach the disk: an alert says so, and the undo refuses with
// IOError leaving the layer as the step made it (never a silent loss).
TEST_F(UndoWriterFailTest, AFailedBackgroundWriteIsReportedAndItsUndoRefuses) {
    {
        FileSizeLimit full(1024);
        ASSERT_TRUE(takeStep(9));
        model->finishUndoFiles();
    }
    aeris::MainLoop::instance()->runUntilIdle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Undo Not Possible");
    const auto done = allPixels();
    EXPECT_THROW(undo->undoGroup(), aeris::IOError);
    EXPECT_EQ(allPixels(), done);
    EXPECT_EQ(alerts.size(), 1u);  // told once

    // A crop whose old files fail alike stays as cropped, its undo refused.
    {
        FileSizeLimit full(1024);
        auto group = undo->createGroup("crop");
        ASSERT_TRUE(model->crop(aeris::Rectangle(2, 2, width - 10, 30), false, group));
        undo->addGroup(group);
        model->finishUndoFiles();
    }
    const auto cropped = allPixels();
    EXPECT_GE(alerts.size(), 2u);
    EXPECT_THROW(undo->undoGroup(), aeris::IOError);
    EXPECT_EQ(model->width(), width - 10);
    EXPECT_EQ(allPixels(), cropped);
}

// Once written, a step's old pixels come back cleared as the next step's transparent
// bitmap instead of a fresh allocation, and every step still undoes exactly.
TEST_F(UndoWriterFixture, AWrittenCaptureComesBackClearedForTheNextStep) {
    const Words clear(std::size_t(width) * height, 0u);
    std::vector<Words> states{pixels(0)};
    // Between the steps the capture's own file is waited for, or every file (as a dropped
    // crop step waits); neither lets the cleared capture go.
    const std::vector<std::function<void()>> waits{[&] { model->waitForUndoFile(lastOldFile()); },
                                                   [&] { model->finishUndoFiles(); }};
    unsigned seed = 21;
    for (int step = 0; step < 4; ++step, ++seed) {
        const auto& wait = waits[std::size_t(step) % waits.size()];
        const std::uint32_t* capture = layer->lockBigBitmapData()->row(0);
        layer->unlockBigBitmapData(false);
        ASSERT_TRUE(takeStep(seed));
        states.push_back(pixels(0));
        wait();
        auto group = undo->createGroup("effect");
        auto next = pattern(width, height, seed + 10);
        ASSERT_TRUE(model->takeSimpleLayerBitmap(layer, next, aeris::Rectangle(0, 0, width, height), group));
        undo->addGroup(group);
        EXPECT_EQ(next->row(0), capture) << seed;
        EXPECT_EQ(words(*next), clear) << seed;
        states.push_back(pixels(0));
    }
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        undo->undoGroup();
        EXPECT_EQ(pixels(0), states[i]);
    }
    EXPECT_TRUE(alerts.empty());
}

// The writer keeps only recycled captures, cleared after their write, and hands the
// latest out once, for its own size.
TEST_F(UndoWriterFixture, TheWriterKeepsTheLatestRecycledCaptureCleared) {
    const Words clear(std::size_t(width) * height, 0u);
    auto bag = utils::QKTempFileBag::get_instance();
    ASSERT_TRUE(bag);
    QKUndoFileWriter writer;
    auto kept = pattern(width, height, 31);
    const Words written = words(*kept);
    auto file = bag->createTempFile();
    writer.write(pattern(width, height, 30), bag->createTempFile(), true);
    writer.write(kept, file, true);
    auto last = bag->createTempFile();
    writer.write(pattern(width, height, 32), last, false);
    ASSERT_TRUE(writer.waitFor(*last));
    auto spare = writer.takeSpare(width, height);
    EXPECT_EQ(spare, kept);
    EXPECT_EQ(words(*spare), clear);
    EXPECT_FALSE(writer.takeSpare(width, height));  // handed out once
    EXPECT_EQ(words(*model->fileToBitmapData(file)), written);

    auto again = bag->createTempFile();
    writer.write(spare, again, true);
    ASSERT_TRUE(writer.waitFor(*again));
    EXPECT_FALSE(writer.takeSpare(width + 1, height));
    EXPECT_FALSE(writer.takeSpare(width, height));  // one of another size was let go
    writer.write(pattern(width, height, 33), bag->createTempFile(), true);
    writer.finish();
    EXPECT_FALSE(writer.takeSpare(width, height));  // closing lets the kept one go
}

// A capture handed over with a name of the bag only is made by the worker as the bag makes
// its files: where nothing is, it holds the words (mode 0600); where a file or a link is
// already, the write fails and what was there stays as it was.
TEST_F(UndoWriterFixture, ANamedFileIsMadeByTheWorkerOnlyWhereNothingIs) {
    namespace fs = std::filesystem;
    auto bag = utils::QKTempFileBag::get_instance();
    ASSERT_TRUE(bag);
    const fs::path victim = fs::path(bag->rootPath()) / "victim";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> before;  // what is at the name first
        bool written;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, true},
        {"a file", [](const fs::path& at) { std::ofstream(at) << "kept"; }, false},
        {"a link", [&](const fs::path& at) { fs::create_symlink(victim, at); }, false},
    };
    auto holdsKept = [](const fs::path& at) {
        std::ifstream in(at);
        return std::string(std::istreambuf_iterator<char>(in), {}) == "kept";
    };
    QKUndoFileWriter writer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(victim, std::ios::trunc) << "kept"; }
        auto file = bag->nameTempFile();
        const fs::path at = file->nativePath();
        ASSERT_FALSE(fs::exists(fs::symlink_status(at)));
        c.before(at);
        auto capture = pattern(width, height, 41);
        const Words expected = words(*capture);
        writer.write(capture, file, false, true);
        EXPECT_EQ(writer.waitFor(*file), c.written);
        EXPECT_TRUE(holdsKept(victim)) << "the link's target was written";
        if (c.written) {
            EXPECT_EQ(words(*model->fileToBitmapData(file)), expected);
            EXPECT_EQ(fs::status(at).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        } else if (fs::is_regular_file(fs::symlink_status(at))) {
            EXPECT_TRUE(holdsKept(at)) << "the file there was written";
        }
    }
}

// Closing (the application quitting) with a write under way finishes it first: no capture
// left, and no file of the steps re-made behind the cleanup.
TEST_P(UndoWriterTest, ClosingFinishesPendingWrites) {
    ASSERT_TRUE(takeStep(9));
    ASSERT_TRUE(takeStep(10));
    const auto file = lastOldFile();
    ASSERT_TRUE(file);
    model->releaseModel();
    EXPECT_EQ(model->pendingUndoFiles(), 0u);
    aeris::MainLoop::instance()->runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(file->nativePath()));
    EXPECT_TRUE(alerts.empty());
    model = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Sizes, UndoWriterTest, ::testing::Values(96, 2100));

// The working bitmap a step took its pixels from is transparent; ending the preview keeps
// it so, and still clears what was drawn on it since.
TEST_F(UndoWriterFailTest, TheTakenWorkingBitmapIsClearedOnlyWhenDrawnOnSince) {
    auto layers = model->layerManager();
    layers->setupWorkingBitmap();
    auto working = layers->workingBitmapData();
    ASSERT_TRUE(working);
    const Words clear(std::size_t(width) * height, 0u);
    for (bool drawSince : {false, true}) {
        SCOPED_TRACE(drawSince);
        working->copyPixels(pattern(width, height, 5), working->rect(), aeris::Point(0, 0));
        auto group = undo->createGroup("effect");
        ASSERT_TRUE(model->takeSimpleLayerBitmap(layer, working, working->rect(), group));
        undo->addGroup(group);
        EXPECT_EQ(words(*working), clear);
        if (drawSince) working->fillRect(aeris::Rectangle(3, 4, 10, 10), 0xFF00FF00);
        layers->endPreviewBitmap(std::nullopt);
        EXPECT_EQ(words(*working), clear);
    }
}

// Below the size the old pixels are written before the step, as before, and the bitmap kept.
TEST_F(UndoWriterFailTest, SmallCapturesAreWrittenAtOnce) {
    model->setBackgroundUndoPixels(QKModel::BACKGROUND_UNDO_PIXELS);
    auto fresh = pattern(width, height, 9);
    const auto expected = words(*fresh);
    auto group = undo->createGroup("effect");
    EXPECT_FALSE(model->takeSimpleLayerBitmap(layer, fresh, aeris::Rectangle(0, 0, width, height), group));
    undo->addGroup(group);
    lastGroup = group;
    EXPECT_EQ(words(*fresh), expected);
    EXPECT_EQ(pixels(0), expected);
    EXPECT_EQ(model->pendingUndoFiles(), 0u);
    EXPECT_GT(std::filesystem::file_size(lastOldFile()->nativePath()), 24u);
}
