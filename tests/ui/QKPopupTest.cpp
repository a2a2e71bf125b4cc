// The drop-down field: its list opens through the holding panel's container, filled with
// the entries and a check mark on the chosen one; a choice is reported and shown; a tap
// on the field closes the list; entry operations keep the choice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/ListPanelTestSupport.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKPopup.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// Opens lists through a small list panel defined in the fixture instead of the one in panels.xml,
// and can stand in for the list by sending the popup its selection message.
class PopupTest : public PanelWorld {
protected:
    PopupTest() {
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='popup' className='popup'/>"
                              "<imageResource id='popupWhite' className='popupWhite'/>"
                              "</resource>"));
        definePanel("settings", 400, 600);
        // The popup asks for its list panel by this id, so the definition has to be in place
        // before a test taps a field.
        definePanel(QKPopup::LIST_MODULE_ID, 200, 200, "qkbaselistpanelmodule");
        holder = open("settings", QKBasePanelModule::POSITION_MODE_ABSOLUT, {100, 100});
        settle();
    }
    std::shared_ptr<QKPopup> popup(const std::string& id = "pop",
                                   std::vector<std::string> titles = {"A", "B", "C", "D"}, int selected = -1) {
        return placePopup(id, titles, selected, to, holder);
    }
    // The move goes 30 pixels sideways but no distance vertically by default, so it stays a tap:
    // sideways travel does not choose a row.
    static void tap(const std::shared_ptr<QKPopup>& p, double dy = 0) {
        p->startMouseTracking({10, 10}, nullptr);
        p->currentMouseTracking({10, 10}, {10 + 30, 10 + dy}, {10, 10}, true, nullptr);
        p->endMouseTracking({10, 10}, {10, 10 + dy}, {10, 10}, nullptr);
    }
    // Sends what the list sends when a row is picked. Call it while the list is open, because the
    // open list panel is given as the message's sender. The index is a double so that it can go
    // into a Value as a number.
    static void choose(const std::shared_ptr<QKPopup>& p, double index) {
        auto message =
            std::make_shared<neb::NEBControlMessage>(QKPopup::SELECTOR_LIST_SELECT, p->get_menuPanelModule(), false);
        auto data = aeris::Value::map();
        data.set("selectedIdx", aeris::Value(index));
        message->set_data(data);
        p->controlMessage(message);
    }
    static std::string shownTitle(const std::shared_ptr<QKPopup>& p) {
        auto clip = p->get_themeData().get("clip").asObject<aeris::MovieClip>();
        // The popup's artwork has one face for each state, so the title must be read from the face
        // that matches the enabled flag.
        auto face =
            std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName(p->get_enabled() ? "hilite" : "disabled"));
        // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(face->visible());
        return std::dynamic_pointer_cast<aeris::TextField>(face->getChildByName("title"))->text();
    }
    // Initialised before the constructor's body runs, so the target is ready for every field the
    // tests place.
    std::shared_ptr<LogTarget> to = target("target");
    std::shared_ptr<QKBasePanelModule> holder;
};

TEST_F(PopupTest, ATapOpensTheListWithTheEntriesAndATapOnTheFieldClosesIt) {
    auto p = popup("pop", {"Normal", "Multiply", "Screen", "Overlay"}, 3);
    tap(p);
    auto list = p->get_menuPanelModule();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get_refID(), QKPopup::LIST_REF_ID);
    EXPECT_THAT(log, ElementsAre("target:QKPopupOpenMenu"));
    // Each entry is flattened to title, image id and selector, so one comparison covers the order,
    // the check mark and the action of every row.
    std::vector<std::string> rows;
    const auto& entries = list->get_itemList();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries.at(i);
        rows.push_back(e.get("title").asString() + "|" + e.get("imageID").asString() + "|" +
                       e.get("actionSelector").asString());
    }
    EXPECT_THAT(rows, ElementsAre("Normal||listSelect", "Multiply||listSelect", "Screen||listSelect",
                                  "Overlay|qkCheckMarkIcon|listSelect"));
    settle();
    EXPECT_EQ(container->get_panelStack().size(), 2u) << "a tap leaves the list open";
    // The panel's top at 100 plus the field's 400 inside it is 500; three rows of 60 higher gives
    // 320, which puts row 3 on the field.
    EXPECT_EQ(list->get_view()->get_y(), 100 + 400 - 3 * 60) << "the chosen row opens over the field";

    tap(p);
    settle();
    EXPECT_FALSE(p->get_menuPanelModule());
    EXPECT_EQ(container->get_panelStack().size(), 1u) << "the holding panel stays";
    EXPECT_EQ(p->get_selectedItem(), 3);
    EXPECT_EQ(shownTitle(p), "Overlay");
    EXPECT_THAT(log, ElementsAre("target:QKPopupOpenMenu")) << "closing chooses nothing";

    // A press outside the panels closes the list too, and the field hears of it.
    tap(p);
    // The panel covers x from 100 to 500 and y from 100 to 700, so (1000, 20) misses it as well as
    // the list, and both close.
    container->captureTouch({1000, 20});
    settle();
    EXPECT_FALSE(p->get_menuPanelModule());
    EXPECT_TRUE(container->get_panelStack().empty()) << "the holding panel was outside too";

    // Outside any panel there is nowhere to open the list.
    p->set_panelModule(nullptr);
    tap(p);
    EXPECT_FALSE(p->get_menuPanelModule());
    EXPECT_TRUE(container->get_panelStack().empty());
}

