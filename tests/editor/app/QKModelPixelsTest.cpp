/*
 * Drives QKModel's recorded pixel operations (set, copy, draw and clear) through a real undo
 * manager and compares the layer's pixels before a step, after it, and after undo and redo. The
 * fixture builds a document with one patterned layer; paint() records a single step and pixels()
 * reads back what the layer holds, in normal and in big mode. Old and new pixels travel in each
 * message's data, in memory or as temporary files, so many checks look at those keys and at the
 * disk. An interposed unlink logs which thread deletes which path while watchUnlinks is set. Files
 * are deleted in the background, so finishUndoFiles() has to run before a test looks for them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "BigDataFixture.h"
#include "aeris/core/ClassState.h"
#include "aeris/io/File.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"
#include "support/ErrorId.h"

using namespace editor::app;

namespace {

// The threads that unlink what, while a test watches: the program's own unlink calls land
// here before the system's.
std::atomic<bool> watchUnlinks{false};
std::mutex unlinksMutex;
// Guarded by unlinksMutex, as the test's thread and the worker may both append. Paths are kept
// exactly as passed, so they can be compared with nativePath() as strings.
std::vector<std::pair<std::string, std::thread::id>> unlinks;

}  // namespace

extern "C" int unlink(const char* path) noexcept {
    if (watchUnlinks) {
        std::lock_guard lock(unlinksMutex);
        unlinks.emplace_back(path, std::this_thread::get_id());
    }
    // Goes straight to the system call, since a call to unlink here would come back to this
    // function. With flags 0, unlinkat acts as unlink does: -1 and errno on failure, and no
    // removal of directories.
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

namespace {

// A facade whose pixel-file writes fail, as on a full disk.
class FullDiskFacade : public extension::QKExtensionWrapper {
public:
    static std::shared_ptr<FullDiskFacade> make() { return std::shared_ptr<FullDiskFacade>(new FullDiskFacade()); }
    // Reports failure without touching the disk; every other call still reaches the wrapper's own
    // implementation.
    bool bitmapDataToFile(const extension::BitmapDataPtr&, const aeris::Rectangle&, const std::string&) override {
        return false;
    }
};

class PixelOpsTest : public test::BigDataTest {
public:
    void SetUp() override {
        BigDataTest::SetUp();
        model = QKModel::create();
        model->setSize(width, 160);
        model->setupModel();
        layer = QKLayer::createLayerWithSize(width, 160, pattern(width, 160, 7));
        model->layerManager()->insertLayer(layer, 0);
        undo = model->undoManager();
    }

    // The layer's full-resolution pixels; in big mode as its buffer's file holds them
    // once nothing keeps the layer locked.
    std::vector<std::uint32_t> pixels() const {
        if (!model->isBigMode()) return words(*layer->bitmapData());
        // While lingering is on, the layer manager may keep the layer locked in memory, with its
        // buffer's file behind. Switching it off lets that lock go before the read, and the lock
        // count of 0 confirms it; lingering is switched on again afterwards so that the test goes
        // on as before.
        model->layerManager()->setLingerLayer(false);
        EXPECT_EQ(layer->bigDataLockCount(), 0);
        auto bytes = layer->bigDataGetPixels(aeris::Rectangle(0, 0, width, 160));
        model->layerManager()->setLingerLayer(true);
        // Four bytes make one pixel: the 2100 x 160 document gives 1344000 bytes and so 336000
        // words.
        std::vector<std::uint32_t> out(bytes->length() / 4);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint8_t* p = bytes->data() + i * 4;
            // Straight ARGB: compared only with other reads of this kind.
            out[i] = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        }
        return out;
    }

    // Records one copy of a solid bitmap into the rect and adds the group.
    std::shared_ptr<neb::NEBUndoMessage> paint(const aeris::Rectangle& rect, std::uint32_t colour = 0xFF2040A0) {
        // The operation changes the layer as soon as it is called and puts its message into the
        // group; addGroup only enters the finished group into the history.
        auto group = undo->createGroup("paint");
        auto source = std::make_shared<aeris::BitmapData>(200, 160, true, colour);
        model->setSimpleLayerBitmap(layer, source, rect, group);
        undo->addGroup(group);
        return group->get_messageArray().back();
    }

    // Also false when the key holds no file at all, which is how a step kept in memory shows
    // itself.
    static bool fileExists(const aeris::Value& data, const char* key) {
        auto file = data.get(key).asObject<aeris::File>();
        return file && std::filesystem::exists(file->nativePath());
    }

    void everyOperationUndoesAndRedoes();

    int width = 200;
    // Members are destroyed in reverse order, so this scope outlives the locale, the model, the
    // layer and the undo manager declared below it.
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    QKModelPtr model;
    QKLayerPtr layer;
    neb::NEBUndoManagerPtr undo;
};

}  // namespace

// The sides decide, not the area: 30 x 30 keeps its 900 pixels in memory, while 1 x 31 goes to a
// file with only 31. A fractional rect grows to whole pixels: 10.5 to 15.7 is recorded as 10 to
// 16, and 20.7 to 25.9 as 20 to 26, hence {10, 20, 6, 6}.
TEST_F(PixelOpsTest, SmallAreasStayInMemoryLargerOnesGoToFiles) {
    const struct {
        aeris::Rectangle rect;
        bool files;
        aeris::Rectangle recorded;
    } cases[] = {
        {{0, 0, 30, 30}, false, {0, 0, 30, 30}},
        {{0, 0, 31, 30}, true, {0, 0, 31, 30}},
        {{0, 0, 1, 31}, true, {0, 0, 1, 31}},
        {{10.5, 20.7, 5.2, 5.2}, false, {10, 20, 6, 6}},
    };
    for (const auto& c : cases) {
        // Packs both sides into one number for the failure text: 31 x 30 shows as 31030.
        SCOPED_TRACE(c.rect.width * 1000 + c.rect.height);
        auto message = paint(c.rect);
        auto data = message->get_data();
        EXPECT_EQ(data.get("useCache").asBool(), c.files);
        EXPECT_EQ(rectFromValue(data.get("rect")), c.recorded);
        EXPECT_EQ(fileExists(data, "bitmapFileOld"), c.files);
    }
}

// The same document over 2048 pixels wide: big mode, pixels in the layer's buffer.
class BigPixelOpsTest : public PixelOpsTest {
public:
    // GoogleTest constructs the fixture before it calls SetUp, so the document is already built
    // with this width.
    BigPixelOpsTest() { width = 2100; }
};

// Every case starts from the same pattern, because the one before it ends with an undo and an
// empty history. The cases take the fixture as an argument, so the same table serves the normal
// and the big document; in the big one the "whole document" rects cover only the left 200 of 2100
// columns.
void PixelOpsTest::everyOperationUndoesAndRedoes() {
    struct Case {
        const char* what;
        std::function<void(PixelOpsTest&, const neb::NEBUndoGroupPtr&)> record;
    };
    const std::vector<Case> cases = {
        {"set simple",
         [](PixelOpsTest& t, auto g) {
             t.model->setSimpleLayerBitmap(t.layer, std::make_shared<aeris::BitmapData>(200, 160, true, 0x80FF0000),
                                           aeris::Rectangle(20, 30, 50, 40), g);
         }},
        {"set simple, whole document",
         [](PixelOpsTest& t, auto g) {
             t.model->setSimpleLayerBitmap(t.layer, std::make_shared<aeris::BitmapData>(200, 160, true, 0xFF00FF00),
                                           aeris::Rectangle(0, 0, 200, 160), g);
         }},
        {"set simple, whole document, alpha merged",
         [](PixelOpsTest& t, auto g) {
             t.model->setSimpleLayerBitmap(t.layer, std::make_shared<aeris::BitmapData>(200, 160, true, 0x8000FF00),
                                           aeris::Rectangle(0, 0, 200, 160), g, true);
         }},
        {"copy simple",
         [](PixelOpsTest& t, auto g) {
             // The 60 x 60 source is smaller than the 80 x 80 rect, so undo and redo must also be
             // right for an area the source cannot fill.
             t.model->copySimpleLayerBitmap(t.layer, std::make_shared<aeris::BitmapData>(60, 60, true, 0xFF0000FF),
                                            aeris::Rectangle(40, 40, 80, 80), g);
         }},
        {"set with a source drawn alone",
         [](PixelOpsTest& t, auto g) {
             t.model->setLayerBitmap(t.layer, std::make_shared<aeris::BitmapData>(10, 10, true, 0xFFFFFF00),
                                     std::nullopt, "", aeris::Rectangle(0, 0, 35, 20), g);
         }},
        {"copy with a source drawn over",
         [](PixelOpsTest& t, auto g) {
             t.model->copyLayerBitmap(t.layer, std::make_shared<aeris::BitmapData>(100, 100, true, 0x40000000),
                                      aeris::ColorTransform(1, 1, 1, 0.5), "multiply", aeris::Rectangle(5, 5, 12, 12),
                                      g);
         }},
        {"clear", [](PixelOpsTest& t, auto g) { t.model->clearLayerBitmap(t.layer, g); }},
    };
    for (bool fileCache : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fileCache ? " (files)" : " (memory)"));
            // Set before the operation is recorded, since recording is when the old pixels are put
            // aside in memory or in a file.
            model->setUseUndoFileCache(fileCache);
            const auto before = pixels();
            auto group = undo->createGroup(c.what);
            c.record(*this, group);
            const auto done = pixels();
            // An operation that did nothing would pass all the comparisons below, so a visible
            // change is required first.
            EXPECT_NE(done, before);
            undo->addGroup(group);
            EXPECT_EQ(pixels(), done);  // adding performs nothing twice
            undo->undoGroup();
            EXPECT_EQ(pixels(), before);
            undo->redoGroup();
            EXPECT_EQ(pixels(), done);
            // A second undo after the redo shows that the first one did not use up the recorded
            // pixels.
            undo->undoGroup();
            EXPECT_EQ(pixels(), before);
            undo->reset();
        }
    }
}

TEST_F(PixelOpsTest, EveryOperationUndoesAndRedoesInBothModes) { everyOperationUndoesAndRedoes(); }

TEST_F(BigPixelOpsTest, EveryOperationUndoesAndRedoesInBigModeOnTheFullResolutionPixels) {
    // Stops here if this width does not give big mode, as the rest would only repeat the normal
    // run.
    ASSERT_TRUE(model->isBigMode());
    ASSERT_FALSE(layer->bitmapData());  // no view: no display bitmap to mistake for the pixels
    everyOperationUndoesAndRedoes();
}

TEST_F(PixelOpsTest, FileModeWritesTheNewPixelsOnlyAtTheFirstUndoAndDeletesWhatItWrote) {
    auto message = paint(aeris::Rectangle(10, 10, 60, 50));
    // This value shares its contents with the message, so the file that the undo adds later can be
    // seen through it.
    auto data = message->get_data();
    EXPECT_TRUE(data.get("bitmapData").isNull());
    EXPECT_TRUE(data.get("bitmapFileNew").isNull());
    undo->undoGroup();
    ASSERT_TRUE(fileExists(data, "bitmapFileNew"));
    auto newFile = data.get("bitmapFileNew").asObject<aeris::File>();
    undo->redoGroup();
    undo->undoGroup();
    // Compares the File objects, not their paths: the second undo has to reuse the file written by
    // the first instead of writing another.
    EXPECT_EQ(data.get("bitmapFileNew").asObject<aeris::File>(), newFile);
    auto oldPath = data.get("bitmapFileOld").asObject<aeris::File>()->nativePath();
    undo->reset();
    // The files of dropped steps are deleted by a worker, so the checks wait until it is done.
    model->finishUndoFiles();
    EXPECT_FALSE(std::filesystem::exists(oldPath));
    EXPECT_FALSE(std::filesystem::exists(newFile->nativePath()));

    // Never undone: only the old-pixels file existed, and it goes.
    auto second = paint(aeris::Rectangle(0, 0, 40, 40))->get_data();
    auto secondOld = second.get("bitmapFileOld").asObject<aeris::File>()->nativePath();
    undo->reset();
    model->finishUndoFiles();
    EXPECT_FALSE(std::filesystem::exists(secondOld));
}

// The unlink of a pixel file just written waits for its pages to reach the disk: 30-100 ms
// on a busy disk, in the frame of the stroke whose step dropped an old one. The writer's
// worker deletes a dropped step's files, never the main thread.
TEST_F(PixelOpsTest, ADroppedStepsPixelFilesAreDeletedOffTheMainThread) {
    struct Case {
        const char* name;
        std::function<void(PixelOpsTest&)> step;  // adds the group whose files are watched
        std::function<void(PixelOpsTest&)> drop;
    };
    const auto paintStep = [](PixelOpsTest& t) { t.paint(aeris::Rectangle(10, 10, 60, 50)); };
    const Case cases[] = {
        {"an undone step, by the next one",
         [&](PixelOpsTest& t) {
             paintStep(t);
             t.undo->undoGroup();  // writes the new pixels' file too
         },
         [&](PixelOpsTest& t) { paintStep(t); }},
        {"the oldest step, at the history's limit", paintStep,
         [&](PixelOpsTest& t) {
             // With room for one step only, adding the next pushes the watched one out of the
             // history.
             t.undo->set_maxUndos(1);
             paintStep(t);
         }},
        {"a cleared layer's step, by the next one",
         [](PixelOpsTest& t) {
             auto group = t.undo->createGroup("clear");
             t.model->clearLayerBitmap(t.layer, group);
             t.undo->addGroup(group);
             t.undo->undoGroup();
         },
         [&](PixelOpsTest& t) { paintStep(t); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        undo->reset();
        // An earlier case may have left the limit at 1, so it is set again for each case.
        undo->set_maxUndos(20);
        c.step(*this);
        std::vector<std::string> files;
        // The paths are collected before the drop, while the group is still in the stack; after
        // the reset above it is the only one there, undone or not. Keys a step does not use give
        // null and are skipped.
        for (const auto& message : undo->get_groupStack().front()->get_messageArray())
            for (const char* key : {"bitmapFileOld", "bitmapFileNew", "bitmapFile"})
                if (auto file = message->get_data().get(key).asObject<aeris::File>())
                    files.push_back(file->nativePath());
        // With no files listed, the loop at the end would check nothing and the case would pass.
        ASSERT_FALSE(files.empty());
        {
            std::lock_guard lock(unlinksMutex);
            unlinks.clear();
        }
        watchUnlinks = true;
        c.drop(*this);
        // Watching goes on until the worker has finished, otherwise a late delete would miss the
        // log.
        model->finishUndoFiles();
        watchUnlinks = false;
        std::lock_guard lock(unlinksMutex);
        for (const auto& path : files) {
            EXPECT_FALSE(std::filesystem::exists(path)) << path;
            const auto at =
                std::find_if(unlinks.begin(), unlinks.end(), [&](const auto& u) { return u.first == path; });
            ASSERT_NE(at, unlinks.end()) << path;
            // The test body runs on the main thread, so its own id is the one that must not
            // appear.
            EXPECT_NE(at->second, std::this_thread::get_id()) << path << " was deleted on the main thread";
        }
    }
}

// Only a 50 x 40 block holds ink, and the recorded rect is that block, not the 200 x 160 canvas.
// After the undo, pixel (100, 100) has its colour back while (99, 100), just outside the rect, is
// still clear.
TEST_F(PixelOpsTest, ClearingRecordsThePixelsBoundsAndATransparentAreaComesBackTransparent) {
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 200, 160), 0);
    layer->bitmapData()->fillRect(aeris::Rectangle(100, 100, 50, 40), 0xFF336699);
    auto group = undo->createGroup("clear");
    model->clearLayerBitmap(layer, group);
    undo->addGroup(group);
    EXPECT_EQ(rectFromValue(group->get_messageArray().at(0)->get_data().get("rect")),
              aeris::Rectangle(100, 100, 50, 40));
    undo->undoGroup();
    EXPECT_EQ(layer->bitmapData()->getPixel32(100, 100), 0xFF336699u);
    EXPECT_EQ(layer->bitmapData()->getPixel32(99, 100), 0u);

    // Painting over a fully transparent area and undoing makes it transparent again.
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 200, 160), 0);
    // The fill above went past the undo manager, so the recorded clear no longer fits the layer
    // and is dropped.
    undo->reset();
    paint(aeris::Rectangle(0, 0, 64, 64));
    undo->undoGroup();
    EXPECT_EQ(pixels(), std::vector<std::uint32_t>(200 * 160, 0u));
}

// A step whose old pixels cannot go to their file (a full temporary folder) is kept: the
// layer changes, the group is recorded (so the document is changed and Done asks to save),
// the window says why it cannot be undone, and an undo refuses with that reason and leaves
// the pixels as the step left them.
TEST_F(PixelOpsTest, AStepWhoseUndoDataCannotBeWrittenIsKeptAndSaysItCannotBeUndone) {
    std::vector<std::string> alerts;
    neb::NEBInterfaceHooks::alert = [&](neb::NEBInterfaceHooks::AlertKind, const neb::NEBObjectPtr&, const std::string&,
                                        const std::string& mainText, const std::string& subText, const std::string&,
                                        const std::string&, const std::string&,
                                        const std::shared_ptr<neb::NEBStateMessage>&) {
        alerts.push_back(mainText + " | " + subText);
    };
    const auto black = std::make_shared<aeris::BitmapData>(200, 160, true, 0xFF000000);
    // Each rect has sides over 30 pixels, so its old pixels have to go to a file, which is the
    // write that fails here.
    const struct {
        const char* what;
        std::function<void(const neb::NEBUndoGroupPtr&)> step;
    } steps[] = {
        {"set",
         [&](const auto& group) {
             model->setSimpleLayerBitmap(layer, black, aeris::Rectangle(0, 0, 100, 100), group);
         }},
        {"copy",
         [&](const auto& group) {
             model->copySimpleLayerBitmap(layer, black, aeris::Rectangle(10, 10, 90, 90), group);
         }},
        {"draw",
         [&](const auto& group) {
             model->copyLayerBitmap(layer, black, std::nullopt, "normal", aeris::Rectangle(0, 0, 120, 80), group,
                                    false);
         }},
        {"clear", [&](const auto& group) { model->clearLayerBitmap(layer, group); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // The step of the previous case could not be undone and is still in the layer, so the
        // pattern is drawn afresh.
        layer->bitmapData()->copyPixels(pattern(width, 160, 7), aeris::Rectangle(0, 0, width, 160), aeris::Point(0, 0));
        const auto before = pixels();
        alerts.clear();
        {
            // The full disk lasts only while the step is recorded. The undo further down runs with
            // the usual facade and must still refuse, because the old pixels were never kept.
            extension::QKExtensionWrapper::InstanceScope full(FullDiskFacade::make());
            auto group = undo->createGroup("paint");
            s.step(group);
            undo->addGroup(group);
            EXPECT_EQ(group->get_messageArray().size(), 1u);
        }
        const auto done = pixels();
        EXPECT_NE(done, before) << "the step was dropped";
        // Asserted, not expected, because the next check reads the first entry.
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0],
                  "Undo Not Possible | The pixels before the last change could not be saved (the device may be full). "
                  "The change stays, but it cannot be undone.");
        EXPECT_FALSE(undo->isSaveState()) << "the document counts as changed";
        // Caught by hand because the error's text is checked as well as its type.
        try {
            undo->undoGroup();
            ADD_FAILURE() << "the undo went ahead without its pixels";
        } catch (const aeris::IOError& error) {
            EXPECT_STREQ(
                error.what(),
                "The pixels before this step could not be saved to the temporary folder: it cannot be undone.");
        }
        EXPECT_EQ(pixels(), done);
    }
    neb::NEBInterfaceHooks::alert = nullptr;
}

TEST_F(PixelOpsTest, AnUnreadableUndoFileStopsTheStepBeforeTheLayerChanges) {
    auto message = paint(aeris::Rectangle(0, 0, 80, 80));
    const auto done = pixels();
    // Takes the old pixels' file away behind the model's back. The undo has to find that out
    // before it writes to the layer, so the pixels stay as painted.
    std::filesystem::remove(message->get_data().get("bitmapFileOld").asObject<aeris::File>()->nativePath());
    EXPECT_THROW(undo->undoGroup(), aeris::IOError);
    EXPECT_EQ(pixels(), done);
}

TEST_F(PixelOpsTest, OnlyTheModelsOwnSelectorsAreHandled) {
    auto group = undo->createGroup("other");
    // The message is addressed to the model but carries a selector that is not one of its pixel
    // operations, so both handlers must answer false and leave the layer alone.
    auto other = group->createMessage("insertLayer", model);
    const auto before = pixels();
    EXPECT_FALSE(model->undoMessage(other));
    EXPECT_FALSE(model->undoDelete(other, true));
    EXPECT_EQ(pixels(), before);
}

// With nothing selected the canvas is scaled by the preview: 3000 x 2000 at 0.5 gives 1500 x 1000.
// With a selection the rect is the selection's bounds.
TEST_F(PixelOpsTest, WorkingRectIsTheSelectionOrTheScaledCanvas) {
    model->setSize(3000, 2000);
    model->setBigPreviewScale(0.5);
    model->setupWorkingRect();
    EXPECT_EQ(model->workingRect(), aeris::Rectangle(0, 0, 1500, 1000));

    model->setSize(200, 160);
    model->setupModel();
    auto mask = model->selection()->bitmapData();
    mask->fillRect(aeris::Rectangle(12, 14, 30, 20), 0xFFFFFFFF);
    // The mask was painted directly, so the selection is updated before the working rect is taken
    // from it.
    model->selection()->update();
    model->setupWorkingRect();
    EXPECT_EQ(model->workingRect(), aeris::Rectangle(12, 14, 30, 20));
}
