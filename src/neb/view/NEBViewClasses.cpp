/*
 * Pairs each class name with its C++ type and base type in the class registry, in one pass guarded
 * by a function-local static. Entries run from base to derived wherever both are bound here, and
 * the general transition classes are bound before the view transitions.
 */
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
#include "neb/view/NEBViewAlphaTransition.h"
#include "neb/view/NEBViewBlurTransition.h"
#include "neb/view/NEBViewMultiMoveTransition.h"
#include "neb/view/NEBAccordionView.h"
#include "neb/view/NEBSplitView.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewRectTransition.h"
#include "neb/view/NEBViewStack.h"
#include "neb/view/NEBViewWipeTransition.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

void NEBViewClasses::define() {
    // The initialiser of a local static runs on the first call only, and concurrent first callers
    // wait for it. Nothing called inside may come back to define(), since re-entering the
    // initialiser is undefined behaviour.
    static const bool defined = [] {
        // The compiler does not check the string against the type arguments, so a renamed or added
        // class needs both changed together, with the second argument naming its base.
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
        NEBClass::define<NEBText, NEBView>("neb::NEBText");
        NEBClass::define<NEBImageView, NEBView>("neb::NEBImageView");
        NEBClass::define<NEBLabel, NEBView>("neb::NEBLabel");
        NEBClass::define<NEBSplitView, NEBView>("neb::NEBSplitView");
        NEBClass::define<NEBAccordionView, NEBView>("neb::NEBAccordionView");
        NEBClass::define<NEBAccordionPanel, NEBView>("neb::NEBAccordionPanel");
        NEBClass::define<NEBDecorViewTheme, NEBMessageHandler>("neb::NEBDecorViewTheme");
        // Runs ahead of the entries below, which build on NEBTransition.
        NEBTransitionClasses::define();
        NEBClass::define<NEBViewVisibleTransition, NEBTransition>("neb::NEBViewVisibleTransition");
        NEBClass::define<NEBViewAlphaTransition, NEBViewVisibleTransition>("neb::NEBViewAlphaTransition");
        NEBClass::define<NEBViewWipeTransition, NEBViewVisibleTransition>("neb::NEBViewWipeTransition");
        NEBClass::define<NEBViewBlurTransition, NEBViewVisibleTransition>("neb::NEBViewBlurTransition");
        NEBClass::define<NEBViewRectTransition, NEBTransition>("neb::NEBViewRectTransition");
        NEBClass::define<NEBViewMultiMoveTransition, NEBTransition>("neb::NEBViewMultiMoveTransition");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
