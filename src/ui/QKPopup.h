#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/controls/NEBControl.h"

namespace ui {

class QKBasePanelModule;
class QKBaseListPanelModule;
class QKBaseListPanelView;

// The drop-down field of settings and dialog pages: shows the chosen entry's title and,
// on touch-down, opens a list of all entries ("baseListPanelModule", reference id
// "popupList") through the container of the panel that holds it (`panelModule`), the
// chosen entry carrying "qkCheckMarkIcon". A choice ("listSelect" from the list) sets
// `selectedItem`, sends the popup's own control message and closes the list; a tap on
// the popup while the list is open only closes it. Artwork "popup" ("popupWhite" for an
// id containing "qkwhite"): faces "hilite" and "disabled", each with "title" and "back".
// An id containing "qkdown" opens the list with its first entry at the popup's top;
// otherwise the chosen row opens over the popup (rows 60 apart). In long-list mode the
// list opens at the top, scrolled by whole view heights to the chosen entry's page.
//
// Touch: the list opens at touch-down and follows the finger (points go to the list
// view through the stage). A release after a vertical travel of DRAG_THRESHOLD or more
// chooses the row under the finger; a shorter one (a tap) leaves the list open without
// a highlight for a second tap. A popup not inside an open panel logs a warning and
// opens nothing.
class QKPopup : public neb::NEBControl {
public:
    static constexpr const char* LIST_MODULE_ID = "baseListPanelModule";
    static constexpr const char* LIST_REF_ID = "popupList";
    static constexpr const char* SELECTOR_LIST_SELECT = "listSelect";
    static constexpr const char* SELECTOR_OPEN_MENU = "QKPopupOpenMenu";
    static constexpr const char* CHECK_MARK_ID = "qkCheckMarkIcon";
    static constexpr double ROW_PITCH = 60;
    static constexpr double DRAG_THRESHOLD = 20;
    static constexpr double LIST_WIDTH_INSET = 40;

    virtual std::shared_ptr<QKBasePanelModule> get_panelModule() const { return iPanelModule.lock(); }
    virtual void set_panelModule(const std::shared_ptr<QKBasePanelModule>& m) { iPanelModule = m; }
    // Null while the list is closed. The container owns the open list, whose entries
    // hold this popup as their target: the popup only refers to it.
    virtual std::shared_ptr<QKBaseListPanelModule> get_menuPanelModule() const { return iMenuPanelModule.lock(); }
    virtual void set_menuPanelModule(const std::shared_ptr<QKBaseListPanelModule>& m) { iMenuPanelModule = m; }
    // Setting does not redraw.
    virtual int get_selectedItem() const { return iSelectedItem; }
    virtual void set_selectedItem(int index) { iSelectedItem = index; }
    virtual bool get_isLongList() const { return iIsLongList; }
    virtual void set_isLongList(bool longList) { iIsLongList = longList; }
    virtual int get_itemCount() const { return static_cast<int>(iItemList.size()); }

    // The entry operations keep the same entry chosen where it still exists; none redraws.
    virtual void addItem(const std::string& title);
    virtual void insertItemAt(const std::string& title, int index);
    virtual void removeItemAt(int index);
    virtual void removeAllItems();
    // Empty outside the list.
    virtual std::string getItemTitleAt(int index) const;

    // Fills the list panel being set up with the entries.
    virtual void setupPanel(const std::shared_ptr<QKBasePanelModule>& module);
    virtual void closePanel(const std::shared_ptr<QKBasePanelModule>& module);

    void readXML() override;
    void postCreate() override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKPopup"; }

protected:
    // The entry the list reports chosen: its list view's selectedIdx (a list without a
    // list view: the message's data "selectedIdx"); -1 for none or past the entries.
    virtual int chosenIndex(const std::shared_ptr<neb::NEBControlMessage>& message) const;
    void closeList();
    std::shared_ptr<QKBaseListPanelView> openListView() const;
    // A point of this popup in the open list view's coordinates, through the stage.
    aeris::Point toListView(const aeris::Point& point) const;

    std::vector<std::string> iItemList;
    int iSelectedItem = -1;
    std::weak_ptr<QKBasePanelModule> iPanelModule;
    std::weak_ptr<QKBaseListPanelModule> iMenuPanelModule;
    double iTrackDelta = 0;
    bool iIgnoreListSelect = false;
    bool iForceDown = false;
    bool iIsLongList = false;
};

}  // namespace ui
