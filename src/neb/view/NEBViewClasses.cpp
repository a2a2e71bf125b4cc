#include "neb/view/NEBViewClasses.h"

#include "neb/core/NEBClass.h"
#include "neb/theme/NEBDecorViewTheme.h"
#include "neb/transition/NEBTransitionClasses.h"
#include "neb/view/NEBDecorView.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBLayoutColumn.h"
#include "neb/view/NEBLayoutManager.h"
#include "neb/view/NEBLayoutRow.h"
#include "neb/view/NEBScrollView.h"
#include "neb/view/NEBViewStack.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

void NEBViewClasses::define() {
    static const bool defined = [] {
        NEBClass::define<NEBLayoutManager, NEBMessageHandler>("neb::NEBLayoutManager");
        NEBClass::define<NEBLayoutConstraint, NEBObject>("neb::NEBLayoutConstraint");
        NEBClass::define<NEBLayoutColumn, NEBLayoutConstraint>("neb::NEBLayoutColumn");
        NEBClass::define<NEBLayoutRow, NEBLayoutConstraint>("neb::NEBLayoutRow");
        NEBClass::define<NEBView, NEBMessageHandler>("neb::NEBView");
        NEBClass::define<NEBWindow, NEBView>("neb::NEBWindow");
        NEBClass::define<NEBWorkspace, NEBWindow>("neb::NEBWorkspace");
        NEBClass::define<NEBDialog, NEBWindow>("neb::NEBDialog");
        NEBClass::define<NEBDecorView, NEBView>("neb::NEBDecorView");
        NEBClass::define<NEBScrollView, NEBView>("neb::NEBScrollView");
        NEBClass::define<NEBViewStack, NEBView>("neb::NEBViewStack");
        NEBClass::define<NEBDecorViewTheme, NEBMessageHandler>("neb::NEBDecorViewTheme");
        NEBTransitionClasses::define();
        return true;
    }();
    (void)defined;
}

}  // namespace neb
