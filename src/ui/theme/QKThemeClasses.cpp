#include "ui/theme/QKThemeClasses.h"

#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "ui/theme/QKColorFieldTheme.h"
#include "ui/theme/QKDecorTheme.h"
#include "ui/theme/QKDecorViewTheme.h"
#include "ui/theme/QKSplitViewTheme.h"
#include "ui/theme/QKSwitchBarTheme.h"
#include "ui/theme/QKTextFieldTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKTimeBarTheme.h"

namespace ui {

void QKThemeClasses::define() {
    using neb::NEBClass;
    using neb::NEBClasses;
    neb::NEBDefaultTheme::defineClasses();
    NEBClasses::registerClass("qktheme", NEBClass::define<QKTheme, neb::NEBDefaultTheme>("ui::QKTheme"));
    // One line per family theme, each family's defineClass().
    QKDecorTheme::defineClass();
    QKTextFieldTheme::defineClass();
    QKColorFieldTheme::defineClass();
    QKTimeBarTheme::defineClass();
    QKSwitchBarTheme::defineClass();
    QKDecorViewTheme::defineClass();
    QKSplitViewTheme::defineClass();
}

}  // namespace ui
