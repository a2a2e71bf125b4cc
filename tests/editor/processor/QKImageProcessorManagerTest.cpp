/*
 * Runs image processors through their manager and compares the layer, the working bitmap and the
 * undo history with what each run should leave. A processor is started in one of three ways:
 * directly on the layer, tile by tile over frames, or from a panel that shows a preview first.
 * Tiled and panel results are drawn into the working bitmap and reach the layer when the run is
 * committed, as one named undo step; with undos turned off they stay in the working bitmap. The
 * tile table and the pixel formulas are tested alone before that. The fixtures register their
 * processors with the manager before a filter is started.
 */
#include <gtest/gtest.h>

#include "ProcessorFixture.h"
#include "editor/processor/QKAutoFixProcessor.h"
#include "editor/processor/QKBasicColorProcessor.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "editor/processor/QKProcessorPixels.h"
#include "neb/core/NEBControlMessage.h"

namespace editor::processor::test {
namespace {

using Rect = aeris::Rectangle;

// With margin 16 the step is 2048 - 2 x 16 = 2016, so the second tile of a 3000 wide document
// begins there and is 984 wide. With margin 50 the step is 1948: the third tile ends at 3896 +
// 2048 = 5944, short of 5994, so a fourth of 150 begins at 5844.
TEST(QKTileTableTest, TilesStepByTheSizeLessTwiceTheMargin) {
    const struct {
        int width, height, margin;
        std::vector<Rect> tiles;
    } cases[] = {
        {3000, 1000, 16, {Rect(0, 0, 2048, 1000), Rect(2016, 0, 984, 1000)}},
        {5994,
         10,
         50,
         {Rect(0, 0, 2048, 10), Rect(1948, 0, 2048, 10), Rect(3896, 0, 2048, 10), Rect(5844, 0, 150, 10)}},
        // Margin 0: tiles abut at multiples of 2048; rows after columns.
        {4100,
         2049,
         0,
         {Rect(0, 0, 2048, 2048), Rect(2048, 0, 2048, 2048), Rect(4096, 0, 4, 2048), Rect(0, 2048, 2048, 1),
          Rect(2048, 2048, 2048, 1), Rect(4096, 2048, 4, 1)}},
        // A document that fits one tile has no margin.
        {2048, 2048, 16, {Rect(0, 0, 2048, 2048)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QKImageProcessorManager::tileRects(c.width, c.height, c.margin), c.tiles)
            << c.width << " x " << c.height << " margin " << c.margin;
    }
}

TEST(QKProcessorPixelsTest, SelectionBlendIsTheIntegerFormula) {
    // A blended channel is b x (255 - m) + a x m, which can't exceed 255 x 255 = 65025. The loop
    // therefore covers the whole range of sums that div255 can be given here.
    for (std::uint32_t sum = 0; sum <= 255 * 255; ++sum) ASSERT_EQ(QKProcessorPixels::div255(sum), sum / 255) << sum;
    // The four pixels take the weights 0x80, 0, 0xFF and 1 from the alpha of the mask; its colour
    // bytes don't count. The first blue channel is (48 x 127 + 208 x 128) / 255 = 128, cut down.
    auto below = lumora::test::bitmapOfWords(4, 1, {0xFF102030, 0x80402010, 0xFFFFFFFF, 0x00000000});
    auto above = lumora::test::bitmapOfWords(4, 1, {0xFFF0E0D0, 0xFF000000, 0x00000000, 0xFF808080});
    auto mask = lumora::test::bitmapOfWords(4, 1, {0x80FFFFFF, 0x00000000, 0xFFFFFFFF, 0x01010101});
    ASSERT_TRUE(QKProcessorPixels::blendBySelection(below, above, mask));
    // Works the four channels out one at a time, alpha included, as the reference for the faster
    // code. Division binds tighter than the shift, so the quotient is cut to a whole number before
    // it is moved into place.
    auto expect = [](std::uint32_t b, std::uint32_t a, std::uint32_t m) {
        std::uint32_t out = 0;
        for (int s = 0; s < 32; s += 8) out |= (((b >> s) & 0xFF) * (255 - m) + ((a >> s) & 0xFF) * m) / 255 << s;
        return out;
    };
    // The result replaces the words of above. Weight 0 gives the word of below, weight 255 that of
    // above, and weight 1 over an empty pixel leaves just alpha 1, since 255 x 1 / 255 = 1 and 128
    // / 255 is cut to 0.
    EXPECT_EQ(lumora::test::wordsOf(*above),
              (std::vector<std::uint32_t>{expect(0xFF102030, 0xFFF0E0D0, 0x80), 0x80402010, 0x00000000,
                                          expect(0, 0xFF808080, 1)}));
    // A mask of another width is refused with false.
    EXPECT_FALSE(QKProcessorPixels::blendBySelection(below, above, lumora::test::bitmapOfWords(3, 1, {})));
    // A megapixel, blended in bands.
    const int side = 1030;
    std::vector<std::uint32_t> b, a, m;
    // The unsigned products wrap round, which scatters the colours the same way in each run. As 7
    // has no factor in common with 256, the mask passes through all 256 weights in any 256 pixels
    // in a row.
    for (std::uint32_t i = 0; i < std::uint32_t(side * side); ++i) {
        b.push_back(0xFF000000u | (i * 2654435761u >> 8));
        a.push_back(0xFF000000u | (i * 40503u));
        m.push_back((i * 7 % 256) << 24);
    }
    auto bigAbove = lumora::test::bitmapOfWords(side, side, a);
    ASSERT_TRUE(QKProcessorPixels::blendBySelection(lumora::test::bitmapOfWords(side, side, b), bigAbove,
                                                    lumora::test::bitmapOfWords(side, side, m)));
    const auto blended = lumora::test::wordsOf(*bigAbove);
    // Checking one pixel in 997 keeps the loop short. The step is odd and gives over a thousand
    // samples, so every weight is still met, in changing columns and rows.
    for (std::size_t i = 0; i < blended.size(); i += 997) ASSERT_EQ(blended[i], expect(b[i], a[i], m[i] >> 24)) << i;
}

TEST(QKProcessorPixelsTest, PaletteMapsAgreeWithTheRuntimes) {
    // Every valid word, repeated over a megapixel, so that the work is split into bands.
    const auto valid = lumora::test::everyValidWord();
    const int width = 1024, height = 1030;
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) words.push_back(valid[i % valid.size()]);
    auto source = lumora::test::bitmapOfWords(width, height, words);
    // A fixed seed gives the same tables in every run, so a failure can be repeated.
    std::mt19937 random(3);
    std::vector<std::uint32_t> red, green, blue, invertRed, invertGreen, invertBlue;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The entries are already shifted to the place of their channel, as paletteMap expects
        // them. No alpha table is passed, so alpha must come through unchanged.
        red.push_back((random() & 0xFF) << 16);
        green.push_back((random() & 0xFF) << 8);
        blue.push_back(random() & 0xFF);
        invertRed.push_back((255 - i) << 16);
        invertGreen.push_back((255 - i) << 8);
        invertBlue.push_back(255 - i);
    }
    // The area is 1019 x 1029, read from (3, 1) and written to (2, 0). Source and target differ by
    // a column and a row, so mixing up the two origins shows in the result.
    const Rect area(3, 1, width - 5, height - 1);
    const aeris::Point at(2, 0);
    // Both targets start from the same non-zero word. The comparison covers the whole bitmap, so a
    // pixel written outside the target area shows up as well.
    auto ours = std::make_shared<aeris::BitmapData>(width, height, true, 0x12345678);
    auto theirs = ours->clone();
    QKProcessorPixels::paletteMapRGB(source, area, ours, at, red, green, blue);
    theirs->paletteMap(source, area, at, red, green, blue);
    EXPECT_EQ(lumora::test::wordsOf(*ours), lumora::test::wordsOf(*theirs));
    QKProcessorPixels::invert(source, area, ours, at);
    theirs->paletteMap(source, area, at, invertRed, invertGreen, invertBlue);
    EXPECT_EQ(lumora::test::wordsOf(*ours), lumora::test::wordsOf(*theirs));
    // Onto itself: read as it was.
    auto self = source->clone();
    // Source and target areas overlap here, one column and one row apart. Bands that read pixels
    // already inverted by another band would differ from the runtime's own map onto itself.
    QKProcessorPixels::invert(self, area, self, at);
    theirs = source->clone();
    theirs->paletteMap(theirs, area, at, invertRed, invertGreen, invertBlue);
    EXPECT_EQ(lumora::test::wordsOf(*self), lumora::test::wordsOf(*theirs));
}

// Registers a single processor under the id that the tests pass as a string. The base SetUp has to
// run first, since the manager used after it belongs to the base fixture.
class DirectApplyTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        basic = neb::NEBObject::create<QKBasicColorProcessor>();
        basic->set_id("basicColorProcessor");
        manager->setProcessorList({basic});
    }
    std::shared_ptr<QKBasicColorProcessor> basic;
};

