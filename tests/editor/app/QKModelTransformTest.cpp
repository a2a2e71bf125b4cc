#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>

#include "BigDataFixture.h"
#include "aeris/core/ClassState.h"
#include "aeris/io/File.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBUndoMessage.h"
#include "neb/resource/NEBLocale.h"

using namespace editor::app;

namespace {

using Words = std::vector<std::uint32_t>;

// A document of two patterned layers, with an editor view of 400 x 300 at zoom 1.
class TransformTest : public test::BigDataTest {
public:
    void SetUp() override {
        BigDataTest::SetUp();
        neb::NEBInterfaceHooks::alert = [this](neb::NEBInterfaceHooks::AlertKind, const neb::NEBObjectPtr&,
                                               const std::string& id, const std::string& mainText, const std::string&,
                                               const std::string&, const std::string&, const std::string&,
                                               const std::shared_ptr<neb::NEBStateMessage>&) {
            alerts.push_back(mainText);
            alertIds.push_back(id);
        };
    }
    void TearDown() override {
        if (model) model->releaseModel();
        neb::NEBInterfaceHooks::alert = nullptr;
        BigDataTest::TearDown();
    }

    void open(int width, int height) {
        model = QKModel::create();
        model->setSize(width, height);
        model->setupModel();
        view = std::make_shared<QKEditorViewState>();
        view->width = 400;
        view->height = 300;
        model->setEditorView(view);
        for (unsigned seed : {3u, 4u}) {
            model->layerManager()->insertLayer(
                QKLayer::createLayerWithSize(width, height, pattern(width, height, seed)),
                static_cast<int>(model->layerList().size()));
        }
        undo = model->undoManager();
    }

    // A layer's full-resolution pixels (premultiplied words), also in big mode.
    Words pixels(int index) const {
        const auto& layer = model->layerList().at(static_cast<std::size_t>(index));
        auto bitmap = layer->lockBigBitmapData();
        Words out = words(*bitmap);
        layer->unlockBigBitmapData(false);
        return out;
    }
    std::vector<Words> allPixels() const { return {pixels(0), pixels(1)}; }

    void step(const char* title, const std::function<void(const neb::NEBUndoGroupPtr&)>& record) {
        auto group = undo->createGroup(title);
        record(group);
        undo->addGroup(group);
    }

    std::size_t tempFiles() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
            if (entry.is_regular_file()) ++count;
        return count;
    }

    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    QKModelPtr model;
    std::shared_ptr<QKEditorViewState> view;
    neb::NEBUndoManagerPtr undo;
    std::vector<std::string> alerts, alertIds;
};

// Writes the pixel words as raw 4-byte pixels, lets the imaging library transpose or crop
// them, and reads its results back: the library moves whole pixels and fills with zero
// beyond the image, which is what a document step must do to premultiplied words.
struct Oracle {
    struct Op {
        std::string name;
        std::string python;  // an expression of the image `im`
    };
    static std::vector<Words> run(const std::filesystem::path& dir, const Words& input, int width, int height,
                                  const std::vector<Op>& ops) {
        {
            std::ofstream out(dir / "in.raw", std::ios::binary);
            out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * 4));
        }
        std::ofstream script(dir / "oracle.py");
        script << "import sys\nfrom PIL import Image\n"
               << "im = Image.frombytes('RGBA', (" << width << ", " << height << "), open(sys.argv[1] + '/in.raw', "
               << "'rb').read())\n";
        for (std::size_t i = 0; i < ops.size(); ++i)
            script << "open(sys.argv[1] + '/out" << i << ".raw', 'wb').write((" << ops[i].python << ").tobytes())\n";
        script.close();
        const std::string command = "/usr/bin/python3 " + (dir / "oracle.py").string() + " " + dir.string();
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::vector<Words> results;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            // In one read: a big layer's words a byte at a time took seconds.
            const auto name = dir / ("out" + std::to_string(i) + ".raw");
            Words w(std::filesystem::file_size(name) / 4);
            std::ifstream(name, std::ios::binary)
                .read(reinterpret_cast<char*>(w.data()), static_cast<std::streamsize>(w.size() * 4));
            results.push_back(std::move(w));
        }
        return results;
    }
};

// A disk that fills up: the n-th pixel file (1-based) and every later one cannot be written.
class FillingDiskFacade : public extension::QKExtensionWrapper {
public:
    static std::shared_ptr<FillingDiskFacade> make(int failFrom) {
        auto f = std::shared_ptr<FillingDiskFacade>(new FillingDiskFacade());
        f->failFrom = failFrom;
        return f;
    }
    bool bitmapDataToFile(const extension::BitmapDataPtr& b, const aeris::Rectangle& r, const std::string& p) override {
        return ++written < failFrom && extension::QKExtensionWrapper::bitmapDataToFile(b, r, p);
    }
    int failFrom = 0;
    int written = 0;
};

