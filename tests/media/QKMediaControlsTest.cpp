// The media browser's controls as touch tables: the path bar, the source list, the tab
// bar, the curtain handle and the image view that hands its touches on.
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/text/TextField.h"
#include "media/QKMediaClasses.h"
#include "media/QKMediaListControl.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKGalleryPathControl.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"

namespace media::test {
namespace {

class MediaControlsTest : public ui::test::PanelWorld {
protected:
    MediaControlsTest() {
        std::string images = "<resource>";
        for (const char* id : {"galleryPathControlItemClip", "backButton", "mediaListItemClip", "mediaPhotosClip",
                               "mediaTabBarControlClip", "mediaTabBarControlBackground", "mediaCurtainClip"})
            images += std::string("<imageResource id='") + id + "' className='" + id + "'/>";
        neb::NEBResource::loadResource(aeris::XML::parse(images + "</resource>"));
        QKMediaClasses::define();
        ui::QKThemeClasses::define();
        neb::NEBClasses::consolidateClasses();
        theme = neb::NEBObject::create<ui::QKTheme>();
        manager = target("manager");
    }
    std::shared_ptr<ui::QKTheme> theme;
    template <class T>
    std::shared_ptr<T> make(const std::string& markup) {
        auto control = std::dynamic_pointer_cast<T>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        EXPECT_TRUE(control) << markup;
        if (auto c = std::dynamic_pointer_cast<neb::NEBControl>(control)) c->set_target(manager);
        return control;
    }
    // The selectors and "index" values the manager took, as "selector" or "selector index".
    std::string lastSent() {
        if (log.empty()) return "";
        std::string line = log.back().substr(log.back().find(':') + 1);
        const aeris::Value data = manager->last ? manager->last->get_data() : aeris::Value();
        if (data.isMap() && data.get("index").isNumber()) line += " " + ui::test::num(data.get("index").asNumber());
        return line;
    }
    std::shared_ptr<ui::test::LogTarget> manager;
};

std::shared_ptr<aeris::TextField> itemText(const std::shared_ptr<aeris::MovieClip>& clip) {
    return std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByName("itemText"));
}

TEST_F(MediaControlsTest, ThePathBarGoesBackOneLevelAndNotPastTheRoot) {
    auto bar = make<ui::QKGalleryPathControl>(
        R"(<qkgallerypathcontrol id="path" selector="pathControl" width="300" height="50"/>)");
    ASSERT_TRUE(bar->get_clip() && bar->get_backButtonClip());
    EXPECT_FALSE(bar->get_clip()->visible()) << "both clips hidden before the first refresh";
    const double backWidth = bar->get_backButtonClip()->width();
    struct Case {
        std::vector<std::string> levels;
        std::string sent;
        double nameX;
        bool arrow;
    } cases[] = {
        {{}, "", 0, false},
        {{"Root"}, "", 15, false},
        {{"Root", "Trip"}, "pathControl 0", backWidth + 38, true},
        {{"Root", "Trip", "Day 2"}, "pathControl 1", backWidth + 38, true},
    };
    for (const auto& c : cases) {
        log.clear();
        bar->removeAllItems();
        for (const auto& name : c.levels) bar->addItem(name);
        bar->refreshGraphics();
        // Released outside the bar: the whole bar is the back button.
        bar->startMouseTracking({20, 20}, nullptr);
        bar->endMouseTracking({20, 20}, {900, 400}, {900, 400}, nullptr);
        EXPECT_EQ(lastSent(), c.sent) << c.levels.size() << " levels";
        if (c.levels.empty()) continue;
        EXPECT_EQ(bar->get_clip()->x(), c.nameX) << c.levels.size();
        EXPECT_EQ(bar->get_backButtonClip()->visible(), c.arrow) << c.levels.size();
        EXPECT_EQ(itemText(bar->get_clip())->text(), c.levels.back());
    }

    bar->removeAllItems();
    bar->addItem("Root");
    bar->addItem(std::string(200, 'W'));
    bar->refreshGraphics();
    const std::string shown = itemText(bar->get_clip())->text();
    EXPECT_LT(shown.size(), 200u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...") << "a long name is cut to the bar";

    bar->set_enabled(false);
    log.clear();
    bar->endMouseTracking({20, 20}, {20, 20}, {20, 20}, nullptr);
    EXPECT_TRUE(log.empty()) << "a disabled bar sends nothing";
}

// A touch chooses the row drawn under it, to its top edge (a top margin in the hit test
// gave each row's top to the row above: 6 units of the third row chose the disabled one).
TEST_F(MediaControlsTest, TheSourceListSendsOnlyARowTheTouchSelected) {
    auto list = make<QKMediaListControl>(R"(<qkmedialistcontrol id="list" selector="changeCategory" width="240" height="400"/>)");
    list->addItem("a", "Photos", "mediaPhotosClip", "", nullptr, aeris::Value("photos"), false);
    list->addItem("b", "Camera", "", "", nullptr, aeris::Value("camera"), true);
    list->addItem("c", "Stand-in", "", "pick", nullptr, aeris::Value("standin"), false);
    list->setupView();
    EXPECT_EQ(list->get_rowHeight(), 74);
    struct Case {
        double y;
        std::string sent;
        int selected;
    } cases[] = {
        {3, "changeCategory", 0},     // the first row's top edge (drawn from 2), the control's selector
        {73.9, "changeCategory", 0},  // the space below it
        {78, "", 0},                  // the disabled row keeps the earlier selection and sends nothing
        {151, "pick", 2},             // the third row's top edge (drawn from 150), its own selector
        {300, "", 2},                 // below the rows
    };
    for (const auto& c : cases) {
        log.clear();
        list->startMouseTracking({30, c.y}, nullptr);
        list->endMouseTracking({30, c.y}, {30, c.y}, {30, c.y}, nullptr);
        EXPECT_EQ(lastSent(), c.sent) << c.y;
        EXPECT_EQ(list->get_selectedIdx(), c.selected) << c.y;
    }
    EXPECT_EQ(list->get_selectedRefObject().asString(), "standin");
    EXPECT_EQ(list->getItemForRefObject(aeris::Value("camera")).get("id").asString(), "b");
    EXPECT_TRUE(list->getItemForRefObject(aeris::Value("none")).isNull());
    auto rowY = [&](int i) { return list->get_itemList().at(i).get("clip").asObject<aeris::DisplayObject>()->y(); };
    EXPECT_EQ(rowY(0), 2);
    EXPECT_EQ(rowY(2), 150);
}

// A list that fits its rows makes them lower when they would run past its bottom, never
// below the least pitch, past which they scroll; one that does not keeps the pitch of 74
// and scrolls.
TEST_F(MediaControlsTest, AListThatFitsItsRowsKeepsThemInsideItsHeight) {
    struct Case {
        double height;
        int rows;
        bool fits;
        double pitch;
        bool inside;  // the last row's face ends inside the list
    } cases[] = {
        {600, 6, true, 74, true},  // room enough: the pitch of every list
        {430, 6, true, 71, true},  // the settings list in a landscape window
        {430, 6, false, 74, false},
        {200, 6, true, QKMediaListControl::MIN_FIT_PITCH, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ui::test::num(c.height) + (c.fits ? " fitted" : ""));
        auto list =
            make<QKMediaListControl>("<qkmedialistcontrol id=\"list\" selector=\"row\" width=\"300\" height=\"" +
                                     ui::test::num(c.height) + "\"" + (c.fits ? " fitRows=\"true\"" : "") + "/>");
        for (int i = 0; i < c.rows; ++i)
            list->addItem(std::to_string(i), "Row", "mediaPhotosClip", "", nullptr, aeris::Value(i), false);
        list->setupView();
        EXPECT_EQ(list->get_rowHeight(), c.pitch);
        const auto last = list->get_itemList().at(std::size_t(c.rows - 1));
        const auto clip = last.get("clip").asObject<aeris::DisplayObject>();
        EXPECT_EQ(clip->y(), (c.rows - 1) * c.pitch + 2);
        auto main = last.get("mainClip").asObject<aeris::MovieClip>();
        auto sub = std::dynamic_pointer_cast<aeris::MovieClip>(main->getChildByName("subClip"));
        auto back = sub->getChildByName("back");
        EXPECT_EQ(back->height(), c.pitch - 4) << "the row's face";
        EXPECT_EQ(clip->y() + back->height() <= c.height, c.inside);
        // A touch at the last row's middle chooses it.
        log.clear();
        const double middle = clip->y() + back->height() / 2;
        if (middle < c.height) {
            list->startMouseTracking({30, middle}, nullptr);
            list->endMouseTracking({30, middle}, {30, middle}, {30, middle}, nullptr);
            EXPECT_EQ(list->get_selectedIdx(), c.rows - 1);
        }
    }
}

// A row's title ends inside the list, read whole where a smaller size of the bold font
// lets it, cut with an ellipsis only where even the small size does not.
TEST_F(MediaControlsTest, TheSourceListsTitlesEndInsideTheList) {
    struct Case {
        double width;
        std::string title;
        bool whole;
    } cases[] = {
        {180, "Sky Vault", true},
        {180, "Local Photos", true},
        {180, "Photo Catalogs", true},
        {110, "Facebook", false},  // the narrow list of old: cut, yet inside
        {180, std::string(40, 'M'), false},
    };
    for (const auto& c : cases) {
        auto list = make<QKMediaListControl>("<qkmedialistcontrol id=\"list\" selector=\"changeCategory\" width=\"" +
                                             ui::test::num(c.width) + "\" height=\"300\"/>");
        list->addItem("a", c.title, "mediaPhotosClip", "", nullptr, aeris::Value("a"), false);
        list->setupView();
        auto main = list->get_itemList().at(0).get("mainClip").asObject<aeris::MovieClip>();
        ASSERT_TRUE(main) << c.title;
        auto sub = std::dynamic_pointer_cast<aeris::MovieClip>(main->getChildByName("subClip"));
        auto title = std::dynamic_pointer_cast<aeris::TextField>(sub->getChildByName("title"));
        ASSERT_TRUE(title) << c.title;
        EXPECT_LE(sub->x() + title->x() + title->width(), c.width) << c.title;
        EXPECT_LE(title->textWidth() + 4, title->width()) << c.title << ": drawn past its field";
        EXPECT_GT(title->textWidth(), 0) << c.title;
        if (c.whole) {
            EXPECT_EQ(title->text(), c.title);
        } else {
            EXPECT_EQ(title->text().substr(title->text().size() - 3), "...") << c.title;
        }
    }
}

TEST_F(MediaControlsTest, TheTabBarTellsTheTargetOfANewCurrentTab) {
    auto tabs = make<QKMediaTabBarControl>(R"(<qkmediatabbarcontrol id="tabs" selector="tab" width="600" height="40"/>)");
    tabs->addItem("Albums", aeris::Value("albums"));
    tabs->addItem("Days", aeris::Value("days"));
    tabs->addItem(std::string(60, 'M'), aeris::Value("days"));
    tabs->selectItem(tabs->get_itemList().at(0));
    tabs->refreshGraphics();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tabs->get_itemList().at(i).get("clip").asObject<aeris::DisplayObject>()->x(), 150 * i);
    struct Case {
        double x;
        std::string sent;
        std::string current;
    } cases[] = {
        {160, "tab", "Days"},
        {200, "", "Days"},  // the current tab again
        {10, "tab", "Albums"},
        {500, "", "Albums"},  // right of the last tab
    };
    for (const auto& c : cases) {
        log.clear();
        tabs->endMouseTracking({c.x, 20}, {c.x, 20}, {c.x, 20}, nullptr);
        EXPECT_EQ(lastSent(), c.sent) << c.x;
        EXPECT_EQ(tabs->currentItem().get("title").asString(), c.current) << c.x;
    }
    EXPECT_EQ(tabs->getItemForRefObject(aeris::Value("days")), tabs->get_itemList().at(1)) << "the first of two";
    auto longTitle = itemText(tabs->get_itemList().at(2).get("clip").asObject<aeris::MovieClip>())->text();
    EXPECT_EQ(longTitle.substr(longTitle.size() - 3), "...");
    tabs->removeAllItems();
    EXPECT_TRUE(tabs->currentItem().isNull());
    EXPECT_EQ(tabs->get_drawContainer()->numChildren(), 1) << "only the background stays";
}

TEST_F(MediaControlsTest, TheCurtainReportsWholeUnitsFromThePressAndTheDelegateViewHandsTouchesOn) {
    auto curtain = make<QKMediaCurtainControl>(R"(<qkmediacurtaincontrol id="curtain" selector="curtain" width="40" height="20"/>)");
    struct Case {
        aeris::Point to;
        double dx, dy;
    } cases[] = {{{10.7, 12.2}, 0, -28}, {{10, 40}, 0, 0}, {{-3.5, 41}, -14, 1}};
    for (const auto& c : cases) {
        curtain->currentMouseTracking({10, 40}, c.to, c.to, true, nullptr);
        const aeris::Value delta = manager->last->get_data().get("delta");
        EXPECT_EQ(delta.get("x").asNumber(), c.dx);
        EXPECT_EQ(delta.get("y").asNumber(), c.dy);
    }
    log.clear();
    curtain->startMouseTracking({10, 40}, nullptr);
    curtain->endMouseTracking({10, 40}, {10, 40}, {10, 40}, nullptr);
    curtain->set_enabled(false);
    curtain->currentMouseTracking({10, 40}, {30, 40}, {30, 40}, true, nullptr);
    EXPECT_TRUE(log.empty()) << "press, release and a disabled curtain send nothing";

    auto view = make<QKDelegateImageView>(R"(<qkdelegateimageview id="delegate" width="40" height="40"/>)");
    view->set_target(manager);
    auto event = std::make_shared<neb::NEBEventMessage>(nullptr, std::make_shared<aeris::TouchEvent>("touchBegin"));
    view->startMouseTracking({1, 1}, event);
    view->currentMouseTracking({1, 1}, {2, 2}, {2, 2}, true, event);
    view->endMouseTracking({1, 1}, {2, 2}, {2, 2}, event);
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(manager->last->get_sender(), view);
}

}  // namespace
}  // namespace media::test
