// The editor canvas in a real window on a private X server, in the application's theme:
// xdotool's alt-drag pans, alt-wheel zooms and shift-drag reaches the tool as the eraser,
// and the screen as xwd captures it shows the checker from the image origin.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/display/BitmapData.h"
#include "aeris/window/Window.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/brush/CanvasWindowX.h"
#include "neb/composite2/PaletteTestSupport.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBTouchRecord.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"
#include "ui/theme/QKApplicationTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "ui/theme/QKWindowTheme.h"

namespace editor::app::test {
namespace {

// Notes each call as text, so the test can check both that a gesture never reached the tool and
// which intent arrived. The eraser state is read from the view during the call, since it may have
// changed by the time the log is checked.
class StrokeTool : public QKCanvasTool {
public:
    std::vector<std::string> log;
    void startTouchTracking(QKEditorView& view, aeris::Value touch, const std::shared_ptr<neb::NEBEventMessage>&) override {
        log.push_back("start intent " + touch.get("intent").asString() + (view.get_penEraser() ? ", pen eraser" : ""));
    }
    void endTouchTracking(QKEditorView& view, aeris::Value, const std::shared_ptr<neb::NEBEventMessage>&) override {
        log.push_back(std::string("end") + (view.get_penEraser() ? " eraser" : ""));
    }
};

class EditorViewXTest : public ::editor::brush::test::CanvasWindowXTest {
protected:
    EditorViewXTest() : editor::brush::test::CanvasWindowXTest(kTitle) {}

    static constexpr const char* kTitle = "lumora-editor-view-x";
};

TEST_F(EditorViewXTest, MousePanZoomAndEraserFromTheWindowSystem) {
    // Absent tools skip the test, but a screen that fails to start is a failure, so a broken setup
    // is not passed over.
    if (!haveWindowSystem()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startScreen()) << "Xvfb did not start";

    auto view = openCanvas();
    ASSERT_TRUE(view);
    auto model = QKModel::create();
    model->setSize(60, 40);
    model->setupModel();
    const std::uint32_t colours[] = {0xFFCC2020, 0xFF20A040, 0xFF2040C0};
    // The squares start at (30, 4), (38, 12) and (46, 20), 6 pixels wide, so they don't overlap
    // and each keeps its own colour on screen.
    for (int i = 0; i < 3; ++i) {
        auto layer = QKLayer::createLayerWithSize(60, 40);
        layer->bitmapData()->fillRect(aeris::Rectangle(30 + 8 * i, 4 + 8 * i, 6, 6), colours[i]);
        model->layerManager()->insertLayer(layer, i);
        model->layerManager()->doSelectLayer(layer);
        view->layerInserted(layer, i);
    }
    auto tool = std::make_shared<StrokeTool>();
    view->set_model(model);
    view->set_currentTool(tool);
    view->setupView(400, 600);
    view->set_scrollOffset(aeris::Point(100, 100));
    view->updatePanZoom(true);

    std::string id = showStage();
    ASSERT_FALSE(id.empty()) << "xdotool does not see the window";
    aeris::Point origin = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
    // Takes view coordinates and adds the view's origin in the window. Fractions are cut to whole
    // pixels, and --sync waits for the pointer to arrive before the next command is sent.
    auto at = [&](double x, double y) {
        return xdo("mousemove --sync --window " + id + " " + std::to_string(static_cast<int>(origin.x + x)) + " " +
                   std::to_string(static_cast<int>(origin.y + y)));
    };

    // The checker from the image origin: a grey cell at the document's corner, white next.
    auto before = capture("editor-view-x-canvas");
    ASSERT_TRUE(before) << "xwd could not capture the window";
    // With the offset at (100, 100), these three samples are document points (2, 2), (12, 2) and
    // (32, 6); the last lies in the first layer's square. The mask drops the top byte, which is no
    // part of the colour.
    EXPECT_EQ(before->at(static_cast<int>(origin.x) + 102, static_cast<int>(origin.y) + 102) & 0xFFFFFF, 0xDDDDDDu);
    EXPECT_EQ(before->at(static_cast<int>(origin.x) + 112, static_cast<int>(origin.y) + 102) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(before->at(static_cast<int>(origin.x) + 132, static_cast<int>(origin.y) + 106) & 0xFFFFFF, 0xCC2020u);

    // Alt-drag (30, −20): the offset goes from (100, 100) to (130, 80), the tool hears nothing.
    ASSERT_EQ(at(200, 150), 0);
    ASSERT_EQ(xdo("keydown alt"), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    // The pointer passes (210, 143), (220, 136) and (230, 130), counted from the view's origin.
    // Only the last point decides the offset, and it is free of rounding, so the exact comparison
    // below holds. Pumping at each step delivers the moves as a drag, not as one jump.
    for (int step = 1; step <= 3; ++step) {
        ASSERT_EQ(at(200 + 10 * step, 150 - 20 * step / 3.0), 0);
        shown->pumpEvents();
    }
    EXPECT_TRUE(pumpUntil([&] { return view->get_scrollOffset().x == 130 && view->get_scrollOffset().y == 80; }))
        << view->get_scrollOffset().x << "," << view->get_scrollOffset().y;
    ASSERT_EQ(xdo("mouseup 1"), 0);
    // Lets the view finish the pan and drop its stage cache before the wheel starts a zoom.
    pumpUntil([&] { return !view->get_stageCacheEnabled(); });
    // Alt-wheel up by 3 lines at 100 %: 115 %.
    ASSERT_EQ(xdo("click 4"), 0);
    ASSERT_EQ(xdo("click 4"), 0);
    ASSERT_EQ(xdo("click 4"), 0);
    EXPECT_TRUE(pumpUntil([&] { return std::abs(view->get_zoomFactor() - 1.15) < 1e-9; })) << view->get_zoomFactor();
    ASSERT_EQ(xdo("keyup alt"), 0);
    // Checked before the shift-drag, which fills the log.
    EXPECT_TRUE(tool->log.empty());

    // Shift-drag: a stroke with the eraser intent.
    ASSERT_EQ(xdo("keydown shift"), 0);
    // The button goes down where the pan left the pointer, at (230, 130); the two moves after it
    // make the stroke.
    ASSERT_EQ(xdo("mousedown 1"), 0);
    ASSERT_EQ(at(200, 150), 0);
    ASSERT_EQ(at(230, 150), 0);
    ASSERT_EQ(xdo("mouseup 1"), 0);
    ASSERT_EQ(xdo("keyup shift"), 0);
    EXPECT_TRUE(pumpUntil([&] { return tool->log.size() >= 2; }));
    // The wait above only records a timeout and goes on, so this stops the test before front() is
    // called on an empty log.
    ASSERT_FALSE(tool->log.empty());
    EXPECT_EQ(tool->log.front(), "start intent eraser, pen eraser");
}

}  // namespace
}  // namespace editor::app::test
