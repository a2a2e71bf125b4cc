/*
 * Registers the framework's default theme classes, then the application's theme class, then the
 * classes of the families, in one start-up call. Each family binds its own key in its defineClass,
 * so this function just fixes which ones take part and in what order.
 */
#include "ui/theme/QKThemeClasses.h"

#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "ui/theme/QKAccordionPanelTheme.h"
#include "ui/theme/QKButtonTheme.h"
#include "ui/theme/QKColorFieldTheme.h"
#include "ui/theme/QKDecorTheme.h"
#include "ui/theme/QKDecorViewTheme.h"
#include "ui/theme/QKDragPaletteTheme.h"
#include "ui/theme/QKLevelSlider.h"
#include "ui/theme/QKLevelSliderTheme.h"
#include "ui/theme/QKListControlTheme.h"
#include "ui/theme/QKMenuButtonTheme.h"
#include "ui/theme/QKMenuTheme.h"
#include "ui/theme/QKPopupTheme.h"
#include "ui/theme/QKScrollBarTheme.h"
#include "ui/theme/QKSliderTheme.h"
#include "ui/theme/QKSplitViewTheme.h"
#include "ui/theme/QKSwitchBarTheme.h"
#include "ui/theme/QKTextFieldTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKTimeBarTheme.h"
#include "ui/theme/QKWindowTheme.h"

namespace ui {

void QKThemeClasses::define() {
    using neb::NEBClass;
    using neb::NEBClasses;
    // The framework's classes go in ahead of the application classes that name them as bases.
    neb::NEBDefaultTheme::defineClasses();
    // QKTheme declares no defineClass of its own, so its row is written out here.
    NEBClasses::registerClass("qktheme", NEBClass::define<QKTheme, neb::NEBDefaultTheme>("ui::QKTheme"));
    // One line per family theme, each family's defineClass().
    QKWindowTheme::defineClass();
    QKDragPaletteTheme::defineClass();
    QKAccordionPanelTheme::defineClass();
    QKMenuTheme::defineClass();
    QKMenuButtonTheme::defineClass();
    QKListControlTheme::defineClass();
    QKButtonTheme::defineClass();
    QKSliderTheme::defineClass();
    QKLevelSliderTheme::defineClass();
    QKLevelSlider::defineClass();
    QKPopupTheme::defineClass();
    QKScrollBarTheme::defineClass();
    QKDecorTheme::defineClass();
    QKTextFieldTheme::defineClass();
    QKColorFieldTheme::defineClass();
    QKTimeBarTheme::defineClass();
    QKSwitchBarTheme::defineClass();
    QKDecorViewTheme::defineClass();
    // A new family theme needs its own call in this list; without one, nothing here binds its key
    // and the theme resource cannot name it.
    QKSplitViewTheme::defineClass();
}

}  // namespace ui
