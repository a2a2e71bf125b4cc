// The default window look on the application's artwork: frame geometry and regions by
// type and style, the frame clips and their states, the title image, the inactive
// alphas, showing through named transitions, the "menuWindowClose" fade, drag looks, the
// dock line, tabs and their pane, the tool tip and its fade on the virtual clock, and a
// missing clip.

#include <gtest/gtest.h>

#include "ClipThemeWorld.h"
#include "WindowThemeParts.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/GlowFilter.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBTimerMessage.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"
#include "support/Picture.h"

namespace neb {
namespace {

// Every test starts with a window theme made by the general theme and with the window clips
// loaded. A test that needs an application around its windows calls workspace() itself, since
// several results depend on whether one exists and whether it shows tabs.
class DefaultWindowThemeTest : public test::ClipThemeWorld, protected test::WindowThemeParts {
protected:
    DefaultWindowThemeTest()
        : ClipThemeWorld({"workspace", "documentWindow", "toolWindow", "menuWindow", "plainWindow", "windowTab",
                          "windowTabPane", "toolTip"}) {
        // Creating the general theme also makes the window theme behind NEBWindowTheme, so this
        // must come before the instance is fetched. If that instance were of another class, the
        // cast would leave the pointer null.
        NEBTheme::createTheme(aeris::XML());
        theme = std::dynamic_pointer_cast<NEBDefaultWindowTheme>(NEBWindowTheme::get_instance());
        loadCursors();
    }
    ~DefaultWindowThemeTest() override { NEBApplicationInterface::set_instance(nullptr); }

    // A workspace 800 wide under a stand-in application.
    std::shared_ptr<NEBWorkspace> workspace(bool tabbed) { return installWorkspace(800, 600, tabbed); }

