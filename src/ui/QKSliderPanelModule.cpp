/*
 * Keeps a slider and a number field on one whole number and reports changes to the panel's target.
 * Control messages enter at controlMessage: a moving thumb writes to the field alone, while a
 * finished drag or a typed value goes through changeValue, which sets both controls and then sends
 * the message. The controls are looked up by name on each call instead of being stored, so the
 * reference dispatcher has to be in place before an operation can have an effect.
 */
#include "ui/QKSliderPanelModule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "aeris/core/Conversions.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBText.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKNumberFieldInterface.h"
#include "utils/QKDebugOutput.h"

namespace ui {

namespace {

// Truncated toward zero and held inside 32 bits, so that the field's text never wraps.
std::int32_t sliderPanelWhole(double value) {
    // std::clamp lets a NaN through, and converting one to an integer is undefined, so it becomes
    // 0 here.
    if (std::isnan(value)) return 0;
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // The clamp comes before the cast because casting a double outside the 32-bit range is
    // undefined. So -3.7 gives -3 and 3000000000 gives 2147483647.
    return static_cast<std::int32_t>(std::trunc(std::clamp(value, lowest, highest)));
}

std::string sliderPanelWholeText(double value) { return std::to_string(sliderPanelWhole(value)); }

}  // namespace

// Returns null without a dispatcher as well as for an unknown name, and logs both the same way;
// `operation` serves the log text alone.
neb::NEBObjectPtr QKSliderPanelModule::control(const char* name, const char* operation) const {
    auto found = iRefDispatcher ? iRefDispatcher->getReference(aeris::Value(std::string(name))) : nullptr;
    if (!found) {
        std::string text = "QKSliderPanelModule ";
        text += operation;
        text += ": the panel's layout has no control named \"";
        text += name;
        text += "\"; nothing changed";
        utils::QKDebugOutput::debugStr(text);
    }
    return found;
}

// The cast also gives null when the control of that name is of another type, so callers test one
// pointer for both cases.
std::shared_ptr<neb::NEBSlider> QKSliderPanelModule::slider(const char* operation) const {
    return std::dynamic_pointer_cast<neb::NEBSlider>(control("valueSlider", operation));
}

std::shared_ptr<QKNumberFieldInterface> QKSliderPanelModule::field(const char* operation) const {
    return std::dynamic_pointer_cast<QKNumberFieldInterface>(control("valueField", operation));
}

std::shared_ptr<neb::NEBLabel> QKSliderPanelModule::label(const char* operation) const {
    return std::dynamic_pointer_cast<neb::NEBLabel>(control("valueLabel", operation));
}

// The field is known here by its interface, which is not itself a view; a field that is no view is
// left undrawn.
void QKSliderPanelModule::redraw(const std::shared_ptr<QKNumberFieldInterface>& field) {
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(field)) view->refreshGraphics("");
}

void QKSliderPanelModule::setup() {
    auto valueField = field("setup");
    if (!valueField) return;
    auto model = get_model();
    auto container = model ? model->get_containerView() : nullptr;
    if (!container) container = get_containerView();
    if (!container) {
        utils::QKDebugOutput::debugStr(
            "QKSliderPanelModule setup: neither a document model nor a container view for the keypad");
        return;
    }
    valueField->set_containerView(container);
}

void QKSliderPanelModule::close() {
    if (!iRefDispatcher) return;
    for (const char* name : {"valueSlider", "valueField", "valueLabel"}) {
        // Asks the dispatcher directly and not through control(), so closing a panel whose layout
        // lacks one of the three logs nothing.
        auto found = iRefDispatcher->getReference(aeris::Value(std::string(name)));
        if (auto control = std::dynamic_pointer_cast<neb::NEBControl>(found)) control->set_target(nullptr);
    }
}

void QKSliderPanelModule::setValueName(const std::string& name) {
    auto valueLabel = label("setValueName");
    if (!valueLabel) return;
    valueLabel->set_title(name);
    valueLabel->refreshGraphics("");
}

void QKSliderPanelModule::setValueType(const std::string& unit) {
    auto valueField = field("setValueType");
    if (!valueField) return;
    valueField->set_unitString(unit);
    redraw(valueField);
}

void QKSliderPanelModule::setMinMaxValues(double min, double max) {
    auto valueSlider = slider("setMinMaxValues");
    auto valueField = field("setMinMaxValues");
    // Both controls are fetched before either is touched, so a layout with one of them never ends
    // up with half a range.
    if (!valueSlider || !valueField) return;
    valueSlider->set_maxValue(max);
    valueSlider->set_minValue(min);
    valueSlider->refreshGraphics("");
    valueField->set_minValue(min);
    valueField->set_maxValue(max);
    valueField->set_clampDigits(0);
    // Runs after both limits are set, so a text left over from the former range is measured
    // against the new one.
    valueField->clamp();
    redraw(valueField);
}

// Sends no message, which lets the owner load a value without hearing it back. For 7.9 the field
// gets "7" and the slider 7.9.
void QKSliderPanelModule::setValue(double value) {
    auto valueSlider = slider("setValue");
    auto valueField = field("setValue");
    if (!valueSlider || !valueField) return;
    valueField->set_text(sliderPanelWholeText(value));
    valueField->clamp();
    redraw(valueField);
    valueSlider->set_sliderValue(value);
    valueSlider->refreshGraphics("");
}

double QKSliderPanelModule::getValue() {
    auto valueSlider = slider("getValue");
    return valueSlider ? valueSlider->get_sliderValue() : 0;
}

void QKSliderPanelModule::changeValue(double value, bool isTest, const std::string& state) {
    if (!slider("changeValue") || !field("changeValue")) return;
    // Truncated before setValue, so slider and field receive the same whole number. The message
    // follows last, when both controls already hold the new value.
    setValue(sliderPanelWhole(value));
    sendMessage(SELECTOR_SLIDER, isTest, state);
}

bool QKSliderPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "valueSlider") {
        auto valueSlider = slider("valueSlider");
        auto valueField = field("valueSlider");
        if (!valueSlider || !valueField) return false;
        valueField->set_text(sliderPanelWholeText(valueSlider->get_sliderValue()));
        redraw(valueField);
        return true;
    }
    if (selector == "finalValueSlider") {
        auto valueSlider = slider("finalValueSlider");
        if (!valueSlider) return false;
        changeValue(valueSlider->get_sliderValue(), message->get_isTestMessage(), message->get_controlState());
        return true;
    }
    if (selector == "valueField") {
        auto valueSlider = slider("valueField");
        auto valueField = field("valueField");
        if (!valueSlider || !valueField) return false;
        const double typed = aeris::toNumber(valueField->get_text());
        // Text that is no number ends here, before the comparisons below, which a NaN would pass
        // through unpredictably.
        if (std::isnan(typed)) {
            // Nothing to report: the field shows the value that still holds.
            valueField->set_text(sliderPanelWholeText(valueSlider->get_sliderValue()));
            redraw(valueField);
            return true;
        }
        // With a range of 0 to 100, a typed 250 becomes 100 and -5 becomes 0. The clamped number,
        // not the typed text, then goes to both controls.
        const double clamped = std::max(valueSlider->get_minValue(), std::min(valueSlider->get_maxValue(), typed));
        changeValue(clamped, message->get_isTestMessage(), message->get_controlState());
        return true;
    }
    return QKPanelModule::controlMessage(message);
}

}  // namespace ui