TEST_F(DirectApplyTest, InvertAndBlackAndWhiteKeepAlphaAndUndoUnderTheirOwnNames) {
    makeDocument(40, 8);
    // This is the bitmap of the layer itself, so the results of the manager can be read through it
    // later. The test pixels go in before the first snapshot, so the last undo has to bring them
    // back.
    auto pixels = model->layerManager()->currentLayer()->bitmapData();
    pixels->setPixel32(0, 0, 0xFF102030);
    pixels->setPixel32(1, 0, 0xFFFF0000);
    pixels->setPixel32(2, 0, 0xFFFFFFFF);
    pixels->setPixel32(3, 0, 0x00000000);
    pixels->setPixel32(4, 0, 0x80FFFFFF);
    const auto before = layerWords();

    manager->applyFilterDirect(model, "basicColorProcessor", {aeris::Value("invert")});
    EXPECT_EQ(pixels->getPixel32(0, 0), 0xFFEFDFCFu);  // (239, 223, 207)
    EXPECT_EQ(pixels->getPixel32(3, 0), 0x00000000u);
    // Only alpha is checked for the half transparent pixel; its colour isn't pinned down here.
    EXPECT_EQ(pixels->getPixel32(4, 0) >> 24, 0x80u);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Invert");
    const auto inverted = layerWords();

    manager->applyFilterDirect(model, "basicColorProcessor", {aeris::Value("blackNWhite")});
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Black & White");
    // Pure red (inverted to cyan above, so run it on a fresh pixel): a grey of 0.299 x 255.
    pixels->setPixel32(1, 0, 0xFFFF0000);
    manager->applyFilterDirect(model, "basicColorProcessor", {aeris::Value("blackNWhite")});
    const std::uint32_t grey = pixels->getPixel32(1, 0);
    // 0.299 x 255 = 76.2, so one level of tolerance allows for either way of rounding.
    EXPECT_NEAR(int(grey & 0xFF), 76, 1);
    EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
    EXPECT_EQ(pixels->getPixel32(2, 0), 0xFF000000u);  // white inverted, then black stays black

    // Undo and redo give the exact bytes.
    model->undoManager()->undoGroup();
    // The second undo of a black and white step. Grey doesn't tell which colour it came from, so
    // the inverted words can return only if the step kept the pixels.
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), inverted);
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), before);
    model->undoManager()->redoGroup();
    EXPECT_EQ(layerWords(), inverted);
}

