#include "ui/theme/QKSliderTheme.h"

#include <cmath>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/GraphicsStyles.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NullReference.h"
#include "neb/theme/default/NEBDefaultSliderTheme.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "ui/theme/QKThemeClips.h"

AERIS_ARTWORK_USES("slider", "back", "backdisabled", "gradient", "thumb", "thumbdisabled");

namespace ui {

namespace {

using DisplayPtr = std::shared_ptr<aeris::DisplayObject>;

DisplayPtr sliderPart(const neb::Value& data, const char* name) {
    auto found = neb::themeclips::part(data, name);
    if (!found) neb::throwNullReference(std::string("slider part \"") + name + "\"");
    return found;
}

}  // namespace

void QKSliderTheme::defineClass() {
    neb::NEBClasses::registerClass("qkslidertheme",
                                   neb::NEBClass::define<QKSliderTheme, neb::NEBSliderTheme>("ui::QKSliderTheme"));
}

void QKSliderTheme::readXML() {
    NEBSliderTheme::readXML();
    if (!iXML.hasAttribute("thumbMargin")) return;
    const double margin = aeris::toNumber(iXML.attribute("thumbMargin"));
    if (!std::isnan(margin)) iThumbMargin = margin;
}

double QKSliderTheme::getThumbMargin(const SliderPtr&) { return iThumbMargin; }

void QKSliderTheme::initGraphics(const SliderPtr& slider) {
    auto clip = qkclips::attach(slider, "ui::QKSliderTheme", "slider",
                                {"back", "backdisabled", "gradient", "thumb", "thumbdisabled"});
    clip->getChildByName("thumb")->setCacheAsBitmap(true);
    clip->getChildByName("back")->setCacheAsBitmap(true);
}

void QKSliderTheme::deleteGraphics(const SliderPtr& slider) { neb::themeclips::detach(slider); }

void QKSliderTheme::refreshGraphics(const SliderPtr& slider, const std::string& kind) {
    const neb::Value data = slider->get_themeData();
    auto thumb = sliderPart(data, "thumb");
    const double w = slider->get_width();
    const double h = slider->get_height();
    const double thumbX = qkclips::thumbPosition(w, iThumbMargin, slider->get_sliderValue(), slider->get_minValue(),
                                                 slider->get_maxValue());
    if (kind == neb::NEBSlider::REFRESH_THUMBMOVE) {
        thumb->setX(thumbX);
        return;
    }
    const bool enabled = slider->get_enabled();
    layoutAcross(data, w, h);
    showParts(data, enabled, slider->get_isColor());
    if (!enabled) return;
    thumb->setX(thumbX);
    if (!slider->get_isColor()) return;
    auto back = sliderPart(data, "back");
    auto target = std::dynamic_pointer_cast<aeris::Sprite>(sliderPart(data, "gradient"));
    if (!target) neb::throwNullReference("slider part \"gradient\" as a sprite");
    drawColorBackground(slider, target, aeris::Rectangle(0, 0, std::floor(back->width()), std::floor(back->height())));
}

void QKSliderTheme::layoutAcross(const neb::Value& data, double w, double h) {
    auto back = sliderPart(data, "back");
    auto backDisabled = sliderPart(data, "backdisabled");
    backDisabled->setX(0);
    backDisabled->setWidth(w);
    back->setX(0);
    back->setWidth(w);
    neb::NEBDefaultSliderTheme::centreAcross(*back, *backDisabled, *sliderPart(data, "gradient"),
                                             *sliderPart(data, "thumb"), h);
}

void QKSliderTheme::showParts(const neb::Value& data, bool enabled, bool colour) {
    sliderPart(data, "back")->setVisible(enabled);
    sliderPart(data, "backdisabled")->setVisible(!enabled);
    sliderPart(data, "thumbdisabled")->setVisible(false);
    sliderPart(data, "gradient")->setVisible(colour && enabled);
    sliderPart(data, "thumb")->setVisible(enabled);
}

void QKSliderTheme::drawColorBackground(const SliderPtr& slider, const std::shared_ptr<aeris::Sprite>& target,
                                        const aeris::Rectangle& area) {
    if (const auto& painter = slider->get_backDrawFunction()) {
        painter(slider, target, area);
        return;
    }
    aeris::Graphics& g = target->graphics();
    g.clear();
    aeris::Matrix box;
    box.createGradientBox(area.width, area.height, 0, area.x, area.y);
    g.beginGradientFill(
        aeris::GradientType::LINEAR,
        {static_cast<std::uint32_t>(slider->get_startColor()), static_cast<std::uint32_t>(slider->get_endColor())},
        {slider->get_startAlpha(), slider->get_endAlpha()}, {0, 255}, box, aeris::SpreadMethod::PAD,
        aeris::InterpolationMethod::RGB, 0);
    g.drawRoundRect(area.x, area.y, area.width, area.height, 6, 6);
    g.endFill();
}

}  // namespace ui
