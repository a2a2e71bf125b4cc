#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBButtonBase;
class NEBControlMessage;

// Not a view: an ordered list of buttons of which one is selected. A click on one of its
// buttons selects it, updates and redraws every button and sends the group's selector
// with data "value" = the selected index to the group's target (a fresh message each
// time, not the pool). The accessors only store; updateButtons applies them.
class NEBRadioGroup : public NEBMessageHandler {
public:
    using ButtonPtr = std::shared_ptr<NEBButtonBase>;

    virtual NEBObjectPtr get_target() const { return iTarget; }
    virtual void set_target(const NEBObjectPtr& target) { iTarget = target; }
    virtual const std::string& get_selector() const { return iSelector; }
    virtual void set_selector(const std::string& selector) { iSelector = selector; }
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }
    // The buttons in order; buttons that are gone are left out.
    virtual std::vector<ButtonPtr> get_buttonList() const;
    virtual std::int32_t get_selectedItem() const { return iSelectedItem; }
    virtual void set_selectedItem(std::int32_t item) { iSelectedItem = item; }

    // "selector", "enabled", "selectedItem".
    void readXML() override;
    // Resolves "target" as a control does.
    void postCreate() override;

    virtual void addButton(const ButtonPtr& button);
    virtual void insertButton(const ButtonPtr& button, std::int32_t index);
    virtual void updateButtons();
    virtual void buttonClicked(const ButtonPtr& button);
    virtual void setupMessage(const std::shared_ptr<NEBControlMessage>& message);
    virtual bool sendMessage(bool isTest = false);

    std::string className() const override { return "NEBRadioGroup"; }

protected:
    NEBObjectPtr iTarget;
    std::string iSelector;
    bool iEnabled = true;
    // Buttons keep their group alive, so the group must not keep them.
    std::vector<std::weak_ptr<NEBButtonBase>> iButtonList;
    std::int32_t iSelectedItem = 0;
};

}  // namespace neb
