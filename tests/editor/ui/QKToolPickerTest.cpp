// The tool pickers in the running editor: the tool button the tool manager fills, the
// category column it opens over itself and the sub-tool row beside a category. Geometry
// and choices through the tracking calls on the virtual clock; one slide through the
// window system (xdotool) picks a tool, probed on screenshots.

#include <cmath>

#include "EditorScreen.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/Sprite.h"
#include "editor/tool/QKToolManager.h"
#include "editor/ui/QKToolIconButton.h"
#include "editor/ui/QKToolIconView.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"

namespace editor::ui::test {
namespace {

using aeris::Point;

class ToolPickerTest : public EditorScreen {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(480, 640));
        if (inWindow()) {
            if (!screenTools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
            ASSERT_TRUE(showWindow());
        }
        openEditor();
        ASSERT_TRUE(model_);
        button_ = object<QKToolIconButton>("editorToolButton");
        ASSERT_TRUE(button_) << "the editor's layout has the tool button";
        manager_ = std::dynamic_pointer_cast<editor::tool::QKToolManager>(model_->toolManager());
        ASSERT_TRUE(manager_);
    }
    virtual bool inWindow() const { return false; }
    editor::tool::QKToolPtr tool(const std::string& id) { return manager_->getToolForID(id); }

    // A 60-pixel button of three categories beside the model's own: paint (paint, pen),
    // spray (spray), eraser (eraser).
    std::shared_ptr<QKToolIconButton> threeCategoryButton(double containerHeight, int size = 60) {
        auto container = std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model_->containerView());
        container->sizeTo(480, containerHeight);
        auto button = std::dynamic_pointer_cast<QKToolIconButton>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            "<qktooliconbutton id='testToolButton' selector='toolChanged' containerView='editorContainer' "
            "x='100' y='" + std::to_string(static_cast<int>(containerHeight) - size) + "' width='" + std::to_string(size) +
            "' height='" + std::to_string(size) + "'/>")));
        container->addSubview(button);
        button->set_target(manager_);
        const char* rows[][2] = {{"paintTool", "paint"}, {"penTool", "paint"}, {"sprayTool", "spray"},
                                 {"eraserTool", "eraser"}};
        for (const auto& row : rows) {
            auto t = tool(row[0]);
            button->addItem(t, t->get_id(), t->get_iconID(), t->get_name(), row[1]);
        }
        button->setSelectedObject(tool("paintTool"));
        button->setup();
        return button;
    }
    std::shared_ptr<QKToolIconButton> button_;
    std::shared_ptr<editor::tool::QKToolManager> manager_;
};

TEST_F(ToolPickerTest, TheManagerFillsTheButtonAndItsTargetIsTheManager) {
    std::vector<std::string> names;
    for (const auto& category : button_->get_categoryList()) names.push_back(category->name);
    EXPECT_EQ(names, (std::vector<std::string>{"paint", "retouch", "filter", "select"}))
        << "categories in the order their first tools are listed";
    const auto& items = button_->get_categoryList().front()->items;
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"paintTool", "penTool", "sprayTool", "eraserTool", "pixelDrawTool",
                                             "effectPaintTool"}));
    std::vector<std::string> selectIDs;
    for (const auto& item : button_->get_categoryList()[3]->items) selectIDs.push_back(item->id);
    EXPECT_EQ(selectIDs, (std::vector<std::string>{"rectSelectionTool", "circleSelectionTool", "lassoSelectionTool",
                                                   "polyLassoSelectionTool", "easySelectionTool", "magicWandTool",
                                                   "scribbleSelectionTool", "brushSelectionTool"}));
    EXPECT_EQ(button_->get_target(), manager_);
    ASSERT_TRUE(button_->get_selectedItem());
    EXPECT_EQ(button_->get_selectedItem()->obj, manager_->get_currentTool());
    // The icon sprite shows the current tool, centred on the background clip.
    ASSERT_EQ(button_->get_iconSprite()->numChildren(), 1);
    auto icon = button_->get_iconSprite()->getChildAt(0);
    EXPECT_EQ(icon->x(), std::floor((44 - icon->width()) / 2));
    auto back = std::dynamic_pointer_cast<aeris::MovieClip>(button_->get_themeData().get("clip").asObject<aeris::MovieClip>());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 44);

    // Registration rules: a name seen before lands in its record, a new one at the end;
    // an unregistered object selects nothing; a tool registered twice is selected in both.
    auto spray = tool("sprayTool");
    button_->addItem(spray, "sprayTool", "toolIconSpray", "Airbrush", "effects");
    ASSERT_EQ(button_->get_categoryList().size(), 5u);
    EXPECT_EQ(button_->get_categoryList()[4]->name, "effects");
    auto before = button_->get_selectedItem();
    button_->setSelectedObject(nullptr);
    EXPECT_EQ(button_->get_selectedItem(), before);
    button_->setSelectedObject(spray);
    EXPECT_EQ(button_->get_selectedItem(), button_->get_categoryList()[4]->items[0]) << "the last match";
    EXPECT_EQ(button_->get_categoryList()[0]->currentItemIdx, 2);
    EXPECT_EQ(button_->get_categoryList()[4]->currentItemIdx, 0);
}