TEST_F(DirectApplyTest, TheSelectionWeighsLayerAndResult) {
    makeDocument(64, 4);
    selectRamp();
    // Taken before the filter runs, since the manager changes the layer itself.
    const auto layer = layerCopy();
    auto inverted = layer->clone();
    // Calling the processor without the manager gives the result with no selection applied. The
    // layer copy and this result are the two inputs of the blend expected from the manager's run.
    basic->process(*model, layer, inverted, std::nullopt, {aeris::Value("invert")});
    manager->applyFilterDirect(model, "basicColorProcessor", {aeris::Value("invert")});
    const auto after = layerWords();
    const auto mask = model->selection()->bitmapData();
    for (int x = 0; x < 64; ++x) {
        const std::uint32_t m = mask->row(0)[x] >> 24;
        const std::uint32_t l = layer->row(0)[x], e = inverted->row(0)[x];
        for (int s = 0; s < 32; s += 8) {
            // The alpha of the mask is the weight: 0 keeps the layer, 255 takes the inverted
            // pixel, and values between mix the two, cut down to a whole number. Alpha is blended
            // like the colours.
            const std::uint32_t want = (((l >> s) & 0xFF) * (255 - m) + ((e >> s) & 0xFF) * m) / 255;
            ASSERT_EQ((after[std::size_t(x)] >> s) & 0xFF, want) << "x " << x << " shift " << s;
        }
    }
}

