/*
 * Registers the console, colour grid, keyboard and drag palette classes with the class registry.
 * Each definition pairs a class with its base and a qualified name, and two of the results are
 * also bound to element names, "colorview" and "mobilekeyboard". The composite and menu
 * definitions run first, and the window preference hooks are installed last.
 */
#include "neb/composite2/NEBComposite2Classes.h"

#include "neb/composite/NEBCompositeClasses.h"
#include "neb/composite2/NEBColorGridView.h"
#include "neb/composite2/NEBConsole.h"
#include "neb/composite2/NEBDefaultDragPaletteTheme.h"
#include "neb/composite2/NEBDragPalette.h"
#include "neb/composite2/NEBDragPaletteContainer.h"
#include "neb/composite2/NEBMobileKeyboard.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/theme/NEBDragPaletteTheme.h"
#include "neb/view/NEBWindow.h"

namespace neb {

void NEBComposite2Classes::define() {
    // The initialiser of a function-local static runs once, even with concurrent callers, so a
    // later call returns without registering a class twice or installing the hooks again.
    static const bool defined = [] {
        NEBCompositeClasses::define();
        NEBMenuClasses::define();  // palettes keep menus
        NEBClass::define<NEBConsole, NEBView>("neb::NEBConsole");
        // The drawn picker and keyboard take the elements of the run classes they extend.
        NEBClasses::addClass("colorview", NEBClass::define<NEBColorGridView, NEBColorView>("neb::NEBColorGridView"),
                             "view");
        NEBClasses::addClass("mobilekeyboard",
                             NEBClass::define<NEBMobileKeyboardPanel, NEBMobileKeyboard>("neb::NEBMobileKeyboardPanel"),
                             "module");
        NEBClass::define<NEBMobileKeyboardView, NEBView>("neb::NEBMobileKeyboardView");
        NEBClass::define<NEBDragPalette, NEBView>("neb::NEBDragPalette");
        NEBClass::define<NEBDragPaletteContainer, NEBWindow>("neb::NEBDragPaletteContainer");
        // Comes before the default theme below, which names it as its base.
        NEBClass::define<NEBDragPaletteTheme, NEBMessageHandler>("neb::NEBDragPaletteTheme");
        NEBClass::define<NEBDefaultDragPaletteTheme, NEBDragPaletteTheme>("neb::NEBDefaultDragPaletteTheme");
        // The palette containers keep their layout in the window preferences.
        NEBDragPaletteContainer::installWindowPrefsHooks();
        return true;
    }();
    (void)defined;
}

}  // namespace neb
