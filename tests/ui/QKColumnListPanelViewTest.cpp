// The column grid under a finger: which tile a point hits, pads (without a title strip)
// and disabled tiles, sliding off the view, the column count, and the message of a chosen
// tile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKColumnListPanel.h"
#include "ui/theme/QKTheme.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;
using V = QKColumnListPanelView;

class ColumnGridTouchTest : public PanelWorld {
protected:
    ColumnGridTouchTest() {
        std::string markup = "<resource><imageResource id='columnListItemClip' className='columnListItemClip'/>";
        // Grids named by their count, and damaged counts named by what they are.
        const std::pair<const char*, const char*> counts[] = {{"3", "3"},          {"4", "4"},     {"Half", "0.5"},
                                                              {"Fraction", "2.7"}, {"NaN", "NaN"}, {"Huge", "1e10"}};
        for (const auto& [name, columns] : counts) {
            const std::string id = std::string("grid") + name;
            markup += "<moduleResource id='" + id + "'><qkcolumnlistpanelmodule id='" + id + "' view='" + id +
                      "Frame' listView='" + id + "List'><objects><qkpanelview id='" + id +
                      "Frame' width='100' height='100'><qkcolumnlistpanelview id='" + id +
                      "List' width='100' height='100' columnCount='" + columns +
                      "'/></qkpanelview></objects></qkcolumnlistpanelmodule></moduleResource>";
        }
        neb::NEBResource::loadResource(aeris::XML::parse(markup + "</resource>"));
        theme = neb::NEBObject::create<QKTheme>();
    }
    ~ColumnGridTouchTest() override {
        for (const auto& m : modules) m->deleteModule();
    }
    std::shared_ptr<QKColumnListPanelModule> grid(const std::string& columns = "3") {
        auto m =
            std::dynamic_pointer_cast<QKColumnListPanelModule>(neb::NEBModule::createFromResource("grid" + columns));
        if (m) modules.push_back(m);
        return m;
    }
    // Entries e0.. with the action "pick"; `kinds` marks pads ('p'), disabled ('d') and
    // entries without an action ('-').
    static void fill(QKColumnListPanelModule& m, const std::string& kinds) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const std::string id = "e" + std::to_string(i);
            if (kinds[i] == 'p') {
                m.addPadItem();
            } else {
                m.addItem(id, id, "", kinds[i] == '-' ? "" : "pick", nullptr, nullptr, kinds[i] == 'd');
            }
        }
    }
    // The view laid out over its whole grid (the frame grows, the grid view follows here).
    static std::shared_ptr<V> laidOut(QKColumnListPanelModule& m) {
        m.setup();
        auto view = m.get_listView();
        view->sizeTo(m.get_view()->get_width(), m.get_view()->get_height());
        return view;
    }
    // A laid-out grid of `kinds` whose choices go to the target "t".
    std::shared_ptr<V> chooser(const std::string& kinds) {
        auto m = grid();
        fill(*m, kinds);
        m->set_target(target("t"));
        return laidOut(*m);
    }
    // The lift, and the loop's turns after it, where a chosen tile's action comes.
    void lift(V& view, aeris::Point start, aeris::Point end, aeris::Point previous) {
        view.endMouseTracking(start, end, previous, nullptr);
        loop->runUntilIdle();
    }
    void tap(V& view, aeris::Point at) {
        view.startMouseTracking(at, nullptr);
        lift(view, at, at, at);
    }
    std::shared_ptr<QKTheme> theme;
    std::vector<std::shared_ptr<QKColumnListPanelModule>> modules;
};

// Laid out inside a frame smaller than its tiles and left to itself, the grid takes its
// tiles' box: a press on the last column or the last row reaches it.
TEST_F(ColumnGridTouchTest, TheGridTakesTheBoxOfItsTilesAndTheirFrameAroundThem) {
    auto m = grid("4");
    fill(*m, "..........");
    m->setup();
    auto view = m->get_listView();
    EXPECT_EQ(view->get_width(), 4 * 136);
    EXPECT_EQ(view->get_height(), 8 + 3 * 120);
    EXPECT_EQ(m->get_view()->get_width(), 100 + 4 * 136 - 100) << "the frame grows by as much";
    EXPECT_EQ(m->get_view()->get_height(), 100 + 8 + 3 * 120 - 100);
    for (const auto& [at, index] : {std::pair{aeris::Point(420, 10), 9}, std::pair{aeris::Point(10, 250), 2}}) {
        view->startMouseTracking(at, nullptr);
        EXPECT_EQ(view->get_selectedIdx(), index) << at.x << ", " << at.y;
        lift(*view, at, at, at);
    }
}

