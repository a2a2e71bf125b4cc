#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "ControlTestSupport.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBSlider.h"
#include "neb/theme/NEBSliderTheme.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

class MarginSliderTheme : public NEBSliderTheme {
public:
    double margin = 4;
    double getThumbMargin(const SliderPtr&) override { return margin; }
    void refreshGraphics(const SliderPtr& slider, const std::string& change) override {
        inputLog().push_back("theme refresh " + slider->get_id() + (change.empty() ? "" : " " + change));
    }
};

// A slider "s" at (20, 100), 108 x 20: with the margin of 4 its track runs from stage x 24
// to 124, so stage x = 24 + 100 * fraction. Its target is "t".
class SliderTest : public ControlWorld {
protected:
    SliderTest() { sliderTheme = NEBObject::create<MarginSliderTheme>(); }

    std::shared_ptr<NEBSlider> startSlider(const std::string& attributes) {
        startWith("<slider id=\"s\" x=\"20\" y=\"100\" width=\"108\" height=\"20\" target=\"t\" selector=\"v\" " +
                  attributes + "/><recordingTarget id=\"t\" x=\"0\" y=\"300\" width=\"10\" height=\"10\"/>");
        return object<NEBSlider>("s");
    }
    // The value a press at a track fraction leaves; the drag ends there.
    double pressAt(double fraction) {
        stage->mouseDown(24 + 100 * fraction, 110);
        stage->mouseUp(24 + 100 * fraction, 110);
        return object<NEBSlider>("s")->get_sliderValue();
    }
    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& line : inputLog())
            if (line.rfind("t ", 0) == 0) out.push_back(line);
        return out;
    }

    std::shared_ptr<MarginSliderTheme> sliderTheme;
};

TEST_F(SliderTest, PressesMapTheTrackOntoTheRangeWithSteps) {
    const struct {
        double min, max, step;
        double fraction;
        double value;
    } cases[] = {
        {0, 1, 0, 0, 0},
        {0, 1, 0, 1, 1},
        {0, 1, 0, -0.04, 0},  // the slider's left edge
        {0, 1, 0, 1.03, 1},   // its last column
        {0, 1, 0, 0.5, 0.5},
        {0, 1, 0.25, 0.37, 0.25},
        {0, 1, 0.25, 0.375, 0.5},
        // Steps count from 0, so the left end falls below the minimum.
        {1, 10, 3, 0, 0},
        // No range: the minimum wherever the press lands.
        {5, 5, 0, 0.7, 5},
        {5, 5, 2, 0.7, 6},
    };
    auto slider = startSlider("");
    for (const auto& c : cases) {
        slider->set_minValue(c.min);
        slider->set_maxValue(c.max);
        slider->set_stepSize(c.step);
        EXPECT_DOUBLE_EQ(pressAt(c.fraction), c.value)
            << c.min << ".." << c.max << " step " << c.step << " at " << c.fraction;
    }
}

TEST_F(SliderTest, ADragSendsItsMessagesInOrder) {
    auto slider = startSlider("sliderValue=\"0.25\" endMouseSelector=\"done\"");
    stage->mouseDown(74, 110);  // 0.5
    stage->mouseMove(84, 110);  // 0.6
    loop_->advance(1000);       // held still: no messages
    stage->mouseUp(84, 110);
    EXPECT_THAT(messages(), ElementsAre("t v controlStateStart test value 0.25",
                                        "t v controlStateCurrent test value 0.5", "t v controlStateNone value 0.5",
                                        "t v controlStateCurrent test value 0.6", "t v controlStateNone value 0.6",
                                        "t v controlStateEnd test value 0.6", "t done controlStateCommit value 0.6"));
    EXPECT_EQ(slider->get_selector(), "v");

    // A press on the current value sends only the start message; no commit without a selector.
    slider->set_endMouseSelector("");
    inputLog().clear();
    stage->mouseDown(84, 110);
    EXPECT_THAT(messages(), ElementsAre("t v controlStateStart test value 0.6"));
    stage->mouseUp(84, 110);
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(SliderTest, BeyondTheBandTheTrackStretchesAroundTheLastPosition) {
    auto slider = startSlider("");
    stage->mouseDown(74, 110);  // fraction 0.5, the anchor
    // 10 below the band of a slider 20 high: the track grows by 10, 5 on each side, so
    // the track's right end (stage 124) is at (104 + 1) / 110 of it.
    stage->mouseMove(124, 130);
    EXPECT_DOUBLE_EQ(slider->get_sliderValue(), 105.0 / 110.0);
    // On the band's edge counts as inside: plain tracking again.
    stage->mouseMove(114, 120);
    EXPECT_DOUBLE_EQ(slider->get_sliderValue(), 0.9);
    stage->mouseUp(114, 120);
}

TEST_F(SliderTest, ShowValueMovesTheThumbWithoutAMessage) {
    auto slider = startSlider("");
    auto show = [&](double value, bool test) {
        auto message = std::make_shared<NEBControlMessage>("showValue", nullptr, test);
        message->get_data().set("value", Value(value));
        return slider->takeMessage(message);
    };
    EXPECT_FALSE(show(0.3, true));
    EXPECT_TRUE(show(7, false));
    EXPECT_EQ(slider->get_sliderValue(), 1);
    EXPECT_THAT(inputLog(), ElementsAre("theme refresh s thumbmove"));
    slider->set_minValue(2);
    slider->set_maxValue(2);
    EXPECT_TRUE(show(std::nan(""), false));
    EXPECT_EQ(slider->get_sliderValue(), 2);
    EXPECT_EQ(slider->valueFraction(), 0);
}

TEST_F(SliderTest, ColourModeReportsTheInterpolatedColourAndAlpha) {
    // Any isColor attribute turns colour mode on.
    auto slider = startSlider("isColor=\"false\" startColor=\"0x000000\" endColor=\"FFFFFF\" startAlpha=\"0\"");
    ASSERT_TRUE(slider->get_isColor());
    pressAt(0.5);
    EXPECT_EQ(slider->get_colorValue(), 0x7F7F7F);
    EXPECT_DOUBLE_EQ(slider->get_alphaValue(), 0.5);
    auto target = object<RecordingTarget>("t");
    EXPECT_EQ(target->data.back().get("value").asInt(), 0x7F7F7F);
    EXPECT_DOUBLE_EQ(target->data.back().get("alphaValue").asNumber(), 0.5);
    EXPECT_EQ(target->data.back().get("selector").asString(), "v");
}

TEST_F(SliderTest, WithoutThumbTravelAPressGivesTheMinimum) {
    sliderTheme->margin = 60;  // more than half the width
    auto slider = startSlider("minValue=\"3\" maxValue=\"9\"");
    EXPECT_EQ(pressAt(0.9), 3);
    EXPECT_FALSE(std::isnan(slider->get_alphaValue()));
}

TEST_F(SliderTest, ADisabledSliderIgnoresThePointer) {
    auto slider = startSlider("enabled=\"false\"");
    pressAt(0.8);
    stage->mouseMove(70, 110);
    EXPECT_EQ(slider->get_sliderValue(), 0);
    EXPECT_TRUE(inputLog().empty());
}

}  // namespace
}  // namespace neb::test