    // This stays the theme made in the constructor even when a test creates another one that takes
    // over as the current instance.
    std::shared_ptr<NEBDefaultWindowTheme> theme;
};

TEST_F(DefaultWindowThemeTest, MetricsComeFromTheElement) {
    EXPECT_EQ(theme->getDockHorizFinalMargin(), 2);
    EXPECT_EQ(theme->getDockVertFinalMargin(), 2);
    EXPECT_EQ(theme->getTabLeftOffset(), 6);
    EXPECT_EQ(theme->getTabRightOffset(), 18);
    EXPECT_EQ(theme->getTabHorizOffset(), 2);
    EXPECT_EQ(theme->getTabTopOffset(), 8);
    EXPECT_EQ(theme->getTabHeight(), 20);
    EXPECT_EQ(theme->getTabContentVertOffset(), 5);
    // The element names two metrics. The others keep their defaults, as the vertical margin of 2
    // and the top offset of 8 show, and building the object is enough to make it the current
    // instance.
    auto fromXML = std::dynamic_pointer_cast<NEBDefaultWindowTheme>(
        NEBCoreUtils::createObjectTree(aeris::XML::parse("<windowThemeDefault dockHorizMargin='7' tabHeight='24'/>")));
    ASSERT_TRUE(fromXML);
    EXPECT_EQ(NEBWindowTheme::get_instance(), fromXML);
    EXPECT_EQ(fromXML->getDockHorizMargin(window("tool")), 7);
    EXPECT_EQ(fromXML->getTabHeight(), 24);
    EXPECT_EQ(fromXML->getDockVertMargin(window("tool")), 2);
    EXPECT_EQ(fromXML->getTabTopOffset(), 8);
}

TEST_F(DefaultWindowThemeTest, TheContentRectangleFollowsTypeAndStyle) {
    struct Case {
        const char* type;
        const char* style;
        aeris::Rectangle rect;
    };
    // The frame is taken off the 200 by 100 window. A document loses its 24 high title bar,
    // leaving 100 - 24 = 76. A tool window loses 16 at the top and 2 at the other sides, leaving
    // 200 - 4 = 196 by 100 - 18 = 82. The "plain" and "simple" styles have no frame. The unknown
    // type "palette" gives an empty rectangle and not a null pointer.
    const Case cases[] = {
        {"document", "normal", {0, 24, 200, 76}}, {"dialog", "custom", {0, 24, 200, 76}},
        {"tool", "normal", {2, 16, 196, 82}},     {"workspace", "normal", {0, 0, 200, 100}},
        {"menu", "normal", {0, 0, 200, 100}},     {"document", "plain", {0, 0, 200, 100}},
        {"tool", "simple", {0, 0, 200, 100}},     {"palette", "normal", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto rect = theme->getContentRect(window(c.type, c.style));
        ASSERT_TRUE(rect) << c.type;
        EXPECT_EQ(*rect, c.rect) << c.type << " " << c.style;
    }
}

TEST_F(DefaultWindowThemeTest, RegionsOfAToolWindowADialogAndTabbedDocuments) {
    struct Case {
        const char* type;
        double w, h, x, y;
        bool close, move, size;
    };
    // The points sit on both sides of the borders. A tool window's title bar ends at y 16, so 15
    // moves the window and 16 does not, and its close region ends at x 16. For a dialog both
    // limits are 24. A point in the close region also counts as a move point, so code that tells
    // the two apart has to ask about closing first. A menu has none of the three regions.
    const Case cases[] = {
        {"tool", 200, 100, 10, 10, true, true, false},      {"tool", 200, 100, 16, 10, false, true, false},
        {"tool", 200, 100, 150, 15, false, true, false},    {"tool", 200, 100, 150, 16, false, false, false},
        {"tool", 200, 100, 190, 90, false, false, true},    {"tool", 200, 100, 188, 90, false, false, false},
        {"dialog", 300, 200, 23, 23, true, true, false},    {"dialog", 300, 200, 24, 10, false, true, false},
        {"dialog", 300, 200, 299, 199, false, false, true}, {"dialog", 300, 200, 282, 199, false, false, false},
        {"document", 300, 200, 10, 10, true, true, false},  {"menu", 300, 200, 10, 10, false, false, false},
    };
    for (const Case& c : cases) {
        auto w = window(c.type, "normal", c.w, c.h);
        const aeris::Point p(c.x, c.y);
        EXPECT_EQ(theme->pointInCloseRegion(w, p), c.close) << c.type << " " << c.x << "," << c.y;
        EXPECT_EQ(theme->pointInMoveRegion(w, p), c.move) << c.type << " " << c.x << "," << c.y;
        EXPECT_EQ(theme->pointInSizeRegion(w, p), c.size) << c.type << " " << c.x << "," << c.y;
    }
    auto plain = window("dialog", "plain", 300, 200);
    EXPECT_FALSE(theme->pointInCloseRegion(plain, {10, 10}));
    EXPECT_FALSE(theme->pointInMoveRegion(plain, {10, 10}));

    // While the workspace shows tabs a document's tab has the close box.
    workspace(true);
    // The same type had close and move regions in the table above. What turns them off here is the
    // workspace showing tabs, not anything set on the window.
    auto document = window("document", "normal", 300, 200);
    for (const aeris::Point& p : {aeris::Point(10, 10), aeris::Point(100, 10), aeris::Point(299, 199)}) {
        EXPECT_FALSE(theme->pointInCloseRegion(document, p));
        EXPECT_FALSE(theme->pointInMoveRegion(document, p));
        EXPECT_FALSE(theme->pointInSizeRegion(document, p));
    }
    // The regions are gone but the title bar's room is not: the content still starts at 24 and is
    // 200 - 24 = 176 high.
    EXPECT_EQ(*theme->getContentRect(document), aeris::Rectangle(0, 24, 300, 176));
}

TEST_F(DefaultWindowThemeTest, FramesAreClipsByTypeAndStyle) {
    struct Case {
        const char* type;
        const char* style;
        const char* clip;  // null: none
    };
    const Case cases[] = {
        {"workspace", "normal", "workspace"},   {"document", "normal", "documentWindow"},
        {"dialog", "custom", "documentWindow"}, {"tool", "normal", "toolWindow"},
        {"menu", "normal", "menuWindow"},       {"tool", "simple", "plainWindow"},
        {"document", "plain", nullptr},
    };
    // One pass runs through a frame's whole life: init builds the clip hidden, refresh shows it,
    // and delete takes away both the clip and the theme's record. The plain document goes the same
    // way without a clip, and its container must still become visible or its content would never
    // show.
    for (const Case& c : cases) {
        auto w = window(c.type, c.style);
        w->initGraphics();
        EXPECT_FALSE(w->get_drawContainer()->visible()) << "hidden until the first refresh";
        if (!c.clip) {
            EXPECT_TRUE(w->get_themeData().isNull()) << c.type;
            EXPECT_EQ(w->get_drawContainer()->numChildren(), 0);
        } else {
            ASSERT_TRUE(mainClip(w)) << c.type << " " << c.style;
            EXPECT_EQ(mainClip(w)->artworkId(), c.clip);
            // Index 0 puts the frame beneath whatever else the container holds, so it cannot cover
            // it.
            EXPECT_EQ(w->get_drawContainer()->getChildIndex(mainClip(w)), 0);
        }
        w->refreshGraphics();
        EXPECT_TRUE(w->get_drawContainer()->visible());
        w->deleteGraphics();
        EXPECT_TRUE(w->get_themeData().isNull());
        EXPECT_EQ(w->get_drawContainer()->numChildren(), 0);
    }
}

TEST_F(DefaultWindowThemeTest, StatesCloseBoxSizeBoxAndDocking) {
    // One window is carried through several states with a refresh after each change. The clip is
    // fetched once and read throughout, since a refresh alters its parts and does not build a new
    // one.
    auto tool = window("tool", "normal", 200, 100);
    tool->set_canClose(true);
    tool->set_canSize(true);
    tool->set_hilited(true);
    tool->set_title("Layers");
    tool->initGraphics();
    tool->refreshGraphics();
    auto clip = mainClip(tool);
    EXPECT_TRUE(at(clip, "hilite")->visible());
    EXPECT_FALSE(at(clip, "disabled")->visible());
    EXPECT_EQ(field(clip, "hilite.title")->text(), "Layers");
    EXPECT_EQ(field(clip, "hilite.title")->width(), 200);
    EXPECT_TRUE(at(clip, "hilite.closeButton")->visible());
    EXPECT_TRUE(at(clip, "hilite.closeButton.hilite")->visible());
    EXPECT_FALSE(at(clip, "hilite.closeButton.over")->visible());
    auto sizeBox = at(clip, "hilite.sizeBox");
    EXPECT_TRUE(sizeBox->visible());
    // The size box lies 2 inside the lower right corner. Its own size comes from the artwork, so
    // the expected place is worked out from that and not written as a number.
    EXPECT_EQ(sizeBox->x(), 200 - sizeBox->width() - 2);
    EXPECT_EQ(sizeBox->y(), 100 - sizeBox->height() - 2);
    EXPECT_TRUE(at(clip, "hilite.background")->visible());
    EXPECT_FALSE(at(clip, "hilite.backgroundDock")->visible());

    tool->set_closeHilited(true);
    tool->refreshGraphics();
    EXPECT_FALSE(at(clip, "hilite.closeButton.hilite")->visible());
    EXPECT_TRUE(at(clip, "hilite.closeButton.over")->visible());
    // The close button shows one face at a time. The pointer flag set before is still on here, so
    // this also proves that the selected face wins over the "over" face.
    tool->set_closeSelected(true);
    tool->refreshGraphics();
    EXPECT_FALSE(at(clip, "hilite.closeButton.over")->visible());
    EXPECT_TRUE(at(clip, "hilite.closeButton.selected")->visible());

    // Docking and losing the hilite happen together, so the next checks read the "disabled" half.
    // Docked windows use a separate background, and the size box goes away although sizing is
    // still allowed on the window itself.
    tool->set_dockState("dockLeft");
    tool->set_hilited(false);
    tool->refreshGraphics();
    EXPECT_FALSE(at(clip, "hilite")->visible());
    EXPECT_TRUE(at(clip, "disabled")->visible());
    EXPECT_TRUE(at(clip, "disabled.backgroundDock")->visible());
    EXPECT_FALSE(at(clip, "disabled.background")->visible());
    EXPECT_FALSE(at(clip, "disabled.sizeBox")->visible()) << "a docked window does not size";
    EXPECT_EQ(tool->get_displayObject()->alpha(), 1) << "only documents and dialogs fade";
}

TEST_F(DefaultWindowThemeTest, TheTitleImageIsCentredWithTheTitle) {
    struct Case {
        double w, h;
        double wantW, wantH, wantY;
    };
    // Each side is capped at 16 on its own, without keeping the proportions: 24 by 8 becomes 16 by
    // 8. A smaller image is not enlarged. The image is centred in a 16 high slot that starts at y
    // 3, so a height of 12 gives 3 + 2 = 5 and a height of 8 gives 3 + 4 = 7.
    for (const Case& c : {Case{32, 32, 16, 16, 3}, Case{10, 12, 10, 12, 5}, Case{24, 8, 16, 8, 7}}) {
        auto document = window("document", "normal", 400, 300);
        document->set_title("Holiday picture");
        document->set_hilited(true);
        auto icon = image(c.w, c.h);
        document->set_windowImage(icon);
        document->initGraphics();
        document->refreshGraphics();
        auto title = field(mainClip(document), "hilite.title");
        const double tw = std::floor(title->textWidth() + 5);
        // The group is the title, a slot of 16 for the image and a gap of 4. The slot counts in
        // full even for an image 10 wide, so the title starts 20 after the image in every case.
        const double x0 = std::floor((400 - (tw + 16 + 4)) / 2);
        EXPECT_EQ(icon->get_displayObject()->parent(), at(mainClip(document), "hilite"));
        EXPECT_EQ(icon->get_width(), c.wantW);
        EXPECT_EQ(icon->get_height(), c.wantH);
        EXPECT_EQ(icon->get_x(), x0);
        EXPECT_EQ(icon->get_y(), c.wantY);
        EXPECT_EQ(title->width(), tw);
        EXPECT_EQ(title->x(), x0 + 20);
        // There is a single image object for both looks, and a display object has one parent at a
        // time. The refresh therefore has to move it to the look that now shows, where it is
        // dimmed to 0.3.
        document->set_hilited(false);
        document->refreshGraphics();
        EXPECT_EQ(icon->get_displayObject()->parent(), at(mainClip(document), "disabled")) << "the image follows";
        EXPECT_EQ(icon->get_alpha(), 0.3);
    }
    // A title of 95: the image at (140, 3) and the title 100 wide at 160, as a group of 120.
    auto document = window("document", "normal", 400, 300);
    document->set_hilited(true);
    document->set_windowImage(image(32, 32));
    document->initGraphics();
    auto title = field(mainClip(document), "hilite.title");
    // A title whose text is 95 (up to 96) wide, from wide and narrow letters.
    std::string text;
    // The search adds narrow letters until the text is 95 wide or reaches 96, where more letters
    // cannot help, and then tries again with one more wide letter. Any width from 95 up to 96 will
    // do, because floor(width + 5) is 100 for all of them.
    for (int wide = 0; wide < 16 && text.empty(); ++wide) {
        for (int narrow = 0; narrow < 48; ++narrow) {
            // The window's own title field does the measuring, so the widths come from the very
            // font that is drawn. The refresh further down puts the proper title back.
            title->setText(std::string(wide, 'm') + std::string(narrow, 'l'));
            if (title->textWidth() >= 96) break;
            if (title->textWidth() >= 95) {
                text = title->text();
                break;
            }
        }
    }
    // Letter widths depend on the font at hand. Without a fitting text the fixed positions below
    // would mean nothing, so the test is skipped and does not fail.
    if (text.empty()) GTEST_SKIP() << "no title of width 95 in this font";
    document->set_title(text);
    document->refreshGraphics();
    EXPECT_EQ(document->get_windowImage()->get_x(), 140);
    EXPECT_EQ(document->get_windowImage()->get_y(), 3);
    EXPECT_EQ(title->x(), 160);
}

// Two alphas are at work: 0.5 on the content and 0.95 on the whole window. The content lies inside
// the window, so it ends up with the product, 0.475. Both have to return to 1 when the window is
// hilited again.
TEST_F(DefaultWindowThemeTest, InactiveDocumentsAndDialogsShowTheirContentFaded) {
    for (const char* type : {"document", "dialog"}) {
        auto w = window(type);
        w->set_hilited(false);
        w->initGraphics();
        w->refreshGraphics();
        EXPECT_EQ(w->get_viewContainer()->alpha(), 0.5) << type;
        EXPECT_EQ(w->get_displayObject()->alpha(), 0.95) << type;
        w->set_hilited(true);
        w->refreshGraphics();
        EXPECT_EQ(w->get_viewContainer()->alpha(), 1) << type;
        EXPECT_EQ(w->get_displayObject()->alpha(), 1) << type;
    }
}

TEST_F(DefaultWindowThemeTest, ToolWindowsShowThroughTheirNamedTransition) {
    auto document = window("document");
    theme->showWindow(document, false);
    EXPECT_FALSE(document->get_visible()) << "documents at once";
    auto tool = window("tool");
    theme->showWindow(tool, false);
    EXPECT_FALSE(tool->get_visible()) << "no transition registered: at once";

    NEBResource::loadResource(aeris::XML::parse(
        "<resource><xmlResource id=\"transitions\"><transitions><alphaViewTransition "
        "transitionName=\"toolwindowtransition\" duration=\"200\"/></transitions></xmlResource></resource>"));
    // The manager is reset after the resource is loaded. The first tool window was already hidden
    // while no such transition was known, and the next call depends on the new one being found.
    NEBAnimationManager::resetForTesting();
    auto other = window("tool");
    other->set_id("palette");
    theme->showWindow(other, false);
    // The window stays visible for as long as the transition runs and is hidden at its end.
    // Advancing 500 goes well past the duration of 200.
    EXPECT_TRUE(other->get_visible()) << "the transition hides it";
    loop_.loop()->advance(500);
    EXPECT_FALSE(other->get_visible());
}

TEST_F(DefaultWindowThemeTest, MenuWindowCloseFadesOutOrHidesAtOnce) {
    // A duration of 0 must finish within start(), so that round goes straight to the final checks
    // without moving the clock.
    for (int duration : {400, 0}) {
        auto menu = window("menu");
        menu->initGraphics();
        auto message =
            std::make_shared<NEBTimerMessage>(NEBDefaultWindowTheme::MENU_WINDOW_CLOSE, theme, duration, 10, 1);
        message->set_data(Value::map({{"window", Value(menu)}}));
        // The message is also entered in the window's theme record under "timerMsg", the place
        // where a running fade is kept. The last check of the loop wants the entry gone, so the
        // end of the fade has to clear it.
        Value(menu->get_themeData()).set("timerMsg", Value(message));
        message->start();
        if (duration > 0) {
            EXPECT_TRUE(menu->get_visible());
            loop_.loop()->advance(100);
            // After 100 of 400 a quarter of the fade is done, which leaves 0.75. The tolerance
            // allows for the clock moving in steps.
            EXPECT_NEAR(menu->get_alpha(), 0.75, 0.03);
            loop_.loop()->advance(300);
        }
        EXPECT_FALSE(menu->get_visible()) << duration;
        // The alpha returns to 1 once the window is hidden, so that a menu shown again does not
        // come up transparent.
        EXPECT_EQ(menu->get_alpha(), 1) << duration;
        EXPECT_TRUE(menu->get_themeData().get("timerMsg").isNull()) << duration;
    }
}

TEST_F(DefaultWindowThemeTest, DraggingAToolWindowKeepsItsOwnFilters) {
    auto tool = window("tool");
    auto glow = std::make_shared<aeris::GlowFilter>();
    // The window already has a filter of its own before the drag. The drag has to append to the
    // list and later take away just its own entry; emptying the list would lose the glow.
    tool->get_displayObject()->setFilters({glow});
    theme->startWindowDrag(tool);
    EXPECT_EQ(tool->get_alpha(), 0.5);
    auto during = tool->get_displayObject()->filters();
    ASSERT_EQ(during.size(), 2u);
    auto blur = std::dynamic_pointer_cast<aeris::BlurFilter>(during[1]);
    ASSERT_TRUE(blur);
    // The added blur has a radius of 0 both ways, so this filter does not soften the picture. The
    // visible change is the alpha of 0.5.
    EXPECT_EQ(blur->blurX, 0);
    EXPECT_EQ(blur->blurY, 0);
    theme->endWindowDrag(tool);
    EXPECT_EQ(tool->get_alpha(), 1);
    auto after = tool->get_displayObject()->filters();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<aeris::GlowFilter>(after[0]));

    auto dialog = window("dialog");
    dialog->get_displayObject()->setFilters({glow});
    theme->startWindowDrag(dialog);
    EXPECT_EQ(dialog->get_alpha(), 1) << "only tool windows change";
    theme->endWindowDrag(dialog);
    EXPECT_EQ(dialog->get_displayObject()->filters().size(), 1u);
}

// Dock line and drop hilite as pixels over white.
TEST_F(DefaultWindowThemeTest, DockLineAndDragLooks) {
    const std::uint32_t hilite = 7831756;
    auto sprite = std::make_shared<aeris::Sprite>();
    // The line runs from (10, 100) to (10, 400) and is widened by 3 on every side: x from 10 - 3 =
    // 7, y from 100 - 3 = 97, width 6, height 300 + 6 = 306. The last covered pixels are x 12 and
    // y 402.
    theme->drawDockLine(sprite, 10, 100, 10, 400);
    auto bitmap = std::make_shared<aeris::BitmapData>(30, 420, false, 0xFFFFFFFF);
    bitmap->draw(sprite);
    // The rounded rectangle (7, 97, 6, 306), hilite at 0.8, no outline.
    EXPECT_TRUE(near(bitmap->getPixel(8, 200), blend(hilite, 0.8, 0xFFFFFF)));
    EXPECT_TRUE(near(bitmap->getPixel(12, 200), blend(hilite, 0.8, 0xFFFFFF)));
    EXPECT_TRUE(near(bitmap->getPixel(10, 97), blend(hilite, 0.8, 0xFFFFFF)));
    EXPECT_TRUE(near(bitmap->getPixel(10, 402), blend(hilite, 0.8, 0xFFFFFF)));
    // These four points lie one pixel outside each edge. They must be exactly white, so the shape
    // may not bleed over its border, whereas the blended points above are compared with a small
    // tolerance.
    for (auto [x, y] : {std::pair{6, 200}, std::pair{13, 200}, std::pair{10, 96}, std::pair{10, 403}}) {
        EXPECT_EQ(bitmap->getPixel(x, y), 0xFFFFFFu) << x << "," << y;
    }

    // The drop hilite: (10, 20, 100, 50) grown to (7, 17, 106, 56), a 3 wide line.
    theme->drawDragHilite(sprite, aeris::Rectangle(10, 20, 100, 50));
    bitmap = std::make_shared<aeris::BitmapData>(130, 90, false, 0xFFFFFFFF);
    bitmap->draw(sprite);
    EXPECT_EQ(bitmap->getPixel(10, 200 % 90), 0xFFFFFFu) << "the old dock line is cleared";
    // One point on each side of the frame: left 7, right 7 + 106 = 113, top 17 and bottom 17 + 56
    // = 73.
    for (auto [x, y] : {std::pair{7, 40}, std::pair{113, 40}, std::pair{60, 17}, std::pair{60, 73}}) {
        EXPECT_TRUE(near(bitmap->getPixel(x, y), blend(hilite, 0.8, 0xFFFFFF))) << x << "," << y;
    }
    // The middle has to stay white, since the hilite is an outline without a fill. The other two
    // points lie 3 outside the left and right lines, beyond the half width of 1.5.
    for (auto [x, y] : {std::pair{60, 40}, std::pair{4, 40}, std::pair{116, 40}}) {
        EXPECT_EQ(bitmap->getPixel(x, y), 0xFFFFFFu) << x << "," << y;
    }

    // The frame of a dragged image: the rectangle itself, black at 0.2.
    theme->drawDragFrame(sprite, aeris::Rectangle(10, 20, 100, 50));
    bitmap = std::make_shared<aeris::BitmapData>(130, 90, false, 0xFFFFFFFF);
    bitmap->draw(sprite);
    EXPECT_EQ(bitmap->getPixel(7, 40), 0xFFFFFFu);
    // Black at 0.2 over white gives 0.8 * 255 = 204 where a pixel is fully covered. The looser
    // limit of 240 still holds if the line covers the pixel in part.
    EXPECT_LT(bitmap->getPixel(10, 40) & 0xFF, 0xF0u);
}

TEST_F(DefaultWindowThemeTest, TabWidthsFollowStateImageAndCloseBox) {
    auto ws = workspace(true);
    auto document = window("document");
    document->set_title("Sunset");
    // A tab is a plain record shared between its owner and the theme, not a class. The owner fills
    // in the window, the rectangle and the close flags; "themeData" starts as null, is filled by
    // createWindowTab and is set back to null by deleteWindowTab.
    Value tab = Value::map({{"window", Value(document)},
                            {"tabRect", Value::map({{"x", 100.0}, {"y", 8.0}, {"width", 115.0}, {"height", 20.0}})},
                            {"themeData", Value(nullptr)},
                            {"closeHilited", false},
                            {"closeSelected", false},
                            {"visible", true}});
    theme->createWindowTab(tab);
    auto clip = tab.get("themeData").get("clip").asObject<aeris::MovieClip>();
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->parent(), ws->get_tabLayer());
    EXPECT_FALSE(clip->visible());
    // The tab's own title field is borrowed to measure the text, so the expected widths below
    // follow the font in use. The title is set again by the refresh.
    const double t = [&] {
        auto measure = field(clip, "hilite.title");
        measure->setText("Sunset");
        return measure->textWidth();
    }();
    struct Case {
        bool active, canClose, image;
        double add;  // the rule's room: 15 close + 20 image + 20
    };
    // The close box takes its 15 on the active tab alone: with an image the closable active tab
    // adds 15 + 20 + 20 = 55, and the same tab when inactive adds 40. An active tab that cannot
    // close adds just the basic 20.
    for (const Case& c : {Case{true, true, true, 55}, Case{false, true, true, 40}, Case{false, true, false, 20},
                          Case{true, false, false, 20}}) {
        document->set_active(c.active);
        document->set_canClose(c.canClose);
        document->set_windowImage(c.image ? image(24, 24) : nullptr);
        EXPECT_EQ(theme->getTabWidth(tab), std::floor(t + c.add)) << c.active << c.canClose << c.image;
    }

