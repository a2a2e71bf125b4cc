#include "ui/theme/QKLevelSliderTheme.h"

#include <cmath>
#include <numbers>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/GraphicsStyles.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NullReference.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "ui/theme/QKLevelSlider.h"
#include "ui/theme/QKSliderTheme.h"
#include "ui/theme/QKThemeClips.h"

namespace ui {

AERIS_ARTWORK_USES("levelSlider", "back", "backdisabled", "gradient", "thumb", "thumbdisabled", "backDecor");

namespace {

const aeris::ClassState::Entry kQKLevelSliderThemeState(&QKLevelSliderTheme::resetClassState);

using DisplayPtr = std::shared_ptr<aeris::DisplayObject>;

DisplayPtr levelPart(const neb::Value& data, const char* name) {
    auto found = neb::themeclips::part(data, name);
    if (!found) neb::throwNullReference(std::string("level slider part \"") + name + "\"");
    return found;
}

// The tracks are centred by their size across the track; that is the artwork's own, not
// what a layout in the other orientation stretched them to.
void restoreAcross(const neb::Value& data, bool vertical) {
    for (const char* name : {"back", "backdisabled"}) {
        auto track = levelPart(data, name);
        const std::string key = std::string(name) + (vertical ? "Width" : "Height");
        vertical ? track->setWidth(data.get(key).asNumber()) : track->setHeight(data.get(key).asNumber());
    }
}

void readMargin(const aeris::XML& xml, const char* name, double& field) {
    if (!xml.hasAttribute(name)) return;
    const double value = aeris::toNumber(xml.attribute(name));
    if (!std::isnan(value)) field = value;
}

}  // namespace

void QKLevelSliderTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qklevelslidertheme",
        neb::NEBClass::define<QKLevelSliderTheme, neb::NEBMessageHandler>("ui::QKLevelSliderTheme"));
}

void QKLevelSliderTheme::construct(const aeris::XML& xml) {
    cInstance = sharedAs<QKLevelSliderTheme>();
    NEBMessageHandler::construct(xml);
}

void QKLevelSliderTheme::readXML() {
    NEBMessageHandler::readXML();
    readMargin(iXML, "thumbMargin", iHorzMargin);
    readMargin(iXML, "verticalThumbMargin", iVertMargin);
}

double QKLevelSliderTheme::getThumbMargin(const LevelSliderPtr& slider) {
    return slider->get_isVertical() ? iVertMargin : iHorzMargin;
}

void QKLevelSliderTheme::initGraphics(const LevelSliderPtr& slider) {
    auto clip = qkclips::attach(slider, "ui::QKLevelSliderTheme", "levelSlider",
                                {"back", "backdisabled", "gradient", "thumb", "thumbdisabled", "backDecor"});
    clip->getChildByName("thumb")->setCacheAsBitmap(true);
    clip->getChildByName("back")->setCacheAsBitmap(true);
    neb::Value data = slider->get_themeData();
    for (const char* name : {"back", "backdisabled"}) {
        auto track = clip->getChildByName(name);
        data.set(std::string(name) + "Width", neb::Value(track->width()));
        data.set(std::string(name) + "Height", neb::Value(track->height()));
    }
    slider->set_themeData(data);
}

void QKLevelSliderTheme::deleteGraphics(const LevelSliderPtr& slider) { neb::themeclips::detach(slider); }

void QKLevelSliderTheme::refreshGraphics(const LevelSliderPtr& slider, const std::string& kind) {
    const neb::Value data = slider->get_themeData();
    auto thumb = levelPart(data, "thumb");
    const bool vertical = slider->get_isVertical();
    const double w = slider->get_width();
    const double h = slider->get_height();
    const double position = qkclips::thumbPosition(vertical ? h : w, getThumbMargin(slider), slider->get_storedValue(),
                                                   slider->get_minValue(), slider->get_maxValue());
    auto placeThumb = [&] { vertical ? thumb->setY(position) : thumb->setX(position); };
    if (kind == neb::NEBSlider::REFRESH_THUMBMOVE) {
        placeThumb();
        return;
    }
    auto back = levelPart(data, "back");
    auto gradient = levelPart(data, "gradient");
    if (vertical) {
        auto backDisabled = levelPart(data, "backdisabled");
        restoreAcross(data, true);
        backDisabled->setY(0);
        backDisabled->setX(std::floor((w - backDisabled->width()) / 2));
        backDisabled->setHeight(h);
        back->setY(0);
        back->setX(std::floor((w - back->width()) / 2));
        back->setHeight(h);
        back->setWidth(w);
        auto decor = levelPart(data, "backDecor");
        decor->setHeight(h - 2 * decor->y());
        decor->setWidth(w - 2 * decor->x());
        gradient->setX(std::floor((w - back->width()) / 2));
        thumb->setX(std::floor(w / 2));
    } else {
        restoreAcross(data, false);
        QKSliderTheme::layoutAcross(data, w, h);
    }
    const bool enabled = slider->get_enabled();
    QKSliderTheme::showParts(data, enabled, slider->get_isColor());
    if (!enabled) return;
    placeThumb();
    if (!slider->get_isColor()) return;
    auto target = std::dynamic_pointer_cast<aeris::Sprite>(gradient);
    if (!target) neb::throwNullReference("level slider part \"gradient\" as a sprite");
    drawColorBackground(
        slider, target,
        aeris::Rectangle(0, 0, std::floor(back->width()), std::floor(back->height() - 2 * gradient->y())));
}

void QKLevelSliderTheme::drawColorBackground(const LevelSliderPtr& slider, const std::shared_ptr<aeris::Sprite>& target,
                                             const aeris::Rectangle& area) {
    if (const auto& painter = slider->get_backDrawFunction()) {
        painter(slider, target, area);
        return;
    }
    const double m = getThumbMargin(slider);
    const aeris::Rectangle inner(area.x, area.y + m, area.width, area.height - 2 * m);
    const auto startColor = static_cast<std::uint32_t>(slider->get_startColor());
    const auto endColor = static_cast<std::uint32_t>(slider->get_endColor());
    aeris::Graphics& g = target->graphics();
    g.clear();
    g.beginFill(endColor, slider->get_endAlpha());
    g.drawRoundRect(area.x, area.y, area.width, 2 * m, 6, 6);
    g.endFill();
    g.beginFill(startColor, slider->get_startAlpha());
    g.drawRoundRect(area.x, area.y + area.height - 2 * m, area.width, 2 * m, 6, 6);
    g.endFill();
    aeris::Matrix box;
    if (slider->get_isVertical()) {
        // A box turned upright spans its width: a square of the ramp's length, centred on
        // the ramp, runs it from the top to the bottom (not only over the middle).
        box.createGradientBox(inner.height, inner.height, std::numbers::pi / 2,
                              inner.x + (inner.width - inner.height) / 2, inner.y);
    } else {
        box.createGradientBox(inner.width, inner.height, 0, inner.x, inner.y);
    }
    g.beginGradientFill(aeris::GradientType::LINEAR, {endColor, startColor},
                        {slider->get_endAlpha(), slider->get_startAlpha()}, {0, 255}, box, aeris::SpreadMethod::PAD,
                        aeris::InterpolationMethod::RGB, 0);
    g.drawRect(inner.x, inner.y, inner.width, inner.height);
    g.endFill();
}

}  // namespace ui
