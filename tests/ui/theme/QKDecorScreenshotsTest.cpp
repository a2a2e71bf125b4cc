// Labels, static texts, text fields, colour wells, time bars, a switch bar, decor views
// and a split view drawn headless in the application's theme on its artwork, one picture
// per family kept among the test artifacts, each probed against the surface it stands on
// and against its own other states (the artwork decides the colours, the probes only how
// states and flags differ).

#include "QKThemeWorld.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBTextField.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/menu/NEBSwitchBar.h"
#include "neb/view/NEBDecorView.h"
#include "neb/view/NEBSplitView.h"
#include "neb/view/NEBText.h"

namespace ui::test {
namespace {

// The application's panels (ink 2 of resource/artwork/README.md), the surface most
// controls stand on, and the black surface of the black variants.
constexpr std::uint32_t kSurface = 0xFF323232;
// Painted behind the last row of labels and texts, and passed as the ground when that row is
// probed.
constexpr std::uint32_t kBlack = 0xFF0D0D0D;

// What of an area differs from the colour it was filled with.
struct Ink {
    // The bounds start inverted so that the first differing pixel sets all four. They mean
    // something only when any() is true. Coordinates are those of the whole picture, not of the
    // probed area.
    int minX = INT_MAX, maxX = -1, minY = INT_MAX, maxY = -1, count = 0, contrast = 0;
    bool any() const { return count > 0; }
    double middle() const { return (minX + maxX) / 2.0; }
};

// The largest difference in any one of red, green and blue; the alpha byte is ignored. For
// kSurface against kBlack each channel gives 50 - 13, so the result is 37.
int channelDistance(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {16, 8, 0})
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return most;
}

// Scans the w by h area from (x, y), right and bottom edges excluded. A pixel counts as ink only
// when it differs by more than `by`; the default 40 passes over faint edges, while callers looking
// for faint lines give 4.
Ink inkIn(const aeris::BitmapData& shot, int x, int y, int w, int h, std::uint32_t ground, int by = 40) {
    Ink ink;
    for (int py = y; py < y + h; ++py) {
        for (int px = x; px < x + w; ++px) {
            const int d = channelDistance(shot.getPixel(px, py), ground);
            // Taken before the threshold, so contrast is also known for an area whose pixels are
            // all too faint to count.
            ink.contrast = std::max(ink.contrast, d);
            if (d <= by) continue;
            ++ink.count;
            ink.minX = std::min(ink.minX, px);
            ink.maxX = std::max(ink.maxX, px);
            ink.minY = std::min(ink.minY, py);
            ink.maxY = std::max(ink.maxY, py);
        }
    }
    return ink;
}

// Red must lead both other channels by more than 40. The wells' 0xC02020 passes with 192 against
// 32, and any grey fails.
bool reddish(std::uint32_t pixel) {
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    return r > g + 40 && r > b + 40;
}

// Each test builds controls, places them on the shared stage, shoots the stage into a bitmap and
// then reads pixels from that bitmap. Changes made to a control after the shot do not reach the
// probes.
class QKDecorScreenshotsTest : public QKThemeWorld {
protected:
    QKDecorScreenshotsTest()
        : QKThemeWorld({"label", "labelBlack", "textClip", "textClipBlack", "textField", "colorfield", "timeBar",
                        "switchBar", "decorBox", "decorHLine", "decorVLine", "splitView"}) {
        // The order matters: the class tables are defined first, then consolidated, and only then
        // can the loop create the themes by element name.
        neb::NEBMenuClasses::define();
        QKThemeClasses::define();
        neb::NEBClasses::consolidateClasses();
        for (const char* family : {"qkdecortheme", "qktextfieldtheme", "qkcolorfieldtheme", "qktimebartheme",
                                   "qkswitchbartheme", "qkdecorviewtheme", "qksplitviewtheme"}) {
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(std::string("<") + family + "/>"));
        }
    }

