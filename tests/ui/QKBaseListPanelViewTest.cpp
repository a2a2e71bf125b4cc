// The rows of a list panel: a tap chooses an enabled row, a drag past 5 units over rows
// taller than the panel scrolls them instead, the panel sizes itself to its titles and
// rows within its limits, HTML titles stay HTML, and a list changed after the rows were
// built is built again before it is drawn or touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/text/TextField.h"
#include "neb/application/NEBModule.h"
#include "ui/ListPanelTestSupport.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKScrollObject.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The defaults describe an ordinary row: enabled, plain text, no image, sending "pick". The field
// order matters, as the tests fill rows by position, for instance {"Locked", true}.
struct Row {
    std::string title;
    bool disabled = false;
    std::string action = "pick";
    std::string image = "";
    bool html = false;
};

// Fills the list when the panel sets up (after `prepare` had the view), and logs the rest.
class ListFiller : public LogTarget {
public:
    // The setup message arrives while the panel is being opened and is answered by adding the
    // rows; other messages are logged by the base class. A later call of module->setup() does not
    // refill the list, which the tests that change it rely on.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto list = std::dynamic_pointer_cast<QKBaseListPanelModule>(message->get_sender());
        if (list && message->get_selector() == QKBasePanelModule::SELECTOR_SETUP) {
            // Runs before the first row is added, so that settings which affect how rows are built
            // are in place in time.
            if (prepare) prepare(*list->get_listView());
            for (const auto& r : rows)
                list->addItem(r.title, r.title, r.image, r.action, nullptr, nullptr, r.disabled, r.html);
            return true;
        }
        return LogTarget::takeMessage(message);
    }
    std::vector<Row> rows;
    std::function<void(QKBaseListPanelView&)> prepare;
};

