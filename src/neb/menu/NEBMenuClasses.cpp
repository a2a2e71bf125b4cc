/*
 * Registers the menu classes under their names with their base classes, and gives the workspace
 * its way to make context menus.
 */
#include "neb/menu/NEBMenuClasses.h"

#include "neb/controls/NEBControlClasses.h"
#include "neb/core/NEBClass.h"
#include "neb/menu/NEBContextMenu.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBMenuBar.h"
#include "neb/menu/NEBMenuButton.h"
#include "neb/menu/NEBPopup.h"
#include "neb/menu/NEBSwitchBar.h"
#include "neb/menu/NEBWindowMenu.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

void NEBMenuClasses::define() {
    // The static makes the block run once, however often define is called.
    static const bool defined = [] {
        // The control classes come first because some entries below build on them; likewise
        // NEBMenu precedes NEBWindowMenu.
        NEBControlClasses::define();
        // NEBMenu::readXML looks this class up by the same string, so the two must match.
        NEBClass::define<NEBMenuItem, NEBMessageHandler>("neb::NEBMenuItem");
        NEBClass::define<NEBMenu, NEBWindow>("neb::NEBMenu");
        NEBClass::define<NEBWindowMenu, NEBMenu>("neb::NEBWindowMenu");
        NEBClass::define<NEBMenuBar, NEBView>("neb::NEBMenuBar");
        NEBClass::define<NEBMenuButton, NEBButtonBase>("neb::NEBMenuButton");
        NEBClass::define<NEBPopup, NEBControl>("neb::NEBPopup");
        NEBClass::define<NEBSwitchBar, NEBControl>("neb::NEBSwitchBar");
        NEBClass::define<NEBSwitchBarPart, NEBObject>("neb::NEBSwitchBarPart");
        NEBClass::define<NEBContextMenu, NEBMessageHandler>("neb::NEBContextMenu");
        NEBWorkspace::set_contextMenuMaker(&NEBContextMenu::createInstance);
        return true;
    }();
    (void)defined;
}

}  // namespace neb
