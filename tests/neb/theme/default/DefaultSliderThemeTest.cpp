/*
 * Checks how the default slider theme places and shows the parts of the "slider" clip, and how it
 * copes with deletion and a missing clip. slider() makes a drawn slider in code; the tests change
 * it, refresh it and read its parts. The last test draws the slider's colour track directly and
 * compares it pixel by pixel with the same shape rendered from an SVG file. Two tests replace the
 * shared artwork library, so whatever needs the real clip has to be made before that.
 */
#include <gtest/gtest.h>

#include "ClipThemeWorld.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/controls/NEBSlider.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultSliderTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBViewClasses.h"
#include "support/TempDir.h"

namespace neb {
namespace {

// Sliders made in code on the "slider" clip of the application's artwork.
class DefaultSliderThemeTest : public test::ClipThemeWorld {
protected:
    DefaultSliderThemeTest() : ClipThemeWorld({"slider"}) { theme = NEBObject::create<NEBDefaultSliderTheme>(); }

    // The height is fixed at 20, and the refresh follows the last setter so that the clip shows
    // them all.
    std::shared_ptr<NEBSlider> slider(double width, double value, bool enabled = true) {
        auto made = NEBObject::create<NEBSlider>();
        made->set_width(width);
        made->set_height(20);
        made->set_sliderValue(value);
        made->set_enabled(enabled);
        made->refreshGraphics();
        return made;
    }

