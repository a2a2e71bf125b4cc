#pragma once

#include <memory>

#include "ui/QKTableControl.h"

namespace media {

class QKCommentFacebookTable;

// Row geometry of a comment table: rows of any heights, one after the other. It must be
// consistent: yCoordForRow grows with the row, rowForYCoord(yCoordForRow(r)) is r, and
// the content height is the y just below the last row.
class QKCommentFacebookTableDelegate {
public:
    virtual ~QKCommentFacebookTableDelegate() = default;
    virtual double tableControlContentHeight(QKCommentFacebookTable& table) = 0;
    virtual int tableControlRowForYCoord(QKCommentFacebookTable& table, double y) = 0;
    virtual double tableControlYCoordForRow(QKCommentFacebookTable& table, int row) = 0;
};

// The table of the comments panel (its picture grid and its comment list): a table
// control whose rows are placed where its delegate says. Without a row delegate (the
// table's delegate is not one) it behaves as the plain table. Main thread only.
class QKCommentFacebookTable : public ui::QKTableControl {
public:
    double get_pubRowH() const { return get_rowHeight(); }
    double get_pubColW() const { return get_colWidth(); }
    int get_pubColCnt() const { return get_columnCount(); }
    int get_pubRowCnt() const;

    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void getContentSize(aeris::Value& size) override;
    int getCellIndexForPoint(const aeris::Point& point) override;
    void updateVisibleCells() override;
    // Scrolls the cell's row to the middle unless it is wholly in view already.
    void centerCellIndex(int index);

    std::string className() const override { return "QKCommentFacebookTable"; }

private:
    QKCommentFacebookTableDelegate* rows() const;
};

}  // namespace media