class ListPanelTest : public PanelWorld {
protected:
    // Panels are opened by the ids registered here. The tallList view has a minimum height of 300,
    // more than three rows need. In framedList the view is a plain panel frame instead of a list,
    // and gridWithoutView names no listView at all, so both have items but nothing to show them
    // in.
    ListPanelTest() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='panelListItemClip' className='panelListItemClip'/>"
            "<imageResource id='panelListItemClipBlack' className='panelListItemClipBlack'/>"
            "<imageResource id='qkCheckMarkIcon' className='qkCheckMarkIcon'/>"
            "<moduleResource id='list'><qkbaselistpanelmodule id='list' view='listView'><objects>"
            "<qkbaselistpanelview id='listView' width='100' height='60'/></objects></qkbaselistpanelmodule>"
            "</moduleResource>"
            "<moduleResource id='whiteList'><qkbaselistpanelmodule id='whiteList' view='whiteListView'><objects>"
            "<qkbaselistpanelview id='whiteListView' width='100' height='60' whiteBackground='true'/></objects>"
            "</qkbaselistpanelmodule></moduleResource>"
            "<moduleResource id='tallList'><qkbaselistpanelmodule id='tallList' view='tallListView'><objects>"
            "<qkbaselistpanelview id='tallListView' width='100' height='60' minHeight='300'/></objects>"
            "</qkbaselistpanelmodule></moduleResource>"
            "<moduleResource id='framedList'><qkbaselistpanelmodule id='framedList' view='framedListView'><objects>"
            "<qkpanelview id='framedListView' width='100' height='60'/></objects></qkbaselistpanelmodule>"
            "</moduleResource>"
            "<moduleResource id='gridWithoutView'><qkcolumnlistpanelmodule id='gridWithoutView' view='gridFrame'>"
            "<objects><qkpanelview id='gridFrame' width='100' height='60'/></objects></qkcolumnlistpanelmodule>"
            "</moduleResource></resource>"));
        theme = neb::NEBObject::create<QKTheme>();
        filler = neb::NEBObject::create<ListFiller>();
        // The name is what precedes the colon in the log, so a chosen row with the default action
        // reads "target:pick".
        filler->name = "target";
        filler->log = &log;
        targets.push_back(filler);
    }
    // Scrolls run under a global id, not inside the view, so one still going would reach into the
    // next test.
    ~ListPanelTest() override { utils::QKScrollObject::cancelScrollAll(); }

    // Opens a panel with its corner at (100, 50) and lets it settle. The rows have to be in the
    // filler before openPanel, because the panel asks for them during that call. The result is
    // null if the panel did not open or its module has no list view.
    std::shared_ptr<QKBaseListPanelView> openList(std::vector<Row> rows, const std::string& id = "list") {
        filler->rows = std::move(rows);
        aeris::Point at(100, 50);
        module = std::dynamic_pointer_cast<QKBaseListPanelModule>(container->openPanel(
            nullptr, id, filler, QKBasePanelModule::POSITION_MODE_ABSOLUT, &at, false, "", 0, 100));
        settle();
        return module ? module->get_listView() : nullptr;
    }
    // A container 500 high (the main view under the panels would hold it at 768).
    void shortContainer() {
        // The main view goes first, since at its old height it would hold the container at 768.
        // With 500, a panel may be at most 480 high, so ten rows of 60 overflow it.
        mainView->sizeTo(W, 500);
        container->sizeTo(W, 500);
        ASSERT_EQ(container->get_height(), 500);
    }
    static std::vector<Row> numbered(int n) {
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i) rows.push_back({"Row " + std::to_string(i)});
        return rows;
    }
    static void tap(QKBaseListPanelView& v, aeris::Point p) {
        v.startMouseTracking(p, nullptr);
        v.endMouseTracking(p, p, p, nullptr);
    }
    // Down at `from`, a move by (dx, dy), up there.
    static void drag(QKBaseListPanelView& v, aeris::Point from, double dx, double dy) {
        // The points are in the view's own coordinates. Unlike tap, this sends moves between press
        // and release; the fourth argument says whether the finger has moved, so the first one
        // must leave the press as it was.
        const aeris::Point to(from.x + dx, from.y + dy);
        v.startMouseTracking(from, nullptr);
        v.currentMouseTracking(from, from, from, false, nullptr);  // the finger resting: nothing
        v.currentMouseTracking(from, to, from, true, nullptr);
        v.endMouseTracking(from, to, to, nullptr);
    }
    // Returns a handle on the row's shared object, not a separate copy of its fields: a value set
    // through it changes the row in the list.
    aeris::Value entry(int i) { return module->get_itemList()[i]; }
    // A row's clip wraps a "subClip", and the title and the separator "back" are children of that
    // inner clip.
    std::shared_ptr<aeris::MovieClip> part(int i) {
        return std::dynamic_pointer_cast<aeris::MovieClip>(
            entry(i).get("mainClip").asObject<aeris::MovieClip>()->getChildByName("subClip"));
    }
    std::shared_ptr<aeris::TextField> title(int i) {
        return std::dynamic_pointer_cast<aeris::TextField>(part(i)->getChildByName("title"));
    }

    std::shared_ptr<QKTheme> theme;
    std::shared_ptr<ListFiller> filler;
    std::shared_ptr<QKBaseListPanelModule> module;
};

