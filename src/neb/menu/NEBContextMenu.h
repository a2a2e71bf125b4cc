#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class ContextMenu;
class ContextMenuEvent;
class Event;
class Timer;
}  // namespace aeris

namespace neb {

class NEBView;

// Fills the runtime's context menu of the workspace for the views. Each time the menu is
// about to show (a right press, or a touch held still for LONG_TOUCH_MS) it starts empty,
// asks the views from the one under the pointer outwards with the test message
// "NEBContextMenuTest" (the workspace itself is never asked; while a dialog is modal
// only views of that dialog), gives the first that answers true the focus and sends it
// "NEBContextMenuSetup"; that view adds entries with addContextMenuItem and may read
// mousePoint (the pointer in its coordinates). Choosing an entry sends its selector, with
// data "refObject", to the entry's delegate, or along the responder chain without one.
// No native menu is involved. One instance per application (createInstance, called when
// the workspace has started).
class NEBContextMenu : public NEBMessageHandler {
public:
    static constexpr const char* CONTEXTMENU_BASICSTARTUP_SELECTOR = "NEBContextMenuStartup";
    static constexpr const char* CONTEXTMENU_TEST_SELECTOR = "NEBContextMenuTest";
    static constexpr const char* CONTEXTMENU_SETUP_SELECTOR = "NEBContextMenuSetup";
    // A touch held this long within LONG_TOUCH_SLOP of where it began opens the menu.
    static constexpr double LONG_TOUCH_MS = 600;
    static constexpr double LONG_TOUCH_SLOP = 8;

    static std::shared_ptr<NEBContextMenu> get_instance() { return cInstance; }
    // Makes the instance once: sends "NEBContextMenuStartup" to the application (the
    // new instance is the sender) and wires the menu to the workspace's display object.
    static void createInstance();
    static void hideBuiltInItems() {}
    // The null-reference error before createInstance.
    static aeris::Point get_mousePoint();
    static bool addContextMenuItem(const std::string& title, const std::string& selector, const NEBObjectPtr& delegate,
                                   bool testEnabled = false, bool separatorBefore = false,
                                   const Value& refObject = Value(nullptr));
    static void resetClassState() { cInstance = nullptr; }

    virtual std::shared_ptr<aeris::ContextMenu> get_contextMenu() const { return iContextMenu; }
    // With testEnabled the delegate's answer to a test message enables the entry.
    virtual bool addAContextMenuItem(const std::string& title, const std::string& selector,
                                     const NEBObjectPtr& delegate, bool testEnabled = false,
                                     bool separatorBefore = false, const Value& refObject = Value(nullptr));
    virtual void handleContextMenuItem(const std::shared_ptr<aeris::ContextMenuEvent>& event);
    virtual void handleContextMenu(const std::shared_ptr<aeris::ContextMenuEvent>& event);

    std::string className() const override { return "NEBContextMenu"; }

protected:
    void construct(const aeris::XML& xml) override;
    void watchLongTouches();
    void touchChanged(const std::shared_ptr<aeris::Event>& event);

    struct ItemInfo {
        std::string selector;
        NEBObjectPtr delegate;
        Value refObject;
    };
    std::vector<ItemInfo> iItemInfoList;
    aeris::Point iCurMousePoint;
    std::shared_ptr<aeris::ContextMenu> iContextMenu;
    // The touch that may become a long touch: its id and where it began on the stage.
    std::shared_ptr<aeris::Timer> iLongTouchTimer;
    int iLongTouchId = -1;
    aeris::Point iLongTouchStart;

    static inline std::shared_ptr<NEBContextMenu> cInstance;
};

}  // namespace neb