TEST_F(PopupTest, AChoiceIsReportedShownAndClosesTheList) {
    auto p = popup();
    EXPECT_EQ(shownTitle(p), "") << "nothing chosen yet";
    tap(p);
    // The choice and its message are there as soon as the list reports, while the list's closing
    // needs settle().
    choose(p, 1);
    EXPECT_EQ(p->get_selectedItem(), 1);
    EXPECT_THAT(log, ElementsAre("target:QKPopupOpenMenu", "target:choose"));
    settle();
    EXPECT_FALSE(p->get_menuPanelModule());
    EXPECT_EQ(shownTitle(p), "B");

    // The list reporting no entry, or one past the end, still closes but chooses nothing.
    for (double index : {-1.0, 4.0}) {
        log.clear();
        tap(p);
        choose(p, index);
        settle();
        EXPECT_FALSE(p->get_menuPanelModule()) << index;
        EXPECT_EQ(p->get_selectedItem(), 1) << index;
        EXPECT_THAT(log, ElementsAre("target:QKPopupOpenMenu")) << index;
    }
}

TEST_F(PopupTest, TheListOpensAtTheFieldsTopWithoutARowToAlign) {
    // The field's top is at 500 on the stage. Aligning row 2 lifts the list by 2 x 60 to 380; the
    // other three cases each have a reason not to align and stay at 500.
    struct Case {
        const char* what;
        std::string id;
        int selected;
        bool longList;
        double y;
    } cases[] = {
        {"row 2 over the field", "pop", 2, false, 500 - 120},
        {"nothing chosen", "pop", -1, false, 500},
        {"id mark qkdown", "popqkdown", 2, false, 500},
        {"long list", "pop", 2, true, 500},
    };
    for (const auto& c : cases) {
        auto p = popup(c.id, {"A", "B", "C", "D"}, c.selected);
        p->set_isLongList(c.longList);
        tap(p);
        settle();
        ASSERT_TRUE(p->get_menuPanelModule()) << c.what;
        EXPECT_EQ(p->get_menuPanelModule()->get_view()->get_y(), c.y) << c.what;
        // The second tap closes the list before the field is removed, so the next case starts with
        // just the holding panel open.
        tap(p);
        settle();
        p->removeFromSuperview();
    }
}

TEST_F(PopupTest, EntryOperationsKeepTheChoice) {
    auto p = popup("pop", {"A", "B", "C"}, 1);
    // Inserting at the chosen index pushes the choice along: A, X, B, C with index 2.
    p->insertItemAt("X", 1);
    EXPECT_EQ(p->getItemTitleAt(p->get_selectedItem()), "B");
    // Inserting behind the choice leaves the index at 2: A, X, B, Y, C.
    p->insertItemAt("Y", 3);
    EXPECT_EQ(p->getItemTitleAt(p->get_selectedItem()), "B");
    p->set_selectedItem(4);
    // Removing the chosen last entry, C, leaves four, so the index drops from 4 to 3, now Y.
    p->removeItemAt(4);
    EXPECT_EQ(p->get_selectedItem(), 3) << "the new last entry";
    p->set_selectedItem(2);
    // The list becomes X, B, Y while the index stays 2, so the choice passes from B to Y. Callers
    // that want to keep the same entry after removing an earlier one have to set the index
    // themselves.
    p->removeItemAt(0);
    EXPECT_EQ(p->get_selectedItem(), 2) << "an earlier removal does not move the index";
    EXPECT_EQ(p->get_itemCount(), 3);
    // Indexes just outside either end give an empty title, so a popup with nothing chosen can ask
    // for the title at -1.
    EXPECT_EQ(p->getItemTitleAt(-1), "");
    EXPECT_EQ(p->getItemTitleAt(p->get_itemCount()), "");
    p->removeAllItems();
    EXPECT_EQ(p->get_selectedItem(), -1);
    EXPECT_EQ(p->get_itemCount(), 0);
}

TEST_F(PopupTest, ADisabledPopupShowsItsDisabledFaceInEitherArtwork) {
    auto white = popup("popqkwhite", {"A", "B"}, 1);
    EXPECT_EQ(shownTitle(white), "B");
    white->set_enabled(false);
    // The faces are compared after a refresh, and shownTitle now looks at the disabled face, which
    // must be visible and carry the same title.
    white->refreshGraphics();
    EXPECT_EQ(shownTitle(white), "B");

    auto p = popup("pop", {"A", "B"}, 0);
    p->set_enabled(false);
    p->refreshGraphics();
    auto clip = p->get_themeData().get("clip").asObject<aeris::MovieClip>();
    EXPECT_FALSE(clip->getChildByName("hilite")->visible());
    EXPECT_EQ(shownTitle(p), "A");
    // The disabled face is stretched to the field's full width of 200, just as it would be when
    // enabled, so disabling does not change its size.
    EXPECT_EQ(
        std::dynamic_pointer_cast<aeris::MovieClip>(clip->getChildByName("disabled"))->getChildByName("back")->width(),
        200);
}

}  // namespace
}  // namespace ui::test
