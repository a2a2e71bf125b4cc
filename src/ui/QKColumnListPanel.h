#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "aeris/display/Rectangle.h"
#include "neb/view/NEBView.h"
#include "ui/QKBasePanelModule.h"

namespace aeris {
class DisplayObject;
class MovieClip;
class Sprite;
}  // namespace aeris

namespace ui {

class QKBaseListPanelView;
class QKColumnListPanelView;

// The list entry both list kinds share: a map with "id", "title", "imageID", "imageObj"
// (null, or a map whose "displayObject" is shown instead of the image), "actionSelector",
// "target", "refObject", "disabled" and, for list panels, "isHtml".
aeris::Value makeListEntry(const std::string& id, const std::string& title, const std::string& imageID,
                           const std::string& actionSelector, const neb::NEBObjectPtr& target,
                           const aeris::Value& refObject, bool disabled);
// What both list views read of an entry: a flag ("disabled", "isHtml"; true only when it
// is the boolean true) and its picture (the display object of "imageObj", else the clip
// of the image resource "imageID"; null for none).
bool listEntryFlag(const aeris::Value& entry, const char* key);
std::shared_ptr<aeris::DisplayObject> listEntryPicture(const aeris::Value& entry);
// The movie clip of an image resource; null without one.
std::shared_ptr<aeris::MovieClip> listArtworkClip(const std::string& id);

// A panel of one entry per row, shown by its view when that is a QKBaseListPanelView.
// Every control message that reaches it (a chosen row's above all) goes on to the
// panel's target with the module under "qkModule".
class QKBaseListPanelModule : public QKBasePanelModule {
public:
    // Appends the entry and hands it back.
    virtual aeris::Value addItem(const std::string& id, const std::string& title, const std::string& imageID,
                                 const std::string& actionSelector, const neb::NEBObjectPtr& target,
                                 const aeris::Value& refObject, bool disabled = false, bool isHtml = false);
    // A new empty list; the view rebuilds its rows before it next draws them.
    virtual void removeAllItems() { iItemList = aeris::Value::array(); }
    const aeris::Value& get_itemList() const { return iItemList; }
    // The view when it is a list panel view, else null.
    virtual std::shared_ptr<QKBaseListPanelView> get_listView() const;
    // Builds the view's rows from the list as it stands.
    void setup() override;
    std::string className() const override { return "QKBaseListPanelModule"; }

protected:
    aeris::Value iItemList = aeris::Value::array();
};

// A panel of image tiles in columns; its view is the one named by the attribute
// "listView". Entries are added before setup, which lays the tiles out.
class QKColumnListPanelModule : public QKBasePanelModule {
public:
    virtual void addItem(const std::string& id, const std::string& title, const std::string& imageID,
                         const std::string& actionSelector, const neb::NEBObjectPtr& target,
                         const aeris::Value& refObject, bool disabled = false);
    // A place holder: no picture, no text, dimmed, never chosen.
    virtual void addPadItem();
    // The tiles on screen stay until the next setupView.
    virtual void removeAllItems() { iItemList = aeris::Value::array(); }
    const aeris::Value& get_itemList() const { return iItemList; }
    std::shared_ptr<QKColumnListPanelView> get_listView() const { return iListView; }

    void setup() override;
    void postCreate() override;
    std::string className() const override { return "QKColumnListPanelModule"; }

protected:
    aeris::Value iItemList = aeris::Value::array();
    std::shared_ptr<QKColumnListPanelView> iListView;
};

// The tiles of a column panel (artwork "columnListItemClip": "subClip" with "title",
// "select", "textBack" and "imageLayer"). Entries go column by column, rows =
// ceil(n / columns); a row is iTitleOffset + iImageHeight high, and every column as
// wide as the widest title (at least iImageWidth), columns 2 * iLeftOffset apart.
//
// The view takes the size of its tiles at setupView (a press is hit-tested against the
// view's own box), no wider and no taller than the window has room for: fewer columns than
// asked when the window is narrow, and whole rows with the rest scrolled by a drag when it
// is short. A finger highlights the tile under it (the vertical scroll offset
// counted; a point below the last row or right of the last column takes that row or
// column, and an index past the end the last entry). Disabled tiles and pads never take
// the highlight, so a finger sliding onto one keeps the tile it had; leaving the view
// clears it, and so does a move of more than DRAG_DISTANCE from where the finger came
// down on the stage (a grid that slides under a still finger is not dragged): a drag
// chooses nothing. The lift is the finger's last move, taken against the tiles as they lie
// then; after a tap it sends the highlighted entry's action selector
// (MODULE_CLICKED_SELECTOR when empty) to the module with the view as sender, on a turn
// of the main loop after the frame that shows the highlight (once for taps that come
// before it); the highlight stays.
class QKColumnListPanelView : public neb::NEBView {
public:
    static constexpr const char* MODULE_CLICKED_SELECTOR = "QKColumnListPanelViewClickedSelector";
    // A damaged layout's count must not size the column list beyond reason.
    static constexpr int MAX_COLUMN_COUNT = 256;
    // How far a finger may wander, in units, and still tap a tile.
    static constexpr double DRAG_DISTANCE = 14;

