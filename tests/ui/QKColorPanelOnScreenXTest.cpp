// The colour panel in a real window on a private X server, in the application's theme,
// driven by xdotool: a colour well in a test panel opens it; a drag on the strip shows
// the loupe (its middle shows the pixel under the finger) and changes the colour live
// with one final report; the eyedropper over a layer of known colour picks that colour
// with the panels hidden while it picks; black and white taps; the preview's halves add
// a swatch and take the old colour back; the page buttons switch pages; a swatch held
// still lifts after a second, follows the finger without scrolling the grid, and drops
// onto another cell, onto the end or out of the grid. Screenshots are kept as test
// artifacts.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ColorTestSupport.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/display/Shape.h"
#include "aeris/window/Window.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/view/NEBViewStack.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "ui/QKColorField.h"
#include "ui/QKColorModule.h"
#include "ui/QKColorPickView.h"
#include "ui/QKItemView.h"
#include "ui/SharedScreen.h"
#include "ui/theme/QKButtonTheme.h"
#include "ui/theme/QKColorFieldTheme.h"
#include "ui/theme/QKDecorTheme.h"
#include "ui/theme/QKSliderTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "utils/QKScrollObject.h"

namespace ui::test::colour_panel_screen {
namespace {

constexpr int kWidth = 700, kHeight = 560;
constexpr std::uint32_t kGround = 0x505050;
constexpr std::uint32_t kLayer = 0x2E8B57;  // the "layer" the eyedropper picks
constexpr const char* kTitle = "lumora-colour-panel-on-screen";

class ColorPanelOnScreenXTest : public ColorWorld {
protected:
    ColorPanelOnScreenXTest() {
        usePanel();
        QKThemeClasses::define();
        QKTheme::resetPoolForTesting();
        neb::NEBObject::create<QKTheme>();
        neb::NEBObject::create<QKButtonTheme>();
        neb::NEBObject::create<QKSliderTheme>();
        neb::NEBObject::create<QKColorFieldTheme>();
        neb::NEBObject::create<QKDecorTheme>();
        loop->advance(10);
        stage->removeChild(container->get_displayObject());
        stage = aeris::Stage::create(kWidth, kHeight);
        stage->setColor(kGround);
        mainView->sizeTo(kWidth, kHeight);
        container->sizeTo(kWidth, kHeight);
        stage->addChild(container->get_displayObject());
        application->workspace->neb::NEBView::sizeTo(kWidth, kHeight);
        // The canvas: a layer of known colour over the ground.
        auto layer = std::make_shared<aeris::Shape>();
        layer->graphics().beginFill(kGround, 1);
        layer->graphics().drawRect(0, 0, kWidth, kHeight);
        layer->graphics().endFill();
        layer->graphics().beginFill(kLayer, 1);
        layer->graphics().drawRect(20, 420, 200, 120);
        layer->graphics().endFill();
        mainView->get_drawContainer()->addChild(layer);
        model->container = container;
        // The window's mouse goes to the views as the framework hands it on.
        for (const char* type : {aeris::MouseEvent::MOUSE_DOWN, aeris::MouseEvent::MOUSE_MOVE,
                                 aeris::MouseEvent::MOUSE_UP}) {
            std::weak_ptr<QKBaseContainerView> weak = container;
            stage->addEventListener(type, [weak](const aeris::EventPtr& event) {
                if (auto c = weak.lock()) c->mouseEvent(std::make_shared<neb::NEBEventMessage>(nullptr, event));
            });
        }
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><moduleResource id='wellOnScreenPanel'><qkpanelmodule id='wellOnScreenPanel' "
            "view='wellOnScreenView'><objects><qkpanelview id='wellOnScreenView' width='120' height='70'>"
            "<qkcolorfield id='wellOnScreenWell' module='wellOnScreenPanel' x='40' y='15' width='40' height='40' "
            "color='336699' selector='wellColor'/></qkpanelview></objects></qkpanelmodule></moduleResource>"
            "</resource>"));
        loop->advance(10);
        wellTarget = target("well");
    }
    ~ColorPanelOnScreenXTest() override {
        if (container) container->forceCloseChildren(nullptr);
        QKBaseContainerView::killAllTransitions();
        if (shown) shown->close();
        QKTheme::resetPoolForTesting();
    }

