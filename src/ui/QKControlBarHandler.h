#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"
#include "ui/QKControlBarHandlerInterface.h"
#include "ui/QKControlBarItem.h"

namespace neb {
class NEBControlMessage;
}

namespace ui {

class QKBasePanelModule;

// The shared handler of one control-bar item type: it keeps the type's state in the
// item, draws the item's icon, opens its panel or HUD and fills its messages. Every
// handler registers itself at construction; the first of a type serves every bar.
class QKControlBarHandler : public neb::NEBMessageHandler, public QKControlBarHandlerInterface {
public:
    QKControlBarHandler();

    static const std::vector<std::shared_ptr<QKControlBarHandler>>& get_handlerList() { return cHandlerList; }
    // Forgets every handler (and the item each works for).
    static void resetClassState();
    // Builds the handlers declared in the XML resource (one element per handler) unless
    // handlers exist already: the editor's UI declares them once for every bar.
    static void createHandlers(const std::string& resourceID);

    virtual QKControlBarItemPtr get_currentControl() const { return iCurrentControl; }
    virtual void set_currentControl(const QKControlBarItemPtr& item) { iCurrentControl = item; }
    virtual const std::string& get_controlType() const { return iControlType; }
    virtual bool get_canHaveFocus() const { return iCanHaveFocus; }
    const std::string& get_iconName() const { return iIconName; }

    virtual void initControl(const QKControlBarItemPtr&, const aeris::Value&) {}
    virtual void initIcon(const QKControlBarItemPtr& item);
    virtual void initGraphics(const QKControlBarItemPtr&) {}
    virtual void deleteGraphics(const QKControlBarItemPtr&) {}
    virtual void refreshGraphics(const QKControlBarItemPtr&, const std::string& = "") {}
    virtual void setControlValues(const QKControlBarItemPtr&, const aeris::Value&) {}
    virtual void selectControl(const QKControlBarItemPtr&, bool) {}
    virtual void clickControl(const QKControlBarItemPtr&) {}
    virtual void updateControl(const QKControlBarItemPtr&, bool) {}
    virtual void setMessageData(neb::NEBControlMessage&) {}
    // The panel or HUD opened for the current item has been set up, or is about to close.
    virtual void setupPanel(const std::shared_ptr<QKBasePanelModule>&) {}
    virtual void closePanel(const std::shared_ptr<QKBasePanelModule>&) {}
    // The panel, laid across the window, has turned with it to another width.
    virtual void panelSpanResized(const std::shared_ptr<QKBasePanelModule>&) {}
    // The item panel's set-up, will-close and span-resized messages go to setupPanel,
    // closePanel and panelSpanResized (handled); any other is not handled here.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point& point, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;

    std::string className() const override { return "QKControlBarHandler"; }

    // Places a display object in the item's cell: centred across, and in the upper third
    // (or centred down when `centered`).
    static void placeInCell(const QKControlBarItem& item, aeris::DisplayObject& object, bool centered);

protected:
    // Registers the handler in the class-wide list.
    void construct(const aeris::XML& xml) override;
    // The current item's bar; null without one.
    std::shared_ptr<class QKControlBarView> currentBar() const;
    // Closes the panels above the bar's module (no-op without container).
    static void closeBarPanels(const QKControlBarView& bar);
    // A deselection closes the item bar's panels (true); a selection is left to the caller.
    static bool closedOnDeselect(const QKControlBarItemPtr& item, bool select);
    // Makes `item` current; the panels of the item current before close first.
    void takeItem(const QKControlBarItemPtr& item);
    // A closing item panel deselects its item; where the bar went first (closed along
    // with its own panel), it only lets go of the item.
    void deselectOnClose(const QKControlBarItemPtr& item);
    // Opens the module for `item` through its bar's container (the null-reference error
    // without one), this handler the target; the item keeps the panel while it stays
    // current.
    std::shared_ptr<QKBasePanelModule> openItemPanel(const QKControlBarItemPtr& item, const std::string& moduleID,
                                                     int mode, aeris::Point at, const std::string& refID);
    void send(bool live = false);
    // The item's top centre in stage coordinates.
    static aeris::Point itemTopCentre(const QKControlBarItem& item);

    std::string iControlType;
    bool iCanHaveFocus = true;
    QKControlBarItemPtr iCurrentControl;
    std::string iIconName;

private:
    static inline std::vector<std::shared_ptr<QKControlBarHandler>> cHandlerList;
};

}  // namespace ui
