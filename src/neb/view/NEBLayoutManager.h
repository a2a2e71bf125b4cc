#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"
#include "neb/view/NEBLayoutConstraint.h"

namespace neb {

class NEBLayoutColumn;
class NEBLayoutRow;
class NEBView;

// Lays out the direct subviews of one view (its owner) on a grid of columns (left to
// right) and rows (top to bottom). Each subview is anchored to a left and a right column
// and to a top and a bottom row and keeps four offsets from them (the deltas, held in the
// subview's layout record); how it follows a resize depends on its size behaviour.
//
// Every pass takes an orientation: LAYOUT_HORIZONTAL works on the columns, the column
// margin and x/width; any other text on the rows, the row margin and y/height.
//
// Sizes stay fractional; only the default sizes of auto constraints and the final view
// coordinates are rounded down. Degenerate input still gives finite sizes: auto
// constraints whose default sizes sum to 0 share equally, a distribution with no room
// between the minimums and the target leaves the auto constraints at their minimums, and
// a subview whose offsets eat up the constraints it spans spreads its minimum evenly.
//
// A manager always has at least one column and one row.
class NEBLayoutManager : public NEBMessageHandler {
public:
    using ConstraintList = std::vector<NEBLayoutConstraintPtr>;

    static constexpr const char* LAYOUT_HORIZONTAL = "horizontal";
    static constexpr const char* LAYOUT_VERTICAL = "vertical";

    NEBLayoutManager();
    ~NEBLayoutManager() override;

    virtual double get_columnMargin() const { return iColumnMargin; }
    virtual void set_columnMargin(double margin) { iColumnMargin = margin; }
    virtual double get_rowMargin() const { return iRowMargin; }
    virtual void set_rowMargin(double margin) { iRowMargin = margin; }
    // Stored from XML; no pass consults them.
    virtual bool get_outerColumnMargins() const { return iOuterColumnMargins; }
    virtual void set_outerColumnMargins(bool outer) { iOuterColumnMargins = outer; }
    virtual bool get_outerRowMargins() const { return iOuterRowMargins; }
    virtual void set_outerRowMargins(bool outer) { iOuterRowMargins = outer; }
    // The sums of the minimum sizes of the last minimal-size pass.
    virtual double get_minWidth() const { return iMinWidth; }
    virtual double get_minHeight() const { return iMinHeight; }
    // The live lists: the columns hold only NEBLayoutColumns, the rows only NEBLayoutRows.
    virtual ConstraintList& get_layoutColumns() { return iLayoutColumns; }
    virtual std::shared_ptr<NEBLayoutColumn> get_firstColumn() const;
    virtual std::shared_ptr<NEBLayoutColumn> get_lastColumn() const;
    virtual ConstraintList& get_layoutRows() { return iLayoutRows; }
    virtual std::shared_ptr<NEBLayoutRow> get_firstRow() const;
    virtual std::shared_ptr<NEBLayoutRow> get_lastRow() const;
    virtual std::shared_ptr<NEBView> get_view() const { return iView.lock(); }
    virtual void set_view(const std::shared_ptr<NEBView>& view) { iView = view; }

    static bool get_autoLayoutIsActive() { return cAutoLayoutIsActive; }
    static void set_autoLayoutIsActive(bool active) { cAutoLayoutIsActive = active; }

    // ---- the model ----
    // Takes the owner; a manager made in code first sizes its one column and row to the
    // owner. Then weights, sums and positions for both orientations; with `recursive`
    // every container subview without a manager gets one of its own.
    virtual void setup(const std::shared_ptr<NEBView>& view, bool recursive = false);
    // Anchors by column and row ids; an empty or unknown id derives the anchor from the
    // view's geometry. Ignores views that are not the owner's subviews.
    virtual void setAnchorsForView(const std::shared_ptr<NEBView>& view, const std::string& left = "",
                                   const std::string& right = "", const std::string& top = "",
                                   const std::string& bottom = "");
    // Derives the anchors that are missing, down the whole tree.
    virtual void checkViewAnchors();
    // Derives all four anchors from the geometry, whatever they were.
    virtual void connectView(const std::shared_ptr<NEBView>& view);
    // Clears the anchors; the deltas keep their values.
    virtual void disconnectView(const std::shared_ptr<NEBView>& view);
    virtual void connect(const std::shared_ptr<NEBView>& view);
    virtual void disconnect();
    // "sizeBehaveX" / "sizeBehaveY" recompute the view's deltas for that orientation.
    virtual void subviewHasChanged(const std::shared_ptr<NEBView>& view, const std::string& property = "");

