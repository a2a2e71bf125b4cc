#include "neb/theme/default/NEBDefaultSliderTheme.h"

#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"

namespace neb {

namespace {

const char* const kSliderParts[] = {"back", "backdisabled", "gradient", "thumb", "thumbdisabled"};

std::shared_ptr<aeris::DisplayObject> sliderPart(const Value& themeData, const char* name) {
    auto clip = themeData.isMap() ? themeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    return clip ? clip->getChildByName(name) : nullptr;
}

}  // namespace

void NEBDefaultSliderTheme::readXML() {
    NEBSliderTheme::readXML();
    if (iXML.hasAttribute("thumbMargin")) iThumbMargin = aeris::toNumber(iXML.attribute("thumbMargin"));
}

double NEBDefaultSliderTheme::getThumbMargin(const SliderPtr&) { return iThumbMargin; }

double NEBDefaultSliderTheme::thumbPosition(const NEBSlider& slider, double margin) {
    return std::floor((slider.get_width() - 2 * margin) * slider.valueFraction() + margin);
}

void NEBDefaultSliderTheme::initGraphics(const SliderPtr& slider) {
    auto image = NEBImageResource::loadImage(CLIP_ID);
    auto clip = image ? image->getMovieClip() : nullptr;
    std::string missing;
    if (!clip) {
        missing = "artwork clip \"";
        missing += CLIP_ID;
        missing += "\"";
    } else {
        for (const char* part : kSliderParts) {
            if (clip->getChildByName(part)) continue;
            missing = "child \"";
            missing += part;
            missing += "\" of artwork clip \"";
            missing += CLIP_ID;
            missing += "\"";
            break;
        }
    }
    if (!missing.empty()) {
        missing += " for ";
        missing += slider->toString();
        throwNullReference(missing);
    }
    clip->setMouseChildren(false);
    Value data = Value::map();
    data.set("clip", Value(clip));
    slider->set_themeData(data);
    slider->get_drawContainer()->addChild(clip);
}

void NEBDefaultSliderTheme::deleteGraphics(const SliderPtr& slider) {
    const Value data = slider->get_themeData();
    if (auto clip = data.isMap() ? data.get("clip").asObject<aeris::MovieClip>() : nullptr) {
        auto container = slider->get_drawContainer();
        if (container && clip->parent() == container) container->removeChild(clip);
    }
    slider->set_themeData(Value(nullptr));
}

void NEBDefaultSliderTheme::refreshGraphics(const SliderPtr& slider, const std::string& change) {
    const Value data = slider->get_themeData();
    auto thumb = sliderPart(data, "thumb");
    if (!thumb) return;
    const double x = thumbPosition(*slider, iThumbMargin);
    if (change == NEBSlider::REFRESH_THUMBMOVE) {
        thumb->setX(x);
        return;
    }
    auto back = sliderPart(data, "back");
    auto backDisabled = sliderPart(data, "backdisabled");
    auto gradient = sliderPart(data, "gradient");
    const bool enabled = slider->get_enabled();
    backDisabled->setWidth(slider->get_width());
    back->setWidth(slider->get_width());
    gradient->setVisible(slider->get_isColor() && enabled);
    back->setVisible(enabled);
    backDisabled->setVisible(!enabled);
    sliderPart(data, "thumbdisabled")->setVisible(false);
    thumb->setVisible(enabled);
    if (!enabled) return;
    thumb->setX(x);
    if (slider->get_isColor()) {
        if (auto sprite = std::dynamic_pointer_cast<aeris::Sprite>(gradient))
            slider->drawColorBackground(sprite, aeris::Rectangle(0, 0, back->width(), back->height()));
    }
}

}  // namespace neb
