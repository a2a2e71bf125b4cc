// Rows and columns: the constraint model, anchors from names and geometry, and the
// sizing passes, with the numbers a designer would check by hand.

#include <cmath>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "neb/view/NEBLayoutColumn.h"
#include "neb/view/NEBLayoutManager.h"
#include "neb/view/NEBLayoutRow.h"

namespace neb {
namespace {

using test::ViewWorld;
constexpr const char* H = NEBLayoutManager::LAYOUT_HORIZONTAL;
constexpr const char* V = NEBLayoutManager::LAYOUT_VERTICAL;

class LayoutTest : public ViewWorld {
protected:
    std::shared_ptr<NEBView> view(const std::string& markup) { return build<NEBView>(markup); }

    static std::vector<double> sizes(const NEBLayoutManager::ConstraintList& list) {
        std::vector<double> out;
        for (const auto& c : list) out.push_back(c->get_size());
        return out;
    }
    static std::vector<double> defSizes(const NEBLayoutManager::ConstraintList& list) {
        std::vector<double> out;
        for (const auto& c : list) out.push_back(c->get_defSize());
        return out;
    }
    static std::vector<double> positions(const NEBLayoutManager::ConstraintList& list) {
        std::vector<double> out;
        for (const auto& c : list) out.push_back(c->get_position());
        return out;
    }
    static std::vector<double> minSizes(const NEBLayoutManager::ConstraintList& list) {
        std::vector<double> out;
        for (const auto& c : list) out.push_back(c->get_minSize());
        return out;
    }
    static int indexOf(const NEBLayoutManager::ConstraintList& list, const NEBLayoutConstraintPtr& c) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] == c) return static_cast<int>(i);
        }
        return -1;
    }
};

// A fixed 100 column and auto columns of 100 and 300.
constexpr const char* kThreeColumns =
    "<view width='500' height='100'><layout colMargin='2'>"
    "<layoutColumn type='fixed' width='100'/><layoutColumn width='100'/><layoutColumn width='300'/>"
    "</layout>%SUBVIEWS%</view>";

std::string threeColumns(const std::string& subviews = "") {
    std::string markup = kThreeColumns;
    markup.replace(markup.find("%SUBVIEWS%"), 10, subviews);
    return markup;
}

TEST_F(LayoutTest, FixedAndAutoColumnsShareTheWidthByWeight) {
    auto owner = view(threeColumns());
    auto manager = owner->get_layoutManager();
    auto& columns = manager->get_layoutColumns();
    EXPECT_EQ(columns[1]->get_autoWeight(), 0.25);
    EXPECT_EQ(columns[2]->get_autoWeight(), 0.75);
    EXPECT_EQ(manager->calculateMinimalSizes(H), 104);
    EXPECT_EQ(minSizes(columns), (std::vector<double>{100, 2, 2}));

    struct Case {
        double total;
        double answer;
        std::vector<double> sizes;
        std::vector<double> defSizes;
    };
    for (const Case& c : {Case{900, 900, {100, 200, 600}, {100, 200, 600}}, Case{50, 104, {100, 2, 2}, {100, 1, 3}}}) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(manager->calculateLayoutConstraints(c.total, H), c.answer);
        EXPECT_EQ(sizes(columns), c.sizes);
        EXPECT_EQ(defSizes(columns), c.defSizes);
    }
    manager->calculateLayoutConstraints(900, H);
    manager->updateConstraintPositions(H, false);
    EXPECT_EQ(positions(columns), (std::vector<double>{0, 100, 300}));

    owner->sizeTo(900, 100);
    EXPECT_EQ(owner->get_width(), 900);
}

TEST_F(LayoutTest, SubviewsFollowTheirAnchorsWhenTheOwnerGrows) {
    auto owner =
        view(threeColumns("<view id='scale' x='110' width='370' height='10' sizeX='scale'/>"
                          "<view id='right' x='430' width='50' height='10' sizeX='right'/>"
                          "<view id='center' x='180' width='50' height='10' sizeX='center'/>"
                          "<view id='other' x='5' width='20' height='10' sizeX='none'/>"));
    owner->sizeTo(900, 100);
    struct Case {
        const char* id;
        double x;
        double width;
    };
    for (const Case& c :
         {Case{"scale", 110, 770}, Case{"right", 830, 50}, Case{"center", 475, 50}, Case{"other", 5, 20}}) {
        SCOPED_TRACE(c.id);
        auto subview = find(owner, c.id);
        EXPECT_EQ(subview->get_x(), c.x);
        EXPECT_EQ(subview->get_width(), c.width);
    }
}