    template <class T>
    static std::shared_ptr<T> make(const std::string& markup) {
        // The markup's element must yield a T or a class derived from it, since the cast result is
        // used without a check. The refresh makes the view's drawing current before it is placed.
        auto made = std::dynamic_pointer_cast<T>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        made->refreshGraphics();
        return made;
    }
    // Views stand on one stage, so that a view's own alpha shows in the picture.
    void place(const std::shared_ptr<neb::NEBView>& view, double x, double y) {
        auto shown = view->get_displayObject();
        shown->setX(x);
        shown->setY(y);
        stage_->addChild(shown);
        // The stage holds just the display object, so the view itself is kept here; otherwise it
        // could go away at the end of the caller's loop, before the picture is taken.
        placed_.push_back(view);
    }
    // Draws over whatever the bitmap already holds, so grounds such as the black band must be
    // painted before this call.
    void shoot(aeris::BitmapData& shot, const std::string& name) {
        shot.draw(stage_);
        keepPicture(shot, name);
        // A fresh stage lets the same test take a second picture without the views of the first.
        stage_ = std::make_shared<aeris::Sprite>();
    }
    static std::shared_ptr<aeris::BitmapData> surface(int w, int h) {
        return std::make_shared<aeris::BitmapData>(w, h, false, kSurface);
    }

    std::shared_ptr<aeris::Sprite> stage_ = std::make_shared<aeris::Sprite>();
    std::vector<std::shared_ptr<neb::NEBView>> placed_;
};

TEST_F(QKDecorScreenshotsTest, LabelsAndStaticTextsWithTheirFlags) {
    auto shot = surface(330, 170);
    // Row 5 starts at 10 + 5 * 25 = 135 and is 20 high, so this band lies behind the whole row and
    // stays clear of row 4, which ends at 130.
    shot->fillRect(aeris::Rectangle(0, 135, 330, 25), kBlack);
    // The flags are appended to the id, giving for example "layerqkleftalign". Rows 0 and 3 carry
    // none: row 0 is the reference for the others and row 3 is the disabled label.
    const char* labels[] = {"", "qkleftalign", "qkcenteralign", "", "qkalpha", "qkblack"};
    const char* texts[] = {"", "qkbold", "qklarge", "qkunderline", "qkalpha", "qkblack"};
    for (int row = 0; row < 6; ++row) {
        const double y = 10 + row * 25.0;
        auto label = make<neb::NEBLabel>(std::string("<label id=\"layer") + labels[row] +
                                         "\" width=\"150\" height=\"20\" title=\"Opacity\"" +
                                         (row == 3 ? " enabled=\"false\"" : "") + "/>");
        place(label, 10, y);
        auto text = make<neb::NEBText>(std::string("<text id=\"hint") + texts[row] +
                                       "\" width=\"150\" height=\"20\" text=\"Brush size\" small=\"true\"/>");
        place(text, 170, y);
    }
    shoot(*shot, "theme-decor-labels");

    // The areas repeat the positions and sizes used when placing. The ground has to follow the row
    // too, or the black band itself would enter the contrast of row 5.
    auto label = [&](int row) { return inkIn(*shot, 10, 10 + row * 25, 150, 20, row == 5 ? kBlack : kSurface); };
    auto text = [&](int row) { return inkIn(*shot, 170, 10 + row * 25, 150, 20, row == 5 ? kBlack : kSurface); };
    for (int row = 0; row < 6; ++row) {
        EXPECT_TRUE(label(row).any()) << "label " << row;
        EXPECT_TRUE(text(row).any()) << "text " << row;
    }
    // The label covers x 10 to 159, so ink that reaches 150 and starts beyond 60 stands at the
    // right. Below, the left-aligned title must start within 4 pixels of the edge, and the centred
    // one has its middle near 10 + 150 / 2 = 85.
    EXPECT_GE(label(0).maxX, 150) << "without a flag the title stands right";
    EXPECT_GT(label(0).minX, 60);
    EXPECT_LE(label(1).minX, 14) << "qkleftalign";
    EXPECT_NEAR(label(2).middle(), 85, 4) << "qkcenteralign";
    EXPECT_LT(label(3).contrast, label(0).contrast) << "disabled";
    EXPECT_LT(label(4).contrast, label(0).contrast) << "qkalpha";

    EXPECT_GT(text(1).count, text(0).count) << "qkbold";
    EXPECT_GT(text(2).maxY - text(2).minY, text(0).maxY - text(0).minY) << "qklarge";
    // qkunderline: one row of ink under the words runs along most of them.
    const Ink underlined = text(3);
    // Reads only the lowest row with ink. No letter of "Brush size" goes below the baseline, so
    // without an underline this row would hold just the feet of the letters, with gaps between
    // them.
    const Ink lowest = inkIn(*shot, 170, underlined.maxY, 150, 1, kSurface);
    EXPECT_GT(lowest.count, (underlined.maxX - underlined.minX) * 3 / 4) << "qkunderline";
    EXPECT_LT(text(4).contrast, text(0).contrast) << "qkalpha";
}

