#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "neb/core/NEBMenuItemInterface.h"
#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBControlMessage;
class NEBImage;
class NEBMenu;

// One entry of a menu: a title ("-" makes a separator), an image, a target and selector,
// enabled and checked state, a shortcut shown by the theme, an optional submenu. Choosing
// it sends its control message straight to its target, never along the chain. An
// auto-enabled item is enabled by the answer of its target to a test message before each
// opening; without a target it is never sent anything and stays disabled.
//
// XML: "title" (localised), "image", "selector", "enabled", "checked", "autoEnabled"
// (each true only for the exact text "true"), "shortCutKey", "shortCutModifier"; the
// first child element that is a menu class becomes the submenu. postCreate resolves
// "target" and "menu" (which replaces a child submenu) by id. The accessors only store.
class NEBMenuItem : public NEBMessageHandler, public NEBMenuItemInterface {
public:
    using MenuPtr = std::shared_ptr<NEBMenu>;

    static constexpr std::int32_t MENU_KEY_MODIFIER_NONE = 0;
    static constexpr std::int32_t MENU_KEY_MODIFIER_CTRLCMD = 1;
    static constexpr std::int32_t MENU_KEY_MODIFIER_ALT = 2;
    static constexpr std::int32_t MENU_KEY_MODIFIER_SHIFT = 4;

    virtual const std::string& get_title() const { return iTitle; }
    void set_title(const std::string& title) override { iTitle = title; }
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    virtual void set_image(const std::shared_ptr<NEBImage>& image) { iImage = image; }
    virtual const std::string& get_imageID() const { return iImageID; }
    virtual void set_imageID(const std::string& id) { iImageID = id; }
    virtual NEBObjectPtr get_target() const { return iTarget; }
    virtual void set_target(const NEBObjectPtr& target) { iTarget = target; }
    virtual const std::string& get_selector() const { return iSelector; }
    virtual void set_selector(const std::string& selector) { iSelector = selector; }
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }
    virtual bool get_autoEnabled() const { return iAutoEnabled; }
    virtual void set_autoEnabled(bool autoEnabled) { iAutoEnabled = autoEnabled; }
    virtual bool get_checked() const { return iChecked; }
    void set_checked(bool checked) override { iChecked = checked; }
    virtual MenuPtr get_menu() const { return iMenu.lock(); }
    virtual void set_menu(const MenuPtr& menu) { iMenu = menu; }
    virtual MenuPtr get_submenu() const { return iSubmenu; }
    virtual void set_submenu(const MenuPtr& submenu) { iSubmenu = submenu; }
    virtual const std::string& get_shortCutKey() const { return iShortCutKey; }
    virtual void set_shortCutKey(const std::string& key) { iShortCutKey = key; }
    virtual std::int32_t get_shortCutModifier() const { return iShortCutModifier; }
    virtual void set_shortCutModifier(std::int32_t modifier) { iShortCutModifier = modifier; }
    virtual bool get_isSeparator() const { return iTitle == "-"; }

    // Data "value" = 0.
    virtual void setupMessage(const std::shared_ptr<NEBControlMessage>& message);
    // The target's answer; false without a target.
    virtual bool sendMessage(bool test = false);

    void readXML() override;
    void postCreate() override;

    std::string className() const override { return "NEBMenuItem"; }

protected:
    void construct(const aeris::XML& xml) override;

    // The menu holds its items; the item only names it.
    std::weak_ptr<NEBMenu> iMenu;
    std::string iTitle;
    std::shared_ptr<NEBImage> iImage;
    std::string iImageID;
    NEBObjectPtr iTarget;
    std::string iSelector;
    bool iEnabled = true;
    bool iAutoEnabled = false;
    bool iChecked = false;
    std::string iShortCutKey;
    std::int32_t iShortCutModifier = MENU_KEY_MODIFIER_NONE;
    MenuPtr iSubmenu;
};

using NEBMenuItemPtr = std::shared_ptr<NEBMenuItem>;

}  // namespace neb