    std::shared_ptr<NEBDefaultSliderTheme> theme;
};

TEST_F(DefaultSliderThemeTest, TheThumbStandsAtItsShareOfTheTravelRoundedDown) {
    // The thumb keeps 4 from both ends, so a width of 100 leaves a travel of 92 and a half share
    // gives 4 + 46 = 50. A width of 101 gives 4 + 46.5 = 50.5, rounded down to 50.
    const struct { double width, value, x; } cases[] = {{100, 0, 4}, {100, 1, 96}, {100, 0.5, 50}, {101, 0.5, 50}};
    for (const auto& c : cases) {
        auto s = slider(c.width, c.value);
        EXPECT_EQ(part(s, "thumb")->x(), c.x) << c.width << " at " << c.value;
        EXPECT_EQ(part(s, "back")->width(), c.width);
    }
    // No range: the thumb at the start, never NaN.
    auto flat = slider(100, 3);
    // The range becomes 3 - 3 = 0, which the thumb's share cannot be divided by.
    flat->set_minValue(3);
    flat->set_maxValue(3);
    flat->refreshGraphics();
    EXPECT_EQ(part(flat, "thumb")->x(), 4);
}

TEST_F(DefaultSliderThemeTest, TracksAndThumbAreCentredAcrossTheHeight) {
    // The tracks fit a height of 6: (31 - 6) / 2 = 12.5 is rounded down to 12. The thumb is placed
    // at half the height, 15.5 rounded down to 15, so its own origin lies at its middle.
    const struct { double height, trackY, thumbY; } cases[] = {{20, 7, 10}, {31, 12, 15}, {6, 0, 3}};
    for (const auto& c : cases) {
        auto s = slider(100, 0.5);
        s->set_height(c.height);
        s->refreshGraphics();
        for (const char* track : {"back", "backdisabled", "gradient"})
            EXPECT_EQ(part(s, track)->y(), c.trackY) << track << " in " << c.height;
        EXPECT_EQ(part(s, "thumb")->y(), c.thumbY) << c.height;
    }
}

TEST_F(DefaultSliderThemeTest, DisabledShowsTheDisabledTrackAndNoThumb) {
    auto s = slider(100, 0.5, false);
    EXPECT_FALSE(part(s, "thumb")->visible());
    EXPECT_FALSE(part(s, "back")->visible());
    EXPECT_FALSE(part(s, "gradient")->visible());
    EXPECT_TRUE(part(s, "backdisabled")->visible());
    // The disabled thumb part stays hidden as well; a disabled slider shows no thumb of either
    // kind.
    EXPECT_FALSE(part(s, "thumbdisabled")->visible());
    // A thumb move changes only the thumb's place.
    s->set_sliderValue(1);
    // This partial refresh moves the hidden thumb to 96 without making it visible again.
    s->refreshGraphics(NEBSlider::REFRESH_THUMBMOVE);
    EXPECT_EQ(part(s, "thumb")->x(), 96);
    EXPECT_FALSE(part(s, "thumb")->visible());
}

TEST_F(DefaultSliderThemeTest, DeletingLeavesNoThemeDataAndInitMakesAFreshClip) {
    auto s = slider(100, 0.5);
    // Holding the first clip keeps it alive, so the new one cannot be given the same address and
    // the comparison below means something.
    auto first = s->get_themeData().get("clip").asObject<aeris::MovieClip>();
    s->deleteGraphics();
    EXPECT_TRUE(s->get_themeData().isNull());
    EXPECT_EQ(s->get_drawContainer()->numChildren(), 0);
    s->initGraphics();
    EXPECT_NE(s->get_themeData().get("clip").asObject<aeris::MovieClip>(), first);
}

TEST_F(DefaultSliderThemeTest, AMissingClipFailsNamingClipAndSlider) {
    // A library without the clip.
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "tests" / "support"));
    auto s = NEBObject::createWithXML<NEBSlider>(aeris::XML::parse(R"(<slider id="volume"/>)"));
    try {
        // The clip is looked for in postCreate() and not while the object is being made, so only
        // this call is expected to throw.
        s->postCreate();
        ADD_FAILURE() << "no error";
    } catch (const aeris::Error& error) {
        // The quotes tell the clip's name apart from a mere mention of a slider, while "volume" is
        // the id that shows which one failed.
        EXPECT_NE(std::string(error.what()).find("\"slider\""), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("volume"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(s->get_themeData().isNull());
    EXPECT_EQ(s->get_drawContainer()->numChildren(), 0);
}

// The colour track against the same capsule and gradient written as SVG and drawn by the
// artwork renderer: they agree within anti-aliasing.
TEST_F(DefaultSliderThemeTest, TheColourCapsuleMatchesTheSameShapeAsSvg) {
    lumora::test::TempDir folder;
    // The capsule lies 1 inside the 100 x 20 area on all sides, and the gradient runs over the
    // full width, from opaque red to half-transparent blue.
    folder.write("capsule.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="20">
      <defs><linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="100" y2="0">
        <stop offset="0" stop-color="#ff0000" stop-opacity="1"/>
        <stop offset="1" stop-color="#0000ff" stop-opacity="0.5"/></linearGradient></defs>
      <path d="M10 1 L90 1 Q99 1 99 10 Q99 19 90 19 L10 19 Q1 19 1 10 Q1 1 10 1 Z" fill="url(#g)"/></svg>)svg");
    // Made and drawn while the fixture's library is still in place; the library set below holds
    // just the capsule and has no slider clip.
    auto made = slider(100, 0.5);
    made->set_startColor(0xFF0000);
    made->set_endColor(0x0000FF);
    made->set_endAlpha(0.5);
    auto sprite = std::make_shared<aeris::Sprite>();
    made->drawColorBackground(sprite, aeris::Rectangle(0, 0, 100, 20));
    // Both bitmaps start as opaque white, so the half-transparent end of the gradient blends with
    // the same ground in both.
    auto ours = std::make_shared<aeris::BitmapData>(100, 20, false, 0xFFFFFFFF);
    ours->draw(sprite);

    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(folder.path()));
    auto theirs = std::make_shared<aeris::BitmapData>(100, 20, false, 0xFFFFFFFF);
    theirs->draw(aeris::ArtworkLibrary::instance()->createClip("capsule"));

    int worst = 0;
    int differing = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; ++x) {
            const std::uint32_t a = ours->getPixel(x, y), b = theirs->getPixel(x, y);
            int pixelWorst = 0;
            for (int shift : {16, 8, 0})
                pixelWorst = std::max(pixelWorst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                           static_cast<int>((b >> shift) & 0xFF)));
            // A pixel counts as differing when any channel is off by more than 8. Ten such pixels
            // out of 2000 are allowed, for the curved edges; the worst difference is just
            // reported.
            if (pixelWorst > 8) ++differing;
            worst = std::max(worst, pixelWorst);
        }
    }
    EXPECT_LE(differing, 10) << "worst channel difference " << worst;
    // Inside the capsule: red at the left, half blue over white at the right; outside: white.
    EXPECT_EQ(ours->getPixel(0, 0), 0xFFFFFFu);
    // About an eighth of the way along, the colour is still mostly red; this guards against two
    // drawings that agree because both are empty.
    EXPECT_GT((ours->getPixel(12, 10) >> 16) & 0xFF, 200u);
}

}  // namespace
}  // namespace neb
