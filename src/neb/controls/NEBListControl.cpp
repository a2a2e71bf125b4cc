/*
 * Holds the list's model side: reading columns, laying them out, flattening the row tree,
 * selecting, sorting, folding and reporting. readXML builds the columns, and postCreate then fills
 * the sort stack, lays the columns out and connects the header bar. calculateRows turns the
 * unfolded part of the tree into iVisibleRowList, on which row positions depend; sorting and
 * folding rerun it before they refresh the display rows and the scroll range. A selection lives
 * both in iSelection and in the selected flag of its rows, so the two must change together.
 */
#include "neb/controls/NEBListControl.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "aeris/core/Conversions.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "neb/controls/NEBListControlBar.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"

namespace neb {

// The live theme is asked for on each call, so callers get the current one and never null.
std::shared_ptr<NEBListControlTheme> NEBListControl::theme() const {
    if (auto live = NEBListControlTheme::get_instance()) return live;
    // The bare interface draws nothing and answers the neutral metrics.
    static const auto bare = std::make_shared<NEBListControlTheme>();
    return bare;
}

void NEBListControl::construct(const aeris::XML& xml) {
    auto metrics = theme();
    // Set before the base class constructs, so a row height or depth offset stored during that
    // call is not overwritten by the theme's.
    iRowHeight = metrics->getRowHeight();
    iDepthOffset = metrics->getDepthOffset();
    NEBControl::construct(xml);
    iHasMask = true;
    updateMask();
    iCanHaveFocus = true;
    iColumnTypeSearchIndex = -1;
    iTypedChars.clear();
    iTimer = std::make_shared<aeris::Timer>(TYPE_AHEAD_MS, 1);
    iTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<NEBListControl>(), &NEBListControl::handleTimer);
}

void NEBListControl::readXML() {
    NEBControl::readXML();
    const aeris::XML& xml = iXML;
    if (xml.hasAttribute("rowClass")) iRowClass = NEBClasses::classForName(xml.attribute("rowClass"));
    if (xml.hasAttribute("rowHeight")) iRowHeight = aeris::toNumber(xml.attribute("rowHeight"));
    if (xml.hasAttribute("depthOffset")) iDepthOffset = aeris::toNumber(xml.attribute("depthOffset"));
    if (xml.hasAttribute("sortColumn")) {
        const double index = aeris::toNumber(xml.attribute("sortColumn"));
        // A value that reads as NaN becomes column 0 rather than -1, so postCreate does not pick a
        // sort column itself.
        iSortColumnIdx = std::isnan(index) ? 0 : aeris::toInt32(index);
    }
    if (xml.hasAttribute("multiSel")) iMultiSel = xml.attribute("multiSel") == "true";
    const NEBClass* columnClass = NEBClass::of<NEBListControlColumn>();
    auto self = sharedAs<NEBListControl>();
    for (const aeris::XML& child : xml.elements()) {
        if (!NEBClasses::xmlNameIsClass(child.localName(), columnClass)) continue;
        auto column = std::dynamic_pointer_cast<NEBListControlColumn>(NEBCoreUtils::createObjectFromXML(child));
        if (!column) continue;
        column->set_listControl(self);
        iColumnList.push_back(column);
        // Keeps the visible columns in the order of iColumnList, which fitColumnsTo relies on when
        // it puts a column back.
        if (column->get_visible()) iVisibleColumnList.push_back(column);
    }
    // Without column elements the list gets one default column, so there is at least one after
    // reading.
    if (iColumnList.empty()) {
        auto column = NEBObject::create<NEBListControlColumn>();
        column->set_listControl(self);
        iColumnList.push_back(column);
        iVisibleColumnList.push_back(column);
    }
}

void NEBListControl::postCreate() {
    NEBControl::postCreate();
    for (std::size_t i = 0; i < iColumnList.size(); ++i) {
        const auto& column = iColumnList[i];
        if (!column->get_canSort()) continue;
        // Only an unset index is filled in, by the first sortable column. With A not sortable and
        // B and C sortable, no "sortColumn" gives index 1 and the stack B, C; "sortColumn" 2 keeps
        // index 2 with the same stack.
        if (iSortColumnIdx == -1) {
            iSortColumnIdx = static_cast<std::int32_t>(i);
            iSortColumnStack.insert(iSortColumnStack.begin(), column);
        } else {
            iSortColumnStack.push_back(column);
        }
    }
    // The columns need their positions and widths before the header bar builds its column infos
    // from the list.
    calculateColumns(-1);
    iListControlBar = std::dynamic_pointer_cast<NEBListControlBar>(
        NEBCoreUtils::getObjectForID(iXML.isNull() ? std::string() : iXML.attribute("listBar")));
    if (iListControlBar) {
        iListControlBar->set_listControl(sharedAs<NEBListControl>());
        iListControlBar->createColumnInfos();
    }
    // One line step of the scroll bar is one row; a later set_rowHeight only stores and does not
    // reach the bar.
    if (auto bar = std::dynamic_pointer_cast<NEBScrollBar>(iVScrollBar)) bar->set_lineSize(iRowHeight);
}

