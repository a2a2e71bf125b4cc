/*
 * Divides a view's width among columns and its height among rows, then places the subviews from
 * the result. Each subview is tied to a start and an end constraint per direction, with its
 * distances to them kept as deltas. A layout runs in order: minimums from the subviews, constraint
 * sizes, constraint positions, then the views. The steps share totals through the manager's
 * fields, so a step run out of turn works on old numbers.
 */
#include "neb/view/NEBLayoutManager.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/view/NEBLayoutColumn.h"
#include "neb/view/NEBLayoutRow.h"
#include "neb/view/NEBView.h"

namespace neb {

// What one orientation of a pass works on: the list, the margin, the working totals and
// the matching side of each subview.
struct NEBLayoutManager::Axis {
    bool horizontal;
    // The list and both totals are references into the manager, so a write through an Axis changes
    // the manager itself, and an Axis must not outlive it. The margin is a plain copy.
    ConstraintList& list;
    double margin;
    double& minTotal;
    double& sum;

    const char* startBehaviour() const {
        return horizontal ? NEBView::SIZE_BEHAVIOUR_LEFT : NEBView::SIZE_BEHAVIOUR_TOP;
    }
    const char* endBehaviour() const {
        return horizontal ? NEBView::SIZE_BEHAVIOUR_RIGHT : NEBView::SIZE_BEHAVIOUR_BOTTOM;
    }
    const char* startName() const { return horizontal ? "sizeLeftAnchorName" : "sizeTopAnchorName"; }
    const char* endName() const { return horizontal ? "sizeRightAnchorName" : "sizeBottomAnchorName"; }

