#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "neb/controls/NEBControl.h"

namespace neb {

class NEBMenu;

// A choice control over a menu it owns: it shows the chosen item's title (through the
// popup theme) and, pressed, opens the menu so that the chosen item (or the first one)
// lies over the control, never above the top of the screen, at least as wide as the
// control minus 20. Releasing on an item chooses it and sends the control's message with
// its index as "value" (also when it was chosen already); releasing elsewhere keeps the
// choice and sends nothing. A tap without movement keeps the menu open until the next
// release. Every message carries the chosen index; a test message goes out at each press.
// A disabled popup ignores the pointer and hover.
//
// XML: the child elements are the menu's items; "selectedItem" the chosen index (-1 for
// none). Inserting before the choice moves it along; removing clamps it to the count.
class NEBPopup : public NEBControl {
public:
    static constexpr const char* CHANGE_CLICKIN = "clickIn";
    static constexpr const char* CHANGE_CLICKOUT = "clickOut";
    static constexpr const char* CHANGE_MOVEIN = "enter";
    static constexpr const char* CHANGE_MOVEOUT = "exit";

    virtual std::shared_ptr<NEBMenu> get_menu() const { return iMenu; }
    virtual void set_menu(const std::shared_ptr<NEBMenu>& menu) { iMenu = menu; }
    virtual std::int32_t get_selectedItem() const { return iSelectedItem; }
    virtual void set_selectedItem(std::int32_t index) { iSelectedItem = index; }

    virtual void addItem(const std::string& title);
    virtual void insertItemAt(const std::string& title, std::int32_t index);
    virtual void removeItemAt(std::int32_t index);
    virtual void removeAllItems();
    // "" for an index outside the items.
    virtual std::string getItemTitleAt(std::int32_t index) const;
    virtual void showMenu(bool show);
    virtual void mouseStateChanged(const std::string& state);

    void readXML() override;
    void deleteView() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseEnter() override;
    void mouseExit() override;
    // Data "value" = the chosen index.
    void setupMessage(const ControlMessagePtr& message) override;

    std::string className() const override { return "NEBPopup"; }

protected:
    void construct(const aeris::XML& xml) override;

    std::shared_ptr<NEBMenu> iMenu;
    std::int32_t iSelectedItem = -1;
    bool iMenuDirty = false;
};

}  // namespace neb
