// The colour module's model: conversions (the module truncates, the pick view rounds and
// snaps to web-safe), the round trip of every 24-bit colour, HSB against python3's
// colorsys, and the swatch list and strip in the main preferences across restarts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>

#include "ColorTestSupport.h"
#include "ui/QKColorModule.h"
#include "ui/QKColorPickView.h"

namespace ui::test {
namespace {

// Colour conversions are checked against fixed tables, an exhaustive loop and an outside
// reference, and swatch storage by writing, restarting and reading again. Most conversion tests
// call static functions or use a new module from this helper, so no colour carries over between
// them. The swatch list and strip are reached through static accessors that hand out references,
// so a test can change the module's data in place. Strip changes reach the preferences only
// through saveSwatchArray(), which is why the storage test saves before it restarts.
std::shared_ptr<QKColorModule> freshModule() { return neb::NEBObject::create<QKColorModule>(); }

TEST(ColorConversionTest, ModuleTruncatesComponentsToBytes) {
    // The conversions run while the table is being built; the loop only compares. Half of 255 is
    // 127.5 and truncates to 0x7F. For HSB (0.5, 0.5, 0.5) the lowest component is 0.25, 63.75 in
    // bytes, hence 0x3F. At hue 0.999 blue is 0.006, 1.53 in bytes, hence 1. A component that is
    // not a number becomes 0.
    const struct {
        const char* what;
        std::int32_t got, expected;
    } cases[] = {
        {"rgb 0.5 grey", QKColorModule::rgbToComp(0.5, 0.5, 0.5), 0x7F7F7F},
        {"rgb white", QKColorModule::rgbToComp(1, 1, 1), 0xFFFFFF},
        {"rgb 0.2 0.4 0.6", QKColorModule::rgbToComp(0.2, 0.4, 0.6), 0x336699},
        {"rgb not a number", QKColorModule::rgbToComp(NAN, 1, 0), 0x00FF00},
        {"hue 0", QKColorModule::hsbToRGB(0, 1, 1), 0xFF0000},
        {"hue 1", QKColorModule::hsbToRGB(1, 1, 1), 0xFF0000},
        {"hue 1/3", QKColorModule::hsbToRGB(1.0 / 3, 1, 1), 0x00FF00},
        {"hue 2/3", QKColorModule::hsbToRGB(2.0 / 3, 1, 1), 0x0000FF},
        {"hue 0.25", QKColorModule::hsbToRGB(0.25, 1, 1), 0x7FFF00},
        {"hsb 0.5 0.5 0.5", QKColorModule::hsbToRGB(0.5, 0.5, 0.5), 0x3F7F7F},
        {"grey", QKColorModule::hsbToRGB(0, 0, 0.5), 0x7F7F7F},
        {"hue 0.999", QKColorModule::hsbToRGB(0.999, 1, 1), 0xFF0001},
        {"hue beyond 1: the last sector", QKColorModule::hsbToRGB(1.5, 1, 1), 0xFF00FF},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(ColorConversionTest, RgbToHsbTiesAndWraps) {
    auto module = freshModule();
    // Magenta takes the red formula: (0 - 1) / 6 is -1/6, and adding 1 gives 5/6. Cyan takes the
    // green one: (2 + 1) / 6 = 0.5. Greys have no spread between components, so hue and saturation
    // are 0, and black must not divide by its zero maximum.
    const struct {
        double r, g, b;
        double h, s, v;
    } cases[] = {
        {1, 0, 1, 5.0 / 6, 1, 1},    // the negative hue wraps
        {0, 0, 1, 2.0 / 3, 1, 1},
        {1, 1, 0, 1.0 / 6, 1, 1},    // red and green tie: the red formula
        {0, 0, 0, 0, 0, 0},
        {0.5, 0.5, 0.5, 0, 0, 0.5},
        {0, 1, 1, 0.5, 1, 1},        // green and blue tie: the green formula
    };
    for (const auto& c : cases) {
        QKColorObject color;
        color.rgbR = c.r, color.rgbG = c.g, color.rgbB = c.b;
        // The result is written into the object passed in, not into the module's own colour.
        module->updateHSBFromRGB(color);
        EXPECT_DOUBLE_EQ(color.hsbH, c.h) << c.r << " " << c.g << " " << c.b;
        EXPECT_DOUBLE_EQ(color.hsbS, c.s);
        EXPECT_DOUBLE_EQ(color.hsbB, c.v);
    }
}

TEST(ColorConversionTest, ColourAccessKeepsOpacityApart) {
    auto module = freshModule();
    EXPECT_EQ(module->get_rgbCompColor(), 0xFF000000u);  // black, opaque after construction
    module->setRGBCompColor(0xFF336699);
    EXPECT_EQ(module->getRGBCompColor(), 0x336699u);
    // The top byte of the colour passed in does not set the opacity; that changes through
    // setAlpha().
    EXPECT_EQ(module->get_alpha(), 1);
    module->setAlpha(0.5);
    module->setInitialColor(0x336699);
    // Opacity is truncated like the components: 0.5 * 255 = 127.5 gives 0x7F in the top byte.
    // Setting the initial colour also makes it the current one.
    EXPECT_EQ(module->get_initialColor(), 0x7F336699u);
    EXPECT_EQ(module->get_rgbCompColor(), 0x7F336699u);
    // A live change leaves the HSB side where it was.
    const auto before = *module->get_colorObject();
    // The second argument switches off the HSB update. The values saved above are a copy, since
    // the module's colour object itself changes here; they still belong to 0x336699 although the
    // colour is now red.
    module->setRGBCompColor(0xFF0000, false);
    EXPECT_EQ(module->get_colorObject()->hsbH, before.hsbH);
    EXPECT_EQ(module->get_colorObject()->hsbS, before.hsbS);
    EXPECT_EQ(module->get_colorObject()->hsbB, before.hsbB);
    EXPECT_EQ(module->getRGBCompColor(), 0xFF0000u);
    module->setRGBCompColor(0xFFFF00);
    // Without that argument HSB is recomputed from the new colour.
    EXPECT_DOUBLE_EQ(module->get_colorObject()->hsbH, 1.0 / 6);  // yellow
}

// Components are stored as fractions and truncated when packed, so a fraction landing just below
// its byte would lose one step, for example 0x66 coming back as 0x65. All 16,777,216 values are
// tried because such errors strike single bytes.
TEST(ColorConversionTest, EveryTwentyFourBitColourSurvivesTheRoundTrip) {
    auto module = freshModule();
    std::uint32_t lost = 0, first = 0;
    for (std::uint32_t c = 0; c <= 0xFFFFFF; ++c) {
        // HSB is left out, so only the way from byte to fraction and back is measured.
        module->setRGBCompColor(c, false);
        // The count rises only on a mismatch, as && stops early otherwise, and the first failing
        // colour is kept. One expectation after the loop replaces millions inside it.
        if (module->getRGBCompColor() != c && lost++ == 0) first = c;
    }
    EXPECT_EQ(lost, 0u) << "first lost colour " << std::hex << first;
}

// python3's colorsys as the oracle: RGB to HSV on a grid of byte values, and HSV to RGB
// on a grid of fractions (bytes truncated as the module packs them).
TEST(ColorConversionTest, HsbAgreesWithColorsysOnAGrid) {
    // The script goes to the shell in double quotes, so its Python text uses single quotes only.
    // The leading spaces are Python's block structure. repr() prints enough digits for a double to
    // be read back exactly.
    const std::string script =
        "import colorsys\n"
        "for r in range(0,256,17):\n"
        " for g in range(0,256,17):\n"
        "  for b in range(0,256,17):\n"
        "   h,s,v=colorsys.rgb_to_hsv(r/255,g/255,b/255)\n"
        "   print('F',r,g,b,repr(h),repr(s),repr(v))\n"
        "for i in range(13):\n"
        " for j in range(9):\n"
        "  for k in range(9):\n"
        "   h,s,v=i/12,j/8,k/8\n"
        "   r,g,b=colorsys.hsv_to_rgb(h,s,v)\n"
        "   print('B',repr(h),repr(s),repr(v),int(r*255),int(g*255),int(b*255))\n";
    const std::string out = commandOutput("python3 -c \"" + script + "\"");
    // Without this stop, missing output would show up as wrong counts instead of naming the cause.
    ASSERT_FALSE(out.empty()) << "python3 did not answer";
    auto module = freshModule();
    std::istringstream lines(out);
    std::string kind;
    int forward = 0, backward = 0, mismatches = 0;
    std::string first;
    while (lines >> kind) {
        if (kind == "F") {
            int r, g, b;
            double h, s, v;
            lines >> r >> g >> b >> h >> s >> v;
            QKColorObject color;
            color.rgbR = r / 255.0, color.rgbG = g / 255.0, color.rgbB = b / 255.0;
            module->updateHSBFromRGB(color);
            // Fractions may differ in their last bits when computed in another order, so they get
            // a small tolerance; the packed bytes in the other branch must match exactly.
            const bool same = std::abs(color.hsbH - h) < 1e-12 && std::abs(color.hsbS - s) < 1e-12 &&
                              std::abs(color.hsbB - v) < 1e-12;
            if (!same && mismatches++ == 0) first = "rgb " + std::to_string(r) + " " + std::to_string(g) + " " +
                                                    std::to_string(b);
            ++forward;
        } else {
            double h, s, v;
            int r, g, b;
            lines >> h >> s >> v >> r >> g >> b;
            if (QKColorModule::hsbToRGB(h, s, v) != ((r << 16) | (g << 8) | b) && mismatches++ == 0)
                first = "hsb " + std::to_string(h) + " " + std::to_string(s) + " " + std::to_string(v);
            ++backward;
        }
    }
    EXPECT_EQ(mismatches, 0) << "first: " << first;
    // The counts show that the whole output was read: steps of 17 from 0 to 255 give 16 values per
    // component, 4096 lines in all, and the other grid gives 1053.
    EXPECT_EQ(forward, 16 * 16 * 16);
    EXPECT_EQ(backward, 13 * 9 * 9);
}

TEST(ColorConversionTest, PickViewRoundsAndSnapsToWebSafe) {
    // The same half tones round up here: 63.75 becomes 0x40 and 127.5 becomes 0x80. Web-safe then
    // picks the nearest multiple of 0x33: 0x40 goes to 0x33, and 0x80 (128) is 25 from 0x99 but 26
    // from 0x66. A hue above 1 gives black, whereas the module falls back to its last sector.
    const struct {
        const char* what;
        std::int32_t got, expected;
    } cases[] = {
        {"hue 0", QKColorPickView::HSBToRGB(0, 1, 1), 0xFF0000},
        {"hue 1", QKColorPickView::HSBToRGB(1, 1, 1), 0xFF0000},
        {"hue 1/3", QKColorPickView::HSBToRGB(1.0 / 3, 1, 1), 0x00FF00},
        {"rounded", QKColorPickView::HSBToRGB(0.5, 0.5, 0.5), 0x408080},
        {"web-safe", QKColorPickView::HSBToRGB(0.5, 0.5, 0.5, true), 0x339999},
        {"grey any hue", QKColorPickView::HSBToRGB(0.7, 0, 0.5), 0x808080},
        {"grey web-safe", QKColorPickView::HSBToRGB(0.7, 0, 0.5, true), 0x999999},
        {"black", QKColorPickView::HSBToRGB(0.3, 0.9, 0), 0},
        {"hue outside", QKColorPickView::HSBToRGB(1.2, 1, 1), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(ColorConversionTest, PickViewGridAndStripModel) {
    auto view = neb::NEBObject::createWithXML<QKColorPickView>(
        aeris::XML::parse("<qkcolorpickview type='colorswatches' width='380' height='60'/>"));
    view->setupColorArray();
    const auto& grid = view->get_colorArray();
    // 38 columns by 6 rows, stored row by row, so a cell's index is column + 38 * row.
    ASSERT_EQ(grid.size(), 228u);
    const std::int32_t greys[] = {0, 0x333333, 0x666666, 0x999999, 0xCCCCCC, 0xFFFFFF};
    const std::int32_t primaries[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    for (int r = 0; r < 6; ++r) {
        // Column 0 holds the greys and column 1 the primary and mixed colours, one per row.
        EXPECT_EQ(grid[static_cast<std::size_t>(38 * r)], greys[r]);
        EXPECT_EQ(grid[static_cast<std::size_t>(1 + 38 * r)], primaries[r]);
    }
    EXPECT_EQ(grid[2], 0x000000);
    EXPECT_EQ(grid[3], 0x003300);
    // This is the last cell of row 0, and index 227 the last of row 5: the same column, where blue
    // has gone from 0 to 0xFF.
    EXPECT_EQ(grid[37], 0xFFFF00);
    EXPECT_EQ(grid[227], 0xFFFFFF);
    for (std::int32_t c : grid) {
        // 51 is 0x33, so a zero remainder means that each component is web-safe.
        for (int shift : {0, 8, 16}) EXPECT_EQ(((c >> shift) & 0xFF) % 51, 0) << std::hex << c;
    }
    // At 380 by 60 each cell is 10 by 10: (25, 5) falls in column 2 of row 0, index 2, and (379,
    // 59) in column 37 of row 5, index 227.
    EXPECT_EQ(view->getColorRGBValueForSpotArray(aeris::Point(25, 5)), grid[2]);
    EXPECT_EQ(view->getColorRGBValueForSpotArray(aeris::Point(379, 59)), 0xFFFFFF);
    for (double x : {0.0, 100.0, 379.0}) {
        // The top edge is white and the bottom edge black whatever the hue; the full colour lies
        // halfway down, so x = 0 at y = 30 is pure red.
        EXPECT_EQ(view->getColorRGBValueForWheelPoint(aeris::Point(x, 0)), 0xFFFFFF);
        EXPECT_EQ(view->getColorRGBValueForWheelPoint(aeris::Point(x, 60)), 0);
    }
    EXPECT_EQ(view->getColorRGBValueForWheelPoint(aeris::Point(0, 30)), 0xFF0000);
}

// ---- storage ----

class SwatchStorageTest : public ColorWorld {};

TEST_F(SwatchStorageTest, ColourListsReadAndWriteBack) {
    // Element names do not matter, only the rgb attribute, which is read as hex with or without
    // "0x".
    QKColorModule::readColors(aeris::XML::parse(
        "<list><color rgb='ff0000'/><color rgb='00ff00'/><swatch rgb='0x0000ff'/><c rgb='zz'/><c rgb='0'/></list>"));
    // Held by reference, so the later size check sees the appended colour and clear() empties the
    // module's own list.
    auto& list = QKColorModule::colorSwatchList();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0]->rgb, 0xFF0000);
    EXPECT_EQ(list[1]->rgb, 0x00FF00);
    EXPECT_EQ(list[2]->rgb, 0x0000FF);
    EXPECT_TRUE(std::isnan(list[3]->rgb));  // no digits: not a number, written back as black
    QKColorModule::readColors(aeris::XML::parse("<colors><color rgb='123456'/></colors>"));
    ASSERT_EQ(list.size(), 6u);  // appended behind
    const aeris::XML written = QKColorModule::writeColors();
    EXPECT_EQ(written.localName(), "colors");
    std::vector<std::string> rgb;
    for (const aeris::XML& child : written.elements()) {
        EXPECT_EQ(child.localName(), "color");
        rgb.push_back(child.attribute("rgb"));
    }
    // Order is kept and leading zeros are not written, so 0x00FF00 comes out as "ff00" and
    // 0x0000FF as "ff".
    EXPECT_EQ(rgb, (std::vector<std::string>{"ff0000", "ff00", "ff", "0", "0", "123456"}));
    list.clear();
    EXPECT_EQ(QKColorModule::writeColors().elements().length(), 0u);
}

TEST_F(SwatchStorageTest, StripLoadsOnceFromNumberedEntries) {
    EXPECT_EQ(QKColorModule::get_swatchIndex(), 0);
    // Saving before the strip was loaded must not put default values into the preferences.
    QKColorModule::saveSwatchArray();  // never loaded: nothing written
    EXPECT_TRUE(prefs().get("swatchIndex").isNullOrUndefined());
    auto& strip = QKColorModule::getSwatchArray(10);
    EXPECT_EQ(strip, std::vector<std::uint32_t>(10, 0));
    EXPECT_EQ(QKColorModule::get_swatchIndex(), 5);
    // The count matters only on the first call; asking for 3 later returns the same ten entries.
    EXPECT_EQ(&QKColorModule::getSwatchArray(3), &strip);
    EXPECT_EQ(QKColorModule::getSwatchArray(3).size(), 10u);

    restart();
    prefs().set("swatchIndex", neb::Value(2));
    prefs().set("SwatchColor3", neb::Value(0x336699));
    prefs().set("SwatchColor12", neb::Value(0xABCDEF));  // from an earlier, longer strip
    auto& stored = QKColorModule::getSwatchArray(10);
    // Entries are numbered from 1, so "SwatchColor3" lands at position 2.
    EXPECT_EQ(stored[2], 0x336699u);
    EXPECT_EQ(QKColorModule::get_swatchIndex(), 2);
    // This writes into the module's strip itself; saveSwatchArray() below stores it as
    // "SwatchColor10".
    stored[9] = 0x112233;
    QKColorModule::set_swatchIndex(7);
    QKColorModule::saveSwatchArray();

    restart();
    auto& again = QKColorModule::getSwatchArray(10);
    EXPECT_EQ(again[9], 0x112233u);
    EXPECT_EQ(again[2], 0x336699u);
    EXPECT_EQ(QKColorModule::get_swatchIndex(), 7);
    EXPECT_EQ(prefs().get("SwatchColor12").asUInt(), 0xABCDEFu);  // left as it was
    // Saving writes exactly the ten entries of the strip and adds none behind them.
    EXPECT_TRUE(prefs().get("SwatchColor11").isNullOrUndefined());

    restart();
    EXPECT_TRUE(QKColorModule::getSwatchArray().empty());  // no count: an empty strip for the run
    // The empty strip already counts as loaded, so a proper count comes too late until the next
    // restart.
    EXPECT_TRUE(QKColorModule::getSwatchArray(10).empty());
}

}  // namespace
}  // namespace ui::test
