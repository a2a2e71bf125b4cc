// The column panel's tiles: layout column by column, titles widening the columns, pads,
// dimming and selection, and the rectangles tutorials point at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKColumnListPanel.h"
#include "ui/theme/QKTheme.h"

namespace ui::test {
namespace {

// Builds a three-column grid panel from markup, fills it with entries, lays it out with setup()
// and checks where tiles, titles, selection frames and rectangles end up. The fixture loads the
// resources before it creates the module from them, and the helpers read the clips back out of the
// module's entries. Entries therefore have to be added before setup(), and positions read after
// it. One test opens the same grid through the container and probes its pixels, and the last
// checks a plain list module on its own.
class ColumnListPanelTest : public PanelWorld {
protected:
    ColumnListPanelTest() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='columnListItemClip' className='columnListItemClip'/>"
            "<moduleResource id='grid'><qkcolumnlistpanelmodule id='grid' view='gridView' listView='gridList'>"
            "<objects><qkpanelview id='gridView' width='100' height='100'>"
            "<qkcolumnlistpanelview id='gridList' width='100' height='100' columnCount='3'/>"
            "</qkpanelview></objects></qkcolumnlistpanelmodule></moduleResource></resource>"));
        theme = neb::NEBObject::create<QKTheme>();
        // The cast gives null if the resource yields another module type, which is why the
        // destructor tests the pointer.
        module = std::dynamic_pointer_cast<QKColumnListPanelModule>(neb::NEBModule::createFromResource("grid"));
    }
    ~ColumnListPanelTest() override {
        if (module) module->deleteModule();
    }
    // Ids count from e0 on each call, and each entry shows its id as its title except the one
    // named by wideTitleAt.
    void addItems(int n, const std::string& wideTitleAt = "") {
        for (int i = 0; i < n; ++i) {
            const std::string id = "e" + std::to_string(i);
            module->addItem(id, id == wideTitleAt ? "A title far wider than any picture box" : id, "", "pick", nullptr,
                            nullptr);
        }
    }
    aeris::Value entry(int i) { return module->get_itemList()[i]; }
    std::string tileAt(int i) {
        // "clip" is the sprite that layout moves; the title and the selection frame hang under the
        // entry's "mainClip" instead.
        auto tile = entry(i).get("clip").asObject<aeris::Sprite>();
        return num(tile->x()) + "," + num(tile->y());
    }
    std::shared_ptr<aeris::TextField> title(int i) {
        auto clip = entry(i).get("mainClip").asObject<aeris::MovieClip>();
        return std::dynamic_pointer_cast<aeris::TextField>(clip->getChildByPath("subClip.title"));
    }
    std::shared_ptr<aeris::DisplayObject> selectFrame(int i) {
        return entry(i).get("mainClip").asObject<aeris::MovieClip>()->getChildByPath("subClip.select");
    }
    std::shared_ptr<QKTheme> theme;
    std::shared_ptr<QKColumnListPanelModule> module;
};