// The -1 for a column not in the list is also the value iSortColumnIdx has when nothing is sorted.
std::int32_t NEBListControl::columnIndex(const NEBListControlColumnPtr& column) const {
    const auto found = std::find(iColumnList.begin(), iColumnList.end(), column);
    return found == iColumnList.end() ? -1 : static_cast<std::int32_t>(found - iColumnList.begin());
}

// A row below a folded one is not in the flattened list and gives -1.
std::int32_t NEBListControl::visibleIndex(const NEBListControlRowPtr& row) const {
    const auto found = std::find(iVisibleRowList.begin(), iVisibleRowList.end(), row);
    return found == iVisibleRowList.end() ? -1 : static_cast<std::int32_t>(found - iVisibleRowList.begin());
}

// ---- columns ----

void NEBListControl::fitColumnsTo(double width) {
    // Back in their places among the visible columns, then out again in rank order while
    // the scaling columns would be narrower than they asked.
    for (std::size_t i = 0; i < iColumnList.size(); ++i) {
        const auto& column = iColumnList[i];
        // Only columns taken out here for lack of width come back; those hidden for another reason
        // stay hidden.
        if (!column->get_hiddenForWidth()) continue;
        column->set_hiddenForWidth(false);
        column->set_visible(true);
        auto at = iVisibleColumnList.end();
        // The place is before the next column of iColumnList that is visible now, or the end. With
        // A, B, C, D and only A and D visible, B goes before D, then C goes before D, which
        // restores the order.
        for (std::size_t k = i + 1; k < iColumnList.size() && at == iVisibleColumnList.end(); ++k)
            at = std::find(iVisibleColumnList.begin(), iVisibleColumnList.end(), iColumnList[k]);
        iVisibleColumnList.insert(at, column);
    }
    double fixed = 0, asked = 0;
    ColumnList ranked;
    for (const auto& column : iVisibleColumnList) {
        if (column->get_scales()) {
            // Counts what a scaling column asked for, not its current width, which
            // calculateColumns overwrites with the share.
            asked += std::max(column->get_askedWidth(), column->get_minWidth());
            continue;
        }
        fixed += column->get_width();
        if (column->get_givesWay() > 0) ranked.push_back(column);
    }
    // With no width asked for by scaling columns nothing has to give way, and the columns put back
    // above stay.
    if (asked == 0) return;
    // The lowest rank leaves first, and equal ranks leave from left to right because the sort is
    // stable.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a->get_givesWay() < b->get_givesWay(); });
    for (const auto& column : ranked) {
        // For width 300, fixed columns of 100, 80 (rank 1) and 60 (rank 2) and 120 asked, 60 is
        // left, so the 80 goes; then 140 is left and the 60 stays. When the ranked columns run out
        // the loop simply ends.
        if (width - fixed >= asked) break;
        column->set_visible(false);
        column->set_hiddenForWidth(true);
        fixed -= column->get_width();
        iVisibleColumnList.erase(std::find(iVisibleColumnList.begin(), iVisibleColumnList.end(), column));
    }
}

void NEBListControl::calculateColumns(double width) {
    if (width == -1) width = iWidth;
    fitColumnsTo(width);
    double sum = 0;
    int count = 0;
    for (const auto& column : iVisibleColumnList) {
        sum += column->get_width();
        if (column->get_scales()) ++count;
    }
    double x = 0;
    for (const auto& column : iVisibleColumnList) {
        column->set_x(x);
        if (column->get_scales()) {
            // The spare width is split evenly and may be negative. For width 400, a fixed 100 and
            // scaling 120 and 80, the spare 100 gives 170 and 130. Where minWidth wins, the
            // columns together can exceed the width. The count is not zero here, since this column
            // was counted.
            const double share = column->get_width() + (width - sum) / count;
            column->set_width(std::max(share, column->get_minWidth()));
        }
        x += column->get_width();
    }
    if (iListControlBar) iListControlBar->refreshGraphics(REFRESH_ALL);
}

// ---- rows ----

