#pragma once

#include <memory>
#include <string>

#include "neb/theme/default/NEBDefaultMenuButtonTheme.h"

namespace ui {

// The application's menu buttons: the framework's menu-button drawing on the
// application's artwork, with the titles' fonts from the running QKTheme (the
// null-reference error without one, before the button gets any theme data). Every
// refresh applies the shown title's filters to its new text again.
class QKMenuButtonTheme : public neb::NEBDefaultMenuButtonTheme {
public:
    static void defineClass();

    void refreshGraphics(const ButtonPtr& button, const std::string& reason) override;
    std::string className() const override { return "QKMenuButtonTheme"; }

protected:
    std::shared_ptr<neb::NEBTheme> fontTheme() const override;
};

}  // namespace ui