struct StepCase {
    const char* what;
    std::function<void(QKModel&, const neb::NEBUndoGroupPtr&)> record;
    std::string oracle;
    int width;
    int height;
};

}  // namespace

// Every step on small patterned layers (odd sides, one-pixel sides, sides across the turn's
// blocks and tiles), in normal and in big mode, against the imaging library; undo gives
// back every word, redo the step's result.
TEST_F(TransformTest, StepsMatchTheImagingLibraryAndUndoExactly) {
    const auto transform = [](const char* kind) {
        return [kind](QKModel& m, const neb::NEBUndoGroupPtr& g) { m.transformImage(kind, g); };
    };
    const auto crop = [](double x, double y, double w, double h) {
        return [=](QKModel& m, const neb::NEBUndoGroupPtr& g) { EXPECT_TRUE(m.crop({x, y, w, h}, false, g)); };
    };
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{7, 5}, {1, 9}, {69, 66}, {2050, 3}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::vector<StepCase> cases = {
            {"Rotate90CW", transform("Rotate90CW"), "im.transpose(Image.ROTATE_270)", h, w},
            {"Rotate90CCW", transform("Rotate90CCW"), "im.transpose(Image.ROTATE_90)", h, w},
            {"Rotate180", transform("Rotate180"), "im.transpose(Image.ROTATE_180)", w, h},
            {"FlipHorizontal", transform("FlipHorizontal"), "im.transpose(Image.FLIP_LEFT_RIGHT)", w, h},
            {"FlipVertical", transform("FlipVertical"), "im.transpose(Image.FLIP_TOP_BOTTOM)", w, h},
            {"no such kind", transform("Rotate45"), "im", w, h},
            {"crop inside", crop(2, 1, 4, 2), "im.crop((2, 1, 6, 3))", 4, 2},
            {"crop beyond every side", crop(-2, -1, w + 5, h + 3),
             "im.crop((-2, -1, " + std::to_string(w + 3) + ", " + std::to_string(h + 2) + "))", w + 5, h + 3},
            {"crop over a corner", crop(w - 2, h - 2, 5, 4),
             "im.crop((" + std::to_string(w - 2) + ", " + std::to_string(h - 2) + ", " + std::to_string(w + 3) + ", " +
                 std::to_string(h + 2) + "))",
             5, 4},
            {"crop to 2049 wide", crop(0, 0, 2049, h), "im.crop((0, 0, 2049, " + std::to_string(h) + "))", 2049, h},
        };
        open(w, h);
        const auto before = allPixels();
        std::vector<Oracle::Op> ops;
        for (const auto& c : cases) ops.push_back({c.what, c.oracle});
        std::vector<std::vector<Words>> expected(2);
        for (int layer = 0; layer < 2; ++layer) expected[layer] = Oracle::run(dir_.path(), before[layer], w, h, ops);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            step("step", [&](const neb::NEBUndoGroupPtr& g) { cases[i].record(*model, g); });
            EXPECT_EQ(model->width(), cases[i].width);
            EXPECT_EQ(model->height(), cases[i].height);
            EXPECT_EQ(model->isBigMode(), cases[i].width > 2048 || cases[i].height > 2048);
            EXPECT_EQ(model->selection()->bitmapData()->width(), cases[i].width);
            for (int layer = 0; layer < 2; ++layer) EXPECT_EQ(pixels(layer), expected[layer][i]) << "layer " << layer;
            undo->undoGroup();
            EXPECT_EQ(model->width(), w);
            EXPECT_EQ(model->height(), h);
            EXPECT_EQ(model->selection()->bitmapData()->width(), w);
            EXPECT_EQ(allPixels(), before);
            undo->redoGroup();
            for (int layer = 0; layer < 2; ++layer) EXPECT_EQ(pixels(layer), expected[layer][i]) << "redo " << layer;
            undo->undoGroup();
            EXPECT_EQ(allPixels(), before);
        }
        model->releaseModel();
        model.reset();
    }
}