    QKColumnListPanelView();

    std::shared_ptr<QKColumnListPanelModule> get_module() const { return iModule.lock(); }
    void set_module(const std::shared_ptr<QKColumnListPanelModule>& module) { iModule = module; }
    virtual std::shared_ptr<QKColumnListPanelModule> get_listModule() const { return iModule.lock(); }
    int get_selectedIdx() const { return iSelectedIdx; }
    void set_selectedIdx(int index) { iSelectedIdx = index; }
    // The whole columns, 0 to MAX_COLUMN_COUNT (0 for a count that is no number); a new
    // count shows at the next setupView, which lays out at least one column.
    virtual int get_columnCount() const;
    virtual void set_columnCount(double count) { iColumnCount = count; }
    virtual double get_imageWidth() const { return iImageWidth; }
    virtual void set_imageWidth(double width) { iImageWidth = width; }
    virtual double get_imageHeight() const { return iImageHeight; }
    virtual void set_imageHeight(double height) { iImageHeight = height; }
    virtual double get_titleOffset() const { return iTitleOffset; }
    virtual void set_titleOffset(double offset) { iTitleOffset = offset; }
    double get_itemHeight() const { return iItemHeight; }
    const std::shared_ptr<aeris::Sprite>& scrollContainer() const { return iScrollContainer; }

    // Builds the tiles of the module's entries, lays them out and resizes the superview
    // to fit them.
    virtual void setupView();
    // The entry's place in the view's coordinates, the gaps between columns counted;
    // none past the end.
    virtual std::optional<aeris::Rectangle> getRectForItem(int index) const;
    // Moves the highlight to the tile under a point of the view; true when it moved.
    // Before setupView there are no tiles to hit.
    virtual bool checkMousePosition(const aeris::Point& point);
    std::vector<DrawnItem> drawnItems() const override;
    int drawnItemAt(const aeris::Point& point) const override;
    int pressedItem() const override { return iSelectedIdx; }

    void readXML() override;
    void postCreate() override;
    void initGraphics() override;
    void deleteGraphics() override;
    // Dims disabled entries and marks the selected one; nothing before setupView.
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKColumnListPanelView"; }

protected:
    // Of the layout on screen; 0 before setupView.
    int rows() const;
    // The tile under a point of the view, disabled ones too; -1 outside the view or
    // before there are tiles.
    int tileAt(const aeris::Point& point) const;

    // The rows moved up by `offset` units, kept within the content.
    void scrollTo(double offset);
    // How far a point of the view lies from the press, the view taken as it lies now.
    double travel(const aeris::Point& current) const;

    std::weak_ptr<QKColumnListPanelModule> iModule;
    double iItemHeight = 0;
    double iTitleOffset = 40;
    double iImageWidth = 120;
    double iImageHeight = 80;
    std::shared_ptr<aeris::Sprite> iScrollContainer;
    int iLeftOffset = 8;
    int iSelectedIdx = -1;
    bool iDragged = false;  // the finger down moved past DRAG_DISTANCE
    std::uint64_t iPendingAction = 0;  // the loop's task that sends the tapped tile's action
    aeris::Point iPressOnStage;
    double iColumnCount = 3;
    std::vector<double> iColWidthArray;  // empty until setupView
    // A grid taller than the window shows whole rows and scrolls by a drag.
    double iContentHeight = 0, iGridScroll = 0, iDragScrollStart = 0;
    std::shared_ptr<aeris::Sprite> iScrollMask;
};

}  // namespace ui
