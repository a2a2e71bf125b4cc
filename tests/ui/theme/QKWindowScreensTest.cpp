// The application's window, accordion and drag-palette looks on a started workspace,
// drawn from the application's artwork: document, tool, menu and plain windows active and
// inactive, docked and floating, an accordion with an open and a collapsed panel, a
// container of two palette sections, a real pointer drag of a tool window, tabbed
// documents and a tool tip. Each picture is kept as a test artifact and probed; each probe
// wants the colour the artwork's own part shows, so the probes hold while its colours change.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "neb/composite2/PaletteTestSupport.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/ArtworkColour.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/theme/default/WindowThemeParts.h"
#include "neb/view/NEBAccordionView.h"
#include "support/Picture.h"
#include "ui/theme/QKAccordionPanelTheme.h"
#include "ui/theme/QKDragPaletteTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "ui/theme/QKWindowTheme.h"

namespace ui::test {
namespace {

class QKWindowScreensTest : public neb::test::PaletteWorld, protected neb::test::WindowThemeParts {
protected:
    static constexpr std::uint32_t kPaper = 0xFFFFFF;  // the stage under the windows

    QKWindowScreensTest() {
        QKThemeClasses::define();
        QKTheme::resetPoolForTesting();
        neb::NEBObject::create<QKTheme>();
        std::string items = "<resource>";
        for (const char* id : {"documentWindow", "toolWindow", "menuWindow", "plainWindow", "windowTab",
                               "windowTabPane", "toolTip", "accordionPanel"}) {
            items += "<imageResource id=\"";
            items += id;
            items += "\" className=\"";
            items += id;
            items += "\"/>";
        }
        neb::NEBResource::loadResource(aeris::XML::parse(items + "</resource>"));
        theme = nullptr;
        windows = neb::NEBObject::create<QKWindowTheme>();
        neb::NEBObject::create<QKDragPaletteTheme>();
        neb::NEBObject::create<QKAccordionPanelTheme>();
    }
    ~QKWindowScreensTest() override { QKTheme::resetPoolForTesting(); }

    // The stage over white, kept as "<name>.png".
    std::shared_ptr<aeris::BitmapData> shoot(const std::string& name) {
        auto shot = std::make_shared<aeris::BitmapData>(1024, 768, false, 0xFFFFFFFF);
        shot->draw(stage);
        lumora::test::Picture saved{1024, 768, {}};
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x) saved.rgb.push_back(shot->getPixel(x, y) & 0xFFFFFF);
        lumora::test::writePNG(saved, lumora::test::artifactDir() / (name + ".png"));
        return shot;
    }
    // The largest difference of the two colours in a channel.
    static int channelGap(std::uint32_t a, std::uint32_t b) {
        int gap = 0;
        for (int shift : {16, 8, 0})
            gap =
                std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return gap;
    }
    static bool near(std::uint32_t pixel, std::uint32_t want) { return channelGap(pixel, want) <= 3; }
    struct Probe {
        const char* what;
        std::shared_ptr<neb::NEBView> view;  // the point is in its coordinates
        double x, y;
        std::uint32_t rgb;
    };
    static void expectProbes(const aeris::BitmapData& shot, std::initializer_list<Probe> probes) {
        for (const Probe& p : probes) {
            const aeris::Point at = p.view->get_displayObject()->localToGlobal(aeris::Point(p.x, p.y));
            const std::uint32_t seen = shot.getPixel(static_cast<int>(at.x), static_cast<int>(at.y)) & 0xFFFFFF;
            EXPECT_TRUE(near(seen, p.rgb))
                << p.what << " at " << at.x << "," << at.y << ": " << std::hex << seen << " not " << p.rgb;
        }
    }
    static std::shared_ptr<aeris::DisplayObject> part(const std::shared_ptr<neb::NEBView>& view, const char* path) {
        return neb::themeclips::child(view->get_themeData().get("clip").asObject<aeris::MovieClip>(), path);
    }
    std::shared_ptr<neb::NEBWindow> windowOf(const std::string& id) { return object<neb::NEBWindow>(id); }
    // The colour of the artwork's part (clip, dotted path) at its local point, over paper.
    static std::uint32_t art(const char* clipId, const char* path, double x, double y) {
        return neb::test::artworkColour(clipId, path, x, y, kPaper);
    }
    // The title bars as the artwork draws them, in the middle of their stretched band.
    static std::uint32_t activeBar(const char* clipId) { return art(clipId, "hilite.background", 100, 5); }
    static std::uint32_t inactiveBar(const char* clipId) { return art(clipId, "disabled.background", 100, 5); }

