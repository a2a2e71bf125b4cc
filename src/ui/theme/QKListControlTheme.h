#pragma once

#include <memory>
#include <string>

#include "neb/theme/default/NEBDefaultListControlTheme.h"

namespace ui {

// The application's list controls: the framework's list drawing on the application's
// artwork, with titles in the running QKTheme's font (the null-reference error without
// one, before a cell or header gets any theme data) at fixed alphas: 0.8 normal, 0.9
// selected, 0.3 disabled, 0.8 in headers. A picture cell whose item has no picture hides
// its image box.
class QKListControlTheme : public neb::NEBDefaultListControlTheme {
public:
    static void defineClass();

    std::string className() const override { return "QKListControlTheme"; }

protected:
    std::shared_ptr<neb::NEBTheme> fontTheme() const override;
    double textAlpha(const neb::NEBTheme& theme, const std::string& face) const override;
    bool showsEmptyImageBox() const override { return false; }
};

}  // namespace ui
