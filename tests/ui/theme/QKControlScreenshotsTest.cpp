// The application's buttons, sliders, level sliders, popups and scroll bars drawn headless
// through their family themes on the application's artwork, one picture per family with
// its states, kept as artifacts. The probes compare each state with the face the artwork
// draws for it, so they hold while the artwork's colours change.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QKThemeWorld.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/menu/NEBPopup.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/default/ArtworkColour.h"
#include "support/TempDir.h"
#include "ui/theme/QKButtonTheme.h"
#include "ui/theme/QKLevelSlider.h"
#include "ui/theme/QKLevelSliderTheme.h"
#include "ui/theme/QKPopupTheme.h"
#include "ui/theme/QKScrollBarTheme.h"
#include "ui/theme/QKSliderTheme.h"

namespace ui::test {
namespace {

using neb::NEBButton;
using neb::NEBObject;

constexpr std::uint32_t BACKGROUND = 0xFF303030;

class QKControlScreenshotsTest : public QKThemeWorld {
protected:
    QKControlScreenshotsTest()
        : QKThemeWorld({"pushButton", "pushButtonBlue", "pushBarButton", "pushBarButtonBlue", "checkBox", "radio",
                        "toolButton", "slider", "levelSlider", "popup", "scrollBar"}) {
        neb::NEBMenuClasses::define();
        NEBObject::create<QKButtonTheme>();
        NEBObject::create<QKSliderTheme>();
        NEBObject::create<QKLevelSliderTheme>();
        NEBObject::create<QKPopupTheme>();
        NEBObject::create<QKScrollBarTheme>();
    }

    // A picture of views side by side: each drawn at its place.
    struct Sheet {
        std::shared_ptr<aeris::BitmapData> shot;
        void put(const std::shared_ptr<neb::NEBView>& view, double x, double y) const {
            shot->draw(view->get_displayObject(), aeris::Matrix(1, 0, 0, 1, x, y));
        }
        std::uint32_t at(int x, int y) const { return shot->getPixel(x, y); }
    };
    static Sheet sheet(int w, int h) { return {std::make_shared<aeris::BitmapData>(w, h, false, BACKGROUND)}; }

