// The paint tool in a real window on a private X server, in the application's theme: the
// tool manager picks the paint tool for a three-layer document, an xdotool mouse stroke
// paints the shared colour at the brush's own size and flow, one undo step; the screen as
// xwd captures it shows the stroke over the layers.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/BitmapData.h"
#include "aeris/display/TouchEvent.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/Multitouch.h"
#include "aeris/window/PenInput.h"
#include "aeris/window/Window.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/brush/CanvasWindowX.h"
#include "editor/brush/QKPaintTool.h"
#include "editor/brush/QKToolClasses.h"
#include "editor/tool/QKToolManager.h"
#include "neb/composite2/PaletteTestSupport.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBResource.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "ui/theme/QKApplicationTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "ui/theme/QKWindowTheme.h"

namespace editor::brush::test {
namespace {

// Both tests build their tool manager from a line of XML, so the fixture's work is to make the two
// tag names in that XML known; the window, stage and screen helpers come from the base class.
class PaintToolXTest : public CanvasWindowXTest {
protected:
    PaintToolXTest() : CanvasWindowXTest(kTitle) {
        // The order counts: define() comes before the find() calls, which look the classes up by
        // name, and consolidateClasses() follows once both tags are registered. Without the tags,
        // createWithXML could not match qktoolmanager and qkpainttool to a class.
        QKToolClasses::define();
        neb::NEBClasses::registerClass("qkpainttool", neb::NEBClass::find("editor::QKPaintTool"));
        neb::NEBClasses::registerClass("qktoolmanager", neb::NEBClass::find("editor::QKToolManager"));
        neb::NEBClasses::consolidateClasses();
    }