// The first call finds the processor but not the operation, the second doesn't find the processor.
// Neither may touch the layer or leave an empty step for the user to undo.
TEST_F(DirectApplyTest, AnUnknownOperationOrProcessorLeavesNoStep) {
    makeDocument(20, 4);
    const auto before = layerWords();
    manager->applyFilterDirect(model, "basicColorProcessor", {aeris::Value("sepia")});
    manager->applyFilterDirect(model, "noSuchProcessor", {aeris::Value("invert")});
    EXPECT_EQ(layerWords(), before);
    EXPECT_FALSE(model->undoManager()->canUndo());
}

// Fills each tile with a colour of its own, or fails at a chosen tile.
class StripeProcessor : public QKImageProcessor {
public:
    // These two fields make the manager run the processor in tiles. With margin 16, neighbouring
    // tiles share 32 columns.
    StripeProcessor() {
        iNeedsTiling = true;
        iTilingMargin = 16;
    }
    bool startTilingProcess(QKTilingInfo& info) override {
        tileSize = {info.tileBitmap->width(), info.tileBitmap->height()};
        return true;
    }
    // Draws over the whole source rectangle, margins included, so in an overlap the later tile
    // wins. The colour is the index plus one, which tells tile 0 from plain black. A failing tile
    // returns before it is noted or drawn.
    bool processTile(QKTilingInfo& info) override {
        if (info.idx == failAt) return false;
        rects.push_back(info.sourceRect);
        info.model->layerManager()->workingBitmapData()->fillRect(info.sourceRect, 0xFF000000u | (info.idx + 1));
        return true;
    }
    // Counted because a run has to be ended exactly once, whether it completes, fails at a tile or
    // is cut off by closing the document.
    void endTilingProcess(QKTilingInfo&) override { ++ends; }
    std::string getUndoTitle() override { return "Stripes"; }
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& m) override {
        heard.push_back(m->get_selector());
        return true;
    }
    // Tile indices start at 0, so -1 means that no tile fails.
    int failAt = -1;
    int ends = 0;
    std::pair<int, int> tileSize;
    std::vector<Rect> rects;
    std::vector<std::string> heard;
};

class TiledRunTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        stripes = neb::NEBObject::create<StripeProcessor>();
        stripes->set_id("stripes");
        manager->setProcessorList({stripes});
    }
    std::shared_ptr<StripeProcessor> stripes;
};

TEST_F(TiledRunTest, OneTileAFrameWithProgressThenOneUndoStep) {
    // 2100 is just over the tile size of 2048, which is enough for big mode and gives two tiles.
    makeDocument(2100, 8);
    ASSERT_TRUE(model->isBigMode());
    const auto before = layerWords();
    manager->applyFilterDirect(model, "stripes");
    // applyFilterDirect returns with the run only set up. The work is done by the frames pumped
    // below, and the start message is sent no earlier than the first of them.
    ASSERT_TRUE(manager->tiling());
    EXPECT_TRUE(stripes->heard.empty());  // nothing before the first frame
    EXPECT_EQ(runFrames(), 3);            // 2 tiles: one frame to prepare, one per tile
    // The second tile begins at 2048 - 2 x 16 = 2016 and has 2100 - 2016 = 84 columns left.
    EXPECT_EQ(stripes->rects, (std::vector<Rect>{Rect(0, 0, 2048, 8), Rect(2016, 0, 84, 8)}));
    EXPECT_EQ(stripes->tileSize, std::make_pair(2048, 8));
    // Progress names the number of tiles already done, so the last report is "1/2"; "end" takes
    // the place of "2/2".
    EXPECT_EQ(host->events, (std::vector<std::string>{"start", "0/2", "1/2", "end"}));
    EXPECT_EQ(stripes->heard, (std::vector<std::string>{QKImageProcessorManager::FILTER_APPLY_START_SELECTOR,
                                                        QKImageProcessorManager::FILTER_APPLY_DONE_SELECTOR}));
    EXPECT_EQ(stripes->ends, 1);
    const auto after = layerWords();
    EXPECT_EQ(after[0], 0xFF000001u);
    EXPECT_EQ(after[2015], 0xFF000001u);
    EXPECT_EQ(after[2016], 0xFF000002u);  // the later tile covers the overlap
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Stripes");
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), before);
    model->undoManager()->redoGroup();
    EXPECT_EQ(layerWords(), after);
}