TEST_F(ToolPickerTest, PanelGeometryHitRowsAndTheTenPixelRule) {
    struct Case {
        double containerHeight;
        int size;
        double panelHeight;
    };
    // Three categories: 60 x 4 + 10 on a 60-pixel button; a 100-pixel one would need 410,
    // more than the container's 400.
    for (const Case& c : {Case{640, 60, 250}, Case{400, 100, 400}}) {
        SCOPED_TRACE(c.containerHeight);
        auto button = threeCategoryButton(c.containerHeight, c.size);
        ASSERT_EQ(model_->containerView()->get_height(), c.containerHeight);
        button->startMouseTracking(Point(30, 30), nullptr);
        auto panel = button->get_panelModule();
        // (190 above the button's top for the 60-pixel one.)
        ASSERT_TRUE(panel) << "the press opens the tool panel";
        auto view = button->get_toolIconView();
        ASSERT_TRUE(view) << "its layout has the category view";
        EXPECT_EQ(panel->get_view()->get_height(), c.panelHeight);
        EXPECT_EQ(view->get_height(), c.panelHeight) << "the category view fills the panel";
        const Point top = view->get_displayObject()->localToGlobal(Point(0, 0));
        const Point buttonTop = button->get_displayObject()->localToGlobal(Point(0, 0));
        EXPECT_EQ(buttonTop.y - top.y, c.panelHeight - c.size) << "the panel's bottom on the button's";
        EXPECT_EQ(top.x, buttonTop.x);
        button->endMouseTracking(Point(30, 30), Point(30, 30), Point(30, 30), nullptr);
        EXPECT_TRUE(button->get_panelModule()) << "a tap leaves the panel open";
        button->closeToolPanel();
        settle();
        EXPECT_FALSE(button->get_panelModule()) << "the close notice clears the button";
        button->removeFromSuperview();
    }

    // The hit index follows the drawn cells: category i from (n - 1 - i)·h to (n - i)·h.
    auto button = threeCategoryButton(640);
    button->startMouseTracking(Point(30, 30), nullptr);
    auto view = button->get_toolIconView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->get_itemHeight(), 60);
    struct Hit {
        double y;
        int index;
    };
    for (const Hit& hit : {Hit{5, 2}, Hit{65, 1}, Hit{125, 0}, Hit{150, 0}, Hit{179, 0}, Hit{185, -1}, Hit{200, -1},
                           Hit{-1, -1}}) {
        EXPECT_EQ(view->getItemIdxForPoint(Point(30, hit.y)), hit.index) << "y " << hit.y;
        // The drawn cell under the point is the one the index names.
        if (hit.index >= 0) {
            auto cell = view->get_itemSprites()[static_cast<std::size_t>(hit.index)];
            EXPECT_LE(cell->y(), hit.y);
            EXPECT_GT(cell->y() + 60, hit.y);
        }
    }
    button->endMouseTracking(Point(30, 30), Point(30, 30), Point(30, 30), nullptr);
    button->closeToolPanel();
    settle();

    // Moved 8 right and back: (8, 0) keeps the panel; 8 right and 7 down (10.6) closes it.
    for (const auto& [dy, stays] : {std::pair{0.0, true}, std::pair{7.0, false}}) {
        SCOPED_TRACE(dy);
        button->startMouseTracking(Point(30, 30), nullptr);
        ASSERT_TRUE(button->get_panelModule());
        button->currentMouseTracking(Point(30, 30), Point(38, 30 + dy), Point(30, 30), true, nullptr);
        button->currentMouseTracking(Point(30, 30), Point(30, 30), Point(38, 30 + dy), true, nullptr);
        button->endMouseTracking(Point(30, 30), Point(30, 30), Point(30, 30), nullptr);
        settle();
        EXPECT_EQ(button->get_panelModule() != nullptr, stays);
        if (stays) {
            // While the panel is open a press on the button is ignored from press to release.
            auto panel = button->get_panelModule();
            button->startMouseTracking(Point(30, 30), nullptr);
            button->currentMouseTracking(Point(30, 30), Point(30, 300), Point(30, 30), true, nullptr);
            button->endMouseTracking(Point(30, 30), Point(30, 300), Point(30, 300), nullptr);
            EXPECT_EQ(button->get_panelModule(), panel);
            button->closeToolPanel();
            settle();
        }
    }
}