    // The colour that the artwork's own child (dotted path) of the clip shows at its local
    // point, drawn alone over the sheet's background.
    static std::uint32_t artworkAt(const std::string& clipId, const std::string& path, double x, double y) {
        return neb::test::artworkColour(clipId, path, x, y, BACKGROUND & 0xFFFFFF);
    }
    static std::shared_ptr<NEBButton> button(const std::string& attributes) {
        return NEBObject::createWithXML<NEBButton>(
            aeris::XML::parse("<button width=\"90\" height=\"24\" title=\"Apply\" " + attributes + "/>"));
    }
    static std::shared_ptr<neb::NEBImage> square(double side) {
        auto sprite = std::make_shared<aeris::Sprite>();
        sprite->graphics().beginFill(0xFF0000, 1);
        sprite->graphics().drawRect(0, 0, side, side);
        sprite->graphics().endFill();
        auto made = NEBObject::create<neb::NEBImage>();
        made->initFromDisplayObject(sprite);
        return made;
    }
};

TEST_F(QKControlScreenshotsTest, ButtonsInEveryState) {
    struct Case {
        const char* attributes;
        bool enabled, pressed;
        const char* clip;
        const char* face;
    };
    const Case cases[] = {
        {"", true, false, "pushButton", "hilite"},
        {"", true, true, "pushButton", "selected"},
        {"", false, false, "pushButton", "disabled"},
        {"returnKeyFocus=\"true\"", true, false, "pushButton", "hiliteF"},
        {"returnKeyFocus=\"true\"", true, true, "pushButton", "selectedF"},
        {"id=\"okqkblue\"", true, false, "pushButtonBlue", "hilite"},
        {"id=\"okqkblue\" returnKeyFocus=\"true\"", true, false, "pushButtonBlue", "hiliteF"},
        {"id=\"okqkbar\"", true, false, "pushBarButton", "hilite"},
        {"id=\"okqkbar\"", true, true, "pushBarButton", "selected"},
        {"id=\"okqkbarqkblue\"", true, false, "pushBarButtonBlue", "hilite"},
        {"id=\"okqkbarqkblue\"", false, false, "pushBarButtonBlue", "disabled"},
        {"type=\"checkBox\"", true, false, "checkBox", ""},
        {"type=\"checkBox\" selected=\"true\"", true, false, "checkBox", ""},
        {"type=\"checkBox\" selected=\"true\"", false, false, "checkBox", ""},
        {"type=\"radio\"", true, false, "radio", ""},
        {"type=\"radio\" selected=\"true\"", true, false, "radio", ""},
        {"type=\"tool\"", true, false, "toolButton", ""},
        {"type=\"tool\" selected=\"true\"", true, false, "toolButton", "hilite.backSelected"},
        {"type=\"tool\" id=\"zoomshowback\"", true, false, "toolButton", "hilite.back"},
    };
    const int columns = 4;
    auto pic = sheet(columns * 100, 10 + 34 * 6);
    std::vector<std::shared_ptr<NEBButton>> made;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto b = button(cases[i].attributes);
        b->postCreate();
        b->set_enabled(cases[i].enabled);
        b->set_clickHilited(cases[i].pressed);
        b->refreshGraphics();
        pic.put(b, 5 + 100 * (i % columns), 5 + 34 * (i / columns));
        made.push_back(b);
    }
    // A toggled push button with an image: the image inverted over its back.
    auto toggled = button("toggles=\"true\" selected=\"true\"");
    toggled->set_image(square(12));
    toggled->postCreate();
    auto plain = button("");
    plain->set_image(square(12));
    plain->postCreate();
    pic.put(toggled, 5 + 100 * 3, 5 + 34 * 5);
    pic.put(plain, 5 + 100 * 2, 5 + 34 * 5);
    keepPicture(*pic.shot, "qk-buttons");

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int left = 5 + 100 * (i % columns);
        const int top = 5 + 34 * (i / columns);
        if (std::string(c.clip).rfind("push", 0) == 0) {
            // The back of the state's face, stretched: left edge and far right.
            const std::uint32_t want = artworkAt(c.clip, std::string(c.face) + ".back", 5, 10);
            EXPECT_TRUE(near(pic.at(left + 5, top + 12), want, 24))
                << c.attributes << " " << std::hex << pic.at(left + 5, top + 12) << " want " << want;
            EXPECT_TRUE(near(pic.at(left + 84, top + 12), want, 24)) << c.attributes << " stretched";
        } else if (*c.face) {
            const std::uint32_t want = artworkAt(c.clip, c.face, 12, 12);
            EXPECT_TRUE(near(pic.at(left + 45, top + 12), want, 24))
                << c.attributes << " " << std::hex << pic.at(left + 45, top + 12) << " want " << want;
        }
    }
    // Tool buttons idle without the flag show no back; check marks show only when on.
    EXPECT_TRUE(near(pic.at(5 + 100 * 0 + 45, 5 + 34 * 4 + 12), BACKGROUND)) << "idle tool button";
    auto differs = [&](int a, int b) {
        int count = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                count += pic.at(5 + 100 * (a % columns) + x, 5 + 34 * (a / columns) + y) !=
                         pic.at(5 + 100 * (b % columns) + x, 5 + 34 * (b / columns) + y);
        return count;
    };
    EXPECT_GT(differs(11, 12), 4) << "the check box's mark";
    EXPECT_GT(differs(14, 15), 4) << "the radio's dot";
    // The check boxes' boxes and the radios' rings, 13 px tall, centred in the 24 px buttons:
    // rows 5 to 17 down their middle column.
    for (std::size_t i = 11; i <= 15; ++i) {
        const int left = 5 + 100 * (i % columns), top = 5 + 34 * (i / columns);
        int first = -1, last = -1;
        for (int y = 0; y < 24; ++y) {
            if (near(pic.at(left + 7, top + y), BACKGROUND & 0xFFFFFF, 8)) continue;
            if (first < 0) first = y;
            last = y;
        }
        EXPECT_EQ(first, 5) << cases[i].attributes;
        EXPECT_EQ(last, 17) << cases[i].attributes;
    }
    // The image: red on the plain button, the back's inverse on the toggled one.
    const std::uint32_t back = artworkAt("pushButton", "hilite.back", 5, 10);
    const int imageX = 45, imageY = 12;
    EXPECT_TRUE(near(pic.at(5 + 200 + imageX, 5 + 170 + imageY), 0xFF0000, 24))
        << std::hex << pic.at(5 + 200 + imageX, 5 + 170 + imageY);
    EXPECT_TRUE(near(pic.at(5 + 300 + imageX, 5 + 170 + imageY), 0xFFFFFF - (back & 0xFFFFFF), 24))
        << std::hex << pic.at(5 + 300 + imageX, 5 + 170 + imageY) << " back " << back;
}

