// The magic wand on small layers: the colour test's distance, contiguous regions against
// scipy's 4-connected labels, transparent seeds, the softened edge, the modes and the same
// mask with and without the extension's "utils" context, the flood on shapes that trip
// scanline fills.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/tool/QKMagicWandTool.h"
#include "editor/tool/SelectionWorld.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "support/TempDir.h"
#include "support/VectorWidths.h"

namespace editor::tool::test {
namespace {

using aeris::Point;
using aeris::Rectangle;

constexpr int kWandSide = 48;

class MagicWandTest : public SelectionWorld, public ::testing::WithParamInterface<bool> {
protected:
    MagicWandTest() {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        if (GetParam()) extension::QKDeviceExtensionWrapper::create();
        open(kWandSide, kWandSide, "<qkmagicwandtool id='wandTool' toolIdent='wand'/>");
        wand = pick<QKMagicWandTool>("wandTool");
        wand->set_antiAlias(false);
    }

    // The device facade this fixture installs goes with it.
    extension::QKExtensionWrapper::InstanceScope facadeScope{extension::QKExtensionWrapper::get_instance()};

    std::shared_ptr<aeris::BitmapData> layer() { return model->layerManager()->currentLayer()->bitmapData(); }
    // Stripes and blobs of three colours, some pixels transparent.
    void paintPattern() {
        auto bits = layer();
        for (int y = 0; y < kWandSide; ++y) {
            for (int x = 0; x < kWandSide; ++x) {
                const int v = ((x / 7) * 3 + (y / 5) * 5 + (x * y) % 4) % 3;
                const std::uint32_t colours[] = {0xFF3060A0, 0xFFC0C020, 0x00000000};
                bits->setPixel32(x, y, colours[v]);
            }
        }
    }
    std::vector<bool> selected() {
        std::vector<bool> out;
        for (int y = 0; y < kWandSide; ++y)
            for (int x = 0; x < kWandSide; ++x) out.push_back(alphaAt(x, y) > 0);
        return out;
    }
    // scipy's 4-connected component of the seed among the pixels equal to it.
    std::vector<bool> scipyRegion(int sx, int sy) {
        lumora::test::TempDir dir;
        {
            std::ofstream words(dir.path() / "pixels.txt");
            for (int y = 0; y < kWandSide; ++y) {
                for (int x = 0; x < kWandSide; ++x) words << layer()->getPixel32(x, y) << ' ';
                words << '\n';
            }
        }
        const std::string script =
            "import numpy, scipy.ndimage, sys\n"
            "a = numpy.loadtxt(sys.argv[1], dtype=numpy.uint64)\n"
            "lab, n = scipy.ndimage.label(a == a[" + std::to_string(sy) + ", " + std::to_string(sx) + "])\n"
            "r = lab == lab[" + std::to_string(sy) + ", " + std::to_string(sx) + "]\n"
            "print(' '.join('1' if v else '0' for v in r.flatten()))\n";
        {
            std::ofstream py(dir.path() / "region.py");
            py << script;
        }
        const std::string cmd = "/usr/bin/python3 " + (dir.path() / "region.py").string() + " " +
                                (dir.path() / "pixels.txt").string() + " >" + (dir.path() / "out.txt").string() +
                                " 2>&1";
        std::vector<bool> out;
        if (std::system(cmd.c_str()) != 0) return out;
        std::ifstream in(dir.path() / "out.txt");
        int v = 0;
        while (in >> v) out.push_back(v != 0);
        return out;
    }

