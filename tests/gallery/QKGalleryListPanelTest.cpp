// The gallery's list panel and bar strips: rows built from the items, the delayed
// highlight and action, and the strips that follow their view's size.
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "gallery/ui/QKGalleryBars.h"
#include "gallery/ui/QKGalleryListPanel.h"
#include "gallery/ui/QKGalleryUIClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"

namespace {

using ui::QKGalleryListPanelModule;
using ui::QKGalleryListPanelView;

// Fills the list when it sets up: three rows, the second disabled, the third without an
// action of its own.
class ListFiller : public neb::NEBMessageHandler {
public:
    // Fills the list only when a list module sends its setup message, and claims that message by
    // returning true. Anything else goes into the log and returns false, so a row's action can be
    // read back as the selector it sent.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto list = std::dynamic_pointer_cast<QKGalleryListPanelModule>(message->get_sender());
        if (!list || message->get_selector() != ui::QKBasePanelModule::SELECTOR_SETUP) {
            const std::string& s = message->get_selector();
            // rfind(prefix, 0) != 0 means "does not start with prefix". Selectors with these two
            // prefixes stay out of the log, because the tests compare it exactly and expect it
            // empty until a row is chosen.
            if (log && s.rfind("QKPanelModule", 0) != 0 && s.rfind("QKBaseContainerView", 0) != 0) log->push_back(s);
            return false;
        }
        for (int i = 0; i < rows; ++i) {
            // The index wraps, so a fourth row would reuse newFromCamera. The empty string leaves
            // the third row to the view's default selector.
            static const char* const actions[] = {"newFromCamera", "newFromLibrary", ""};
            list->addItem("row" + std::to_string(i), "Row " + std::to_string(i), i == 0 ? "galleryCameraIcon" : "",
                          actions[i % 3], nullptr, nullptr, i == 1);
        }
        return true;
    }
    // Read while the setup message is handled, so it has to be set before the panel opens.
    int rows = 3;
    // Not owned. While null, messages are dropped unrecorded.
    std::vector<std::string>* log = nullptr;
};

// Opens a real list panel through the container, with the filler as its handler, and drives the
// view with direct tracking calls and a hand-advanced clock.
class GalleryListPanelTest : public ui::test::PanelWorld {
protected:
    GalleryListPanelTest() {
        std::string images = "<resource>";
        for (const char* id : {"galleryListItemClip", "galleryCameraIcon", "galleryTopBarBackground",
                               "galleryBottomBarBackground"})
            images += std::string("<imageResource id='") + id + "' className='" + id + "'/>";
        neb::NEBResource::loadResource(aeris::XML::parse(images + "</resource>"));
        // The view is declared 120 x 40 with a minimum width of 180, so neither declared size can
        // pass for the one worked out from the rows.
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><moduleResource id='galleryList'><qkgallerylistpanelmodule id='galleryList' "
            "view='galleryListView'><objects><qkgallerylistpanelview id='galleryListView' width='120' height='40' "
            "minWidth='180'/></objects></qkgallerylistpanelmodule></moduleResource></resource>"));
        ui::QKThemeClasses::define();
        ui::QKGalleryUIClasses::define();
        // Comes after both define() calls, so that their classes are included, and before any
        // panel or bar is built from markup.
        neb::NEBClasses::consolidateClasses();
        theme = neb::NEBObject::create<ui::QKTheme>();
        filler = neb::NEBObject::create<ListFiller>();
        filler->log = &sent;
    }

    std::shared_ptr<QKGalleryListPanelModule> openList(int rows) {
        // Set before openPanel, since the filler adds the rows in answer to the setup message.
        filler->rows = rows;
        auto module = std::dynamic_pointer_cast<QKGalleryListPanelModule>(
            container->openPanel(nullptr, "galleryList", filler, 7, nullptr, false, "", 0, 100));
        settle();
        return module;
    }
    // A press and release at the same point of the view.
    void tap(const std::shared_ptr<QKGalleryListPanelView>& view, double y, int heldMs = 0) {
        view->startMouseTracking({30, y}, nullptr);
        // With heldMs at 0 no time passes between press and release, so the delayed highlight
        // cannot have come up by itself.
        if (heldMs) loop->advance(heldMs);
        view->endMouseTracking({30, y}, {30, y}, {30, y}, nullptr);
    }
    // Digs through the row's mainClip and its subClip to a named child. The tests read the current
    // frame of "back": 1 is plain, 2 is highlighted.
    static std::shared_ptr<aeris::MovieClip> part(const aeris::Value& item, const char* child) {
        auto sub = std::dynamic_pointer_cast<aeris::MovieClip>(
            item.get("mainClip").asObject<aeris::MovieClip>()->getChildByName("subClip"));
        return std::dynamic_pointer_cast<aeris::MovieClip>(sub->getChildByName(child));
    }

    std::shared_ptr<ui::QKTheme> theme;
    std::shared_ptr<ListFiller> filler;
    std::vector<std::string> sent;
};