    std::optional<lumora::test::Picture> capture(const std::string& name) {
        return lumora::test::captureWindow(*shown, *xwd, display, kTitle, name);
    }
    int xdo(const std::string& arguments) { return lumora::test::xdotool(*xdotool, display, arguments); }
    bool pumpUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 20000 && !done(); ++turn) {
            shown->pumpEvents();
            if (turn % 50 == 49) loop->advance(10);
        }
        return done();
    }
    // Moves the pointer to a window point and waits until the stage has seen it there.
    void moveTo(aeris::Point p) {
        ASSERT_EQ(xdo("mousemove --sync --window " + windowId + " " + std::to_string(static_cast<int>(p.x)) + " " +
                      std::to_string(static_cast<int>(p.y))),
                  0);
        pumpUntil([&] {
            return static_cast<int>(stage->mouseX()) == static_cast<int>(p.x) &&
                   static_cast<int>(stage->mouseY()) == static_cast<int>(p.y);
        });
    }
    void press() {
        ++downs;
        ASSERT_EQ(xdo("mousedown 1"), 0);
        pumpUntil([&] { return seenDowns >= downs; });
    }
    void release() {
        ++ups;
        ASSERT_EQ(xdo("mouseup 1"), 0);
        pumpUntil([&] { return seenUps >= ups; });
        settle();
    }
    void click(aeris::Point p) {
        moveTo(p);
        press();
        release();
    }
    // The middle of a view in window coordinates.
    aeris::Point centreOf(const std::shared_ptr<neb::NEBView>& view) const {
        return view->get_displayObject()->localToGlobal(aeris::Point(view->get_width() / 2, view->get_height() / 2));
    }
    template <class T>
    std::shared_ptr<T> part(const char* name) const {
        return std::dynamic_pointer_cast<T>(panel->get_refDispatcher()->getReference(neb::Value(std::string(name))));
    }
    int reports() const { return static_cast<int>(std::count(log.begin(), log.end(), "well:wellColor")); }

    std::shared_ptr<PanelTestModel> model = std::make_shared<PanelTestModel>();
    std::shared_ptr<LogTarget> wellTarget;
    std::shared_ptr<QKColorModule> panel;
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::string display, windowId;
    std::shared_ptr<aeris::Window> shown;
    int downs = 0, ups = 0, seenDowns = 0, seenUps = 0;
};