TEST_F(ColumnListPanelTest, SevenEntriesInThreeColumnsGoColumnByColumn) {
    ASSERT_TRUE(module);
    ASSERT_TRUE(module->get_listView());
    addItems(7);
    module->setup();
    // Seven entries in three columns need three rows, so the column is i / 3 and the row i % 3:
    // entry 4 lands in column 1, row 1, at 136,120.
    const std::vector<std::string> expected = {"0,0", "0,120", "0,240", "136,0", "136,120", "136,240", "272,0"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(tileAt(i), expected[static_cast<std::size_t>(i)]) << i;
    // The panel grows to three columns of 136 and three rows of 120 plus the margin.
    auto panel = module->get_view();
    // The panel grows by what the grid needs beyond its 100 from the markup, so 3 * 136 gives 408
    // wide and 8 + 3 * 120 gives 368 high.
    EXPECT_EQ(panel->get_width(), 100 + (408 - 100));
    EXPECT_EQ(panel->get_height(), 100 + (8 + 360 - 100));
}

TEST_F(ColumnListPanelTest, RectanglesCountTheGapsBetweenColumns) {
    addItems(7);
    module->setup();
    auto view = module->get_listView();
    struct Case {
        int index;
        std::optional<aeris::Rectangle> rect;
    };
    // Columns start 136 apart but a rectangle is 120 wide, so the 16 between columns belongs to
    // none. Index 7 is one past the last entry and has no rectangle.
    const std::vector<Case> cases = {
        {0, aeris::Rectangle(0, 0, 120, 120)},
        {4, aeris::Rectangle(136, 120, 120, 120)},
        {6, aeris::Rectangle(272, 0, 120, 120)},
        {7, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const auto rect = view->getRectForItem(c.index);
        // Has to stop the test on a mismatch, since both optionals are dereferenced below.
        ASSERT_EQ(rect.has_value(), c.rect.has_value());
        if (!rect) continue;
        EXPECT_EQ(rect->x, c.rect->x);
        EXPECT_EQ(rect->y, c.rect->y);
        EXPECT_EQ(rect->width, c.rect->width);
        EXPECT_EQ(rect->height, c.rect->height);
        // The rectangle holds the tile's picture box.
        const auto tile = entry(c.index).get("clip").asObject<aeris::Sprite>();
        EXPECT_GE(tile->x(), rect->x);
        EXPECT_LE(tile->x() + 120, rect->x + rect->width);
    }
}

TEST_F(ColumnListPanelTest, AWideTitleWidensEveryColumnAndStaysCentred) {
    // Four entries make two rows, so e0 and the wide e1 share the first column and e2 opens the
    // second.
    addItems(4, "e1");
    module->setup();
    const double textWidth = title(1)->textWidth();
    // Only a text over 128 makes the column wider than the 120 picture box; otherwise the sums
    // below would not apply.
    ASSERT_GT(textWidth, 128);
    const double column = textWidth - 8;
    // With a text 168 wide the column is 160, the second one starts at 176, and its tile is
    // centred 20 further in, at 196.
    EXPECT_EQ(tileAt(2), num(column + 16 + (column - 120) / 2) + ",0");
    for (int i : {0, 1}) {
        auto field = title(i);
        // The title's middle stays at 68 for the short and the wide text alike, so a wide one
        // spreads equally to both sides.
        EXPECT_DOUBLE_EQ(field->x() + field->textWidth() / 2, 8 + 60) << i;
    }
    // The rectangle starts at the column's edge, not at the centred tile: 176 in the example
    // above, where the tile is at 196.
    EXPECT_EQ(module->get_listView()->getRectForItem(2)->x, column + 16);
}

TEST_F(ColumnListPanelTest, PadsDimmingPicturesAndSelection) {
    auto picture = std::make_shared<aeris::Sprite>();
    picture->graphics().beginFill(0xFF0000);
    picture->graphics().drawRect(0, 0, 50, 40);
    module->addItem("pic", "Picture", "", "pick", nullptr, nullptr);
    // Setting a key through this value changes the module's own entry, and it has to happen before
    // setup() places the picture.
    aeris::Value first = module->get_itemList()[0];
    first.set("imageObj", aeris::Value::map({{"displayObject", aeris::Value(picture)}}));
    module->addPadItem();
    module->addItem("off", "Off", "", "pick", nullptr, nullptr, true);
    module->setup();

    EXPECT_EQ(entry(0).get("image").asObject<aeris::Sprite>(), picture);
    // The 50 by 40 picture becomes 40 by 32 at this scale, the size the centring below works from.
    EXPECT_EQ(picture->scaleX(), 0.8);
    EXPECT_EQ(picture->x(), 40);  // (120 - 40) / 2
    EXPECT_EQ(picture->y(), 24);  // (80 - 32) / 2
    EXPECT_TRUE(entry(1).get("image").isUndefined()) << "a pad shows no picture";
    EXPECT_EQ(entry(1).get("id").asString(), "pad");
    EXPECT_EQ(tileAt(1), "136,0") << "a pad keeps its place";
    EXPECT_DOUBLE_EQ(title(0)->alpha(), theme->get_hiliteFontAlpha());
    EXPECT_DOUBLE_EQ(title(1)->alpha(), theme->get_disabledFontAlpha());
    EXPECT_DOUBLE_EQ(title(2)->alpha(), theme->get_disabledFontAlpha());
    EXPECT_FALSE(selectFrame(0)->visible());

    auto view = module->get_listView();
    // Entry 2 is the disabled one: setting the index directly still selects it, and its frame
    // shows after the redraw.
    view->set_selectedIdx(2);
    view->refreshGraphics();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(selectFrame(i)->visible(), i == 2);
        EXPECT_EQ(title(i)->blendMode(), i == 2 ? aeris::BlendMode::INVERT : aeris::BlendMode::NORMAL);
    }
    // Clearing the list leaves the tiles until the next layout.
    module->removeAllItems();
    // One child for each tile, the pad included.
    EXPECT_EQ(view->scrollContainer()->numChildren(), 3);
    module->setup();
    EXPECT_EQ(view->scrollContainer()->numChildren(), 0);
}

TEST_F(ColumnListPanelTest, AGridOnScreen) {
    // The caller fills the grid when the panel tells it that it sets up.
    auto filler = neb::NEBObject::create<GridFiller>();
    // Set before openPanel, because the filler adds its entries while the panel opens.
    filler->disabledId = "Fade";
    aeris::Point opener(400, 100);
    auto grid = std::dynamic_pointer_cast<QKColumnListPanelModule>(
        container->openPanel(nullptr, "grid", filler, QKBasePanelModule::POSITION_MODE_FLOAT_BOTTOM, &opener));
    ASSERT_TRUE(grid);
    settle();
    auto view = grid->get_view();
    ASSERT_EQ(view->get_width(), 408);
    ASSERT_EQ(view->get_height(), 368);
    // The panel is centred on the opener: 400 - 408 / 2 = 196. The probes below build on this
    // corner, so a wrong one ends the test here.
    ASSERT_EQ(view->get_x(), 196);
    ASSERT_EQ(view->get_y(), 115);

    constexpr std::uint32_t kScreen = 0xE0E0E0, kPanel = 0x2B2F36, kTitleBand = 0x1D2025;
    const auto picture = screenshot("panel-grid.png", kScreen);
    // Each point is the panel's corner plus the tile's offset plus a spot inside the tile. For the
    // fifth tile that is 196 + 136 + 12 = 344 across and 115 + 120 + 117 = 352 down. The last
    // probe lies past the right edge at 196 + 408 = 604.
    const PixelProbe probes[] = {
        {"first tile's picture box", 196 + 60, 115 + 40, kPanel},
        {"first tile's title band", 196 + 12, 115 + 117, kTitleBand},
        {"fifth tile's title band (second column)", 196 + 136 + 12, 115 + 120 + 117, kTitleBand},
        {"seventh tile alone at the top of the third column", 196 + 272 + 12, 115 + 117, kTitleBand},
        {"under the seventh tile", 196 + 272 + 12, 115 + 240 + 117, kPanel},
        {"beside the panel", 196 + 420, 115 + 100, kScreen},
    };
    expectPixels(picture, probes);
}

TEST_F(ColumnListPanelTest, ListPanelsHandBackTheirEntries) {
    auto list = neb::NEBObject::create<QKBaseListPanelModule>();
    // addItem returns the entry it stored, so the flags can be read without a layout; the image
    // name alone leaves "imageObj" null.
    auto entry = list->addItem("a", "<b>A</b>", "img", "pick", nullptr, 5, false, true);
    EXPECT_EQ(list->get_itemList().size(), 1u);
    EXPECT_TRUE(entry.get("isHtml").asBool());
    EXPECT_TRUE(entry.get("imageObj").isNull());
    EXPECT_EQ(entry.get("refObject").asInt(), 5);
}

}  // namespace
}  // namespace ui::test