    // ---- editing the lists ----
    // The type of the constraint at the index; nothing for an index out of range.
    virtual std::optional<std::string> getLayoutConstraintType(int index, const std::string& orientation);
    // Raises RangeError for an index out of range.
    virtual void setLayoutConstraintType(int index, const std::string& orientation, const std::string& type);
    // Moves the boundary after the constraint; RangeError for an index out of range.
    virtual void resizeLayoutConstraint(int index, double delta, const std::string& orientation);
    // Null for an index out of range, and for the last constraint of a list, which stays.
    virtual NEBLayoutConstraintPtr removeLayoutConstraint(int index, const std::string& orientation);
    // Inserts before the constraint a new one of `size` less than its default size and
    // answers the existing one; RangeError for an index out of range.
    virtual NEBLayoutConstraintPtr splitLayoutConstraint(int index, double size, const std::string& orientation);

    // ---- the passes ----
    virtual void calculateAutoDefSizes(double total, const std::string& orientation);
    virtual void calculateAutoWeights(const std::string& orientation, bool recursive = true);
    virtual void calculateOverallSize(const std::string& orientation, bool recursive = true);
    virtual void updateConstraintPositions(const std::string& orientation, bool recursive = true);
    virtual void updateViewDeltas(const std::string& orientation, bool recursive = true);
    virtual void updateDeltasForView(const std::shared_ptr<NEBView>& view, const std::string& orientation);
    // Redoes the layout at the owner's size when a constraint fell below its minimum.
    virtual void checkMinimalSizes();
    // The owner's minimum size, gathered from the subviews' minimum sizes.
    virtual double calculateMinimalSizes(const std::string& orientation);
    // Distributes `total`; answers the size the owner takes (at least the minimum).
    virtual double calculateLayoutConstraints(double total, const std::string& orientation);
    // Places and stretches the subviews by their behaviours, anchors and deltas.
    virtual void applyConstraintsToViews();
    virtual std::shared_ptr<NEBLayoutColumn> getColumnForID(const std::string& id);
    virtual std::shared_ptr<NEBLayoutRow> getRowForID(const std::string& id);

    // The first constraint of the list with the id; null for the empty id.
    static NEBLayoutConstraintPtr getObjectForID(const std::string& id, const ConstraintList& list);

    // "id", "colMargin", "rowMargin", "outerColMargins", "outerRowMargins", and the
    // column and row children.
    void readXML() override;

protected:
    void construct(const aeris::XML& xml) override;

    struct Axis;
    Axis axis(const std::string& orientation);
    // The anchor search from geometry; `from` is where the end search starts.
    NEBLayoutConstraintPtr deriveStart(const Axis& a, const std::shared_ptr<NEBView>& view, std::size_t& stoppedAt);
    NEBLayoutConstraintPtr deriveEnd(const Axis& a, const std::shared_ptr<NEBView>& view, std::size_t from);
    void raiseMinimums(const Axis& a, const std::shared_ptr<NEBView>& view);
    ConstraintList& listFor(const std::string& orientation);
    void forEachManagedSubview(const std::function<void(NEBLayoutManager&)>& pass);

    std::weak_ptr<NEBView> iView;
    ConstraintList iLayoutColumns;
    ConstraintList iLayoutRows;
    double iColumnMargin = 2;
    double iRowMargin = 2;
    bool iOuterColumnMargins = false;
    bool iOuterRowMargins = false;
    double iMinWidth = 0;
    double iMinHeight = 0;
    double iColumnSum = 0;
    double iRowSum = 0;

private:
    static inline bool cAutoLayoutIsActive = true;
};

using NEBLayoutManagerPtr = std::shared_ptr<NEBLayoutManager>;

}  // namespace neb
