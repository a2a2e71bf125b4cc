#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "ui/QKPanelView.h"

namespace aeris {
class Sprite;
}

namespace ui {

class QKBaseListPanelModule;

// The rows of a list panel: one row per entry of its QKBaseListPanelModule, each the
// artwork "panelListItemClip" ("panelListItemClipBlack" on a white panel) with
// "subClip" holding "title", "imageLayer" and "back" (the separator, hidden under the
// last row). Rows are iItemHeight apart in a scroll container.
//
// setupView (the module's setup) builds the rows and sizes the panel: as wide as the
// widest title needs (title width + 72 + iLeftOffset, at least minWidth), as high as
// the rows, then within maximumWidth / maximumHeight (0 or NaN: no limit) and at most
// the container's height - 20. Rows taller than the view scroll under a mask.
//
// Touch: down and up on an enabled row chooses it: the module gets the row's
// actionSelector (MODULE_CLICKED_SELECTOR when empty) with this view as sender and
// reads selectedIdx. A disabled row cannot be highlighted. A vertical drag of more than
// SCROLL_START_DISTANCE on rows taller than the view becomes a kinetic scroll (scroll id
// SCROLL_ID, shared by every list) and chooses nothing.
//
// An HTML entry's title is laid out as HTML under an empty style sheet at every redraw.
// A list whose entries no longer match the built rows (entries added, removed or
// replaced, an image or the HTML flag changed) is rebuilt before it is drawn or
// touched, so a row never shows or answers for a stale entry.
class QKBaseListPanelView : public QKPanelView {
public:
    static constexpr int TRACK_MODE_NONE = 0;
    static constexpr int TRACK_MODE_SELECT = 1;
    static constexpr int TRACK_MODE_SCROLL = 2;
    static constexpr double SCROLL_START_DISTANCE = 5;
    static constexpr const char* MODULE_CLICKED_SELECTOR = "QKBaseListPanelViewClickedSelector";
    static constexpr const char* SCROLL_ID = "baseListPanelView";
    static constexpr const char* ROW_ARTWORK = "panelListItemClip";
    static constexpr const char* ROW_ARTWORK_ON_WHITE = "panelListItemClipBlack";

    QKBaseListPanelView();

    // The module when it is a list panel module.
    virtual std::shared_ptr<QKBaseListPanelModule> get_listModule() const;
    virtual int get_selectedIdx() const { return iSelectedIdx; }
    virtual void set_selectedIdx(int index) { iSelectedIdx = index; }
    // The property writers store and do not redraw.
    virtual double get_itemHeight() const { return iItemHeight; }
    virtual void set_itemHeight(double height) { iItemHeight = height; }
    virtual double get_maximumWidth() const { return iMaximumWidth; }
    virtual void set_maximumWidth(double width) { iMaximumWidth = width; }
    virtual double get_maximumHeight() const { return iMaximumHeight; }
    virtual void set_maximumHeight(double height) { iMaximumHeight = height; }
    virtual bool get_allowImageInvert() const { return iAllowImageInvert; }
    virtual void set_allowImageInvert(bool allow) { iAllowImageInvert = allow; }
    int get_trackMode() const { return iTrackMode; }
    const std::shared_ptr<aeris::Sprite>& scrollContainer() const { return iScrollContainer; }
    // Null while the rows fit the view.
    const std::shared_ptr<aeris::Sprite>& scrollContainerMask() const { return iScrollContainerMask; }

    virtual void setupView();
    // Lays out and redraws every row; the style is not used.
    virtual void updateGraphics(const std::string& style);
    // Moves the highlight to the enabled row under the point (view coordinates); true
    // when it changed. Below the last row the highlight stays; outside the view it goes.
    virtual bool checkMousePosition(const aeris::Point& point);
    // Scrolls the rows up by the amount (until the next setupView); nothing before
    // initGraphics.
    virtual void setPreScroll(double amount);

    void initGraphics() override;
    void deleteGraphics() override;
    // The frame, then the rows once they are built.
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    // Hover changes no highlight.
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    std::string className() const override { return "QKBaseListPanelView"; }
    // The rows as drawn (scrolled), each its own press target.
    std::vector<DrawnItem> drawnItems() const override;
    int drawnItemAt(const aeris::Point& point) const override;
    int pressedItem() const override { return iSelectedIdx; }

protected:
    // What a row was built from; a list that no longer matches is rebuilt.
    struct BuiltRow {
        std::shared_ptr<aeris::Sprite> clip;
        aeris::Value imageID;
        aeris::Value imageObj;
        bool isHtml = false;
    };

    aeris::Value entries() const;
    bool rowsMatchEntries() const;
    void rebuildIfStale();
    void buildRow(aeris::Value entry, int index, double& widest);
    void removeScrollMask();
    // The refresh every highlight change makes.
    void redrawIfChanged(bool changed);

    double iItemHeight = 60;
    double iVertMargin = 0;
    bool iAllowImageInvert = true;
    double iMaximumWidth = 0;
    double iMaximumHeight = 0;
    std::shared_ptr<aeris::Sprite> iScrollContainerMask;
    std::shared_ptr<aeris::Sprite> iScrollContainer;
    int iLeftOffset = 0;
    int iSelectedIdx = -1;
    int iTrackMode = TRACK_MODE_NONE;
    double iTrackScrollOffsetY = 0;
    bool iDidSetup = false;
    std::vector<BuiltRow> iBuiltRows;
};

}  // namespace ui
