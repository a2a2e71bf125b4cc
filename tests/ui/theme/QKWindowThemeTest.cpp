// The application's window look on the application's artwork: metrics from the element,
// content rectangles and regions by type, style and ability, frames and their states,
// transitions, drag looks, dock lines, tabs and their pane on any workspace, the tool tip
// and its fade on the virtual clock, and a missing clip or child.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "QKTextWidths.h"
#include "QKThemeWorld.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/GlowFilter.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/WindowThemeParts.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/view/NEBViewMultiMoveTransition.h"
#include "neb/view/NEBViewRectTransition.h"
#include "neb/view/NEBViewVisibleTransition.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"
#include "support/TempDir.h"
#include "ui/theme/QKWindowTheme.h"

namespace ui::test {
namespace {

using neb::NEBWindow;
using neb::Value;

// A workspace whose tabbed windows a test lists.
class TabbedWorkspace : public neb::NEBWorkspace {
public:
    // Writes straight into the inherited list and skips the workspace's own switch to tabs, so a
    // test decides what is listed while the tabbed flag is set apart from it. The pane test needs
    // that split: tabbed mode on with an empty list first, then with two documents.
    void addTabbed(const std::shared_ptr<NEBWindow>& window) { iTabWindowList.push_back(window); }
};

// Holds one window theme over the application's artwork. The helpers build the inputs the theme's
// methods take: windows, an installed workspace, and the map records for tabs and tips that the
// theme fills in. The tests call the theme directly or through a window's initGraphics,
// refreshGraphics and deleteGraphics, and time moves when they advance the virtual clock.
class QKWindowThemeTest : public QKThemeWorld, protected neb::test::WindowThemeParts {
protected:
    QKWindowThemeTest()
        : QKThemeWorld(
              {"documentWindow", "toolWindow", "menuWindow", "plainWindow", "windowTab", "windowTabPane", "toolTip"}) {
        loadCursors();
        // Creating a theme also makes it the one NEBWindowTheme::get_instance() returns, which the
        // metrics test checks. Window calls such as initGraphics go through that instance, so the
        // theme has to exist before a test draws a window.
        theme = neb::NEBObject::create<QKWindowTheme>();
    }
    // The interface instance is global and outlives the fixture. Setting it to null keeps the next
    // test from meeting what this one installed.
    ~QKWindowThemeTest() override { neb::NEBApplicationInterface::set_instance(nullptr); }

    // A window "layers" that can close and size.
    static std::shared_ptr<NEBWindow> window(const std::string& type, const std::string& style = "normal",
                                             double w = 200, double h = 100) {
        // The qualified name is needed: this function hides the base's window(), and an
        // unqualified call with these four arguments would call itself without end.
        auto made = WindowThemeParts::window(type, style, w, h);
        // Both abilities start switched on, so a test that wants a window without a close or size
        // box has to turn it off, as the region table does for each row.
        made->set_canClose(true);
        made->set_canSize(true);
        return made;
    }
    // A workspace 1024 wide.
    std::shared_ptr<TabbedWorkspace> workspace(bool tabbed) {
        auto made = installWorkspace<TabbedWorkspace>(1024, 768, tabbed);
        // Made outside a resource, it drew as a window of the default type before it knew
        // it was the workspace: it starts bare, as one made from its element does.
        if (auto clip = mainClip(made)) made->get_drawContainer()->removeChild(clip);
        // Null is also what a "normal" workspace has after initGraphics, since that kind gets no
        // frame. Tests that check whether the tab pane made themeData, or left none behind after
        // an error, depend on this start.
        made->set_themeData(Value(nullptr));
        return made;
    }
    // The record createWindowTab works on. It comes with themeData null; the theme stores the
    // tab's clip there, and deleteWindowTab sets it back to null. The tests read the result from
    // the same record, so the map has to be shared with the theme and not copied. tabRect is in
    // the coordinates of the tab area, not of the tab itself.
    static Value tabRecord(const std::shared_ptr<NEBWindow>& w, double x, double y, double width, double height) {
        return Value::map({{"window", Value(w)},
                           {"tabRect", Value::map({{"x", x}, {"y", y}, {"width", width}, {"height", height}})},
                           {"themeData", Value(nullptr)},
                           {"closeHilited", false},
                           {"closeSelected", false},
                           {"visible", true}});
    }
    // The tip's counterpart of tabRecord. initToolTip hangs its clip in the given sprite and notes
    // it under themeData, and refreshToolTip moves that sprite, so a caller that wants to check
    // the position keeps its own pointer to it.
    static Value tipRecord(const std::string& text, const std::shared_ptr<aeris::Sprite>& sprite) {
        return Value::map({{"text", text}, {"themeData", Value(nullptr)}, {"displayObject", Value(sprite)}});
    }
    // A tip shown and hidden now: its fade has begun.
    Value fadingTip() {
        Value tip = tipRecord("Brush size", std::make_shared<aeris::Sprite>());
        theme->initToolTip(tip);
        theme->refreshToolTip(tip);
        // A tip's clip is hidden after initToolTip, so it has to be shown before a hide has
        // something to fade. The fade's 400 ms count from the hideToolTip call below, and the
        // tests' clock steps are measured from there.
        theme->showToolTip(tip);
        EXPECT_TRUE(recordClip(tip)->visible());
        theme->hideToolTip(tip);
        return tip;
    }
    // Serves tab records and tip records alike, because the theme keeps the clip under the same
    // two keys in both.
    static std::shared_ptr<aeris::MovieClip> recordClip(const Value& record) {
        return record.get("themeData").get("clip").asObject<aeris::MovieClip>();
    }