    std::shared_ptr<QKMagicWandTool> wand;
};

TEST_P(MagicWandTest, ToleranceZeroSelectsTheSeedColourConnectedOrEverywhere) {
    paintPattern();
    const Point seed(10, 12);
    const std::uint32_t seedColour = layer()->getPixel32(10, 12);
    ASSERT_NE(seedColour >> 24, 0u);
    wand->set_tolerance(0);
    for (bool contiguous : {true, false}) {
        wand->set_continuous(contiguous);
        wand->clearSelection();
        tap(*wand, seed);
        std::vector<bool> want;
        if (contiguous) {
            want = scipyRegion(10, 12);
            if (want.empty()) GTEST_SKIP() << "python3 with numpy and scipy is not installed (scripts/setup)";
        } else {
            for (int y = 0; y < kWandSide; ++y)
                for (int x = 0; x < kWandSide; ++x) want.push_back(layer()->getPixel32(x, y) == seedColour);
        }
        EXPECT_TRUE(selected() == want) << "contiguous " << contiguous;
        for (std::uint32_t p : mask()) EXPECT_TRUE((p >> 24) == 0 || (p >> 24) == 255);
    }
    // One colour everywhere: the whole layer.
    layer()->fillRect(layer()->rect(), 0xFF808080);
    wand->clearSelection();
    tap(*wand, seed);
    EXPECT_EQ(model->selection()->getRect(), Rectangle(0, 0, kWandSide, kWandSide));
}

TEST_P(MagicWandTest, TheDistanceIsSquaredRgbAgainstThreeTimesTheToleranceSquared) {
    struct Case {
        double tolerance;
        std::uint32_t pixel;
        bool matches;
    } cases[] = {
        {10, 0xFF6E6E6E, true},    // 10 on each channel: 300 <= 300
        {10, 0xFF6F6E6E, false},   // 321 > 300
        {9.99, 0xFF6E6E6E, false},
        {0, 0xFF646464, true},
        {255, 0xFFFF0000, true},   // every visible pixel at the top
        {255, 0x00000000, false},  // never a transparent one
        {2, 0x80646464, true},     // half-transparent 0x646464: its straight colour counts
        {2, 0x80323232, false},    // (what 0x646464 premultiplied would read)
    };
    wand->set_continuous(false);
    for (const Case& c : cases) {
        layer()->fillRect(layer()->rect(), 0xFF646464);
        layer()->setPixel32(30, 30, c.pixel);
        wand->set_tolerance(c.tolerance);
        wand->clearSelection();
        tap(*wand, Point(5, 5));
        EXPECT_EQ(alphaAt(30, 30) > 0, c.matches) << c.tolerance << " " << std::hex << c.pixel;
        EXPECT_EQ(alphaAt(5, 5), 255u);
    }
}

TEST_P(MagicWandTest, ATransparentSeedSelectsTheTransparentPixelsWhateverTheTolerance) {
    paintPattern();
    wand->set_tolerance(255);
    for (bool contiguous : {true, false}) {
        wand->set_continuous(contiguous);
        wand->clearSelection();
        int sx = 0, sy = 0;
        while (layer()->getPixel32(sx, sy) != 0) sx = (sx + 1) % kWandSide, sy += sx == 0;
        tap(*wand, Point(sx, sy));
        std::vector<bool> want;
        if (contiguous) {
            want = scipyRegion(sx, sy);
            if (want.empty()) GTEST_SKIP() << "python3 with numpy and scipy is not installed (scripts/setup)";
        } else {
            for (int y = 0; y < kWandSide; ++y)
                for (int x = 0; x < kWandSide; ++x) want.push_back(layer()->getPixel32(x, y) == 0);
        }
        EXPECT_TRUE(selected() == want) << "contiguous " << contiguous;
    }
}

TEST_P(MagicWandTest, AntiAliasSoftensTheEdgeInsideTheBounds) {
    layer()->fillRect(layer()->rect(), 0xFFFFFFFF);
    layer()->fillRect(Rectangle(10, 10, 20, 20), 0xFF000000);
    wand->set_antiAlias(true);
    tap(*wand, Point(15, 15));
    EXPECT_EQ(model->selection()->getRect(), Rectangle(10, 10, 20, 20)) << "the blur stays inside the bounds";
    EXPECT_EQ(alphaAt(20, 20), 255u);
    const unsigned edge = alphaAt(10, 20);
    EXPECT_GT(edge, 0u);
    EXPECT_LT(edge, 255u);
    EXPECT_EQ(alphaAt(9, 20), 0u);
    // The working bitmap is left fully transparent.
    auto work = model->layerManager()->workingBitmapData();
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->getColorBoundsRect(0xFFFFFFFF, 0, false).isEmpty());
}

TEST_P(MagicWandTest, InsideTheSelectionTheNewModeDeselectsAndTheAddModeAdds) {
    layer()->fillRect(layer()->rect(), 0xFFFFFFFF);
    layer()->fillRect(Rectangle(0, 0, 24, 48), 0xFF2040C0);
    selectRect(Rectangle(0, 0, 10, 10));
    QKSelectionTool::set_mode(QKSelectionTool::MODE_ADD);
    tap(*wand, Point(5, 5));
    EXPECT_EQ(model->selection()->getRect(), Rectangle(0, 0, 24, 48));
    QKSelectionTool::set_mode(QKSelectionTool::MODE_NEW);
    const auto before = mask();
    tap(*wand, Point(5, 5));
    EXPECT_TRUE(model->selection()->empty());
    expectOneStep(before, 2, "Clear Selection");
    // Off the image: deselects in every mode.
    QKSelectionTool::set_mode(QKSelectionTool::MODE_ADD);
    selectRect(Rectangle(0, 0, 10, 10));
    tap(*wand, Point(-3, 5));
    EXPECT_TRUE(model->selection()->empty());
}

TEST_P(MagicWandTest, SettingsKeepTheToleranceWithTwoDecimals) {
    for (double tolerance : {30.0, 12.5, 0.0}) {
        wand->set_tolerance(tolerance);
        wand->set_continuous(false);
        wand->storeSettings();
        auto stored = mainPrefs().get(QKTool::TOOLS_SETTINGS_KEY).get("tool-wand").asXML();
        wand->set_tolerance(99);
        wand->set_continuous(true);
        wand->settingsFromXML(stored);
        EXPECT_EQ(wand->get_tolerance(), tolerance);
        EXPECT_FALSE(wand->get_continuous());
    }
    EXPECT_EQ(mainPrefs().get(QKTool::TOOLS_SETTINGS_KEY).get("tool-wand").asXML().attribute("tolerance"), "0.00");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutUtils, MagicWandTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Utils" : "Script"; });

// The two roads give the same mask, byte for byte.
TEST(MagicWandRoads, TheExtensionAndTheScriptLoopGiveTheSameMask) {
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    extension::QKNEUtils::resetForTesting();
    auto source = std::make_shared<aeris::BitmapData>(97, 61, true, 0);
    source->noise(11, 0, 255, 15);
    const std::uint32_t seed = source->getPixel32(40, 30);
    std::vector<std::vector<std::uint32_t>> masks;
    for (bool utils : {false, true}) {
        extension::QKExtensionWrapper::InstanceScope scope(nullptr);
        if (utils) extension::QKDeviceExtensionWrapper::create();
        auto wand = neb::NEBObject::create<QKMagicWandTool>();
        wand->set_tolerance(90);
        for (bool contiguous : {false, true}) {
            wand->set_continuous(contiguous);
            auto work = std::make_shared<aeris::BitmapData>(97, 61, true, 0);
            wand->isolate(source, work, seed, QKMagicWandTool::FLAG_ALL);
            masks.push_back(work->getVector(work->rect()));
            auto region = wand->selectRegion(source, work, 40, 30);
            ASSERT_TRUE(region.mask);
            masks.push_back(region.mask->getVector(region.mask->rect()));
        }
    }
    ASSERT_EQ(masks.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(masks[i] == masks[i + 4]) << i;

    // The contiguous region is the colour test over the whole layer, then a 4-connected
    // flood of its result from the seed (done here with the bitmap's own operations).
    auto wand = neb::NEBObject::create<QKMagicWandTool>();
    wand->set_tolerance(90);
    wand->set_antiAlias(false);
    auto work = std::make_shared<aeris::BitmapData>(97, 61, true, 0);
    wand->isolate(source, work, seed, 0xFF00FFFF);
    work->floodFill(40, 30, 0xFFFF0000);
    std::vector<std::uint32_t> red(256, 0), zeros(256, 0);
    red[255] = 0xFFFFFFFF;
    work->paletteMap(work, work->rect(), Point(0, 0), red, zeros, zeros, zeros);
    const Rectangle bounds = work->getColorBoundsRect(0xFFFFFFFF, 0, false);
    auto region = wand->selectRegion(source, std::make_shared<aeris::BitmapData>(97, 61, true, 0), 40, 30);
    ASSERT_TRUE(region.mask);
    EXPECT_EQ(region.bounds, bounds);
    EXPECT_EQ(region.mask->getVector(region.mask->rect()), work->getVector(bounds));
    extension::QKNEUtils::resetForTesting();
}

// The colour test over the whole layer, then a 4-connected flood of its result from the
// seed (done with the bitmap's own operations): what a contiguous tap must select.
std::shared_ptr<aeris::BitmapData> colourTestFlooded(const std::shared_ptr<aeris::BitmapData>& source, int x, int y,
                                                     double tolerance) {
    auto wand = neb::NEBObject::create<QKMagicWandTool>();
    wand->set_tolerance(tolerance);
    auto want = std::make_shared<aeris::BitmapData>(source->width(), source->height(), true, 0);
    const std::uint32_t seed = source->getPixel32(x, y);
    if (seed >> 24) {
        wand->isolate(source, want, seed, 0xFF00FFFF);
    } else {
        for (int py = 0; py < source->height(); ++py)
            for (int px = 0; px < source->width(); ++px)
                if ((source->getPixel32(px, py) >> 24) == 0) want->setPixel32(px, py, 0xFF00FFFF);
    }
    want->floodFill(x, y, 0xFFFF0000);
    std::vector<std::uint32_t> red(256, 0), zeros(256, 0);
    red[255] = 0xFFFFFFFF;
    want->paletteMap(want, want->rect(), Point(0, 0), red, zeros, zeros, zeros);
    return want;
}

// Each case's flood, one pixel a step and (where the processor has them) eight with
// vectors, twice on one working bitmap: the first tap leaves it clear for the second.
struct FloodCase {
    const char* name;
    std::shared_ptr<aeris::BitmapData> source;
    int x, y;
    double tolerance;
};
void expectTheColourTestFlooded(const FloodCase& c) {
    const int w = c.source->width(), h = c.source->height();
    const auto want = colourTestFlooded(c.source, c.x, c.y, c.tolerance);
    auto wand = neb::NEBObject::create<QKMagicWandTool>();
    wand->set_antiAlias(false);
    wand->set_continuous(true);
    wand->set_tolerance(c.tolerance);
    lumora::test::withEachVectorWidth([&](bool wide) {
        auto work = std::make_shared<aeris::BitmapData>(w, h, true, 0);
        for (int tap = 0; tap < 2; ++tap) {
            auto region = wand->selectRegion(c.source, work, c.x, c.y);
            ASSERT_TRUE(region.mask) << c.name;
            auto got = std::make_shared<aeris::BitmapData>(w, h, true, 0);
            got->copyPixels(region.mask, region.mask->rect(), Point(region.bounds.x, region.bounds.y));
            EXPECT_EQ(region.bounds, want->getColorBoundsRect(0xFFFFFFFF, 0, false)) << c.name << ", wide " << wide;
            EXPECT_TRUE(got->getVector(got->rect()) == want->getVector(want->rect()))
                << c.name << ", wide " << wide << ", tap " << tap;
        }
    });
}

// The flood against the colour test flooded, on shapes where a scanline flood can go
// wrong: a comb whose teeth are reached only by looking back up from the bar, the four
// edges, a pixel touching only at a corner, pixels at the tolerance's bound and one step
// past it, half-transparent pixels, transparent seeds and noise.
TEST(MagicWandFlood, TheRegionIsTheColourTestFloodedFromTheSeed) {
    aeris::BitmapData::registerNativeClass();
    extension::QKExtensionWrapper::InstanceScope scope(nullptr);
    constexpr int kW = 41, kH = 31;
    constexpr std::uint32_t kGrey = 0xFF646464;
    auto shapes = std::make_shared<aeris::BitmapData>(kW, kH, true, 0xFF000000);
    for (int x = 1; x < kW - 1; x += 4) shapes->fillRect(Rectangle(x, 0, 2, 20), kGrey);  // teeth from the top
    shapes->fillRect(Rectangle(0, 18, kW, 3), kGrey);                                     // the bar, edge to edge
    shapes->fillRect(Rectangle(20, 21, 3, kH - 21), kGrey);                               // down to the bottom
    shapes->fillRect(Rectangle(3, 24, 2, 2), kGrey);                                      // apart from it all
    shapes->setPixel32(24, 21, 0xFF6E6E6E);  // 300 from grey: within tolerance 10
    shapes->setPixel32(25, 21, 0xFF6E6E6E);
    shapes->setPixel32(26, 21, 0xFF6F6E6E);  // 321: past it
    shapes->setPixel32(23, 28, kGrey);       // beside the stem: joins
    shapes->setPixel32(24, 29, kGrey);       // at its corner only: apart
    shapes->setPixel32(22, 25, 0x80323232);  // half-transparent grey, its straight colour counts
    shapes->setPixel32(21, 25, 0x00000000);  // a transparent hole in the stem
    shapes->setPixel32(kW - 1, kH - 1, 0x00000000);
    shapes->setPixel32(kW - 2, kH - 1, 0x00000000);
    auto noise = std::make_shared<aeris::BitmapData>(kW, kH, true, 0);
    noise->noise(5, 0, 255, 15);

    const FloodCase cases[] = {
        {"comb from a tooth's top", shapes, 1, 0, 0},
        {"comb from the bar's right end", shapes, kW - 1, 19, 0},
        {"comb from the stem's foot", shapes, 20, kH - 1, 0},
        {"at the tolerance's bound", shapes, 1, 0, 10},
        {"just under the bound", shapes, 1, 0, 9.99},
        {"the black around the comb", shapes, 0, 0, 30},
        {"a transparent seed", shapes, kW - 1, kH - 1, 255},
        {"noise, tolerance 0", noise, 20, 15, 0},
        {"noise, tolerance 60", noise, 0, 0, 60},
        {"noise, tolerance 90", noise, kW - 1, kH - 1, 90},
        {"noise, tolerance 140", noise, 7, kH - 1, 140},
        {"noise, tolerance 255", noise, 30, 3, 255},
    };
    for (const FloodCase& c : cases) expectTheColourTestFlooded(c);
}

// Eight pixels a step, a run must still end exactly where the colour test says, wherever
// in a group of eight that falls: wide runs whose left and right ends take every pair of
// offsets (their end pixels at the tolerance's bound, the next ones one step past it),
// joined through narrow runs between them, so each end is found by a search that starts
// at the narrow run; half-transparent pixels inside the groups, and holes (transparent, or
// half-transparent and too far) that cut a run at every offset.
TEST(MagicWandFlood, RunsEndWhereTheColourTestSaysAtEveryOffsetInAGroup) {
    aeris::BitmapData::registerNativeClass();
    extension::QKExtensionWrapper::InstanceScope scope(nullptr);
    constexpr std::uint32_t kGrey = 0xFF646464, kAtBound = 0xFF6E6E6E, kPastBound = 0xFF6F6E6E;
    constexpr int kW = 83, kNarrow = 40, kWideRows = 64 + 8;
    auto runs = std::make_shared<aeris::BitmapData>(kW, 2 * kWideRows + 1, true, 0xFF000000);
    const auto rightEnd = [](int row) { return row < 64 ? 70 + (row / 8) % 8 : 70; };
    for (int row = 0; row <= kWideRows; ++row) runs->fillRect(Rectangle(kNarrow, 2 * row, 5, 1), kGrey);
    for (int row = 0; row < kWideRows; ++row) {
        const int y = 2 * row + 1, left = 9 + row % 8, right = rightEnd(row);
        runs->fillRect(Rectangle(left, y, right - left + 1, 1), kGrey);
        runs->setPixel32(left, y, kAtBound);
        runs->setPixel32(right, y, kAtBound);
        runs->setPixel32(left - 1, y, kPastBound);
        runs->setPixel32(right + 1, y, kPastBound);
        runs->setPixel32(28 + (row % 8 + row / 8) % 8, y, 0x80646464);  // half-transparent grey: passes
        if (row >= 64) runs->setPixel32(50 + row % 8, y, row % 2 ? 0x00000000 : 0x80404040);
    }
    // A search along a row must stop at its end: a pixel past the end of the wide runs on
    // either side, touching one of them only at its corner, stays out.
    for (int row = 1; row < kWideRows; ++row)
        runs->setPixel32(std::max(rightEnd(row - 1), rightEnd(row)) + 1, 2 * row, kGrey);
    for (const FloodCase& c : {FloodCase{"from a narrow run", runs, kNarrow + 2, 0, 10},
                               FloodCase{"from a wide run's left end", runs, 9, 1, 10}})
        expectTheColourTestFlooded(c);
}

}  // namespace
}  // namespace editor::tool::test
