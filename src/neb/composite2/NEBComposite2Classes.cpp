#include "neb/composite2/NEBComposite2Classes.h"

#include "neb/application/NEBModule.h"
#include "neb/composite2/NEBColorView.h"
#include "neb/composite2/NEBConsole.h"
#include "neb/composite2/NEBMobileKeyboard.h"
#include "neb/core/NEBClass.h"

namespace neb {

void NEBComposite2Classes::define() {
    static const bool defined = [] {
        NEBClass::define<NEBConsole, NEBView>("neb::NEBConsole");
        NEBClass::define<NEBColorView, NEBView>("neb::NEBColorView");
        NEBClass::define<NEBMobileKeyboard, NEBModule>("neb::NEBMobileKeyboard");
        NEBClass::define<NEBMobileKeyboardView, NEBView>("neb::NEBMobileKeyboardView");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