    // Close region of the tab (100, 8, 115, 20) and the menu region of a 500 wide area.
    for (auto [x, y, in] : {std::tuple{201.0, 10.0, true}, std::tuple{200.0, 10.0, false},
                            std::tuple{215.0, 10.0, false}, std::tuple{201.0, 28.0, false}}) {
        EXPECT_EQ(theme->pointInTabCloseRegion(tab, {x, y}), in) << x << "," << y;
    }
    // The menu region sits at the right end of the tab row. The points at y 8 and y 28, the row's
    // top and bottom, are both outside, as is x 484.
    for (auto [x, y, in] : {std::tuple{490.0, 20.0, true}, std::tuple{484.0, 20.0, false},
                            std::tuple{490.0, 8.0, false}, std::tuple{490.0, 28.0, false}}) {
        EXPECT_EQ(theme->pointInTabMenuRegion(0, 0, 500, 300, {x, y}), in) << x << "," << y;
    }
    ws->get_displayObject()->setX(10);
    // The menu opens at the right end of the area, below the top offset: x is 0 + 800 plus the
    // workspace's own shift of 10, and y is 30 + 8. The height of 500 plays no part in it.
    EXPECT_EQ(*theme->getGlobalTabMenuPos(0, 30, 800, 500, nullptr), aeris::Point(810, 38));