    std::shared_ptr<QKWindowTheme> windows;
};

const char* kQKWindowScene =
    "<window id=\"doc\" type=\"document\" x=\"20\" y=\"40\" width=\"300\" height=\"200\" title=\"Sunset\" "
    "canClose=\"true\"><recordingView id=\"canvas\" x=\"0\" y=\"0\" width=\"200\" height=\"100\" "
    "toolTip=\"Brush size\"/></window>"
    "<window id=\"doc2\" type=\"document\" x=\"40\" y=\"300\" width=\"300\" height=\"200\" title=\"Harbour\" "
    "canClose=\"true\"/>"
    "<window id=\"tool\" type=\"tool\" x=\"400\" y=\"40\" width=\"220\" height=\"220\" title=\"Layers\" "
    "canClose=\"true\" canSize=\"true\"><accordion id=\"acc\" x=\"0\" y=\"0\" width=\"216\" height=\"200\">"
    "<accordionPanel id=\"open\" title=\"Layers\" collapsed=\"false\" y=\"0\" width=\"216\" height=\"100\"/>"
    "<accordionPanel id=\"shut\" title=\"Größe\" collapsed=\"true\" y=\"100\" width=\"216\" height=\"19\"/>"
    "</accordion></window>"
    "<window id=\"plain\" type=\"tool\" style=\"simple\" x=\"400\" y=\"300\" width=\"150\" height=\"100\"/>"
    "<window id=\"menu\" type=\"menu\" x=\"400\" y=\"450\" width=\"120\" height=\"80\"/>"
    "<dragPaletteContainer id=\"palettes\" x=\"700\" y=\"300\" width=\"260\">"
    "<section><dragPalette id=\"A\" title=\"Alpha\" width=\"200\" height=\"80\"/>"
    "<dragPalette id=\"B\" title=\"Beta\" width=\"200\" height=\"60\"/></section>"
    "<section><dragPalette id=\"C\" title=\"Gamma\" width=\"200\" height=\"60\"/></section>"
    "</dragPaletteContainer>";

TEST_F(QKWindowScreensTest, EveryWindowKindAccordionAndPalettes) {
    startPalettes(kQKWindowScene);
    auto doc = windowOf("doc"), doc2 = windowOf("doc2"), tool = windowOf("tool");
    auto active = workspace->get_activeDocWindow();
    ASSERT_TRUE(active == doc || active == doc2);
    auto inactive = active == doc ? doc2 : doc;
    // Active and inactive bars must differ by more than a probe's tolerance on each side, or
    // the probes could not tell the states apart.
    EXPECT_GT(channelGap(activeBar("documentWindow"), blend(inactiveBar("documentWindow"), 0.95, kPaper)), 6);
    auto shot = shoot("qk-windows");
    const std::uint32_t panelStrip = art("accordionPanel", "back", 100, 5);
    const std::uint32_t paletteStrip = art("dragPaletteSection", "tabBackground", 100, 5);
    expectProbes(
        *shot,
        {
            {"active document's title bar", active, 250, 5, activeBar("documentWindow")},
            {"active document's body", active, 250, 150, art("documentWindow", "hilite.background", 100, 60)},
            {"inactive document's bar at 0.95", inactive, 250, 5, blend(inactiveBar("documentWindow"), 0.95, kPaper)},
            {"tool window's title bar", tool, 150, 4, activeBar("toolWindow")},
            {"open panel's title strip", object<neb::NEBView>("open"), 150, 5, panelStrip},
            {"open panel's body", object<neb::NEBView>("open"), 150, 25, art("accordionPanel", "back", 100, 22)},
            {"collapsed panel's title strip", object<neb::NEBView>("shut"), 150, 5, panelStrip},
            {"plain window's back", windowOf("plain"), 75, 50, art("plainWindow", "back", 50, 50)},
            {"menu window's background", windowOf("menu"), 60, 40, art("menuWindow", "background", 50, 50)},
            {"first palette strip", windowOf("palettes"), 200, 5, paletteStrip},
            {"current tab A", windowOf("palettes"), 8, 26, art("dragPaletteTab", "hilite.back", 50, 10)},
            {"second palette strip", windowOf("palettes"), 200, 119, paletteStrip},
        });
    // A menu window shows its background alone: no docked ground hanging below it, no close
    // or size box in its corner.
    expectProbes(*shot,
                 {{"below the menu window", windowOf("menu"), 60, 95, kPaper},
                  {"the menu window's corner", windowOf("menu"), 8, 8, art("menuWindow", "background", 50, 50)}});
    // The tab B behind A, in its disabled face.
    auto palettes = std::dynamic_pointer_cast<Container>(windowOf("palettes"));
    const auto& beta = palettes->get_sectionList()[0]->paletteList[1]->titleRect;
    expectProbes(*shot, {{"the tab B behind A", palettes, beta.x + beta.width - 6, 26,
                          art("dragPaletteTab", "disabled.back", 50, 10)}});
    // The container's back shows in the gap between its sections while it floats.
    const double gapY = palettes->get_sectionList()[1]->contentRect.y - 1;
    expectProbes(*shot, {{"the container's back between the sections", palettes, 150, gapY,
                          art("dragPalette", "back", 100, 50)}});
    // Arrows: open turned down, collapsed pointing right; the titles in capitals.
    auto open = std::dynamic_pointer_cast<neb::NEBAccordionPanel>(object<neb::NEBView>("open"));
    auto shut = std::dynamic_pointer_cast<neb::NEBAccordionPanel>(object<neb::NEBView>("shut"));
    EXPECT_EQ(part(open, "arrow")->rotation(), 90);
    EXPECT_EQ(part(shut, "arrow")->rotation(), 0);
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(part(open, "title"))->text(), "LAYERS");
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(part(shut, "title"))->text(), "GRÖSSE");

    // The tool window inactive and docked: the inactive bar, the dock background.
    tool->set_hilited(false);
    tool->set_dockState("dockLeft");
    tool->refreshGraphics();
    // The palette container docked: no back of its own, no size box.
    palettes->set_dockState("dockRight");
    palettes->calculateSections();
    palettes->refreshGraphics();
    shot = shoot("qk-windows-tool-inactive-docked");
    const std::uint32_t dockedBar = art("toolWindow", "disabled.backgroundDock", 100, 4);
    EXPECT_GT(channelGap(dockedBar, activeBar("toolWindow")), 6) << "inactive and active bars alike";
    expectProbes(*shot, {{"inactive tool bar", tool, 150, 4, dockedBar},
                         {"no back between docked sections", palettes, 150, gapY, kPaper}});
    auto back = palettes->get_themeData().get("clip").asObject<aeris::DisplayObject>();
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->visible());
    auto dockBack = neb::themeclips::child(tool->get_themeData().get("mainClip").asObject<aeris::MovieClip>(),
                                           "disabled.backgroundDock");
    EXPECT_TRUE(dockBack->visible());
}

