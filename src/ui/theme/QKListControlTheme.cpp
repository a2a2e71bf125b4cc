#include "ui/theme/QKListControlTheme.h"

#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "ui/theme/QKTheme.h"

namespace ui {

void QKListControlTheme::defineClass() {
    // The registry knows the family's interface as the base, as the theme resource does;
    // the drawing is shared with the framework's list look.
    neb::NEBClasses::registerClass(
        "qklistcontroltheme",
        neb::NEBClass::define<QKListControlTheme, neb::NEBListControlTheme>("ui::QKListControlTheme"));
}

std::shared_ptr<neb::NEBTheme> QKListControlTheme::fontTheme() const { return QKTheme::instance(); }

double QKListControlTheme::textAlpha(const neb::NEBTheme&, const std::string& face) const {
    if (face == "selected") return 0.9;
    if (face == "disabled") return 0.3;
    return 0.8;
}

}  // namespace ui