    std::shared_ptr<QKWindowTheme> theme;
};

TEST_F(QKWindowThemeTest, MetricsComeFromTheElement) {
    auto tool = window("tool");
    auto dockedMenu = window("menu");
    EXPECT_EQ(neb::NEBWindowTheme::get_instance(), theme);
    // The getters differ in their parameters, so each is wrapped in a lambda without captures,
    // which converts to one plain function pointer type. One loop can then read the same metric
    // from both themes.
    const struct {
        const char* name;
        double (*read)(QKWindowTheme&, const std::shared_ptr<NEBWindow>&);
        double byDefault;
    } metrics[] = {
        {"dockHorizMargin",
         [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>& w) { return t.getDockHorizMargin(w); }, 2},
        {"dockVertMargin", [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>& w) { return t.getDockVertMargin(w); },
         2},
        {"dockHorizFinalMargin",
         [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>&) { return t.getDockHorizFinalMargin(); }, 2},
        {"dockVertFinalMargin",
         [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>&) { return t.getDockVertFinalMargin(); }, 2},
        {"tabLeftOffset", [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>&) { return t.getTabLeftOffset(); }, 6},
        {"tabRightOffset", [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>&) { return t.getTabRightOffset(); },
         18},
        {"tabHorizOffset", [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>&) { return t.getTabHorizOffset(); },
         2},
        {"tabTopOffset", [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>&) { return t.getTabTopOffset(); }, 8},
        {"tabHeight", [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>&) { return t.getTabHeight(); }, 20},
        {"tabContentVertOffset",
         [](QKWindowTheme& t, const std::shared_ptr<NEBWindow>&) { return t.getTabContentVertOffset(); }, 5},
    };
    neb::NEBClasses::consolidateClasses();  // as the framework does when it starts
    // The cast gives null if the element built some other class, so the assertion below checks the
    // element's registration as well as the parsing.
    auto fromXML = std::dynamic_pointer_cast<QKWindowTheme>(
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkwindowtheme tabHeight='24'/>")));
    ASSERT_TRUE(fromXML) << "the element builds the application's window theme";
    // Building the second theme replaces the installed instance. The first stays usable through
    // the fixture's pointer, which is how the loop compares the two side by side.
    EXPECT_EQ(neb::NEBWindowTheme::get_instance(), fromXML);
    for (const auto& metric : metrics) {
        EXPECT_EQ(metric.read(*theme, tool), metric.byDefault) << metric.name;
        // The element sets tabHeight alone, so 24 is wanted there instead of 20 and the other
        // metrics must keep their defaults. An attribute that landed in the wrong metric would
        // show up twice: in its own row and in the one it hit.
        const double changed = std::string(metric.name) == "tabHeight" ? 24 : metric.byDefault;
        EXPECT_EQ(metric.read(*fromXML, tool), changed) << metric.name << " from the element";
    }
    // A menu docked at the top or bottom sits flush; docked at the left it keeps its margin.
    for (auto [state, margin] : {std::pair{"dockTop", 0.0}, std::pair{"dockBottom", 0.0}, std::pair{"dockLeft", 2.0}}) {
        dockedMenu->set_dockState(state);
        EXPECT_EQ(theme->getDockHorizMargin(dockedMenu), margin) << state;
        EXPECT_EQ(theme->getDockVertMargin(dockedMenu), margin) << state;
    }
}

TEST_F(QKWindowThemeTest, ContentRectanglesByTypeAndStyle) {
    // A document or dialog gives 24 at the top to its bar: 200 - 24 = 176 high at full width. A
    // tool window has a bar of 16 and a border of 2 on the other sides: 200 - 2 - 2 = 196 wide and
    // 150 - 16 - 2 = 132 high. Menus, workspaces and the styles "plain" and "simple" keep the
    // whole window, and "custom" counts as "normal".
    const struct {
        const char* type;
        const char* style;
        double w, h;
        aeris::Rectangle rect;
    } cases[] = {
        {"document", "normal", 300, 200, {0, 24, 300, 176}}, {"dialog", "custom", 300, 200, {0, 24, 300, 176}},
        {"tool", "normal", 200, 150, {2, 16, 196, 132}},     {"menu", "normal", 200, 150, {0, 0, 200, 150}},
        {"workspace", "normal", 800, 600, {0, 0, 800, 600}}, {"document", "plain", 300, 200, {0, 0, 300, 200}},
        {"tool", "simple", 200, 150, {0, 0, 200, 150}},      {"palette", "normal", 200, 150, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto rect = theme->getContentRect(window(c.type, c.style, c.w, c.h));
        // The result is a pointer, and a type the theme has no rule for still gets a rectangle,
        // one of zero size, as the "palette" row shows.
        ASSERT_TRUE(rect) << c.type;
        EXPECT_EQ(*rect, c.rect) << c.type << " " << c.style;
    }
}

// Regions by type, ability and tabbed mode; a region answers only where the window can
// do what it stands for.
TEST_F(QKWindowThemeTest, WindowRegionsAsATable) {
    // The rows come in pairs around a border. At (10, 20) a dialog still answers, its bar being 24
    // high, while a tool window's bar ends at 16. On windows 200 wide, x = 190 is in the size
    // corner of both kinds; 186 is out for a tool window and 182 for a document. A point 5 above a
    // document's top edge still moves it, and x = 0 moves a dialog but does not close it.
    const struct {
        const char* type;
        const char* style;
        double w, h, x, y;
        bool canClose, canSize, tabbed;
        bool close, move, size;
    } cases[] = {
        {"dialog", "normal", 300, 200, 10, 10, true, true, false, true, true, false},
        {"dialog", "normal", 300, 200, 10, 20, true, true, false, true, true, false},
        {"tool", "normal", 200, 150, 10, 20, true, true, false, false, false, false},
        {"tool", "normal", 200, 150, 10, 10, true, true, false, true, true, false},
        {"dialog", "normal", 300, 200, 0, 10, true, true, false, false, true, false},
        {"document", "normal", 300, 200, 150, 23, true, true, false, false, true, false},
        {"document", "normal", 300, 200, 150, -5, true, true, false, false, true, false},
        {"document", "normal", 300, 200, 10, 10, true, true, true, false, false, false},
        {"document", "normal", 300, 200, 150, 23, true, true, true, false, false, false},
        {"tool", "normal", 200, 150, 190, 140, true, true, false, false, false, true},
        {"tool", "normal", 200, 150, 186, 140, true, true, false, false, false, false},
        {"document", "normal", 200, 150, 190, 140, true, true, false, false, false, true},
        {"document", "normal", 200, 150, 182, 140, true, true, false, false, false, false},
        {"dialog", "normal", 300, 200, 10, 10, false, true, false, false, true, false},
        {"tool", "normal", 200, 150, 10, 10, false, true, false, false, true, false},
        {"tool", "normal", 200, 150, 190, 140, true, false, false, false, false, false},
        {"document", "normal", 200, 150, 190, 140, true, false, false, false, false, false},
        {"menu", "normal", 300, 200, 10, 10, true, true, false, false, false, false},
        {"workspace", "normal", 300, 200, 10, 10, true, true, false, false, false, false},
        {"dialog", "plain", 300, 200, 10, 10, true, true, false, false, false, false},
        {"tool", "simple", 200, 150, 190, 140, true, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Tabbed mode belongs to the workspace and not to the window, so a new workspace is
        // installed for each row before the regions are asked. That is what turns the same
        // document point, (150, 23), from a move into nothing.
        workspace(c.tabbed);
        auto w = window(c.type, c.style, c.w, c.h);
        w->set_canClose(c.canClose);
        w->set_canSize(c.canSize);
        const aeris::Point p(c.x, c.y);
        const std::string at = std::string(c.type) + " " + c.style + " (" + std::to_string(c.x) + ", " +
                               std::to_string(c.y) + ") close " + std::to_string(c.canClose) + " size " +
                               std::to_string(c.canSize) + " tabbed " + std::to_string(c.tabbed);
        EXPECT_EQ(theme->pointInCloseRegion(w, p), c.close) << at;
        EXPECT_EQ(theme->pointInMoveRegion(w, p), c.move) << at;
        EXPECT_EQ(theme->pointInSizeRegion(w, p), c.size) << at;
    }
}

// Walks each kind of window through its whole life: initGraphics adds the frame but leaves the
// container hidden, the first refresh shows it, and deleteGraphics takes out both the clip and
// themeData. Kinds without a clip must pass the same steps with an empty container.
TEST_F(QKWindowThemeTest, FramesAreClipsByTypeAndStyle) {
    const struct {
        const char* type;
        const char* style;
        const char* clip;  // null: none, and no themeData
        bool small;        // the title in the small size
    } cases[] = {
        {"workspace", "normal", nullptr, false},       {"document", "normal", "documentWindow", false},
        {"dialog", "custom", "documentWindow", false}, {"tool", "normal", "toolWindow", true},
        {"menu", "normal", "menuWindow", false},       {"tool", "simple", "plainWindow", false},
        {"workspace", "simple", "plainWindow", false}, {"document", "plain", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.style);
        auto w = window(c.type, c.style);
        w->initGraphics();
        EXPECT_FALSE(w->get_drawContainer()->visible()) << "hidden until the first refresh";
        if (!c.clip) {
            EXPECT_TRUE(w->get_themeData().isNull());
            EXPECT_EQ(w->get_drawContainer()->numChildren(), 0);
        } else {
            ASSERT_TRUE(mainClip(w));
            EXPECT_EQ(mainClip(w)->artworkId(), c.clip);
            // The frame has to be the lowest child, or it would cover whatever else is drawn in
            // the container.
            EXPECT_EQ(w->get_drawContainer()->getChildIndex(mainClip(w)), 0);
            // Frames without a title field skip the size check. Where there is one, both panes are
            // checked, because a title that changed size when its window lost the focus would
            // jump. An unset size reads as -1 and so fails the comparison instead of throwing.
            if (auto title = field(mainClip(w), "hilite.title")) {
                const double size = c.small ? theme_->get_smallFontSize() : theme_->get_normalFontSize();
                EXPECT_EQ(title->defaultTextFormat().size.value_or(-1), size);
                EXPECT_EQ(field(mainClip(w), "disabled.title")->defaultTextFormat().size.value_or(-1), size);
            }
        }
        w->refreshGraphics();
        EXPECT_TRUE(w->get_drawContainer()->visible());
        w->deleteGraphics();
        EXPECT_TRUE(w->get_themeData().isNull());
        EXPECT_EQ(w->get_drawContainer()->numChildren(), 0);
    }
}

TEST_F(QKWindowThemeTest, FramesFollowStateDockingAndTabbedMode) {
    auto tool = window("tool", "normal", 200, 150);
    tool->set_hilited(true);
    tool->set_title("Layers");
    tool->initGraphics();
    tool->refreshGraphics();
    auto clip = mainClip(tool);
    EXPECT_TRUE(at(clip, "hilite")->visible());
    EXPECT_FALSE(at(clip, "disabled")->visible());
    EXPECT_EQ(field(clip, "hilite.title")->text(), "Layers");
    auto sizeBox = at(clip, "hilite.sizeBox");
    EXPECT_TRUE(sizeBox->visible());
    // The size box is placed from its own measured size, 2 in from the right and bottom edges, so
    // the check holds when the artwork's box changes size.
    EXPECT_EQ(sizeBox->x(), 200 - sizeBox->width() - 2);
    EXPECT_EQ(sizeBox->y(), 150 - sizeBox->height() - 2);
    // Close box faces: normal, pointer over, pressed.
    for (auto [hilited, selected, face] :
         {std::tuple{false, false, "hilite"}, std::tuple{true, false, "over"}, std::tuple{true, true, "selected"}}) {
        tool->set_closeHilited(hilited);
        tool->set_closeSelected(selected);
        tool->refreshGraphics();
        for (const char* each : {"hilite", "over", "selected"}) {
            EXPECT_EQ(at(clip, std::string("hilite.closeButton.") + each)->visible(), std::string(each) == face)
                << each << " for " << face;
        }
    }
    // Docked and inactive: the dock background, no size box.
    tool->set_dockState("dockLeft");
    // The window can still size here, so it is docking alone that hides the box. The step after
    // this undocks it and takes the ability away, which separates the second reason from the
    // first.
    tool->set_hilited(false);
    tool->refreshGraphics();
    EXPECT_TRUE(at(clip, "disabled")->visible());
    EXPECT_TRUE(at(clip, "disabled.backgroundDock")->visible());
    EXPECT_FALSE(at(clip, "disabled.background")->visible());
    EXPECT_FALSE(at(clip, "disabled.sizeBox")->visible());
    tool->set_canSize(false);
    tool->set_dockState("dockNone");
    tool->refreshGraphics();
    EXPECT_FALSE(at(clip, "disabled.sizeBox")->visible()) << "a window that cannot size";

    // An inactive dialog: content at 0.5 inside a frame at 0.95.
    auto dialog = window("dialog");
    dialog->set_hilited(false);
    dialog->initGraphics();
    dialog->refreshGraphics();
    // The two alphas multiply on screen: the content of an inactive dialog ends up at 0.5 * 0.95 =
    // 0.475.
    EXPECT_EQ(dialog->get_viewContainer()->alpha(), 0.5);
    EXPECT_EQ(dialog->get_displayObject()->alpha(), 0.95);

    // A document's frame hides while the workspace shows tabs, the editor's too.
    auto ws = workspace(true);
    auto document = window("document");
    document->get_data().set("isInEditor", true);
    document->initGraphics();
    document->refreshGraphics();
    EXPECT_FALSE(mainClip(document)->visible());
    // Nothing on the document changes here. Its frame follows the workspace's flag, but not until
    // the document's next refresh.
    ws->set_tabbedWindows(false);
    document->refreshGraphics();
    EXPECT_TRUE(mainClip(document)->visible());
}

TEST_F(QKWindowThemeTest, TheTitleIconOfADocument) {
    const struct {
        double w, h;
        bool hilited;
        double wantW, wantH, wantY, alpha;
    } cases[] = {{32, 32, false, 16, 16, 3, 0.3}, {32, 32, true, 16, 16, 3, 1}, {12, 10, false, 12, 10, 6, 0.3}};
    // Icon and title are centred as one block: the floored title width, 16 for the icon and a gap
    // of 4. With a title of 100 in a window of 400 the icon goes to (400 - 120) / 2 = 140 and the
    // title to 160. A large icon is reduced to 16 by 16, and a smaller one keeps its size. The 12
    // by 10 icon still takes a slot of 16, starts at its left and is centred in height: 3 + (16 -
    // 10) / 2 = 6.
    for (const auto& c : cases) {
        auto document = window("document", "normal", 400, 300);
        document->set_title("Holiday picture");
        document->set_hilited(c.hilited);
        auto icon = image(c.w, c.h);
        document->set_windowImage(icon);
        document->initGraphics();
        document->refreshGraphics();
        auto pane = at(mainClip(document), c.hilited ? "hilite" : "disabled");
        auto title = field(pane, "title");
        const double tw = std::floor(title->textWidth() + 5);
        const double x0 = std::floor((400 - (tw + 16 + 4)) / 2);
        EXPECT_EQ(icon->get_displayObject()->parent(), pane);
        EXPECT_EQ(icon->get_width(), c.wantW);
        EXPECT_EQ(icon->get_height(), c.wantH);
        EXPECT_EQ(icon->get_x(), x0);
        EXPECT_EQ(icon->get_y(), c.wantY);
        EXPECT_EQ(icon->get_alpha(), c.alpha);
        EXPECT_EQ(title->x(), x0 + 20);
    }
}

TEST_F(QKWindowThemeTest, WindowsShowThroughTheirTransitions) {
    // The menu row is true although no transition under a menu's name is registered below: a menu
    // window runs through one of the two that are. Documents and workspaces change at once even
    // when transitions exist.
    const struct {
        const char* type;
        bool throughTransition;
    } cases[] = {{"document", false}, {"tool", true}, {"menu", true}, {"dialog", true}, {"workspace", false}};
    // None registered: every kind at once.
    for (const auto& c : cases) {
        auto w = window(c.type);
        theme->showWindow(w, false);
        EXPECT_FALSE(w->get_visible()) << c.type;
    }
    neb::NEBResource::loadResource(
        aeris::XML::parse("<resource><xmlResource id=\"transitions\"><transitions>"
                          "<alphaViewTransition transitionName=\"toolwindowtransition\" duration=\"200\"/>"
                          "<alphaViewTransition transitionName=\"dialogtransition\" duration=\"200\"/>"
                          "</transitions></xmlResource></resource>"));
    // The first loop already used the manager while no transitions were loaded. Resetting it makes
    // the next use start afresh and find the ones just loaded.
    neb::NEBAnimationManager::resetForTesting();
    for (const auto& c : cases) {
        auto w = window(c.type);
        w->set_id(std::string("w-") + c.type);
        theme->showWindow(w, false);
        // A window hidden through a transition still counts as visible until the fade ends, so
        // code that reads get_visible() right after showWindow(false) sees true. The 500 ms below
        // leave ample room for the 200 ms duration.
        EXPECT_EQ(w->get_visible(), c.throughTransition) << c.type << ": hidden by the transition, later";
        loop_.loop()->advance(500);
        EXPECT_FALSE(w->get_visible()) << c.type;
        theme->showWindow(w, true);
        loop_.loop()->advance(500);
        EXPECT_TRUE(w->get_visible()) << c.type;
    }
}

// The application's own resource: every name a client asks the manager for is there, of
// the kind that client drives and short enough to keep the program quick; a dialog then
// fades in over its duration instead of appearing at once.
TEST_F(QKWindowThemeTest, TheApplicationRegistersEveryTransitionItsClientsAskFor) {
    std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "composite.xml");
    std::stringstream text;
    text << in.rdbuf();
    neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
    // The reset comes after the load and before get_instance, so that the manager asked below is
    // one made with the application's transitions in place.
    neb::NEBAnimationManager::resetForTesting();
    auto manager = neb::NEBAnimationManager::get_instance();
    using Registered = std::shared_ptr<neb::NEBTransition>;
    // A client drives its transition through the interface of one kind, so a registered name is
    // not enough: a cast to that kind has to succeed as well. The accordion moves several views
    // and the tab view changes a rectangle, hence their own checks in the table.
    const auto shows = [](const Registered& t) {
        return !!std::dynamic_pointer_cast<neb::NEBViewVisibleTransition>(t);
    };
    const struct {
        const char* name;
        bool (*fits)(const Registered&);
    } asked[] = {
        {"dialogtransition", shows},
        {"toolwindowtransition", shows},
        {"menutransition", shows},
        {"dragpalettetransition", shows},
        {"viewstacktransition", shows},
        {"tabswitchtransition", shows},
        {"accordiontransition",
         [](const Registered& t) { return !!std::dynamic_pointer_cast<neb::NEBViewMultiMoveTransition>(t); }},
        {"viewastabtransition",
         [](const Registered& t) { return !!std::dynamic_pointer_cast<neb::NEBViewRectTransition>(t); }},
    };
    for (const auto& c : asked) {
        auto registered = manager->getTransitionObject(c.name);
        ASSERT_TRUE(registered) << c.name;
        EXPECT_TRUE(c.fits(registered)) << c.name << ": " << registered->toString();
        EXPECT_GE(registered->get_duration(), 150) << c.name;
        EXPECT_LE(registered->get_duration(), 250) << c.name;
        EXPECT_TRUE(registered->get_easeIn() > 0 || registered->get_easeOut() > 0) << c.name << ": not eased";
    }

    auto dialog = window("dialog");
    // Hidden first, because a window starts out visible and a show would then have nothing to fade
    // in.
    dialog->set_visible(false);
    theme->showWindow(dialog, true);
    const int duration = manager->getTransitionObject("dialogtransition")->get_duration();
    // Half way the alpha is only known to lie strictly between 0 and 1: the easing decides the
    // exact value, and the resource may change it. The second step adds a whole duration, which
    // makes one and a half in all, safely past the end whatever the rounding of the half.
    loop_.loop()->advance(duration / 2);
    EXPECT_TRUE(dialog->get_visible());
    EXPECT_GT(dialog->get_alpha(), 0);
    EXPECT_LT(dialog->get_alpha(), 1);
    EXPECT_TRUE(neb::NEBAnimationManager::get_anyRunning());
    loop_.loop()->advance(duration);
    EXPECT_TRUE(dialog->get_visible());
    EXPECT_EQ(dialog->get_alpha(), 1);
    EXPECT_FALSE(neb::NEBAnimationManager::get_anyRunning());
}

TEST_F(QKWindowThemeTest, DraggingAToolWindowAndItsEnd) {
    auto tool = window("tool");
    theme->startWindowDrag(tool);
    EXPECT_EQ(tool->get_alpha(), 0.5);
    auto during = tool->get_displayObject()->filters();
    // The drag puts exactly one filter on the window, a blur of 0 in both directions, so the look
    // comes from the alpha. Code that counts or replaces filters during a drag has to expect it.
    ASSERT_EQ(during.size(), 1u);
    auto blur = std::dynamic_pointer_cast<aeris::BlurFilter>(during[0]);
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->blurX, 0);
    EXPECT_EQ(blur->blurY, 0);
    theme->endWindowDrag(tool);
    EXPECT_EQ(tool->get_alpha(), 1);
    EXPECT_TRUE(tool->get_displayObject()->filters().empty());

    // The end of a drag leaves any window without filters; only tool windows fade.
    auto document = window("document");
    // This glow was set by the test and not by startWindowDrag. It goes all the same:
    // endWindowDrag empties the whole list, so filters a window had before a drag do not survive
    // it.
    document->get_displayObject()->setFilters({std::make_shared<aeris::GlowFilter>()});
    theme->startWindowDrag(document);
    EXPECT_EQ(document->get_alpha(), 1);
    theme->endWindowDrag(document);
    EXPECT_TRUE(document->get_displayObject()->filters().empty());
}

// The dock line, the drop hilite and the drag frame as pixels over white.
TEST_F(QKWindowThemeTest, DockLineDragHiliteAndDragFrame) {
    const std::uint32_t hilite = static_cast<std::uint32_t>(theme_->get_hiliteColor()) & 0xFFFFFF;
    auto sprite = std::make_shared<aeris::Sprite>();
    // (10, 20) to (110, 24): the rounded rectangle (7, 17, 106, 10).
    theme->drawDockLine(sprite, 10, 20, 110, 24);
    // The line is drawn 3 larger on each side: 100 + 6 = 106 wide and 4 + 6 = 10 high from (7,
    // 17). It covers x 7 to 112 and y 17 to 26, so the probes take the first and last covered
    // pixel and the pixel just beyond. They stay on the middle of the sides, because the corners
    // are rounded.
    auto shot = std::make_shared<aeris::BitmapData>(130, 40, false, 0xFFFFFFFF);
    shot->draw(sprite);
    for (auto [x, y] : {std::pair{60, 17}, std::pair{60, 26}, std::pair{7, 22}, std::pair{112, 22}})
        EXPECT_TRUE(near(shot->getPixel(x, y), blend(hilite, 0.8, 0xFFFFFF)))
            << x << "," << y << std::hex << shot->getPixel(x, y);
    for (auto [x, y] : {std::pair{60, 16}, std::pair{60, 27}, std::pair{6, 22}, std::pair{113, 22}})
        EXPECT_EQ(shot->getPixel(x, y), 0xFFFFFFu) << x << "," << y;

    // The drop hilite: (10, 20, 100, 50) outlined 3 outside, 3 wide, no fill; the old
    // drawing is gone.
    theme->drawDragHilite(sprite, aeris::Rectangle(10, 20, 100, 50));
    // The outline runs along the rectangle (7, 17) to (113, 73). Being 3 wide, it reaches 1.5 to
    // either side: the left edge covers x 5.5 to 8.5, so pixel 7 is fully inside it and gives the
    // unmixed colour.
    shot = std::make_shared<aeris::BitmapData>(130, 90, false, 0xFFFFFFFF);
    shot->draw(sprite);
    for (auto [x, y] : {std::pair{7, 40}, std::pair{113, 40}, std::pair{60, 17}, std::pair{60, 73}})
        EXPECT_TRUE(near(shot->getPixel(x, y), blend(hilite, 0.8, 0xFFFFFF))) << x << "," << y;
    // The point (60, 22) was covered by the dock line drawn before, so white there shows that the
    // sprite was cleared first. The other two points lie inside the outline and outside it.
    for (auto [x, y] : {std::pair{60, 40}, std::pair{60, 22}, std::pair{3, 40}})
        EXPECT_EQ(shot->getPixel(x, y), 0xFFFFFFu) << x << "," << y;

    // The frame of a drag image: the rectangle itself in black at 0.2.
    theme->drawDragFrame(sprite, aeris::Rectangle(10, 20, 100, 50));
    shot = std::make_shared<aeris::BitmapData>(130, 90, false, 0xFFFFFFFF);
    shot->draw(sprite);
    EXPECT_EQ(shot->getPixel(7, 40), 0xFFFFFFu);
    EXPECT_EQ(shot->getPixel(60, 40), 0xFFFFFFu);
    // Black at 0.2 over white gives about 204, and a line that covers just half of the pixel about
    // 230. The limit of 240 accepts both, so the check does not depend on how the edge falls on
    // the pixel grid.
    EXPECT_LT(shot->getPixel(10, 40) & 0xFF, 0xF0u);
}

TEST_F(QKWindowThemeTest, TabWidthsRegionsAndLayout) {
    auto ws = workspace(true);
    auto document = window("document");
    Value tab = tabRecord(document, 100, 0, 120, 20);
    theme->createWindowTab(tab);
    auto clip = recordClip(tab);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->parent(), ws->get_tabLayer());
    // The field is much wider than a tab at this point, so a long title is measured in full and
    // not cut to the width of an earlier layout.
    EXPECT_EQ(field(clip, "hilite.title")->width(), 400) << "the whole title measures";
    // A title 60 to 61 wide: 80 inactive, 95 active and closable, 20 more with an icon.
    const std::string title = textOfWidth(*field(clip, "hilite.title"), 60, 61);
    ASSERT_FALSE(title.empty()) << "no title 60 wide in this font";
    document->set_title(title);
    // The widths add up from the title: 60 + 20 = 80, 15 more for the close box and 20 more for an
    // icon, which makes 115 with both. The close box needs room only on a tab that is both active
    // and closable, which is why the second and third rows differ.
    const struct {
        bool active, canClose, icon;
        double width;
    } widths[] = {{false, true, false, 80},
                  {true, true, false, 95},
                  {true, false, false, 80},
                  {false, true, true, 100},
                  {true, true, true, 115}};
    for (const auto& c : widths) {
        document->set_active(c.active);
        document->set_canClose(c.canClose);
        document->set_windowImage(c.icon ? image(24, 24) : nullptr);
        EXPECT_EQ(theme->getTabWidth(tab), c.width) << c.active << c.canClose << c.icon;
    }

    // Regions of the tab (100, 0, 120, 20) and of the tab area (0, 0, 500, 300).
    for (auto [x, y, in] : {std::tuple{210.0, 10.0, true}, std::tuple{205.0, 10.0, false},
                            std::tuple{210.0, 0.0, false}, std::tuple{220.0, 10.0, false}}) {
        EXPECT_EQ(theme->pointInTabCloseRegion(tab, {x, y}), in) << x << "," << y;
    }
    for (auto [x, y, in] :
         {std::tuple{490.0, 15.0, true}, std::tuple{484.0, 15.0, false}, std::tuple{490.0, 8.0, false}}) {
        EXPECT_EQ(theme->pointInTabMenuRegion(0, 0, 500, 300, {x, y}), in) << x << "," << y;
    }
    // The offset lets the conversion show: the menu opens at the right end of the area, 8 down, so
    // (500, 8) in the workspace becomes (510, 38) on the stage. The tab checks that follow read
    // positions inside the tab's parent and are not affected by it.
    ws->get_displayObject()->setX(10);
    ws->get_displayObject()->setY(30);
    EXPECT_EQ(*theme->getGlobalTabMenuPos(0, 0, 500, 300, nullptr), aeris::Point(510, 38));

    // A closable tab 120 wide without icon: active title 105, inactive 120.
    document->set_windowImage(nullptr);
    document->set_active(true);
    document->set_canClose(true);
    document->set_visible(true);
    // The active pane gives 15 of its 120 to the close box, which leaves 105 for the title and
    // puts the box at 105. The inactive pane is laid out in the same refresh and keeps all 120,
    // though it is hidden.
    theme->refreshWindowTab(tab);
    EXPECT_TRUE(clip->visible());
    EXPECT_EQ(clip->x(), 100);
    EXPECT_TRUE(at(clip, "hilite")->visible());
    EXPECT_FALSE(at(clip, "disabled")->visible());
    EXPECT_EQ(at(clip, "hilite.closeBox")->x(), 105);
    EXPECT_EQ(field(clip, "hilite.title")->width(), 105);
    EXPECT_EQ(field(clip, "disabled.title")->width(), 120);
    EXPECT_NEAR(at(clip, "disabled.back")->width(), 120, 1e-9);

    // An icon of 24 by 24 in tabbed mode: 16 by 16 at (10, 2), alpha 1 active, 0.6 not.
    auto icon = image(24, 24);
    document->set_windowImage(icon);
    for (auto [active, alpha] : {std::pair{true, 1.0}, std::pair{false, 0.6}}) {
        document->set_active(active);
        theme->refreshWindowTab(tab);
        EXPECT_EQ(icon->get_width(), 16);
        EXPECT_EQ(icon->get_height(), 16);
        EXPECT_EQ(icon->get_x(), 10);
        EXPECT_EQ(icon->get_y(), 2);
        EXPECT_EQ(icon->get_alpha(), alpha) << active;
        // The title starts after the icon: 10 + 16 + 4 = 30. It is checked on the pane that shows,
        // since the icon has to sit beside the visible title in both states.
        EXPECT_EQ(field(clip, active ? "hilite.title" : "disabled.title")->x(), 30);
    }
    theme->deleteWindowTab(tab);
    EXPECT_TRUE(tab.get("themeData").isNull());
    EXPECT_EQ(ws->get_tabLayer()->numChildren(), 0);
}

// Tabbed mode needs the workspace's themeData, which only a "simple" workspace's frame
// makes: the pane makes it on any other.
TEST_F(QKWindowThemeTest, TheTabPaneOnAWorkspaceOfAnyStyle) {
    for (const char* style : {"normal", "plain", "simple"}) {
        SCOPED_TRACE(style);
        auto ws = workspace(true);
        // The frame depends on the style but is made in initGraphics, so after a change of style
        // the graphics are taken down and built again. Otherwise the workspace would keep what it
        // had under the old style.
        ws->set_style(style);
        ws->deleteGraphics();
        ws->initGraphics();
        theme->initWindowTabBackground();
        auto pane = ws->get_themeData().get("tabClip").asObject<aeris::MovieClip>();
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->parent(), ws->get_tabContentLayer());

        theme->refreshWindowTabBackground(0, 0, 500, 300, false);
        EXPECT_FALSE(at(pane, "paneBackground")->visible()) << "no tabbed window";
        EXPECT_FALSE(at(pane, "tabBackground")->visible());
        ws->addTabbed(window("document"));
        ws->addTabbed(window("document"));
        theme->refreshWindowTabBackground(0, 0, 500, 300, false);
        EXPECT_FALSE(at(pane, "menuButton")->visible());
        // The numbers follow from the area of 500 by 300 and the default metrics. The button sits
        // 14 in from the right. The pane begins below the tabs, at top offset 8 + tab height 20 =
        // 28, and takes the remaining 300 - 28 = 272.
        EXPECT_EQ(at(pane, "menuButton")->x(), 486);
        EXPECT_EQ(at(pane, "menuButton")->y(), 12);
        EXPECT_TRUE(at(pane, "paneBackground")->visible());
        EXPECT_EQ(at(pane, "paneBackground")->y(), 28);
        EXPECT_NEAR(at(pane, "paneBackground")->height(), 272, 1e-9);
        EXPECT_NEAR(at(pane, "paneBackground")->width(), 500, 1e-9);
        EXPECT_TRUE(at(pane, "tabBackground")->visible());
        EXPECT_NEAR(at(pane, "tabBackground")->width(), 500, 1e-9);
        theme->refreshWindowTabBackground(0, 0, 500, 300, true);
        EXPECT_TRUE(at(pane, "menuButton")->visible());
        // The pane goes before the workspace's graphics: its clip is reached through the
        // workspace's themeData, which has to be there still when the pane is taken off its layer.
        theme->deleteWindowTabBackground();
        EXPECT_FALSE(pane->parent());
        ws->deleteGraphics();
    }
}

TEST_F(QKWindowThemeTest, TipsFitTheirTextAndStayInTheWorkspace) {
    // Installed for its width alone: refreshToolTip keeps the tip within the workspace's 1024.
    workspace(false);
    auto sprite = std::make_shared<aeris::Sprite>();
    Value tip = tipRecord("", sprite);
    theme->initToolTip(tip);
    auto clip = recordClip(tip);
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->visible());
    EXPECT_EQ(clip->parent(), sprite);
    auto title = field(clip, "title");
    // Texts 145 and 350 wide: one line on a back of 162; wrapped at 200 on a back of 212.
    title->setWordWrap(false);
    // One wide line, so that the search measures the texts without a wrap. The refresh in the loop
    // sets width and wrapping again for the text it finds.
    title->setWidth(800);
    const std::string short145 = textOfWidth(*title, 145, 146);
    const std::string long350 = textOfWidth(*title, 350, 351);
    ASSERT_FALSE(short145.empty() || long350.empty()) << "no texts of the widths in this font";
    // The short text needs floor(145 + 5) = 150, and 6 on each side makes a back of 162. Placed at
    // 900 it would end at 1062, so it moves left to 1024 - 162 - 4 = 858, while at 800 it fits and
    // stays. The long text is held to 200, its back is 212, and it ends up at 1024 - 212 - 4 =
    // 808.
    const struct {
        std::string text;
        double back, titleWidth;
        bool wraps;
        double placedAt, endsAt;
    } cases[] = {
        {short145, 162, 150, false, 900, 858},
        {short145, 162, 150, false, 800, 800},
        {long350, 212, 200, true, 900, 808},
    };
    for (const auto& c : cases) {
        // The temporary Value refers to the same map as tip, so the new text reaches the record
        // that the theme reads below.
        Value(tip).set("text", c.text);
        sprite->setX(c.placedAt);
        theme->refreshToolTip(tip);
        title = field(clip, "title");
        EXPECT_NEAR(at(clip, "back")->width(), c.back, 1e-9) << c.text.size();
        EXPECT_EQ(title->width(), c.titleWidth);
        EXPECT_EQ(title->wordWrap(), c.wraps);
        EXPECT_EQ(title->x(), 6);
        EXPECT_EQ(sprite->x(), c.endsAt) << "placed at " << c.placedAt;
        EXPECT_NEAR(at(clip, "back")->height(), std::floor(title->textHeight() + 5), 1e-6);
    }
}

