#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/theme/NEBSliderTheme.h"

namespace aeris {
class Rectangle;
class Sprite;
}  // namespace aeris

namespace ui {

// The application's slider look, from the artwork clip "slider" ("back", "backdisabled",
// "gradient", "thumb", "thumbdisabled"): tracks stretched to the slider and centred
// vertically, the thumb at half the height and, along the track, at
// floor((width - 2 * margin) * share + margin) with the value clamped to the range (the
// start without a range). A disabled slider shows only its disabled track. A colour
// slider gets a gradient drawn into "gradient". "thumbmove" moves only the thumb.
class QKSliderTheme : public neb::NEBSliderTheme {
public:
    static void defineClass();

    // "thumbMargin" (4 without it; text that is no number keeps 4).
    void readXML() override;
    double getThumbMargin(const SliderPtr& slider) override;
    void initGraphics(const SliderPtr& slider) override;
    void deleteGraphics(const SliderPtr& slider) override;
    void refreshGraphics(const SliderPtr& slider, const std::string& kind) override;
    // The slider's painter when it has one; else a left-to-right gradient from the start
    // to the end colour and alpha over a rounded rectangle (corners 6) of the area.
    virtual void drawColorBackground(const SliderPtr& slider, const std::shared_ptr<aeris::Sprite>& target,
                                     const aeris::Rectangle& area);

    std::string className() const override { return "QKSliderTheme"; }

    // Shared with the level slider. The tracks stretched along a horizontal control and
    // centred across it, the gradient at the track's height, the thumb at half the height.
    static void layoutAcross(const neb::Value& themeData, double width, double height);
    // The tracks, thumb and gradient for the enabled state; "thumbdisabled" always hidden.
    static void showParts(const neb::Value& themeData, bool enabled, bool colour);

protected:
    double iThumbMargin = 4;
};

}  // namespace ui
