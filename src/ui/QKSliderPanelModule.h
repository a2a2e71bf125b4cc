#pragma once

#include <memory>
#include <string>

#include "ui/QKPanelModule.h"

namespace neb {
class NEBLabel;
class NEBSlider;
class NEBView;
}  // namespace neb

namespace ui {

class QKNumberFieldInterface;

// A dialog panel for one whole number: a label ("valueLabel"), a slider ("valueSlider")
// and a number field ("valueField", a QKNumberFieldInterface) found by name in the
// panel's reference dispatcher. While the thumb moves only the field follows; the end of
// a drag ("finalValueSlider") or a committed typed value ("valueField", clamped to the
// slider's range) stores the value truncated toward zero and reports SELECTOR_SLIDER to
// the target, once, with the ending message's test flag and control state. Without a
// target nothing is reported.
//
// Sound where the layout or the input falls short: an operation that needs a control the
// layout lacks changes nothing and logs which one is missing; a typed text that is no
// number puts the slider's value back into the field and reports nothing; values beyond
// 32 bits are held at the nearest 32-bit integer instead of wrapping.
class QKSliderPanelModule : public QKPanelModule {
public:
    static constexpr const char* SELECTOR_SLIDER = "QKSliderPanelModuleSlider";

    // The field's keypad opens in the model's container view (the panel's own container
    // when the panel has no model yet).
    void setup() override;
    // The controls let go of their targets: a control holds its target, and one that
    // targets the panel or its dispatcher (which holds the control) would keep the
    // closed panel alive.
    void close() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    virtual void setValueName(const std::string& name);
    // The unit text shown after the number.
    virtual void setValueType(const std::string& unit);
    // The slider's maximum is set before its minimum; the field is clamped at once.
    virtual void setMinMaxValues(double min, double max);
    // The slider takes the value as it is, the field its whole part.
    virtual void setValue(double value);
    // The slider's value; 0 without a slider.
    virtual double getValue();
    virtual void changeValue(double value, bool isTest = false, const std::string& state = "controlStateNone");
    std::string className() const override { return "QKSliderPanelModule"; }

private:
    std::shared_ptr<neb::NEBSlider> slider(const char* operation) const;
    std::shared_ptr<QKNumberFieldInterface> field(const char* operation) const;
    std::shared_ptr<neb::NEBLabel> label(const char* operation) const;
    neb::NEBObjectPtr control(const char* name, const char* operation) const;
    static void redraw(const std::shared_ptr<QKNumberFieldInterface>& field);
};

}  // namespace ui