// A big square document's turns and mirrors: a layer only in its file and the layer
// lingering in memory (written back first) are moved in their files, and both come out
// as the imaging library's, a layer with ink in one corner with its bounds moved along;
// undo gives back every word.
TEST_F(TransformTest, BigLayersTurnInTheirFilesAsTheImagingLibraryTurnsThem) {
    constexpr int kSide = 2049;
    open(kSide, kSide);
    ASSERT_TRUE(model->isBigMode());
    const auto& layers = model->layerList();
    {
        auto bitmap = layers.at(1)->lockBigBitmapData();
        bitmap->fillRect(aeris::Rectangle(0, 300, kSide, kSide - 300), 0);
        bitmap->fillRect(aeris::Rectangle(500, 0, kSide - 500, 300), 0);
        layers.at(1)->unlockBigBitmapData(true);
    }
    // Layer 0 is read last, so it lingers; layer 1 is left in its file.
    const auto read = [&] {
        Words second = pixels(1);
        return std::vector<Words>{pixels(0), std::move(second)};
    };
    const auto boundsOf = [](const Words& w) {
        int x0 = kSide, y0 = kSide, x1 = 0, y1 = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (w[std::size_t(y) * kSide + std::size_t(x)] != 0)
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        return aeris::Rectangle(x0, y0, x1 - x0, y1 - y0);
    };
    const std::vector<std::pair<const char*, Oracle::Op>> cases = {
        {"Rotate90CW", {"right", "im.transpose(Image.ROTATE_270)"}},
        {"Rotate90CCW", {"left", "im.transpose(Image.ROTATE_90)"}},
        {"Rotate180", {"half", "im.transpose(Image.ROTATE_180)"}},
        {"FlipHorizontal", {"left-right", "im.transpose(Image.FLIP_LEFT_RIGHT)"}},
        {"FlipVertical", {"top-bottom", "im.transpose(Image.FLIP_TOP_BOTTOM)"}},
    };
    const auto before = read();
    std::vector<Oracle::Op> ops;
    for (const auto& c : cases) ops.push_back(c.second);
    std::vector<std::vector<Words>> expected(2);
    for (int layer = 0; layer < 2; ++layer)
        expected[layer] = Oracle::run(dir_.path(), before[layer], kSide, kSide, ops);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        ASSERT_EQ(model->layerManager()->lingering(), layers.at(0).get());
        layers.at(0)->lockBigBitmapData();
        layers.at(0)->unlockBigBitmapData(true);  // lingering with changes to write back
        step("step", [&](const neb::NEBUndoGroupPtr& g) { model->transformImage(cases[i].first, g); });
        EXPECT_EQ(layers.at(1)->getBigDataColorBounds(), boundsOf(expected[1][i]));
        const auto after = read();
        for (int layer = 0; layer < 2; ++layer) EXPECT_TRUE(after[layer] == expected[layer][i]) << "layer " << layer;
        undo->undoGroup();
        EXPECT_TRUE(read() == before);
    }
}

TEST_F(TransformTest, ResampleTakesTheRectanglesSizeOnly) {
    open(30, 20);
    const auto before = allPixels();
    step("resample", [&](auto g) { EXPECT_TRUE(model->crop({5, 5, 15, 10}, true, g)); });
    EXPECT_EQ(model->width(), 15);
    EXPECT_EQ(model->height(), 10);
    EXPECT_EQ(pixels(0).size(), 150u);
    undo->undoGroup();
    EXPECT_EQ(allPixels(), before);

    // A fractional width: the document takes its whole part, the step keeps the number.
    auto group = undo->createGroup("resample");
    EXPECT_TRUE(model->crop({0, 0, 10.9, 10}, true, group));
    undo->addGroup(group);
    EXPECT_EQ(model->width(), 10);
    auto crop = group->get_messageArray().back();
    for (const auto& message : group->get_messageArray())
        if (message->get_selector() == "crop") crop = message;
    EXPECT_DOUBLE_EQ(crop->get_data().get("newwidth").asNumber(), 10.9);
    undo->undoGroup();
    EXPECT_EQ(model->width(), 30);
    undo->redoGroup();
    EXPECT_EQ(model->width(), 10);
    EXPECT_EQ(pixels(1).size(), 100u);
}

TEST_F(TransformTest, CropKeepsTwoFilesPerLayerUntilItsStepIsDropped) {
    open(40, 40);
    const std::size_t start = tempFiles();
    step("crop", [&](auto g) { model->crop({0, 0, 35, 35}, false, g); });
    EXPECT_EQ(tempFiles(), start + 4);
    undo->undoGroup();
    undo->redoGroup();
    EXPECT_EQ(tempFiles(), start + 4);
    undo->reset();
    EXPECT_EQ(tempFiles(), start);

    // Dropped from the redo tail as well.
    step("crop", [&](auto g) { model->crop({0, 0, 30, 30}, false, g); });
    undo->undoGroup();
    step("flip", [&](auto g) { model->transformImage("FlipVertical", g); });
    EXPECT_EQ(tempFiles(), start);
}

TEST_F(TransformTest, TheViewIsCentredAfterCropAndSizeChangingRotation) {
    open(8, 8);
    view->scrollOffset = aeris::Point(3, 4);
    int sizeChanges = 0;
    model->onModelSizeChanged = [&] { ++sizeChanges; };
    step("rotate", [&](auto g) { model->transformImage("Rotate90CW", g); });
    EXPECT_EQ(view->scrollOffset, aeris::Point(3, 4)) << "a square keeps its size";
    EXPECT_EQ(sizeChanges, 0);

    view->zoomFactor = 2;
    step("crop", [&](auto g) { model->crop({0, 0, 7, 5}, false, g); });
    // x = floor((400 - 7 * 2) / 2), y = floor((300 - 50 - 5 * 2) / 2) + 50
    EXPECT_EQ(view->scrollOffset, aeris::Point(193, 170));
    step("rotate", [&](auto g) { model->transformImage("Rotate90CCW", g); });
    // x = floor((400 - 5 * 2) / 2), y = floor((300 - 7 * 2) / 2)
    EXPECT_EQ(view->scrollOffset, aeris::Point(195, 143));
    EXPECT_EQ(sizeChanges, 2);
}