TEST_F(LayoutTest, SubviewMinimumsSpreadOverTheColumnsTheySpan) {
    struct Case {
        const char* name;
        const char* columns;
        std::vector<double> minSizes;
        double minWidth;
    };
    const Case cases[] = {
        {"across both columns", "<layoutColumn width='100'/><layoutColumn width='100'/>", {160, 160}, 320},
        {"inside the first column", "<layoutColumn width='200'/><layoutColumn width='100'/>", {320, 2}, 322},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = view(std::string("<view width='200' height='50'><layout>") + c.columns +
                          "</layout><view x='10' width='180' height='10' sizeX='scale' minWidth='300'/></view>");
        auto manager = owner->get_layoutManager();
        EXPECT_EQ(manager->calculateMinimalSizes(H), c.minWidth);
        EXPECT_EQ(minSizes(manager->get_layoutColumns()), c.minSizes);
    }
}

TEST_F(LayoutTest, AutoColumnsMoveFromTheirMinimumsTowardsTheirShare) {
    auto owner = view(
        "<view width='200' height='50'><layout>"
        "<layoutColumn width='100' minWidth='150'/><layoutColumn width='100' minWidth='2'/>"
        "</layout></view>");
    auto manager = owner->get_layoutManager();
    EXPECT_EQ(manager->calculateLayoutConstraints(250, H), 250);
    auto& columns = manager->get_layoutColumns();
    EXPECT_EQ(defSizes(columns), (std::vector<double>{125, 125}));
    EXPECT_EQ(sizes(columns), (std::vector<double>{150, 100}));
}

TEST_F(LayoutTest, TheLastAutoColumnTakesTheRemainder) {
    auto owner = view("<view><layout><layoutColumn/><layoutColumn/><layoutColumn/></layout></view>");
    auto manager = owner->get_layoutManager();
    manager->calculateAutoDefSizes(100, H);
    EXPECT_EQ(defSizes(manager->get_layoutColumns()), (std::vector<double>{33, 33, 34}));
}