    // A closable tab of 115: close box at 100, active title 100 wide, inactive 115.
    document->set_windowImage(nullptr);
    document->set_active(true);
    document->set_canClose(true);
    document->set_visible(true);
    // Refreshed once before the first layout (no width yet): the backs still stretch after.
    Value(tab.get("tabRect")).set("width", 0.0);
    theme->refreshWindowTab(tab);
    Value(tab.get("tabRect")).set("width", 115.0);
    theme->refreshWindowTab(tab);
    EXPECT_TRUE(clip->visible());
    EXPECT_EQ(clip->x(), 100);
    EXPECT_EQ(clip->y(), 8);
    EXPECT_TRUE(at(clip, "hilite")->visible());
    EXPECT_FALSE(at(clip, "disabled")->visible());
    // The close box takes the last 15 of the tab, so it starts at 115 - 15 = 100 and the active
    // title is 100 wide. The inactive look has no close box and its title gets all 115. Both looks
    // are laid out although one is hidden.
    EXPECT_EQ(at(clip, "hilite.closeBox")->x(), 100);
    EXPECT_EQ(field(clip, "hilite.title")->width(), 100);
    EXPECT_EQ(field(clip, "disabled.title")->width(), 115);
    EXPECT_NEAR(at(clip, "hilite.back")->width(), 115, 1e-9);
    EXPECT_NEAR(at(clip, "disabled.shadow")->width(), 115, 1e-9);
    // Setting a key through a temporary Value changes the same record the theme reads, as the
    // switched close box shows. The wrapper does not copy the map.
    Value(tab).set("closeHilited", true);
    theme->refreshWindowTab(tab);
    EXPECT_TRUE(at(clip, "hilite.closeBox.over")->visible());
    EXPECT_FALSE(at(clip, "hilite.closeBox.hilite")->visible());