NEBListControlRowPtr NEBListControl::insertRow(std::size_t index, const NEBListControlRowPtr& parent) {
    auto row = NEBListControlRow::createFor(sharedAs<NEBListControl>());
    NEBListControlRowList* list = &iRowList;
    if (parent) {
        if (!parent->get_subRows()) parent->set_subRows(std::make_shared<NEBListControlRowList>());
        row->set_parentRow(parent);
        list = parent->get_subRows().get();
    }
    // Changes only the stored list; the row shows up after the next calculateRows.
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min(index, list->size())), row);
    return row;
}

NEBListControlRowPtr NEBListControl::addRow(const NEBListControlRowPtr& parent) {
    // A parent without a list yields the top-level size here, which insertRow clamps to 0, the end
    // of the list it creates.
    const std::size_t end = parent && parent->get_subRows() ? parent->get_subRows()->size() : iRowList.size();
    return insertRow(parent ? end : iRowList.size(), parent);
}

void NEBListControl::addExistingRow(const NEBListControlRowPtr& row, const NEBListControlRowPtr& parent) {
    // The row is not removed from a list that already holds it; callers do that first, or
    // calculateRows lists it twice.
    row->set_subRows(nullptr);
    row->set_listControl(sharedAs<NEBListControl>());
    if (parent) {
        if (!parent->get_subRows()) parent->set_subRows(std::make_shared<NEBListControlRowList>());
        row->set_parentRow(parent);
        parent->get_subRows()->push_back(row);
    } else {
        row->set_parentRow(nullptr);
        iRowList.push_back(row);
    }
}

void NEBListControl::calculateRows(const NEBListControlRowList* rows, double y, std::int32_t depth) {
    const bool outer = rows == nullptr;
    if (outer) {
        iVisibleRowList.clear();
        rows = &iRowList;
        iMaxDepth = 0;
    }
    // Counts only levels that are unfolded, which is why collapseRow can compare it before and
    // after.
    iMaxDepth = std::max(iMaxDepth, depth);
    NEBListControlRowList sorted;
    // Without a valid sort column the level keeps its stored order.
    if (iSortColumnIdx != -1 && static_cast<std::size_t>(iSortColumnIdx) < iColumnList.size()) {
        sorted = *rows;
        // The stored order breaks ties; read once here rather than searched per comparison.
        std::unordered_map<const NEBListControlRow*, std::size_t> stored;
        for (std::size_t i = 0; i < rows->size(); ++i) stored.emplace((*rows)[i].get(), i);
        const int direction = iColumnList[static_cast<std::size_t>(iSortColumnIdx)]->get_sortDesc() ? -1 : 1;
        std::sort(sorted.begin(), sorted.end(), [&](const NEBListControlRowPtr& a, const NEBListControlRowPtr& b) {
            int result = NEBListControlRow::compareKeys(a, b);
            // The direction also applies to ties: descending, equal rows stored at 2 and 5 come
            // out as 5, then 2.
            if (result == 0) result = stored[a.get()] < stored[b.get()] ? -1 : 1;
            // std::sort may compare an element with itself. The tie rule gives 1 for that, which
            // descending would turn into "less" and break the strict ordering the sort requires,
            // hence the test for a != b.
            return a != b && result * direction < 0;
        });
        rows = &sorted;
    }
    for (const auto& row : *rows) {
        row->set_y(y);
        row->set_depthLevel(depth);
        iVisibleRowList.push_back(row);
        y += iRowHeight;
        auto sub = row->get_subRows();
        if (row->get_isFolder() && !row->get_collapsed() && sub && !sub->empty()) {
            const std::size_t before = iVisibleRowList.size();
            calculateRows(sub.get(), y, depth + 1);
            // The recursive call has its own y, so the height it used is worked out from the rows
            // it added. A folder at 0 with three rows of height 19 puts them at 19, 38 and 57, and
            // the next row at 76.
            y += static_cast<double>(iVisibleRowList.size() - before) * iRowHeight;
        }
    }
    // Only the outermost call has the whole tree behind it, so the selection is checked there
    // once.
    if (outer) dropRowsLeftModel();
}

void NEBListControl::dropRowsLeftModel() {
    if (iSelection.empty()) return;
    std::unordered_set<const NEBListControlRow*> inModel;
    // Walks the stored tree, not the visible rows, so a selected row that is merely folded away
    // counts as present.
    std::vector<const NEBListControlRowList*> pending{&iRowList};
    while (!pending.empty()) {
        const NEBListControlRowList* list = pending.back();
        pending.pop_back();
        for (const auto& row : *list) {
            inModel.insert(row.get());
            if (auto sub = row->get_subRows()) pending.push_back(sub.get());
        }
    }
    const auto gone = std::remove_if(iSelection.begin(), iSelection.end(), [&](const NEBListControlRowPtr& row) {
        if (inModel.count(row.get())) return false;
        // Clearing the flag inside the test works because remove_if applies it exactly once to
        // each row.
        row->set_selected(false);
        return true;
    });
    if (gone == iSelection.end()) return;
    iSelection.erase(gone, iSelection.end());
    // Sent after iSelection is consistent again, but before the caller of calculateRows has
    // refreshed the display rows.
    sendListMessage(SELECTOR_SELCHANGED);
}

