// The drop-down field with its real list panel: press, drag 20 pixels or more and
// release chooses the row under the finger; a shorter (or sideways) gesture is a tap
// that leaves the list open for a second tap; long lists open a page down; the chosen
// entry carries the check mark; a field outside a panel says so and opens nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/ListPanelTestSupport.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKPopup.h"
#include "ui/theme/QKTheme.h"
#include "utils/QKScrollObject.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The popup's target; limits the list's height when it hears the list is about to show.
class MenuTarget : public LogTarget {
public:
    // Runs while the popup announces its list, when the list panel already exists but has not yet
    // taken its final height, so a limit set here still counts. It must come before the base call,
    // which takes the message on to the log. Messages from other senders, or with another
    // selector, pass straight through.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto popup = std::dynamic_pointer_cast<QKPopup>(message->get_sender());
        if (popup && listHeight > 0 && message->get_selector() == QKPopup::SELECTOR_OPEN_MENU)
            popup->get_menuPanelModule()->get_listView()->set_maximumHeight(listHeight);
        return LogTarget::takeMessage(message);
    }
    // Zero means no limit, which leaves the list's height alone.
    double listHeight = 0;
};

// Builds one open panel that holds the field, with the list panel's definition read from the
// program's own panels.xml, so a press goes through the real list view.
class PopupListTest : public PanelWorld {
protected:
    PopupListTest() {
        std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "panels.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='popup' className='popup'/></resource>"));
        theme = neb::NEBObject::create<QKTheme>();
        to = neb::NEBObject::create<MenuTarget>();
        to->name = "target";
        // The target writes into the fixture's log through a plain pointer, so the log has to
        // outlive every message the target takes.
        to->log = &log;
        targets.push_back(to);
        definePanel("settings", 400, 600);
        // The panel's corner is at (100, 100), so a field at (120, 500) on the stage sits at (20,
        // 400) inside it.
        holder = open("settings", QKBasePanelModule::POSITION_MODE_ABSOLUT, {100, 100});
        settle();
    }
    // Scrolls are cancelled through a static call, not per list. The long list test ends in the
    // middle of a scroll, and this runs before the base fixture is torn down.
    ~PopupListTest() override { utils::QKScrollObject::cancelScrollAll(); }

    // A 200 x 40 field at (120, 500) on the stage.
    std::shared_ptr<QKPopup> popup(std::vector<std::string> titles, int selected, const std::string& id = "pop") {
        // The id moves to the end here so that it can have a default; placePopup takes it first.
        return placePopup(id, titles, selected, to, holder);
    }
    // Down at (10, 10) on the field, one move by (dx, dy), up there.
    static void gesture(const std::shared_ptr<QKPopup>& p, double dx, double dy) {
        // Points are in the field's own coordinates, so (10, 10) is (130, 510) on the stage.
        // Nothing settles in here: callers call settle() before they look at anything that happens
        // after the release, such as the list closing.
        const aeris::Point from(10, 10), to(10 + dx, 10 + dy);
        p->startMouseTracking(from, nullptr);
        p->currentMouseTracking(from, to, from, true, nullptr);
        p->endMouseTracking(from, to, to, nullptr);
    }
    // Gives null while no list is open, so a test can assert on the result before using it.
    static std::shared_ptr<QKBaseListPanelView> listOf(const std::shared_ptr<QKPopup>& p) {
        auto list = p->get_menuPanelModule();
        return list ? list->get_listView() : nullptr;
    }
    // Reads the title from the face named hilite, so it suits enabled fields. It does not check
    // that this face is visible.
    static std::string shownTitle(const std::shared_ptr<QKPopup>& p) {
        auto clip = p->get_themeData().get("clip").asObject<aeris::MovieClip>();
        auto face = std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName("hilite"));
        return std::dynamic_pointer_cast<aeris::TextField>(face->getChildByName("title"))->text();
    }

    std::shared_ptr<QKTheme> theme;
    std::shared_ptr<MenuTarget> to;
    std::shared_ptr<QKBasePanelModule> holder;
};