TEST_F(TiledRunTest, WithoutUndosTheResultStaysInTheWorkingBitmap) {
    makeDocument(2100, 8);
    const auto before = layerWords();
    // Has to be set before the filter starts. The run still completes, but nothing is copied to
    // the layer and the history stays empty, so the caller can fetch the result from the working
    // bitmap.
    manager->set_createUndos(false);
    manager->applyFilterDirect(model, "stripes");
    runFrames();
    EXPECT_EQ(layerWords(), before);
    EXPECT_FALSE(model->undoManager()->canUndo());
    auto working = model->layerManager()->workingBitmapData();
    EXPECT_EQ(working->row(0)[0], 0xFF000001u);
    // The last pixel of the last row, which shows that the second tile was drawn to the far
    // corner.
    EXPECT_EQ(working->row(7)[2099], 0xFF000002u);
}

TEST_F(TiledRunTest, ASelectionIsAlwaysBlendedInATiledRun) {
    makeDocument(2100, 8);
    selectRamp();
    const auto layer = layerCopy();
    // The final false doesn't turn the blend off in a tiled run, as the expected values below
    // show.
    manager->applyFilterDirect(model, "stripes", {}, false);
    runFrames();
    const auto after = layerWords();
    const auto mask = model->selection()->bitmapData();
    // Two columns from the first tile and two from the second. Tile 1 covers everything from 2016
    // on, which is where the expected colour changes.
    for (int x : {0, 1000, 2050, 2099}) {
        const std::uint32_t m = mask->row(0)[x] >> 24, l = layer->row(0)[x];
        const std::uint32_t e = x < 2016 ? 0xFF000001u : 0xFF000002u;
        for (int s = 0; s < 32; s += 8)
            EXPECT_EQ((after[std::size_t(x)] >> s) & 0xFF,
                      (((l >> s) & 0xFF) * (255 - m) + ((e >> s) & 0xFF) * m) / 255)
                << x;
    }
}

TEST_F(TiledRunTest, AFailedTileEndsTheRunWithTheLayerUnchanged) {
    makeDocument(2100, 8);
    const auto before = layerWords();
    // Tile 0 is drawn before the failure, so the working bitmap already holds half a result that
    // must not reach the layer.
    stripes->failAt = 1;
    manager->applyFilterDirect(model, "stripes");
    // One frame to prepare, one for tile 0 and one for the tile that fails. No further frame is
    // used to finish.
    EXPECT_EQ(runFrames(), 3);
    EXPECT_FALSE(manager->tiling());
    EXPECT_EQ(layerWords(), before);
    EXPECT_FALSE(model->undoManager()->canUndo());
    EXPECT_EQ(stripes->ends, 1);
    // The host gets a single line, and it has to name the index of the tile that failed.
    ASSERT_EQ(host->lines.size(), 1u);
    EXPECT_NE(host->lines[0].find("tile 1"), std::string::npos);
    EXPECT_EQ(host->events.back(), "end");
    // The working bitmap is clear and the frames stopped: a later run works.
    stripes->failAt = -1;
    manager->applyFilterDirect(model, "stripes");
    runFrames();
    EXPECT_TRUE(model->undoManager()->canUndo());
}

