#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class Rectangle;
class Sprite;
}  // namespace aeris

namespace ui {

class QKLevelSlider;

// The level slider's look, from the artwork clip "levelSlider" ("back", "backdisabled",
// "gradient", "thumb", "thumbdisabled", "backDecor"), in either orientation. The thumb's
// centre stands along the track at floor((length - 2 * margin) * share + margin), the
// share being the stored value's place in the range (clamped; the start without a range):
// at the top for the largest sliderValue. The tracks are centred across the slider by
// the artwork's own size (kept in the theme data when the clip is made), so a level
// slider turned from lying to upright lays out as one made upright. No framework family:
// the level slider reaches the theme constructed last through instance().
class QKLevelSliderTheme : public neb::NEBMessageHandler {
public:
    using LevelSliderPtr = std::shared_ptr<QKLevelSlider>;

    static void defineClass();
    static std::shared_ptr<QKLevelSliderTheme> instance() { return cInstance; }
    static void resetClassState() { cInstance = nullptr; }

    // "thumbMargin" (horizontal) and "verticalThumbMargin", 4 without them; text that is
    // no number keeps 4.
    void readXML() override;
    // The vertical margin for a level slider higher than wide, else the horizontal one.
    virtual double getThumbMargin(const LevelSliderPtr& slider);
    // The slider's painter when it has one; else caps of the end colour (top) and the start
    // colour (bottom), 2 * margin high with corners 6, and the gradient between them over
    // the area less the margin at each end, top to bottom when vertical, left to right
    // when horizontal.
    virtual void drawColorBackground(const LevelSliderPtr& slider, const std::shared_ptr<aeris::Sprite>& target,
                                     const aeris::Rectangle& area);
    virtual void initGraphics(const LevelSliderPtr& slider);
    virtual void deleteGraphics(const LevelSliderPtr& slider);
    // "thumbmove" moves only the thumb; any other kind lays everything out.
    virtual void refreshGraphics(const LevelSliderPtr& slider, const std::string& kind);

    std::string className() const override { return "QKLevelSliderTheme"; }

protected:
    void construct(const aeris::XML& xml) override;

    double iHorzMargin = 4;
    double iVertMargin = 4;

private:
    static inline std::shared_ptr<QKLevelSliderTheme> cInstance;
};

}  // namespace ui