TEST_F(ToolPickerTest, ATapLeavesThePanelForASecondTapThatPicks) {
    auto button = threeCategoryButton(640);
    button->startMouseTracking(Point(30, 30), nullptr);
    button->endMouseTracking(Point(30, 30), Point(30, 30), Point(30, 30), nullptr);
    auto view = button->get_toolIconView();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->get_trackFromButton());
    // The second tap, on the panel itself: the spray category's cell (y 0 to 60 is
    // category 2, eraser; 60 to 120 is spray).
    view->startMouseTracking(Point(30, 90), nullptr);
    EXPECT_EQ(view->get_selectedCategory(), 1);
    view->endMouseTracking(Point(30, 90), Point(30, 90), Point(30, 90), nullptr);
    EXPECT_EQ(manager_->get_currentTool(), tool("sprayTool")) << "the button told the manager";
    EXPECT_EQ(button->get_selectedItem()->id, "sprayTool");
    settle();
    EXPECT_FALSE(button->get_panelModule()) << "a choice closes the panel";

    // A tap of the panel's own off the column closes it without a choice.
    button->startMouseTracking(Point(30, 30), nullptr);
    button->endMouseTracking(Point(30, 30), Point(30, 30), Point(30, 30), nullptr);
    view = button->get_toolIconView();
    view->startMouseTracking(Point(30, 230), nullptr);
    view->endMouseTracking(Point(30, 230), Point(30, 230), Point(30, 230), nullptr);
    settle();
    EXPECT_FALSE(button->get_panelModule());
    EXPECT_EQ(manager_->get_currentTool(), tool("sprayTool"));
}