TEST_F(TransformTest, RefusedSizesChangeNoLayer) {
    open(6, 4);
    const auto before = allPixels();
    QKModel::setMaxPixelCountForTesting(1000);  // two layers: at most 500 pixels each
    for (const aeris::Rectangle& rect : {aeris::Rectangle(0, 0, 4097, 1), aeris::Rectangle(0, 0, 0, 4),
                                         aeris::Rectangle(0, 0, 6, 0.5), aeris::Rectangle(0, 0, 30, 17)}) {
        SCOPED_TRACE(rect.width);
        for (bool resize : {false, true}) {
            auto group = undo->createGroup("crop");
            EXPECT_FALSE(model->crop(rect, resize, group));
            EXPECT_TRUE(group->get_messageArray().empty());
        }
    }
    EXPECT_EQ(alerts.size(), 8u);
    EXPECT_EQ(alerts.back(), "Size Not Possible");
    EXPECT_EQ(allPixels(), before);
    EXPECT_EQ(model->width(), 6);
    EXPECT_TRUE(model->crop({0, 0, 25, 20}, true, undo->createGroup("fits")));

    EXPECT_EQ(model->maxWidth(), 25) << "1000 / (2 layers x 20)";
    EXPECT_EQ(model->maxHeight(10), 50);
    QKModel::setMaxPixelCountForTesting(0);
    EXPECT_EQ(model->maxWidth(), QKModel::PIXEL_LIMIT_PER_AXIS);
}

TEST_F(TransformTest, ResizeDocumentIsOneStepOnTheNextTurn) {
    open(20, 10);
    model->resizeDocument(aeris::Point(10, 5));
    EXPECT_EQ(model->width(), 20) << "deferred";
    loop_->runUntilIdle();
    EXPECT_EQ(model->width(), 10);
    EXPECT_EQ(model->height(), 5);
    EXPECT_EQ(undo->get_groupStack().size(), 1u);
    EXPECT_EQ(undo->get_groupStack().back()->get_uiString(), "Resize Document");

    model->resizeDocument(aeris::Point(5000, 5));
    loop_->runUntilIdle();
    EXPECT_EQ(model->width(), 10);
    EXPECT_EQ(undo->get_groupStack().size(), 1u);
    EXPECT_EQ(alerts.size(), 1u);

    // A document closed before the turn comes is left alone.
    model->resizeDocument(aeris::Point(8, 4));
    model->releaseModel();
    model.reset();
    loop_->runUntilIdle();
}