    // A static constant, so it can be passed to the base constructor before any member of this
    // class exists.
    static constexpr const char* kTitle = "lumora-paint-tool-x";
};

TEST_F(PaintToolXTest, MouseStrokePaintsAtTheBrushSizeAsOneUndoStep) {
    // A machine without the tools skips the test, while tools that are there but fail to start the
    // screen make it fail.
    if (!haveWindowSystem()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startScreen()) << "Xvfb did not start";

    auto view = openCanvas();
    ASSERT_TRUE(view);
    auto model = app::QKModel::create();
    model->setSize(120, 80);
    model->setupModel();
    // Bottom to top: opaque white, green, fully transparent. The green fills rows 60 to 79 alone,
    // so the white shows through above it, and the empty top layer makes each painted pixel the
    // stroke's own.
    const std::uint32_t colours[] = {0xFFFFFFFF, 0xFF20A040, 0x00000000};
    for (int i = 0; i < 3; ++i) {
        auto layer = app::QKLayer::createLayerWithSize(120, 80);
        layer->bitmapData()->fillRect(i == 1 ? aeris::Rectangle(0, 60, 120, 20) : aeris::Rectangle(0, 0, 120, 80),
                                      colours[i]);
        model->layerManager()->insertLayer(layer, i);
        // Each new layer is selected as it goes in, so after the loop the top one, index 2, is
        // current and receives the stroke.
        model->layerManager()->doSelectLayer(layer);
        view->layerInserted(layer, i);
    }
    view->set_model(model);
    view->setupView(400, 600);
    // At zoom 1 this offset puts document point (x, y) at view point (x + 100, y + 100); document
    // (20, 30) is view (120, 130), where the mouse goes down.
    view->set_scrollOffset(aeris::Point(100, 100));
    view->updatePanZoom(true);
    // The coordinates below add 100 and never scale, so another zoom would make each of them
    // wrong.
    ASSERT_EQ(view->get_zoomFactor(), 1);

    // The start and end calls bracket the creation from XML. The tool's toolmanager attribute
    // repeats the id of the manager that encloses it.
    neb::NEBCoreUtils::startObjectFromXML();
    auto manager = neb::NEBObject::createWithXML<editor::tool::QKToolManager>(aeris::XML::parse(
        "<qktoolmanager id=\"xToolManager\"><objects><qkpainttool id=\"paintTool\" toolmanager=\"xToolManager\" "
        "toolIdent=\"xpaint\" mode=\"paint\"/></objects></qktoolmanager>"));
    neb::NEBCoreUtils::endObjectFromXML();
    // The view is handed over before setupTools, because the tool picked there must also become
    // the view's current tool. The test itself selects nothing: the paint tool is the one tool in
    // the XML.
    manager->set_editorView(view);
    manager->setupTools(model);
    auto paint = std::dynamic_pointer_cast<QKPaintTool>(manager->get_currentTool());
    ASSERT_TRUE(paint);
    ASSERT_EQ(view->get_currentTool(), paint);
    paint->getBrush()->set_size(12);
    // With no softness the stroke's edge is hard, so counting rows across it measures the brush
    // size directly.
    paint->getBrush()->set_softness(0);

    std::string id = showStage();
    ASSERT_FALSE(id.empty()) << "xdotool does not see the window";
    // Taken once the window is up; the same origin serves the mouse positions and the later
    // reading of the captured picture.
    aeris::Point origin = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
    // Takes view coordinates and returns the command's exit status, 0 on success. With --sync
    // xdotool waits for the pointer to move before it returns, so the pumpEvents that follows has
    // a motion to find.
    auto at = [&](double x, double y) {
        return xdo("mousemove --sync --window " + id + " " + std::to_string(static_cast<int>(origin.x + x)) + " " +
                   std::to_string(static_cast<int>(origin.y + y)));
    };

    // A stroke along document row 30, from x 20 to 100 (view = document + 100).
    ASSERT_EQ(at(120, 130), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    // Eight moves, from document x 30 to 100. Events are pumped after each one, so the window
    // handles the motion while the button is still down rather than all of it at the end.
    for (int x = 130; x <= 200; x += 10) {
        ASSERT_EQ(at(x, 130), 0);
        shown->pumpEvents();
    }
    ASSERT_EQ(xdo("mouseup 1"), 0);
    // The release travels through the X server, so the undo step may come some turns later. The
    // check after it repeats the comparison to print the actual count when the wait runs out.
    EXPECT_TRUE(pumpUntil([&] { return model->undoManager()->get_stackCounter() == 1; }));
    EXPECT_EQ(model->undoManager()->get_stackCounter(), 1);

    // The layer: the shared colour at full flow, 12 px high (the brush's own size).
    auto top = model->layerList()[2]->bitmapData();
    // The shared colour has no alpha bits, hence the opaque alpha added for the layer; the screen
    // probe below masks alpha off and compares with the bare colour.
    EXPECT_EQ(top->getPixel32(60, 30), 0xFF000000u | editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
    // Counts the rows of column 60 with more than half alpha. One row of tolerance allows for the
    // way the stroke's edges fall on the pixel grid.
    int height = 0;
    for (int y = 0; y < 80; ++y)
        if ((top->getPixel32(60, y) >> 24) > 127) ++height;
    EXPECT_NEAR(height, 12, 1);
    // Row 50 lies 20 rows below the stroke's centre, far outside its half height of 6, and must
    // still be empty.
    EXPECT_EQ(top->getPixel32(60, 50), 0u);

    // On screen: the stroke over the white bottom layer, the green band below it.
    auto after = capture("paint-tool-x-stroke");
    ASSERT_TRUE(after) << "xwd could not capture the window";
    // Turns document coordinates into picture coordinates, origin plus the scroll offset of 100,
    // and drops the top byte so that colours compare as plain RGB.
    auto probe = [&](double x, double y) {
        return after->at(static_cast<int>(origin.x + 100 + x), static_cast<int>(origin.y + 100 + y)) & 0xFFFFFF;
    };
    EXPECT_EQ(probe(60, 30), editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
    // Here both upper layers are transparent, so white proves that the composition reaches the
    // bottom layer.
    EXPECT_EQ(probe(60, 50), 0xFFFFFFu);
    EXPECT_EQ(probe(60, 70), 0x20A040u);

    // One undo must remove all of the stroke, leaving the layer's pixel fully transparent and not
    // merely recoloured.
    model->undoManager()->undoGroup();
    EXPECT_EQ(top->getPixel32(60, 30), 0u);
}

// A pen stroke as the window system delivers it (pen samples beside the pointer's
// motion), both pressure flags on: the width follows the pressure from 0.2 to 1.8 times
// the brush size.
TEST_F(PaintToolXTest, PenPressureSetsTheWidth) {
    // The input is injected in the process and nothing is captured, so xdotool and xwd are not
    // required. The check also guards the dereference of xvfb on the next line.
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    lumora::test::VirtualScreen& screen = ::ui::test::themeScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);
    // The input mode is static, shared by the whole process, so the old value is kept and set
    // again on the test's last line. Touch-point mode is what makes the TOUCH_MOVE events counted
    // below arrive.
    const std::string inputMode = aeris::Multitouch::inputMode();
    aeris::Multitouch::setInputMode(aeris::MultitouchInputMode::TOUCH_POINT);

    auto view = openCanvas();
    ASSERT_TRUE(view);
    auto model = app::QKModel::create();
    model->setSize(160, 80);
    model->setupModel();
    for (int i = 0; i < 3; ++i) {
        auto layer = app::QKLayer::createLayerWithSize(160, 80);
        // The bottom layer alone is filled; the top one stays empty, so any alpha found in it
        // later comes from the pen.
        if (i == 0) layer->bitmapData()->fillRect(layer->bitmapData()->rect(), 0xFFFFFFFF);
        model->layerManager()->insertLayer(layer, i);
        model->layerManager()->doSelectLayer(layer);
        view->layerInserted(layer, i);
    }
    view->set_model(model);
    view->setupView(400, 600);
    view->set_scrollOffset(aeris::Point(100, 100));
    view->updatePanZoom(true);
    neb::NEBCoreUtils::startObjectFromXML();
    auto manager = neb::NEBObject::createWithXML<editor::tool::QKToolManager>(aeris::XML::parse(
        "<qktoolmanager id=\"xToolManager\"><objects><qkpainttool id=\"paintTool\" toolIdent=\"xpaint\" "
        "mode=\"paint\"/></objects></qktoolmanager>"));
    neb::NEBCoreUtils::endObjectFromXML();
    manager->set_editorView(view);
    manager->setupTools(model);
    auto paint = std::dynamic_pointer_cast<QKPaintTool>(manager->get_currentTool());
    ASSERT_TRUE(paint);
    // With the flow flag on, a light touch also paints faintly. That is why heightAt below counts
    // any alpha above 0 and not the half used in the mouse test.
    paint->setPressureFlags(QKBrush::PRESSURE_SIZE | QKBrush::PRESSURE_FLOW);
    paint->getBrush()->set_size(20);
    paint->getBrush()->set_softness(0);

    openStage();
    shown->pumpEvents();
    auto in = shown->injector();
    // The scroll offset is already in this origin, so document coordinates are added to it as they
    // are, unlike in the mouse test.
    aeris::Point origin = view->get_displayObject()->localToGlobal(aeris::Point(100, 100));
    // The sample carries pressure and phase but no position; that comes from the mouse event. Each
    // sample is sent before its mouse event, so the pressure is known when the motion is handled.
    auto pen = [&](aeris::PenSample::Phase phase, double pressure) {
        aeris::PenSample s;
        s.device = 9;
        s.pen = true;
        s.phase = phase;
        s.pressure = pressure;
        shown->handlePenSample(s);
    };
    int touchCount = 0;
    stage->addEventListener(aeris::TouchEvent::TOUCH_MOVE, [&](const std::shared_ptr<aeris::Event>& e) {
        auto t = std::static_pointer_cast<aeris::TouchEvent>(e);
        EXPECT_EQ(t->sizeX, 0) << "a pen's touch has no contact size";
        ++touchCount;
    });
    // Document row 40 from x 10 to 90, the pressure rising from 0 to 1.
    pen(aeris::PenSample::Phase::DOWN, 0);
    in.mouseDown(origin.x + 10, origin.y + 40);
    shown->pumpEvents();
    // Forty moves, x 12 to 90 in steps of 2. The pressure is (x - 10) / 80: 0.025 at x 12, 0.5 at
    // x 50 and 1 at x 90. The loop advances one frame per move.
    for (int x = 12; x <= 90; x += 2) {
        pen(aeris::PenSample::Phase::MOVE, (x - 10) / 80.0);
        in.mouseMove(origin.x + x, origin.y + 40);
        shown->pumpEvents();
        loop_->advance(1000.0 / loop_->frameRate());
    }
    EXPECT_TRUE(paint->doesPressure());
    // Set below the 40 moves sent, so a few merged moves do not fail the test.
    EXPECT_GT(touchCount, 30);
    pen(aeris::PenSample::Phase::UP, 1);
    in.mouseUp(origin.x + 90, origin.y + 40);
    shown->pumpEvents();
    EXPECT_EQ(model->undoManager()->get_stackCounter(), 1);
    auto top = model->layerList()[2]->bitmapData();
    auto heightAt = [&](int x) {
        int n = 0;
        for (int y = 0; y < 80; ++y)
            if (top->getPixel32(x, y) >> 24) ++n;
        return n;
    };
    // The columns lie just inside the ends, where the pressure is not quite 0 or 1. If the width
    // grows evenly, x 11 gives about 4.4 and x 86 about 34.4, both within the tolerance of 3.
    EXPECT_NEAR(heightAt(11), 4, 3);   // 0.2 × 20
    EXPECT_NEAR(heightAt(86), 36, 3);  // 1.8 × 20
    EXPECT_LT(heightAt(30), heightAt(50));
    EXPECT_LT(heightAt(50), heightAt(70));
    // Pressure changes the dabs of the stroke and must leave the size set on the brush alone.
    EXPECT_EQ(paint->getBrush()->get_size(), 20);
    aeris::Multitouch::setInputMode(inputMode);
}

}  // namespace
}  // namespace editor::brush::test