TEST_F(ToolPickerTest, SubToolRowLabelFadeAndGlide) {
    auto button = threeCategoryButton(640);
    button->startMouseTracking(Point(30, 30), nullptr);
    auto view = button->get_toolIconView();
    ASSERT_TRUE(view);
    auto label = view->infoClip();
    ASSERT_TRUE(label) << "the label clip \"editorViewInfo\"";
    EXPECT_EQ(label->alpha(), 0);
    // Onto the paint category (two tools): the sub-tool row shows the other one, pen.
    const Point onPaint = view->get_displayObject()->globalToLocal(button->get_displayObject()->localToGlobal(Point(30, 30)));
    (void)onPaint;
    button->currentMouseTracking(Point(30, 30), Point(30, -40), Point(30, 30), true, nullptr);
    EXPECT_EQ(view->get_selectedCategory(), 0);
    auto sub = view->get_toolSubIconView();
    ASSERT_TRUE(sub) << "a category of two tools opens the sub-tool row";
    ASSERT_EQ(sub->get_itemList().size(), 1u);
    EXPECT_EQ(sub->get_itemList()[0]->id, "penTool");
    // The label fades in at its place, over 300 ms.
    const Point place = view->namePlace(0);
    EXPECT_EQ(label->x(), place.x);
    EXPECT_EQ(label->y(), place.y);
    loop()->advance(100);
    EXPECT_GT(label->alpha(), 0.7) << "a fast start";
    EXPECT_LT(label->alpha(), 1);
    loop()->advance(250);
    EXPECT_EQ(label->alpha(), 1);
    // In portrait the label stands over the row, clear of it: a 60-unit row is too short
    // for the 20 units below the middle that taller rows have.
    auto back = label->getChildByName("back");
    ASSERT_TRUE(back);
    const double labelBottom = label->parent()->localToGlobal(Point(label->x(), label->y() + back->height())).y;
    EXPECT_LE(labelBottom, sub->get_displayObject()->localToGlobal(Point(0, 0)).y)
        << "the label half under the sub-tool row";
    // Onto the spray category: the label glides there.
    button->currentMouseTracking(Point(30, 30), Point(30, -100), Point(30, -40), true, nullptr);
    EXPECT_EQ(view->get_selectedCategory(), 1);
    EXPECT_FALSE(view->get_toolSubIconView()) << "one tool: no sub-tool row";
    const Point glideTo = view->namePlace(1);
    loop()->advance(40);
    EXPECT_GT(label->y(), glideTo.y) << "on the way up";
    loop()->advance(300);
    EXPECT_EQ(label->y(), glideTo.y);
    EXPECT_EQ(label->alpha(), 1);
    // Back to paint and right onto the pen cell: highlighted inverted, then chosen.
    button->currentMouseTracking(Point(30, 30), Point(30, -40), Point(30, -100), true, nullptr);
    sub = view->get_toolSubIconView();
    ASSERT_TRUE(sub);
    button->currentMouseTracking(Point(30, 30), Point(90, -40), Point(30, -40), true, nullptr);
    EXPECT_EQ(view->get_selectedCategory(), 0) << "right of the column the category stays";
    ASSERT_TRUE(view->get_selectedSubItem());
    EXPECT_EQ(view->get_selectedSubItem()->id, "penTool");
    EXPECT_EQ(sub->get_itemSprites()[0]->getChildAt(1)->blendMode(), aeris::BlendMode::INVERT);
    EXPECT_FALSE(view->get_itemSprites()[0]->getChildAt(0)->visible()) << "the category is no longer highlighted";
    button->endMouseTracking(Point(30, 30), Point(90, -40), Point(90, -40), nullptr);
    EXPECT_EQ(manager_->get_currentTool(), tool("penTool"));
    settle();
    EXPECT_FALSE(button->get_panelModule());
}

// The editor in a real window, shown before the editor opens in it.
class ToolPickerScreenTest : public ToolPickerTest {
protected:
    bool inWindow() const override { return true; }
};

