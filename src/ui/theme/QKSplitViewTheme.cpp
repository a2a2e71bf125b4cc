/*
 * Binds the split view theme class to its lower-case registry key, with the framework's default
 * split view theme as base.
 */
#include "ui/theme/QKSplitViewTheme.h"

#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"

namespace ui {

void QKSplitViewTheme::defineClass() {
    neb::NEBClasses::registerClass(
        "qksplitviewtheme",
        neb::NEBClass::define<QKSplitViewTheme, neb::NEBDefaultSplitViewTheme>("ui::QKSplitViewTheme"));
}

}  // namespace ui
