// The selection tools in a real window on a private X server, in the application's theme,
// one window for all of them: each tool is made current by the tool manager and driven by
// xdotool drags and taps (a pen's eraser and barrel button through the pen path); each
// change is one "Change Selection" or "Clear Selection" step whose undo and redo give the
// mask's exact bytes back, and the outline shows where the selection's edge is.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/Multitouch.h"
#include "aeris/window/PenInput.h"
#include "aeris/window/Window.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/brush/CanvasWindowX.h"
#include "editor/brush/QKBrushSelectionTool.h"
#include "editor/brush/QKToolClasses.h"
#include "editor/tool/QKSelectionTool.h"
#include "editor/tool/QKToolManager.h"
#include "editor/tool/selection/QKCheckerDisplayHandler.h"
#include "neb/composite2/PaletteTestSupport.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBResource.h"
#include "support/Picture.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "ui/theme/QKApplicationTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "ui/theme/QKWindowTheme.h"

namespace editor::brush::test {
namespace {

using aeris::Point;
using aeris::Rectangle;

constexpr const char* kSelectionTitle = "lumora-selection-tools-x";

// The test body fills the view, model, manager, windowId and origin, and the helpers read them. A
// drag therefore works only after showStage has given the window id and origin has been measured.
class SelectionToolsXTest : public CanvasWindowXTest {
protected:
    SelectionToolsXTest() : CanvasWindowXTest(kSelectionTitle) {
        QKToolClasses::define();
        // The XML reader is given lower-case tags, so each class is registered under its
        // lower-cased name: QKMagicWandTool becomes qkmagicwandtool, the tag used in the tool
        // manager's XML below. A tool missing from this list has no such name registered here.
        for (const char* name : {"QKMarqueeSelectionTool", "QKLassoSelectionTool", "QKPolyLassoSelectionTool",
                                 "QKEasySelectionTool", "QKMagicWandTool", "QKBrushSelectionTool", "QKToolManager"}) {
            std::string id = name;
            // The cast to unsigned char matters because std::tolower is undefined for negative
            // values other than EOF.
            for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            neb::NEBClasses::registerClass(id, neb::NEBClass::find(std::string("editor::") + name));
        }
        neb::NEBClasses::consolidateClasses();
        tool::selection::QKCheckerDisplayHandler::registerFactory();
    }
    // Takes back the constructor's registration, so the handler factory does not stay registered
    // for tests that run later in the process.
    ~SelectionToolsXTest() override { tool::selection::QKCheckerDisplayHandler::registerFactory(false); }

    // Returns a copy of the whole selection bitmap, so a mask taken before a change stays as it
    // was while the tool, undo and redo alter the live one.
    std::vector<std::uint32_t> mask() const {
        auto bits = model->selection()->bitmapData();
        return bits->getVector(bits->rect());
    }
    // The selection's strength is in the top byte of each word: 0 is unselected, 255 fully
    // selected, and values between belong to soft edges.
    unsigned alphaAt(int x, int y) const { return model->selection()->bitmapData()->getPixel32(x, y) >> 24; }
    int depth() const { return model->undoManager()->get_stackCounter(); }

