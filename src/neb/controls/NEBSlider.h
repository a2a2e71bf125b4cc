#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aeris/display/Rectangle.h"
#include "neb/controls/NEBControl.h"

namespace neb {

// A horizontal slider between minValue and maxValue. A press sets the value where it
// lands; a drag follows the finger while it stays in the slider's band, and beyond the
// band the track stretches around the last in-band position (quadratically with the
// distance), so the same movement changes the value less and less. Dragged values are
// rounded half up to multiples of stepSize (counted from 0) and then pass
// quantizeSliderValue. In colour mode ("isColor") the slider reports the colour and alpha
// interpolated from its value and paints a gradient track.
//
// Messages of a drag: press: start, then current and plain when the value changed; each
// move: current and plain; release: end, then a commit under endMouseSelector when it is
// set. "showValue" moves the thumb without a message. A slider with no range or no thumb
// travel answers its minimum with the thumb at the start.
//
// The accessors only store; callers redraw.
class NEBSlider : public NEBControl {
public:
    static constexpr const char* CHANGE_STARTDRAG = "startDrag";
    static constexpr const char* CHANGE_ENDDRAG = "endDrag";
    static constexpr const char* CHANGE_MOVEIN = "enter";
    static constexpr const char* CHANGE_MOVEOUT = "exit";
    static constexpr const char* REFRESH_THUMBMOVE = "thumbmove";
    static constexpr const char* SELECTOR_SHOWVALUE = "showValue";

    // Called with the slider, the sprite and the rectangle to paint.
    using BackDrawFunction = std::function<void(const std::shared_ptr<NEBSlider>&,
                                                const std::shared_ptr<aeris::Sprite>&, const aeris::Rectangle&)>;

    virtual double get_sliderValue() const { return iSliderValue; }
    virtual void set_sliderValue(double value) { iSliderValue = value; }
    virtual double get_minValue() const { return iMinValue; }
    virtual void set_minValue(double value) { iMinValue = value; }
    virtual double get_maxValue() const { return iMaxValue; }
    virtual void set_maxValue(double value) { iMaxValue = value; }
    virtual double get_stepSize() const { return iStepSize; }
    virtual void set_stepSize(double step) { iStepSize = step; }
    virtual bool get_isColor() const { return iIsColor; }
    virtual void set_isColor(bool isColor) { iIsColor = isColor; }
    virtual std::int32_t get_startColor() const { return iStartColor; }
    virtual void set_startColor(std::int32_t color) { iStartColor = color; }
    virtual std::int32_t get_colorValue() const { return iColor; }
    virtual void set_colorValue(std::int32_t color) { iColor = color; }
    virtual std::int32_t get_endColor() const { return iEndColor; }
    virtual void set_endColor(std::int32_t color) { iEndColor = color; }
    virtual double get_alphaValue() const { return iAlpha; }
    virtual void set_alphaValue(double alpha) { iAlpha = alpha; }
    virtual double get_startAlpha() const { return iStartAlpha; }
    virtual void set_startAlpha(double alpha) { iStartAlpha = alpha; }
    virtual double get_endAlpha() const { return iEndAlpha; }
    virtual void set_endAlpha(double alpha) { iEndAlpha = alpha; }
    virtual const BackDrawFunction& get_backDrawFunction() const { return iBackDrawFunction; }
    virtual void set_backDrawFunction(const BackDrawFunction& function) { iBackDrawFunction = function; }
    virtual const std::string& get_endMouseSelector() const { return iEndMouseSelector; }
    virtual void set_endMouseSelector(const std::string& selector) { iEndMouseSelector = selector; }

    void readXML() override;
    // "showValue" (not as a test): clamps, quantizes, moves the thumb; sends nothing.
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseEnter() override;
    void mouseExit() override;
    // Base data, then "value" (the colour in colour mode) and, in colour mode, "alphaValue".
    void setupMessage(const ControlMessagePtr& message) override;

    // The gradient capsule inset by one pixel, or the client's painter.
    virtual void drawColorBackground(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect);
    // Maps a value onto the subclass's grid; unchanged here.
    virtual double quantizeSliderValue(double value);
    virtual void mouseStateChanged(const std::string& change);

    // The fraction 0..1 of the track the value stands at; 0 without a range. Themes place
    // the thumb with it.
    double valueFraction() const;

    std::string className() const override { return "NEBSlider"; }

protected:
    double thumbMargin();
    // Value from a track fraction: the step rule and the quantization.
    double valueAtFraction(double fraction);
    void deriveColor();

    double iSliderValue = 0;
    double iMinValue = 0;
    double iStepSize = 0;
    double iMaxValue = 1;
    bool iIsColor = false;
    std::int32_t iStartColor = 0x000000;
    std::int32_t iEndColor = 0xFFFFFF;
    std::int32_t iColor = 0;
    double iStartAlpha = 1;
    double iEndAlpha = 1;
    double iAlpha = 1;
    BackDrawFunction iBackDrawFunction;
    std::string iEndMouseSelector;
    double iFunnelWeight = 0.5;
};

}  // namespace neb
