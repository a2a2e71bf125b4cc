// The application's slider and level slider themes: thumb places along the track (clamped,
// the start without a range), margins from the theme elements, the enabled and disabled
// parts, the colour backgrounds, the level slider's touches, and a missing clip.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "QKThemeWorld.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessageHandler.h"
#include "support/TempDir.h"
#include "ui/theme/QKLevelSlider.h"
#include "ui/theme/QKLevelSliderTheme.h"
#include "ui/theme/QKSliderTheme.h"

namespace ui::test {
namespace {

using neb::NEBObject;
using neb::NEBSlider;

// The level slider's clip is not among the application's artwork yet: its own folder.
std::filesystem::path levelSliderArtwork() { return lumora::test::sourceDir() / "tests" / "ui" / "theme" / "artwork"; }

// Drives both slider themes through real sliders and reads the parts they place. The order matters
// in each test: the artwork folder first, then the theme, then the slider, because a slider draws
// on creation with what is current. A slider's value runs from the start of the track, while a
// level slider stores its distance from the top or left and reports maxValue less that, so a full
// level has its thumb at the top.
class QKSliderThemeTest : public QKThemeWorld {
protected:
    QKSliderThemeTest() : QKThemeWorld({"slider", "levelSlider"}) {}

    // The ends are passed on unchecked, so a test can ask for an empty or reversed range. The
    // refresh comes last and lays the parts out for the complete state.
    static std::shared_ptr<NEBSlider> slider(double width, double height, double minValue, double maxValue,
                                             double value) {
        auto made = NEBObject::create<NEBSlider>();
        made->set_width(width);
        made->set_height(height);
        made->set_minValue(minValue);
        made->set_maxValue(maxValue);
        made->set_sliderValue(value);
        made->refreshGraphics();
        return made;
    }
    // The value given is the reported one, not the stored one: with maxValue 100, a slider made
    // with 30 stores 70.
    static std::shared_ptr<QKLevelSlider> level(double width, double height, double maxValue, double sliderValue) {
        auto made = NEBObject::create<QKLevelSlider>();
        made->set_width(width);
        made->set_height(height);
        made->set_maxValue(maxValue);
        made->set_sliderValue(sliderValue);
        made->refreshGraphics();
        return made;
    }
    // Must run before a level slider is created, since the slider takes its clip from the library
    // that is current then.
    static void useLevelSliderArtwork() {
        aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(levelSliderArtwork()));
    }
    // Lists the visible parts in a fixed order, so one comparison also proves that the other named
    // parts are hidden. The backDecor part is left out of the list and is checked by itself where
    // it matters.
    static std::string shown(const std::shared_ptr<neb::NEBView>& view) {
        std::string out;
        for (const char* name : {"back", "backdisabled", "gradient", "thumb", "thumbdisabled"})
            if (part(view, name)->visible()) out += out.empty() ? name : std::string(" ") + name;
        return out;
    }
};

// With 200 wide and a margin of 4 at each end the travel is 192, so 25 of 0..100 stands at 4 +
// 0.25 * 192 = 52. Values beyond the ends stop at 4 and 196.
TEST_F(QKSliderThemeTest, TheThumbStandsAtItsClampedShareOfTheTravel) {
    auto theme = NEBObject::createWithXML<QKSliderTheme>(aeris::XML::parse("<qkslidertheme/>"));
    const struct {
        double minValue, maxValue, value, x;
    } cases[] = {
        {0, 100, 25, 52},
        {0, 100, 0, 4},
        {0, 100, 100, 196},
        {0, 100, -10, 4},
        {0, 100, 150, 196},
        // No range, or ends the wrong way round: the start, never NaN.
        {50, 50, 50, 4},
        {50, 50, 80, 4},
        {100, 0, 50, 4},
    };
    for (const auto& c : cases) {
        auto s = slider(200, 20, c.minValue, c.maxValue, c.value);
        EXPECT_EQ(part(s, "thumb")->x(), c.x) << c.minValue << ".." << c.maxValue << " at " << c.value;
        // The same value is placed again through the thumb-only refresh, which has to agree with
        // the full layout, also for values that are clamped or have no range.
        s->set_sliderValue(c.value);
        s->refreshGraphics(NEBSlider::REFRESH_THUMBMOVE);
        EXPECT_EQ(part(s, "thumb")->x(), c.x) << "thumbmove " << c.value;
    }
}

// The plain slider has one margin. The level slider has two: thumbMargin for a lying one and
// verticalThumbMargin for an upright one, so setting the first leaves the second at its default of
// 4. As with the other theme metrics, an empty attribute is 0 and text such as "wide" keeps the
// default.
TEST_F(QKSliderThemeTest, MarginsComeFromTheElementAndTextThatIsNoNumberKeepsTheDefault) {
    const struct {
        const char* element;
        double margin, vertical, horizontal;
    } cases[] = {
        {R"(<t/>)", 4, 4, 4},
        {R"(<t thumbMargin="10"/>)", 10, 4, 10},
        {R"(<t thumbMargin="wide" verticalThumbMargin=""/>)", 4, 0, 4},
        {R"(<t thumbMargin="2" verticalThumbMargin="10"/>)", 2, 10, 2},
    };
    useLevelSliderArtwork();
    // This theme is there only so that the three sliders below can be created; they cannot draw
    // without one. The loop then replaces it case by case.
    NEBObject::create<QKLevelSliderTheme>();
    auto tall = NEBObject::create<QKLevelSlider>();
    tall->set_width(20);
    tall->set_height(150);
    auto wide = NEBObject::create<QKLevelSlider>();
    wide->set_width(150);
    wide->set_height(20);
    auto square = NEBObject::create<QKLevelSlider>();
    square->set_width(30);
    square->set_height(30);
    for (const auto& c : cases) {
        auto sliders = NEBObject::createWithXML<QKSliderTheme>(aeris::XML::parse(c.element));
        // No slider is needed for this margin, while the level slider theme has to be given one to
        // find out its orientation.
        EXPECT_EQ(sliders->getThumbMargin(nullptr), c.margin) << c.element;
        auto levels = NEBObject::createWithXML<QKLevelSliderTheme>(aeris::XML::parse(c.element));
        EXPECT_EQ(QKLevelSliderTheme::instance(), levels);
        EXPECT_EQ(levels->getThumbMargin(tall), c.vertical) << c.element;
        EXPECT_EQ(levels->getThumbMargin(wide), c.horizontal) << c.element;
        EXPECT_EQ(levels->getThumbMargin(square), c.horizontal) << "as high as wide counts as horizontal";
    }
}

TEST_F(QKSliderThemeTest, TracksStretchAndCentreAndOnlyTheEnabledPartsShow) {
    NEBObject::create<QKSliderTheme>();
    // The odd height shows the rounding: the middle 10.5 becomes 10, and the tracks round down in
    // the same way.
    auto s = slider(200, 21, 0, 100, 25);
    EXPECT_EQ(shown(s), "back thumb");
    EXPECT_EQ(part(s, "thumb")->y(), 10);
    // Both tracks are laid out although one is hidden, so a change of state has only to switch
    // visibility.
    for (const char* track : {"back", "backdisabled"}) {
        auto t = part(s, track);
        EXPECT_EQ(t->x(), 0) << track;
        EXPECT_EQ(t->width(), 200) << track;
        EXPECT_EQ(t->y(), std::floor((21 - t->height()) / 2)) << track;
    }
    EXPECT_TRUE(part(s, "thumb")->cacheAsBitmap());
    EXPECT_TRUE(part(s, "back")->cacheAsBitmap());
    s->set_enabled(false);
    // Disabled wins over colour: the gradient stays hidden, and so do both thumbs, leaving the
    // disabled track alone.
    s->set_isColor(true);
    s->refreshGraphics();
    EXPECT_EQ(shown(s), "backdisabled");
    // A thumb move places the thumb whatever the state, and nothing else.
    s->set_sliderValue(100);
    s->refreshGraphics(NEBSlider::REFRESH_THUMBMOVE);
    // The hidden thumb is moved too, to 4 + 192 = 196, so it is in place if the slider is enabled
    // again.
    EXPECT_EQ(part(s, "thumb")->x(), 196);
    EXPECT_EQ(shown(s), "backdisabled");
}

TEST_F(QKSliderThemeTest, AColourSliderPaintsItsGradientOnFullRefreshesOnly) {
    NEBObject::create<QKSliderTheme>();
    auto s = slider(100, 20, 0, 1, 0.5);
    int painted = 0;
    aeris::Rectangle area;
    std::shared_ptr<aeris::Sprite> target;
    // The painter only records what it is called with, so the test can check how often it runs, on
    // which sprite and over what area.
    s->set_backDrawFunction([&](const std::shared_ptr<NEBSlider>&, const std::shared_ptr<aeris::Sprite>& sprite,
                                const aeris::Rectangle& rect) {
        ++painted;
        target = sprite;
        area = rect;
    });
    s->refreshGraphics();
    EXPECT_EQ(painted, 0) << "not a colour slider";
    s->set_isColor(true);
    s->refreshGraphics();
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(target, part(s, "gradient"));
    // The area takes the slider's full width but the height of the back track, rounded down, not
    // the slider's own height of 20.
    EXPECT_EQ(area, aeris::Rectangle(0, 0, 100, std::floor(part(s, "back")->height())));
    EXPECT_TRUE(part(s, "gradient")->visible());
    s->refreshGraphics(NEBSlider::REFRESH_THUMBMOVE);
    EXPECT_EQ(painted, 1) << "a thumb move paints nothing";

    // The built-in gradient: start colour at the left, end colour at the right, corners round.
    s->set_backDrawFunction(nullptr);
    s->set_startColor(0xFF0000);
    s->set_endColor(0x0000FF);
    auto sprite = std::make_shared<aeris::Sprite>();
    // Called directly on a loose sprite, so the picture holds the gradient alone, without track or
    // thumb.
    std::dynamic_pointer_cast<QKSliderTheme>(neb::NEBSliderTheme::get_instance())
        ->drawColorBackground(s, sprite, aeris::Rectangle(0, 0, 100, 20));
    // The bitmap starts opaque white, so a pixel that is still white was not painted. The corner
    // check depends on this.
    auto shot = std::make_shared<aeris::BitmapData>(100, 20, false, 0xFFFFFFFF);
    shot->draw(sprite);
    // Two of 100 pixels from the left, blue has reached 0.02 * 255 = 5 and red has dropped to 250.
    // The allowance of 8 covers the sampling within a pixel.
    EXPECT_TRUE(near(shot->getPixel(2, 10), 0xFA0005, 8)) << std::hex << shot->getPixel(2, 10);
    EXPECT_TRUE(near(shot->getPixel(97, 10), 0x0500FA, 8)) << std::hex << shot->getPixel(97, 10);
    EXPECT_TRUE(near(shot->getPixel(0, 0), 0xFFFFFF, 16)) << "rounded corner";
}

TEST_F(QKSliderThemeTest, TheLevelSliderThumbCountsFromTheTop) {
    useLevelSliderArtwork();
    NEBObject::createWithXML<QKLevelSliderTheme>(aeris::XML::parse(R"(<t thumbMargin="10"/>)"));
    const struct {
        double width, height, maxValue, sliderValue;
        double thumbX, thumbY;
    } cases[] = {
        {20, 150, 1, 0.25, 10, 110}, {20, 150, 1, 1, 10, 4},     {20, 150, 1, 0, 10, 146},
        {20, 150, 1, 3, 10, 4},      {20, 150, 0, 0, 10, 4},     {200, 20, 255, 255, 10, 10},
        {200, 20, 255, 0, 190, 10},  {200, 21, 255, 0, 190, 10},
    };
    for (const auto& c : cases) {
        auto s = level(c.width, c.height, c.maxValue, c.sliderValue);
        EXPECT_EQ(part(s, "thumb")->x(), c.thumbX) << c.width << "x" << c.height << " at " << c.sliderValue;
        EXPECT_EQ(part(s, "thumb")->y(), c.thumbY) << c.width << "x" << c.height << " at " << c.sliderValue;
    }
    // A thumb move changes the coordinate along the track only.
    auto s = level(20, 150, 1, 1);
    // An x the layout would not choose: a full layout would put it back to 10, so finding 3
    // afterwards proves that a thumb move left it alone.
    part(s, "thumb")->setX(3);
    s->set_sliderValue(0.25);
    s->refreshGraphics(NEBSlider::REFRESH_THUMBMOVE);
    EXPECT_EQ(part(s, "thumb")->y(), 110);
    EXPECT_EQ(part(s, "thumb")->x(), 3);
}

TEST_F(QKSliderThemeTest, AVerticalLevelSliderFillsItsWidthAndInsetsItsFrame) {
    useLevelSliderArtwork();
    NEBObject::create<QKLevelSliderTheme>();
    auto s = level(30, 120, 1, 0.5);
    EXPECT_EQ(shown(s), "back thumb");
    EXPECT_TRUE(part(s, "backDecor")->visible());
    EXPECT_EQ(part(s, "back")->width(), 30);
    EXPECT_EQ(part(s, "back")->height(), 120);
    EXPECT_EQ(part(s, "back")->y(), 0);
    EXPECT_EQ(part(s, "backdisabled")->height(), 120);
    auto decor = part(s, "backDecor");
    // The frame keeps the x and y it has and loses that inset on both sides, so it stays centred
    // in the track at other sizes.
    EXPECT_EQ(decor->width(), 30 - 2 * decor->x());
    EXPECT_EQ(decor->height(), 120 - 2 * decor->y());
    EXPECT_EQ(part(s, "gradient")->x(), 0);
    EXPECT_EQ(part(s, "thumb")->x(), 15);
    s->set_enabled(false);
    s->refreshGraphics();
    EXPECT_EQ(shown(s), "backdisabled");
    EXPECT_TRUE(part(s, "backDecor")->visible()) << "the frame keeps the artwork's visibility";
}

// The tracks are centred by the artwork's own width: a level slider first laid out lying
// down (its default size) and then set upright matches one made upright.
TEST_F(QKSliderThemeTest, ALevelSliderSetUprightLaysOutLikeOneMadeUpright) {
    useLevelSliderArtwork();
    NEBObject::create<QKLevelSliderTheme>();
    // Measured on a fresh clip, because a laid-out back has already been stretched to 30 and would
    // give an x of 0.
    const double artworkWidth =
        aeris::ArtworkLibrary::instance()->createClip("levelSlider")->getChildByName("back")->width();
    // This one gets its size before postCreate and is laid out upright from the start. The other
    // goes through level(), which creates it first and sets the size afterwards.
    auto upright = NEBObject::createWithXML<QKLevelSlider>(aeris::XML::parse(R"(<slider width="30" height="120"/>)"));
    upright->postCreate();
    auto turned = level(30, 120, 1, 0.5);
    for (const char* track : {"back", "backdisabled"}) {
        for (const auto& s : {upright, turned}) {
            EXPECT_EQ(part(s, track)->x(), std::floor((30 - artworkWidth) / 2)) << track;
            EXPECT_EQ(part(s, track)->y(), 0) << track;
            EXPECT_EQ(part(s, track)->height(), 120) << track;
        }
    }
    // The enabled back is stretched to the slider's width, while the disabled one keeps the
    // artwork's width. Both still get the x worked out from the artwork's width.
    EXPECT_EQ(part(turned, "back")->width(), 30);
    EXPECT_EQ(part(turned, "backdisabled")->width(), artworkWidth);
}

// The expected colours fit a ramp from y 5 to y 145, between two caps. At y 40 the share of the
// start colour is 35 / 140 = 1/4, giving red 0x40 and green 0xBF; at 75 it is 1/2, and at 110 it
// is 3/4. Red is the start colour and grows downwards, as the level counts from the bottom.
TEST_F(QKSliderThemeTest, TheLevelSliderRampHasCapsOfTheEndColours) {
    useLevelSliderArtwork();
    auto theme = NEBObject::create<QKLevelSliderTheme>();
    auto s = level(20, 150, 1, 0.5);
    s->set_startColor(0xFF0000);
    s->set_endColor(0x00FF00);
    auto sprite = std::make_shared<aeris::Sprite>();
    theme->drawColorBackground(s, sprite, aeris::Rectangle(0, 0, 20, 150));
    // White again marks what was not painted: the corners must stay white, while the left edge at
    // half height must not.
    auto shot = std::make_shared<aeris::BitmapData>(20, 150, false, 0xFFFFFFFF);
    shot->draw(sprite);
    // The end colour at the top, the start colour at the bottom, the ramp between.
    EXPECT_TRUE(near(shot->getPixel(10, 1), 0x00FF00)) << std::hex << shot->getPixel(10, 1);
    EXPECT_TRUE(near(shot->getPixel(10, 148), 0xFF0000)) << std::hex << shot->getPixel(10, 148);
    EXPECT_TRUE(near(shot->getPixel(10, 75), 0x807F00, 6)) << std::hex << shot->getPixel(10, 75);
    // The ramp runs over the whole track, not only over a slider's width in its middle.
    EXPECT_TRUE(near(shot->getPixel(10, 40), 0x40BF00, 8)) << std::hex << shot->getPixel(10, 40);
    EXPECT_TRUE(near(shot->getPixel(10, 110), 0xBF4000, 8)) << std::hex << shot->getPixel(10, 110);
    EXPECT_TRUE(near(shot->getPixel(0, 0), 0xFFFFFF, 16)) << "the caps' corners are round";
    EXPECT_TRUE(near(shot->getPixel(0, 149), 0xFFFFFF, 16));
    EXPECT_FALSE(near(shot->getPixel(0, 75), 0xFFFFFF, 16)) << "the ramp itself is square";

    // Enabled colour sliders paint over the back's width and the height less twice the
    // gradient's y; the painter stands in for the ramp.
    aeris::Rectangle area;
    s->set_backDrawFunction([&](const std::shared_ptr<NEBSlider>&, const std::shared_ptr<aeris::Sprite>&,
                                const aeris::Rectangle& rect) { area = rect; });
    // The painter runs only for a colour slider, so the flag has to be set before the refresh that
    // fills in the area.
    s->set_isColor(true);
    s->refreshGraphics();
    EXPECT_EQ(area, aeris::Rectangle(0, 0, 20, std::floor(part(s, "back")->height() - 2 * part(s, "gradient")->y())));
}

// With the margin 4 the travel is 142 of 150. A touch at 75 is 71 / 142 = 0.5 from the top, and
// one at 39.5 is 0.25 from the left, reported as 0.75. With a step of 0.25 a touch at 60 gives 56
// / 142 = 0.39, which goes to the nearest step, 0.5. Touches beyond the ends are clamped. The
// slider 8 high has no travel left between its margins, and a touch there stores 0 and so reports
// the maximum.
TEST_F(QKSliderThemeTest, ATouchOnTheLevelSliderSetsTheStoredValue) {
    useLevelSliderArtwork();
    NEBObject::create<QKLevelSliderTheme>();
    const struct {
        double width, height, step, touch, sliderValue;
    } cases[] = {
        {20, 150, 0, 75, 0.5},    {20, 150, 0, 4, 1},       {20, 150, 0, -30, 1}, {20, 150, 0, 400, 0},
        {20, 150, 0.25, 60, 0.5}, {150, 20, 0, 39.5, 0.75}, {6, 8, 0, 4, 1},
    };
    for (const auto& c : cases) {
        auto s = level(c.width, c.height, 1, 0);
        s->set_stepSize(c.step);
        const bool vertical = c.height > c.width;
        // The touch runs along the longer side; the 5 across keeps the finger within the slider.
        const aeris::Point at(vertical ? 5 : c.touch, vertical ? c.touch : 5);
        s->startMouseTracking(at, nullptr);
        EXPECT_DOUBLE_EQ(s->get_sliderValue(), c.sliderValue) << c.width << "x" << c.height << " at " << c.touch;
        s->endMouseTracking(at, at, at, nullptr);
    }
    // Dragging moves the thumb with the finger.
    auto s = level(20, 150, 1, 0);
    s->startMouseTracking(aeris::Point(5, 146), nullptr);
    s->currentMouseTracking(aeris::Point(5, 146), aeris::Point(5, 39.5), aeris::Point(5, 146), true, nullptr);
    // The finger at 39.5 is 35.5 / 142 = 0.25 from the top. The thumb then stands under it at 39,
    // the half pixel cut off, without a refresh by the test.
    EXPECT_DOUBLE_EQ(s->get_storedValue(), 0.25);
    EXPECT_EQ(part(s, "thumb")->y(), 39);
}

// Counts the slider's messages by control state.
class LevelSliderListener : public neb::NEBMessageHandler {
public:
    // Other kinds of message are passed over, and the answer is true either way. The states are
    // kept in order of arrival, so a test can compare the sequence as well as the count.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (auto control = std::dynamic_pointer_cast<neb::NEBControlMessage>(message))
            states.push_back(control->get_controlState());
        return true;
    }
    std::vector<std::string> states;
};