// ---- selection ----

void NEBListControl::selectRow(const NEBListControlRowPtr& row, bool select) {
    if (select) {
        if (row->get_enabled()) {
            row->set_selected(true);
            // The search keeps a row from entering the selection twice when it is selected again.
            // No message goes out from here; reporting is up to the caller.
            if (std::find(iSelection.begin(), iSelection.end(), row) == iSelection.end()) iSelection.push_back(row);
        }
    } else {
        row->set_selected(false);
        const auto found = std::find(iSelection.begin(), iSelection.end(), row);
        if (found != iSelection.end()) iSelection.erase(found);
    }
    updateRow(row);
}

bool NEBListControl::clearSelection(const NEBListControlRowPtr& row) {
    if (!row) {
        // The list is emptied before the rows are redrawn, so updateRow already runs against an
        // empty selection.
        const NEBListControlRowList old = std::move(iSelection);
        iSelection.clear();
        for (const auto& selected : old) {
            selected->set_selected(false);
            updateRow(selected);
        }
        return !old.empty();
    }
    bool any = false;
    // A copy, because selectRow erases from iSelection during the loop.
    const NEBListControlRowList current = iSelection;
    for (const auto& selected : current) {
        // The row itself keeps its selection; only rows below it lose theirs.
        if (selected == row || !row->contains(selected)) continue;
        selectRow(selected, false);
        any = true;
    }
    return any;
}

// ---- sorting and folding ----

bool NEBListControl::setSortColumn(const NEBListControlColumnPtr& column) {
    const std::int32_t k = columnIndex(column);
    if (k == iSortColumnIdx) return false;
    iSortColumnIdx = k;
    const auto found = std::find(iSortColumnStack.begin(), iSortColumnStack.end(), column);
    if (found != iSortColumnStack.end()) iSortColumnStack.erase(found);
    // The chosen column moves to the front and the others keep their order as tie breakers: B, C,
    // D becomes D, B, C when D is chosen.
    iSortColumnStack.insert(iSortColumnStack.begin(), column);
    calculateRows();
    updateDisplayRowList();
    updateScroll();
    if (iListControlBar) iListControlBar->refreshGraphics(REFRESH_ALL);
    return true;
}

void NEBListControl::collapseRow(const NEBListControlRowPtr& row, bool collapse) {
    if (row->get_collapsed() == collapse) return;
    const std::int32_t oldDepth = iMaxDepth;
    // The rows below are deselected and reported before the fold, while the row is still open.
    if (collapse && clearSelection(row)) sendListMessage(SELECTOR_SELCHANGED);
    row->set_collapsed(collapse);
    calculateRows();
    if (iMaxDepth != oldDepth) {
        // Negative when the deepest open level disappears. With a depth offset of 20 and the depth
        // going from 2 to 1, a folder column of width 200 and minimum 60 becomes 180 and 40.
        // calculateColumns must follow, as it shares out the changed widths.
        const double delta = (iMaxDepth - oldDepth) * iDepthOffset;
        for (const auto& column : iColumnList) {
            if (!column->get_folderColumn()) continue;
            column->set_width(column->get_width() + delta);
            column->set_minWidth(column->get_minWidth() + delta);
        }
    }
    calculateColumns(-1);
    updateDisplayRowList();
    updateScroll();
}

// ---- messages ----

void NEBListControl::sendListMessage(const std::string& selector) {
    // Overwrites the control's stored selector, because internalSendMessage takes none as an
    // argument.
    iSelector = selector;
    internalSendMessage(false, NEBControlMessage::STATE_NONE);
}

void NEBListControl::setupMessage(const ControlMessagePtr& message) { message->get_data().set("value", Value(1)); }

void NEBListControl::sendRowMessage(const std::string& selector, const Value& data) {
    if (!iTarget) return;
    // The local pointer keeps the target alive through the call, even if its handler makes this
    // control let go of it.
    NEBObjectPtr target = iTarget;
    // Built here rather than through internalSendMessage, so setupMessage is not called and
    // iSelector keeps its value; the caller's entries are copied in key by key.
    auto message =
        std::make_shared<NEBControlMessage>(selector, sharedAs<NEBObject>(), false, NEBControlMessage::STATE_NONE);
    Value messageData = message->get_data();
    for (const auto& key : data.keys()) messageData.set(key, data.get(key));
    target->takeMessage(message);
}

}  // namespace neb
