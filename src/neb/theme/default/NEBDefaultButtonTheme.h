#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBButtonTheme.h"

namespace neb {

// The framework's button look: one artwork clip per type ("pushButton", "checkBox",
// "radio", "toolButton"; none for other types) with a state sub-clip per look ("hilite",
// "selected" = pressed, "disabled", and for push buttons the return-key pair "hiliteF",
// "selectedF"), each holding a "title" field and a "back". Every refresh redraws from the
// button's flags. Minimum width: push, title width + 24; check box and radio, title x +
// width + 4; measured on what the last refresh wrote. A missing clip or child fails
// initGraphics naming it and the button.
class NEBDefaultButtonTheme : public NEBButtonTheme {
public:
    // The clip id of a button type; empty for types without artwork.
    static std::string clipIdForType(const std::string& type);

    void initGraphics(const ButtonPtr& button) override;
    void deleteGraphics(const ButtonPtr& button) override;
    void refreshGraphics(const ButtonPtr& button, const std::string& hint) override;
    double calcMinWidth(const ButtonPtr& button, double currentMinWidth) override;

    std::string className() const override { return "NEBDefaultButtonTheme"; }
};

}  // namespace neb
