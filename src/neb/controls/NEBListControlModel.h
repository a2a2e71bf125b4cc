#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "neb/core/NEBObject.h"

namespace neb {

class NEBClass;
class NEBEventMessage;
class NEBImage;
class NEBListControl;
class NEBListControlItem;
class NEBListControlRow;

using NEBListControlItemPtr = std::shared_ptr<NEBListControlItem>;
using NEBListControlRowPtr = std::shared_ptr<NEBListControlRow>;
using NEBListControlRowList = std::vector<NEBListControlRowPtr>;

// One column of a list control: place and width, the kind of cell it shows and how,
// whether the header bar may sort, resize or move it, and the class of the items rows
// make for it. Only the text "true" sets a flag attribute; a number attribute that is
// no number stores not-a-number. A check-box or radio column also reacts to presses on
// its cells; a radio column keeps one cell on in the whole tree.
//
// The accessors only store; the list control keeps x and width laid out.
class NEBListControlColumn : public NEBObject {
public:
    static constexpr const char* TYPE_TEXT = "text";
    static constexpr const char* TYPE_IMAGETEXT = "imageText";
    static constexpr const char* TYPE_IMAGE = "image";
    static constexpr const char* TYPE_RADIO = "radio";
    static constexpr const char* TYPE_CHECKBOX = "checkBox";
    static constexpr const char* HALIGN_LEFT = "left";
    static constexpr const char* HALIGN_CENTER = "center";
    static constexpr const char* HALIGN_RIGHT = "right";
    static constexpr const char* VALIGN_TOP = "top";
    static constexpr const char* VALIGN_CENTER = "center";
    static constexpr const char* VALIGN_BOTTOM = "bottom";

    // Negative, zero or positive as the first item sorts before, with or after the second.
    using SortFunction = std::function<int(const NEBListControlItemPtr&, const NEBListControlItemPtr&)>;

    virtual std::shared_ptr<NEBListControl> get_listControl() const { return iListControl.lock(); }
    virtual void set_listControl(const std::shared_ptr<NEBListControl>& list) { iListControl = list; }
    virtual double get_x() const { return iXPos; }
    virtual void set_x(double x) { iXPos = x; }
    virtual double get_width() const { return iWidth; }
    virtual void set_width(double width) { iWidth = width; }
    virtual double get_minWidth() const { return iMinWidth; }
    virtual void set_minWidth(double width) { iMinWidth = width; }
    virtual const std::string& get_type() const { return iType; }
    virtual void set_type(const std::string& type) { iType = type; }
    virtual const std::string& get_hAlign() const { return iHAlign; }
    virtual void set_hAlign(const std::string& align) { iHAlign = align; }
    virtual const std::string& get_vAlign() const { return iVAlign; }
    virtual void set_vAlign(const std::string& align) { iVAlign = align; }
    virtual bool get_canSort() const { return iCanSort; }
    virtual void set_canSort(bool can) { iCanSort = can; }
    virtual bool get_sortDesc() const { return iSortDesc; }
    virtual void set_sortDesc(bool desc) { iSortDesc = desc; }
    virtual const SortFunction& get_sortFunction() const { return iSortFunction; }
    virtual void set_sortFunction(SortFunction function) { iSortFunction = std::move(function); }
    virtual bool get_multiLine() const { return iMultiLine; }
    virtual void set_multiLine(bool multi) { iMultiLine = multi; }
    virtual bool get_canSize() const { return iCanSize; }
    virtual void set_canSize(bool can) { iCanSize = can; }
    virtual bool get_canMove() const { return iCanMove; }
    virtual void set_canMove(bool can) { iCanMove = can; }
    virtual bool get_scales() const { return iScales; }
    virtual void set_scales(bool scales) { iScales = scales; }
    virtual bool get_visible() const { return iVisible; }
    virtual void set_visible(bool visible) { iVisible = visible; }
    // The width the XML asked for ("width"): what a scaling column keeps before the columns
    // that give way are left out.
    double get_askedWidth() const { return iAskedWidth; }
    // When the list is too narrow for its scaling columns to have their asked width, the
    // columns with a "givesWay" rank leave, rank 1 first (0: never); the list brings them
    // back once it is wide enough again. `hiddenForWidth` marks one the list left out.
    int get_givesWay() const { return iGivesWay; }
    void set_givesWay(int rank) { iGivesWay = rank; }
    bool get_hiddenForWidth() const { return iHiddenForWidth; }
    void set_hiddenForWidth(bool hidden) { iHiddenForWidth = hidden; }
    virtual bool get_folderColumn() const { return iIsFolderColumn; }
    virtual void set_folderColumn(bool folder) { iIsFolderColumn = folder; }
    virtual double get_imageWidth() const { return iImageWidth; }
    virtual void set_imageWidth(double width) { iImageWidth = width; }
    virtual const std::string& get_title() const { return iTitle; }
    virtual void set_title(const std::string& title) { iTitle = title; }
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    virtual void set_image(const std::shared_ptr<NEBImage>& image) { iImage = image; }
    // Null stands for NEBListControlItem.
    virtual const NEBClass* get_itemClass() const { return iItemClass; }
    virtual void set_itemClass(const NEBClass* cls) { iItemClass = cls; }
    virtual const std::string& get_toolTipText() const { return iToolTipText; }
    virtual void set_toolTipText(const std::string& text) { iToolTipText = text; }
    virtual Value get_themeData() const { return iThemeData; }
    virtual void set_themeData(const Value& data) { iThemeData = data; }

