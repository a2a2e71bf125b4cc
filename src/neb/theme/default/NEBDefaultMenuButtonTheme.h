#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBMenuButtonTheme.h"

namespace neb {

// The framework's menu-button look, from the artwork clip "menuButton": faces "hilite",
// "selected" (pressed) and "disabled", each with "title", "arrow", "back" and an "image"
// holder. The back fills the button, the arrow sits 8 from the right edge, centred, the
// image (when the button has one) centred beside it. The minimum width is the laid-out
// title's text width + 12, rounded up. The clip lives in themeData ("clip").
class NEBDefaultMenuButtonTheme : public NEBMenuButtonTheme {
public:
    static constexpr const char* CLIP_ID = "menuButton";

    void initGraphics(const ButtonPtr& button) override;
    void deleteGraphics(const ButtonPtr& button) override;
    void refreshGraphics(const ButtonPtr& button, const std::string& reason) override;
    double calcMinWidth(const ButtonPtr& button, double defMinWidth) override;

    std::string className() const override { return "NEBDefaultMenuButtonTheme"; }
};

}  // namespace neb
