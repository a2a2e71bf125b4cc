// The retouching tools in one real window on a private X server, in the application's
// theme: each is made current by the tool manager and driven by xdotool mouse strokes
// over a patterned layer; the layer is probed, each stroke is one undo step, and undo and
// redo give back the exact bytes. The formulas themselves are checked without a window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/window/Window.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/brush/CanvasWindowX.h"
#include "editor/brush/QKCloneTool.h"
#include "editor/brush/QKEffectPaintTool.h"
#include "editor/brush/QKFilterTool.h"
#include "editor/brush/QKHealingTool.h"
#include "editor/brush/QKPixelDrawTool.h"
#include "editor/brush/QKSmudgeTool.h"
#include "editor/brush/QKToolClasses.h"
#include "editor/processor/QKDodgeBurnProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/tool/QKToolManager.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/composite2/PaletteTestSupport.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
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

// Supplies the window fixture with one effect, dodge at value 0.5, and makes the tools creatable
// from XML.
class RetouchToolsXTest : public CanvasWindowXTest {
protected:
    RetouchToolsXTest()
        : CanvasWindowXTest(kTitle,
                            "<xmlResource id=\"fxbrushing\"><fx><effect id=\"dodgeBurn\" "
                            "processor=\"dodgeBurnProcessor\" values=\"0.5\" settings=\"none\"/></fx></xmlResource>") {
        QKToolClasses::define();
        for (const char* name : {"Clone", "Healing", "Blur", "Smudge", "PixelDraw", "EffectPaint"}) {
            // PixelDraw, for example, becomes qkpixeldrawtool, the tag used in the tool manager's
            // XML, and stands for editor::QKPixelDrawTool. The cast keeps tolower defined for
            // characters that are negative as plain char.
            std::string id = "qk" + std::string(name) + "tool";
            for (auto& c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
            neb::NEBClasses::registerClass(id, neb::NEBClass::find(std::string("editor::QK") + name + "Tool"));
        }
        neb::NEBClasses::registerClass("qktoolmanager", neb::NEBClass::find("editor::QKToolManager"));
        // Comes after the registrations, so that the new names are included.
        neb::NEBClasses::consolidateClasses();
        // The effect list is static state. It is reset here so that this fixture's resource is
        // read, and again on destruction so that later tests do not inherit it.
        QKEffectPaintTool::resetEffectsInfos();
    }
    ~RetouchToolsXTest() override {
        QKEffectPaintTool::resetEffectsInfos();
    }

    // Being static, the title can be passed to the base constructor before this object's own part
    // exists.
    static constexpr const char* kTitle = "lumora-retouch-tools-x";
};

// One long session on one layer: the undo depth and the pixels carry over from tool to tool, so
// each section takes its own snapshot and strokes on rows chosen to suit.
TEST_F(RetouchToolsXTest, EveryToolByRealStrokes) {
    // A machine without the X tools skips the test, while a server that fails to start is a
    // failure.
    if (!haveWindowSystem()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(startScreen()) << "Xvfb did not start";

    auto view = openCanvas();
    ASSERT_TRUE(view);
    const int W = 160, H = 100;
    auto model = app::QKModel::create();
    model->setSize(W, H);
    model->setupModel();
    for (int i = 0; i < 3; ++i) {
        auto layer = app::QKLayer::createLayerWithSize(W, H);
        // The bottom layer alone is filled, with the white that pixel draw picks up later.
        // Selecting each layer as it is added leaves the topmost one current for the strokes.
        if (i == 0) layer->bitmapData()->fillRect(layer->bitmapData()->rect(), 0xFFFFFFFF);
        model->layerManager()->insertLayer(layer, i);
        model->layerManager()->doSelectLayer(layer);
        view->layerInserted(layer, i);
    }
    auto top = model->layerList()[2]->bitmapData();
    // Red alternates between 40 and 200 in stripes 4 pixels wide, green is twice the row and blue
    // is the column. A pixel thus tells where it came from: (20, 30) holds 200, 60, 20.
    std::vector<std::uint32_t> pattern(std::size_t(W * H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            pattern[std::size_t(y * W + x)] = 0xFF000000u | std::uint32_t((x / 4 % 2) * 160 + 40) << 16 |
                                              std::uint32_t(y * 2) << 8 | std::uint32_t(x);
    top->setVector(top->rect(), pattern);
    view->set_model(model);
    view->setupView(400, 600);
    view->set_scrollOffset(Point(100, 100));
    view->updatePanZoom(true);
    // The pointer helper adds document coordinates straight to screen ones, which holds only at
    // zoom 1.
    ASSERT_EQ(view->get_zoomFactor(), 1);

    auto processors = neb::NEBObject::create<processor::QKImageProcessorManager>();
    auto dodge = neb::NEBObject::create<processor::QKDodgeBurnProcessor>();
    // This id is what the effect's processor attribute in the fixture's XML refers to.
    dodge->set_id("dodgeBurnProcessor");
    processors->setProcessorList({dodge});

    // The manager and its tools are created from XML between this call and its matching end call.
    neb::NEBCoreUtils::startObjectFromXML();
    auto manager = neb::NEBObject::createWithXML<editor::tool::QKToolManager>(
        aeris::XML::parse("<qktoolmanager id=\"xToolManager\"><objects>"
                          "<qkclonetool id=\"cloneTool\" toolIdent=\"xclone\" mode=\"paint\"/>"
                          "<qkhealingtool id=\"healingTool\" toolIdent=\"xheal\" mode=\"paint\"/>"
                          "<qkblurtool id=\"blurTool\" toolIdent=\"xblur\" mode=\"paint\"/>"
                          "<qksmudgetool id=\"smudgeTool\" toolIdent=\"xsmudge\" mode=\"paint\"/>"
                          "<qkpixeldrawtool id=\"pixelDrawTool\" toolIdent=\"xpixel\" mode=\"paint\"/>"
                          "<qkeffectpainttool id=\"effectPaintTool\" toolIdent=\"xeffect\" mode=\"paint\"/>"
                          "</objects></qktoolmanager>"));
    neb::NEBCoreUtils::endObjectFromXML();
    manager->set_editorView(view);
    manager->setupTools(model);

    std::string id = showStage();
    ASSERT_FALSE(id.empty()) << "xdotool does not see the window";
    // The scroll of (100, 100) puts the document's origin at that point of the view. It is
    // converted after the window is shown.
    const Point origin = view->get_displayObject()->localToGlobal(Point(100, 100));  // document (0, 0)
    auto at = [&](double x, double y) {
        return xdo("mousemove --sync --window " + id + " " + std::to_string(int(origin.x + x)) + " " +
                   std::to_string(int(origin.y + y)));
    };
    auto undoDepth = [&] { return model->undoManager()->get_stackCounter(); };
    // A stroke along document row y from x0 to x1 (a tap when they are equal); one that
    // commits is waited for.
    auto drag = [&](double x0, double x1, double y, bool commits = true) {
        // Read before the button goes down, so that the wait at the end can tell this stroke's
        // commit from earlier ones. A failed ASSERT in here leaves the lambda and not the whole
        // test.
        const int depth = undoDepth();
        ASSERT_EQ(at(x0, y), 0);
        ASSERT_EQ(xdo("mousedown 1"), 0);
        shown->pumpEvents();
        // (xdotool's --sync waits for a motion: never to the place the pointer is at.)
        const double step = x1 > x0 ? 3 : -3;
        // The first move is already one step away from x0, and a tap makes no move. Steps of 3 may
        // stop short of x1: 20 to 60 is released at 59.
        for (double x = x0 + step; x0 != x1 && (x1 > x0 ? x <= x1 : x >= x1); x += step) {
            ASSERT_EQ(at(x, y), 0);
            shown->pumpEvents();
        }
        ASSERT_EQ(xdo("mouseup 1"), 0);
        // A stroke that marks a source adds no undo step, so callers pass false for it rather than
        // wait for one.
        if (commits) pumpUntil([&] { return undoDepth() > depth; });
        for (int i = 0; i < 4; ++i) shown->pumpEvents();
    };
    // Takes a copy of the whole top layer, which later strokes do not alter.
    auto layerWords = [&] { return top->getVector(top->rect()); };
    auto word = [&](const std::vector<std::uint32_t>& words, int x, int y) { return words[std::size_t(y * W + x)]; };
    // The cast is unchecked, so the id must name a brush tool. The hard 12-pixel tip reaches about
    // 6 pixels either side of the path.
    auto pick = [&](const std::string& tool) {
        manager->setCurrentTool(tool);
        auto brush = std::static_pointer_cast<QKBrushTool>(manager->get_currentTool());
        brush->getBrush()->set_size(12);
        brush->getBrush()->set_softness(0);
        return brush;
    };
    // Undo and redo of the last stroke give back the bytes before and after it.
    auto undoRedo = [&](const std::vector<std::uint32_t>& before, const char* what) {
        // Has to be taken before the undo, as the redo is compared with it.
        const auto after = layerWords();
        model->undoManager()->undoGroup();
        EXPECT_EQ(layerWords(), before) << what;
        model->undoManager()->redoGroup();
        EXPECT_EQ(layerWords(), after) << what;
    };

    // Clone: a tap marks the source with a cross, the next stroke fixes the offset, a
    // later one keeps it.
    auto clone = std::static_pointer_cast<QKCloneTool>(pick("cloneTool"));
    auto before = layerWords();
    drag(20, 20, 30, false);
    EXPECT_EQ(clone->offsetSetMode(), QKCloneTool::OFFSET_SET_MODE_GO);
    EXPECT_EQ(layerWords(), before);
    EXPECT_EQ(undoDepth(), 0);
    auto shot = capture("retouch-x-clone-cross");
    ASSERT_TRUE(shot) << "xwd could not capture the window";
    // Looks 6 pixels above the source point, on the upright arm of the cross. The mask drops the
    // top byte, which holds no colour in the capture.
    EXPECT_NE(shot->at(int(origin.x + 20), int(origin.y + 30 - 6)) & 0xFFFFFF, word(before, 20, 24) & 0xFFFFFF)
        << "the cross over the source";
    drag(100, 124, 60);
    EXPECT_EQ(undoDepth(), 1);
    const Point offset = clone->offset();
    EXPECT_EQ(offset, Point(20 - 100, 0 + 30 - 60));
    // The offset of -80 is a whole number of stripe periods, so red is the same at both places.
    // Green and blue prove the copy: 60 and 24 from the source, where 120 and 104 stood.
    EXPECT_EQ(word(layerWords(), 104, 60), word(before, 24, 30));
    undoRedo(before, "clone");
    before = layerWords();
    drag(110, 122, 90);
    EXPECT_EQ(clone->offset(), offset);
    // Source columns 28, 30 and 32 lie on both sides of a stripe edge, so a shift of the copy by a
    // few pixels would show.
    for (int dx : {-2, 0, 2})
        EXPECT_EQ(word(layerWords(), 110 + dx, 90), word(before, 30 + dx, 60)) << dx;
    EXPECT_EQ(undoDepth(), 2);

    // Heal: the source's detail on the destination's shading, inside the stroke only.
    pick("healingTool");
    // The offset becomes 34 - 110 = -76, which is half a period off the 8-pixel stripe pattern, so
    // bright source stripes meet dark ones.
    drag(34, 34, 20, false);  // the stripes out of phase with the destination's
    before = layerWords();
    drag(110, 130, 70);
    EXPECT_EQ(undoDepth(), 3);
    const auto healed = layerWords();
    EXPECT_NE(word(healed, 118, 70), word(before, 118, 70));
    int outside = 0;
    // The box leaves a margin round the tip's path, which runs from about x 110 to 128 on row 70.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((y < 55 || y > 85 || x < 95 || x > 145) && word(healed, x, y) != word(before, x, y)) ++outside;
    EXPECT_EQ(outside, 0);
    undoRedo(before, "heal");

    // Blur: 0 changes nothing; a stroke blurs the stripes.
    auto blur = std::static_pointer_cast<QKBlurTool>(pick("blurTool"));
    before = layerWords();
    // Sends the message that moving a slider in the settings bar would send, then releases it.
    auto slider = [&](const std::shared_ptr<editor::tool::QKTool>& tool, const char* selector, double value) {
        auto message = neb::NEBControlMessage::createMessage(selector, nullptr, false);
        message->set_data(aeris::Value::map({{"value", value}}));
        tool->takeMessage(message);
        neb::NEBControlMessage::releaseMessage(message);
    };
    slider(blur, QKBlurTool::SELECTOR_BLUR, 0);
    drag(20, 60, 50);
    int most = 0;
    for (int x = 20; x < 60; ++x)
        for (int s : {0, 8, 16}) most = std::max(most, std::abs(int(word(layerWords(), x, 50) >> s & 255) - int(word(before, x, 50) >> s & 255)));
    EXPECT_LE(most, 2);
    // Taken again because the stroke at blur 0 may have shifted channels by a rounding step and
    // has left an undo step of its own.
    before = layerWords();
    slider(blur, QKBlurTool::SELECTOR_BLUR, 8);
    drag(20, 60, 50);
    const int edge = int(word(layerWords(), 40, 50) >> 16 & 255);
    EXPECT_GT(edge, 60);  // a stripe of 40 ...
    EXPECT_LT(edge, 180);  // ... next to one of 200, mixed
    undoRedo(before, "blur");

    // Smudge: the bright stripe's colour carried along the stroke.
    auto smudge = std::static_pointer_cast<QKSmudgeTool>(pick("smudgeTool"));
    slider(smudge, QKSmudgeTool::SELECTOR_STRENGTH, 1);
    before = layerWords();
    drag(70, 110, 20);
    EXPECT_NE(layerWords(), before);
    undoRedo(before, "smudge");

    // Pixel draw: the bottom layer's white, picked up at the start.
    pick("pixelDrawTool");
    before = layerWords();
    // The sampled layer is white all over, so the mixing along the stroke cannot change the colour
    // picked up at the start.
    drag(20, 40, 90);
    EXPECT_EQ(word(layerWords(), 26, 90), 0xFFFFFFFFu);
    undoRedo(before, "pixel draw");

    // Effect paint: dodge at half strength.
    pick("effectPaintTool");
    before = layerWords();
    drag(130, 150, 10);
    const std::uint32_t was = word(before, 136, 10), now = word(layerWords(), 136, 10);
    // Each channel must go half the way to 255. At (136, 10) the pattern holds 40, 20 and 136,
    // which become about 147, 137 and 195.
    for (int s : {16, 8, 0}) {
        const int c = int(was >> s & 255);
        EXPECT_NEAR(int(now >> s & 255), c + (255 - c) / 2, 2);
    }
    undoRedo(before, "effect paint");
}

}  // namespace
}  // namespace editor::brush::test
