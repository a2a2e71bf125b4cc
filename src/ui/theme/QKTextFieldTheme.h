#pragma once

#include <string>

#include "neb/theme/default/NEBDefaultTextFieldTheme.h"

namespace ui {

// Text fields in the application's look: the framework's two looks, each field centred
// vertically on its own text height and each background inset by 5 at top and bottom. A
// refresh of kind "text" only copies a changed text into both fields.
class QKTextFieldTheme : public neb::NEBDefaultTextFieldTheme {
public:
    static constexpr const char* REFRESH_TEXT = "text";

    static void defineClass();

    void refreshGraphics(const TextFieldPtr& control, const std::string& kind) override;

    std::string className() const override { return "QKTextFieldTheme"; }

protected:
    void fitLooksToHeight(const TextFieldPtr& control, const neb::Value& themeData) override;
};

}  // namespace ui
