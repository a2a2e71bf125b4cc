#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/theme/NEBTextFieldTheme.h"

namespace neb {

// The framework's text-field look, from the artwork clip "textField": an enabled look
// "hilite" and a disabled look "disabled", each with a runtime field "textField" and a
// background "back". Both fields get the text, flags and sizes (fields 4 narrower than the
// control) at every refresh; the control works on the field of the visible look. A
// missing clip or child fails initGraphics naming it and the control, leaving no theme
// data behind.
class NEBDefaultTextFieldTheme : public NEBTextFieldTheme {
public:
    static constexpr const char* CLIP_ID = "textField";

    std::shared_ptr<aeris::TextField> getTextField(const TextFieldPtr& control) override;
    void initGraphics(const TextFieldPtr& control) override;
    void deleteGraphics(const TextFieldPtr& control) override;
    void refreshGraphics(const TextFieldPtr& control, const std::string& state) override;

    std::string className() const override { return "NEBDefaultTextFieldTheme"; }

protected:
    // Fits the two looks' fields (already as wide as the control less 4) and backgrounds
    // to the control's height; here both fill it.
    virtual void fitLooksToHeight(const TextFieldPtr& control, const Value& themeData);
};

}  // namespace neb
