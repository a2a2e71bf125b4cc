/*
 * Enters the control classes in the class system through NEBClass::define, giving for each its C++
 * type, its direct base and its qualified name. The single entry point does this work on its first
 * call only.
 */
#include "neb/controls/NEBControlClasses.h"

#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBListControl.h"
#include "neb/controls/NEBListControlBar.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTextField.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/core/NEBClass.h"

namespace neb {

void NEBControlClasses::define() {
    // The initialiser of a function-local static runs once, even when several threads call, so
    // repeated calls register nothing twice.
    static const bool defined = [] {
        NEBClass::define<NEBControl, NEBView>("neb::NEBControl");
        // Bases stand before the classes derived from them; keep that order when adding a class,
        // as here with button base, button and hover button.
        NEBClass::define<NEBButtonBase, NEBControl>("neb::NEBButtonBase");
        NEBClass::define<NEBButton, NEBButtonBase>("neb::NEBButton");
        NEBClass::define<NEBHoverButton, NEBButton>("neb::NEBHoverButton");
        // The radio group derives from the message handler, not from a control.
        NEBClass::define<NEBRadioGroup, NEBMessageHandler>("neb::NEBRadioGroup");
        NEBClass::define<NEBSlider, NEBControl>("neb::NEBSlider");
        NEBClass::define<NEBScrollBar, NEBControl>("neb::NEBScrollBar");
        NEBClass::define<NEBTimeBar, NEBControl>("neb::NEBTimeBar");
        NEBClass::define<NEBColorField, NEBControl>("neb::NEBColorField");
        NEBClass::define<NEBTextField, NEBControl>("neb::NEBTextField");
        NEBClass::define<NEBListControl, NEBControl>("neb::NEBListControl");
        NEBClass::define<NEBListControlRow, NEBObject>("neb::NEBListControlRow");
        NEBClass::define<NEBListControlColumn, NEBObject>("neb::NEBListControlColumn");
        NEBClass::define<NEBListControlItem, NEBObject>("neb::NEBListControlItem");
        NEBClass::define<NEBListControlBar, NEBView>("neb::NEBListControlBar");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
