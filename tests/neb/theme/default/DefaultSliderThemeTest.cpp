#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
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
class DefaultSliderThemeTest : public ::testing::Test {
protected:
    DefaultSliderThemeTest() : loop_(aeris::MainLoop::createVirtual()) {
        NEBDefaultTheme::defineClasses();
        NEBViewClasses::define();
        NEBControlClasses::define();
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        NEBResource::loadResource(
            aeris::XML::parse(R"(<resource><imageResource id="slider" className="slider"/></resource>)"));
        theme = NEBObject::create<NEBDefaultSliderTheme>();
    }
    ~DefaultSliderThemeTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    std::shared_ptr<NEBSlider> slider(double width, double value, bool enabled = true) {
        auto made = NEBObject::create<NEBSlider>();
        made->set_width(width);
        made->set_height(20);
        made->set_sliderValue(value);
        made->set_enabled(enabled);
        made->refreshGraphics();
        return made;
    }
    static std::shared_ptr<aeris::DisplayObject> part(const std::shared_ptr<NEBSlider>& s, const char* name) {
        return s->get_themeData().get("clip").asObject<aeris::MovieClip>()->getChildByName(name);
    }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classState_;
    std::shared_ptr<NEBDefaultSliderTheme> theme;
};

TEST_F(DefaultSliderThemeTest, TheThumbStandsAtItsShareOfTheTravelRoundedDown) {
    const struct { double width, value, x; } cases[] = {{100, 0, 4}, {100, 1, 96}, {100, 0.5, 50}, {101, 0.5, 50}};
    for (const auto& c : cases) {
        auto s = slider(c.width, c.value);
        EXPECT_EQ(part(s, "thumb")->x(), c.x) << c.width << " at " << c.value;
        EXPECT_EQ(part(s, "back")->width(), c.width);
    }
    // No range: the thumb at the start, never NaN.
    auto flat = slider(100, 3);
    flat->set_minValue(3);
    flat->set_maxValue(3);
    flat->refreshGraphics();
    EXPECT_EQ(part(flat, "thumb")->x(), 4);
}

TEST_F(DefaultSliderThemeTest, DisabledShowsTheDisabledTrackAndNoThumb) {
    auto s = slider(100, 0.5, false);
    EXPECT_FALSE(part(s, "thumb")->visible());
    EXPECT_FALSE(part(s, "back")->visible());
    EXPECT_FALSE(part(s, "gradient")->visible());
    EXPECT_TRUE(part(s, "backdisabled")->visible());
    EXPECT_FALSE(part(s, "thumbdisabled")->visible());
    // A thumb move changes only the thumb's place.
    s->set_sliderValue(1);
    s->refreshGraphics(NEBSlider::REFRESH_THUMBMOVE);
    EXPECT_EQ(part(s, "thumb")->x(), 96);
    EXPECT_FALSE(part(s, "thumb")->visible());
}

TEST_F(DefaultSliderThemeTest, DeletingLeavesNoThemeDataAndInitMakesAFreshClip) {
    auto s = slider(100, 0.5);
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
        s->postCreate();
        ADD_FAILURE() << "no error";
    } catch (const aeris::Error& error) {
        EXPECT_NE(std::string(error.what()).find("\"slider\""), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("volume"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(s->get_themeData().isNull());
    EXPECT_EQ(s->get_drawContainer()->numChildren(), 0);
}

}  // namespace
}  // namespace neb
