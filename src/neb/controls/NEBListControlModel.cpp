/*
 * Reads a column's settings from XML, builds a row's cells from the list's columns, orders rows
 * for sorting and applies presses to check-box and radio cells. The item at index k of a row
 * belongs to the column at index k of the list's columns, and both sorting and radio clearing find
 * cells by that index. Columns, rows and items hold the list weakly, so code here locks the link
 * and copes with a list that is gone.
 */
#include "neb/controls/NEBListControlModel.h"

#include <algorithm>

#include "aeris/core/Conversions.h"
#include "aeris/text/LocaleText.h"
#include "neb/controls/NEBListControl.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

// ---- column ----

void NEBListControlColumn::readXML() {
    NEBObject::readXML();
    const aeris::XML& xml = iXML;
    // An absent attribute leaves the field as it was, so the member defaults hold for whatever the
    // XML omits.
    auto number = [&](const char* name, double& field) {
        if (xml.hasAttribute(name)) field = aeris::toNumber(xml.attribute(name));
    };
    auto text = [&](const char* name, std::string& field) {
        if (xml.hasAttribute(name)) field = xml.attribute(name);
    };
    // A present attribute with other text clears the flag: visible="yes" hides a column that is
    // visible by default.
    auto flag = [&](const char* name, bool& field) {
        if (xml.hasAttribute(name)) field = xml.attribute(name) == "true";
    };
    number("width", iWidth);
    // Runs even without a "width" attribute, so a new column then asks for its default 2000. Later
    // calls of set_width leave this value alone.
    iAskedWidth = iWidth;
    number("minWidth", iMinWidth);
    // A negative rank is raised to 0, so "-2" means the column never gives way.
    if (xml.hasAttribute("givesWay"))
        iGivesWay = std::max(0, aeris::toInt32(aeris::toNumber(xml.attribute("givesWay"))));
    text("type", iType);
    text("hAlign", iHAlign);
    text("vAlign", iVAlign);
    flag("canSort", iCanSort);
    flag("sortDesc", iSortDesc);
    flag("multiLine", iMultiLine);
    flag("canSize", iCanSize);
    flag("canMove", iCanMove);
    flag("scales", iScales);
    flag("visible", iVisible);
    flag("folderColumn", iIsFolderColumn);
    number("imageWidth", iImageWidth);
    // The attribute is a locale key; the field stores the string looked up for it.
    if (xml.hasAttribute("title")) iTitle = NEBLocale::getStringForKey(xml.attribute("title"));
    if (xml.hasAttribute("toolTip")) iToolTipText = NEBLocale::getStringForKey(xml.attribute("toolTip"));
    if (xml.hasAttribute("image")) iImage = NEBImageResource::loadImage(xml.attribute("image"));
    if (xml.hasAttribute("itemClass")) iItemClass = NEBClasses::classForName(xml.attribute("itemClass"));
}

bool NEBListControlColumn::trackItem(const NEBListControlItemPtr&, const aeris::Point&) {
    return iType == TYPE_RADIO || iType == TYPE_CHECKBOX;
}

void NEBListControlColumn::startItemTracking(const NEBListControlItemPtr& item, const aeris::Point&,
                                             const std::shared_ptr<NEBEventMessage>&) {
    auto list = iListControl.lock();
    if (iType == TYPE_CHECKBOX) {
        item->set_controlValue(!item->get_controlValue());
        if (list) list->updateRow(item->get_row());
    } else if (iType == TYPE_RADIO && !item->get_controlValue()) {
        // Clearing must come before setting, because it turns off every lit cell of the column,
        // this one included. A press on a radio cell already on never gets here, so it cannot
        // leave the column with no cell on.
        deselectItems();
        item->set_controlValue(true);
        if (list) list->updateRow(item->get_row());
    }
}

void NEBListControlColumn::currentItemTracking(const NEBListControlItemPtr&, const aeris::Point&, const aeris::Point&,
                                               const aeris::Point&, bool, const std::shared_ptr<NEBEventMessage>&) {}

void NEBListControlColumn::endItemTracking(const NEBListControlItemPtr&, const aeris::Point&, const aeris::Point&,
                                           const aeris::Point&, const std::shared_ptr<NEBEventMessage>&) {}

void NEBListControlColumn::deselectItems(const NEBListControlRowList* rows) {
    auto list = iListControl.lock();
    if (!list) return;
    const std::int32_t k = list->columnIndex(sharedAs<NEBListControlColumn>());
    // Must stay ahead of the casts below, where a negative index would become a huge unsigned one.
    if (k < 0) return;
    const NEBListControlRowList& walk = rows ? *rows : list->get_rowList();
    for (const auto& row : walk) {
        const auto& items = row->get_items();
        if (static_cast<std::size_t>(k) < items.size() && items[static_cast<std::size_t>(k)]->get_controlValue()) {
            items[static_cast<std::size_t>(k)]->set_controlValue(false);
            list->updateRow(row);
        }
        auto sub = row->get_subRows();
        if (row->get_isFolder() && sub && !sub->empty()) {
            // The nested walk gets its own vector, so changes to the folder's sub rows during a
            // redraw cannot upset its iteration. Collapsed folders are walked too.
            const NEBListControlRowList copy = *sub;
            deselectItems(&copy);
        }
    }
}

// ---- item ----

double NEBListControlItem::get_x() const {
    // Read from the column on each call, so moving or resizing a column needs no update of its
    // cells.
    auto column = iColumn.lock();
    return column ? column->get_x() : 0;
}