TEST_F(QKDecorScreenshotsTest, TextFieldsAndColourWellsInTheirStates) {
    auto shot = surface(320, 90);
    for (bool enabled : {true, false}) {
        auto field = neb::NEBObject::create<neb::NEBTextField>();
        field->set_width(120);
        field->set_height(22);
        field->set_text("Layer 1");
        field->set_enabled(enabled);
        field->refreshGraphics();
        place(field, 10, enabled ? 10 : 50);
    }
    struct Well {
        double x, y;
        bool enabled, supportsAlpha, preview;
        double alpha;
        const char* mode;
    };
    const Well wells[] = {
        {150, 10, true, false, false, 1, "normal"},  {190, 10, false, false, false, 1, "normal"},
        {230, 10, true, true, false, 0.5, "normal"}, {270, 10, true, false, true, 1, "normal"},
        {150, 50, true, false, false, 1, "none"},    {190, 50, true, false, false, 1, "multiple"},
    };
    for (const Well& w : wells) {
        auto well = neb::NEBObject::create<neb::NEBColorField>();
        well->set_width(30);
        well->set_height(30);
        well->set_colorValue(0xC02020);
        well->set_enabled(w.enabled);
        well->set_supportsAlpha(w.supportsAlpha);
        well->set_alphaValue(w.alpha);
        well->set_isPreview(w.preview);
        // Draws the well in its normal look first, so that the mode set next has a colour to
        // cover.
        well->refreshGraphics();
        // The marks stand over what the well showed last.
        well->set_colorMode(w.mode);
        well->refreshGraphics();
        place(well, w.x, w.y);
    }
    shoot(*shot, "theme-decor-fields");

    // The two looks of a text field differ, and the enabled one shows its text.
    int differing = 0;
    // Compares the same row, 11 down, in both fields, leaving out 2 pixels at either end so that
    // the borders do not count.
    for (int x = 12; x < 128; ++x) differing += shot->getPixel(x, 10 + 11) != shot->getPixel(x, 50 + 11);
    EXPECT_GT(differing, 20) << "enabled and disabled text fields";
    // The ground is sampled inside the field near its right end, past the short text, so the
    // field's own face does not count as ink.
    EXPECT_TRUE(inkIn(*shot, 10, 10, 120, 22, shot->getPixel(125, 21)).any()) << "the text";

    EXPECT_TRUE(reddish(shot->getPixel(165, 25))) << std::hex << shot->getPixel(165, 25);
    // The point is 4 pixels in from the left and top, inside a square inset by 3. The disc has
    // radius 12 around (165, 25), and the point is about 15.6 away, so it must stay clear.
    EXPECT_FALSE(reddish(shot->getPixel(154, 14))) << "a disc inset by 3, not a square";
    EXPECT_FALSE(reddish(shot->getPixel(205, 25))) << "a disabled well shows no colour";
    // Half-transparent red over the checker: two neighbouring squares, both reddish.
    const std::uint32_t a = shot->getPixel(230 + 6, 10 + 12), b = shot->getPixel(230 + 11, 10 + 12);
    EXPECT_NE(a, b) << "the checker shows through";
    EXPECT_TRUE(reddish(a) && reddish(b)) << std::hex << a << " " << b;
    // One pixel in from the well's left edge at 270; a disc inset by 3 would start at 273 and miss
    // it.
    EXPECT_TRUE(reddish(shot->getPixel(271, 25))) << "a preview's disc fills the well";
    // About 11.3 from the centre (165, 65), so still inside the disc of radius 12, where a normal
    // well would be red.
    EXPECT_FALSE(reddish(shot->getPixel(157, 57))) << "the none mark over the colour";
    int marks = 0;
    for (int y = 53; y < 77; ++y)
        for (int x = 3; x < 27; ++x) marks += shot->getPixel(150 + x, y) != shot->getPixel(190 + x, y);
    EXPECT_GT(marks, 20) << "the none and multiple marks differ";
}