// Rows are 60 high, so three make 180 and the row under a point is y / 60 rounded down: 30 is row
// 0, 90 is row 1, and 179 is still row 2. A row with an empty action is not dead; it sends the
// view's default selector.
TEST_F(ListPanelTest, ATapChoosesAnEnabledRowAndNothingElse) {
    auto view = openList({{"Open"}, {"Locked", true}, {"Default", false, ""}});
    ASSERT_TRUE(view);
    ASSERT_EQ(view->get_height(), 180);
    struct Case {
        const char* what;
        aeris::Point at;
        int selected;
        std::vector<std::string> sent;
    } cases[] = {
        {"an enabled row", {20, 30}, 0, {"target:pick"}},
        {"a disabled row", {20, 90}, -1, {}},
        {"a row without an action", {20, 179}, 2, {"target:QKBaseListPanelViewClickedSelector"}},
        {"beside the panel", {-1, 30}, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // Clears the choice of the case before, otherwise a tap that selects nothing would seem to
        // have kept it.
        view->set_selectedIdx(-1);
        tap(*view, c.at);
        EXPECT_EQ(view->get_selectedIdx(), c.selected) << "the highlight stays on the chosen row";
        EXPECT_EQ(log, c.sent);
        // With nothing sent, the last message would still be that of an earlier case.
        if (c.sent.empty()) continue;
        EXPECT_EQ(filler->last->get_sender(), view);
        EXPECT_EQ(filler->last->get_data().get("qkModule").asObject<QKBasePanelModule>(), module);
    }
    // A finger that slides from a row out of the panel takes the highlight with it.
    log.clear();
    // Ends at y 230, below the 180 of the panel. The rows fit, so this long drag stays a selection
    // and does not turn into a scroll.
    drag(*view, {20, 30}, 0, 200);
    EXPECT_EQ(view->get_selectedIdx(), -1);
    EXPECT_THAT(log, IsEmpty());
}

// The rows end at 180 and the view at 300. From row 2 at y 150 the finger goes to 250, below the
// rows but inside the view, and the last row stays chosen; at 350 it is outside and the choice is
// dropped.
TEST_F(ListPanelTest, BelowTheLastRowTheHighlightStaysOutsideTheViewItGoes) {
    auto view = openList(numbered(3), "tallList");
    ASSERT_TRUE(view);
    ASSERT_EQ(view->get_height(), 300) << "a minimum height taller than the rows";
    struct Case {
        const char* what;
        double dy;
        int selected;
        std::vector<std::string> sent;
    } cases[] = {
        {"onto the empty space below the rows", 100, 2, {"target:pick"}},
        {"out of the view", 200, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        drag(*view, {20, 150}, 0, c.dy);
        EXPECT_EQ(view->get_selectedIdx(), c.selected);
        EXPECT_EQ(log, c.sent);
    }
}

TEST_F(ListPanelTest, ListModulesWithoutTheirPartsStayQuiet) {
    // A list module whose view is only a frame builds nothing and opens all the same.
    filler->rows = numbered(2);
    aeris::Point at(10, 10);
    auto framed = std::dynamic_pointer_cast<QKBaseListPanelModule>(
        container->openPanel(nullptr, "framedList", filler, QKBasePanelModule::POSITION_MODE_ABSOLUT, &at));
    ASSERT_TRUE(framed);
    EXPECT_FALSE(framed->get_listView());
    // The items belong to the module, so they are kept even without a view to draw them.
    EXPECT_EQ(framed->get_itemList().size(), 2u);

    auto grid =
        std::dynamic_pointer_cast<QKColumnListPanelModule>(neb::NEBModule::createFromResource("gridWithoutView"));
    ASSERT_TRUE(grid);
    EXPECT_FALSE(grid->get_listView()) << "no listView attribute";
    // Must run through without a list view; there is no result to compare.
    grid->setup();

    // Without a target every control message is answered false.
    auto loose = neb::NEBObject::create<QKBaseListPanelModule>();
    // The two modules are of different classes, so both are cast to the base they share before
    // they go into one list.
    for (const std::shared_ptr<QKBasePanelModule>& m :
         {std::static_pointer_cast<QKBasePanelModule>(loose), std::static_pointer_cast<QKBasePanelModule>(grid)}) {
        EXPECT_FALSE(m->takeMessage(
            std::make_shared<neb::NEBControlMessage>(QKBaseListPanelView::MODULE_CLICKED_SELECTOR, nullptr, false)));
    }
    // This module was created directly and not opened by the container, so closing the container's
    // panels would not remove it.
    grid->deleteModule();
}

// Ten rows are 600 high against a limit of 480, so they can scroll; three rows cannot. The switch
// needs more than 5 units: at exactly 5 row 0 is still chosen. At 6 units down the mode changes
// and the choice is lost, but the list is already at its top and ends where it was. With three
// rows a drag from 30 to 130 just moves the choice to row 2.
TEST_F(ListPanelTest, ADragOfMoreThanFiveUnitsScrollsATallListAndChoosesNothing) {
    shortContainer();
    struct Case {
        const char* what;
        int rows;
        double dy;
        bool scrolls;
        int chosen;
    } cases[] = {
        {"5 units down keeps selecting", 10, 5, false, 0},
        {"5 units up keeps selecting", 10, -5, false, 0},
        {"6 units scrolls", 10, 6, false, -1},
        {"a long drag scrolls", 10, -200, true, -1},
        {"a list that fits never scrolls", 3, 100, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = openList(numbered(c.rows));
        ASSERT_TRUE(view);
        log.clear();
        drag(*view, {20, 30}, 0, c.dy);
        const bool scrolling = view->get_trackMode() == QKBaseListPanelView::TRACK_MODE_SCROLL;
        EXPECT_EQ(scrolling, c.chosen == -1);
        EXPECT_EQ(view->get_selectedIdx(), c.chosen);
        if (c.chosen == -1)
            EXPECT_THAT(log, IsEmpty());
        else
            EXPECT_THAT(log, ElementsAre("target:pick"));
        // The scroll goes on after the release. Time is advanced until it stops, for at most 100
        // steps of 10 ms, so that the position is read at rest.
        for (int i = 0; i < 100 && utils::QKScrollObject::isScrolling(QKBaseListPanelView::SCROLL_ID); ++i)
            loop->advance(10);
        EXPECT_EQ(view->scrollContainer()->y() < 0, c.scrolls) << view->scrollContainer()->y();
        // Closed so that the next case opens a new panel with its own number of rows, in the
        // selecting mode.
        container->forceCloseChildren(nullptr);
    }
}

// A limit of 0 or NaN means no limit. The height is that of the rows, cut to the container's
// height less 20, and a smaller maximum height cuts it further. The width follows the titles, is
// cut by a maximum of 60 and is raised by a minimum of 300.
TEST_F(ListPanelTest, ThePanelSizesItselfToItsTitlesAndRowsWithinItsLimits) {
    shortContainer();
    auto view = openList(numbered(10));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->get_height(), 480) << "the container's height less 20";
    ASSERT_TRUE(view->scrollContainerMask()) << "600 of rows under a 480 mask";
    EXPECT_EQ(view->scrollContainer()->mask(), view->scrollContainerMask());
    EXPECT_EQ(view->scrollContainerMask()->height(), 480);
    // The row needs 72 units beside its title, and the sum is rounded down to whole units.
    const double widest = std::floor(title(0)->textWidth() + 72);
    EXPECT_EQ(view->get_width(), widest) << "no maximum: the widest title";
    EXPECT_FALSE(part(9)->getChildByName("back")->visible()) << "the last row has no separator";
    EXPECT_TRUE(part(8)->getChildByName("back")->visible());

    struct Case {
        const char* what;
        double maxWidth, maxHeight, minWidth;
        double width, height;
    } cases[] = {
        {"a wide maximum changes nothing", 1000, 0, 0, widest, 480},
        {"a narrow maximum", 60, 0, 0, 60, 480},
        {"NaN is no maximum", std::nan(""), std::nan(""), 0, widest, 480},
        {"a maximum height", 0, 200, 0, widest, 200},
        {"a minimum width", 0, 0, 300, 300, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets the three limits, so nothing carries over from the one before. They take
        // effect in the setup that follows, which measures the panel again.
        view->set_maximumWidth(c.maxWidth);
        view->set_maximumHeight(c.maxHeight);
        view->set_minWidth(c.minWidth);
        module->setup();
        EXPECT_EQ(view->get_width(), c.width);
        EXPECT_EQ(view->get_height(), c.height);
    }

    // Three rows fit: no mask.
    container->forceCloseChildren(nullptr);
    view = openList(numbered(3));
    // Back to 3 * 60 = 180, well under 480, so the rows need neither cutting nor a mask.
    EXPECT_EQ(view->get_height(), 180);
    EXPECT_FALSE(view->scrollContainerMask());
}

TEST_F(ListPanelTest, APreScrollShowsLaterRowsUntilTheNextSetup) {
    auto view = openList(numbered(8));
    view->setPreScroll(120);
    // The rows move up inside the panel. A touch at 30 is therefore at 30 + 120 = 150 among the
    // rows, and 150 / 60 gives row 2.
    EXPECT_EQ(view->scrollContainer()->y(), -120);
    tap(*view, {20, 30});
    EXPECT_EQ(view->get_selectedIdx(), 2) << "the first row shown is row 2";
    module->setup();
    EXPECT_EQ(view->scrollContainer()->y(), 0);
}

// The rows as the screen walk sees them: each where it is drawn (scrolled, cut by the
// view), and the row a point gives is the one a tap there chooses.
TEST_F(ListPanelTest, TheDrawnRowsAreTheOnesATapChooses) {
    std::vector<Row> rows = numbered(8);
    rows[3].disabled = true;
    auto view = openList(rows);
    ASSERT_TRUE(view);
    // 90 is in the middle of row 1, which spans 60 to 120. Row 0 is gone, and row 1 shows its
    // lower half as a box from 0 to 30; its middle, 15, is at 105 among the rows and so still in
    // row 1.
    view->setPreScroll(90);
    const auto drawn = view->drawnItems();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front().title, "Row 1") << "row 0 scrolled out of sight";
    for (const auto& row : drawn) {
        SCOPED_TRACE(row.title);
        // The boxes are in the view's coordinates and already cut to it, so a row half out of
        // sight must not reach past either edge.
        EXPECT_GE(row.box.y, 0);
        EXPECT_LE(row.box.bottom(), view->get_height());
        EXPECT_EQ(row.enabled, row.title != "Row 3");
        const aeris::Point middle(row.box.x + row.box.width / 2, row.box.y + row.box.height / 2);
        view->set_selectedIdx(-1);
        view->startMouseTracking(middle, nullptr);
        // The drawn row, the pressed row and the selection are compared with one another, not with
        // a fixed number, so the disabled row 3 is covered by the same check.
        EXPECT_EQ(view->drawnItemAt(middle), view->get_selectedIdx());
        EXPECT_EQ(view->pressedItem(), view->get_selectedIdx());
        // Released beside the view, so that the press is over before the next row is tried.
        view->endMouseTracking(middle, {-1, middle.y}, middle, nullptr);
    }
    EXPECT_EQ(view->drawnItemAt({-1, 30}), -1);
}

// The first pass checks the rows as opened, the second after a redraw. A redraw that took its text
// from the field would find "Bold and plain" with the tags already gone, so it has to go back to
// the entry.
TEST_F(ListPanelTest, HtmlTitlesStayHtmlAcrossRedraws) {
    auto view = openList({{"<b>Bold</b> and plain", false, "pick", "", true}, {"<b>literal</b>"}});
    for (int redraw = 0; redraw < 2; ++redraw) {
        SCOPED_TRACE(redraw);
        EXPECT_EQ(title(0)->text(), "Bold and plain");
        EXPECT_TRUE(title(0)->styleSheet());
        // The fallback values are the opposite of what is expected, so a format that leaves bold
        // unset fails both checks.
        EXPECT_TRUE(title(0)->getTextFormat(0, 4).bold.value_or(false));
        EXPECT_FALSE(title(0)->getTextFormat(5, 8).bold.value_or(true));
        EXPECT_EQ(title(1)->text(), "<b>literal</b>") << "a plain title is plain text";
        view->refreshGraphics();
    }
}

TEST_F(ListPanelTest, AListChangedAfterItsRowsWereBuiltIsBuiltAgainFirst) {
    auto view = openList(numbered(3));
    // Refilled: drawing builds the new rows and sizes the panel to them.
    module->removeAllItems();
    module->addItem("x", "X", "", "pick", nullptr, nullptr);
    module->addItem("y", "Y", "", "other", nullptr, nullptr);
    // Three rows are still built while the list holds two new ones. Drawing has to notice this and
    // rebuild, and the panel shrinks to 2 * 60 = 120.
    view->refreshGraphics();
    EXPECT_EQ(view->scrollContainer()->numChildren(), 2);
    EXPECT_EQ(view->get_height(), 120);
    EXPECT_EQ(title(1)->text(), "Y");

    // A row added and not drawn yet still answers a touch with its own entry.
    module->addItem("z", "Z", "", "zed", nullptr, nullptr);
    log.clear();
    // The panel as last drawn is 120 high, so y 150 is outside it. The tap can reach the third row
    // only if the rows are built and the panel is resized before the touch is placed.
    tap(*view, {20, 150});
    EXPECT_EQ(view->get_selectedIdx(), 2);
    EXPECT_THAT(log, ElementsAre("target:zed"));

    // An image set on an entry is shown at the next drawing.
    aeris::Value(entry(0)).set("imageID", "qkCheckMarkIcon");
    view->refreshGraphics();
    // The entry was given just an image id; the display object for it is made while drawing. The
    // row count stays at three, so the rebuild replaces rows instead of adding to them.
    EXPECT_TRUE(entry(0).get("image").asObject<aeris::DisplayObject>());
    EXPECT_EQ(view->scrollContainer()->numChildren(), 3);

    // Emptied and set up: no rows, and a tap chooses nothing.
    module->removeAllItems();
    // The filler still holds its three rows, but this setup does not ask for them, so the list
    // stays empty and the panel has to cope with no rows.
    module->setup();
    EXPECT_EQ(view->scrollContainer()->numChildren(), 0);
    log.clear();
    tap(*view, {20, 10});
    EXPECT_EQ(view->get_selectedIdx(), -1);
    EXPECT_THAT(log, IsEmpty());
}

TEST_F(ListPanelTest, AWhitePanelDrawsDarkRowsWithInvertedImages) {
    for (bool invert : {true, false}) {
        SCOPED_TRACE(invert);
        // Passed through prepare because the blend mode is chosen when a row is built; setting it
        // on the returned view would come after that.
        filler->prepare = [invert](QKBaseListPanelView& v) { v.set_allowImageInvert(invert); };
        openList({{"Checked", false, "pick", "qkCheckMarkIcon"}}, "whiteList");
        auto image = entry(0).get("image").asObject<aeris::DisplayObject>();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->blendMode(), invert ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL);
        EXPECT_EQ(title(0)->textColor(), 0x323232u) << "dark text from the theme's alpha";
        container->forceCloseChildren(nullptr);
    }
}

// Compares pixels of a real drawing. The rows start at y 0, 60, 120 and 180 inside the panel, and
// the sample heights below are measured from its top.
TEST_F(ListPanelTest, AListPanelOnScreen) {
    auto view = openList({{"Duplicate", false, "pick", "qkCheckMarkIcon"},
                          {"Merge down", true},
                          {"Rename"},
                          {"<b>Delete</b> layer", false, "pick", "", true}});
    ASSERT_TRUE(view);
    // Selected without a touch, then redrawn so that the highlight is in the picture.
    view->set_selectedIdx(2);
    view->refreshGraphics();
    const double x = view->get_x(), y = view->get_y();
    ASSERT_EQ(x, 100);
    ASSERT_EQ(y, 50);
    auto mark = entry(0).get("image").asObject<aeris::DisplayObject>();
    ASSERT_TRUE(mark);
    // Converted through the mark's own coordinates, so the sample follows the mark wherever the
    // row places it.
    const aeris::Point markAt = mark->localToGlobal({10, 15});  // inside the mark's filled stroke

    constexpr std::uint32_t kScreen = 0xE0E0E0, kSeparator = 0x454B55;
    const auto picture = screenshot("list-panel.png", kScreen);
    const auto at = [&](double px, double py) { return picture.at(static_cast<int>(px), static_cast<int>(py)); };
    // 8 units inside the right edge, away from the titles, so these samples show the row's
    // background and not letters.
    const double right = x + view->get_width() - 8;
    // The plain panel colour is measured rather than fixed: 190 is in the fourth row, which is
    // neither selected nor separated below. The first row must equal it, and the third, sampled at
    // 130, must be 30 percent darker.
    const std::uint32_t panel = at(right, y + 190);  // the fourth row, right of its title
    EXPECT_TRUE(bluish(at(markAt.x, markAt.y))) << "check mark of the first row";
    EXPECT_EQ(at(right, y + 10), panel) << "the first row shows the panel";
    EXPECT_TRUE(colourNear(at(right, y + 130), darkened(panel, 0.3))) << "the highlighted third row";
    // A separator is the bottom line of its row, so it is found at 59 for the first row and at 179
    // for the third. The last row would have it at 239, where it must be missing.
    EXPECT_EQ(at(x + 20, y + 59), kSeparator) << "separator under the first row";
    EXPECT_EQ(at(x + 20, y + 179), kSeparator) << "separator under the third row";
    EXPECT_NE(at(x + 20, y + 239), kSeparator) << "no separator under the last row";
    EXPECT_EQ(at(x + view->get_width() + 20, y + 100), kScreen) << "beside the panel";
}

}  // namespace
}  // namespace ui::test
