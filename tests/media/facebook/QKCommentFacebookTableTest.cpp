// The comments panel's table: cells under points, rows placed by the delegate, and the
// centring of a cell, with uniform rows (the picture grid) and rows of their own heights.
#include <gtest/gtest.h>

#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "media/facebook/QKCommentFacebookTable.h"

namespace media::test {
namespace {

// Rows of the given heights (the last one repeated), any number of cells.
class Rows : public ui::QKTableControlDelegate, public QKCommentFacebookTableDelegate {
public:
    int tableControlNumberOfCells(ui::QKTableControl&) override { return cells; }
    void tableControlCellForRowAtIndex(ui::QKTableControl&, int, int, const ui::QKTableControlCellPtr&) override {}
    void tableControlClearCellAtIndex(ui::QKTableControl&, int, int, const ui::QKTableControlCellPtr&) override {}
    double height(int row) const { return heights.empty() ? 100 : heights[std::min<std::size_t>(row, heights.size() - 1)]; }
    double tableControlContentHeight(QKCommentFacebookTable& t) override { return tableControlYCoordForRow(t, t.get_pubRowCnt()); }
    int tableControlRowForYCoord(QKCommentFacebookTable&, double y) override {
        int row = 0;
        for (double bottom = height(0); bottom <= y; bottom += height(row)) ++row;
        return row;
    }
    double tableControlYCoordForRow(QKCommentFacebookTable&, int row) override {
        double y = 0;
        for (int r = 0; r < row; ++r) y += height(r);
        return y;
    }
    int cells = 12;
    std::vector<double> heights;
};

class CommentTableTest : public ::testing::Test {
protected:
    CommentTableTest() {
        table->postCreate();  // what the class registry runs after construction
        // 3 columns of 100 px (66 + 34 between) from x 20, rows from y 50.
        table->setCellSize(66, 66);
        table->sizeTo(340, 400);
        table->set_delegate(rows);
        table->updateData();
    }
    ~CommentTableTest() override { table->deleteView(); }
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    std::shared_ptr<QKCommentFacebookTable> table = neb::NEBObject::create<QKCommentFacebookTable>();
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
};

TEST_F(CommentTableTest, CellsUnderPointsFollowTheDelegatesRows) {
    ASSERT_EQ(table->get_pubColCnt(), 3);
    EXPECT_EQ(table->get_pubRowCnt(), 4);
    const struct {
        int cells;
        double x, y;
        int expect;
    } cases[] = {
        {12, 130, 360, 10},  // second column of the fourth row
        {10, 130, 360, -1},  // that cell does not exist
        {12, 10, 60, -1},    // left of the first column
        {12, 330, 60, -1},   // right of the last column
        {12, 130, 40, -1},   // above the content
        {12, 30, 55, 0},
    };
    for (const auto& c : cases) {
        rows->cells = c.cells;
        table->updateData();
        EXPECT_EQ(table->getCellIndexForPoint(aeris::Point(c.x, c.y)), c.expect) << c.cells << " " << c.x << "," << c.y;
    }
    rows->cells = 7;
    table->updateData();
    EXPECT_EQ(table->get_pubRowCnt(), 3);

    // Rows of their own heights: the second row is 300 px tall.
    rows->cells = 9;
    rows->heights = {100, 300, 100};
    table->updateData();
    EXPECT_EQ(table->getCellIndexForPoint(aeris::Point(30, 50 + 390)), 3);
    EXPECT_EQ(table->getCellIndexForPoint(aeris::Point(30, 50 + 410)), 6);
    aeris::Value size = aeris::Value::map();
    table->getContentSize(size);
    EXPECT_EQ(size.get("height").asNumber(), 500 + 50);
}

TEST_F(CommentTableTest, RowsArePlacedAtTheDelegatesCoordinatesAndCentred) {
    rows->cells = 30;
    rows->heights = {100, 300, 100};
    table->updateData();
    table->set_scrollOffset(aeris::Point(0, 200));
    table->updateVisibleCells();
    const auto& infos = table->get_rowInfos();
    ASSERT_EQ(infos.size(), 10u);
    // Row 0 is above the view; row 1 starts 50 px above its top; row 2 follows 300 px on;
    // row 4 would start below the view's bottom.
    EXPECT_FALSE(infos[0].inSprite);
    EXPECT_TRUE(infos[1].inSprite);
    EXPECT_EQ(infos[1].sprite->y(), 100 - 200 + 50);
    EXPECT_EQ(infos[2].sprite->y(), 400 - 200 + 50);
    EXPECT_EQ(infos[3].sprite->y(), 500 - 200 + 50);
    EXPECT_FALSE(infos[4].inSprite);

    // A row in view stays; one below is centred; a negative index centres row 0 at 0.
    table->set_scrollOffset(aeris::Point(0, 0));
    table->centerCellIndex(0);
    EXPECT_EQ(table->get_scrollOffset().y, 0);
    table->centerCellIndex(20);  // row 6: top 50 + 800, 100 high (66 + 34)
    EXPECT_EQ(table->get_scrollOffset().y, static_cast<int>(850 - (400 - 66) / 2.0));
    table->centerCellIndex(-4);
    EXPECT_EQ(table->get_scrollOffset().y, 0);
}

}  // namespace
}  // namespace media::test
