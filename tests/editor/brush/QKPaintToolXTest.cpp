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
#include "aeris/window/Window.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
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
#include "ui/theme/QKApplicationTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "ui/theme/QKWindowTheme.h"

namespace editor::test {
namespace {

class PaintToolXTest : public neb::test::PaletteWorld {
protected:
    PaintToolXTest() {
        ui::QKThemeClasses::define();
        ui::QKTheme::resetPoolForTesting();
        neb::NEBObject::create<ui::QKTheme>();
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id=\"documentWindow\" className=\"documentWindow\"/>"
                              "<imageResource id=\"toolWindow\" className=\"toolWindow\"/>"
                              "<imageResource id=\"toolTip\" className=\"toolTip\"/>"
                              "<imageResource id=\"windowTab\" className=\"windowTab\"/></resource>"));
        theme = nullptr;
        neb::NEBObject::create<ui::QKWindowTheme>();
        defineTestClass<app::QKEditorView>("qkeditorview", "editor::app::QKEditorView");
        QKToolClasses::define();
        neb::NEBClasses::registerClass("qkpainttool", neb::NEBClass::find("editor::QKPaintTool"));
        neb::NEBClasses::registerClass("qktoolmanager", neb::NEBClass::find("editor::QKToolManager"));
        neb::NEBClasses::consolidateClasses();
    }
    ~PaintToolXTest() override {
        if (shown) shown->close();
        ui::QKTheme::resetPoolForTesting();
    }

    std::optional<lumora::test::Picture> capture(const std::string& name) {
        shown->renderNow();
        lumora::test::TempDir dumps;
        const std::string dump = (dumps.path() / "shown.xwd").string();
        if (!lumora::test::runAndWait({*xwd, "-silent", "-display", display, "-name", kTitle, "-out", dump}))
            return std::nullopt;
        std::string why;
        auto picture = lumora::test::readWindowDump(dump, why);
        if (picture) lumora::test::writePNG(*picture, lumora::test::artifactDir() / (name + ".png"));
        return picture;
    }
    int xdo(const std::string& arguments) {
        return std::system(("DISPLAY=" + display + " " + *xdotool + " " + arguments + " >/dev/null").c_str());
    }
    bool pumpUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 20000 && !done(); ++turn) shown->pumpEvents();
        return done();
    }

    static constexpr const char* kTitle = "lumora-paint-tool-x";
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::string display;
    std::shared_ptr<aeris::Window> shown;
};

TEST_F(PaintToolXTest, MouseStrokePaintsAtTheBrushSizeAsOneUndoStep) {
    if (!xvfb || !xdotool || !xwd) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    lumora::test::VirtualScreen& screen = ui::test::themeScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);

    startPalettes("<window id=\"doc\" type=\"document\" x=\"20\" y=\"40\" width=\"420\" height=\"320\" title=\"Canvas\">"
                  "<qkeditorview id=\"canvas\" x=\"0\" y=\"0\" width=\"400\" height=\"300\"/></window>");
    auto view = object<app::QKEditorView>("canvas");
    ASSERT_TRUE(view);
    auto model = app::QKModel::create();
    model->setSize(120, 80);
    model->setupModel();
    const std::uint32_t colours[] = {0xFFFFFFFF, 0xFF20A040, 0x00000000};
    for (int i = 0; i < 3; ++i) {
        auto layer = app::QKLayer::createLayerWithSize(120, 80);
        layer->bitmapData()->fillRect(i == 1 ? aeris::Rectangle(0, 60, 120, 20) : aeris::Rectangle(0, 0, 120, 80),
                                      colours[i]);
        model->layerManager()->insertLayer(layer, i);
        model->layerManager()->doSelectLayer(layer);
        view->layerInserted(layer, i);
    }
    view->set_model(model);
    view->setupView(400, 600);
    view->set_scrollOffset(aeris::Point(100, 100));
    view->updatePanZoom(true);
    ASSERT_EQ(view->get_zoomFactor(), 1);

    neb::NEBCoreUtils::startObjectFromXML();
    auto manager = neb::NEBObject::createWithXML<QKToolManager>(aeris::XML::parse(
        "<qktoolmanager id=\"xToolManager\"><objects><qkpainttool id=\"paintTool\" toolmanager=\"xToolManager\" "
        "toolIdent=\"xpaint\" mode=\"paint\"/></objects></qktoolmanager>"));
    neb::NEBCoreUtils::endObjectFromXML();
    manager->set_editorView(view);
    manager->setupTools(model);
    auto paint = std::dynamic_pointer_cast<QKPaintTool>(manager->get_currentTool());
    ASSERT_TRUE(paint);
    ASSERT_EQ(view->get_currentTool(), paint);
    paint->getBrush()->set_size(12);
    paint->getBrush()->set_softness(0);

    aeris::WindowOptions options;
    options.title = kTitle;
    options.softwareRenderer = true;
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    ASSERT_FALSE(shown->isHeadless());
    shown->pumpEvents();
    shown->renderNow();
    std::string id;
    if (FILE* pipe =
            popen(("DISPLAY=" + display + " " + *xdotool + " search --sync --name " + kTitle + " 2>/dev/null").c_str(),
                  "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe)) id = line;
        pclose(pipe);
    }
    ASSERT_FALSE(id.empty()) << "xdotool does not see the window";
    id = std::to_string(std::stol(id));
    aeris::Point origin = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
    auto at = [&](double x, double y) {
        return xdo("mousemove --sync --window " + id + " " + std::to_string(static_cast<int>(origin.x + x)) + " " +
                   std::to_string(static_cast<int>(origin.y + y)));
    };

    // A stroke along document row 30, from x 20 to 100 (view = document + 100).
    ASSERT_EQ(at(120, 130), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    for (int x = 130; x <= 200; x += 10) {
        ASSERT_EQ(at(x, 130), 0);
        shown->pumpEvents();
    }
    ASSERT_EQ(xdo("mouseup 1"), 0);
    EXPECT_TRUE(pumpUntil([&] { return model->undoManager()->get_stackCounter() == 1; }));
    EXPECT_EQ(model->undoManager()->get_stackCounter(), 1);

    // The layer: the shared colour at full flow, 12 px high (the brush's own size).
    auto top = model->layerList()[2]->bitmapData();
    EXPECT_EQ(top->getPixel32(60, 30), 0xFF000000u | QKTool::DEFAULT_GLOBAL_COLOR);
    int height = 0;
    for (int y = 0; y < 80; ++y)
        if ((top->getPixel32(60, y) >> 24) > 127) ++height;
    EXPECT_NEAR(height, 12, 1);
    EXPECT_EQ(top->getPixel32(60, 50), 0u);

    // On screen: the stroke over the white bottom layer, the green band below it.
    auto after = capture("paint-tool-x-stroke");
    ASSERT_TRUE(after) << "xwd could not capture the window";
    auto probe = [&](double x, double y) {
        return after->at(static_cast<int>(origin.x + 100 + x), static_cast<int>(origin.y + 100 + y)) & 0xFFFFFF;
    };
    EXPECT_EQ(probe(60, 30), QKTool::DEFAULT_GLOBAL_COLOR);
    EXPECT_EQ(probe(60, 50), 0xFFFFFFu);
    EXPECT_EQ(probe(60, 70), 0x20A040u);

    model->undoManager()->undoGroup();
    EXPECT_EQ(top->getPixel32(60, 30), 0u);
}

}  // namespace
}  // namespace editor::test