    // With an image of 24 by 24: 16 by 16 at (10, 2), the title at 30.
    auto icon = image(24, 24);
    document->set_windowImage(icon);
    theme->refreshWindowTab(tab);
    EXPECT_EQ(icon->get_width(), 16);
    EXPECT_EQ(icon->get_height(), 16);
    // The image starts at 10, and y 2 centres its 16 in the tab's height of 20. The title follows
    // at 10 + 16 + 4 = 30 and is now as wide as its text needs, not as wide as the tab allows.
    EXPECT_EQ(icon->get_x(), 10);
    EXPECT_EQ(icon->get_y(), 2);
    EXPECT_EQ(field(clip, "hilite.title")->x(), 30);
    EXPECT_EQ(field(clip, "hilite.title")->width(), std::floor(field(clip, "hilite.title")->textWidth() + 5));

    theme->deleteWindowTab(tab);
    EXPECT_TRUE(tab.get("themeData").isNull());
    // Deleting clears the record and also takes the clip out of the workspace's layer. A clip left
    // there would stay on screen with no tab to remove it.
    EXPECT_EQ(ws->get_tabLayer()->numChildren(), 0);
}

TEST_F(DefaultWindowThemeTest, TheTabPaneLiesUnderTheRow) {
    auto ws = workspace(true);
    // The pane's clip is kept in the workspace's theme record, so the workspace needs its own
    // graphics before the tab background can be set up.
    ws->initGraphics();
    theme->initWindowTabBackground();
    auto pane = ws->get_themeData().get("tabClip").asObject<aeris::MovieClip>();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->parent(), ws->get_tabContentLayer());
    // The parts are placed even though two of them are hidden for want of a tabbed window. The row
    // takes 8 + 20 = 28 at the top, so the pane starts at 30 + 28 = 58 and is 500 - 28 = 472 high.
    // The menu button stands 14 from the right end, 800 - 14 = 786, and 12 below the top of the
    // area.
    theme->refreshWindowTabBackground(0, 30, 800, 500, true);
    EXPECT_FALSE(at(pane, "paneBackground")->visible()) << "no tabbed window";
    EXPECT_FALSE(at(pane, "tabBackground")->visible());
    EXPECT_TRUE(at(pane, "menuButton")->visible());
    EXPECT_EQ(at(pane, "menuButton")->x(), 786);
    EXPECT_EQ(at(pane, "menuButton")->y(), 42);
    EXPECT_EQ(at(pane, "paneBackground")->x(), 0);
    EXPECT_EQ(at(pane, "paneBackground")->y(), 58);
    EXPECT_NEAR(at(pane, "paneBackground")->width(), 800, 1e-9);
    EXPECT_NEAR(at(pane, "paneBackground")->height(), 472, 1e-9);
    EXPECT_EQ(at(pane, "tabBackground")->y(), 30);
    EXPECT_NEAR(at(pane, "tabBackground")->width(), 800, 1e-9);
    theme->deleteWindowTabBackground();
    // The test still holds the clip, so its missing parent shows that it was detached and not
    // merely hidden.
    EXPECT_FALSE(pane->parent());
}

