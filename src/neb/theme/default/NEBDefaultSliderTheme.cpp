/*
 * Draws a slider from its artwork clip and places the thumb by the slider's value. initGraphics
 * attaches the clip to the slider, refreshGraphics fits the children to the slider's size and
 * state, and deleteGraphics detaches the clip. The children are looked up through the slider's
 * themeData at each refresh, so the thumb margin is the only state this class adds.
 */
#include "neb/theme/default/NEBDefaultSliderTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBSlider.h"
#include "neb/theme/default/NEBThemeClips.h"

AERIS_ARTWORK_USES("slider", "back", "backdisabled", "gradient", "thumb", "thumbdisabled");

namespace neb {

void NEBDefaultSliderTheme::readXML() {
    NEBSliderTheme::readXML();
    if (iXML.hasAttribute("thumbMargin")) iThumbMargin = aeris::toNumber(iXML.attribute("thumbMargin"));
}

double NEBDefaultSliderTheme::getThumbMargin(const SliderPtr&) { return iThumbMargin; }

double NEBDefaultSliderTheme::thumbPosition(const NEBSlider& slider, double margin) {
    // With width 108, margin 4 and a share of 0.5 the thumb goes to floor(100 * 0.5 + 4) = 54; the
    // shares 0 and 1 give 4 and 104.
    return std::floor((slider.get_width() - 2 * margin) * slider.valueFraction() + margin);
}

void NEBDefaultSliderTheme::centreAcross(aeris::DisplayObject& back, aeris::DisplayObject& backDisabled,
                                         aeris::DisplayObject& gradient, aeris::DisplayObject& thumb, double height) {
    back.setY(std::floor((height - back.height()) / 2));
    backDisabled.setY(std::floor((height - backDisabled.height()) / 2));
    // The gradient is later drawn at the track's size, so the track's height centres it: height 20
    // and a track of 7 give floor(6.5) = 6.
    gradient.setY(std::floor((height - back.height()) / 2));
    thumb.setY(std::floor(height / 2));
}

void NEBDefaultSliderTheme::initGraphics(const SliderPtr& slider) {
    themeclips::attach(slider, CLIP_ID, {"back", "backdisabled", "gradient", "thumb", "thumbdisabled"});
}

void NEBDefaultSliderTheme::deleteGraphics(const SliderPtr& slider) { themeclips::detach(slider); }

void NEBDefaultSliderTheme::refreshGraphics(const SliderPtr& slider, const std::string& change) {
    const Value data = slider->get_themeData();
    auto thumb = themeclips::part(data, "thumb");
    // initGraphics requires the five children together, so a thumb found here stands for the
    // others too.
    if (!thumb) return;
    const double x = thumbPosition(*slider, iThumbMargin);
    // A thumb move changes nothing else, so the tracks and the gradient are neither laid out nor
    // drawn again.
    if (change == NEBSlider::REFRESH_THUMBMOVE) {
        thumb->setX(x);
        return;
    }
    auto back = themeclips::part(data, "back");
    auto backDisabled = themeclips::part(data, "backdisabled");
    auto gradient = themeclips::part(data, "gradient");
    const bool enabled = slider->get_enabled();
    backDisabled->setWidth(slider->get_width());
    back->setWidth(slider->get_width());
    centreAcross(*back, *backDisabled, *gradient, *thumb, slider->get_height());
    gradient->setVisible(slider->get_isColor() && enabled);
    back->setVisible(enabled);
    backDisabled->setVisible(!enabled);
    themeclips::part(data, "thumbdisabled")->setVisible(false);
    thumb->setVisible(enabled);
    if (!enabled) return;
    thumb->setX(x);
    if (slider->get_isColor()) {
        if (auto sprite = std::dynamic_pointer_cast<aeris::Sprite>(gradient))
            slider->drawColorBackground(sprite, aeris::Rectangle(0, 0, back->width(), back->height()));
    }
}

}  // namespace neb