TEST_F(QKWindowThemeTest, TheTipFadesOver400msOnTheClock) {
    Value tip = fadingTip();
    auto clip = recordClip(tip);
    loop_.loop()->advance(100);
    // The fade is linear: 1 - 100 / 400 = 0.75. The tolerance allows for the clock's ticks not
    // falling exactly on 100 ms.
    EXPECT_NEAR(clip->alpha(), 0.75, 0.03);
    loop_.loop()->advance(290);
    EXPECT_TRUE(clip->visible()) << "visible until the fade ends";
    loop_.loop()->advance(10);
    EXPECT_FALSE(clip->visible());
    // Once hidden, the clip gets its full alpha back, so the next show does not start from a faded
    // clip. The cleared timerMsg marks that no fade is running.
    EXPECT_EQ(clip->alpha(), 1);
    EXPECT_TRUE(tip.get("themeData").get("timerMsg").isNull());

    // Shown during a fade: full at once and the fade stopped.
    theme->showToolTip(tip);
    theme->hideToolTip(tip);
    // This stops at 300 of 400 ms, with the tip nearly gone. The 400 ms after the show run past
    // the point where the old fade would have ended, so a timer left running would be seen hiding
    // the tip.
    loop_.loop()->advance(300);
    theme->showToolTip(tip);
    EXPECT_EQ(clip->alpha(), 1);
    loop_.loop()->advance(400);
    EXPECT_TRUE(clip->visible());
    EXPECT_EQ(clip->alpha(), 1);
}

