#pragma once

#include <memory>
#include <string>

#include "aeris/display/DisplayObject.h"
#include "neb/theme/NEBSliderTheme.h"

namespace neb {

// The framework's slider look, from the artwork clip "slider" with the children "back",
// "backdisabled", "gradient", "thumb" and "thumbdisabled". The thumb's x is its position:
// floor((width - 2 * margin) * share + margin), the share 0 without a range. A disabled
// slider shows its disabled track and no thumb. The clip lives in the slider's themeData
// ("clip"); a missing clip or child fails initGraphics naming it and the slider, leaving
// no theme data behind.
class NEBDefaultSliderTheme : public NEBSliderTheme {
public:
    static constexpr const char* CLIP_ID = "slider";

    // "thumbMargin".
    void readXML() override;
    double getThumbMargin(const SliderPtr& slider) override;
    void initGraphics(const SliderPtr& slider) override;
    void deleteGraphics(const SliderPtr& slider) override;
    void refreshGraphics(const SliderPtr& slider, const std::string& change) override;

    static double thumbPosition(const NEBSlider& slider, double margin);
    // The artwork draws the tracks from y 0 and the thumb round its origin: the tracks and
    // the gradient are centred across the height by their own heights (the gradient by the
    // track's), the thumb stands at half the height.
    static void centreAcross(aeris::DisplayObject& back, aeris::DisplayObject& backDisabled,
                             aeris::DisplayObject& gradient, aeris::DisplayObject& thumb, double height);

    std::string className() const override { return "NEBDefaultSliderTheme"; }

protected:
    double iThumbMargin = 4;
};

}  // namespace neb
