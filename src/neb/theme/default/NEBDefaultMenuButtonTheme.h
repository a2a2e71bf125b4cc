#pragma once

#include <memory>
#include <string>

#include "neb/theme/NEBMenuButtonTheme.h"

namespace neb {

class NEBTheme;

// The framework's menu-button look, from the artwork clip "menuButton": faces "hilite",
// "selected" (pressed) and "disabled", each with "title", "arrow", "back" and an "image"
// holder. The back fills the button, the arrow sits 8 from the right edge, centred, the
// image (when the button has one) centred beside it. The minimum width is the laid-out
// title's text width + 12, rounded up. The clip lives in themeData ("clip"); a missing
// clip or child fails naming it, the button and the look before any theme data is made.
// A look of its own keeps this drawing and names the theme that gives the fonts
// (fontTheme).
class NEBDefaultMenuButtonTheme : public NEBMenuButtonTheme {
public:
    static constexpr const char* CLIP_ID = "menuButton";

    void initGraphics(const ButtonPtr& button) override;
    void deleteGraphics(const ButtonPtr& button) override;
    void refreshGraphics(const ButtonPtr& button, const std::string& reason) override;
    double calcMinWidth(const ButtonPtr& button, double defMinWidth) override;

    std::string className() const override { return "NEBDefaultMenuButtonTheme"; }

protected:
    // The theme whose standard font the titles get; none leaves the artwork's font.
    virtual std::shared_ptr<NEBTheme> fontTheme() const;
};

}  // namespace neb