double NEBListControlItem::get_width() const {
    auto column = iColumn.lock();
    return column ? column->get_width() : 0;
}

double NEBListControlItem::get_height() const {
    auto list = iListControl.lock();
    return list ? list->get_rowHeight() : 0;
}

// The column's sortDesc is not consulted here or in the row comparisons; a caller wanting
// descending order has to apply it.
int NEBListControlItem::compare(const NEBListControlItemPtr& other) {
    auto column = iColumn.lock();
    if (!column) return 0;
    if (const auto& function = column->get_sortFunction()) return function(sharedAs<NEBListControlItem>(), other);
    const std::string& type = column->get_type();
    if (type != NEBListControlColumn::TYPE_TEXT && type != NEBListControlColumn::TYPE_IMAGETEXT) return 0;
    // Case does not separate texts: "ABC" and "abc" both compare as "abc" and give 0, which lets
    // the next sort key decide.
    return aeris::localeCompare(sortText(), other->sortText());
}

const std::string& NEBListControlItem::sortText() {
    // Code that writes iText without set_text must clear this flag as well, or sorting goes on
    // using the old text.
    if (!iSortTextValid) {
        iSortText = aeris::toLocaleLowerCase(iText);
        iSortTextValid = true;
    }
    return iSortText;
}

// ---- row ----

bool NEBListControlRow::contains(const NEBListControlRowPtr& row) {
    // Climbs from the given row through its parents, so the cost is its depth, not the size of
    // this row's subtree. A null row gives false.
    for (auto at = row; at; at = at->get_parentRow()) {
        if (at.get() == this) return true;
    }
    return false;
}

int NEBListControlRow::compareKeys(const NEBListControlRowPtr& a, const NEBListControlRowPtr& b) {
    auto list = a->get_listControl();
    if (list) {
        const auto& columns = list->get_columnList();
        const std::int32_t s = list->get_sortColumnIdx();
        auto keyAt = [&](std::size_t k) -> int {
            // A cell missing from either row counts as equal, leaving the decision to later keys.
            if (k >= a->iItems.size() || k >= b->iItems.size()) return 0;
            return a->iItems[k]->compare(b->iItems[k]);
        };
        if (s >= 0) {
            if (const int result = keyAt(static_cast<std::size_t>(s))) return result;
        }
        const auto& stack = list->get_sortColumnStack();
        // Starts at entry 1 because the sort column is compared above through its index. With a
        // stack of A, B, C, only B and C are tried here.
        for (std::size_t i = 1; i < stack.size(); ++i) {
            if (!stack[i]->get_visible()) continue;
            // Items are found by position, so the stacked column is turned into its index; one no
            // longer in the list is skipped.
            const auto found = std::find(columns.begin(), columns.end(), stack[i]);
            if (found == columns.end()) continue;
            if (const int result = keyAt(static_cast<std::size_t>(found - columns.begin()))) return result;
        }
    }
    return 0;
}

int NEBListControlRow::compareRows(const NEBListControlRowPtr& a, const NEBListControlRowPtr& b) {
    if (const int result = compareKeys(a, b)) return result;
    auto list = a->get_listControl();
    auto parent = a->get_parentRow();
    NEBListControlRowList empty;
    // Siblings come from a's parent, or from the list's top rows when it has none.
    const NEBListControlRowList& stored =
        parent && parent->get_subRows() ? *parent->get_subRows() : (list ? list->get_rowList() : empty);
    for (const auto& row : stored) {
        // Whichever row is met first sorts first: with r1, r2, r3 stored, comparing r3 to r1 gives
        // 1 and r1 to r3 gives -1. A row against itself gives 1. The scan relies on the stored
        // order standing still, so sort a copy, not this list in place.
        if (row == a) return row == b ? 1 : -1;
        if (row == b) return 1;
    }
    return 1;
}

NEBListControlRowPtr NEBListControlRow::createFor(const std::shared_ptr<NEBListControl>& list) {
    NEBListControlRowPtr row;
    const NEBClass* cls = list ? list->get_rowClass() : nullptr;
    // A class that is no row class, or none registered, leaves the plain row in force.
    if (cls && cls->canConstruct() && cls->isSubclassOf(NEBClass::of<NEBListControlRow>())) {
        row = std::dynamic_pointer_cast<NEBListControlRow>(cls->construct(aeris::XML()));
    }
    // Also covers a construct call that yields nothing or an object of another type.
    if (!row) row = NEBObject::create<NEBListControlRow>();
    // The link has to be set before createItems, which makes no items without it.
    row->iListControl = list;
    row->createItems();
    return row;
}

void NEBListControlRow::createItems() {
    // A repeated call discards the old cells with their texts and values; with no list the row
    // ends up empty.
    iItems.clear();
    auto list = iListControl.lock();
    if (!list) return;
    auto self = sharedAs<NEBListControlRow>();
    for (const auto& column : list->get_columnList()) {
        NEBListControlItemPtr item;
        const NEBClass* cls = column->get_itemClass();
        if (cls && cls->canConstruct() && cls->isSubclassOf(NEBClass::of<NEBListControlItem>())) {
            item = std::dynamic_pointer_cast<NEBListControlItem>(cls->construct(aeris::XML()));
        }
        // Every column gets an item, whatever its class yields, since a gap would shift later
        // cells away from their columns.
        if (!item) item = NEBObject::create<NEBListControlItem>();
        item->set_listControl(list);
        // The item's link back is weak while the row owns the item, so the two do not keep each
        // other alive.
        item->set_row(self);
        item->set_column(column);
        iItems.push_back(item);
    }
}

}  // namespace neb
