#include "neb/composite2/NEBComposite2Classes.h"

#include "neb/composite2/NEBColorView.h"
#include "neb/composite2/NEBConsole.h"
#include "neb/core/NEBClass.h"

namespace neb {

void NEBComposite2Classes::define() {
    static const bool defined = [] {
        NEBClass::define<NEBConsole, NEBView>("neb::NEBConsole");
        NEBClass::define<NEBColorView, NEBView>("neb::NEBColorView");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