TEST_F(QKControlScreenshotsTest, SlidersAndLevelSliders) {
    auto pic = sheet(300, 170);
    const std::uint32_t thumb = artworkAt("slider", "thumb", 0, 5);
    const std::uint32_t track = artworkAt("slider", "back", 50, 3);
    ASSERT_FALSE(near(track, BACKGROUND & 0xFFFFFF, 8)) << "the track sample falls on the track";
    // A slider at 25 of 100 (thumb at 52), one disabled, one in colour.
    auto at25 = NEBObject::create<neb::NEBSlider>();
    at25->set_maxValue(100);
    at25->set_width(200);
    at25->set_height(20);
    at25->set_sliderValue(25);
    at25->refreshGraphics();
    pic.put(at25, 10, 10);
    auto off = NEBObject::create<neb::NEBSlider>();
    off->set_width(200);
    off->set_height(20);
    off->set_enabled(false);
    off->refreshGraphics();
    pic.put(off, 10, 40);
    auto colour = NEBObject::create<neb::NEBSlider>();
    colour->set_width(200);
    colour->set_height(20);
    colour->set_isColor(true);
    colour->set_startColor(0xFF0000);
    colour->set_endColor(0x0000FF);
    colour->set_sliderValue(1);
    colour->refreshGraphics();
    pic.put(colour, 10, 70);

    // Level sliders: a vertical one at 0.25 (thumb at y 110) and a colour one.
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "tests" / "ui" / "theme" / "artwork"));
    auto level = NEBObject::create<QKLevelSlider>();
    level->set_width(20);
    level->set_height(150);
    level->set_sliderValue(0.25);
    level->refreshGraphics();
    pic.put(level, 230, 10);
    auto ramp = NEBObject::create<QKLevelSlider>();
    ramp->set_width(20);
    ramp->set_height(150);
    ramp->set_isColor(true);
    ramp->set_startColor(0x000000);
    ramp->set_endColor(0x00FF00);
    ramp->set_sliderValue(0.9);
    ramp->refreshGraphics();
    pic.put(ramp, 265, 10);
    const std::uint32_t levelThumb = artworkAt("levelSlider", "thumb", 0, 0);
    keepPicture(*pic.shot, "qk-sliders");

    // The thumb covers x 52 and not x 150; the track runs under it.
    EXPECT_TRUE(near(pic.at(10 + 52, 10 + 15), thumb, 24)) << std::hex << pic.at(62, 25) << " want " << thumb;
    EXPECT_FALSE(near(pic.at(10 + 150, 10 + 15), thumb, 24));
    // Both centred across the 20 px slider: the 6 px track at y 7-13, the 16 px thumb at 2-18.
    const struct {
        int y;
        bool track, thumb;
    } across[] = {
        {1, false, false}, {3, false, true},  {6, false, true},  {8, true, true},    {10, true, true},
        {12, true, true},  {14, false, true}, {17, false, true}, {19, false, false},
    };
    for (const auto& a : across) {
        EXPECT_EQ(near(pic.at(10 + 150, 10 + a.y), track, 24), a.track)
            << "track at y " << a.y << ": " << std::hex << pic.at(10 + 150, 10 + a.y) << " track " << track;
        EXPECT_EQ(near(pic.at(10 + 52, 10 + a.y), thumb, 24), a.thumb)
            << "thumb at y " << a.y << ": " << std::hex << pic.at(10 + 52, 10 + a.y) << " thumb " << thumb;
    }
    // Disabled: no thumb anywhere.
    for (int x = 0; x < 200; x += 4) EXPECT_FALSE(near(pic.at(10 + x, 40 + 15), thumb, 8)) << x;
    // The colour track: red at the left, blue at the right.
    EXPECT_GT((pic.at(10 + 10, 70 + 10) >> 16) & 0xFF, 150u) << std::hex << pic.at(20, 80);
    EXPECT_GT(pic.at(10 + 180, 70 + 10) & 0xFF, 150u) << std::hex << pic.at(190, 80);
    // The level slider's thumb at y 110, the ramp green at the top and dark at the bottom.
    EXPECT_TRUE(near(pic.at(230 + 10, 10 + 110), levelThumb, 24)) << std::hex << pic.at(240, 120);
    EXPECT_FALSE(near(pic.at(230 + 10, 10 + 60), levelThumb, 24));
    EXPECT_GT((pic.at(265 + 10, 10 + 8) >> 8) & 0xFF, 150u) << std::hex << pic.at(275, 18);
    EXPECT_LT((pic.at(265 + 10, 10 + 140) >> 8) & 0xFF, 60u) << std::hex << pic.at(275, 150);
}

