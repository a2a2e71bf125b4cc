/*
 * Runs the document model's copy, cut, clear and extract commands on small layers and compares the
 * pixels word by word with what is expected. The fixture opens a document with a recording
 * clipboard and a recording layer view, and the model's hint callbacks write to a log, so a test
 * can see what a command changed, what it copied and what it told the user. Selections are painted
 * straight into the mask and then updated before a command runs. A test may open another document
 * at any point; this replaces the model, clipboard, view and layer but keeps the log.
 */
#include <gtest/gtest.h>

#include <functional>

#include "BigDataFixture.h"
#include "aeris/core/ClassState.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKLayerView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKClipboard.h"

using namespace editor::app;

namespace {

using Words = std::vector<std::uint32_t>;

// Keeps a copy of every image put on it.
class RecordingClipboard : public utils::QKClipboard {
public:
    void setImage(const std::shared_ptr<aeris::BitmapData>& bitmap) override {
        // The clone freezes the pixels as they were at the time of the call, so a later change to
        // the bitmap cannot alter what the test compares. A null image is recorded too and still
        // counts as one call.
        images.push_back(bitmap ? bitmap->clone() : nullptr);
    }
    std::vector<std::shared_ptr<aeris::BitmapData>> images;
};

// The layer manager gets a view whose updates do nothing, except that each layer it is asked to
// scroll to is kept in order, repeats included.
class ClipboardLayerView : public QKLayerView {
public:
    void setup(QKLayerManager&) override {}
    void updateItemList() override {}
    void updateItemSelection() override {}
    void updateItemShowHide() override {}
    void updateLayerAlpha(const std::shared_ptr<QKLayer>&) override {}
    void updateLayerBlendMode(const std::shared_ptr<QKLayer>&) override {}
    void scrollItemVisible(const std::shared_ptr<QKLayer>& layer) override { scrolledTo.push_back(layer); }
    void layerBitmapDataChanged(const std::shared_ptr<QKLayer>&) override {}
    std::vector<std::shared_ptr<QKLayer>> scrolledTo;
};

// An 8 x 6 document whose current layer is opaque 0xFF336699 in (1, 1, 6, 4); the editor
// answers with a log of closed panels and coach marks.
class ClipboardTest : public test::BigDataTest {
public:
    void SetUp() override {
        BigDataTest::SetUp();
        open(8, 6);
    }
    void TearDown() override {
        model->releaseModel();
        BigDataTest::TearDown();
    }

    void open(int width, int height) {
        // SetUp has already opened an 8 x 6 document, so a test that opens its own size must first
        // release the model it replaces.
        if (model) model->releaseModel();
        model = QKModel::create();
        model->setSize(width, height);
        model->setupModel();
        clipboard = neb::NEBObject::create<RecordingClipboard>();
        model->setClipboard(clipboard);
        layerView = std::make_shared<ClipboardLayerView>();
        model->layerManager()->setLayerView(layerView);
        model->onForceClosePanels = [this] { log.push_back("close panels"); };
        model->onShowCoachMark = [this](const std::string& id) { log.push_back(id); };
        // On the 8 x 6 canvas the colour covers columns 1 to 6 and rows 1 to 4, which leaves a
        // transparent border one pixel wide. Tests use that border to tell painted from empty
        // pixels.
        layer = addLayer(aeris::Rectangle(1, 1, 6, 4), 0xFF336699);
    }

    // The index is the current layer count, so the new layer goes on top of the others. It also
    // becomes the current layer, but the layer field still points at the older one unless the
    // caller assigns the result.
    QKLayerPtr addLayer(const aeris::Rectangle& area, std::uint32_t colour, bool visible = true, double alpha = 1) {
        auto added = QKLayer::createLayerWithSize(model->width(), model->height());
        added->bitmapData()->fillRect(area, colour);
        added->setVisible(visible);
        added->setAlpha(alpha);
        model->layerManager()->insertLayer(added, static_cast<int>(model->layerList().size()));
        model->layerManager()->doSelectLayer(added);
        return added;
    }

    // Fills add up: a second call keeps the earlier area and overwrites the mask where the two
    // overlap, so a partly selected pixel can be set inside a full selection.
    void select(const aeris::Rectangle& area, std::uint32_t value = 0xFFFFFFFF) {
        model->selection()->bitmapData()->fillRect(area, value);
        model->selection()->update();
    }

    Words layerWords() const { return words(*layer->bitmapData()); }

