// Every control drawn headless through its default family on the application's artwork,
// in its states, kept as pictures and probed where the artwork has known colours: check
// boxes and radios off, on and disabled, a push button in each look, the slider's thumb
// at min, mid and max, a time bar at 25 of 100 filled 47 wide, a scroll thumb 52 long at
// 74, and a text field enabled and disabled.

#include <gtest/gtest.h>

#include "ClipThemeWorld.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "aeris/display/BitmapData.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTextField.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/theme/default/NEBDefaultScrollBarTheme.h"
#include "neb/theme/default/NEBDefaultSliderTheme.h"
#include "neb/theme/default/NEBDefaultTextFieldTheme.h"
#include "neb/theme/default/NEBDefaultTimeBarTheme.h"
#include "support/Picture.h"

namespace neb {
namespace {

class ControlScreenshotsTest : public test::ClipThemeWorld {
protected:
    // The base constructor runs first and loads one image resource for each clip listed here, so
    // the themes created in the body come after their clips.
    ControlScreenshotsTest()
        : ClipThemeWorld({"pushButton", "checkBox", "radio", "slider", "timeBar", "scrollBar", "textField"}) {
        NEBTheme::createTheme(aeris::XML());
        // The margin of 5 agrees with the fill width the time bar test expects: (200 - 2 * 5) * 25
        // / 100 = 47.5, of which 47 whole pixels are filled.
        NEBObject::createWithXML<NEBDefaultTimeBarTheme>(
            aeris::XML::parse(R"(<timeBarThemeDefault timeBarMargin="5"/>)"));
    }