TEST_F(QKControlScreenshotsTest, PopupsAndScrollBars) {
    auto pic = sheet(260, 290);
    auto makePopup = [&](bool enabled) {
        auto p = std::dynamic_pointer_cast<neb::NEBPopup>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse(R"(<popup width="150" height="24" selectedItem="1"><menuItem title="Normal"/>)"
                              R"(<menuItem title="Multiply"/></popup>)")));
        p->set_enabled(enabled);
        p->refreshGraphics();
        return p;
    };
    pic.put(makePopup(true), 10, 10);
    pic.put(makePopup(false), 10, 44);
    auto makeBar = [&](double w, double h, double content) {
        auto bar = NEBObject::create<neb::NEBScrollBar>();
        bar->set_width(w);
        bar->set_height(h);
        bar->set_contentSize(content);
        bar->set_viewSize(250);
        bar->set_scrollValue(content > 250 ? 375 : 0);
        bar->refreshGraphics();
        return bar;
    };
    pic.put(makeBar(200, 15, 1000), 10, 80);
    pic.put(makeBar(200, 15, 200), 10, 105);
    pic.put(makeBar(15, 200, 1000), 230, 80);
    keepPicture(*pic.shot, "qk-popups-scrollbars");

    for (const auto& [top, face] : {std::pair{10, "hilite"}, std::pair{44, "disabled"}}) {
        const std::uint32_t want = artworkAt("popup", std::string(face) + ".back", 3, 10);
        EXPECT_TRUE(near(pic.at(10 + 3, top + 12), want, 24)) << face << " " << std::hex << pic.at(13, top + 12);
    }
    // The thumb 52 long at 74: covered from 74 to 125, the track beside it.
    const std::uint32_t thumb = artworkAt("scrollBar", "horiz.hilite.thumb", 10, 5);
    for (int x : {78, 100, 121}) EXPECT_TRUE(near(pic.at(10 + x, 80 + 7), thumb, 24)) << x;
    for (int x : {68, 132}) EXPECT_FALSE(near(pic.at(10 + x, 80 + 7), thumb, 24)) << x;
    const std::uint32_t vthumb = artworkAt("scrollBar", "vert.hilite.thumb", 5, 10);
    for (int y : {78, 121}) EXPECT_TRUE(near(pic.at(230 + 7, 80 + y), vthumb, 24)) << y;
    // Content that fits: the inactive face's whole bar, no thumb.
    const std::uint32_t idle = artworkAt("scrollBar", "horiz.disabled.backAll", 50, 1);
    for (int x : {30, 100, 170}) EXPECT_TRUE(near(pic.at(10 + x, 105 + 1), idle, 24)) << x;
    for (int x : {30, 100, 170}) EXPECT_FALSE(near(pic.at(10 + x, 105 + 7), thumb, 8)) << x;
}

}  // namespace
}  // namespace ui::test
