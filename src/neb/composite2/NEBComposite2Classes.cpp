#include "neb/composite2/NEBComposite2Classes.h"

#include "neb/composite/NEBCompositeClasses.h"
#include "neb/composite2/NEBColorGridView.h"
#include "neb/composite2/NEBConsole.h"
#include "neb/composite2/NEBMobileKeyboard.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"

namespace neb {

void NEBComposite2Classes::define() {
    static const bool defined = [] {
        NEBCompositeClasses::define();
        NEBClass::define<NEBConsole, NEBView>("neb::NEBConsole");
        // The drawn picker and keyboard take the elements of the run classes they extend.
        NEBClasses::addClass("colorview", NEBClass::define<NEBColorGridView, NEBColorView>("neb::NEBColorGridView"),
                             "view");
        NEBClasses::addClass("mobilekeyboard",
                             NEBClass::define<NEBMobileKeyboardPanel, NEBMobileKeyboard>("neb::NEBMobileKeyboardPanel"),
                             "module");
        NEBClass::define<NEBMobileKeyboardView, NEBView>("neb::NEBMobileKeyboardView");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
