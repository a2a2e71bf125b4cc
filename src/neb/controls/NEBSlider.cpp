/*
 * Maps a finger position to a fraction of the track, the fraction to a value, and the value to a
 * colour and alpha. Presses and drags run sliderFraction, valueAtFraction and deriveColor in that
 * order before they redraw and report the value, so setupMessage finds the results current.
 * iFunnelWeight remembers the last fraction inside the slider's band and shapes the track once the
 * finger leaves it. The theme does the drawing, and a refresh without a theme does nothing.
 */
#include "neb/controls/NEBSlider.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/GraphicsStyles.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/theme/NEBTheme.h"

namespace neb {

namespace {

// Position along a stretch of track as a fraction in [0, 1]; 0 when there is no stretch.
double sliderFraction(double x, double left, double right) {
    const double length = right - left;
    // Written as a negated test so that a NaN length also gives 0.
    if (!(length > 0)) return 0;
    const double f = (x - left) / length;
    if (std::isnan(f)) return 0;
    return std::clamp(f, 0.0, 1.0);
}

}  // namespace

void NEBSlider::readXML() {
    NEBControl::readXML();
    auto number = [&](const char* name) { return aeris::toNumber(iXML.attribute(name)); };
    // The colour attributes are read only in colour mode, so this has to come first.
    if (iXML.hasAttribute("isColor")) iIsColor = true;
    if (iIsColor) {
        if (iXML.hasAttribute("startColor")) iStartColor = NEBTheme::parseHexColor(iXML.attribute("startColor"));
        if (iXML.hasAttribute("endColor")) iEndColor = NEBTheme::parseHexColor(iXML.attribute("endColor"));
        if (iXML.hasAttribute("startAlpha")) iStartAlpha = number("startAlpha");
        if (iXML.hasAttribute("endAlpha")) iEndAlpha = number("endAlpha");
    }
    if (iXML.hasAttribute("minValue")) iMinValue = number("minValue");
    if (iXML.hasAttribute("maxValue")) iMaxValue = number("maxValue");
    if (iXML.hasAttribute("stepSize")) iStepSize = number("stepSize");
    if (iXML.hasAttribute("sliderValue")) iSliderValue = number("sliderValue");
    if (iXML.hasAttribute("endMouseSelector")) iEndMouseSelector = iXML.attribute("endMouseSelector");
}

bool NEBSlider::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    if (message->get_isTestMessage() || message->get_selector() != SELECTOR_SHOWVALUE) return false;
    const double v = message->get_data().get("value").asNumber();
    double value = std::min(std::max(v, iMinValue), iMaxValue);
    // NaN passes through the min and max above because every comparison with it is false; it is
    // caught here and becomes the minimum.
    if (std::isnan(value)) value = iMinValue;
    // stepSize is not applied to a shown value, so it may lie between two steps.
    iSliderValue = quantizeSliderValue(value);
    deriveColor();
    refreshGraphics(REFRESH_THUMBMOVE);
    return true;
}

void NEBSlider::initGraphics() { requireTheme<NEBSliderTheme>("slider")->initGraphics(sharedAs<NEBSlider>()); }

void NEBSlider::deleteGraphics() {
    if (auto theme = NEBSliderTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBSlider>());
}

void NEBSlider::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBSliderTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBSlider>(), kind);
}

double NEBSlider::thumbMargin() {
    auto theme = NEBSliderTheme::get_instance();
    return theme ? theme->getThumbMargin(sharedAs<NEBSlider>()) : 0;
}

double NEBSlider::valueAtFraction(double fraction) {
    // Without a range every position is the minimum.
    double value = iMaxValue > iMinValue ? fraction * (iMaxValue - iMinValue) + iMinValue : iMinValue;
    // With a range of 0 to 10 and a step of 3, fraction 0.5 gives 5, then floor(5 / 3 + 0.5) = 2
    // steps, so the value is 6. A step of 0 means no rounding and must not reach the division.
    if (iStepSize != 0) value = iStepSize * std::floor(value / iStepSize + 0.5);
    return quantizeSliderValue(value);
}

double NEBSlider::valueFraction() const {
    const double range = iMaxValue - iMinValue;
    if (!(range > 0)) return 0;
    const double t = (iSliderValue - iMinValue) / range;
    return std::isnan(t) ? 0 : t;
}

void NEBSlider::deriveColor() {
    const double t = valueFraction();
    // Interpolates one byte of the colour. From 0x000000 to 0xFFFFFF at t = 0.5 each channel is
    // 127.5, cut to 127, which gives 0x7F7F7F. The mask keeps a channel from spilling into its
    // neighbours when they are joined.
    auto channel = [&](int shift) {
        const double s = (iStartColor >> shift) & 0xFF;
        const double e = (iEndColor >> shift) & 0xFF;
        return static_cast<std::int32_t>(std::trunc(s + (e - s) * t)) & 0xFF;
    };
    iColor = (channel(16) << 16) | (channel(8) << 8) | channel(0);
    iAlpha = (iEndAlpha - iStartAlpha) * t + iStartAlpha;
}