TEST_F(LayoutTest, DegenerateInputStillGivesFiniteSizes) {
    struct Case {
        const char* name;
        const char* markup;
        double total;
        std::vector<double> sizes;
        std::vector<double> minSizes;  // empty: not checked
    };
    const Case cases[] = {
        {"auto sizes summing to zero share equally",
         "<view width='100' height='50'><layout><layoutColumn width='0'/><layoutColumn width='0'/></layout></view>",
         100,
         {50, 50},
         {}},
        {"no room between minimums and target keeps the minimums",
         "<view width='100' height='50'><layout><layoutColumn minWidth='50'/><layoutColumn minWidth='50'/>"
         "</layout></view>",
         100,
         {50, 50},
         {}},
        {"offsets that eat up the spanned columns spread the need evenly",
         "<view width='100' height='50'><layout colMargin='50'><layoutColumn width='50'/><layoutColumn width='50'/>"
         "</layout><view x='45' width='10' height='10' sizeX='center'/></view>",
         200,
         {100, 100},
         {55, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = view(c.markup);
        auto manager = owner->get_layoutManager();
        if (!c.minSizes.empty()) {
            manager->calculateMinimalSizes(H);
            EXPECT_EQ(minSizes(manager->get_layoutColumns()), c.minSizes);
        }
        manager->calculateLayoutConstraints(c.total, H);
        EXPECT_EQ(sizes(manager->get_layoutColumns()), c.sizes);
        owner->sizeTo(c.total, 50);
        for (const auto& subview : owner->get_subviews()) {
            EXPECT_TRUE(std::isfinite(subview->get_x()));
            EXPECT_TRUE(std::isfinite(subview->get_width()));
        }
    }
}

TEST_F(LayoutTest, AnchorsComeFromGeometryWhenNotNamed) {
    struct Case {
        double x;
        double width;
        int left;
        int right;
        double deltaX1;
        double deltaX2;
    };
    const Case cases[] = {
        {120, 150, 1, 1, 20, 30},
        {120, 250, 1, 2, 20, 30},
        {450, 50, 2, 2, 150, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x + c.width);
        auto owner = view(
            "<view width='400' height='50'><layout>"
            "<layoutColumn width='100'/><layoutColumn width='200'/><layoutColumn width='100'/>"
            "</layout><view id='v' x='" +
            std::to_string(c.x) + "' width='" + std::to_string(c.width) + "' height='10'/></view>");
        auto manager = owner->get_layoutManager();
        auto& columns = manager->get_layoutColumns();
        EXPECT_EQ(positions(columns), (std::vector<double>{0, 100, 300}));
        auto v = find(owner, "v");
        EXPECT_EQ(indexOf(columns, v->get_sizeLeftColumn()), c.left);
        EXPECT_EQ(indexOf(columns, v->get_sizeRightColumn()), c.right);
        EXPECT_EQ(v->get_deltaColumnX1(), c.deltaX1);
        EXPECT_EQ(v->get_deltaColumnX2(), c.deltaX2);
    }
}

TEST_F(LayoutTest, NamedAnchorsWinAndUnknownNamesFallBackToGeometry) {
    auto owner = view(
        "<view width='100' height='150'><layout>"
        "<layoutColumn id='c1' width='50'/><layoutColumn id='c2' width='50'/>"
        "<layoutRow id='r1' height='50'/><layoutRow id='r2' height='50'/><layoutRow id='r3' height='50'/>"
        "</layout>"
        "<view id='v' x='10' y='60' width='20' height='20' sizeTopAnchor='r3' sizeLeftAnchor='nothing'/>"
        "</view>");
    auto manager = owner->get_layoutManager();
    auto v = find(owner, "v");
    EXPECT_EQ(v->get_sizeTopRow(), manager->getRowForID("r3"));
    // The bottom row is searched from the first row, not from the named top row.
    EXPECT_EQ(v->get_sizeBottomRow(), manager->getRowForID("r2"));
    EXPECT_EQ(v->get_layout().get("sizeTopAnchorName").asString(), "r3");
    EXPECT_EQ(v->get_sizeLeftColumn(), manager->getColumnForID("c1"));
    EXPECT_FALSE(v->get_layout().has("sizeLeftAnchorName"));

    manager->disconnectView(v);
    EXPECT_FALSE(v->get_sizeTopRow());
    EXPECT_FALSE(v->get_layout().has("sizeTopAnchorName"));
    manager->checkViewAnchors();
    EXPECT_EQ(v->get_sizeTopRow(), manager->getRowForID("r2"));
    EXPECT_EQ(v->get_sizeLeftColumn(), manager->getColumnForID("c1"));
}

TEST_F(LayoutTest, ManagersStartWithOneColumnAndOneRow) {
    auto fromXML = view("<view width='300' height='200'><layout/></view>")->get_layoutManager();
    ASSERT_EQ(fromXML->get_layoutColumns().size(), 1u);
    ASSERT_EQ(fromXML->get_layoutRows().size(), 1u);
    EXPECT_EQ(fromXML->get_firstColumn()->get_defSize(), 1);
    EXPECT_EQ(fromXML->get_firstColumn()->get_autoWeight(), 1);

    auto owner = view("<view width='300' height='200'><view width='10' height='10'/></view>");
    auto inCode = NEBObject::create<NEBLayoutManager>();
    owner->set_layoutManager(inCode);
    inCode->setup(owner, false);
    EXPECT_EQ(inCode->get_firstColumn()->get_size(), 300);
    EXPECT_EQ(inCode->get_firstColumn()->get_defSize(), 300);
    EXPECT_EQ(inCode->get_firstRow()->get_defSize(), 200);
    EXPECT_FALSE(owner->get_subviews()[0]->get_layoutManager());
    inCode->setup(owner, true);
    EXPECT_TRUE(owner->get_subviews()[0]->get_layoutManager());

    // The empty id finds nothing, even where a constraint has it.
    EXPECT_FALSE(NEBLayoutManager::getObjectForID("", inCode->get_layoutColumns()));
    // The last constraint of a list stays.
    EXPECT_FALSE(inCode->removeLayoutConstraint(0, H));
}

TEST_F(LayoutTest, EditingMovesBoundariesOnly) {
    auto manager = view(threeColumns())->get_layoutManager();
    manager->resizeLayoutConstraint(1, 20, H);
    EXPECT_EQ(defSizes(manager->get_layoutColumns()), (std::vector<double>{100, 120, 280}));
    manager->resizeLayoutConstraint(2, 5, H);
    EXPECT_EQ(defSizes(manager->get_layoutColumns()), (std::vector<double>{100, 120, 285}));
    auto existing = manager->splitLayoutConstraint(2, 85, H);
    ASSERT_EQ(manager->get_layoutColumns().size(), 4u);
    EXPECT_EQ(manager->get_layoutColumns()[3], existing);
    EXPECT_EQ(manager->get_layoutColumns()[2]->get_defSize(), 200);
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBLayoutColumn>(manager->get_layoutColumns()[2]));
    EXPECT_THROW(manager->resizeLayoutConstraint(9, 1, H), aeris::RangeError);
    manager->setLayoutConstraintType(0, H, NEBLayoutConstraint::TYPE_AUTO);
    EXPECT_GT(manager->get_layoutColumns()[0]->get_autoWeight(), 0);
    EXPECT_FALSE(manager->getLayoutConstraintType(9, V));
}

TEST_F(LayoutTest, CheckingMinimumsMovesNothingThatFits) {
    auto owner = view(threeColumns("<view id='v' x='120' width='50' height='10'/>"));
    owner->sizeTo(900, 100);
    auto v = find(owner, "v");
    const double x = v->get_x();
    owner->get_layoutManager()->checkMinimalSizes();
    EXPECT_EQ(v->get_x(), x);
}

}  // namespace
}  // namespace neb