TEST_F(ToolPickerScreenTest, OneSlideFromTheButtonPicksATool) {
    ASSERT_EQ(manager_->get_currentTool(), tool("paintTool"));
    capture("tool-picker-before");
    // The category "paint" sits right above the band over the button; its other tools open
    // in a row to its right: pen, airbrush, eraser, pixel draw, effect paint.
    const Point press = stagePoint(button_, 22, 22);
    ASSERT_TRUE(pointerTo(press));
    ASSERT_TRUE(xdo("mousedown 1"));
    ASSERT_TRUE(pumpUntil([&] { return button_->get_toolIconView() != nullptr; }))
        << "the press opens the panel; tracking " << (neb::NEBView::get_trackView() ? neb::NEBView::get_trackView()->get_id() : "none")
        << " at " << press.x << "," << press.y << "; content " << ::app::QKApplication::get_instance()->get_contentView()->get_height();
    auto view = button_->get_toolIconView();
    // Paint is the lowest of the four category cells, the one next to the button.
    const double row = view->get_itemHeight();
    const Point category = stagePoint(view, 22, row * 3 + 22);
    ASSERT_TRUE(pointerTo(Point(press.x, press.y - 20)));
    ASSERT_TRUE(pointerTo(category));
    ASSERT_TRUE(pumpUntil([&] { return view->get_toolSubIconView() != nullptr; })) << "the sub-tool row opens";
    auto sub = view->get_toolSubIconView();
    ASSERT_EQ(sub->get_itemList().size(), 5u);
    // The third cell, the eraser.
    const Point eraser = stagePoint(sub, 44 * 2 + 22, 22);
    ASSERT_TRUE(pointerTo(Point(category.x + 40, category.y)));
    ASSERT_TRUE(pointerTo(eraser));
    ASSERT_TRUE(pumpUntil([&] { return view->get_selectedSubItem() && view->get_selectedSubItem()->id == "eraserTool"; }));
    settle();
    const auto shot = capture("tool-picker-slide");
    EXPECT_LE(gap(at(shot, stagePoint(sub, 44 * 2 + 3, 3)), 0xFFFFFF), 8) << "the highlighted cell";
    EXPECT_GT(gap(at(shot, stagePoint(sub, 3, 3)), 0xFFFFFF), 40) << "the pen cell is not highlighted";
    EXPECT_LE(gap(at(shot, stagePoint(view, 2, row + 2)), 0x000000), 120) << "the category column on the panel";
    ASSERT_TRUE(xdo("mouseup 1"));
    ASSERT_TRUE(pumpUntil([&] { return manager_->get_currentTool() == tool("eraserTool"); })) << "the lift picks";
    settle();
    EXPECT_FALSE(button_->get_panelModule()) << "a slide closes the panel";
    EXPECT_EQ(button_->get_selectedItem()->id, "eraserTool");
    capture("tool-picker-picked");

    // A tap on the button leaves the panel open; a second tap on the category picks its
    // current tool again.
    ASSERT_TRUE(pointerTo(press));
    ASSERT_TRUE(xdo("click 1"));
    ASSERT_TRUE(pumpUntil([&] { return button_->get_toolIconView() != nullptr; }));
    settle();
    view = button_->get_toolIconView();
    EXPECT_TRUE(button_->get_panelModule()) << "the tap left the panel open";
    ASSERT_TRUE(pointerTo(stagePoint(view, 22, view->get_itemHeight() * 3 + 22)));
    ASSERT_TRUE(xdo("click 1"));
    ASSERT_TRUE(pumpUntil([&] { return button_->get_panelModule() == nullptr; }));
    EXPECT_EQ(manager_->get_currentTool(), tool("eraserTool")) << "the category stands for the eraser now";

    // The same two taps on the top category pick its first selection tool.
    ASSERT_TRUE(pointerTo(press));
    ASSERT_TRUE(xdo("click 1"));
    ASSERT_TRUE(pumpUntil([&] { return button_->get_toolIconView() != nullptr; }));
    settle();
    view = button_->get_toolIconView();
    ASSERT_TRUE(pointerTo(stagePoint(view, 22, 22)));
    ASSERT_TRUE(xdo("click 1"));
    ASSERT_TRUE(pumpUntil([&] { return button_->get_panelModule() == nullptr; }));
    EXPECT_EQ(manager_->get_currentTool(), tool("rectSelectionTool"));
    ASSERT_TRUE(model_->canvasView());
    EXPECT_EQ(model_->canvasView()->get_currentTool(), manager_->get_currentTool()) << "the canvas hands it its touches";
}

}  // namespace
}  // namespace editor::ui::test
