#pragma once

#include <memory>
#include <string>

#include "neb/controls/NEBButton.h"

namespace neb {

class NEBImage;
class NEBMenu;

// A button that opens a menu below itself (at its bottom-left corner, at least as wide
// as the button minus 20). A press opens the menu at once and sends a test message; the
// finger may slide into the menu and release on an item, which sends the item's message.
// A tap (release where the press was) keeps the menu open; the next press is absorbed
// and the release after it chooses. A release inside the button also clicks it like any
// button (its own message, or its radio group). A disabled menu button does nothing.
//
// XML: "title" (localised), "image", "menu" (the id of a menu of the same tree; anything
// else leaves the button without a menu). Drawing and the minimum width come from the
// menu-button theme. The accessors only store.
class NEBMenuButton : public NEBButtonBase {
public:
    virtual const std::string& get_title() const { return iTitle; }
    virtual void set_title(const std::string& title) { iTitle = title; }
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    virtual void set_image(const std::shared_ptr<NEBImage>& image) { iImage = image; }
    virtual std::shared_ptr<NEBMenu> get_menu() const { return iMenu; }
    virtual void set_menu(const std::shared_ptr<NEBMenu>& menu) { iMenu = menu; }

    // Opens the menu at the button's bottom-left corner, or closes it.
    virtual void showMenu(bool atButton);

    void readXML() override;
    void postCreate() override;
    double calcMinWidth() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseStateChanged(const std::string& state) override;

    std::string className() const override { return "NEBMenuButton"; }

protected:
    void construct(const aeris::XML& xml) override;

    std::string iTitle;
    std::shared_ptr<NEBImage> iImage;
    std::string iImageID;
    std::shared_ptr<NEBMenu> iMenu;
};

}  // namespace neb