// Rows are 60 high. With entry 1 chosen the list's top is at 500 - 60 = 440, and the finger at 510
// is 70 into it, on row 1. Moving 20 down gives 90, still row 1; 20 up gives 50, row 0; 60 down
// gives 130, row 2.
TEST_F(PopupListTest, TwentyPixelsOfVerticalTravelChooseAnythingLessIsATap) {
    // Entry 1 is chosen, so the list opens 60 above the field: the finger starts on row 1.
    struct Case {
        const char* what;
        double dx, dy;
        int chosen;  // -1: a tap
    } cases[] = {
        {"no move", 0, 0, -1},
        {"19 down", 0, 19, -1},
        {"19 up", 0, -19, -1},
        {"a long sideways drag", 150, 5, -1},
        {"20 down", 0, 20, 1},
        {"20 up onto row 0", 0, -20, 0},
        {"60 down onto row 2", 0, 60, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new field with entry 1 chosen, because a choice in one case would shift
        // where the next list opens.
        auto p = popup({"A", "B", "C", "D"}, 1);
        log.clear();
        gesture(p, c.dx, c.dy);
        settle();
        if (c.chosen == -1) {
            ASSERT_TRUE(listOf(p)) << "the list stays open";
            // The list's own index and the popup's choice are separate: after a tap the list has
            // no row selected while the popup still holds entry 1.
            EXPECT_EQ(listOf(p)->get_selectedIdx(), -1) << "without a highlight";
            EXPECT_EQ(p->get_selectedItem(), 1);
            EXPECT_THAT(log, ElementsAre("target:QKPopupOpenMenu"));
            // A tap on the field closes the list and chooses nothing.
            p->startMouseTracking({10, 10}, nullptr);
            p->endMouseTracking({10, 10}, {10, 10}, {10, 10}, nullptr);
            settle();
            EXPECT_FALSE(p->get_menuPanelModule());
            EXPECT_EQ(p->get_selectedItem(), 1);
        } else {
            EXPECT_FALSE(p->get_menuPanelModule()) << "the choice closes the list";
            EXPECT_EQ(p->get_selectedItem(), c.chosen);
            // The order matters: the target hears of the opening before it hears of the choice,
            // and each is reported once.
            EXPECT_THAT(log, ElementsAre("target:QKPopupOpenMenu", "target:choose"));
        }
        EXPECT_EQ(shownTitle(p), p->getItemTitleAt(p->get_selectedItem()));
        // Both branches end with the list closed, so the panel that holds the field is the one
        // entry left on the stack.
        EXPECT_EQ(container->get_panelStack().size(), 1u);
        p->removeFromSuperview();
    }
}

TEST_F(PopupListTest, ASecondTapOnAnEntryChoosesIt) {
    auto p = popup({"A", "B", "C", "D"}, -1);
    gesture(p, 0, 0);
    settle();
    auto list = listOf(p);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get_y(), 500) << "nothing chosen: the list opens at the field's top";
    EXPECT_EQ(list->get_width(), 160) << "the field's width less 40";
    // The view system now tracks the touch on the list itself.
    list->startMouseTracking({20, 200}, nullptr);
    list->endMouseTracking({20, 200}, {20, 200}, {20, 200}, nullptr);
    settle();
    EXPECT_FALSE(p->get_menuPanelModule());
    EXPECT_EQ(p->get_selectedItem(), 3);
    EXPECT_EQ(shownTitle(p), "D");
    EXPECT_THAT(log, ElementsAre("target:QKPopupOpenMenu", "target:choose"));
}

TEST_F(PopupListTest, AListThatWouldStartAboveTheStageOpensAtItsTop) {
    // Entry 9 chosen: 540 above the field's top at 500, so its first entries would be out of reach.
    auto p = popup({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}, 9);
    gesture(p, 0, 0);
    settle();
    auto list = listOf(p);
    ASSERT_TRUE(list);
    // Lining up row 9 would put the top at 500 - 540 = -40, so the position is held at 0.
    EXPECT_EQ(list->get_y(), 0);
}

TEST_F(PopupListTest, ALongListOpensOnThePageOfTheChosenEntryAndScrollsOnFromThere) {
    std::vector<std::string> fonts;
    for (int i = 0; i < 30; ++i) fonts.push_back("Font " + std::to_string(i));
    auto p = popup(fonts, 25);
    p->set_isLongList(true);
    // Has to be set before the press, since the target applies it while the list is opening.
    // Thirty rows of 60 make 1800, far more than the 400 allowed.
    to->listHeight = 400;
    const aeris::Point from(10, 10);
    p->startMouseTracking(from, nullptr);
    // Read without settling: the press alone has opened the list, sized it and moved it to its
    // page.
    auto list = listOf(p);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get_height(), 400);
    // Entry 25 starts at 1500, and 1500 / 400 rounds down to 3, so the page starts at 1200. The
    // entry then shows 300 below the list's top and fits whole within the 400.
    EXPECT_EQ(list->scrollContainer()->y(), -1200) << "25 x 60 / 400 = 3 whole pages of 400";
    // The finger drags the list on from the page it opened at.
    p->currentMouseTracking(from, {10, 40}, from, true, nullptr);
    EXPECT_EQ(list->get_trackMode(), QKBaseListPanelView::TRACK_MODE_SCROLL);
    // The bound is loose on purpose of the drag: -1200 plus 30 is about -1170, while a list that
    // restarted from its first page would be near 0.
    EXPECT_LT(list->scrollContainer()->y(), -1100);
    p->endMouseTracking(from, {10, 40}, {10, 40}, nullptr);
    EXPECT_EQ(p->get_selectedItem(), 25) << "a scroll chooses nothing";
    EXPECT_TRUE(p->get_menuPanelModule());
}

