/*
 * Turns an anchor name into a point of the content view, a direction code and the target's size.
 * getPositionForName looks the name up in a table that setupIDMap reads from XML once, finds the
 * target view with the help of the callbacks in QKTutorialHost, and converts its point to content
 * coordinates. getOctant then sorts the target into a 3 x 3 grid of the content view and moves the
 * point to an edge or corner of the target. A failed lookup ends as POS_ERROR at the content's
 * centre.
 */
#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/XMLList.h"
#include "aeris/display/DisplayObject.h"
#include "editor/app/QKModel.h"
#include "neb/resource/NEBXMLResource.h"
#include "tutorial/QKTutorial.h"
#include "tutorial/QKTutorialHost.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKControlBarView.h"

namespace tutorial {

QKTutorialHost& QKTutorialHost::hooks() {
    static QKTutorialHost host;
    return host;
}

namespace {

struct Target {
    neb::NEBViewPtr view;
    aeris::Point size{0, 0};
};

// Goes through global coordinates, so the two views need no common parent. Neither view may be
// null.
aeris::Point toContent(const neb::NEBViewPtr& from, const aeris::Point& point, const neb::NEBViewPtr& content) {
    aeris::Point global = from->get_displayObject()->localToGlobal(point);
    return content->get_displayObject()->globalToLocal(global);
}

neb::NEBViewPtr findView(const neb::NEBViewPtr& content, const std::string& id) {
    return std::dynamic_pointer_cast<neb::NEBView>(content->findViewByID(id));
}

bool fixedPoint(QKTipPosition& record, const std::string& name, double W, double H) {
    struct Point { const char* name; double x, y; int type; };
    // The points are floored to whole units: with W = 1001 and H = 601, "left" is (250, 300) and
    // "bottom" is (500, 450).
    const Point points[] = {
        {"left", std::floor(W / 4), std::floor(H / 2), QKTutorial::POS_LEFT},
        {"top", std::floor(W / 2), std::floor(H / 4), QKTutorial::POS_TOP},
        {"right", std::floor(3 * W / 4), std::floor(H / 2), QKTutorial::POS_RIGHT},
        {"bottom", std::floor(W / 2), std::floor(3 * H / 4), QKTutorial::POS_BOTTOM},
        {"center", std::floor(W / 2), std::floor(H / 2), QKTutorial::POS_CENTER},
    };
    for (const Point& p : points) {
        if (name != p.name) continue;
        record.position = {p.x, p.y};
        record.type = p.type;
    }
    return true;
}

// The current layer's row of the layers panel, as a point of the content view; false
// without a document, a panel or a row.
bool currentLayer(QKTipPosition& record, const neb::NEBViewPtr& content) {
    const auto& hook = QKTutorialHost::hooks().currentLayerRow;
    // With no callback installed this makes an empty pair, whose null view takes the same exit as
    // a callback that found no row.
    const auto [view, anchor] = hook ? hook() : std::pair<neb::NEBViewPtr, aeris::Point>{};
    if (!view) return false;
    record.tipType = QKTutorial::TIP_TYPE_CURRENT_LAYER;
    record.type = QKTutorial::POS_OCTANT_TO_W;
    record.position = toContent(view, anchor, content);
    return true;
}

const aeris::ClassState::Entry kQKTutorialState(&QKTutorial::resetForTesting);

}  // namespace

void QKTutorial::setupIDMap() {
    if (cIDMapRead) return;
    // Set before the read, so a missing resource is not tried again: the tables stay empty and
    // every name but "None" then ends as POS_ERROR.
    cIDMapRead = true;
    const aeris::XML map = neb::NEBXMLResource::getXML("tutorialidmap");
    if (map.isNull()) return;
    for (const aeris::XML& element : map.elements()) {
        QKTutorialIDEntry entry;
        entry.type = element.attributeIfPresent("type").value_or("");
        entry.objectID = element.attributeIfPresent("objectid").value_or("");
        entry.name = element.attributeIfPresent("nameid").value_or("");
        auto index = element.attributeIfPresent("index");
        entry.index = index ? aeris::parseInt(*index) : 0;
        cIDMap.push_back(entry);
        // For a repeated nameid the last element wins here, while cIDMap keeps them all in file
        // order.
        cIDHash[entry.name] = entry;
    }
}

// Does not load the table itself, so setupIDMap must have run. The pointer leads into cIDHash and
// is good only until resetForTesting clears it.
const QKTutorialIDEntry* QKTutorial::getInfoForName(const std::string& name) {
    auto found = cIDHash.find(name);
    return found == cIDHash.end() ? nullptr : &found->second;
}

// The flag and both tables go together: with just the flag cleared, the next setupIDMap would
// append every entry to cIDMap a second time.
void QKTutorial::resetForTesting() {
    cIDMapRead = false;
    cIDMap.clear();
    cIDHash.clear();
}

// Each branch sets target.view, sets keep or leaves both unset, and the block at the end turns
// that into the final point. An entry type that matches no branch keeps POS_OCTANT_TO_W and gets
// the centre.
QKTipPosition QKTutorial::getPositionForName(const std::string& name) {
    setupIDMap();
    QKTipPosition record;
    record.type = POS_OCTANT_TO_W;
    auto content = QKTutorialHost::hooks().contentView ? QKTutorialHost::hooks().contentView() : nullptr;
    const double W = content ? content->get_width() : 0;
    const double H = content ? content->get_height() : 0;
    const QKTutorialIDEntry* entry = name == "None" ? nullptr : getInfoForName(name);
    Target target;
    bool keep = false;  // a fixed point or a layer row: the record stands as it is
    if (name == "None") {
        record.type = POS_CENTER;
    } else if (!entry || !content) {
        record.type = POS_ERROR;
    } else if (entry->type == TIP_TYPE_POSITION) {
        record.tipType = TIP_TYPE_POSITION;
        record.posInfo = entry->objectID;
        keep = fixedPoint(record, entry->objectID, W, H);
    } else if (entry->type == TIP_TYPE_VIEW) {
        record.tipType = TIP_TYPE_VIEW;
        target.view = findView(content, entry->objectID);
        if (!target.view) record.type = POS_ERROR;
    } else if (entry->type == TIP_TYPE_TOOL) {
        const bool open = QKTutorialHost::hooks().model && QKTutorialHost::hooks().model();
        if (open) {
            record.tipType = TIP_TYPE_TOOL;
            record.toolID = entry->objectID;
            target.view = findView(content, "toolWheel");
        }
        if (!target.view) record.type = POS_ERROR;
    } else if (entry->type == TIP_TYPE_CURRENT_LAYER) {
        keep = currentLayer(record, content);
        if (!keep) record.type = POS_ERROR;
    } else if (entry->type == TIP_TYPE_LIST) {
        record.tipType = TIP_TYPE_LIST;
        record.idx = entry->index;
        // A row offset in the list's own coordinates, so it has to be added before toContent
        // converts the point: index 3 adds 150.
        record.position.y += entry->index * 50;
        auto list = std::dynamic_pointer_cast<ui::QKBaseListPanelView>(findView(content, "baseListPanelView"));
        auto module = list ? list->get_listModule() : nullptr;
        if (module && module->get_refID() == entry->objectID) target.view = list;
        if (!target.view) record.type = POS_ERROR;
    } else if (entry->type == TIP_TYPE_CTRL_BAR) {
        record.tipType = TIP_TYPE_CTRL_BAR;
        auto bar = std::dynamic_pointer_cast<ui::QKControlBarView>(findView(content, entry->objectID));
        if (bar) {
            const auto& items = bar->get_contolItemList();
            const auto at = static_cast<long>(entry->index);
            // An index outside the list becomes a null item instead of an out-of-range read.
            ui::QKControlBarItemPtr item = at >= 0 && at < static_cast<long>(items.size()) ? items[at] : nullptr;
            record.position = bar->getItemPosition(item);
            target.view = bar;
            // The size of one item, set here because the shared code below sizes just views, tools
            // and list rows.
            target.size = {bar->get_itemWidth(), bar->get_height()};
        } else {
            record.type = POS_ERROR;
        }
    } else if (entry->type == TIP_TYPE_GRID) {
        // No grid panel is built: no cell can be found.
        record.tipType = TIP_TYPE_GRID;
        record.idx = entry->index;
        record.type = POS_ERROR;
    }
    if (target.view) {
        if (entry->type == TIP_TYPE_VIEW || entry->type == TIP_TYPE_TOOL || entry->type == TIP_TYPE_LIST)
            target.size = {target.view->get_width(), entry->type == TIP_TYPE_LIST ? 50 : target.view->get_height()};
        record.position = toContent(target.view, record.position, content);
        // Runs after the conversion, because getOctant compares the point with W and H, which are
        // content measures, and then overwrites it.
        record.type = getOctant(record, W, H, target.size);
    } else if (!keep || record.type == POS_ERROR) {
        record.position = {std::floor(W / 2), std::floor(H / 2)};
    }
    return record;
}

// The target's centre picks the cell, and the cell gives the code and the point. With W = 900 and
// H = 600, a 100 x 40 target at (20, 30) has its centre at (70, 50), so row 0, column 0: the code
// is POS_OCTANT_TO_NW and the point becomes (20, 70), the target's bottom-left corner.
int QKTutorial::getOctant(QKTipPosition& record, double W, double H, const aeris::Point& size) {
    const double x = record.position.x, y = record.position.y, w = size.x, h = size.y;
    const double cx = x + w / 2, cy = y + h / 2;
    int code = POS_OCTANT_TO_NONE;
    // A NaN would fail both comparisons below and land in the last row or column, so it is caught
    // first and the position stays as it was.
    if (!std::isnan(cx) && !std::isnan(cy)) {
        // A centre exactly on a dividing line counts as outer: at W = 900, 300 is column 0 and 600
        // is column 2.
        const int column = cx <= W / 3 ? 0 : cx < 2 * W / 3 ? 1 : 2;
        const int row = cy <= H / 3 ? 0 : cy < 2 * H / 3 ? 1 : 2;
        struct Cell { int code; double px, py; };
        const Cell cells[3][3] = {
            {{POS_OCTANT_TO_NW, x, y + h}, {POS_OCTANT_TO_N, x + w / 2, y + h}, {POS_OCTANT_TO_NE, x + w, y + h}},
            {{POS_OCTANT_TO_W, x + w, y + h / 2}, {POS_OCTANT_TO_CENTER, x, y}, {POS_OCTANT_TO_E, x, y + h / 2}},
            {{POS_OCTANT_TO_SW, x, y}, {POS_OCTANT_TO_S, x + w / 2, y}, {POS_OCTANT_TO_SE, x + w, y}},
        };
        const Cell& cell = cells[row][column];
        code = cell.code;
        record.position = {cell.px, cell.py};
    }
    record.octant = code;
    record.viewSize = size;
    return code;
}

}  // namespace tutorial
