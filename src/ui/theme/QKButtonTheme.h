#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBButtonTheme.h"

namespace ui {

// The application's button look: push buttons in four looks chosen by "qkbar" and
// "qkblue" in the button's id ("pushButton", "pushButtonBlue", "pushBarButton",
// "pushBarButtonBlue"), check boxes ("checkBox"), radio buttons ("radio") and tool buttons
// ("toolButton"). The clips come from the theme's pool and go back to it when the
// graphics are deleted. Each clip has a state face per look: "hilite" (normal),
// "selected" (pressed), "disabled", and for push buttons "hiliteF" and "selectedF", the
// looks of the return-key button. Titles are in the theme's large font, bold on push and
// tool buttons. A selected push button shows its image inverted.
//
// Minimum widths: push, ceil(title text width + 24); check box and radio, ceil(back
// width + 10 + title text width + 4); other types 0. Buttons of other types (image
// buttons) have no artwork here: empty theme data, nothing drawn.
class QKButtonTheme : public neb::NEBButtonTheme {
public:
    static void defineClass();

    // The clip id of a button of that type and id; empty for types without artwork.
    static std::string clipIdFor(const std::string& type, const std::string& id);

    void initGraphics(const ButtonPtr& button) override;
    void deleteGraphics(const ButtonPtr& button) override;
    // A button without theme data (never initialised, or deleted) fails with the
    // null-reference error.
    void refreshGraphics(const ButtonPtr& button, const std::string& what) override;
    double calcMinWidth(const ButtonPtr& button, double currentMinWidth) override;

    std::string className() const override { return "QKButtonTheme"; }
};

}  // namespace ui
