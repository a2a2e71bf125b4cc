/*
 * Keeps one index, iSelectedItem, as the whole selection state and pushes it out to weakly held
 * buttons. buttonClicked turns a button into its index, updateButtons writes the flags to each
 * live button and redraws it, and sendMessage reports the index to the target. Loaded attributes
 * and list changes are only stored, so updateButtons has to run before the buttons show them.
 */
#include "neb/controls/NEBRadioGroup.h"

#include <algorithm>

#include "aeris/core/Conversions.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"

namespace neb {

std::vector<NEBRadioGroup::ButtonPtr> NEBRadioGroup::get_buttonList() const {
    std::vector<ButtonPtr> buttons;
    for (const auto& weak : iButtonList) {
        if (auto button = weak.lock()) buttons.push_back(button);
    }
    return buttons;
}

void NEBRadioGroup::readXML() {
    NEBMessageHandler::readXML();
    if (iXML.hasAttribute("selector")) iSelector = iXML.attribute("selector");
    if (iXML.hasAttribute("enabled")) iEnabled = iXML.attribute("enabled") == "true";
    if (iXML.hasAttribute("selectedItem"))
        iSelectedItem = aeris::toInt32(aeris::toNumber(iXML.attribute("selectedItem")));
}

void NEBRadioGroup::postCreate() {
    iTarget = NEBCoreUtils::getObjectForID(iXML.isNull() ? std::string() : iXML.attribute("target"));
}

void NEBRadioGroup::addButton(const ButtonPtr& button) { iButtonList.push_back(button); }

void NEBRadioGroup::insertButton(const ButtonPtr& button, std::int32_t index) {
    // An index outside the list moves to the nearest end: with 3 buttons, -2 inserts at the front
    // and 9 appends.
    const auto at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(iButtonList.size()));
    iButtonList.insert(iButtonList.begin() + at, button);
}

void NEBRadioGroup::updateButtons() {
    // Buttons that are gone still hold their index, so indexes match the document.
    for (std::size_t i = 0; i < iButtonList.size(); ++i) {
        auto button = iButtonList[i].lock();
        if (!button) continue;
        button->set_selected(static_cast<std::int64_t>(i) == iSelectedItem);
        button->set_enabled(iEnabled);
        button->refreshGraphics(NEBView::REFRESH_ALL);
    }
}

void NEBRadioGroup::buttonClicked(const ButtonPtr& button) {
    // A button that is not in the list leaves -1, which equals no index, so updateButtons then
    // deselects the whole group.
    iSelectedItem = -1;
    for (std::size_t i = 0; i < iButtonList.size(); ++i) {
        if (iButtonList[i].lock() == button) {
            iSelectedItem = static_cast<std::int32_t>(i);
            break;
        }
    }
    updateButtons();
    sendMessage(false);
}

void NEBRadioGroup::setupMessage(const std::shared_ptr<NEBControlMessage>& message) {
    message->get_data().set("value", Value(iSelectedItem));
}

bool NEBRadioGroup::sendMessage(bool isTest) {
    if (!iTarget) return false;
    // The local copy keeps the target alive through takeMessage, even if the receiver replaces
    // iTarget meanwhile.
    NEBObjectPtr target = iTarget;
    auto message =
        std::make_shared<NEBControlMessage>(iSelector, sharedAs<NEBObject>(), isTest, NEBControlMessage::STATE_NONE);
    setupMessage(message);
    return target->takeMessage(message);
}

}  // namespace neb