    // Screen position of a document point (zoom 1, document at view + 100).
    std::string at(double x, double y) const {
        // xdotool gets whole pixels, so the casts drop fractions. With origin (0, 0), document
        // point (90, 70) becomes "190 170".
        return std::to_string(static_cast<int>(origin.x + 100 + x)) + " " +
               std::to_string(static_cast<int>(origin.y + 100 + y));
    }
    bool move(double x, double y) { return xdo("mousemove --sync --window " + windowId + " " + at(x, y)) == 0; }
    // A mouse drag through the points; waits for the deferred end.
    void mouseDrag(const std::vector<Point>& points) {
        // The list must not be empty. With one point the loop below is skipped and the drag
        // becomes a tap. A failed ASSERT leaves only this helper; the test itself goes on.
        ASSERT_TRUE(move(points.front().x, points.front().y));
        ASSERT_EQ(xdo("mousedown 1"), 0);
        // The press is handled before the pointer moves on, and each move before the next, so the
        // tool sees the points one by one.
        shown->pumpEvents();
        for (std::size_t i = 1; i < points.size(); ++i) {
            ASSERT_TRUE(move(points[i].x, points[i].y));
            shown->pumpEvents();
        }
        ASSERT_EQ(xdo("mouseup 1"), 0);
        settle();
    }
    void mouseTap(const Point& p) { mouseDrag({p}); }
    void settle() {
        // Eight rounds move the loop's clock on by 800 in all. Pumping comes first in each round,
        // so work that an event defers can come due in the same round or a later one.
        for (int i = 0; i < 8; ++i) {
            shown->pumpEvents();
            loop_->advance(100);
        }
    }
    void pick(const std::string& id) {
        manager->setTool(manager->getToolForID(id));
        // The manager makes the tool current, but the view routes the input, so both must agree
        // before a drag means anything.
        ASSERT_EQ(view->get_currentTool(), manager->get_currentTool());
    }
    // One step titled as given; undo and redo give back the exact bytes on either side.
    void expectStep(const std::vector<std::uint32_t>& before, int depthBefore, const std::string& title) {
        // Call this straight after one change, with the mask and depth taken just before it. It
        // ends on the redo, so the new selection stays in place for the next steps, which build on
        // it.
        const auto after = mask();
        EXPECT_EQ(depth(), depthBefore + 1);
        EXPECT_EQ(model->undoManager()->getUndoString(), "Undo " + title);
        model->undoManager()->undoGroup();
        EXPECT_TRUE(mask() == before) << "undo gives the old mask back";
        model->undoManager()->redoGroup();
        EXPECT_TRUE(mask() == after) << "redo gives the new mask back";
    }
    // The screen at a document point.
    std::uint32_t probe(const lumora::test::Picture& picture, double x, double y) const {
        // Uses the same offset as at(), so a probed point and a dragged point match. The top byte
        // is masked off, leaving plain RGB to compare with 0xFFFFFF.
        return picture.at(static_cast<int>(origin.x + 100 + x), static_cast<int>(origin.y + 100 + y)) & 0xFFFFFF;
    }

