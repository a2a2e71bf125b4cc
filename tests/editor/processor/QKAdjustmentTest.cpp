/*
 * Checks the curves and levels processors from panel to pixels, and the pixel routines they share
 * a header with. The panel tests open a filter on a fixture document, put values in the view, send
 * the processor a control message, and then compare its tables, the working bitmap or the layer
 * with an expected result. Expected values come from formulas written out here, from PIL in a
 * separate process, or from the bitmap's own pixel calls. The last tests need no model and call
 * QKProcessorPixels on bitmaps they build themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "ProcessorFixture.h"
#include "editor/processor/QKAdjustmentViews.h"
#include "editor/processor/QKCurvesProcessor.h"
#include "editor/processor/QKProcessorPixels.h"
#include "editor/ui/QKColorGradationsView.h"
#include "editor/ui/QKLevelView.h"
#include "neb/core/NEBControlMessage.h"
#include "support/TempDir.h"

namespace editor::processor::test {
namespace {

using Curves = QKCurvesViewInterface::Curves;
using CurvePoint = QKCurvesViewInterface::Point;

// Entries sit at the bits of their channel, as in the processors' tables: shift 16 for red, 8 for
// green, 0 for blue or for bare values. With shift 8, entry 200 is 200 << 8.
std::vector<std::uint32_t> identity(int shift) {
    std::vector<std::uint32_t> t;
    for (std::uint32_t i = 0; i < 256; ++i) t.push_back(i << shift);
    return t;
}

// A straight curve from (0, y0) to (1, y1).
std::vector<CurvePoint> line(double y0, double y1) {
    // Each handle rises by a third of the whole rise, which keeps a cubic curve straight: from 0
    // to 0.9 both are 0.3. Point `a` keeps the type's defaults for whatever is not set here.
    CurvePoint a, b;
    a.y = y0;
    a.vectorY = (y1 - y0) / 3;
    b.x = 1;
    b.y = y1;
    b.vectorY = (y1 - y0) / 3;
    b.len1 = b.len2 = -1;
    return {a, b};
}

// `curvesView` plays the panel's view. Each test calls makeDocument and then open(), which starts
// the filter on the model before it hands the view to the processor.
class CurvesTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        curves->set_id("curvesProcessor");
        manager->setProcessorList({curves});
    }
    void open() {
        manager->startUIFilter(model, curves, nullptr);
        curves->setupPanel(nullptr, curvesView);
    }
    std::shared_ptr<QKCurvesProcessor> curves = neb::NEBObject::create<QKCurvesProcessor>();
    std::shared_ptr<editor::ui::QKColorGradationsView> curvesView =
        neb::NEBObject::create<editor::ui::QKColorGradationsView>();
};

TEST_F(CurvesTest, DefaultCurvesAreTheIdentityAndThePreviewIsTheLayer) {
    makeDocument(24, 6);
    EXPECT_TRUE(curves->hasNeutralSettings());
    open();
    EXPECT_FALSE(curves->hasNeutralSettings());  // once previewed, whatever the curves
    EXPECT_EQ(curves->tables().red, identity(16));
    EXPECT_EQ(curves->tables().green, identity(8));
    EXPECT_EQ(curves->tables().blue, identity(0));
    EXPECT_EQ(lumora::test::wordsOf(*model->layerManager()->workingBitmapData()), layerWords());
    EXPECT_TRUE(model->modal());
}

TEST_F(CurvesTest, TheChannelCurveComesFirstThenTheMaster) {
    makeDocument(24, 6);
    open();
    // `c` is a copy, so changes to it count only once setPoints hands them back.
    Curves c = curvesView->getPoints();
    c[QKCurvesViewInterface::MODE_RED] = line(0.4, 0.4);  // every red 102
    c[QKCurvesViewInterface::MODE_CURVE] = line(1, 0);    // master inverts
    curvesView->setPoints(c);
    EXPECT_TRUE(neb::NEBControlMessage::send(curves, "CurveChanged", curvesView));
    // master(red(v)) = 255 - 102 for every v; red(master(v)) would be 102.
    EXPECT_EQ(curves->tables().red, std::vector<std::uint32_t>(256, 153u << 16));
    // Green has no curve of its own here, so only the inverting master acts and entry 0 becomes
    // 255.
    EXPECT_EQ(curves->tables().green[0], 255u << 8);
    // Alpha is never changed, and process with no rectangle maps the whole source.
    auto source = pattern(8, 3, 5);
    // The target starts out as zeros, so the alpha comparison below fails if process skips the
    // last row.
    auto target = std::make_shared<aeris::BitmapData>(8, 3, true, 0);
    ASSERT_TRUE(curves->process(*model, source, target));
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(target->getPixel32(x, 2) >> 24, source->getPixel32(x, 2) >> 24);
        // Just opaque pixels show the table value directly; in a translucent one the stored colour
        // is scaled by alpha.
        if (source->getPixel32(x, 2) >> 24 == 255) EXPECT_EQ((target->getPixel32(x, 2) >> 16) & 0xFF, 153u);
    }
}

TEST_F(CurvesTest, ThePreviewHonoursTheSelection) {
    makeDocument(64, 2);
    selectRamp();
    open();
    Curves c = curvesView->getPoints();
    c[QKCurvesViewInterface::MODE_CURVE] = line(1, 0);
    curvesView->setPoints(c);
    // Called directly, where other tests send "CurveChanged".
    curves->previewCurves();
    const auto layer = layerWords();
    const auto preview = lumora::test::wordsOf(*model->layerManager()->workingBitmapData());
    const auto mask = model->selection()->bitmapData();
    for (int x = 0; x < 64; ++x) {
        // The index x alone stays in the top row, which matches mask->row(0) below.
        const std::uint32_t l = layer[std::size_t(x)];
        if (l >> 24 != 255) continue;  // opaque pixels: the weighting is exact up to rounding
        const std::uint32_t m = mask->row(0)[x] >> 24;
        // Shifts 0, 8 and 16 visit blue, green and red.
        for (int s = 0; s < 24; s += 8) {
            const std::uint32_t v = (l >> s) & 0xFF;
            // The mask weighs the inverted value against the old one. With m = 128 and v = 200
            // this is (127 * 200 + 128 * 55) / 255, about 127.2. The tolerance below lets the
            // result be one step off.
            const double want = ((255.0 - m) * v + m * (255.0 - v)) / 255;
            EXPECT_NEAR(double((preview[std::size_t(x)] >> s) & 0xFF), want, 1.01) << x;
        }
        // A partly selected pixel must not lose opacity: the blend is between two opaque colours.
        EXPECT_EQ(preview[std::size_t(x)] >> 24, 255u);
    }
}

TEST_F(CurvesTest, CurvesAndChannelAreKeptResetRestoresTheDefaults) {
    makeDocument(24, 6);
    open();
    Curves c = curvesView->getPoints();
    c[QKCurvesViewInterface::MODE_GREEN] = line(0.2, 0.9);
    curvesView->setPoints(c);
    curvesView->setCurveMode(QKCurvesViewInterface::MODE_GREEN);
    // Closing also ends the modal state, while the processor has to keep the points and the chosen
    // channel.
    curves->closePanel();
    EXPECT_FALSE(model->modal());
    // A new view knows nothing of the earlier edits, so what it shows after setupPanel can only
    // come from the processor.
    auto reopened = neb::NEBObject::create<editor::ui::QKColorGradationsView>();
    curves->setupPanel(nullptr, reopened);
    EXPECT_EQ(reopened->curveMode(), QKCurvesViewInterface::MODE_GREEN);
    // Compares the tables that the points produce, not the points themselves.
    EXPECT_EQ(reopened->getLUT(QKCurvesViewInterface::MODE_GREEN),
              curvesView->getLUT(QKCurvesViewInterface::MODE_GREEN));
    EXPECT_TRUE(neb::NEBControlMessage::send(curves, "ResetFilter", nullptr));
    EXPECT_EQ(curves->tables().green, identity(8));
}

TEST_F(CurvesTest, ApplyIsOneLocalisedStepAndCancelChangesNothing) {
    makeDocument(24, 6);
    const auto before = layerWords();
    open();
    Curves c = curvesView->getPoints();
    c[QKCurvesViewInterface::MODE_BLUE] = line(0, 0.5);
    curvesView->setPoints(c);
    neb::NEBControlMessage::send(curves, "CurveChanged", curvesView);
    // Kept before applying, so that the layer can be compared with exactly what the user saw.
    const auto preview = lumora::test::wordsOf(*model->layerManager()->workingBitmapData());
    neb::NEBControlMessage::send(curves, "ApplyFilter", nullptr);
    EXPECT_EQ(layerWords(), preview);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Curves");
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), before);
    model->undoManager()->redoGroup();
    EXPECT_EQ(layerWords(), preview);
    // Takes the step back once more, leaving nothing to undo. The canUndo check at the end then
    // speaks for the cancelled run alone.
    model->undoManager()->undoGroup();

    open();
    neb::NEBControlMessage::send(curves, "CancelFilter", nullptr);
    EXPECT_EQ(layerWords(), before);
    EXPECT_FALSE(model->undoManager()->canUndo());
}

// PIL, an outside reader of the same pixels: `script` runs with the straight RGBA bytes of
// `bitmap` in `im` (and `extra` ints, if any, in `v`) and prints integers.
std::vector<long> pil(const aeris::BitmapData& bitmap, const std::string& script, const std::vector<std::uint32_t>& extra = {}) {
    lumora::test::TempDir dir;
    // Pixels and values travel in files, not on the command line, which keeps the command short
    // for bitmaps of any size.
    const auto pixels = dir.path() / "pixels", values = dir.path() / "values";
    {
        // The braces close both streams before the command runs; without them Python could read
        // files that are not fully written.
        std::ofstream out(pixels, std::ios::binary);
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) {
                const std::uint32_t p = bitmap.getPixel32(x, y);
                // Reorders a word from alpha-first to PIL's byte order: 0x80402010 is written as
                // 40 20 10 80.
                const char rgba[4] = {char(p >> 16), char(p >> 8), char(p), char(p >> 24)};
                out.write(rgba, 4);
            }
        std::ofstream v(values);
        for (std::uint32_t e : extra) v << e << "\n";
    }
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "im = Image.frombytes('RGBA', (" + std::to_string(bitmap.width()) + ", " +
                                std::to_string(bitmap.height()) + "), open(sys.argv[1], 'rb').read()); "
                                "v = [int(t) for t in open(sys.argv[2])]; " + script + "\" " + pixels.string() + " " +
                                values.string();
    std::vector<long> out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // Reading stops at the end of the output or at the first text that is not a number.
        long n = 0;
        while (std::fscanf(pipe, "%ld", &n) == 1) out.push_back(n);
        pclose(pipe);
    }
    return out;
}

// The preview of bent curves is PIL's point() of the layer with the three tables, on the
// opaque pixels (translucent ones map premultiplied colours, which PIL does not hold).
TEST_F(CurvesTest, ThePreviewIsPilsPointOfTheLayerWithTheTables) {
    makeDocument(32, 8);
    open();
    Curves c = curvesView->getPoints();
    c[QKCurvesViewInterface::MODE_CURVE] = line(0.1, 0.9);
    // Red takes the two end points of its own list and then gains a middle point at (0.4, 0.7),
    // placed between them to keep the points in order of x. The iterator for the insertion comes
    // from c[1], so MODE_RED has to be index 1.
    c[QKCurvesViewInterface::MODE_RED] = {c[1][0], c[1][1]};
    c[QKCurvesViewInterface::MODE_RED].insert(c[1].begin() + 1, CurvePoint{0.4, 0.7});
    ASSERT_TRUE(curvesView->setPoints(c));
    neb::NEBControlMessage::send(curves, "CurveChanged", curvesView);
    std::vector<std::uint32_t> lut;
    const auto& t = curves->tables();
    // For an RGBA image point() takes 256 entries per band, 1024 in all, in the order red, green,
    // blue, alpha. The tables are shifted down to bare values, and the alpha part maps each value
    // to itself.
    for (std::size_t i = 0; i < 256; ++i) lut.push_back(t.red[i] >> 16);
    for (std::size_t i = 0; i < 256; ++i) lut.push_back((t.green[i] >> 8) & 0xFF);
    for (std::size_t i = 0; i < 256; ++i) lut.push_back(t.blue[i] & 0xFF);
    for (std::uint32_t i = 0; i < 256; ++i) lut.push_back(i);
    auto layer = model->layerManager()->currentLayer()->bitmapData();
    const auto want = pil(*layer, "print(*im.point(v).tobytes())", lut);
    // Four numbers per pixel; anything shorter would make the indexing below run past the end.
    ASSERT_EQ(want.size(), std::size_t(32 * 8 * 4)) << "PIL did not answer";
    auto preview = model->layerManager()->workingBitmapData();
    int opaque = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            if (layer->getPixel32(x, y) >> 24 != 255) continue;
            ++opaque;
            const std::uint32_t p = preview->getPixel32(x, y);
            // Four values per pixel, row after row: pixel (2, 1) starts at (32 + 2) * 4 = 136.
            const std::size_t k = std::size_t(y * 32 + x) * 4;
            EXPECT_EQ((std::vector<long>{long(p >> 16 & 0xFF), long(p >> 8 & 0xFF), long(p & 0xFF)}),
                      (std::vector<long>{want[k], want[k + 1], want[k + 2]}))
                << x << "," << y;
        }
    // Guards against a loop that compared nothing. The pattern makes at least 192 of the 256
    // pixels opaque.
    EXPECT_GT(opaque, 100);
}

// The counterpart of CurvesTest for levels. The table test uses red() alone and needs no document;
// the others call makeDocument before open().
class LevelsTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        levels->set_id("levelsProcessor");
        manager->setProcessorList({levels});
    }
    void open() {
        manager->startUIFilter(model, levels, nullptr);
        levels->setupPanel(nullptr, levelView);
    }
    // The red table for these values.
    static std::vector<std::uint32_t> red(const QKLevelViewInterface::Values& v) {
        // Asks a view for its tables without involving a processor. Each call makes a new view, so
        // no values carry over from the last one, and the shift at the end turns packed red
        // entries into bare 0 to 255.
        std::vector<std::uint32_t> r, g, b;
        auto view = neb::NEBObject::create<editor::ui::QKLevelView>();
        view->setValues(v);
        view->getMapValues(r, g, b);
        for (auto& e : r) e >>= 16;
        return r;
    }
    std::shared_ptr<QKLevelsProcessor> levels = neb::NEBObject::create<QKLevelsProcessor>();
    std::shared_ptr<editor::ui::QKLevelView> levelView = neb::NEBObject::create<editor::ui::QKLevelView>();
};

TEST_F(LevelsTest, TablesFromTheLevelValues) {
    using V = QKLevelViewInterface::Values;
    // Values come in groups of five, the composite first and red from index 5: input minimum,
    // input maximum, an exponent setting, output minimum, output maximum.
    const V neutral = QKLevelViewInterface::NEUTRAL;
    EXPECT_EQ(red(neutral), identity(0));

    // The channel first, then the composite: red output halves, composite input doubles.
    V composed = neutral;
    composed[5 + 4] = 0.5;                // red output maximum
    composed[1] = 0.5;                    // composite input maximum
    EXPECT_EQ(red(composed)[255], 255u);  // composite(red(1)) = composite(0.5) = 1
    // The halving and the doubling cancel, so the entry stays at 64, give or take the truncation.
    EXPECT_EQ(red(composed)[64], std::uint32_t(64 / 255.0 * 0.5 / 0.5 * 255));

    V nearlyWhite = neutral;
    nearlyWhite[4] = 0.999;  // truncated: 254.745 gives 254
    EXPECT_EQ(red(nearlyWhite)[255], 254u);

    // Equal input limits leave no range to divide by, so the map has to jump. 127 / 255 is about
    // 0.498 and falls below 0.5; 128 / 255 is about 0.502 and lies above.
    V step = neutral;
    step[5] = 0.5;  // red input minimum = maximum: a step at the input maximum
    step[6] = 0.5;
    const auto stepped = red(step);
    EXPECT_EQ(stepped[127], 0u);
    EXPECT_EQ(stepped[128], 255u);

    // The exponent is 2 to the power of minus the setting. For entry 128 an exponent of 2 gives
    // 64, and 1/2 gives 180.
    V darker = neutral, lighter = neutral;
    darker[2] = -1;  // exponent 2
    lighter[2] = 1;  // exponent 1/2
    EXPECT_EQ(red(darker)[128], std::uint32_t(std::pow(128 / 255.0, 2) * 255));
    EXPECT_EQ(red(lighter)[128], std::uint32_t(std::pow(128 / 255.0, 0.5) * 255));
    EXPECT_LT(red(darker)[128], 128u);
    EXPECT_GT(red(lighter)[128], 128u);
}

TEST_F(LevelsTest, ValuesResetOnEveryOpeningAndLargeAreasPreviewAtRest) {
    const struct {
        int width, height;
        bool live;
    } sizes[] = {{1000, 500, true}, {1000, 501, false}};
    for (const auto& s : sizes) {
        makeDocument(s.width, s.height);
        levelView = neb::NEBObject::create<editor::ui::QKLevelView>();
        open();
        EXPECT_EQ(levelView->get_liveAction(), s.live) << s.width << " x " << s.height;
        EXPECT_GT(levelView->get_maxCount(), 0);
        neb::NEBControlMessage::send(levels, "CancelLevels", nullptr);
        // Released by hand because makeDocument replaces the pointer on the next pass; clearing it
        // keeps TearDown from releasing the same model again.
        model->releaseModel();
        model = nullptr;
    }
    makeDocument(24, 6);
    open();
    auto changed = QKLevelViewInterface::NEUTRAL;
    changed[3] = 0.25;
    levelView->setValues(changed);
    levels->closePanel();
    // The same view comes back still holding 0.25, so neutral values afterwards show that
    // setupPanel wrote them.
    levels->setupPanel(nullptr, levelView);
    EXPECT_EQ(levelView->getValues(), QKLevelViewInterface::NEUTRAL);
    // No preview at set-up: the layer shows unchanged.
    EXPECT_EQ(lumora::test::wordsOf(*model->layerManager()->workingBitmapData()), layerWords());
}

// The histograms of the levels editor are PIL's of the layer's pixels read back
// unpremultiplied, translucent ones included, and share one scale.
TEST_F(LevelsTest, TheHistogramsArePilsOfTheStraightPixels) {
    makeDocument(40, 12);
    open();
    auto layer = model->layerManager()->currentLayer()->bitmapData();
    const auto want = pil(*layer, "print(*im.histogram())");
    // Four bands of 256 counts each. The alpha band is requested along with the rest but not
    // compared.
    ASSERT_EQ(want.size(), std::size_t(1024)) << "PIL did not answer";
    long most = 0;
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < 256; ++i) {
            EXPECT_EQ(long(levelView->counts(c)[i]), want[std::size_t(c) * 256 + i]) << c << " " << i;
            // The largest count over all three colours, since one maximum has to serve the three
            // histograms.
            most = std::max(most, want[std::size_t(c) * 256 + i]);
        }
    EXPECT_EQ(levelView->get_maxCount(), most);
}

TEST_F(LevelsTest, ApplyUsesTheViewsCurrentValuesUnderAPlainTitle) {
    makeDocument(24, 6);
    const auto before = layerWords();
    open();
    auto values = QKLevelViewInterface::NEUTRAL;
    // Black now maps to 0.5 * 255 = 127.5, truncated to 127, which is the lower bound checked
    // below.
    values[3] = 0.5;  // composite output minimum
    levelView->setValues(values);
    neb::NEBControlMessage::send(levels, "LevelsFinalChanged", levelView);
    const auto preview = lumora::test::wordsOf(*model->layerManager()->workingBitmapData());
    neb::NEBControlMessage::send(levels, "ApplyLevels", nullptr);
    const auto after = layerWords();
    EXPECT_EQ(after, preview);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i] >> 24, before[i] >> 24);  // alpha kept
        // Checks the blue byte of opaque pixels; a premultiplied translucent one can rightly lie
        // below 127.
        if (before[i] >> 24 == 255) EXPECT_GE(after[i] & 0xFF, 127u);
    }
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Levels");
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), before);
    model->undoManager()->redoGroup();
    EXPECT_EQ(layerWords(), after);
}


}  // namespace
}  // namespace editor::processor::test

namespace editor::processor::test {
namespace {

// A result of 16 MB or more streams past the cache: the same words as the small path,
// from any start column (the streamed stores need 16-byte alignment), with rows holding
// transparent pixels mapped as premultiplied colours.
TEST(LargeResultTest, InvertAndPaletteMapsEqualThePixelFormula) {
    // 2048 * 2048 pixels of 4 bytes are exactly 16 MB, the smallest square of a power of two that
    // takes the streaming path.
    constexpr int side = 2048;
    auto source = std::make_shared<aeris::BitmapData>(side, side, true, 0);
    std::uint32_t seed = 7;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            source->row(y)[x] = 0xFF000000u | (seed >> 8);
        }
    source->row(5)[9] = 0x80402010u;  // premultiplied, half opaque
    source->row(6)[0] = 0;
    source->markChanged();
    // One column wider than the source, so the result can start at column 1, where a row's first
    // word is 4 bytes off the start of that row.
    auto target = std::make_shared<aeris::BitmapData>(side + 1, side, true, 0);
    QKProcessorPixels::invert(source, source->rect(), target, aeris::Point(1, 0));
    int wrong = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::uint32_t in = source->row(y)[x], out = target->row(y)[x + 1];
            // Flipping the 24 colour bits inverts an opaque pixel: 0xFF102030 becomes 0xFFEFDFCF.
            // Differences are counted, so a failure reports one line and not millions.
            if (in >> 24 == 255) wrong += out != (in ^ 0x00FFFFFFu);
        }
    EXPECT_EQ(wrong, 0);
    // The transparent and half-opaque pixels as a small area maps them.
    auto small = std::make_shared<aeris::BitmapData>(2, 1, true, 0);
    // The second pixel keeps the zero it was created with and stands for the transparent one at
    // (0, 6).
    small->row(0)[0] = 0x80402010u;
    small->markChanged();
    auto smallOut = std::make_shared<aeris::BitmapData>(2, 1, true, 0);
    QKProcessorPixels::invert(small, small->rect(), smallOut, aeris::Point(0, 0));
    // The area is shifted by one column, so source pixel (9, 5) is found at (10, 5).
    EXPECT_EQ(target->row(5)[10], smallOut->row(0)[0]);
    EXPECT_EQ(target->row(6)[1], smallOut->row(0)[1]);
    EXPECT_EQ(target->getPixel32(0, 0), 0u) << "the column left of the area stays";

    // The palette maps stream alike: opaque words through the tables, the others as a
    // small area maps them.
    std::vector<std::uint32_t> red, green, blue;
    // Three unlike tables, so that swapped channels would show. Index 100 gives red 700 & 0xFF =
    // 188, green 155 and blue 50.
    for (std::uint32_t i = 0; i < 256; ++i) {
        red.push_back((i * 7 & 0xFF) << 16);
        green.push_back((255 - i) << 8);
        blue.push_back(i / 2);
    }
    // The target still holds the inverted image, so a pixel the map failed to write would most
    // likely count as wrong.
    QKProcessorPixels::paletteMapRGB(source, source->rect(), target, aeris::Point(1, 0), red, green, blue);
    wrong = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::uint32_t in = source->row(y)[x], out = target->row(y)[x + 1];
            if (in >> 24 == 255)
                wrong += out != (0xFF000000u | red[in >> 16 & 0xFF] | green[in >> 8 & 0xFF] | blue[in & 0xFF]);
        }
    EXPECT_EQ(wrong, 0);
    QKProcessorPixels::paletteMapRGB(small, small->rect(), smallOut, aeris::Point(0, 0), red, green, blue);
    EXPECT_EQ(target->row(5)[10], smallOut->row(0)[0]);
    EXPECT_EQ(target->row(6)[1], smallOut->row(0)[1]);
}

// A big area's translucent pixels go through tables made for each alpha: every alpha with
// every colour a layer can store maps as the pixel API does it, straight colour in and
// stored colour out, for tables that keep to their channel and for tables whose entries
// spill into the next one (which the sum of the three carries, into alpha too: opaque rows
// wrote such a sum as it came, a colour under alpha 0).
TEST(PaletteMapTest, EveryAlphaAndColourMapsAsThePixelApi) {
    constexpr int side = 256;  // a colour along x, an alpha down y: 64K pixels
    auto source = std::make_shared<aeris::BitmapData>(side, side, true, 0);
    // setPixel32 takes straight colour. Pixel (200, 16) is given as 0x10C83778: alpha 16, red 200,
    // green 55, blue 120.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            source->setPixel32(x, y,
                               std::uint32_t(y) << 24 | std::uint32_t(x) << 16 | std::uint32_t(255 - x) << 8 |
                                   std::uint32_t(x * 7 & 0xFF));
    struct Case {
        const char* name;
        std::uint32_t (*red)(std::uint32_t), (*green)(std::uint32_t), (*blue)(std::uint32_t);
    };
    // The first tables stay within 8 bits, red being capped at 255. In the second, green and blue
    // reach the next channel from index 128, and red reaches the alpha bits from index 205, where
    // 1025 << 14 exceeds 0xFFFFFF.
    const Case cases[] = {
        {"levels-like", [](std::uint32_t i) { return std::min(255u, i * 3 / 2) << 16; },
         [](std::uint32_t i) { return (255 - i) << 8; }, [](std::uint32_t i) { return i / 2; }},
        {"spilling", [](std::uint32_t i) { return (i * 5) << 14; }, [](std::uint32_t i) { return i << 9; },
         [](std::uint32_t i) { return i * 2; }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> red, green, blue;
        for (std::uint32_t i = 0; i < 256; ++i) {
            red.push_back(c.red(i));
            green.push_back(c.green(i));
            blue.push_back(c.blue(i));
        }
        auto target = std::make_shared<aeris::BitmapData>(side, side, true, 0);
        QKProcessorPixels::paletteMapRGB(source, source->rect(), target, aeris::Point(0, 0), red, green, blue);
        auto expected = std::make_shared<aeris::BitmapData>(side, side, true, 0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Read back, not reused from the loop above: storing under a low alpha loses
                // colour precision, and the map sees just what was stored.
                const std::uint32_t p = source->getPixel32(x, y);
                // Addition and not OR, because overlapping entries have to carry into the next
                // channel. A carry out of the top bit is lost, as unsigned arithmetic wraps.
                expected->setPixel32(x, y,
                                     red[p >> 16 & 0xFF] + green[p >> 8 & 0xFF] + blue[p & 0xFF] + (p & 0xFF000000u));
            }
        int wrong = 0;
        // Compares the stored words through row(), so differences that reading back as straight
        // colour could hide still count.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) wrong += target->row(y)[x] != expected->row(y)[x];
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// The levels panel's counts, in bands on several threads past a megapixel, equal the
// runtime's histogram of straight values, semi-transparent pixels included.
TEST(HistogramTest, BandsCountAsTheRuntimesHistogram) {
    // 1.1 million pixels, enough to pass the megapixel and bring in the threads.
    auto bitmap = std::make_shared<aeris::BitmapData>(1100, 1000, true, 0);
    std::uint32_t seed = 3;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1100; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Every seventh column has alpha 0x60, so each band meets pixels whose straight colour
            // must be recovered before counting.
            bitmap->setPixel32(x, y, (x % 7 == 0 ? 0x60000000u : 0xFF000000u) | (seed >> 8));
        }
    const auto ours = QKProcessorPixels::histogram(*bitmap);
    const auto runtime = bitmap->histogram();
    // ASSERT stops at the first difference, because one miscounted pixel already upsets two
    // entries.
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(ours[c][i], runtime[c][i]) << c << " " << i;
}

}  // namespace
}  // namespace editor::processor::test