TEST_F(TiledRunTest, ClosingTheDocumentEndsTheRun) {
    makeDocument(2100, 8);
    manager->applyFilterDirect(model, "stripes");
    // Two frames cover the preparation and tile 0, so the document closes with tile 1 still to do.
    runFrames(2);
    manager->cleanupProcessors();
    EXPECT_FALSE(manager->tiling());
    EXPECT_EQ(stripes->ends, 1);
    EXPECT_FALSE(model->undoManager()->canUndo());
    // No frame is left waiting, so the ended run can't go on to draw into a closed document.
    EXPECT_EQ(runFrames(), 0);
}

// A panel processor that previews a colour fill and hears what the manager tells it.
class FillProcessor : public QKPanelImageProcessor {
public:
    FillProcessor() { iWantsTouch = true; }
    // The fill comes after the base call, so green is the last thing written. It goes into the
    // working bitmap only; the layer stays as it was until the filter is applied.
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& m) override {
        QKPanelImageProcessor::startUI(model, m);
        auto working = model->layerManager()->workingBitmapData();
        working->fillRect(model->workingRect(), 0xFF00FF00);
    }
    std::string getUndoTitle() override { return "Fill"; }
};

// A special delegate: the effect paint tool's place.
class Listener : public neb::NEBMessageHandler {
public:
    // Notes the sender along with the selector, since a cancel comes from the processor and a
    // finished apply from the manager. A message without a sender is noted as "none".
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& m) override {
        heard.push_back(m->get_selector() + " from " + (m->get_sender() ? m->get_sender()->get_id() : "none"));
        return true;
    }
    std::vector<std::string> heard;
};

// The ids are set because the listener writes them into its log. The listener is made by its
// member initialiser, so it already exists when SetUp hands it to the manager as special delegate.
class PanelRunTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        fill = neb::NEBObject::create<FillProcessor>();
        fill->set_id("fill");
        manager->set_id("manager");
        manager->setProcessorList({fill});
        manager->set_specialDelegate(listener);
        makeDocument(30, 6);
    }
    std::shared_ptr<FillProcessor> fill;
    std::shared_ptr<Listener> listener = neb::NEBObject::create<Listener>();
};

TEST_F(PanelRunTest, CancelChangesNothing) {
    const auto before = layerWords();
    manager->startUIFilter(model, fill, nullptr);
    EXPECT_EQ(view->currentProcessor(), fill);
    EXPECT_EQ(model->layerManager()->workingBitmapData()->row(0)[0], 0xFF00FF00u);
    manager->cancelFilter(*model, fill);
    EXPECT_EQ(layerWords(), before);
    EXPECT_FALSE(model->undoManager()->canUndo());
    EXPECT_EQ(view->currentProcessor(), nullptr);
    // Looks for the bounds of the pixels that differ from 0. An empty rectangle means that no
    // trace of the green preview is left.
    EXPECT_EQ(model->layerManager()->workingBitmapData()->getColorBoundsRect(0xFFFFFFFF, 0, false), Rect());
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"CancelFilter from fill"}));
}

TEST_F(PanelRunTest, ApplyCommitsThePreviewAsOneStep) {
    const auto before = layerWords();
    manager->startUIFilter(model, fill, nullptr);
    // The preview in the working bitmap becomes the layer's content. The layer is green throughout
    // afterwards, and one undo has to bring back its former words.
    manager->applyFilter(model, fill, false, false);
    EXPECT_EQ(layerWords(), std::vector<std::uint32_t>(before.size(), 0xFF00FF00u));
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Fill");
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"QKImageProcessorManagerFilterApplyDone from manager"}));
    EXPECT_EQ(view->currentProcessor(), nullptr);
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), before);
}

TEST_F(PanelRunTest, WithoutUndosAnApplyLeavesThePreviewInPlace) {
    const auto before = layerWords();
    manager->set_createUndos(false);
    manager->startUIFilter(model, fill, nullptr);
    manager->applyFilter(model, fill, false, false);
    EXPECT_EQ(layerWords(), before);
    // The last pixel of the 30 x 6 document, so the preview is still there to its far corner after
    // the apply.
    EXPECT_EQ(model->layerManager()->workingBitmapData()->row(5)[29], 0xFF00FF00u);
    EXPECT_FALSE(model->undoManager()->canUndo());
}