    std::shared_ptr<app::QKEditorView> view;
    app::QKModelPtr model;
    std::shared_ptr<editor::tool::QKToolManager> manager;
    Point origin;
    std::string windowId;
};

TEST_F(SelectionToolsXTest, EachToolSelectsByRealDragsAndTapsWithOneUndoStep) {
    if (!haveWindowSystem()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startScreen()) << "Xvfb did not start";

    view = openCanvas();
    ASSERT_TRUE(view);
    model = app::QKModel::create();
    model->setSize(160, 100);
    model->setupModel();
    // Each layer is selected as it is inserted, so the last one, at index 2, ends up current.
    for (int i = 0; i < 3; ++i) {
        auto layer = app::QKLayer::createLayerWithSize(160, 100);
        model->layerManager()->insertLayer(layer, i);
        model->layerManager()->doSelectLayer(layer);
        view->layerInserted(layer, i);
    }
    // The current (top) layer: white, a blue block and a dark disc.
    auto top = model->layerList()[2]->bitmapData();
    // The block covers x and y from 10 to 39, and the disc reaches about x 93 to 137. The white
    // between them lets the later checks tell outline, block and disc apart.
    top->fillRect(top->rect(), 0xFFFFFFFF);
    top->fillRect(Rectangle(10, 10, 30, 30), 0xFF2040C0);
    auto disc = std::make_shared<aeris::Shape>();
    disc->graphics().beginFill(0x202020, 1);
    disc->graphics().drawCircle(115, 50, 22);
    disc->graphics().endFill();
    top->draw(disc);
    view->set_model(model);
    view->setupView(400, 600);
    // This offset is the 100 added in at(), probe() and the pen path; change them together.
    view->set_scrollOffset(Point(100, 100));
    view->updatePanZoom(true);
    // The helpers add offsets but never scale, so any other zoom would send the drags to the wrong
    // document points.
    ASSERT_EQ(view->get_zoomFactor(), 1);

    neb::NEBCoreUtils::startObjectFromXML();
    // Tools with antiAlias="false" give hard edges, which allows exact checks for 0 and 255. The
    // ellipse tool leaves it out, and its inside is checked only as above 127.
    manager = neb::NEBObject::createWithXML<editor::tool::QKToolManager>(
        aeris::XML::parse("<qktoolmanager id=\"xSelectionManager\"><objects>"
                          "<qkmarqueeselectiontool id=\"rectTool\" toolIdent=\"xrect\" type=\"0\" antiAlias=\"false\"/>"
                          "<qkmarqueeselectiontool id=\"ellipseTool\" toolIdent=\"xellipse\" type=\"1\"/>"
                          "<qklassoselectiontool id=\"lassoTool\" toolIdent=\"xlasso\" antiAlias=\"false\"/>"
                          "<qkpolylassoselectiontool id=\"polyTool\" toolIdent=\"xpoly\" antiAlias=\"false\"/>"
                          "<qkmagicwandtool id=\"wandTool\" toolIdent=\"xwand\" antiAlias=\"false\"/>"
                          "<qkeasyselectiontool id=\"easyTool\" toolIdent=\"xeasy\"/>"
                          "<qkbrushselectiontool id=\"brushTool\" toolIdent=\"xbrush\" edgeAware=\"false\"/>"
                          "</objects></qktoolmanager>"));
    neb::NEBCoreUtils::endObjectFromXML();
    manager->set_editorView(view);
    model->setToolManager(manager);
    manager->setupTools(model);

    windowId = showStage();
    ASSERT_FALSE(windowId.empty()) << "xdotool does not see the window";
    // Measured once the stage is shown, since every screen position is built from it.
    origin = view->get_displayObject()->localToGlobal(Point(0, 0));

    {
        SCOPED_TRACE("marquee: a drag right to left, the outline on screen, a tap clears");
        pick("rectTool");
        auto before = mask();
        int d = depth();
        // The drag runs up and to the left, so the tool has to order the corners itself: the
        // rectangle spans x 50 to 90 and y 40 to 70. Columns 49 and 91 lie just outside.
        mouseDrag({Point(90, 70), Point(70, 55), Point(50, 40)});
        EXPECT_EQ(alphaAt(60, 50), 255u);
        EXPECT_EQ(alphaAt(49, 50), 0u);
        EXPECT_EQ(alphaAt(91, 50), 0u);
        expectStep(before, d, "Change Selection");
        // Undo and redo have just changed the mask, so the outline needs time to be drawn again
        // before the capture.
        settle();
        auto picture = capture("selection-x-marquee");
        ASSERT_TRUE(picture);
        // The outline marks the edge; the inside and the outside show the layer.
        int marked = 0;
        // These 44 pixels straddle the left edge at x 50, where the layer is plain white, so
        // anything not white comes from the outline.
        for (int y = 50; y <= 60; ++y)
            for (int x = 48; x <= 51; ++x) marked += probe(*picture, x, y) != 0xFFFFFFu;
        EXPECT_GT(marked, 5);
        EXPECT_EQ(probe(*picture, 70, 47), 0xFFFFFFu);
        EXPECT_EQ(probe(*picture, 30, 80), 0xFFFFFFu);
        before = mask();
        d = depth();
        // The tap lies outside the rectangle, so it clears the selection instead of starting a
        // move.
        mouseTap(Point(150, 90));
        EXPECT_TRUE(model->selection()->empty());
        expectStep(before, d, "Clear Selection");
    }
    {
        SCOPED_TRACE("ellipse, then a drag from inside moves it by the drag");
        pick("ellipseTool");
        // The box spans 40 to 80 by 20 to 60, giving a centre of (60, 40) and a radius of 20.
        // Point (41, 21) is about 27 from the centre.
        mouseDrag({Point(40, 20), Point(60, 40), Point(80, 60)});
        EXPECT_GT(alphaAt(60, 40), 127u);
        EXPECT_EQ(alphaAt(41, 21), 0u) << "the box's corner lies outside the ellipse";
        const auto before = mask();
        const int d = depth();
        // The view hands a drag to the tool once it has moved clearly: long steps.
        mouseDrag({Point(60, 40), Point(70, 45), Point(75, 48), Point(80, 50)});
        // The drag goes from (60, 40) to (80, 50), so the ellipse shifts by (20, 10) and its
        // centre lands on (80, 50). Point (42, 40) was inside before and is now left behind.
        EXPECT_GT(alphaAt(80, 50), 127u);
        EXPECT_EQ(alphaAt(42, 40), 0u);
        expectStep(before, d, "Change Selection");
    }
    {
        SCOPED_TRACE("magic wand: a tap on the blue block");
        pick("wandTool");
        // The mode is static, shared by all selection tools. Setting it here makes the wand
        // replace the ellipse, and it is also the value the lasso step expects to find again.
        editor::tool::QKSelectionTool::set_mode(editor::tool::QKSelectionTool::MODE_NEW);
        const auto before = mask();
        const int d = depth();
        mouseTap(Point(20, 20));
        EXPECT_EQ(model->selection()->getRect(), Rectangle(10, 10, 30, 30));
        expectStep(before, d, "Change Selection");
    }
    {
        SCOPED_TRACE("lasso with the pen's barrel button: added to the block");
        pick("lassoTool");
        const auto before = mask();
        const int d = depth();
        auto in = shown->injector();
        const std::vector<Point> path = {Point(50, 70), Point(80, 70), Point(80, 90), Point(50, 90)};
        // Each pen sample is sent just before the mouse event it belongs to, so the button state
        // is already known when the tool gets that event.
        auto pen = [&](aeris::PenSample::Phase phase, std::uint32_t buttons) {
            aeris::PenSample s;
            s.device = 9;
            s.pen = true;
            s.phase = phase;
            s.pressure = 1;
            s.toolButtons = buttons;
            shown->handlePenSample(s);
        };
        // The input mode is global, so it is saved here and put back only after settle() has let
        // the stroke finish.
        const std::string mode = aeris::Multitouch::inputMode();
        aeris::Multitouch::setInputMode(aeris::MultitouchInputMode::TOUCH_POINT);
        const Point o(origin.x + 100, origin.y + 100);
        pen(aeris::PenSample::Phase::DOWN, 1);
        in.mouseDown(o.x + path[0].x, o.y + path[0].y);
        shown->pumpEvents();
        for (std::size_t i = 1; i < path.size(); ++i) {
            pen(aeris::PenSample::Phase::MOVE, 1);
            in.mouseMove(o.x + path[i].x, o.y + path[i].y);
            shown->pumpEvents();
        }
        pen(aeris::PenSample::Phase::UP, 1);
        in.mouseUp(o.x + path.back().x, o.y + path.back().y);
        settle();
        aeris::Multitouch::setInputMode(mode);
        EXPECT_EQ(alphaAt(20, 20), 255u) << "the block stays: the button adds";
        EXPECT_EQ(alphaAt(65, 80), 255u);
        EXPECT_EQ(editor::tool::QKSelectionTool::get_mode(), editor::tool::QKSelectionTool::MODE_NEW)
            << "the mode comes back";
        expectStep(before, d, "Change Selection");
    }
    {
        SCOPED_TRACE("polygon lasso: four corners, the last near the first");
        pick("polyTool");
        // The last tap is about 1.4 pixels from the first corner, which closes the polygon. With
        // settle(), each corner is 1200 clock units from the next, so the taps stay separate.
        for (Point p : {Point(100, 10), Point(150, 10), Point(150, 40), Point(101, 11)}) {
            mouseTap(p);
            loop_->advance(400);
        }
        EXPECT_EQ(alphaAt(130, 20), 255u);
        EXPECT_EQ(alphaAt(20, 20), 0u) << "a new polygon replaced the selection";
    }
    {
        SCOPED_TRACE("edge-snapping lasso around the disc");
        pick("easyTool");
        std::vector<Point> loop;
        // Running to 24 inclusive gives 25 points, the last back at the start. The radius of 32
        // leaves a 10-pixel white gap around the disc of radius 22, and x 142, checked below, lies
        // in that gap.
        for (int i = 0; i <= 24; ++i) {
            const double a = 2 * M_PI * i / 24;
            loop.push_back(Point(115 + 32 * std::cos(a), 50 + 32 * std::sin(a)));
        }
        const auto before = mask();
        const int d = depth();
        mouseDrag(loop);
        EXPECT_EQ(alphaAt(115, 50), 255u);
        EXPECT_EQ(alphaAt(115 + 27, 50), 0u) << "the outline came in to the disc";
        expectStep(before, d, "Change Selection");
    }
    {
        SCOPED_TRACE("brush selection: a stroke replaces the selection");
        pick("brushTool");
        auto brush = std::dynamic_pointer_cast<QKBrushSelectionTool>(manager->get_currentTool());
        ASSERT_TRUE(brush);
        brush->getBrush()->set_size(10);
        brush->getBrush()->set_softness(0);
        // Comes after size and softness are set, so the tool is told of the brush with its final
        // values.
        brush->brushChanged();
        const auto before = mask();
        const int d = depth();
        mouseDrag({Point(20, 60), Point(30, 60), Point(40, 60), Point(50, 60)});
        // x 35 lies between two of the dragged points, so this also shows that the stroke is
        // continuous.
        EXPECT_EQ(alphaAt(35, 60), 255u);
        EXPECT_EQ(alphaAt(115, 50), 0u);
        expectStep(before, d, "Change Selection");
    }
}

}  // namespace
}  // namespace editor::brush::test