TEST_F(QKDecorScreenshotsTest, TimeBarsAndASwitchBar) {
    auto shot = surface(260, 140);
    const struct {
        const char* id;
        double y;
        bool enabled;
    } bars[] = {{"render", 10, true}, {"renderqkwhite", 40, true}, {"render", 70, false}};
    for (const auto& b : bars) {
        auto bar = neb::NEBObject::create<neb::NEBTimeBar>();
        // The graphics are dropped and built again after the id, size and values are set, so that
        // the flag in the id is in place when initGraphics runs.
        bar->deleteGraphics();
        bar->set_id(b.id);
        bar->set_width(200);
        bar->set_height(10);
        bar->set_maxValue(100);
        bar->set_timeBarValue(50);
        bar->set_enabled(b.enabled);
        bar->initGraphics();
        bar->refreshGraphics();
        place(bar, 10, b.y);
    }
    auto switches = make<neb::NEBSwitchBar>(R"(<switchBar width="240" height="24" partAutoWidth="false">
        <part title="Brush" width="60"/><part title="Erase" width="60"/><part title="Smudge" width="60"/>
        <part title="Clone" width="60"/></switchBar>)");
    const auto parts = switches->get_parts();
    parts[1]->set_clickHilited(true);
    parts[2]->set_selected(true);
    parts[3]->set_enabled(false);
    // make() has already drawn the bar, so this follows the three state changes for the picture to
    // show them.
    switches->stateChanged();
    place(switches, 10, 100);
    shoot(*shot, "theme-decor-bars");

    // Half of 200 from x 10 puts the end of the fill at 110, so 30 is filled and 150 is bare
    // track. The checks at 108 and 111 pin that edge and leave a pixel or two for smoothing.
    const std::uint32_t fill = shot->getPixel(30, 15), track = shot->getPixel(150, 15);
    EXPECT_NE(fill, track) << "filled to half";
    EXPECT_EQ(shot->getPixel(108, 15), fill);
    EXPECT_EQ(shot->getPixel(111, 15), track);
    EXPECT_NE(shot->getPixel(150, 45), track) << "qkwhite: the track's second look";
    EXPECT_EQ(shot->getPixel(30, 45), fill);
    // The bar covers y 40 to 49, so 51 is just below it; 21 is the same offset below the unflagged
    // bar.
    EXPECT_GT(channelDistance(shot->getPixel(150, 51), kSurface), 4) << "qkwhite: the shadow below the track";
    EXPECT_EQ(channelDistance(shot->getPixel(150, 21), kSurface), 0) << "no shadow without the flag";
    EXPECT_EQ(shot->getPixel(30, 75), shot->getPixel(150, 75)) << "a disabled bar shows no fill";

    // Each part's ground, away from its title: normal, pressed, chosen and disabled differ.
    std::uint32_t grounds[4];
    // The parts keep their 60 pixels, so part i starts at 10 + 60 * i. The sample near its top
    // left corner avoids the centred title.
    for (int i = 0; i < 4; ++i) grounds[i] = shot->getPixel(10 + 60 * i + 6, 100 + 4);
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(grounds[i], grounds[j]) << i << " " << j;
    // A translucent part lets the surface through, so its ground must come closer to kSurface than
    // the normal part's.
    EXPECT_LT(channelDistance(grounds[3], kSurface), channelDistance(grounds[0], kSurface)) << "disabled at 0.4";
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(inkIn(*shot, 10 + 60 * i, 100, 60, 24, grounds[i]).any()) << "title " << i;
}