TEST_F(PopupListTest, OnlyTheChosenEntryCarriesTheCheckMarkAfterEntriesMove) {
    auto p = popup({"A", "B", "C"}, 1);
    // The choice follows its entry: A, B, C with index 1 becomes A, X, B, C with index 2, then Y,
    // A, X, B, C with index 3.
    p->insertItemAt("X", 1);
    p->insertItemAt("Y", 0);
    gesture(p, 0, 0);
    auto list = p->get_menuPanelModule();
    ASSERT_TRUE(list);
    const auto& entries = list->get_itemList();
    ASSERT_EQ(entries.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The chosen row is found by its title, so the popup's index and the check mark are each
        // tested against something independent of them.
        const bool chosen = entries[i].get("title").asString() == "B";
        EXPECT_EQ(chosen, i == p->get_selectedItem());
        EXPECT_EQ(entries[i].get("imageID").asString(), chosen ? QKPopup::CHECK_MARK_ID : "");
        // The id alone is not enough: the chosen entry must also carry a real display object, and
        // the others none.
        EXPECT_EQ(static_cast<bool>(entries[i].get("image").asObject<aeris::DisplayObject>()), chosen);
    }
}

TEST_F(PopupListTest, AFieldOutsideAnOpenPanelSaysSoAndOpensNothing) {
    // Created but never opened through the container, so it exists without being on the panel
    // stack.
    auto unopened = neb::NEBObject::create<QKBasePanelModule>();
    struct Case {
        const char* what;
        std::shared_ptr<QKBasePanelModule> panel;
    } cases[] = {
        {"no panel", nullptr},
        {"a panel that is not open", unopened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = popup({"A", "B"}, 0, "loose");
        p->set_panelModule(c.panel);
        log.clear();
        // Capturing covers just the gesture. Each capture must be ended by fetching its text
        // before the next case starts another.
        testing::internal::CaptureStderr();
        // Forty pixels down would count as a choice if a list had opened, so the empty log below
        // rules out both the opening message and a choice.
        gesture(p, 0, 40);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_THAT(said, HasSubstr("popup 'loose' is not inside an open panel"));
        EXPECT_FALSE(p->get_menuPanelModule());
        EXPECT_EQ(container->get_panelStack().size(), 1u);
        EXPECT_TRUE(log.empty());
        p->removeFromSuperview();
    }
}

TEST_F(PopupListTest, APopupWithItsOpenListOnScreen) {
    auto p = popup({"Normal", "Multiply", "Screen", "Overlay", "Darken"}, 3);
    gesture(p, 0, 0);
    settle();
    auto list = listOf(p);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->get_x(), 120);
    ASSERT_EQ(list->get_y(), 500 - 180) << "the chosen fourth row over the field";
    auto mark = p->get_menuPanelModule()->get_itemList()[3].get("image").asObject<aeris::DisplayObject>();
    ASSERT_TRUE(mark);
    // A point inside the mark, converted to the stage because the picture is read in stage pixels.
    // The mark must already be shown in its row for this to be meaningful.
    const aeris::Point markAt = mark->localToGlobal({10, 15});

    // The first colour is handed to the screenshot as its background and is expected again where
    // no panel lies.
    constexpr std::uint32_t kScreen = 0x808890, kSeparator = 0x454B55;
    const auto picture = screenshot("popup-list.png", kScreen);
    const auto at = [&](double px, double py) { return picture.at(static_cast<int>(px), static_cast<int>(py)); };
    EXPECT_TRUE(bluish(at(markAt.x, markAt.y))) << "the check mark on the chosen row";
    EXPECT_EQ(at(140, 320 + 59), kSeparator) << "separator under the first row";
    // Rows end on their separator: the first covers 320 to 379 and the fourth ends at 320 + 4 x 60
    // - 1 = 559.
    EXPECT_EQ(at(140, 320 + 239), kSeparator) << "separator under the fourth row";
    // The field spans 120 to 320 and the list, 40 narrower, stops at 280, so x = 290 and x = 308
    // fall on the strip of the field left uncovered.
    EXPECT_TRUE(colourNear(at(290, 510), 0x3D3D3D)) << "the field's face right of the list";
    EXPECT_TRUE(colourNear(at(308, 518), 0xECECEC)) << "the field's arrow";
    EXPECT_EQ(at(700, 300), kScreen) << "beside the panels";
}

}  // namespace
}  // namespace ui::test