// A press on the tool window's title bar and moves drag it, half transparent until the
// release.
TEST_F(QKWindowScreensTest, DraggingAToolWindowWithThePointer) {
    startPalettes(kQKWindowScene);
    auto tool = windowOf("tool");
    const aeris::Point from = tool->get_displayObject()->localToGlobal(aeris::Point(150, 6));
    press(from);
    for (int step = 1; step <= 10; ++step) drag(aeris::Point(from.x - 3 * step, from.y + 4 * step));
    EXPECT_EQ(tool->get_alpha(), 0.5);
    auto shot = shoot("qk-window-dragged");
    expectProbes(*shot, {{"dragged tool bar at half", tool, 150, 4, blend(activeBar("toolWindow"), 0.5, kPaper)}});
    release(aeris::Point(from.x - 30, from.y + 40));
    EXPECT_EQ(tool->get_alpha(), 1);
    EXPECT_TRUE(tool->get_displayObject()->filters().empty());
    EXPECT_EQ(tool->get_x(), 370);
    EXPECT_EQ(tool->get_y(), 80);
    shot = shoot("qk-window-dropped");
    expectProbes(*shot, {{"dropped tool bar", tool, 150, 4, activeBar("toolWindow")}});
}

// Tabbed documents on a workspace whose style has no frame of its own; then the tip of
// the canvas under a resting pointer.
TEST_F(QKWindowScreensTest, TabbedDocumentsAndATip) {
    startPalettes(kQKWindowScene);
    workspace->toggleTabWindows(false);
    ASSERT_TRUE(workspace->get_tabbedWindows());
    auto shot = shoot("qk-window-tabs");
    auto active = workspace->get_activeDocWindow();
    ASSERT_TRUE(active);
    const neb::Value rect = active->get_tabInfo().get("tabRect");
    const double x = rect.get("x").asNumber(), y = rect.get("y").asNumber();
    const aeris::Point tab = workspace->get_displayObject()->localToGlobal(aeris::Point(x + 14, y + 16));
    EXPECT_TRUE(near(shot->getPixel(static_cast<int>(tab.x), static_cast<int>(tab.y)) & 0xFFFFFF,
                     art("windowTab", "hilite.back", 50, 10)))
        << "the active tab's back " << std::hex << shot->getPixel(static_cast<int>(tab.x), static_cast<int>(tab.y));
    const aeris::Point band = workspace->get_displayObject()->localToGlobal(aeris::Point(390, y + 2));
    EXPECT_TRUE(near(shot->getPixel(static_cast<int>(band.x), static_cast<int>(band.y)) & 0xFFFFFF,
                     art("windowTabPane", "tabBackground", 100, 2)))
        << "the band of the tab row " << std::hex << shot->getPixel(static_cast<int>(band.x), static_cast<int>(band.y));
    EXPECT_FALSE(active->get_themeData().get("mainClip").asObject<aeris::MovieClip>()->visible())
        << "no document frame in tabbed mode";
    workspace->toggleTabWindows(false);
    EXPECT_FALSE(workspace->get_tabbedWindows());

    auto canvas = object<neb::NEBView>("canvas");
    const aeris::Point over = canvas->get_displayObject()->localToGlobal(aeris::Point(50, 50));
    stage->mouseMove(over.x, over.y);
    loop_->advance(2500);
    const neb::Value tip = workspace->get_toolTip();
    ASSERT_TRUE(tip.get("visible").asBool());
    auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
    shot = shoot("qk-window-tip");
    const aeris::Point back = sprite->localToGlobal(aeris::Point(3, 3));
    EXPECT_TRUE(near(shot->getPixel(static_cast<int>(back.x), static_cast<int>(back.y)) & 0xFFFFFF,
                     art("toolTip", "back", 3, 3)))
        << "the tip's back";
    // Off the canvas the tip fades over 400 ms.
    stage->mouseMove(1000, 700);
    auto clip = tip.get("themeData").get("clip").asObject<aeris::DisplayObject>();
    for (int step = 0; step < 300 && clip->alpha() == 1 && clip->visible(); ++step) loop_->advance(10);
    EXPECT_LT(clip->alpha(), 1) << "fading";
    loop_->advance(400);
    EXPECT_FALSE(clip->visible());
}

}  // namespace
}  // namespace ui::test
