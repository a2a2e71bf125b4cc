/*
 * Fills a menu item from its XML in two steps and turns a choice into a control message for its
 * target. Attributes and a nested submenu are read first; references by id wait for postCreate,
 * which can replace that submenu. sendMessage serves both the real choice and the test question,
 * and setupMessage adds the data before the target sees the message.
 */
#include "neb/menu/NEBMenuItem.h"

#include "aeris/core/Conversions.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenu.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

void NEBMenuItem::construct(const aeris::XML& xml) {
    NEBMessageHandler::construct(xml);
    // Uses iImageID as it stands once the base has run; a later set_imageID changes the id alone
    // and leaves iImage as it was.
    if (!iImageID.empty()) iImage = NEBImageResource::loadImage(iImageID);
}

void NEBMenuItem::readXML() {
    NEBMessageHandler::readXML();
    const aeris::XML& xml = iXML;
    if (xml.hasAttribute("title")) iTitle = NEBLocale::getStringForKey(xml.attribute("title"));
    if (xml.hasAttribute("image")) iImageID = xml.attribute("image");
    if (xml.hasAttribute("selector")) iSelector = xml.attribute("selector");
    if (xml.hasAttribute("enabled")) iEnabled = xml.attribute("enabled") == "true";
    if (xml.hasAttribute("checked")) iChecked = xml.attribute("checked") == "true";
    if (xml.hasAttribute("autoEnabled")) iAutoEnabled = xml.attribute("autoEnabled") == "true";
    if (xml.hasAttribute("shortCutKey")) iShortCutKey = xml.attribute("shortCutKey");
    if (xml.hasAttribute("shortCutModifier")) {
        // The modifier constants are separate bits, so "5" stores 5, which is
        // MENU_KEY_MODIFIER_CTRLCMD plus MENU_KEY_MODIFIER_SHIFT.
        iShortCutModifier = aeris::toInt32(aeris::toNumber(xml.attribute("shortCutModifier")));
    }
    const NEBClass* menuClass = NEBClass::find("neb::NEBMenu");
    for (const aeris::XML& child : xml.elements()) {
        if (!NEBClasses::xmlNameIsClass(child.localName(), menuClass)) continue;
        iSubmenu = std::dynamic_pointer_cast<NEBMenu>(NEBCoreUtils::createObjectFromXML(child));
        break;
    }
}

void NEBMenuItem::postCreate() {
    const bool hasXML = !iXML.isNull();
    iTarget = NEBCoreUtils::getObjectForID(hasXML ? iXML.attribute("target") : std::string());
    if (hasXML && iXML.hasAttribute("menu")) {
        // An id that leads to something other than an NEBMenu casts to null, which also drops a
        // submenu read from a child element.
        iSubmenu = std::dynamic_pointer_cast<NEBMenu>(NEBCoreUtils::getObjectForID(iXML.attribute("menu")));
    }
}

void NEBMenuItem::setupMessage(const std::shared_ptr<NEBControlMessage>& message) {
    message->get_data().set("value", Value(0));
}

bool NEBMenuItem::sendMessage(bool test) {
    if (!iTarget) return false;
    // The target may drop the item (a rebuilt menu) while it answers.
    NEBObjectPtr target = iTarget;
    // Holds the item as well, so that it outlives the target's answer and the release of the
    // message.
    auto self = sharedAs<NEBMenuItem>();
    auto message = NEBControlMessage::createMessage(iSelector, self, test, NEBControlMessage::STATE_NONE);
    setupMessage(message);
    const bool answer = target->takeMessage(message);
    NEBControlMessage::releaseMessage(message);
    return answer;
}

}  // namespace neb
