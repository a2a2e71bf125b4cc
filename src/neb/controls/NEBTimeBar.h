#pragma once

#include <memory>
#include <string>

#include "neb/controls/NEBControl.h"

namespace neb {

// A display-only bar between minValue and maxValue: no input, no messages. "showValue"
// (not as a test) clamps the value into the range and redraws with "barsize"; the
// accessors only store, callers redraw. valueFraction is 0 without a range.
class NEBTimeBar : public NEBControl {
public:
    static constexpr const char* REFRESH_BARSIZE = "barsize";

    virtual double get_timeBarValue() const { return iTimeBarValue; }
    virtual void set_timeBarValue(double value) { iTimeBarValue = value; }
    virtual double get_minValue() const { return iMinValue; }
    virtual void set_minValue(double value) { iMinValue = value; }
    virtual double get_maxValue() const { return iMaxValue; }
    virtual void set_maxValue(double value) { iMaxValue = value; }

    // "minValue", "maxValue", "timeBarValue".
    void readXML() override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    // The filled share 0..1 the themes draw.
    double valueFraction() const;

    std::string className() const override { return "NEBTimeBar"; }

protected:
    double iTimeBarValue = 0;
    double iMinValue = 0;
    double iMaxValue = 1;
};

}  // namespace neb