// The vertical margin 10 leaves 200 of the 220 pixels as travel, so 2 pixels are one unit of 100.
// A touch at 150 is 140 / 200 = 70 from the top; the step of 25 takes it to 75, reported as 25.
// Touches at 0 and 220 lie in the margins and count as the two ends.
TEST_F(QKSliderThemeTest, LevelSliderValuesFromTheTopWithMarginAndStep) {
    useLevelSliderArtwork();
    NEBObject::createWithXML<QKLevelSliderTheme>(aeris::XML::parse(R"(<t verticalThumbMargin="10"/>)"));
    EXPECT_TRUE(level(40, 220, 100, 0)->get_isVertical());
    EXPECT_FALSE(level(220, 40, 100, 0)->get_isVertical());
    EXPECT_FALSE(level(40, 40, 100, 0)->get_isVertical());
    const struct {
        double step, y, stored, reported;
    } cases[] = {
        {0, 10, 0, 100}, {0, 210, 100, 0}, {0, 110, 50, 50}, {0, 0, 0, 100}, {0, 220, 100, 0}, {25, 150, 75, 25},
    };
    for (const auto& c : cases) {
        auto s = level(40, 220, 100, 0);
        s->set_stepSize(c.step);
        s->startMouseTracking(aeris::Point(20, c.y), nullptr);
        // Stored and reported value are checked side by side: they add up to maxValue in each
        // case, also after clamping and stepping.
        EXPECT_DOUBLE_EQ(s->get_storedValue(), c.stored) << "step " << c.step << " at " << c.y;
        EXPECT_DOUBLE_EQ(s->get_sliderValue(), c.reported) << "step " << c.step << " at " << c.y;
    }
    // A stored value from the layout reports from the other end.
    auto fromXML = NEBObject::createWithXML<QKLevelSlider>(
        aeris::XML::parse(R"(<qklevelslider width="40" height="220" maxValue="100" sliderValue="30"/>)"));
    // The sliderValue attribute goes in as the stored value, unlike set_sliderValue, which takes
    // the reported one. The 30 is therefore reported as 100 - 30 = 70.
    EXPECT_DOUBLE_EQ(fromXML->get_sliderValue(), 70);
    // The colour between the end colours, channel by channel, truncated.
    auto coloured = level(40, 220, 100, 0);
    coloured->set_isColor(true);
    coloured->set_startColor(0xFF0000);
    coloured->set_endColor(0x0000FF);
    coloured->startMouseTracking(aeris::Point(20, 110), nullptr);
    // Half way between the colours each changing channel is 127.5, cut to 0x7F; rounding would
    // have given 0x80.
    EXPECT_EQ(coloured->get_colorValue(), 0x7F007F);
}