    // Turns this column's cells off in the rows and the sub rows of their folders (all
    // rows when null), redrawing each changed row.
    virtual void deselectItems(const NEBListControlRowList* rows = nullptr);
    // True for check-box and radio columns: a press on their cells is theirs.
    virtual bool trackItem(const NEBListControlItemPtr& item, const aeris::Point& point);
    // A check box toggles; a radio cell that is off switches the column over to it.
    virtual void startItemTracking(const NEBListControlItemPtr& item, const aeris::Point& point,
                                   const std::shared_ptr<NEBEventMessage>& message);
    virtual void currentItemTracking(const NEBListControlItemPtr& item, const aeris::Point& startPoint,
                                     const aeris::Point& currentPoint, const aeris::Point& lastPoint, bool moved,
                                     const std::shared_ptr<NEBEventMessage>& message);
    virtual void endItemTracking(const NEBListControlItemPtr& item, const aeris::Point& startPoint,
                                 const aeris::Point& currentPoint, const aeris::Point& lastPoint,
                                 const std::shared_ptr<NEBEventMessage>& message);

    void readXML() override;

    std::string className() const override { return "NEBListControlColumn"; }

protected:
    std::weak_ptr<NEBListControl> iListControl;
    double iXPos = std::numeric_limits<double>::quiet_NaN();
    double iWidth = 2000;
    double iMinWidth = 0;
    std::string iType = TYPE_TEXT;
    std::string iHAlign = HALIGN_LEFT;
    std::string iVAlign = VALIGN_CENTER;
    bool iCanSort = false;
    bool iSortDesc = false;
    SortFunction iSortFunction;
    bool iMultiLine = false;
    bool iCanSize = false;
    bool iCanMove = false;
    bool iScales = false;
    bool iVisible = true;
    double iAskedWidth = 2000;
    int iGivesWay = 0;
    bool iHiddenForWidth = false;
    bool iIsFolderColumn = false;
    double iImageWidth = 20;
    const NEBClass* iItemClass = nullptr;
    std::string iTitle;
    std::shared_ptr<NEBImage> iImage;
    Value iThemeData;
    std::string iToolTipText;
};

using NEBListControlColumnPtr = std::shared_ptr<NEBListControlColumn>;

// One cell: text, image, the state of a check-box or radio cell and a reference. x and
// width are its column's, height the list's row height.
class NEBListControlItem : public NEBObject {
public:
    virtual std::shared_ptr<NEBListControl> get_listControl() const { return iListControl.lock(); }
    virtual void set_listControl(const std::shared_ptr<NEBListControl>& list) { iListControl = list; }
    virtual NEBListControlRowPtr get_row() const { return iRow.lock(); }
    virtual void set_row(const NEBListControlRowPtr& row) { iRow = row; }
    virtual NEBListControlColumnPtr get_column() const { return iColumn.lock(); }
    virtual void set_column(const NEBListControlColumnPtr& column) { iColumn = column; }
    virtual const std::string& get_text() const { return iText; }
    virtual void set_text(const std::string& text) {
        iText = text;
        iSortTextValid = false;
    }
    virtual std::shared_ptr<NEBImage> get_image() const { return iImage; }
    virtual void set_image(const std::shared_ptr<NEBImage>& image) { iImage = image; }
    virtual bool get_controlValue() const { return iControlValue; }
    virtual void set_controlValue(bool value) { iControlValue = value; }
    virtual bool get_controlHilited() const { return iControlHilited; }
    virtual void set_controlHilited(bool hilited) { iControlHilited = hilited; }
    virtual Value get_refObject() const { return iRefObject; }
    virtual void set_refObject(const Value& object) { iRefObject = object; }
    virtual double get_x() const;
    virtual double get_width() const;
    virtual double get_height() const;

