#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKPanelView.h"

namespace aeris {
class Sprite;
}

namespace ui {

class QKGalleryListPanelView;

// The gallery's pop-up list of choices (class id "qkgallerylistpanelmodule"): the owner
// fills the items, setup has the list view build one row per item.
class QKGalleryListPanelModule : public QKBasePanelModule {
public:
    // Answered and dropped: it reaches neither the target nor the base handling.
    static constexpr const char* SELECTOR_NAME = "SELCTOR_NAME";

    const aeris::Value& get_itemList() const { return iItemList; }
    std::shared_ptr<QKGalleryListPanelView> get_listView() const;
    // Appends {"id", "title", "imageID", "imageObj": null, "actionSelector", "target",
    // "refObject", "disabled"}; the same id may come more than once.
    virtual void addItem(const std::string& id, const std::string& title, const std::string& imageID,
                         const std::string& actionSelector, const neb::NEBObjectPtr& target,
                         const aeris::Value& refObject, bool disabled = false);
    // A new empty list: an array taken earlier keeps its items.
    virtual void removeAllItems() { iItemList = aeris::Value::array(); }

    void setup() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    std::string className() const override { return "QKGalleryListPanelModule"; }

private:
    aeris::Value iItemList = aeris::Value::array();
};

// The rows of a gallery list panel (class id "qkgallerylistpanelview"): ITEM_HEIGHT apart
// below a VERT_MARGIN, each the artwork "galleryListItemClip" ("subClip" with "title",
// "imageLayer" and "back", frame 2 highlighted). A press on an enabled row selects it and
// shows the highlight HIGHLIGHT_DELAY_MS later (at once when the finger lifts first);
// moving does not change the selection. The release of a press that chose a row sends,
// SEND_DELAY_MS later, the row's actionSelector (MODULE_CLICKED_SELECTOR when empty) to
// the module; a release whose press chose nothing sends nothing. The selection stays.
class QKGalleryListPanelView : public QKPanelView {
public:
    static constexpr const char* MODULE_CLICKED_SELECTOR = "QKGalleryListPanelViewClickedSelector";
    static constexpr const char* ROW_ARTWORK = "galleryListItemClip";
    static constexpr double ITEM_HEIGHT = 50;
    static constexpr double VERT_MARGIN = 8;
    static constexpr double HIGHLIGHT_DELAY_MS = 200;
    static constexpr double SEND_DELAY_MS = 200;

    QKGalleryListPanelView();

    std::shared_ptr<QKGalleryListPanelModule> get_listModule() const;
    int get_selectedIdx() const { return iSelectedIdx; }
    const std::shared_ptr<aeris::Sprite>& scrollContainer() const { return iScrollContainer; }

    // Builds the rows of the module's items and sizes the view to them (at least its
    // minimum width): n rows are n * ITEM_HEIGHT + 2 * VERT_MARGIN high.
    virtual void setupView();
    // The row under a point of the view, the scroll offset counted (may be out of range).
    int rowAt(const aeris::Point& point) const;
    // Selects the row under the point when it is one of the list's; nothing is redrawn.
    virtual void checkMousePosition(const aeris::Point& point);

    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKGalleryListPanelView"; }

private:
    aeris::Value items() const;

    std::shared_ptr<aeris::Sprite> iScrollContainer;
    int iLeftOffset = 0;
    int iSelectedIdx = -1;
    bool iPressChoseRow = false;
};

}  // namespace ui
