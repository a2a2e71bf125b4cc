#pragma once

#include <memory>
#include <string>

#include "neb/controls/NEBSlider.h"

namespace ui {

// The application's level slider: a slider lying vertically when it is higher than wide,
// else horizontally, whose values grow towards the top (or the left). It stores the
// value measured from the start of its track, and its sliderValue is maxValue minus that
// stored value. A touch at p along the track (y or x) sets the stored value to the share
// (p - m) / (length - 2m), clamped to 0..1, of the range, on the step grid, m being the
// level slider theme's thumb margin. Drawing goes to QKLevelSliderTheme's instance, which
// must exist before the level slider creates its graphics. A finger that leaves the
// slider's band sideways widens the track around where it left (by 2w * d^2, d being its
// distance beyond the band in slider widths w), for fine adjustment.
class QKLevelSlider : public neb::NEBSlider {
public:
    static void defineClass();

    double get_sliderValue() const override { return iMaxValue - iSliderValue; }
    void set_sliderValue(double value) override { iSliderValue = iMaxValue - value; }
    // The value as stored, measured from the start of the track.
    double get_storedValue() const { return iSliderValue; }
    virtual bool get_isVertical() const { return iHeight > iWidth; }

    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;

    std::string className() const override { return "QKLevelSlider"; }

private:
    // The track share of a touch; with `funnel`, the widened track of a finger outside
    // the slider's band.
    double trackShare(const aeris::Point& point, bool funnel);
    // Sets the stored value from a touch; whether it changed.
    bool trackTo(const aeris::Point& point, bool funnel);
};

}  // namespace ui