void NEBSlider::startMouseTracking(const aeris::Point& point, const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled) return;
    // This goes out before the press changes the value, while the slider still holds the old one.
    sendStartMessage();
    const double old = iSliderValue;
    const double margin = thumbMargin();
    const double f = sliderFraction(point.x, margin, iWidth - margin);
    // Gives the drag a pivot from the start, in case its first move is already outside the band.
    iFunnelWeight = f;
    iSliderValue = valueAtFraction(f);
    deriveColor();
    mouseStateChanged(CHANGE_STARTDRAG);
    // The comparison comes after rounding and quantizing, so a press that lands on the current
    // step sends no value messages.
    if (iSliderValue != old) {
        sendCurrentMessage();
        sendMessage();
    }
}

void NEBSlider::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&, bool moved,
                                     const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled || !moved) return;
    const double margin = thumbMargin();
    double left = margin;
    double right = iWidth - margin;
    const double half = iHeight / 2;
    const double d = std::abs(current.y - half);
    const bool outside = d > half;
    if (outside) {
        // With height 20 and the finger at y = 40, d is 30 and the stretch is 2 * (20 / 20)^2 * 20
        // = 40. For a track from 10 to 110 and weight 0.25 it now runs from 0 to 140: x = 35 still
        // gives 0.25, while x = 70 gives 0.5 instead of 0.6.
        const double a = 2 * std::pow((d - half) / iHeight, 2) * iHeight;
        right += a * (1 - iFunnelWeight);
        left -= a * iFunnelWeight;
    }
    const double f = sliderFraction(current.x, left, right);
    // The weight is frozen outside the band; updating it there would shift the pivot of the
    // stretch with every move.
    if (!outside) iFunnelWeight = f;
    iSliderValue = valueAtFraction(f);
    deriveColor();
    refreshGraphics(REFRESH_THUMBMOVE);
    sendCurrentMessage();
    sendMessage();
}

void NEBSlider::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                 const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled) return;
    sendEndMessage();
    mouseStateChanged(CHANGE_ENDDRAG);
    if (iEndMouseSelector.empty()) return;
    // The commit message takes its selector from iSelector, so the release selector is swapped in
    // for this one send and the usual one put back for the next drag.
    const std::string kept = iSelector;
    iSelector = iEndMouseSelector;
    sendCommitMessage();
    iSelector = kept;
}

void NEBSlider::mouseEnter() {
    if (iEnabled) mouseStateChanged(CHANGE_MOVEIN);
}

void NEBSlider::mouseExit() {
    if (iEnabled) mouseStateChanged(CHANGE_MOVEOUT);
}

void NEBSlider::setupMessage(const ControlMessagePtr& message) {
    NEBControl::setupMessage(message);
    Value data = message->get_data();
    if (iIsColor) {
        data.set("value", Value(iColor));
        data.set("alphaValue", Value(iAlpha));
    } else {
        data.set("value", Value(iSliderValue));
    }
}

void NEBSlider::drawColorBackground(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
    // The client's painter takes over completely: this returns before the clear below, so earlier
    // drawing on the sprite is left for it to handle.
    if (iBackDrawFunction) {
        iBackDrawFunction(sharedAs<NEBSlider>(), sprite, rect);
        return;
    }
    aeris::Graphics& g = sprite->graphics();
    g.clear();
    aeris::Matrix box;
    box.createGradientBox(rect.width, rect.height, 0, rect.x, rect.y);
    g.beginGradientFill(
        aeris::GradientType::LINEAR, {static_cast<std::uint32_t>(iStartColor), static_cast<std::uint32_t>(iEndColor)},
        {iStartAlpha, iEndAlpha}, {0, 255}, box, aeris::SpreadMethod::PAD, aeris::InterpolationMethod::RGB, 0);
    const double x = rect.x;
    const double y = rect.y;
    // h is the radius of the round ends, in whole pixels. For a height of 20 it is 9, so the shape
    // runs from y + 1 to y + 19, with straight edges between x + h + 1 and x + w - h - 1.
    const double h = std::floor((rect.height - 1) / 2);
    const double w = std::floor(rect.width);
    g.moveTo(x + h + 1, y + 1);
    g.lineTo(x + w - h - 1, y + 1);
    g.curveTo(x + w - 1, y + 1, x + w - 1, y + h + 1);
    g.curveTo(x + w - 1, y + 2 * h + 1, x + w - h - 1, y + 2 * h + 1);
    g.lineTo(x + h + 1, y + 2 * h + 1);
    g.curveTo(x + 1, y + 2 * h + 1, x + 1, y + h + 1);
    g.curveTo(x + 1, y + 1, x + h + 1, y + 1);
    g.endFill();
}

// Both valueAtFraction and controlMessage pass through here, so a subclass's grid holds for
// dragged and for shown values.
double NEBSlider::quantizeSliderValue(double value) { return value; }

void NEBSlider::mouseStateChanged(const std::string&) { refreshGraphics(REFRESH_ALL); }

}  // namespace neb