TEST_F(ColorPanelOnScreenXTest, StripEyedropperBlackWhitePreviewAndPagesUnderXdotool) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    const auto& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);
    aeris::WindowOptions options;
    options.title = kTitle;
    options.softwareRenderer = true;
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    ASSERT_FALSE(shown->isHeadless());
    stage->addEventListener(aeris::MouseEvent::MOUSE_DOWN, [this](const aeris::EventPtr&) { ++seenDowns; });
    stage->addEventListener(aeris::MouseEvent::MOUSE_UP, [this](const aeris::EventPtr&) { ++seenUps; });
    shown->pumpEvents();
    shown->renderNow();
    windowId = lumora::test::xdotoolWindowId(*xdotool, display, kTitle);
    ASSERT_FALSE(windowId.empty()) << "xdotool does not see the window";

    // The test panel with the well, top left; a tap on the well opens the colour panel.
    aeris::Point at(10, 10);
    auto testPanel = QKPanelModule::openPanel(model, nullptr, "wellOnScreenPanel", nullptr,
                                              QKBasePanelModule::POSITION_MODE_ABSOLUT, &at);
    settle();
    ASSERT_TRUE(testPanel);
    auto well = std::dynamic_pointer_cast<QKColorField>(testPanel->get_view()->findViewByID("wellOnScreenWell"));
    ASSERT_TRUE(well);
    well->set_target(wellTarget);
    click(centreOf(well));
    panel = well->get_colorModule();
    ASSERT_TRUE(panel) << "the tap on the well opened no colour panel";
    EXPECT_EQ(panel->getRGBCompColor(), 0x336699u);
    auto opened = capture("colour-panel-x-opened");
    ASSERT_TRUE(opened) << "xwd could not capture the window";

    {
        SCOPED_TRACE("strip with the loupe");
        auto strip = part<QKColorPickView>("stripView");
        const aeris::Point a = strip->get_displayObject()->localToGlobal(aeris::Point(60, 20));
        const aeris::Point b = strip->get_displayObject()->localToGlobal(aeris::Point(220, 30));
        moveTo(a);
        press();
        ASSERT_TRUE(strip->get_spyGlass()) << "no loupe while the finger is down";
        for (int step = 1; step <= 4; ++step) moveTo(aeris::Point(a.x + (b.x - a.x) * step / 4, a.y + (b.y - a.y) * step / 4));
        EXPECT_EQ(reports(), 0) << "live changes tell the well nothing";
        const std::uint32_t live = part<QKColorPickView>("previewView")->get_newColor() & 0xFFFFFF;
        const auto dragging = capture("colour-panel-x-strip-loupe");
        ASSERT_TRUE(dragging);
        // The loupe floats up and to the left of the finger; the middle of its map shows
        // the pixel under the finger, six times larger.
        auto glass = strip->get_spyGlass();
        auto layerChild = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(glass->getChildAt(0))
                              ->getChildByName("layer");
        const aeris::Point middle = layerChild->localToGlobal(aeris::Point(35, 35));
        const std::uint32_t underFinger = dragging->at(static_cast<int>(b.x), static_cast<int>(b.y));
        EXPECT_EQ(dragging->at(static_cast<int>(middle.x), static_cast<int>(middle.y)), underFinger)
            << "the loupe's middle";
        EXPECT_EQ(live, underFinger) << "the live colour is the pixel under the finger";
        // The preview: the new colour on the left, the colour at opening on the right.
        auto preview = part<QKColorPickView>("previewView");
        const aeris::Point newHalf = preview->get_displayObject()->localToGlobal(aeris::Point(25, 27));
        const aeris::Point oldHalf = preview->get_displayObject()->localToGlobal(aeris::Point(80, 27));
        EXPECT_EQ(dragging->at(static_cast<int>(newHalf.x), static_cast<int>(newHalf.y)), underFinger);
        EXPECT_EQ(dragging->at(static_cast<int>(oldHalf.x), static_cast<int>(oldHalf.y)), 0x336699u);
        release();
        EXPECT_FALSE(strip->get_spyGlass());
        EXPECT_EQ(reports(), 1) << "one final report at the release";
        EXPECT_EQ(well->get_colorValue(), static_cast<std::int32_t>(underFinger));
    }
    {
        SCOPED_TRACE("eyedropper over the layer");
        auto dropper = part<QKColorPickView>("eyeDropperView");
        moveTo(centreOf(dropper));
        press();
        EXPECT_EQ(panel->get_view()->get_displayObject()->alpha(), 0) << "the panels hide while picking";
        moveTo(aeris::Point(100, 470));
        moveTo(aeris::Point(120, 480));
        const auto picking = capture("colour-panel-x-eyedropper");
        ASSERT_TRUE(picking);
        const aeris::Point panelMiddle = centreOf(panel->get_view());
        EXPECT_EQ(picking->at(static_cast<int>(panelMiddle.x), static_cast<int>(panelMiddle.y)), kGround)
            << "the ground shows where the panel was";
        release();
        EXPECT_EQ(panel->get_view()->get_displayObject()->alpha(), 1);
        EXPECT_EQ(panel->getRGBCompColor(), kLayer);
        EXPECT_EQ(well->get_colorValue(), static_cast<std::int32_t>(kLayer));
    }
    {
        SCOPED_TRACE("black and white");
        click(centreOf(part<QKColorPickView>("whiteView")));
        EXPECT_EQ(panel->getRGBCompColor(), 0xFFFFFFu);
        click(centreOf(part<QKColorPickView>("blackView")));
        EXPECT_EQ(panel->getRGBCompColor(), 0x000000u);
    }
    {
        SCOPED_TRACE("preview halves and pages");
        auto preview = part<QKColorPickView>("previewView");
        const std::size_t swatches = QKColorModule::colorSwatchList().size();
        click(preview->get_displayObject()->localToGlobal(aeris::Point(25, 27)));  // the new colour
        EXPECT_EQ(QKColorModule::colorSwatchList().size(), swatches + 1);
        EXPECT_EQ(QKColorModule::colorSwatchList()[0]->rgb, 0x000000);
        click(preview->get_displayObject()->localToGlobal(aeris::Point(80, 27)));  // the old colour
        EXPECT_EQ(panel->getRGBCompColor(), 0x336699u);
        auto stack = part<neb::NEBViewStack>("contentView");
        const struct {
            const char* button;
            int chapter;
            const char* shot;
        } pages[] = {{"colorSwatchButton", 1, "colour-panel-x-swatches"},
                     {"colorRGBButton", 2, "colour-panel-x-rgb-sliders"},
                     {"colorWheelButton", 0, "colour-panel-x-strip"}};
        for (const auto& p : pages) {
            auto button = std::dynamic_pointer_cast<neb::NEBView>(panel->get_view()->findViewByID(p.button));
            ASSERT_TRUE(button) << p.button;
            click(centreOf(button));
            EXPECT_EQ(stack->get_currentChapterIndex(), p.chapter) << p.button;
            EXPECT_TRUE(capture(p.shot)) << p.shot;
        }
        EXPECT_EQ(prefs().get("colorSliderType").asInt(), 1);
    }
    {
        SCOPED_TRACE("swatch grid: hold, drag and drop");
        // The lifted swatch is drawn on the workspace, above every window.
        stage->addChild(application->workspace->get_displayObject());
        auto& list = QKColorModule::colorSwatchList();
        auto fill = [&](int count) {
            list.clear();
            for (int i = 0; i < count; ++i)
                list.push_back(std::make_shared<QKColorSwatch>(static_cast<std::uint32_t>(0x102030 + i * 0x060503)));
        };
        auto order = [&] {
            std::vector<double> rgb;
            for (const auto& s : list) rgb.push_back(s->rgb);
            return rgb;
        };
        auto grid = part<QKItemView>("colorSwatchView");
        fill(27);  // five rows of six: taller than the grid's 205 pixels
        click(centreOf(std::dynamic_pointer_cast<neb::NEBView>(panel->get_view()->findViewByID("colorSwatchButton"))));
        grid->updateItems(static_cast<int>(list.size()));
        ASSERT_EQ(grid->get_columnCount(), 6) << "six in 320";
        // The middle of a cell's colour square, in the window.
        auto cell = [&](int i) {
            return grid->get_displayObject()->localToGlobal(aeris::Point(i % 6 * 50 + 25, i / 6 * 50 + 23));
        };
        auto colour = [&](int i) { return static_cast<std::uint32_t>(list[static_cast<std::size_t>(i)]->rgb); };
        // Held still, the finger lifts its swatch at the framework's first tick past 1000 ms.
        auto holdOn = [&](int i) {
            moveTo(cell(i));
            press();
            loop->advance(1040);  // the ticks of 600 to 1000 ms
            shown->pumpEvents();
            EXPECT_FALSE(grid->isDragMode()) << "held 1000 ms: not lifted yet";
            loop->advance(70);  // the tick at 1100
            shown->pumpEvents();
            EXPECT_TRUE(grid->isDragMode()) << "lifted after 1000 ms";
        };
        {
            const auto shot = capture("colour-panel-x-swatch-grid");
            ASSERT_TRUE(shot);
            for (int i : {0, 5, 6, 13})
                EXPECT_EQ(shot->at(static_cast<int>(cell(i).x), static_cast<int>(cell(i).y)), colour(i)) << "cell " << i;
            EXPECT_NE(shot->at(static_cast<int>(cell(24).x), static_cast<int>(cell(24).y)), colour(24))
                << "the fifth row is cut off at the grid's bottom";
        }
        // A plain drag along the columns scrolls; a lifted swatch dragged the same way does not.
        moveTo(cell(13));
        press();
        moveTo(aeris::Point(cell(13).x, cell(13).y - 40));
        release();
        EXPECT_LT(grid->get_scrollOffset().y, 0) << "a drag scrolls the grid";
        for (int i = 0; i < 100 && utils::QKScrollObject::isScrolling(QKItemView::SCROLL_ID); ++i) loop->advance(20);
        grid->updateItems(static_cast<int>(list.size()));
        grid->scrollToItem(list[0]);
        ASSERT_EQ(grid->get_scrollOffset().y, 0);

        const std::uint32_t lifted = colour(1);
        holdOn(1);
        moveTo(aeris::Point(cell(1).x + 4, cell(1).y + 60));
        moveTo(cell(19));
        {
            const auto shot = capture("colour-panel-x-swatch-lifted");
            ASSERT_TRUE(shot);
            // 1.5 x, centred 50 pixels above the finger: its colour square's middle 53 above.
            EXPECT_EQ(shot->at(static_cast<int>(cell(19).x), static_cast<int>(cell(19).y) - 53), lifted);
        }
        EXPECT_EQ(grid->get_scrollOffset().y, 0) << "no scroll while lifted";
        release();
        EXPECT_EQ(list[19]->rgb, lifted) << "the sort message moved the swatch";
        EXPECT_EQ(list.size(), 27u);

        // A short list: the first empty cell is the end; below the grid is a deletion.
        fill(8);
        grid->updateItems(8);
        const std::vector<double> before = order();
        holdOn(2);
        moveTo(cell(8));
        release();
        std::vector<double> toEnd = before;
        toEnd.erase(toEnd.begin() + 2);
        toEnd.push_back(before[2]);
        EXPECT_EQ(order(), toEnd) << "dropped on the first empty cell: the end";
        holdOn(0);
        const aeris::Point below = grid->get_displayObject()->localToGlobal(aeris::Point(25, grid->get_height() + 30));
        ASSERT_LT(below.y, kHeight);
        moveTo(below);
        release();
        toEnd.erase(toEnd.begin());
        EXPECT_EQ(order(), toEnd) << "dropped outside the grid: deleted";
        EXPECT_EQ(grid->get_itemList().size(), 7u);
        stage->removeChild(application->workspace->get_displayObject());
    }
}

}  // namespace
}  // namespace ui::test::colour_panel_screen