    // The column's sort function when it has one; else text columns compare their texts
    // lower-cased by the locale, in the locale's order, and other columns answer 0.
    virtual int compare(const NEBListControlItemPtr& other);

    std::string className() const override { return "NEBListControlItem"; }

protected:
    // The text lower-cased by the locale, kept until the text changes: a sort compares
    // each item many times.
    const std::string& sortText();

    std::weak_ptr<NEBListControl> iListControl;
    std::weak_ptr<NEBListControlRow> iRow;
    std::weak_ptr<NEBListControlColumn> iColumn;
    std::string iText;
    std::shared_ptr<NEBImage> iImage;
    bool iControlValue = false;
    bool iControlHilited = false;
    Value iRefObject;
    std::string iSortText;
    bool iSortTextValid = false;
};

// One row: an item per column of the list (made when the row is, in columnList order),
// its place in the tree and its flags. The list control sets the links, y, depth,
// selection and folding; a row never changes them itself.
class NEBListControlRow : public NEBObject {
public:
    virtual std::shared_ptr<NEBListControl> get_listControl() const { return iListControl.lock(); }
    virtual void set_listControl(const std::shared_ptr<NEBListControl>& list) { iListControl = list; }
    virtual const std::vector<NEBListControlItemPtr>& get_items() const { return iItems; }
    virtual void set_items(const std::vector<NEBListControlItemPtr>& items) { iItems = items; }
    virtual double get_y() const { return iYPos; }
    virtual void set_y(double y) { iYPos = y; }
    virtual std::int32_t get_depthLevel() const { return iDepthLevel; }
    virtual void set_depthLevel(std::int32_t depth) { iDepthLevel = depth; }
    virtual NEBListControlRowPtr get_parentRow() const { return iParentRow.lock(); }
    virtual void set_parentRow(const NEBListControlRowPtr& parent) { iParentRow = parent; }
    // Null until a child is added.
    virtual std::shared_ptr<NEBListControlRowList> get_subRows() const { return iSubRows; }
    virtual void set_subRows(const std::shared_ptr<NEBListControlRowList>& rows) { iSubRows = rows; }
    virtual bool get_selected() const { return iSelected; }
    virtual void set_selected(bool selected) { iSelected = selected; }
    virtual bool get_isFolder() const { return iIsFolder; }
    virtual void set_isFolder(bool folder) { iIsFolder = folder; }
    virtual bool get_collapsed() const { return iCollapsed; }
    virtual void set_collapsed(bool collapsed) { iCollapsed = collapsed; }
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }
    virtual Value get_refObject() const { return iRefObject; }
    virtual void set_refObject(const Value& object) { iRefObject = object; }

    // True for the row itself and every row below it.
    virtual bool contains(const NEBListControlRowPtr& row);

    // The list's order: the sort column, then the visible secondary keys of the sort
    // stack, then the stored order. Never 0, so a sort keeps equal rows in place.
    static int compareRows(const NEBListControlRowPtr& a, const NEBListControlRowPtr& b);
    // The same without the stored order: 0 when every key is equal.
    static int compareKeys(const NEBListControlRowPtr& a, const NEBListControlRowPtr& b);

    // A row of the list, with one item per column of it; without a list, no items.
    static NEBListControlRowPtr createFor(const std::shared_ptr<NEBListControl>& list);
    // Makes the items for the row's list (the row made by a registered class).
    void createItems();

    std::string className() const override { return "NEBListControlRow"; }

protected:
    std::weak_ptr<NEBListControl> iListControl;
    std::vector<NEBListControlItemPtr> iItems;
    double iYPos = 0;
    std::int32_t iDepthLevel = 0;
    std::weak_ptr<NEBListControlRow> iParentRow;
    std::shared_ptr<NEBListControlRowList> iSubRows;
    bool iIsFolder = false;
    bool iCollapsed = true;
    bool iEnabled = true;
    bool iSelected = false;
    Value iRefObject;
};

}  // namespace neb