    // Members are destroyed in reverse order, so the class state declared first outlives the
    // model, the layers and the views.
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    QKModelPtr model;
    std::shared_ptr<RecordingClipboard> clipboard;
    std::shared_ptr<ClipboardLayerView> layerView;
    QKLayerPtr layer;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(ClipboardTest, CopyTakesTheSelectionsBoundsWeightedByTheMask) {
    model->copyCommand();
    ASSERT_EQ(clipboard->images.size(), 1u);
    EXPECT_EQ(words(*clipboard->images[0]), layerWords()) << "no selection: the whole canvas";

    // The two fills give a mask of 3 x 2 whose pixel (2, 1) is at 0x80. The copy is cut to those
    // bounds: (0, 0) lies in the layer's empty border and stays 0, (1, 1) keeps its full colour,
    // and (2, 1) gets an alpha of 0xFF * 0x80 / 0xFF = 0x80.
    select(aeris::Rectangle(0, 0, 3, 2));
    select(aeris::Rectangle(2, 1, 1, 1), 0x80FFFFFF);
    layer->setVisible(false);  // copying does not check
    model->copyCommand();
    ASSERT_EQ(clipboard->images.size(), 2u);
    const auto& image = clipboard->images[1];
    ASSERT_EQ(image->width(), 3);
    ASSERT_EQ(image->height(), 2);
    EXPECT_EQ(image->getPixel32(0, 0), 0u);
    EXPECT_EQ(image->getPixel32(1, 1), 0xFF336699u);
    EXPECT_NEAR(image->getPixel32(2, 1) >> 24, 0x80, 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(ClipboardTest, CopyMergedLeavesHiddenLayersOutAndWeighsOpacity) {
    enum Mode { kCanvas, kLayers, kBig };
    for (Mode mode : {kCanvas, kLayers, kBig}) {
        SCOPED_TRACE(mode == kCanvas ? "as the canvas shows them" : mode == kLayers ? "layer by layer" : "big mode");
        const bool big = mode == kBig;
        // The same stack is merged three ways, and the results must agree. A width of 2050 puts
        // the model in big mode, a width of 8 does not.
        open(big ? 2050 : 8, 2);
        EXPECT_EQ(model->isBigMode(), big);
        addLayer(aeris::Rectangle(0, 0, 4, 2), 0xFF0000FF, false);
        addLayer(aeris::Rectangle(0, 0, 2, 2), 0xFF00FF00, true, 0.5);
        if (mode == kCanvas) {
            // The canvas shows the layers' sprites; the merged copy is what it shows.
            auto view = std::make_shared<QKEditorViewState>();
            view->layerSprite = std::make_shared<aeris::Sprite>();
            model->setEditorView(view);
            for (const auto& each : model->layerList()) view->layerSprite->addChild(each->sprite());
        }
        // The bottom layer is repainted through the lock, which serves both the big and the
        // ordinary document. The change is reported before the lock is given back.
        auto bottom = layer->lockBigBitmapData();
        bottom->fillRect(aeris::Rectangle(0, 0, model->width(), 2), 0xFFFF0000);
        layer->bitmapDataDidChange();
        layer->unlockBigBitmapData(true);
        model->copyMergedCommand();
        ASSERT_EQ(clipboard->images.size(), 1u);
        const auto& merged = clipboard->images[0];
        ASSERT_EQ(merged->width(), model->width());
        // Pixel (1, 1) is green at 0.5 over opaque red: about 0x80 red, 0x80 green and full alpha.
        // Pixel (3, 0) has just the hidden blue above it, so plain red must remain.
        const std::uint32_t half = merged->getPixel32(1, 1);
        EXPECT_EQ(half >> 24, 0xFFu);
        EXPECT_NEAR((half >> 16) & 0xFF, 0x80, 1) << std::hex << half;
        EXPECT_NEAR((half >> 8) & 0xFF, 0x80, 1) << std::hex << half;
        EXPECT_EQ(half & 0xFF, 0u) << "the hidden blue layer is left out";
        EXPECT_EQ(merged->getPixel32(3, 0), 0xFFFF0000u);
    }
}

// Each erase command with its selection: the layer after it, what the clipboard got, and
// whether it left an undo step (which undoes to the layer before).
TEST_F(ClipboardTest, EraseCommandsAndTheirUndo) {
    const Words before = layerWords();
    Words cleared(before.size(), 0);
    // Builds the expected layer by keeping the old words inside the area and leaving 0 elsewhere.
    // With the left half, x runs from 0 to 3, as a rectangle leaves out its right edge.
    const auto area = [&](const aeris::Rectangle& keep) {
        Words w(before.size(), 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                if (keep.contains(x, y))
                    w[static_cast<std::size_t>(y * 8 + x)] = before[static_cast<std::size_t>(y * 8 + x)];
        return w;
    };
    struct Case {
        const char* what;
        std::function<void(ClipboardTest&)> prepare;
        void (QKModel::*command)();
        Words after;
        std::size_t images;
        bool step;
    };
    const aeris::Rectangle leftHalf(0, 0, 4, 6);
    const aeris::Rectangle rightHalf(4, 0, 4, 6);
    // Extract keeps what is selected, so with nothing selected it empties the layer. Where the
    // selection covers all painted pixels nothing would change, so those two cases expect the old
    // layer and no undo step.
    const std::vector<Case> cases = {
        {"cut, nothing selected", [](ClipboardTest&) {}, &QKModel::cutCommand, cleared, 1, true},
        {"cut the left half", [&](ClipboardTest& t) { t.select(leftHalf); }, &QKModel::cutCommand, area(rightHalf), 1,
         true},
        {"clear the left half", [&](ClipboardTest& t) { t.select(leftHalf); }, &QKModel::clearCommand, area(rightHalf),
         0, true},
        {"clear, nothing selected", [](ClipboardTest&) {}, &QKModel::clearCommand, cleared, 0, true},
        {"extract the left half", [&](ClipboardTest& t) { t.select(leftHalf); }, &QKModel::extractCommand,
         area(leftHalf), 0, true},
        {"extract, nothing selected", [](ClipboardTest&) {}, &QKModel::extractCommand, cleared, 0, true},
        {"extract, everything selected", [&](ClipboardTest& t) { t.select(aeris::Rectangle(0, 0, 8, 6)); },
         &QKModel::extractCommand, before, 0, false},
        {"extract around every pixel", [&](ClipboardTest& t) { t.select(aeris::Rectangle(1, 1, 6, 4)); },
         &QKModel::extractCommand, before, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each case gives the layer the words saved in before, an empty undo
        // history and an empty clipboard, so the cases do not depend on their order.
        open(8, 6);
        c.prepare(*this);
        (model.get()->*c.command)();
        EXPECT_EQ(layerWords(), c.after);
        EXPECT_EQ(clipboard->images.size(), c.images);
        EXPECT_EQ(model->undoManager()->canUndo(), c.step);
        // Undo must bring back the old words exactly, and redo the erased ones, so a step that
        // restores just part of the layer fails here.
        if (c.step) {
            model->undoManager()->undoGroup();
            EXPECT_EQ(layerWords(), before);
            model->undoManager()->redoGroup();
            EXPECT_EQ(layerWords(), c.after);
        }
        // Opening a document does not empty the log, so this holds for the cases run so far and
        // not just the current one.
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(ClipboardTest, RefusedCommandsLeaveLayerAndClipboardAlone) {
    // A layer without pixels: nothing to cut, clear or extract; the clipboard keeps what it had.
    layer = addLayer(aeris::Rectangle(), 0);
    for (auto command : {&QKModel::cutCommand, &QKModel::clearCommand, &QKModel::extractCommand})
        (model.get()->*command)();
    EXPECT_TRUE(clipboard->images.empty());
    EXPECT_FALSE(model->undoManager()->canUndo());
    EXPECT_TRUE(log.empty()) << "no hint for an empty layer";

    // A hidden layer: the hint each time, after every panel closed, the layer scrolled to.
    layer = addLayer(aeris::Rectangle(0, 0, 2, 2), 0xFF112233, false);
    const Words before = layerWords();
    for (auto command : {&QKModel::cutCommand, &QKModel::clearCommand, &QKModel::extractCommand})
        (model.get()->*command)();
    EXPECT_EQ(layerWords(), before);
    EXPECT_TRUE(clipboard->images.empty());
    EXPECT_FALSE(model->undoManager()->canUndo());
    // Three refused commands give three pairs, each with the panels closed before the hint. The
    // exact list also catches a hint that is shown twice or in the wrong order.
    EXPECT_EQ(log,
              (std::vector<std::string>{"close panels", "coachMarksHiddenLayerError", "close panels",
                                        "coachMarksHiddenLayerError", "close panels", "coachMarksHiddenLayerError"}));
    EXPECT_EQ(layerView->scrolledTo, (std::vector<QKLayerPtr>{layer, layer, layer}));
}

TEST_F(ClipboardTest, CurrentLayerChecks) {
    EXPECT_TRUE(model->checkLayerVisible());
    EXPECT_TRUE(model->checkPixelsAvailable());
    layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 8, 6), 0);
    EXPECT_FALSE(model->checkPixelsAvailable());
    layer->bitmapData()->setPixel32(7, 5, 0x01000000);  // any word but 0 counts, the faintest too
    EXPECT_TRUE(model->checkPixelsAvailable());

    EXPECT_TRUE(model->checkLayerFillVisible()) << "the top layer";
    // The cover is opaque over the whole canvas, so a fill on the layer below could not be seen.
    // At an alpha of 0.5 it shows through again and the check passes.
    auto cover = addLayer(aeris::Rectangle(0, 0, 8, 6), 0xFF000000);
    model->layerManager()->doSelectLayer(layer);
    EXPECT_FALSE(model->checkLayerFillVisible());
    // The exact list also proves that the checks before this one, including the failed one for
    // pixels, showed no hint.
    EXPECT_EQ(log, (std::vector<std::string>{"close panels", "coachMarksFillNotVisibleError"}));
    cover->setAlpha(0.5);
    EXPECT_TRUE(model->checkLayerFillVisible());
}