// A second hide replaces the running fade; the first one's end would hide the tip a
// show brought back.
TEST_F(QKWindowThemeTest, ASecondHideReplacesTheFade) {
    Value tip = fadingTip();
    auto clip = recordClip(tip);
    loop_.loop()->advance(300);
    theme->hideToolTip(tip);
    loop_.loop()->advance(200);
    EXPECT_TRUE(clip->visible()) << "the first fade would have ended";
    // The second fade starts again from full alpha: after 200 of its 400 ms it is at 0.5. Had it
    // gone on from the 0.25 the first one had reached, the value would be far lower.
    EXPECT_NEAR(clip->alpha(), 0.5, 0.03);
    loop_.loop()->advance(200);
    EXPECT_FALSE(clip->visible());
}

// A fade tick after the tip's graphics went does nothing.
TEST_F(QKWindowThemeTest, ATickAfterDeleteToolTipDoesNothing) {
    Value tip = fadingTip();
    // Taken before the delete, because the record loses its themeData. The shared pointer keeps
    // the clip alive, so a late tick that still changed it would be noticed.
    auto clip = recordClip(tip);
    auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
    loop_.loop()->advance(100);
    theme->deleteToolTip(tip);
    EXPECT_TRUE(tip.get("themeData").isNull());
    EXPECT_EQ(sprite->numChildren(), 0);
    const double alpha = clip->alpha();
    loop_.loop()->advance(400);
    EXPECT_EQ(clip->alpha(), alpha);
    // Hiding the clip is the last act of a fade, so a clip that is still visible after 500 ms
    // shows that the fade did not run to its end.
    EXPECT_TRUE(clip->visible());
}