// Away from the slider's band the track stretches around where the finger left it: the
// value under an unmoved finger stays, and each pixel moves it less.
TEST_F(QKSliderThemeTest, LevelSliderFunnelSlowsAFingerAwayFromTheBand) {
    useLevelSliderArtwork();
    NEBObject::createWithXML<QKLevelSliderTheme>(aeris::XML::parse(R"(<t verticalThumbMargin="10"/>)"));
    auto s = level(40, 220, 100, 0);
    auto listener = NEBObject::create<LevelSliderListener>();
    // The listener is attached after the slider is set up, so it hears the tracking and not the
    // setters in level().
    s->set_target(listener);
    const aeris::Point down(20, 110);
    s->startMouseTracking(down, nullptr);
    EXPECT_DOUBLE_EQ(s->get_storedValue(), 50);
    // Drops the messages of the press, so that the count below belongs to the one move.
    listener->states.clear();
    s->currentMouseTracking(down, aeris::Point(60, 110), down, true, nullptr);  // a band away, same height
    EXPECT_DOUBLE_EQ(s->get_storedValue(), 50);
    EXPECT_EQ(listener->states.size(), 2u);  // current and plain, even unchanged
    s->currentMouseTracking(down, aeris::Point(60, 132), down, true, nullptr);
    // The finger went down 22 pixels beside the slider. Within the band that is 22 / 200 = 11
    // units; here it counts as 10, as if the travel were 220 pixels long.
    EXPECT_DOUBLE_EQ(s->get_storedValue(), 60);
    // The comparison needs a fresh slider, as the first one has already been stretched around the
    // point where its finger left.
    auto inside = level(40, 220, 100, 0);
    inside->startMouseTracking(down, nullptr);
    inside->currentMouseTracking(down, aeris::Point(20, 132), down, true, nullptr);
    EXPECT_DOUBLE_EQ(inside->get_storedValue(), 61);
    // A press on the value already stored sends only the start message.
    auto same = level(40, 220, 100, 50);  // stored 50
    auto quiet = NEBObject::create<LevelSliderListener>();
    // The slider stores 100 - 50 = 50, the very value a press at y 110 gives, so the press changes
    // nothing. The listener is again attached late, so that its list holds the press alone.
    same->set_target(quiet);
    same->startMouseTracking(down, nullptr);
    EXPECT_EQ(quiet->states, std::vector<std::string>{neb::NEBControlMessage::STATE_START});
}