TEST_F(DefaultWindowThemeTest, TheTipFitsItsTextAndStaysInTheWorkspace) {
    // The refresh keeps the tip within the workspace, so one has to be installed first. This one
    // shows no tabs.
    auto ws = workspace(false);
    auto sprite = std::make_shared<aeris::Sprite>();
    Value tip = Value::map({{"text", "Brush size"}, {"themeData", Value(nullptr)}, {"displayObject", Value(sprite)}});
    theme->initToolTip(tip);
    auto clip = tip.get("themeData").get("clip").asObject<aeris::MovieClip>();
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->visible());
    EXPECT_EQ(clip->parent(), sprite);

    theme->refreshToolTip(tip);
    auto title = field(clip, "title");
    // The title's room is its text plus 5, rounded down, and the back adds 6 on either side, which
    // gives w + 12 with the title at x 6.
    const double w = std::floor(title->textWidth() + 5);
    EXPECT_EQ(at(clip, "back")->width(), w + 12);
    EXPECT_EQ(title->width(), w);
    EXPECT_EQ(title->x(), 6);
    EXPECT_FALSE(title->wordWrap());

    // A long text wraps at 200 in a back of 212.
    Value(tip).set("text", std::string(120, 'm'));
    theme->refreshToolTip(tip);
    EXPECT_NEAR(at(clip, "back")->width(), 212, 1e-9);
    EXPECT_EQ(title->width(), 200);
    EXPECT_TRUE(title->wordWrap());
    EXPECT_GT(title->numLines(), 1);

    // Near the right edge of the 800 wide workspace the tip moves in: 800 - 212 - 4.
    sprite->setX(700);
    theme->refreshToolTip(tip);
    EXPECT_EQ(sprite->x(), 584);
    // The shorter text has to undo the wide layout: from 600 the small tip fits, so it stays where
    // it is. The limit depends on the tip's present width and not on the widest one so far.
    Value(tip).set("text", "Brush size");
    sprite->setX(600);
    theme->refreshToolTip(tip);
    EXPECT_EQ(sprite->x(), 600);
    (void)ws;
}