TEST_F(QKDecorScreenshotsTest, DecorViewsAndASplitView) {
    auto shot = surface(400, 130);
    const struct {
        const char* style;
        double x, y, w, h;
    } decors[] = {{"box", 10, 10, 120, 60}, {"hline", 10, 80, 120, 11}, {"vline", 140, 10, 11, 60}};
    for (const auto& d : decors) {
        auto view = neb::NEBObject::create<neb::NEBDecorView>();
        // As with the time bars, the graphics are rebuilt once the style and size are known.
        view->deleteGraphics();
        view->set_decoStyle(d.style);
        view->set_width(d.w);
        view->set_height(d.h);
        view->initGraphics();
        view->refreshGraphics();
        place(view, d.x, d.y);
    }
    auto split = make<neb::NEBSplitView>(
        R"(<splitView width="205" height="100" minSize1="50" hideable1="true"><view width="100" height="100"/>)"
        R"(<view x="105" width="100" height="100"/></splitView>)");
    place(split, 170, 10);
    shoot(*shot, "theme-decor-views");

    // The low threshold of 4 is used here because the decor colours may be close to the surface.
    const Ink box = inkIn(*shot, 10, 10, 120, 60, kSurface, 4);
    EXPECT_LE(box.minX, 12);
    EXPECT_GE(box.maxX, 127) << "the box spans its view";
    const Ink hline = inkIn(*shot, 10, 80, 120, 11, kSurface, 4);
    // The 11 rows start at 80; 2 rows of line leave 9, shared as 4 above and 5 below, which gives
    // rows 84 and 85. The vertical line follows the same sum from x 140.
    EXPECT_EQ(hline.minY, 84) << "a 2-pixel line centred in 11";
    EXPECT_EQ(hline.maxY, 85);
    EXPECT_GE(hline.maxX - hline.minX, 115);
    const Ink vline = inkIn(*shot, 140, 10, 11, 60, kSurface, 4);
    EXPECT_EQ(vline.minX, 144);
    EXPECT_EQ(vline.maxX, 145);
    // The views take 100 pixels each, leaving a section of 5 between them at x 270 to 274. The
    // whole split is scanned, so the views must add no ink of their own.
    const Ink grip = inkIn(*shot, 170, 10, 205, 100, kSurface, 4);
    EXPECT_GE(grip.minX, 270);
    EXPECT_LE(grip.maxX, 275) << "the grip in the middle section";
    EXPECT_NEAR((grip.minY + grip.maxY) / 2.0, 60, 2);

    // A size of 10 is below minSize1, 50; as hideable1 is set, the first part closes instead of
    // stopping at 50.
    split->setView1Size(10);
    split->setView1Size(10);
    split->refreshGraphics();
    auto closed = surface(205, 100);
    place(split, 0, 0);
    shoot(*closed, "theme-decor-split-closed");
    // The bitmap is exactly the split's size, so any ink at all would mean the grip is still
    // drawn.
    EXPECT_FALSE(inkIn(*closed, 0, 0, 205, 100, kSurface, 4).any()) << "a closed part hides the grip";
}

}  // namespace
}  // namespace ui::test