// Both views are created from XML, which does not draw, so the missing clip shows up only at
// postCreate inside the try. The two share the id volume, and the theme and clip names in the
// message have to tell them apart.
TEST_F(QKSliderThemeTest, AMissingClipFailsNamingFamilyClipAndSliderAndLeavesNoThemeData) {
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "tests" / "support"));
    NEBObject::create<QKSliderTheme>();
    NEBObject::create<QKLevelSliderTheme>();
    const struct {
        std::shared_ptr<neb::NEBView> view;
        const char* family;
        const char* clip;
    } cases[] = {
        {NEBObject::createWithXML<NEBSlider>(aeris::XML::parse(R"(<slider id="volume"/>)")), "ui::QKSliderTheme",
         "\"slider\""},
        {NEBObject::createWithXML<QKLevelSlider>(aeris::XML::parse(R"(<slider id="volume"/>)")),
         "ui::QKLevelSliderTheme", "\"levelSlider\""},
    };
    for (const auto& c : cases) {
        try {
            c.view->postCreate();
            ADD_FAILURE() << "no error for " << c.family;
        } catch (const aeris::Error& error) {
            const std::string what = error.what();
            for (const char* named : {c.family, c.clip, "'volume'"})
                EXPECT_NE(what.find(named), std::string::npos) << named << " in " << what;
        }
        // The views outlive the error and must be left empty: neither theme data nor children from
        // the failed attempt.
        EXPECT_TRUE(c.view->get_themeData().isNull()) << c.family;
        EXPECT_EQ(c.view->get_drawContainer()->numChildren(), 0) << c.family;
    }
    // Without a level slider theme the level slider cannot draw.
    QKLevelSliderTheme::resetClassState();
    // With its theme state reset there is no current level slider theme. Creating the slider still
    // works, and the error comes when postCreate asks for graphics.
    auto orphan = NEBObject::createWithXML<QKLevelSlider>(aeris::XML::parse(R"(<slider id="volume"/>)"));
    EXPECT_THROW(orphan->postCreate(), aeris::Error);
}

}  // namespace
}  // namespace ui::test