// The fade lasts 400, so 200 on the virtual clock leaves an alpha of 0.5. Each part of the test
// begins with the state the part before it left, and their order matters.
TEST_F(DefaultWindowThemeTest, TheTipFadesOnTheClock) {
    auto sprite = std::make_shared<aeris::Sprite>();
    Value tip = Value::map({{"text", "Brush size"}, {"themeData", Value(nullptr)}, {"displayObject", Value(sprite)}});
    theme->initToolTip(tip);
    auto clip = tip.get("themeData").get("clip").asObject<aeris::MovieClip>();
    theme->showToolTip(tip);
    EXPECT_TRUE(clip->visible());
    theme->hideToolTip(tip);
    loop_.loop()->advance(200);
    EXPECT_NEAR(clip->alpha(), 0.5, 0.01);
    EXPECT_TRUE(clip->visible());
    loop_.loop()->advance(200);
    EXPECT_FALSE(clip->visible());
    // A finished fade leaves the clip hidden but with full alpha, and the message is removed from
    // the record, so the next showing starts clean.
    EXPECT_EQ(clip->alpha(), 1);
    EXPECT_TRUE(tip.get("themeData").get("timerMsg").isNull());

    // Shown again during a fade: full and the fade stopped.
    theme->showToolTip(tip);
    theme->hideToolTip(tip);
    // The fade is stopped at 300 of 400. The 200 that follow the new showing would carry it to 500
    // and hide the tip if it were still running.
    loop_.loop()->advance(300);
    theme->showToolTip(tip);
    EXPECT_EQ(clip->alpha(), 1);
    loop_.loop()->advance(200);
    EXPECT_TRUE(clip->visible());

    // A second hide starts the fade over; the first one no longer ticks.
    theme->hideToolTip(tip);
    loop_.loop()->advance(300);
    theme->hideToolTip(tip);
    // Counted from the first hide this is 500, past its end at 400. Counted from the second it is
    // 200, half way, so the alpha of 0.5 shows that the second fade alone is at work.
    loop_.loop()->advance(200);
    EXPECT_TRUE(clip->visible()) << "the first fade would have ended";
    EXPECT_NEAR(clip->alpha(), 0.5, 0.01);

    // Deleted during a fade: later ticks touch nothing.
    theme->deleteToolTip(tip);
    EXPECT_TRUE(tip.get("themeData").isNull());
    EXPECT_EQ(sprite->numChildren(), 0);
    // The clip is out of the sprite but kept alive by the test's pointer. Its alpha is noted as
    // the fade left it, and 400 more on the clock, a full fade, must not move it.
    const double alpha = clip->alpha();
    loop_.loop()->advance(400);
    EXPECT_EQ(clip->alpha(), alpha);
}

TEST_F(DefaultWindowThemeTest, AMissingClipFailsNamingItAndLeavesNoRecord) {
    struct Case {
        const char* type;
        const char* clip;
        std::shared_ptr<NEBWindow> w;
    };
    // The windows are made while the normal artwork is still installed, so the exchange of the
    // library below affects the building of their graphics and nothing earlier. The type "palette"
    // has no frame of its own and is reported under its type name.
    Case cases[] = {{"tool", "\"toolWindow\"", window("tool")},
                    {"document", "\"documentWindow\"", window("document")},
                    {"palette", "\"palette\"", window("palette")}};
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "tests" / "support"));
    for (const Case& c : cases) {
        const auto& w = c.w;
        // The error is caught by hand because its message is examined: it must name the clip that
        // was asked for. EXPECT_THROW would check the type alone. ADD_FAILURE marks the case in
        // which nothing is thrown.
        try {
            w->initGraphics();
            ADD_FAILURE() << "no error for " << c.type;
        } catch (const aeris::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.clip), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("layers"), std::string::npos) << error.what();
        }
        // A failed start must leave the window as if init had never been called. A half filled
        // record would pass for finished graphics in a later refresh or delete.
        EXPECT_TRUE(w->get_themeData().isNull()) << c.type;
        EXPECT_EQ(w->get_drawContainer()->numChildren(), 0);
    }
    auto sprite = std::make_shared<aeris::Sprite>();
    Value tip = Value::map({{"text", "x"}, {"themeData", Value(nullptr)}, {"displayObject", Value(sprite)}});
    EXPECT_THROW(theme->initToolTip(tip), aeris::Error);
    EXPECT_TRUE(tip.get("themeData").isNull());
}

}  // namespace
}  // namespace neb