TEST_F(TransformTest, QuickRotateAndFlipGiveOneOfEach) {
    open(7, 5);
    const auto before = allPixels();
    model->transformDocument("Rotate90CW");
    model->transformDocument("FlipHorizontal");
    EXPECT_EQ(model->width(), 7) << "deferred";
    loop_->runUntilIdle();
    ASSERT_EQ(undo->get_groupStack().size(), 2u);
    EXPECT_EQ(undo->get_groupStack()[0]->get_uiString(), "Rotate");
    EXPECT_EQ(model->width(), 5);
    EXPECT_EQ(model->height(), 7);
    // Old pixel (x, y): turned to (4 - y, x), then flipped to (y, x).
    const auto layer0 = pixels(0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(layer0[static_cast<std::size_t>(x * 5 + y)], before[0][static_cast<std::size_t>(y * 7 + x)]);
    undo->undoGroup();
    undo->undoGroup();
    EXPECT_EQ(allPixels(), before);
}

TEST_F(TransformTest, AnEmptyLayerCropsAndComesBack) {
    open(6, 4);
    auto empty = QKLayer::createLayerWithSize(6, 4);
    model->layerManager()->insertLayer(empty, 2);
    step("crop", [&](auto g) { EXPECT_TRUE(model->crop({-1, 0, 8, 4}, false, g)); });
    EXPECT_EQ(empty->bitmapData()->width(), 8);
    undo->undoGroup();
    EXPECT_EQ(empty->bitmapData()->width(), 6);
    EXPECT_EQ(words(*empty->bitmapData()), Words(24, 0));
    undo->redoGroup();
    EXPECT_EQ(words(*empty->bitmapData()), Words(32, 0));
}

// A crop whose pixel files cannot be written, from any of its four writes on, is kept: the
// layers are cropped as a crop with room crops them, the window says once that it cannot
// be undone, the step is recorded (so Done asks to save), no file of it stays behind, and
// its undo refuses with that reason and leaves the layers as the crop left them.
TEST_F(TransformTest, ACropWithoutRoomForItsFilesIsKeptAndSaysItCannotBeUndone) {
    const auto reopen = [&] {
        if (model) model->releaseModel();
        open(6, 4);
        model->selection()->bitmapData()->fillRect(aeris::Rectangle(1, 1, 2, 2), 0xFFFFFFFF);
        model->selection()->update();
    };
    reopen();
    step("crop", [&](auto g) { EXPECT_TRUE(model->crop({1, 1, 3, 2}, false, g)); });
    const auto cropped = allPixels();
    for (int failFrom : {1, 2, 3, 4}) {
        SCOPED_TRACE(failFrom);
        reopen();
        const std::size_t files = tempFiles();
        alerts.clear();
        {
            extension::QKExtensionWrapper::InstanceScope full(FillingDiskFacade::make(failFrom));
            step("crop", [&](auto g) { EXPECT_TRUE(model->crop({1, 1, 3, 2}, false, g)); });
        }
        EXPECT_EQ(model->width(), 3);
        EXPECT_EQ(allPixels(), cropped) << "the crop was dropped";
        EXPECT_EQ(alerts, std::vector<std::string>{"Undo Not Possible"});
        EXPECT_EQ(tempFiles(), files) << "a file of the step stayed";
        EXPECT_FALSE(undo->isSaveState()) << "the document counts as changed";
        try {
            undo->undoGroup();
            ADD_FAILURE() << "the undo went ahead without its pixels";
        } catch (const aeris::IOError& error) {
            EXPECT_STREQ(
                error.what(),
                "The pixels before this step could not be saved to the temporary folder: it cannot be undone.");
        }
        EXPECT_EQ(model->width(), 3);
        EXPECT_EQ(allPixels(), cropped);
    }
}

namespace {

// Counts the whole-layer pixel files written, and fails the `failAt`-th write of words into
// a layer's file (0: none), as a disk that fills up mid-way would.
class WordWriteFacade : public extension::QKDeviceExtensionWrapper {
public:
    static std::shared_ptr<WordWriteFacade> make(int failAt) {
        auto f = std::shared_ptr<WordWriteFacade>(new WordWriteFacade());
        f->failAt = failAt;
        return f;
    }
    bool bitmapDataToFile(const extension::BitmapDataPtr& b, const aeris::Rectangle& r, const std::string& p) override {
        ++pixelFiles;
        return extension::QKDeviceExtensionWrapper::bitmapDataToFile(b, r, p);
    }
    bool bitmapFileWriteWords(const std::string& path, const std::uint32_t* words, std::uint32_t width,
                              std::uint32_t height, std::uint32_t x, std::uint32_t y) override {
        if (++wordWrites == failAt) return false;
        return extension::QKDeviceExtensionWrapper::bitmapFileWriteWords(path, words, width, height, x, y);
    }
    FileWordsResampler bitmapFileWordsResamplerOf(const std::string& path) override {
        ++fileReaders;
        auto read = extension::QKDeviceExtensionWrapper::bitmapFileWordsResamplerOf(path);
        if (!read) return read;
        // A layer's file that goes bad (cut short, or taken by a cleaner) as it is read.
        return [this, read](std::uint32_t* words, std::uint32_t width, std::uint32_t height,
                            const aeris::Rectangle& fileRect, const aeris::Rectangle& targetRect) {
            if (++wordReads == failReadAt) return false;
            return read(words, width, height, fileRect, targetRect);
        };
    }
    int failAt = 0;
    int failReadAt = 0;
    std::atomic<int> wordReads{0};
    std::atomic<int> wordWrites{0};
    std::atomic<int> pixelFiles{0};
    std::atomic<int> fileReaders{0};

private:
    WordWriteFacade() = default;
};

}  // namespace

// Image Size on a big document, its layers only in their files: each layer comes out as the
// smoothed draw of the whole layer in memory gives it, word for word, at any scale, smaller
// or larger, no pixel file of the old layers
// is written (their files are the undo), undo gives back every word and redo the result.
TEST_F(TransformTest, BigImageSizeResamplesFromTheFilesAsTheWholeDrawDoes) {
    constexpr int kW = 2304, kH = 2120;
    open(kW, kH);
    ASSERT_TRUE(model->isBigMode());
    {
        // A layer with ink in one corner only: bands beyond it are read as clear.
        auto bitmap = model->layerList().at(1)->lockBigBitmapData();
        bitmap->fillRect(aeris::Rectangle(0, 700, kW, kH - 700), 0);
        bitmap->fillRect(aeris::Rectangle(900, 0, kW - 900, 700), 0);
        model->layerList().at(1)->unlockBigBitmapData(true);
    }
    model->layerManager()->lingeringLayer(nullptr);
    const auto before = allPixels();
    model->layerManager()->lingeringLayer(nullptr);
    const auto drawn = [&](const Words& words, double width, double height) {
        auto source = std::make_shared<aeris::BitmapData>(kW, kH, true, 0u);
        std::copy(words.begin(), words.end(), source->row(0));
        source->markChanged();
        aeris::BitmapData target(int(width), int(height), true, 0u);
        // A clip to the whole target keeps the draw in one piece, not in the banded loops the
        // resample shares.
        target.draw(source, aeris::Matrix(width / kW, 0, 0, height / kH, 0, 0), std::nullopt, "",
                    aeris::Rectangle(0, 0, int(width), int(height)), true);
        return lumora::test::wordsOf(target);
    };
    struct Case {
        const char* what;
        double width, height;
    };
    const std::vector<Case> cases = {
        {"half, out of big mode", kW / 2.0, kH / 2.0},
        {"a quarter", kW / 4.0, kH / 4.0},
        {"a little smaller, still big", 2100, 2049},
        {"to a thumbnail", 10, 12},
        {"to a single row", 3, 1},
        {"to a single column", 1, 2000},
        {"to one pixel", 1, 1},
        {"a fractional width", 1000.5, 700},
        // The layer's top and bottom edges fall where the whole draw puts them, however
        // close to the old height the new one is.
        {"narrower, a few rows shorter", 1500, 2111},
        {"just out of big mode", 2047, 2047},
        {"a fractional height", 2304, 2117.5},
        // Rows past the first band sample where the whole draw samples, however little the
        // height changes.
        {"half a row shorter", 2304, 2119.5},
        {"halved across only", 1152, 2120},
        {"three quarters", 1728, 1590},
        {"enlarged", 2400, 2210.5},
        {"enlarged across, a third down", 2600, 700},
        {"enlarged to the largest side, down only", 2304, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto facade = WordWriteFacade::make(0);
        Words after0, after1;
        {
            extension::QKExtensionWrapper::InstanceScope counting(facade);
            step("resample", [&](auto g) { EXPECT_TRUE(model->crop({0, 0, c.width, c.height}, true, g)); });
            ASSERT_EQ(model->width(), int(c.width));
            ASSERT_EQ(model->height(), int(c.height));
            EXPECT_EQ(model->isBigMode(), c.width > 2048 || c.height > 2048);
            EXPECT_EQ(facade->pixelFiles, 0) << "the old layers were written again for the undo";
            if (model->isBigMode()) EXPECT_GT(facade->wordWrites, 0) << "the new layers are not in files";
            after0 = pixels(0);
            after1 = pixels(1);
        }
        for (int layer = 0; layer < 2; ++layer) {
            const Words expected = drawn(before[layer], c.width, c.height);
            const Words& got = layer == 0 ? after0 : after1;
            EXPECT_TRUE(got == expected) << "layer " << layer;
        }
        undo->undoGroup();
        EXPECT_EQ(model->width(), kW);
        EXPECT_EQ(model->height(), kH);
        EXPECT_TRUE(allPixels() == before);
        undo->redoGroup();
        EXPECT_EQ(model->width(), int(c.width));
        EXPECT_TRUE(pixels(0) == after0);
        EXPECT_TRUE(pixels(1) == after1);
        undo->undoGroup();
        EXPECT_TRUE(allPixels() == before);
    }
    // Dropping the steps leaves no file of theirs behind.
    const std::size_t kept = tempFiles();
    undo->reset();
    EXPECT_LE(tempFiles(), kept);
}

// A write of the resampled layers (a result still big, smaller or larger) that fails, at the
// first band, mid-way or at the last, or a read of the old layers' files that fails so (a
// result out of big mode too), leaves the document as it was: size, every word, no file of
// the step, and the window says why the size did not change: the write, or the read.
TEST_F(TransformTest, AFailedWriteOfABigImageSizeKeepsTheOldLayersAndSaysSo) {
    constexpr int kW = 2304, kH = 2100;
    const struct {
        const char* what;
        int width, height;
    } sizes[] = {{"smaller", 2100, 2049}, {"larger", 2500, 2200}, {"out of big mode", 2000, 1500}};
    open(kW, kH);
    ASSERT_TRUE(model->isBigMode());
    model->layerManager()->lingeringLayer(nullptr);
    const auto before = allPixels();
    model->layerManager()->lingeringLayer(nullptr);
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.what);
        int writes = 0, reads = 0;
        {
            auto counting = WordWriteFacade::make(0);
            extension::QKExtensionWrapper::InstanceScope scope(counting);
            step("resample", [&](auto g) {
                EXPECT_TRUE(model->crop({0, 0, double(size.width), double(size.height)}, true, g));
            });
            writes = counting->wordWrites;
            reads = counting->wordReads;
            undo->undoGroup();
            undo->reset();
        }
        // The first two writes ask whether the new files take words at all (a no sends the
        // resample through memory); the bands' writes follow. A result out of big mode is
        // drawn into memory and writes none.
        const bool staysBig = size.width > QKModel::BIG_MODE_DIMENSION || size.height > QKModel::BIG_MODE_DIMENSION;
        if (staysBig)
            ASSERT_GT(writes, 4);
        else
            EXPECT_EQ(writes, 0) << "a result held in memory was written to a file";
        ASSERT_GT(reads, 2);
        struct Case {
            int failWriteAt, failReadAt;
            const char* said;
        };
        std::vector<Case> cases = {
            {0, 1, "resampleReadFailed"}, {0, reads / 2 + 1, "resampleReadFailed"}, {0, reads, "resampleReadFailed"}};
        if (staysBig)
            cases.insert(cases.end(), {{3, 0, "resampleWriteFailed"},
                                       {writes / 2 + 1, 0, "resampleWriteFailed"},
                                       {writes, 0, "resampleWriteFailed"}});
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "write " << c.failWriteAt << ", read " << c.failReadAt);
            model->layerManager()->lingeringLayer(nullptr);
            const std::size_t files = tempFiles();
            alerts.clear();
            alertIds.clear();
            {
                auto failing = WordWriteFacade::make(c.failWriteAt);
                failing->failReadAt = c.failReadAt;
                extension::QKExtensionWrapper::InstanceScope full(failing);
                auto group = undo->createGroup("resample");
                EXPECT_FALSE(model->crop({0, 0, double(size.width), double(size.height)}, true, group));
            }
            EXPECT_EQ(alerts, std::vector<std::string>{"Size Not Changed"});
            EXPECT_EQ(alertIds, std::vector<std::string>{c.said});
            EXPECT_EQ(model->width(), kW);
            EXPECT_EQ(model->height(), kH);
            EXPECT_TRUE(model->isBigMode());
            EXPECT_EQ(tempFiles(), files) << "a file of the step stayed";
            EXPECT_TRUE(allPixels() == before);
            EXPECT_FALSE(undo->canUndo());
        }
    }
}