    double pos(const NEBView& v) const { return horizontal ? v.get_x() : v.get_y(); }
    double size(const NEBView& v) const { return horizontal ? v.get_width() : v.get_height(); }
    std::string behaviour(const NEBView& v) const { return horizontal ? v.get_sizeBehaveX() : v.get_sizeBehaveY(); }
    NEBLayoutConstraintPtr start(const NEBView& v) const {
        if (horizontal) return v.get_sizeLeftColumn();
        return v.get_sizeTopRow();
    }
    NEBLayoutConstraintPtr end(const NEBView& v) const {
        if (horizontal) return v.get_sizeRightColumn();
        return v.get_sizeBottomRow();
    }
    // Null clears the anchor. The cast also turns a constraint of the other direction into null,
    // so a column anchor never ends up holding a row.
    void setStart(NEBView& v, const NEBLayoutConstraintPtr& c) const {
        if (horizontal) {
            v.set_sizeLeftColumn(std::dynamic_pointer_cast<NEBLayoutColumn>(c));
        } else {
            v.set_sizeTopRow(std::dynamic_pointer_cast<NEBLayoutRow>(c));
        }
    }
    void setEnd(NEBView& v, const NEBLayoutConstraintPtr& c) const {
        if (horizontal) {
            v.set_sizeRightColumn(std::dynamic_pointer_cast<NEBLayoutColumn>(c));
        } else {
            v.set_sizeBottomRow(std::dynamic_pointer_cast<NEBLayoutRow>(c));
        }
    }
    double delta1(const NEBView& v) const { return horizontal ? v.get_deltaColumnX1() : v.get_deltaRowY1(); }
    double delta2(const NEBView& v) const { return horizontal ? v.get_deltaColumnX2() : v.get_deltaRowY2(); }
    void setDeltas(NEBView& v, double d1, double d2) const {
        if (horizontal) {
            v.set_deltaColumnX1(d1);
            v.set_deltaColumnX2(d2);
        } else {
            v.set_deltaRowY1(d1);
            v.set_deltaRowY2(d2);
        }
    }
    std::size_t indexOf(const NEBLayoutConstraintPtr& c) const {
        auto it = std::find(list.begin(), list.end(), c);
        return it == list.end() ? list.size() : static_cast<std::size_t>(it - list.begin());
    }
};

namespace {

void removeName(NEBView& view, const char* key) {
    Value layout = view.get_layout();
    layout.remove(key);
}

std::size_t checkedIndex(int index, std::size_t size, const char* operation) {
    if (index < 0 || static_cast<std::size_t>(index) >= size) {
        throw aeris::RangeError(std::string(operation) + ": no constraint at index " + std::to_string(index),
                                aeris::errorIds::OUT_OF_BOUNDS);
    }
    return static_cast<std::size_t>(index);
}

}  // namespace

NEBLayoutManager::NEBLayoutManager() = default;
NEBLayoutManager::~NEBLayoutManager() = default;

void NEBLayoutManager::construct(const aeris::XML& xml) {
    NEBMessageHandler::construct(xml);
    if (iLayoutColumns.empty()) iLayoutColumns.push_back(NEBObject::create<NEBLayoutColumn>());
    if (iLayoutRows.empty()) iLayoutRows.push_back(NEBObject::create<NEBLayoutRow>());
}

void NEBLayoutManager::readXML() {
    NEBMessageHandler::readXML();
    if (iXML.hasAttribute("colMargin")) iColumnMargin = aeris::toNumber(iXML.attribute("colMargin"));
    if (iXML.hasAttribute("rowMargin")) iRowMargin = aeris::toNumber(iXML.attribute("rowMargin"));
    // Just the exact text "true" turns an outer margin on; any other value, "1" included, turns it
    // off. Without the attribute the field keeps its value.
    if (iXML.hasAttribute("outerColMargins")) iOuterColumnMargins = iXML.attribute("outerColMargins") == "true";
    if (iXML.hasAttribute("outerRowMargins")) iOuterRowMargins = iXML.attribute("outerRowMargins") == "true";
    const NEBClass* columnClass = NEBClass::find("neb::NEBLayoutColumn");
    const NEBClass* rowClass = NEBClass::find("neb::NEBLayoutRow");
    // Columns and rows may be mixed. Each kind keeps document order, which becomes its order on
    // screen, because positions are later added up along the list.
    for (const aeris::XML& child : iXML.elements()) {
        const std::string name = child.localName();
        if (NEBClasses::xmlNameIsClass(name, columnClass)) {
            if (auto column = std::dynamic_pointer_cast<NEBLayoutColumn>(NEBCoreUtils::createObjectFromXML(child))) {
                iLayoutColumns.push_back(column);
            }
        } else if (NEBClasses::xmlNameIsClass(name, rowClass)) {
            if (auto row = std::dynamic_pointer_cast<NEBLayoutRow>(NEBCoreUtils::createObjectFromXML(child))) {
                iLayoutRows.push_back(row);
            }
        }
    }
}

std::shared_ptr<NEBLayoutColumn> NEBLayoutManager::get_firstColumn() const {
    return iLayoutColumns.empty() ? nullptr : std::dynamic_pointer_cast<NEBLayoutColumn>(iLayoutColumns.front());
}

std::shared_ptr<NEBLayoutColumn> NEBLayoutManager::get_lastColumn() const {
    return iLayoutColumns.empty() ? nullptr : std::dynamic_pointer_cast<NEBLayoutColumn>(iLayoutColumns.back());
}

std::shared_ptr<NEBLayoutRow> NEBLayoutManager::get_firstRow() const {
    return iLayoutRows.empty() ? nullptr : std::dynamic_pointer_cast<NEBLayoutRow>(iLayoutRows.front());
}

std::shared_ptr<NEBLayoutRow> NEBLayoutManager::get_lastRow() const {
    return iLayoutRows.empty() ? nullptr : std::dynamic_pointer_cast<NEBLayoutRow>(iLayoutRows.back());
}

NEBLayoutManager::Axis NEBLayoutManager::axis(const std::string& orientation) {
    // The values must follow the order of Axis's fields. Whatever is not LAYOUT_HORIZONTAL counts
    // as vertical, here and in listFor.
    if (orientation == LAYOUT_HORIZONTAL) return Axis{true, iLayoutColumns, iColumnMargin, iMinWidth, iColumnSum};
    return Axis{false, iLayoutRows, iRowMargin, iMinHeight, iRowSum};
}

NEBLayoutManager::ConstraintList& NEBLayoutManager::listFor(const std::string& orientation) {
    return orientation == LAYOUT_HORIZONTAL ? iLayoutColumns : iLayoutRows;
}

void NEBLayoutManager::forEachManagedSubview(const std::function<void(NEBLayoutManager&)>& pass) {
    auto owner = iView.lock();
    if (!owner) return;
    const auto subviews = owner->get_subviews();
    for (const auto& subview : subviews) {
        if (auto manager = subview->get_layoutManager()) pass(*manager);
    }
}

// ---- the model ----

void NEBLayoutManager::setup(const std::shared_ptr<NEBView>& view, bool recursive) {
    iView = view;
    // Without XML there are no sizes to read, so the first column and row take the view's: a 300
    // by 200 view gives a column of 300 and a row of 200.
    if (iXML.isNull() && view) {
        if (!iLayoutColumns.empty()) iLayoutColumns.front()->set_pixelSize(view->get_width());
        if (!iLayoutRows.empty()) iLayoutRows.front()->set_pixelSize(view->get_height());
    }
    calculateAutoWeights(LAYOUT_HORIZONTAL, recursive);
    calculateAutoWeights(LAYOUT_VERTICAL, recursive);
    calculateOverallSize(LAYOUT_HORIZONTAL, recursive);
    calculateOverallSize(LAYOUT_VERTICAL, recursive);
    updateConstraintPositions(LAYOUT_HORIZONTAL, recursive);
    updateConstraintPositions(LAYOUT_VERTICAL, recursive);
    if (!recursive || !view) return;
    const auto subviews = view->get_subviews();
    for (const auto& subview : subviews) {
        // Containers without a manager get a default one, whose own setup does the same for their
        // subviews. A manager already present is kept.
        if (subview->get_layoutManager() || !subview->get_isContainer()) continue;
        auto manager = NEBObject::create<NEBLayoutManager>();
        subview->set_layoutManager(manager);
        manager->setup(subview, true);
    }
}

// Finds the first constraint that ends at or after the view's near edge, or else the last one.
// With columns ending at 100 and 250, a view at x = 100 gets the first and one at 120 the second.
// stoppedAt hands the index to deriveEnd.
NEBLayoutConstraintPtr NEBLayoutManager::deriveStart(const Axis& a, const std::shared_ptr<NEBView>& view,
                                                     std::size_t& stoppedAt) {
    removeName(*view, a.startName());
    const double edge = a.pos(*view);
    for (std::size_t i = 0; i < a.list.size(); ++i) {
        // A NaN end never qualifies.
        if (a.list[i]->get_end() >= edge) {
            stoppedAt = i;
            return a.list[i];
        }
    }
    stoppedAt = a.list.size();
    return a.list.empty() ? nullptr : a.list.back();
}

// Starting at from keeps the end anchor from lying before a start just derived. If deriveStart ran
// off the list, the loop is skipped and both anchors are the last constraint.
NEBLayoutConstraintPtr NEBLayoutManager::deriveEnd(const Axis& a, const std::shared_ptr<NEBView>& view,
                                                   std::size_t from) {
    removeName(*view, a.endName());
    const double edge = a.pos(*view) + a.size(*view);
    for (std::size_t i = from; i < a.list.size(); ++i) {
        if (a.list[i]->get_end() >= edge) return a.list[i];
    }
    return a.list.empty() ? nullptr : a.list.back();
}

void NEBLayoutManager::setAnchorsForView(const std::shared_ptr<NEBView>& view, const std::string& left,
                                         const std::string& right, const std::string& top, const std::string& bottom) {
    if (!view) return;
    if (auto owner = iView.lock()) {
        const auto& subviews = owner->get_subviews();
        if (std::find(subviews.begin(), subviews.end(), view) == subviews.end()) return;
    }
    // Old anchors go first, so that a side with an empty or unknown id counts as open and is
    // derived from the view's position below.
    view->set_sizeLeftColumn(nullptr);
    view->set_sizeRightColumn(nullptr);
    view->set_sizeTopRow(nullptr);
    view->set_sizeBottomRow(nullptr);
    Value layout = view->get_layout();
    if (!left.empty()) {
        view->set_sizeLeftColumn(getColumnForID(left));
        layout.set("sizeLeftAnchorName", left);
    }
    if (!right.empty()) {
        view->set_sizeRightColumn(getColumnForID(right));
        layout.set("sizeRightAnchorName", right);
    }
    if (!top.empty()) {
        view->set_sizeTopRow(getRowForID(top));
        layout.set("sizeTopAnchorName", top);
    }
    if (!bottom.empty()) {
        view->set_sizeBottomRow(getRowForID(bottom));
        layout.set("sizeBottomAnchorName", bottom);
    }
    for (const char* orientation : {LAYOUT_HORIZONTAL, LAYOUT_VERTICAL}) {
        Axis a = axis(orientation);
        // Stays 0 when the start anchor was named, so the end is then searched from the first
        // constraint.
        std::size_t stoppedAt = 0;
        if (!a.start(*view)) a.setStart(*view, deriveStart(a, view, stoppedAt));
        if (!a.end(*view)) a.setEnd(*view, deriveEnd(a, view, stoppedAt));
        updateDeltasForView(view, orientation);
    }
}

// Fills in just the missing anchors, nested managers included. Deltas are measured again only for
// a direction where an anchor was derived, so a direction with both anchors keeps its offsets.
void NEBLayoutManager::checkViewAnchors() {
    auto owner = iView.lock();
    if (!owner) return;
    const auto subviews = owner->get_subviews();
    for (const auto& subview : subviews) {
        for (const char* orientation : {LAYOUT_HORIZONTAL, LAYOUT_VERTICAL}) {
            Axis a = axis(orientation);
            std::size_t stoppedAt = 0;
            bool derived = false;
            if (!a.start(*subview)) {
                a.setStart(*subview, deriveStart(a, subview, stoppedAt));
                derived = true;
            }
            if (!a.end(*subview)) {
                a.setEnd(*subview, deriveEnd(a, subview, stoppedAt));
                derived = true;
            }
            if (derived) updateDeltasForView(subview, orientation);
        }
        if (auto manager = subview->get_layoutManager()) manager->checkViewAnchors();
    }
}

// Unlike checkViewAnchors, this replaces anchors that are already set, so named ones give way to
// those found from the view's present position.
void NEBLayoutManager::connectView(const std::shared_ptr<NEBView>& view) {
    if (!view) return;
    for (const char* orientation : {LAYOUT_HORIZONTAL, LAYOUT_VERTICAL}) {
        Axis a = axis(orientation);
        std::size_t stoppedAt = 0;
        a.setStart(*view, deriveStart(a, view, stoppedAt));
        a.setEnd(*view, deriveEnd(a, view, stoppedAt));
        updateDeltasForView(view, orientation);
    }
}

void NEBLayoutManager::disconnectView(const std::shared_ptr<NEBView>& view) {
    if (!view) return;
    view->set_sizeLeftColumn(nullptr);
    view->set_sizeRightColumn(nullptr);
    view->set_sizeTopRow(nullptr);
    view->set_sizeBottomRow(nullptr);
    for (const char* key : {"sizeLeftAnchorName", "sizeRightAnchorName", "sizeTopAnchorName", "sizeBottomAnchorName"}) {
        removeName(*view, key);
    }
}

void NEBLayoutManager::connect(const std::shared_ptr<NEBView>& view) {
    iView = view;
    if (!view) return;
    const auto subviews = view->get_subviews();
    for (const auto& subview : subviews) connectView(subview);
}

// The subviews are let go before iView is reset, because they are reached through it.
void NEBLayoutManager::disconnect() {
    if (auto owner = iView.lock()) {
        const auto subviews = owner->get_subviews();
        for (const auto& subview : subviews) disconnectView(subview);
    }
    iView.reset();
}

// The new behaviour must work from where the view stands now, not from distances taken earlier.
// Other properties are ignored.
void NEBLayoutManager::subviewHasChanged(const std::shared_ptr<NEBView>& view, const std::string& property) {
    if (property == "sizeBehaveX") {
        updateDeltasForView(view, LAYOUT_HORIZONTAL);
    } else if (property == "sizeBehaveY") {
        updateDeltasForView(view, LAYOUT_VERTICAL);
    }
}

void NEBLayoutManager::updateDeltasForView(const std::shared_ptr<NEBView>& view, const std::string& orientation) {
    if (!view) return;
    Axis a = axis(orientation);
    auto start = a.start(*view);
    auto end = a.end(*view);
    // Offsets run inward from the anchors: with a column from 0 to 200, a view at x = 20 and 100
    // wide has d1 = 20 and d2 = 80. A view that sticks out gets a negative offset, and a missing
    // anchor gives 0.
    const double d1 = start ? a.pos(*view) - start->get_position() : 0;
    const double d2 = end ? end->get_end() - (a.pos(*view) + a.size(*view)) : 0;
    a.setDeltas(*view, d1, d2);
}

NEBLayoutConstraintPtr NEBLayoutManager::getObjectForID(const std::string& id, const ConstraintList& list) {
    // An empty id is turned away first, or it would match a constraint whose own id is empty. When
    // ids repeat, the first in the list wins.
    if (id.empty()) return nullptr;
    for (const auto& constraint : list) {
        if (constraint->get_id() == id) return constraint;
    }
    return nullptr;
}

std::shared_ptr<NEBLayoutColumn> NEBLayoutManager::getColumnForID(const std::string& id) {
    return std::dynamic_pointer_cast<NEBLayoutColumn>(getObjectForID(id, iLayoutColumns));
}

std::shared_ptr<NEBLayoutRow> NEBLayoutManager::getRowForID(const std::string& id) {
    return std::dynamic_pointer_cast<NEBLayoutRow>(getObjectForID(id, iLayoutRows));
}

// ---- editing ----

std::optional<std::string> NEBLayoutManager::getLayoutConstraintType(int index, const std::string& orientation) {
    const auto& list = listFor(orientation);
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return std::nullopt;
    return list[static_cast<std::size_t>(index)]->get_type();
}

void NEBLayoutManager::setLayoutConstraintType(int index, const std::string& orientation, const std::string& type) {
    auto& list = listFor(orientation);
    list[checkedIndex(index, list.size(), "setLayoutConstraintType")]->set_type(type);
    calculateAutoWeights(orientation, true);
}

void NEBLayoutManager::resizeLayoutConstraint(int index, double delta, const std::string& orientation) {
    auto& list = listFor(orientation);
    const std::size_t i = checkedIndex(index, list.size(), "resizeLayoutConstraint");
    // The next constraint gives up what this one gains: 100 and 200 with a delta of 30 become 130
    // and 170. The last constraint has no neighbour, so there the total changes.
    list[i]->set_defSize(list[i]->get_defSize() + delta);
    if (i + 1 < list.size()) list[i + 1]->set_defSize(list[i + 1]->get_defSize() - delta);
}

NEBLayoutConstraintPtr NEBLayoutManager::removeLayoutConstraint(int index, const std::string& orientation) {
    auto& list = listFor(orientation);
    // The passes and the anchor search need one constraint in each direction.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size() || list.size() == 1) return nullptr;
    auto removed = list[static_cast<std::size_t>(index)];
    list.erase(list.begin() + index);
    return removed;
}

NEBLayoutConstraintPtr NEBLayoutManager::splitLayoutConstraint(int index, double size, const std::string& orientation) {
    auto& list = listFor(orientation);
    const std::size_t i = checkedIndex(index, list.size(), "splitLayoutConstraint");
    auto existing = list[i];
    NEBLayoutConstraintPtr added;
    if (orientation == LAYOUT_HORIZONTAL) {
        added = NEBObject::create<NEBLayoutColumn>();
    } else {
        added = NEBObject::create<NEBLayoutRow>();
    }
    added->set_type(existing->get_type());
    added->set_defSize(existing->get_defSize() - size);
    list.insert(list.begin() + index, added);
    return existing;
}

// ---- the passes ----

void NEBLayoutManager::calculateAutoWeights(const std::string& orientation, bool recursive) {
    // Each weight is a share of the auto default sizes: 100 and 300 give 0.25 and 0.75. Fixed
    // constraints are left out and keep whatever weight they had. With no auto constraints the
    // second loop does not run, so nothing is divided by zero.
    Axis a = axis(orientation);
    std::vector<NEBLayoutConstraintPtr> autos;
    double sum = 0;
    for (const auto& c : a.list) {
        if (c->get_type() != NEBLayoutConstraint::TYPE_AUTO) continue;
        autos.push_back(c);
        sum += c->get_defSize();
    }
    for (const auto& c : autos) {
        // With nothing to divide, the auto constraints share equally.
        c->set_autoWeight(sum == 0 ? 1.0 / static_cast<double>(autos.size()) : c->get_defSize() / sum);
    }
    if (recursive) forEachManagedSubview([&](NEBLayoutManager& m) { m.calculateAutoWeights(orientation, true); });
}

void NEBLayoutManager::calculateOverallSize(const std::string& orientation, bool recursive) {
    Axis a = axis(orientation);
    double sum = 0;
    for (const auto& c : a.list) sum += c->get_defSize();
    a.sum = sum;
    if (recursive) forEachManagedSubview([&](NEBLayoutManager& m) { m.calculateOverallSize(orientation, true); });
}

void NEBLayoutManager::updateConstraintPositions(const std::string& orientation, bool recursive) {
    // Needs final calculated sizes, since each position is the sum of the sizes before it: 100, 50
    // and 80 sit at 0, 100 and 150. The margin is not added here; it counts in the minimums.
    Axis a = axis(orientation);
    double position = 0;
    for (const auto& c : a.list) {
        c->set_position(position);
        position += c->get_size();
    }
    if (recursive) forEachManagedSubview([&](NEBLayoutManager& m) { m.updateConstraintPositions(orientation, true); });
}

// Makes the present placement the reference for later passes. Run between moving the constraints
// and placing the views, it would record the gap as a new offset, and anchored views would stay
// put.
void NEBLayoutManager::updateViewDeltas(const std::string& orientation, bool recursive) {
    auto owner = iView.lock();
    if (!owner) return;
    const auto subviews = owner->get_subviews();
    for (const auto& subview : subviews) {
        updateDeltasForView(subview, orientation);
        if (!recursive) continue;
        if (auto manager = subview->get_layoutManager()) manager->updateViewDeltas(orientation, true);
    }
}

// Needs current weights and a current minimum total. Fixed defaults come off the larger of total
// and minimum, and the auto constraints divide the rest.
void NEBLayoutManager::calculateAutoDefSizes(double total, const std::string& orientation) {
    Axis a = axis(orientation);
    double e = a.minTotal > total ? a.minTotal : total;
    a.sum = e;
    std::vector<NEBLayoutConstraintPtr> autos;
    for (const auto& c : a.list) {
        if (c->isFixed()) {
            e -= c->get_defSize();
        } else {
            autos.push_back(c);
        }
    }
    // Shares are rounded down and the last auto constraint takes what is left, so no whole pixel
    // is lost: 205 at weights 0.5 and 0.5 gives 102 and 103.
    double remainder = std::floor(e);
    for (std::size_t i = 0; i < autos.size(); ++i) {
        if (i + 1 == autos.size()) {
            autos[i]->set_defSize(remainder);
        } else {
            const double share = std::floor(autos[i]->get_autoWeight() * e);
            autos[i]->set_defSize(share);
            remainder -= share;
        }
    }
}

double NEBLayoutManager::calculateLayoutConstraints(double total, const std::string& orientation) {
    calculateAutoDefSizes(total, orientation);
    Axis a = axis(orientation);
    const double m = a.minTotal;
    double d = a.sum;
    double f = total;
    double s = 0;
    std::vector<NEBLayoutConstraintPtr> autos;
    for (const auto& c : a.list) {
        if (c->isFixed()) {
            // Subviews can push a fixed constraint's minimum above its default size, and then the
            // minimum wins. Taking the size off both d and f leaves the space for the auto
            // constraints.
            const double size = c->get_minSize() > c->get_defSize() ? c->get_minSize() : c->get_defSize();
            c->set_size(size);
            d -= size;
            f -= size;
        } else {
            autos.push_back(c);
            c->set_size(c->get_minSize());
            s += c->get_minSize();
        }
    }
    // Without slack the auto constraints stay at their minimums, and the returned minimum total is
    // the room the layout takes. Written as a negation, the test also stops here for a NaN total.
    if (!(m < total)) return m;
    // l is the worst ratio of minimum to default size. Scaling d by it gives t, roughly the space
    // at which a plain split by weight would meet the minimums.
    double l = 0;
    for (const auto& c : autos) {
        if (c->get_minSize() > c->get_defSize()) l = std::max(l, c->get_minSize() / c->get_defSize());
    }
    const double t = l != 0 ? d * l : d;
    if (f > t) {
        for (const auto& c : autos) c->set_size(c->get_autoWeight() * f);
    } else if (t - s != 0) {
        // Slides each size from its minimum toward its share of t. With f = 300, weights 0.25 and
        // 0.75 and minimums 90 and 60, the defaults are 75 and 225, l = 1.2, t = 360 and s = 150.
        // The factor 150 / 210 gives sizes of 90 and 210, which fill the 300. When no minimum
        // exceeds its default, t equals f and each gets its plain share.
        for (const auto& c : autos) {
            const double min = c->get_minSize();
            c->set_size(min + (f - s) / (t - s) * (c->get_autoWeight() * t - min));
        }
    }
    // No room between the minimums and the target: the auto constraints keep their
    // minimums, as set above.
    return total;
}

// Raises the minimums of the constraints that one view spans. j is the view's own need, p and q
// the space to keep before and after it.
void NEBLayoutManager::raiseMinimums(const Axis& a, const std::shared_ptr<NEBView>& view) {
    const double g = a.margin;
    double j = view->calculateMinSize(a.horizontal ? LAYOUT_HORIZONTAL : LAYOUT_VERTICAL);
    const std::string behaviour = a.behaviour(*view);
    const double size = a.size(*view);
    double p = 0;
    double q = 0;
    // A view held at one side or centred keeps its present size if that is larger than its
    // minimum, and a free side needs just the margin. A scaled view may shrink to its minimum but
    // keeps both offsets.
    if (behaviour == a.startBehaviour()) {
        if (size > j) j = size;
        p = a.delta1(*view);
        q = g;
    } else if (behaviour == a.endBehaviour()) {
        if (size > j) j = size;
        p = g;
        q = a.delta2(*view);
    } else if (behaviour == NEBView::SIZE_BEHAVIOUR_SCALE) {
        p = a.delta1(*view);
        q = a.delta2(*view);
    } else if (behaviour == NEBView::SIZE_BEHAVIOUR_CENTER) {
        if (size > j) j = size;
        p = g;
        q = g;
    }
    // Minimums only go up here, so the result over several views is the largest need, whatever
    // their order.
    auto lift = [](const NEBLayoutConstraintPtr& c, double need) {
        if (need > c->get_minSize()) c->set_minSize(need);
    };
    auto start = a.start(*view);
    auto end = a.end(*view);
    // A single constraint must take it all: size 80 with p = 10 and q = 5 needs 95.
    if (start && start == end) {
        lift(start, j + p + q);
        return;
    }
    const std::size_t first = a.indexOf(start);
    const std::size_t last = a.indexOf(end);
    // Anchors of another manager (or none) have no place in these lists.
    if (first >= a.list.size() || last >= a.list.size()) return;
    // o is the default space left for the view once the offsets are taken off, and the need is
    // divided in that proportion. Defaults of 100 and 200 with p = 10, q = 20 and j = 135 give o =
    // 270 and minimums of 55 and 110, together 135 + 10 + 20.
    double o = (a.list[first]->get_defSize() - p) + (a.list[last]->get_defSize() - q);
    for (std::size_t i = first + 1; i < last; ++i) o += a.list[i]->get_defSize();
    if (o > 0) {
        lift(a.list[first], j * (a.list[first]->get_defSize() - p) / o + p);
        lift(a.list[last], j * (a.list[last]->get_defSize() - q) / o + q);
        for (std::size_t i = first + 1; i < last; ++i) lift(a.list[i], j * a.list[i]->get_defSize() / o);
        return;
    }
    // The offsets eat up the spanned default sizes: spread the view's own need evenly.
    const std::size_t count = (last > first ? last - first : first - last) + 1;
    const double share = j / static_cast<double>(count);
    lift(a.list[first], share + p);
    lift(a.list[last], share + q);
    for (std::size_t i = first + 1; i < last; ++i) lift(a.list[i], share);
}

double NEBLayoutManager::calculateMinimalSizes(const std::string& orientation) {
    Axis a = axis(orientation);
    a.minTotal = 0;
    // Starts afresh on each call, so minimums can fall again once a view shrinks or leaves.
    for (const auto& c : a.list) c->set_minSize(c->isFixed() ? c->get_defSize() : a.margin);
    if (auto owner = iView.lock()) {
        const auto subviews = owner->get_subviews();
        for (const auto& subview : subviews) raiseMinimums(a, subview);
    }
    double total = 0;
    for (const auto& c : a.list) total += c->get_minSize();
    a.minTotal = total;
    return total;
}

void NEBLayoutManager::checkMinimalSizes() {
    auto below = [](const ConstraintList& list) {
        return std::any_of(list.begin(), list.end(),
                           [](const NEBLayoutConstraintPtr& c) { return c->get_minSize() > c->get_size(); });
    };
    if (!below(iLayoutColumns) && !below(iLayoutRows)) return;
    auto owner = iView.lock();
    if (!owner) return;
    // Sizes come first, positions add up those sizes, and the views read the positions, so this
    // order matters. The minimum totals must already be current.
    calculateLayoutConstraints(owner->get_width(), LAYOUT_HORIZONTAL);
    calculateLayoutConstraints(owner->get_height(), LAYOUT_VERTICAL);
    updateConstraintPositions(LAYOUT_HORIZONTAL, false);
    updateConstraintPositions(LAYOUT_VERTICAL, false);
    applyConstraintsToViews();
}

void NEBLayoutManager::applyConstraintsToViews() {
    auto owner = iView.lock();
    if (!owner) return;
    const auto subviews = owner->get_subviews();
    for (const auto& view : subviews) {
        // Starts from the present values, so a missing anchor or an unknown behaviour leaves that
        // direction as it is.
        double place[2] = {view->get_x(), view->get_y()};
        double size[2] = {view->get_width(), view->get_height()};
        for (int k = 0; k < 2; ++k) {
            Axis a = axis(k == 0 ? LAYOUT_HORIZONTAL : LAYOUT_VERTICAL);
            // Say a column from 0 to 100 holds a view at x = 10, 50 wide, so its deltas are 10 and
            // 40. When the column grows to 160, a start-held view stays at 10, an end-held one
            // moves to 160 - 40 - 50 = 70, a scaled one becomes 110 wide, and a centred one goes
            // to 80 - 25 = 55.
            const std::string behaviour = a.behaviour(*view);
            auto start = a.start(*view);
            auto end = a.end(*view);
            if (behaviour == a.startBehaviour()) {
                if (start) place[k] = std::floor(start->get_position() + a.delta1(*view));
            } else if (behaviour == a.endBehaviour()) {
                if (end) place[k] = std::floor(end->get_end() - a.delta2(*view) - size[k]);
            } else if (behaviour == NEBView::SIZE_BEHAVIOUR_SCALE) {
                if (start && end) {
                    place[k] = std::floor(start->get_position() + a.delta1(*view));
                    size[k] = std::floor(end->get_end() - start->get_position() - (a.delta1(*view) + a.delta2(*view)));
                }
            } else if (behaviour == NEBView::SIZE_BEHAVIOUR_CENTER) {
                if (start && end) place[k] = std::floor((start->get_position() + end->get_end()) / 2 - size[k] / 2);
            }
        }
        // Both directions are settled before the view is touched, so it gets at most one move and
        // one resize, and neither when nothing changed.
        if (place[0] != view->get_x() || place[1] != view->get_y()) view->moveTo(place[0], place[1]);
        if (size[0] != view->get_width() || size[1] != view->get_height()) view->sizeTo(size[0], size[1]);
    }
}

}  // namespace neb