    // The view drawn over white, kept under the name as a picture.
    static std::shared_ptr<aeris::BitmapData> shoot(const std::shared_ptr<NEBView>& view, int w, int h,
                                                    const std::string& name) {
        // Starts opaque white, so a pixel the control leaves unpainted reads 0xFFFFFF; the slider
        // test relies on that.
        auto shot = std::make_shared<aeris::BitmapData>(w, h, false, 0xFFFFFFFF);
        shot->draw(view->get_displayObject());
        // The picture is written before the caller probes it, so a failed probe still leaves the
        // picture to look at.
        keepPicture(*shot, "control-" + name);
        return shot;
    }
    static std::shared_ptr<NEBButton> button(const std::string& attributes) {
        auto made = NEBObject::createWithXML<NEBButton>(
            aeris::XML::parse("<button width=\"80\" height=\"20\" " + attributes + "/>"));
        // postCreate is called by hand once the markup has been read; callers then change the
        // state and refresh before shooting.
        made->postCreate();
        return made;
    }
};

TEST_F(ControlScreenshotsTest, ButtonsInTheirStates) {
    struct Case {
        const char* name;
        const char* attributes;
        bool enabled, pressed;
        int x, y;
        std::uint32_t color;
    };
    // Push buttons are probed at (3, 10). Check boxes are probed at (6, 11) where the selection
    // matters, since the mark passes there, and at (3, 6) for the pressed and disabled looks,
    // which are unselected.
    const Case cases[] = {
        {"push-normal", "", true, false, 3, 10, 0x3D3D3D},
        {"push-pressed", "", true, true, 3, 10, 0x5A5A5A},
        {"push-disabled", "", false, false, 3, 10, 0x2B2B2B},
        {"push-returnkey", "returnKeyFocus=\"true\"", true, false, 3, 10, 0x2F6FB8},
        {"push-returnkey-pressed", "returnKeyFocus=\"true\"", true, true, 3, 10, 0x1D5591},
        // The check box's box and, selected, its mark crossing (6, 11).
        {"check-off", "type=\"checkBox\"", true, false, 6, 11, 0x232323},
        {"check-on", "type=\"checkBox\" selected=\"true\"", true, false, 6, 11, 0x5B9BE0},
        {"check-pressed", "type=\"checkBox\"", true, true, 3, 6, 0x5A5A5A},
        {"check-disabled", "type=\"checkBox\"", false, false, 3, 6, 0x2B2B2B},
    };
    for (const Case& c : cases) {
        auto b = button(c.attributes);
        b->set_enabled(c.enabled);
        b->set_clickHilited(c.pressed);
        // The state is set after creation, so the graphics are refreshed before the shot is taken.
        b->refreshGraphics();
        auto shot = shoot(b, 80, 20, c.name);
        EXPECT_TRUE(near(shot->getPixel(c.x, c.y), c.color, 40))
            << c.name << " " << std::hex << shot->getPixel(c.x, c.y);
    }
    // The radio's mark has no colour to compare with here, so the same button is shot selected and
    // unselected and the two drawings are compared.
    auto radio = button("type=\"radio\" selected=\"true\"");
    auto on = shoot(radio, 80, 20, "radio-on");
    radio->set_selected(false);
    radio->refreshGraphics();
    auto off = shoot(radio, 80, 20, "radio-off");
    // Counts the differing pixels in the left 16 columns over the full height; each comparison
    // adds 1 or 0. More than 4 must differ, so a few stray pixels don't pass for a mark.
    int marked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 16; ++x) marked += on->getPixel(x, y) != off->getPixel(x, y);
    EXPECT_GT(marked, 4) << "the selected radio shows its mark";
}

TEST_F(ControlScreenshotsTest, SliderThumbAtMinMidAndMax) {
    // Each value is paired with the column of the thumb's middle, 4 + value * 92 on a slider 100
    // wide: 0.5 gives 4 + 46 = 50, and 1.0 gives 96. The column also names the picture.
    for (const auto& [value, x] : {std::pair{0.0, 4}, std::pair{0.5, 50}, std::pair{1.0, 96}}) {
        auto s = NEBObject::create<NEBSlider>();
        s->set_width(100);
        s->set_height(20);
        s->set_sliderValue(value);
        s->refreshGraphics();
        auto shot = shoot(s, 100, 20, "slider-" + std::to_string(x));
        // Row 4 lies above the track, so only the thumb paints it; row 10 lies on the track.
        EXPECT_TRUE(near(shot->getPixel(x, 4), 0xECECEC)) << value << " " << std::hex << shot->getPixel(x, 4);
        // The second column must be clear of the thumb: 20 when the thumb is in the middle, 50
        // when it is at either end.
        EXPECT_EQ(shot->getPixel(x == 50 ? 20 : 50, 4), 0xFFFFFFu) << "no thumb elsewhere";
        EXPECT_TRUE(near(shot->getPixel(x == 50 ? 20 : 50, 10), 0x5A5A5A)) << "the track";
    }
}

TEST_F(ControlScreenshotsTest, ATimeBarAt25Of100Fills47) {
    auto bar = NEBObject::create<NEBTimeBar>();
    bar->set_width(200);
    bar->set_height(10);
    bar->set_maxValue(100);
    bar->set_timeBarValue(25);
    bar->refreshGraphics();
    auto shot = shoot(bar, 200, 10, "timebar-25");
    // The filled part stands where the artwork puts it and is 47 wide.
    EXPECT_TRUE(near(shot->getPixel(1, 5), 0x2F6FB8)) << std::hex << shot->getPixel(1, 5);
    // A fill 47 wide covers columns 0 to 46, so 46 must be filled and 48 must be empty; column 47,
    // right at the edge, is not probed.
    EXPECT_TRUE(near(shot->getPixel(46, 5), 0x2F6FB8)) << std::hex << shot->getPixel(46, 5);
    EXPECT_TRUE(near(shot->getPixel(48, 5), 0x232323)) << std::hex << shot->getPixel(48, 5);
    EXPECT_TRUE(near(shot->getPixel(190, 5), 0x232323));
}

TEST_F(ControlScreenshotsTest, AScrollThumb52LongAt74) {
    auto bar = NEBObject::create<NEBScrollBar>();
    bar->set_width(200);
    bar->set_height(15);
    bar->set_contentSize(400);
    bar->set_viewSize(100);
    // The scroll range is 400 - 100 = 300, so 150 is halfway and the thumb is centred: 74 + 52 / 2
    // = 100, the middle of the 200 wide bar.
    bar->set_scrollValue(150);
    bar->refreshGraphics();
    auto shot = shoot(bar, 200, 15, "scrollbar-74");
    // The thumb spans 74 to 126: 78, 100 and 121 fall inside it, while 70 and 130 fall just
    // outside and show the track.
    for (int x : {78, 100, 121}) EXPECT_TRUE(near(shot->getPixel(x, 7), 0x7A7A7A)) << x;
    for (int x : {70, 130})
        EXPECT_TRUE(near(shot->getPixel(x, 7), 0x3D3D3D)) << x << " " << std::hex << shot->getPixel(x, 7);
}

TEST_F(ControlScreenshotsTest, ATextFieldEnabledAndDisabled) {
    for (bool enabled : {true, false}) {
        auto field = NEBObject::create<NEBTextField>();
        field->set_width(100);
        field->set_height(22);
        field->set_enabled(enabled);
        field->refreshGraphics();
        auto shot = shoot(field, 100, 22, enabled ? "textfield-enabled" : "textfield-disabled");
        // The two backgrounds differ by 8 in each channel, so the default tolerance of 3 still
        // tells enabled from disabled.
        EXPECT_TRUE(near(shot->getPixel(50, 18), enabled ? 0x232323 : 0x2B2B2B)) << std::hex << shot->getPixel(50, 18);
        // The left edge gets a tolerance of 60. The two edge colours are 0x7A - 0x3A = 64 apart,
        // so the exact colour of one state still fails the check for the other.
        EXPECT_TRUE(near(shot->getPixel(0, 11), enabled ? 0x7A7A7A : 0x3A3A3A, 60));
    }
}

}  // namespace
}  // namespace neb