namespace {

// The thread, and the threads it starts, on one core of those it may use: the work a
// step shares over the cores comes in other pieces then.
class OnOneCore {
public:
    OnOneCore() {
        CPU_ZERO(&old_);
        if (::sched_getaffinity(0, sizeof old_, &old_) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &one);
                break;
            }
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OnOneCore() {
        if (pinned_) ::sched_setaffinity(0, sizeof old_, &old_);
    }
    OnOneCore(const OnOneCore&) = delete;
    OnOneCore& operator=(const OnOneCore&) = delete;

private:
    cpu_set_t old_;
    bool pinned_ = false;
};

// The turn Apply Crop gives a big document for a straighten of `degrees`: about its centre.
aeris::Matrix straighten(double degrees, int width, int height) {
    aeris::Matrix m(1, 0, 0, 1, -width / 2.0, -height / 2.0);
    m.rotate(degrees * std::numbers::pi / 180);
    m.translate(width / 2.0, height / 2.0);
    return m;
}

}  // namespace

// Apply Crop with a turn on a big document, its layers only in their files: each layer comes
// out as the smoothed draw of the whole layer in memory gives it, word for word, at any
// angle and cut, results big or not, on many cores or one (a layer then read whole in one
// piece, the last in short ones); no pixel file of the old layers is written (their files
// are the undo), undo gives back every word and redo the result.
TEST_F(TransformTest, BigCropWithATurnMakesTheLayersFromTheirFilesAsTheWholeDrawDoes) {
    constexpr int kW = 2304, kH = 2120;
    open(kW, kH);
    ASSERT_TRUE(model->isBigMode());
    {
        // A layer with ink in one corner only: rows beyond it are read as clear.
        auto bitmap = model->layerList().at(1)->lockBigBitmapData();
        bitmap->fillRect(aeris::Rectangle(0, 700, kW, kH - 700), 0);
        bitmap->fillRect(aeris::Rectangle(900, 0, kW - 900, 700), 0);
        model->layerList().at(1)->unlockBigBitmapData(true);
    }
    model->layerManager()->lingeringLayer(nullptr);
    const auto before = allPixels();
    model->layerManager()->lingeringLayer(nullptr);
    const auto drawn = [&](const Words& words, const aeris::Matrix& turn, const aeris::Rectangle& cut) {
        auto source = std::make_shared<aeris::BitmapData>(kW, kH, true, 0u);
        std::copy(words.begin(), words.end(), source->row(0));
        source->markChanged();
        aeris::Matrix m = turn;
        m.translate(std::floor(-cut.x), std::floor(-cut.y));
        aeris::BitmapData target(int(cut.width), int(cut.height), true, 0u);
        target.draw(source, m, std::nullopt, "normal", std::nullopt, true);
        return lumora::test::wordsOf(target);
    };
    struct Case {
        const char* what;
        double degrees;
        aeris::Rectangle cut;
        bool oneCore = false;
    };
    const std::vector<Case> cases = {
        {"7 degrees, fitted, out of big mode", 7, {180.5, 160.25, 1940, 1770}},
        {"1 degree, still big", 1, {20, 24, 2262, 2078}},
        {"1 degree, still big, on one core", 1, {20, 24, 2262, 2078}, true},
        {"45 degrees, on one core", 45, {400, 350, 1500, 1420}, true},
        {"no turn", 0, {40.5, 3, 2100, 2060}},
        {"a fraction of a degree back", -0.3, {12, 10, 2280, 2100}},
        {"45 degrees", 45, {400, 350, 1500, 1420}},
        {"the cut on the document's edges", -12, {0, 0, kW, kH}},
        {"one row", 7, {60, 1000, 2180, 1}},
        {"one column", -20, {1150, 30, 1, 2050}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const aeris::Matrix turn = straighten(c.degrees, kW, kH);
        auto facade = WordWriteFacade::make(0);
        Words after0, after1;
        {
            extension::QKExtensionWrapper::InstanceScope counting(facade);
            std::optional<OnOneCore> pinned;
            if (c.oneCore) pinned.emplace();
            step("Apply Crop", [&](auto g) { EXPECT_TRUE(model->crop(c.cut, false, g, turn)); });
            ASSERT_EQ(model->width(), int(c.cut.width));
            ASSERT_EQ(model->height(), int(c.cut.height));
            EXPECT_EQ(facade->pixelFiles, 0) << "the old layers were written again for the undo";
            EXPECT_GT(facade->fileReaders, 0) << "the layers were not made from their files";
            after0 = pixels(0);
            after1 = pixels(1);
        }
        for (int layer = 0; layer < 2; ++layer) {
            const Words expected = drawn(before[layer], turn, c.cut);
            const Words& got = layer == 0 ? after0 : after1;
            EXPECT_TRUE(got == expected) << "layer " << layer;
        }
        undo->undoGroup();
        EXPECT_EQ(model->width(), kW);
        EXPECT_EQ(model->height(), kH);
        EXPECT_TRUE(allPixels() == before);
        undo->redoGroup();
        EXPECT_EQ(model->width(), int(c.cut.width));
        EXPECT_TRUE(pixels(0) == after0);
        EXPECT_TRUE(pixels(1) == after1);
        undo->undoGroup();
        EXPECT_TRUE(allPixels() == before);
    }
    // Dropping the steps leaves no file of theirs behind.
    const std::size_t kept = tempFiles();
    undo->reset();
    EXPECT_LE(tempFiles(), kept);
}

// A write of the turned layers (a result still big) that fails, at the first band, mid-way
// or at the last, or a read of the old layers' files that fails so, leaves the document as
// it was: size, every word, no file of the step, no step, and the window says why the crop
// was not applied: the write, or the read.
TEST_F(TransformTest, AFailedWriteOfABigTurnedCropKeepsTheOldLayersAndSaysSo) {
    constexpr int kW = 2304, kH = 2100;
    const aeris::Rectangle cut(20, 24, 2262, 2060);
    const aeris::Matrix turn = straighten(1, kW, kH);
    open(kW, kH);
    ASSERT_TRUE(model->isBigMode());
    model->layerManager()->lingeringLayer(nullptr);
    const auto before = allPixels();
    model->layerManager()->lingeringLayer(nullptr);
    int writes = 0, reads = 0;
    {
        auto counting = WordWriteFacade::make(0);
        extension::QKExtensionWrapper::InstanceScope scope(counting);
        step("Apply Crop", [&](auto g) { EXPECT_TRUE(model->crop(cut, false, g, turn)); });
        writes = counting->wordWrites;
        reads = counting->wordReads;
        undo->undoGroup();
        undo->reset();
    }
    // The first two writes ask whether the new files take words at all (a no sends the
    // crop through memory); the bands' writes follow.
    ASSERT_GT(writes, 4);
    ASSERT_GT(reads, 2);
    struct Case {
        int failWriteAt, failReadAt;
        const char* said;
    };
    const Case cases[] = {
        {3, 0, "cropWriteFailed"}, {writes / 2 + 1, 0, "cropWriteFailed"}, {writes, 0, "cropWriteFailed"},
        {0, 1, "cropReadFailed"},  {0, reads / 2 + 1, "cropReadFailed"},   {0, reads, "cropReadFailed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "write " << c.failWriteAt << ", read " << c.failReadAt);
        model->layerManager()->lingeringLayer(nullptr);
        const std::size_t files = tempFiles();
        alerts.clear();
        alertIds.clear();
        {
            auto failing = WordWriteFacade::make(c.failWriteAt);
            failing->failReadAt = c.failReadAt;
            extension::QKExtensionWrapper::InstanceScope full(failing);
            auto group = undo->createGroup("Apply Crop");
            EXPECT_FALSE(model->crop(cut, false, group, turn));
        }
        EXPECT_EQ(alerts, std::vector<std::string>{"Crop Not Applied"});
        EXPECT_EQ(alertIds, std::vector<std::string>{c.said});
        EXPECT_EQ(model->width(), kW);
        EXPECT_EQ(model->height(), kH);
        EXPECT_TRUE(model->isBigMode());
        EXPECT_EQ(tempFiles(), files) << "a file of the step stayed";
        EXPECT_TRUE(allPixels() == before);
        EXPECT_FALSE(undo->canUndo());
    }
}