TEST_F(ColumnGridTouchTest, SevenTilesInThreeColumnsAreHitColumnByColumn) {
    auto m = grid();
    fill(*m, ".......");
    auto view = laidOut(*m);
    ASSERT_EQ(view->get_width(), 408);   // three columns of 120 + 16
    ASSERT_EQ(view->get_height(), 368);  // three rows of 120, and the margin below
    struct Case {
        const char* what;
        aeris::Point at;
        int index;
    };
    const std::vector<Case> cases = {
        {"first tile", {10, 10}, 0},
        {"second column, first row", {150, 10}, 3},
        {"second column, second row", {150, 130}, 4},
        {"the gap right of the first column counts to it", {130, 10}, 0},
        {"first column, third row", {10, 250}, 2},
        {"third column, second row: past the end, the last tile", {290, 130}, 6},
        {"the empty third row of the third column", {290, 250}, 6},
        {"below the last row: the last row", {150, 365}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->checkMousePosition(c.at);
        EXPECT_EQ(view->get_selectedIdx(), c.index);
        EXPECT_FALSE(view->checkMousePosition(c.at)) << "the same tile again is no change";
    }
    // A view wider than its columns: right of the last column is the last column.
    view->sizeTo(600, 368);
    view->checkMousePosition({590, 10});
    EXPECT_EQ(view->get_selectedIdx(), 6);
    // The vertical scroll offset moves the rows under the finger; the horizontal does not.
    view->set_scrollOffset({300, 120});
    view->checkMousePosition({10, 10});
    EXPECT_EQ(view->get_selectedIdx(), 1);
}

TEST_F(ColumnGridTouchTest, PadsAndDisabledTilesNeverTakeTheHighlight) {
    auto view = chooser(".p.d...");  // 0 e0, 1 pad, 2 e2, 3 disabled e3 (second column, top)
    // A pad shows no title strip; the others do, the disabled one too.
    const aeris::Value items = view->get_listModule()->get_itemList();
    for (int i : {0, 1, 3}) {
        auto back = items[i].get("mainClip").asObject<aeris::MovieClip>()->getChildByPath("subClip.textBack");
        ASSERT_TRUE(back) << i;
        EXPECT_EQ(back->visible(), i != 1) << i;
    }

    view->startMouseTracking({10, 130}, nullptr);  // the pad
    EXPECT_EQ(view->get_selectedIdx(), -1);
    lift(*view, {10, 130}, {10, 130}, {10, 130});
    EXPECT_TRUE(log.empty()) << "a tap on a pad chooses nothing";

    // From a tile's corner onto the pad below and the disabled tile beside it, within a
    // tap's reach: the tile keeps the highlight and is chosen.
    const aeris::Point corner(130, 115);
    view->startMouseTracking(corner, nullptr);
    view->currentMouseTracking(corner, {130, 125}, corner, true, nullptr);
    EXPECT_EQ(view->get_selectedIdx(), 0);
    view->currentMouseTracking(corner, {140, 115}, {130, 125}, true, nullptr);
    EXPECT_EQ(view->get_selectedIdx(), 0);
    lift(*view, corner, {140, 115}, {140, 115});
    EXPECT_THAT(log, ElementsAre("t:pick"));
    EXPECT_EQ(view->get_selectedIdx(), 0) << "the highlight stays on the chosen tile";
}

// A finger that drags over the grid chooses nothing, not even the tile it lifts on; a
// wander within the tap distance is still a tap.
TEST_F(ColumnGridTouchTest, ADragOverTheGridChoosesNothing) {
    auto view = chooser(".......");
    view->startMouseTracking({10, 10}, nullptr);
    view->currentMouseTracking({10, 10}, {10, 70}, {10, 10}, true, nullptr);
    EXPECT_EQ(view->get_selectedIdx(), -1) << "the highlight goes with the drag";
    view->currentMouseTracking({10, 10}, {10, 250}, {10, 70}, true, nullptr);
    EXPECT_EQ(view->get_selectedIdx(), -1) << "a drag that comes onto a tile does not light it";
    lift(*view, {10, 10}, {10, 250}, {10, 250});
    EXPECT_TRUE(log.empty());

    view->startMouseTracking({150, 10}, nullptr);
    view->currentMouseTracking({150, 10}, {150 + V::DRAG_DISTANCE - 1, 10}, {150, 10}, true, nullptr);
    lift(*view, {150, 10}, {150 + V::DRAG_DISTANCE - 1, 10}, {150 + V::DRAG_DISTANCE - 1, 10});
    EXPECT_THAT(log, ElementsAre("t:pick"));
    EXPECT_EQ(view->get_selectedIdx(), 3);
}

// What changes under a finger held on e3 (the second column's top tile of three columns)
// before it lifts: the lift chooses the tile under it as the grid is drawn then. A grid
// that slides under a still finger is not dragged by it; a lift far from the press is a
// drag even without a move before it.
TEST_F(ColumnGridTouchTest, ALiftChoosesTheTileUnderItAsTheGridIsDrawnThen) {
    auto view = chooser("..-....");  // e2 has no action of its own
    auto m = view->get_listModule();
    constexpr const char* kE2 = "t:QKColumnListPanelViewClickedSelector";
    const aeris::Point press(150, 10);
    const struct {
        const char* what;
        int columns;         // laid out anew with this count after the press
        aeris::Point slide;  // the grid moved by this after the press
        bool moveFirst;      // a move to where the finger lifts comes before the lift
        aeris::Point lift;   // in the view's coordinates as it lies at the lift
        int index;
        const char* chosen;
    } cases[] = {
        {"four columns: e2 lies under the finger now", 4, {0, 0}, false, press, 2, kE2},
        {"four columns, lifted a little beside it", 4, {0, 0}, false, {150 + V::DRAG_DISTANCE - 1, 12}, 2, kE2},
        {"slid up 30 under the still finger, a move there first", 3, {0, -30}, true, {150, 10 + 30}, 3, "t:pick"},
        {"slid left 130: e6 under the still finger", 3, {-130, 0}, true, {150 + 130, 10}, 6, "t:pick"},
        {"a lift on e4 with no move before it: a drag", 3, {0, 0}, false, {150, 130}, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        view->set_columnCount(3);
        laidOut(*m);
        view->moveTo(0, 0);
        view->startMouseTracking(press, nullptr);
        ASSERT_EQ(view->get_selectedIdx(), 3);  // three rows: the second column starts at 3
        view->set_columnCount(c.columns);
        if (c.columns != 3) laidOut(*m);
        view->moveTo(c.slide.x, c.slide.y);
        if (c.moveFirst) view->currentMouseTracking(press, c.lift, press, true, nullptr);
        lift(*view, press, c.lift, c.moveFirst ? c.lift : press);
        EXPECT_EQ(view->get_selectedIdx(), c.index);
        EXPECT_EQ(log, c.chosen ? Log{c.chosen} : Log{});
    }
}

TEST_F(ColumnGridTouchTest, AFingerSlidingOffTheViewClearsTheHighlightAndChoosesNothing) {
    auto view = chooser(".......");
    auto m = view->get_listModule();
    view->startMouseTracking({150, 10}, nullptr);
    EXPECT_EQ(view->get_selectedIdx(), 3);
    view->currentMouseTracking({150, 10}, {150, 10}, {150, 10}, false, nullptr);  // a rest: no new hit test
    view->currentMouseTracking({150, 10}, {150, -1}, {150, 10}, true, nullptr);
    EXPECT_EQ(view->get_selectedIdx(), -1);
    auto select = m->get_itemList()[3].get("mainClip").asObject<aeris::MovieClip>()->getChildByPath("subClip.select");
    EXPECT_FALSE(select->visible()) << "redrawn without the highlight";
    lift(*view, {150, 10}, {150, -1}, {150, -1});
    EXPECT_TRUE(log.empty());
    // Outside, with nothing highlighted, is no change.
    EXPECT_FALSE(view->checkMousePosition({408, 10}));
}

TEST_F(ColumnGridTouchTest, TheColumnCountFromMarkupAndFromCode) {
    auto four = grid("4");
    fill(*four, ".......");
    auto fourView = laidOut(*four);
    EXPECT_EQ(fourView->get_columnCount(), 4);
    fourView->checkMousePosition({3 * 136 + 10, 10});
    EXPECT_EQ(fourView->get_selectedIdx(), 6);  // two rows: the fourth column starts at 6

    auto two = grid();
    fill(*two, ".......");
    auto twoView = two->get_listView();
    twoView->set_columnCount(2.7);
    EXPECT_EQ(twoView->get_columnCount(), 2);
    laidOut(*two);
    EXPECT_EQ(twoView->get_width(), 272);
    twoView->checkMousePosition({150, 10});
    EXPECT_EQ(twoView->get_selectedIdx(), 4);  // four rows
}

TEST_F(ColumnGridTouchTest, ADamagedColumnCountStillLaysOutAGridThatAnswers) {
    const struct {
        const char* grid;
        int count;    // as the view reports it
        int columns;  // as laid out
    } cases[] = {{"Half", 0, 1}, {"NaN", 0, 1}, {"Fraction", 2, 2}, {"Huge", V::MAX_COLUMN_COUNT, V::MAX_COLUMN_COUNT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grid);
        auto m = grid(c.grid);
        ASSERT_TRUE(m);
        fill(*m, ".......");
        auto view = laidOut(*m);
        EXPECT_EQ(view->get_columnCount(), c.count);
        const int rowCount = (7 + c.columns - 1) / c.columns;
        for (int i = 0; i < 7; ++i) {
            const auto rect = view->getRectForItem(i);
            ASSERT_TRUE(rect) << i;
            EXPECT_EQ(rect->x, (i / rowCount) * 136) << i;
            EXPECT_EQ(rect->y, (i % rowCount) * 120) << i;
        }
        view->checkMousePosition({10, 10});
        EXPECT_EQ(view->get_selectedIdx(), 0);
    }
}

TEST_F(ColumnGridTouchTest, AChosenTileReachesTheTargetThroughTheModule) {
    auto view = chooser(".-.");
    auto m = view->get_listModule();
    auto t = targets.back();
    tap(*view, {150, 10});  // e1, no action of its own
    ASSERT_THAT(log, ElementsAre("t:QKColumnListPanelViewClickedSelector"));
    EXPECT_EQ(t->last->get_sender(), view);
    EXPECT_EQ(t->last->get_data().get("qkModule").asObject<neb::NEBObject>(), m);
    EXPECT_EQ(view->get_selectedIdx(), 1);
    auto control = std::dynamic_pointer_cast<neb::NEBControlMessage>(t->last);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->get_controlState(), "controlStateNone");
    tap(*view, {10, 10});
    EXPECT_THAT(log, ElementsAre("t:QKColumnListPanelViewClickedSelector", "t:pick"));
}

// Taps as the program takes them, each inside an item of the loop (a window event): the
// frame drawn after a tap's lift shows its tile highlighted before its action runs, which
// may take most of a second; taps that come before the action (a double tap) act once.
TEST_F(ColumnGridTouchTest, ATappedTileIsDrawnTakenBeforeItsActionAndADoubleTapActsOnce) {
    auto view = chooser(".......");
    auto select = view->get_listModule()
                      ->get_itemList()[3]
                      .get("mainClip")
                      .asObject<aeris::MovieClip>()
                      ->getChildByPath("subClip.select");
    loop->setFrameRenderer([&] { log.push_back(select->visible() ? "frame: e3 taken" : "frame"); });
    // The driver asks for a frame after each input event.
    auto tapAsEvent = [&] {
        loop->callLater([&] {
            view->startMouseTracking({150, 10}, nullptr);
            view->endMouseTracking({150, 10}, {150, 10}, {150, 10}, nullptr);
            loop->requestRender();
        });
    };
    const struct {
        const char* what;
        int taps;   // before the loop turns
        int turns;  // tapped and turned this often
        Log seen;
    } cases[] = {
        {"a tap", 1, 1, {"frame: e3 taken", "t:pick"}},
        {"a double tap before the action", 2, 1, {"frame: e3 taken", "frame: e3 taken", "t:pick"}},
        {"a tap after the last one acted", 1, 2, {"frame: e3 taken", "t:pick", "frame: e3 taken", "t:pick"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        view->set_selectedIdx(-1);
        view->refreshGraphics();
        for (int turn = 0; turn < c.turns; ++turn) {
            for (int i = 0; i < c.taps; ++i) tapAsEvent();
            loop->runUntilIdle();
        }
        EXPECT_EQ(log, c.seen);
    }
}

TEST_F(ColumnGridTouchTest, AnEmptyGridOrOneNotLaidOutChoosesNothing) {
    auto empty = grid();
    auto t = target("t");
    empty->set_target(t);
    auto emptyView = laidOut(*empty);
    tap(*emptyView, {10, 10});
    EXPECT_EQ(emptyView->get_selectedIdx(), -1);

    auto early = grid();
    early->set_target(t);
    fill(*early, "...");
    tap(*early->get_listView(), {10, 10});  // before setup
    EXPECT_EQ(early->get_listView()->get_selectedIdx(), -1);
    EXPECT_TRUE(log.empty());
}

TEST_F(ColumnGridTouchTest, TheGridViewTakesHoverAndItsModuleFromMarkup) {
    auto m = grid();
    auto view = m->get_listView();
    EXPECT_TRUE(view->get_wantsOverEvents());
    EXPECT_EQ(view->get_listModule(), m);
    auto host = std::dynamic_pointer_cast<neb::NEBView>(neb::NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<view id='host'><qkcolumnlistpanelview id='g' module='host'/></view>")));
    ASSERT_TRUE(host);
    auto grid = std::dynamic_pointer_cast<V>(host->get_subviews().at(0));
    ASSERT_TRUE(grid);
    EXPECT_FALSE(grid->get_listModule()) << "a module id naming no column module binds none";
}

TEST_F(ColumnGridTouchTest, AChosenTileOnScreen) {
    auto filler = neb::NEBObject::create<GridFiller>();
    aeris::Point opener(400, 100);
    auto m = std::dynamic_pointer_cast<QKColumnListPanelModule>(
        container->openPanel(nullptr, "grid3", filler, QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM, &opener));
    ASSERT_TRUE(m);
    settle();
    auto frameView = m->get_view();
    ASSERT_EQ(frameView->get_x(), 196);
    ASSERT_EQ(frameView->get_y(), 115);
    auto view = m->get_listView();
    view->sizeTo(frameView->get_width(), frameView->get_height());
    tap(*view, {136 + 60, 120 + 40});  // "Noise", second column, second row

    constexpr std::uint32_t kScreen = 0xE0E0E0, kPanel = 0x2B2F36, kFrame = 0x4F8FF7;
    const auto picture = screenshot("panel-grid-chosen.png", kScreen);
    const int x0 = 196, y0 = 115;
    const PixelProbe probes[] = {
        {"the chosen tile's frame, left edge", x0 + 136 + 6, y0 + 120 + 48, kFrame},
        {"the chosen tile's frame, top edge", x0 + 136 + 60, y0 + 120 + 6, kFrame},
        {"inside the chosen tile's frame", x0 + 136 + 60, y0 + 120 + 40, kPanel},
        {"no frame round the first tile", x0 + 6, y0 + 48, kPanel},
        {"no frame round the tile above", x0 + 136 + 6, y0 + 48, kPanel},
        {"beside the panel", x0 + 420, y0 + 100, kScreen},
    };
    expectPixels(picture, probes);
}

}  // namespace
}  // namespace ui::test