namespace neb {
namespace {

// Each window kind drawn headless over white, active and inactive, kept as pictures and
// probed where the artwork has known colours.
TEST_F(DefaultWindowThemeTest, ScreenshotsOfEveryWindowKind) {
    constexpr std::uint32_t kActiveBar = 0x3D3D3D, kInactiveBar = 0x2B2B2B, kBody = 0x323232, kRed = 0xFF0000;
    struct Case {
        const char* type;
        const char* style;
        bool active;
        int barY;             // a row in the title bar, -1 for none
        std::uint32_t body;   // at (40, 60)
        double windowAlpha;   // of the whole window
        double contentAlpha;  // of the red content square
    };
    // The document and dialog rows differ between active and inactive in both alphas, while the
    // tool window changes its bar colour and stays opaque. The kinds without a title bar have -1
    // as their row and skip that probe.
    const Case cases[] = {
        {"document", "normal", true, 5, kBody, 1, 1}, {"document", "normal", false, 5, kBody, 0.95, 0.5},
        {"dialog", "normal", true, 5, kBody, 1, 1},   {"dialog", "normal", false, 5, kBody, 0.95, 0.5},
        {"tool", "normal", true, 4, kBody, 1, 1},     {"tool", "normal", false, 4, kBody, 1, 1},
        {"menu", "normal", true, -1, 0x323232, 1, 1}, {"tool", "simple", true, -1, 0x323232, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.style + (c.active ? " active" : " inactive"));
        auto w = window(c.type, c.style, 200, 120);
        w->set_title("Layers");
        w->set_canClose(true);
        w->set_canSize(true);
        w->set_hilited(c.active);
        w->initGraphics();
        w->refreshGraphics();
        // The red square goes in after the refresh. The fading sits on the container, so content
        // added later has to be dimmed just the same.
        auto square = std::make_shared<aeris::Sprite>();
        square->graphics().beginFill(kRed, 1);
        square->graphics().drawRect(0, 0, 20, 20);
        square->graphics().endFill();
        square->setX(150);
        square->setY(60);
        w->get_viewContainer()->addChild(square);
        // The window is drawn as the child of a plain sprite, so that its own alpha takes part in
        // the picture along with everything inside it.
        auto stage = std::make_shared<aeris::Sprite>();
        stage->addChild(w->get_displayObject());
        auto shot = std::make_shared<aeris::BitmapData>(200, 120, false, 0xFFFFFFFF);
        shot->draw(stage);
        keepPicture(*shot, std::string("window-") + c.type + "-" + c.style + (c.active ? "-active" : "-inactive"));

        if (c.barY >= 0) {
            EXPECT_TRUE(
                near(shot->getPixel(170, c.barY), blend(c.active ? kActiveBar : kInactiveBar, c.windowAlpha, 0xFFFFFF)))
                << std::hex << shot->getPixel(170, c.barY);
        }
        EXPECT_TRUE(near(shot->getPixel(40, 60), blend(c.body, c.windowAlpha, 0xFFFFFF)))
            << std::hex << shot->getPixel(40, 60);
        // The alphas are applied from the inside out. For an inactive document red at 0.5 over the
        // body 0x323232 gives about (152, 25, 25), and that at 0.95 over white gives about (158,
        // 36, 36).
        const std::uint32_t content = blend(kRed, c.contentAlpha, c.body);
        EXPECT_TRUE(near(shot->getPixel(160, 70), blend(content, c.windowAlpha, 0xFFFFFF)))
            << std::hex << shot->getPixel(160, 70);
    }
}

TEST_F(DefaultWindowThemeTest, ScreenshotsOfTabsAndATip) {
    auto ws = workspace(true);
    auto layer = std::make_shared<aeris::Sprite>();
    std::vector<Value> tabs;
    for (int i = 0; i < 2; ++i) {
        auto document = window("document");
        document->set_title(i == 0 ? "Sunset" : "Harbour");
        document->set_active(i == 0);
        document->set_canClose(true);
        document->set_visible(true);
        Value tab =
            Value::map({{"window", Value(document)},
                        {"tabRect", Value::map({{"x", 6.0 + 120 * i}, {"y", 8.0}, {"width", 115.0}, {"height", 20.0}})},
                        {"themeData", Value(nullptr)},
                        {"closeHilited", false},
                        {"closeSelected", false},
                        {"visible", true}});
        theme->createWindowTab(tab);
        // A created tab is still hidden; without this refresh the picture of the layer would stay
        // white.
        theme->refreshWindowTab(tab);
        tabs.push_back(tab);
    }
    auto shot = std::make_shared<aeris::BitmapData>(260, 40, false, 0xFFFFFFFF);
    shot->draw(ws->get_tabLayer());
    // The active tab's back, the other tab's darker back, and the close box's face.
    EXPECT_TRUE(near(shot->getPixel(12, 20), 0x323232)) << std::hex << shot->getPixel(12, 20);
    EXPECT_TRUE(near(shot->getPixel(132, 20), 0x232323)) << std::hex << shot->getPixel(132, 20);
    // The close box of the first tab starts 100 into it, 115 - 15. The probe goes 2 right and 1
    // down from its corner at 8 + 5, past the edge and onto the face.
    EXPECT_TRUE(near(shot->getPixel(6 + 100 + 2, 8 + 5 + 1), 0x4B4B4B)) << std::hex << shot->getPixel(108, 14);
    EXPECT_EQ(shot->getPixel(250, 20), 0xFFFFFFu) << "right of the tabs";
    keepPicture(*shot, "window-tabs");

    auto sprite = std::make_shared<aeris::Sprite>();
    Value tip = Value::map({{"text", "Brush size"}, {"themeData", Value(nullptr)}, {"displayObject", Value(sprite)}});
    theme->initToolTip(tip);
    theme->refreshToolTip(tip);
    // The clip is hidden after init, so the tip has to be shown before it is drawn.
    theme->showToolTip(tip);
    auto tipShot = std::make_shared<aeris::BitmapData>(120, 30, false, 0xFFFFFFFF);
    tipShot->draw(sprite);
    // The width of the back follows the text and so the font. The probe to its right is worked out
    // from the real width, where a fixed column could land on the tip.
    const double backWidth =
        themeclips::child(tip.get("themeData").get("clip").asObject<aeris::MovieClip>(), "back")->width();
    EXPECT_TRUE(near(tipShot->getPixel(3, 3), 0x4B4B4B)) << std::hex << tipShot->getPixel(3, 3);
    // The border pixel is compared with a wide tolerance of 40, which leaves room for an edge that
    // is softened or blended with the white ground.
    EXPECT_TRUE(near(tipShot->getPixel(0, 8), 0x7A7A7A, 40)) << "border";
    EXPECT_EQ(tipShot->getPixel(static_cast<int>(backWidth) + 2, 8), 0xFFFFFFu) << "right of the back";
    keepPicture(*tipShot, "window-tip");
}

}  // namespace
}  // namespace neb