TEST_F(QKWindowThemeTest, AMissingClipOrChildNamesFamilyClipChildAndWindow) {
    // An artwork folder whose tool window lacks its inactive pane's size box and that has
    // no document window at all.
    lumora::test::TempDir art;
    std::string pane =
        "<g id=\"hilite\"><text id=\"title\">T</text><g id=\"background\"><rect width=\"9\" "
        "height=\"9\"/></g><g id=\"backgroundDock\"><rect width=\"9\" height=\"9\"/></g>"
        "<g id=\"closeButton\"><g id=\"hilite\"/><g id=\"over\"/><g id=\"selected\"/></g>"
        "<g id=\"sizeBox\"><rect width=\"9\" height=\"9\"/></g></g>";
    std::string inactive = pane;
    // Replaces the first "hilite" alone, which is the pane's own id. The close button's child of
    // the same name stays, since the theme looks for that face in the inactive pane too. The next
    // statement cuts out the size box, the one part meant to be missing.
    inactive.replace(inactive.find("hilite"), 6, "disabled");
    inactive.replace(inactive.find("<g id=\"sizeBox\">"),
                     std::string("<g id=\"sizeBox\"><rect width=\"9\" height=\"9\"/></g>").size(), "");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the library reads the folder.
    std::ofstream(art.path() / "toolWindow.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><g>" << pane << inactive
        << "</g></svg>";
    const struct {
        std::shared_ptr<NEBWindow> w;
        const char* clip;
        const char* child;  // null: the clip is missing
    } cases[] = {{window("tool"), "toolWindow", "disabled.sizeBox"}, {window("document"), "documentWindow", nullptr}};
    // Made while the full artwork is still in place, because a workspace built outside a resource
    // draws a frame at once and would need a clip this folder may lack.
    auto ws = workspace(true);
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(art.path()));
    for (const auto& c : cases) {
        const auto& w = c.w;
        const std::string type = w->get_type();
        try {
            w->initGraphics();
            ADD_FAILURE() << "no error for " << type;
        } catch (const aeris::TypeError& error) {
            const std::string what = error.what();
            EXPECT_EQ(error.errorID(), aeris::errorIds::NULL_REFERENCE);
            // The message has to name the theme, the clip, the missing child and the window's id,
            // "layers", so that a broken drawing can be found from the error alone. Where the clip
            // itself is missing, its name simply stands in for the child's.
            for (const char* named : {"QKWindowTheme", c.clip, "layers", c.child ? c.child : c.clip})
                EXPECT_NE(what.find(named), std::string::npos) << named << " in " << what;
        }
        // The tool window fails late, after its clip was found, and must still end up as it was
        // before: no themeData and nothing in the container. A half-made frame would otherwise be
        // taken for a finished one by the next refresh.
        EXPECT_TRUE(w->get_themeData().isNull()) << type;
        EXPECT_EQ(w->get_drawContainer()->numChildren(), 0);
    }
    auto sprite = std::make_shared<aeris::Sprite>();
    Value tip = tipRecord("x", sprite);
    EXPECT_THROW(theme->initToolTip(tip), aeris::TypeError);
    EXPECT_TRUE(tip.get("themeData").isNull());
    EXPECT_EQ(sprite->numChildren(), 0);
    // This does not throw although the folder has no workspace artwork: a "normal" workspace has
    // no frame. It leaves themeData null, so the check at the end shows that the pane's clip is
    // looked up before the pane makes themeData, or that it is taken back on failure.
    ws->initGraphics();
    EXPECT_THROW(theme->initWindowTabBackground(), aeris::TypeError);
    EXPECT_TRUE(ws->get_themeData().isNull()) << "no half-made themeData on the workspace";
}

}  // namespace
}  // namespace ui::test
