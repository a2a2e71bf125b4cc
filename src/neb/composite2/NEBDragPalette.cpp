/*
 * Keeps a palette's title, image and menu, registers it in the class list and the window menu, and
 * answers its window-menu command. Construction enters the palette in the list and takes its menu
 * out of the child views; postCreate may then replace that menu and adds the window-menu entry.
 * Showing and hiding are left to the container the palette sits in.
 */
#include "neb/composite2/NEBDragPalette.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "neb/application/NEBApplication.h"
#include "neb/composite2/NEBDragPaletteContainer.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBMenuItem.h"
#include "neb/menu/NEBWindowMenu.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

namespace {
const aeris::ClassState::Entry kNEBDragPaletteState(&NEBDragPalette::resetClassState);
}  // namespace

void NEBDragPalette::construct(const aeris::XML& xml) {
    // The list holds a strong reference, so a palette stays alive until deleteView or
    // resetClassState takes it out.
    cDragPalettes.push_back(sharedAs<NEBDragPalette>());
    NEBView::construct(xml);
    iHasMask = true;
    // iImageID is filled by readXML, so it can only be tested once the attributes have been read.
    if (!iImageID.empty()) iImage = NEBImageResource::loadImage(iImageID);
    // The last menu among the children is the palette's own; it never shows as content.
    const auto menus = NEBMenu::takeFromSubviews(*this);
    if (!menus.empty()) iMenu = menus.back();
}

void NEBDragPalette::readXML() {
    NEBView::readXML();
    if (iXML.isNull()) return;
    if (iXML.hasAttribute("title")) iTitle = NEBLocale::getStringForKey(iXML.attribute("title"));
    if (iXML.hasAttribute("image")) iImageID = iXML.attribute("image");
}

void NEBDragPalette::postCreate() {
    NEBView::postCreate();
    // A menu written among the children stays when no attribute names another.
    if (iXML.hasAttribute("menu")) {
        // When the attribute is present its result wins even if no menu has that id: iMenu is then
        // null, and a menu taken from the children is lost.
        iMenu = std::dynamic_pointer_cast<NEBMenu>(NEBCoreUtils::getObjectForID(iXML.attribute("menu")));
    }
    auto windowMenu = NEBWindowMenu::get_instance();
    // The title is handed over once, here; set_title afterwards changes iTitle alone.
    if (windowMenu && !NEBApplication::get_isEditor())
        windowMenu->addWindow(sharedAs<NEBObject>(), getWindowMenuTitle());
}

void NEBDragPalette::deleteView() {
    NEBView::deleteView();
    auto it = std::find(cDragPalettes.begin(), cDragPalettes.end(), sharedAs<NEBDragPalette>());
    if (it != cDragPalettes.end()) cDragPalettes.erase(it);
}

bool NEBDragPalette::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    // Window-menu messages end here and do not reach the base handler, whatever the state of the
    // palette.
    if (message->get_selector() == NEBWindowMenu::WINDOW_MENU_SELECTOR) return windowMenuMessage(message);
    return NEBView::controlMessage(message);
}

bool NEBDragPalette::windowMenuMessage(const std::shared_ptr<NEBControlMessage>& message) {
    auto container = std::dynamic_pointer_cast<NEBDragPaletteContainer>(getWindow());
    if (!container) return true;
    auto self = sharedAs<NEBDragPalette>();
    // The state is read before branching because the check mark and the choice between closing and
    // opening both depend on it.
    const bool visible = container->paletteVisible(self);
    if (message->get_isTestMessage()) {
        if (auto item = std::dynamic_pointer_cast<NEBMenuItem>(message->get_sender())) item->set_checked(visible);
    } else if (visible) {
        container->closePalette(self);
    } else {
        container->openPalette(self);
    }
    return true;
}

}  // namespace neb