TEST_F(PanelRunTest, APanelCloseRequestCancels) {
    // The close request turns into a cancel sent to the processor itself.
    class Cancelling : public FillProcessor {
    public:
        // Counts the cancel and stops it here. Other messages go on to the base class, and it is
        // there that the close request is turned into a cancel and sent back to this object.
        bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& m) override {
            if (m->get_selector() == SELECTOR_CANCEL) {
                ++cancels;
                return true;
            }
            return FillProcessor::controlMessage(m);
        }
        int cancels = 0;
    };
    auto processor = neb::NEBObject::create<Cancelling>();
    // The processor was never started and isn't registered with the manager, so the translation
    // needs neither a model nor an open panel.
    EXPECT_TRUE(neb::NEBControlMessage::send(processor, "QKPanelModuleRequestClose", nullptr));
    EXPECT_EQ(processor->cancels, 1);
}

TEST_F(PanelRunTest, LookupNoiseAndTheStageCacheLimit) {
    auto twin = neb::NEBObject::create<FillProcessor>();
    twin->set_id("fill");
    // Two processors with the same id: the lookup returns the one that comes first in the list.
    // Both are still tied to the manager.
    manager->setProcessorList({fill, twin});
    EXPECT_EQ(manager->getProcessorForID("fill"), fill);
    EXPECT_EQ(manager->getProcessorForID("none"), nullptr);
    EXPECT_EQ(twin->get_processormanager(), manager);
    EXPECT_EQ(fill->getUndoTitle(), "Fill");
    EXPECT_EQ(neb::NEBObject::create<QKImageProcessor>()->getUndoTitle(), "none");
    // The limit is inclusive: 4096 x 4096 may still be cached, one more column may not.
    EXPECT_TRUE(fill->safeToCacheStageSprite(4096, 4096));
    EXPECT_FALSE(fill->safeToCacheStageSprite(4097, 4096));
    // Two calls with the same arguments must give the same words, so the noise can't depend on a
    // random state carried over from the call before.
    auto a = QKImageProcessorManager::createNoiseBitmapData(32, 16, 8, 8, 2);
    auto b = QKImageProcessorManager::createNoiseBitmapData(32, 16, 8, 8, 2);
    EXPECT_EQ(lumora::test::wordsOf(*a), lumora::test::wordsOf(*b));
}

TEST_F(PanelRunTest, TheInvertedSelectionMapKeepsWhatIsNotFullySelected) {
    auto mask = model->selection()->bitmapData();
    mask->setPixel32(0, 0, 0xFFFFFFFF);  // full
    mask->setPixel32(1, 0, 0x40FFFFFF);  // partly
    // The mask was written to directly, so the selection has to be told before anything is worked
    // out from it.
    model->selection()->update();
    fill->calcInvertSelection(*model);
    const auto map = fill->get_invertSelectionMap();
    ASSERT_TRUE(map);
    const auto layer = layerWords();
    // A fully selected pixel is cleared in the map. One selected in part keeps its whole layer
    // word, not a share of it, and so does one that isn't selected: column 20 of row 3 is word 3 x
    // 30 + 20 = 110.
    EXPECT_EQ(map->row(0)[0], 0u);
    EXPECT_EQ(map->row(0)[1], layer[1]);
    EXPECT_EQ(map->row(3)[20], layer[3 * 30 + 20]);
    fill->cleanupInvertSelection();
    EXPECT_FALSE(fill->get_invertSelectionMap());
    // Clears the mask to test the empty case: with nothing selected no map is made, so users of
    // the map have to expect a null one.
    model->selection()->bitmapData()->fillRect(model->selection()->bitmapData()->rect(), 0);
    model->selection()->update();
    fill->calcInvertSelection(*model);
    EXPECT_FALSE(fill->get_invertSelectionMap());
}

}  // namespace
}  // namespace editor::processor::test
