/*
 * Opens a menu under a button and lets one press, slide and release choose an item from it. Each
 * tracking step runs the button base's handling first and then, if the button is enabled, drives
 * the menu with the pointer in stage coordinates. The menu is found by id once the button has been
 * created; without one the button still tracks and redraws but opens nothing.
 */
#include "neb/menu/NEBMenuButton.h"

#include <algorithm>

#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenu.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBMenuButtonTheme.h"

namespace neb {

void NEBMenuButton::construct(const aeris::XML& xml) {
    NEBButtonBase::construct(xml);
    iWantsOverEvents = true;
    if (!iImageID.empty()) iImage = NEBImageResource::loadImage(iImageID);
}

void NEBMenuButton::readXML() {
    NEBButtonBase::readXML();
    if (iXML.hasAttribute("title")) iTitle = NEBLocale::getStringForKey(iXML.attribute("title"));
    if (iXML.hasAttribute("image")) iImageID = iXML.attribute("image");
}

void NEBMenuButton::postCreate() {
    NEBButtonBase::postCreate();
    if (!iXML.isNull() && iXML.hasAttribute("menu")) {
        // An unknown id or an object that is not a menu leaves iMenu null, which the later steps
        // check for.
        iMenu = std::dynamic_pointer_cast<NEBMenu>(NEBCoreUtils::getObjectForID(iXML.attribute("menu")));
    }
}

double NEBMenuButton::calcMinWidth() {
    auto theme = requireTheme<NEBMenuButtonTheme>("menu-button");
    // The theme may widen the button, but never below iDefMinWidth.
    return std::max(theme->calcMinWidth(sharedAs<NEBMenuButton>(), iDefMinWidth), iDefMinWidth);
}

void NEBMenuButton::initGraphics() {
    requireTheme<NEBMenuButtonTheme>("menu-button")->initGraphics(sharedAs<NEBMenuButton>());
}

void NEBMenuButton::deleteGraphics() {
    // Unlike measuring and initGraphics, which ask for the theme through requireTheme, removal and
    // redrawing do nothing when there is none.
    if (auto theme = NEBMenuButtonTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBMenuButton>());
}

void NEBMenuButton::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBMenuButtonTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBMenuButton>(), kind);
}

void NEBMenuButton::mouseStateChanged(const std::string&) { refreshGraphics(REFRESH_ALL); }

void NEBMenuButton::showMenu(bool atButton) {
    if (!iMenu) return;
    if (!atButton) {
        iMenu->showMenu(false);
        return;
    }
    const aeris::Point corner = iDisplayObject->localToGlobal(aeris::Point(0, get_height()));
    // The minimum must be set before opening, since opening lays the menu out. A button 120 wide
    // gives 100: rows up to 60 wide still make a menu of 100, while a row of 140 makes it 140.
    iMenu->set_minWidth(get_width() - 20);
    iMenu->showMenu(true, corner);
}

void NEBMenuButton::startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) {
    NEBButtonBase::startMouseTracking(start, msg);
    if (!iEnabled) return;
    sendMessage(true, NEBControlMessage::STATE_NONE);
    mouseStateChanged(CHANGE_CLICKIN);
    showMenu(true);
}

void NEBMenuButton::currentMouseTracking(const aeris::Point& start, const aeris::Point& current,
                                         const aeris::Point& previous, bool moved,
                                         const std::shared_ptr<NEBEventMessage>& msg) {
    NEBButtonBase::currentMouseTracking(start, current, previous, moved, msg);
    if (iEnabled && moved && iMenu) iMenu->trackMenu(iDisplayObject->localToGlobal(current));
}

void NEBMenuButton::endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                                     const std::shared_ptr<NEBEventMessage>& msg) {
    NEBButtonBase::endMouseTracking(start, end, previous, msg);
    if (!iEnabled) return;
    // A tap returns before the menu closes and before the click-out change, so both wait for the
    // next release. The base class has already handled this release above.
    if (!get_keepTracking() && end.x == start.x && end.y == start.y) {
        set_keepTracking(true);
        return;
    }
    if (iMenu) {
        // The item is read and its message sent while the menu is still open, as closing forgets
        // the tracked row.
        if (auto item = iMenu->getTrackedMenuItem()) item->sendMessage(false);
    }
    showMenu(false);
    mouseStateChanged(CHANGE_CLICKOUT);
}

}  // namespace neb