TEST_F(GalleryListPanelTest, RowsFollowTheItemsAndSizeThePanel) {
    auto module = openList(3);
    ASSERT_TRUE(module);
    auto view = module->get_listView();
    ASSERT_TRUE(view);
    const aeris::Value items = module->get_itemList();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(view->get_height(), 166);  // 3 x 50 + 2 x 8
    EXPECT_GE(view->get_width(), 180);   // the minimum width
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].get("title").asString(), "Row " + std::to_string(i));
        // Rows start below the 8 unit margin and are 50 high, so their tops are at 8, 58 and 108.
        EXPECT_EQ(items[i].get("clip").asObject<aeris::Sprite>()->y(), 8 + 50 * i);
    }
    EXPECT_FALSE(items[0].get("disabled").asBool());
    EXPECT_TRUE(items[1].get("disabled").asBool());
    EXPECT_TRUE(items[0].get("image").isObject());   // the artwork icon
    EXPECT_FALSE(items[2].get("image").isObject());  // no icon

    // The items list taken before removeAllItems keeps its rows.
    module->removeAllItems();
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(module->get_itemList().size(), 0u);
    // The height is worked out again here; with no rows only the two margins of 8 remain.
    view->setupView();
    EXPECT_EQ(view->get_height(), 16);
}

TEST_F(GalleryListPanelTest, APressHighlightsLaterAndTheReleaseSendsTheRowsAction) {
    auto module = openList(3);
    auto view = module->get_listView();
    const aeris::Value items = module->get_itemList();

    view->startMouseTracking({30, 8 + 10}, nullptr);  // row 0
    EXPECT_EQ(view->get_selectedIdx(), 0);
    loop->advance(150);
    EXPECT_EQ(part(items[0], "back")->currentFrame(), 1) << "the highlight waits 200 ms";
    // 150 + 60 = 210 ms since the press, just past the 200 ms delay.
    loop->advance(60);
    EXPECT_EQ(part(items[0], "back")->currentFrame(), 2);
    view->endMouseTracking({30, 18}, {30, 18}, {30, 18}, nullptr);
    loop->advance(150);
    EXPECT_TRUE(sent.empty()) << "the action follows 200 ms after the release";
    // The delay is counted from the release: 210 ms after it the action has gone out, exactly
    // once.
    loop->advance(60);
    EXPECT_EQ(sent, std::vector<std::string>{"newFromCamera"});

    // A row without its own action sends the default selector; a quick tap shows its
    // highlight at the release.
    sent.clear();
    // y = 113 lies in row 2, which spans 108 to 158.
    view->startMouseTracking({30, 8 + 100 + 5}, nullptr);
    view->endMouseTracking({30, 113}, {30, 113}, {30, 113}, nullptr);
    EXPECT_EQ(part(items[2], "back")->currentFrame(), 2);
    // Only one row stays lit: choosing row 2 put row 0 back to its plain frame.
    EXPECT_EQ(part(items[0], "back")->currentFrame(), 1);
    loop->advance(210);
    EXPECT_EQ(sent, std::vector<std::string>{QKGalleryListPanelView::MODULE_CLICKED_SELECTOR});
}

TEST_F(GalleryListPanelTest, PressesThatChooseNoRowSendNothing) {
    auto module = openList(3);
    auto view = module->get_listView();
    // y = 20 is in row 0. This tap proves that a tap does send, and leaves a selected row that the
    // later presses could wrongly repeat.
    tap(view, 20);
    loop->advance(250);
    ASSERT_EQ(sent.size(), 1u);
    sent.clear();
    // The margin, a disabled row and the space below the rows: nothing, not even the row
    // selected before.
    for (double y : {4.0, 8 + 50 + 20.0, 8 + 150 + 4.0}) {
        tap(view, y);
        loop->advance(250);
        EXPECT_TRUE(sent.empty()) << y;
        // The earlier selection survives a missed press, so the index alone does not tell whether
        // a press hit a row.
        EXPECT_EQ(view->get_selectedIdx(), 0) << y;
    }
}

TEST_F(GalleryListPanelTest, TheNameSelectorIsConsumed) {
    auto module = openList(1);
    auto message = neb::NEBControlMessage::createMessage(QKGalleryListPanelModule::SELECTOR_NAME, nullptr, false);
    // True means the module took the message itself; the empty log shows that it was not passed on
    // to the handler.
    EXPECT_TRUE(module->controlMessage(message));
    EXPECT_TRUE(sent.empty());
}

TEST_F(GalleryListPanelTest, BarsStretchTheirArtworkToTheirSize) {
    for (const char* markup : {"<qkgallerytopbarview id='top' width='100' height='20'/>",
                               "<qkgallerybottombarview id='bottom' width='100' height='20'/>"}) {
        auto bar = std::dynamic_pointer_cast<ui::QKGalleryBarView>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        ASSERT_TRUE(bar) << markup;
        mainView->addSubview(bar);
        // Differs from the declared 100 x 20 in both directions and in proportion, so artwork left
        // at its first size or scaled evenly would fail.
        bar->sizeTo(320, 44);
        bar->refreshGraphics();
        auto clip = bar->get_themeData().get("clip").asObject<aeris::MovieClip>();
        ASSERT_TRUE(clip) << markup;
        EXPECT_NEAR(clip->width(), 320, 0.5) << markup;
        EXPECT_NEAR(clip->height(), 44, 0.5) << markup;
        bar->removeFromSuperview();
        bar->deleteView();
        // Deleting the view also drops its theme data, so the clip must be fetched before this
        // point.
        EXPECT_FALSE(bar->get_themeData().isMap());
    }
}

}  // namespace
