#include "neb/composite/NEBCompositeClasses.h"

#include "neb/composite/NEBAlert.h"
#include "neb/composite/NEBAuthDialog.h"
#include "neb/composite/NEBPickerEntries.h"
#include "neb/composite/NEBSmallEdit.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/core/NEBClass.h"
#include "neb/view/NEBViewClasses.h"

namespace neb {

void NEBCompositeClasses::define() {
    static const bool defined = [] {
        NEBViewClasses::define();
        NEBControlClasses::define();
        NEBClass::define<NEBAlert, NEBDialog>("neb::NEBAlert");
        NEBClass::define<NEBAuthDialog, NEBDialog>("neb::NEBAuthDialog");
        NEBClass::define<NEBInplaceEdit, NEBDialog>("neb::NEBInplaceEdit");
        NEBClass::define<NEBSmallEdit, NEBMessageHandler>("neb::NEBSmallEdit");
        NEBClass::define<NEBColorView, NEBView>("neb::NEBColorView");
        NEBClass::define<NEBMobileKeyboard, NEBModule>("neb::NEBMobileKeyboard");
        return true;
    }();
    (void)defined;
    NEBColorView::installEntryPoint();
    NEBMobileKeyboardInterface::set_editText(&NEBMobileKeyboard::editText);
}

}  // namespace neb
