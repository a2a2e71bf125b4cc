// Windows: the content view, window attributes, activation and focus, and the open,
// close and window-menu commands.

#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/NEBWindowTheme.h"
#include "neb/core/NEBMenuItemInterface.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWindowMenuInterface.h"

namespace neb {
namespace {

using test::ViewWorld;

// Frames every window with a 24 unit title bar.
class TitleBarTheme : public NEBWindowTheme {
public:
    // The bar takes its height from the window's own, so a window of 200x124 leaves 0,24 200x100
    // for the content.
    std::optional<aeris::Rectangle> getContentRect(const WindowPtr& window) override {
        return aeris::Rectangle(0, 24, window->get_width(), window->get_height() - 24);
    }
    // Showing takes effect at once, without an animation, so a test can read the visibility right
    // after a command.
    void showWindow(const WindowPtr& window, bool show) override { window->set_visible(show); }
};

// Stands in for a menu item and keeps the last check mark it was given, which is how a window
// answers the window-menu question.
class MenuItem : public NEBObject, public NEBMenuItemInterface {
public:
    void set_checked(bool value) override { checked = value; }
    bool checked = false;
};

// Logs what the windows report to the window menu. Additions and renames share one list, and the
// "renamed " prefix tells them apart, so one comparison shows both the calls and their order.
class WindowMenu : public NEBWindowMenuInterface {
public:
    void addWindow(const std::shared_ptr<NEBWindow>&, const std::string& title) override { titles.push_back(title); }
    void changeWindowTitle(const std::shared_ptr<NEBWindow>&, const std::string& title) override {
        titles.push_back("renamed " + title);
    }
    void updateWindowMenu() override {}
    std::vector<std::string> titles;
};

// A view that remembers the focus calls it got.
class FocusView : public NEBView {
public:
    FocusView() { iCanHaveFocus = true; }
    // The base class runs first so that get_hasFocus stays correct; the log then also shows
    // repeated calls, which the final state alone would hide.
    void changeFocus(bool focus) override {
        NEBView::changeFocus(focus);
        calls.push_back(focus);
    }
    std::vector<bool> calls;
};

// Adds the focusView element and the title bar theme to the view fixture. Tests that expect
// content to start at y 24 depend on this theme.
class WindowTest : public ViewWorld {
protected:
    WindowTest() {
        // The fixture is constructed anew for every test, while a static local is initialized once
        // per process, so the class is registered a single time.
        static const bool registered = [] {
            NEBClasses::addClass("focusView", NEBClass::define<FocusView, NEBView>("neb::test::FocusView"), "view");
            return true;
        }();
        (void)registered;
        NEBObject::create<TitleBarTheme>();
    }

    // Sends a command to the window as a control message and returns its answer. With test set to
    // true the window is asked whether the command is available; with false the command is carried
    // out.
    bool command(const std::shared_ptr<NEBWindow>& window, const char* selector, bool test,
                 const NEBObjectPtr& sender = nullptr) {
        return window->takeMessage(std::make_shared<NEBControlMessage>(selector, sender, test));
    }
};

TEST_F(WindowTest, DeclaredChildrenLiveInTheContentView) {
    // The height of 124 is the theme's 24 unit bar plus the 100 units expected for the content
    // view.
    auto window =
        build<NEBWindow>("<window width='200' height='124'><view id='a'/><view id='b'/><view id='c'/></window>");
    ASSERT_EQ(window->get_subviews().size(), 1u);
    auto content = window->get_contentView();
    ASSERT_EQ(content, window->get_subviews()[0]);
    std::string ids;
    for (const auto& v : content->get_subviews()) ids += v->get_id();
    EXPECT_EQ(ids, "abc");
    // The content view takes over the three declared children, so the window's own element is left
    // with a single view child instead of a, b and c.
    ASSERT_EQ(window->get_xml().elements().length(), 1u);
    EXPECT_EQ(window->get_xml().elements()[0].localName(), "view");
    // The content view sits in the theme's rectangle, clips and stretches.
    EXPECT_EQ(content->get_y(), 24);
    EXPECT_EQ(content->get_height(), 100);
    EXPECT_TRUE(content->get_hasMask());
    EXPECT_FALSE(content->get_acceptsMouse());
    EXPECT_EQ(content->get_sizeBehaveX(), "scale");
    EXPECT_TRUE(window->get_isWindow());
}

TEST_F(WindowTest, AttributesFollowTheTypeDefaults) {
    auto menu = std::make_shared<WindowMenu>();
    // The menu has to be in place before the windows are built, since a tool window adds itself
    // while it is being set up.
    NEBWindowMenuInterface::set_instance(menu);
    struct Case {
        const char* markup;
        int layer;
        bool inMenu;
        bool canMove;
        double minWidth;
        bool initiallyVisible;
    };
    // Each row changes one thing against the type's defaults. A tool window starts in layer 3 and
    // in the window menu, and its attributes can override both. A dialog stays unmovable even with
    // canMove='yes'. When initVisible and visible disagree, initVisible decides; without it,
    // visible is used.
    const Case cases[] = {
        {"<window type='tool' title='Tools'/>", 3, true, true, 100, true},
        {"<window type='tool' layer='2' addToWindowMenu='false'/>", 2, false, true, 100, true},
        {"<window type='dialog' canMove='yes'/>", 1, false, false, 100, true},
        {"<window minWidth='40'/>", 1, false, true, 40, true},
        {"<window initVisible='false' visible='true'/>", 1, false, true, 100, false},
        {"<window visible='false'/>", 1, false, true, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        auto window = build<NEBWindow>(c.markup);
        EXPECT_EQ(window->get_layer(), c.layer);
        EXPECT_EQ(window->get_inWindowMenu(), c.inMenu);
        EXPECT_EQ(window->get_canMove(), c.canMove);
        EXPECT_EQ(window->get_minWidth(), c.minWidth);
        EXPECT_EQ(window->get_defMinWidth(), c.minWidth);
        EXPECT_EQ(window->get_minHeight(), 100);
        EXPECT_EQ(window->get_visible(), c.initiallyVisible);
    }
    // Of the six windows one reports itself: the second tool window opts out, and the others are
    // not tool windows.
    EXPECT_EQ(menu->titles, (std::vector<std::string>{"Tools"}));
}

TEST_F(WindowTest, OnlyToolWindowsKeepTheirHiliteWhenInactive) {
    // Each window is activated first, because a hilite can only be seen to stay or go after it has
    // been switched on.
    for (auto [type, hilitedAfter] : {std::pair{"tool", true}, {"document", false}, {"dialog", false}}) {
        auto window = build<NEBWindow>(std::string("<window type='") + type + "'/>");
        window->activate(true);
        window->activate(false);
        EXPECT_EQ(window->get_hilited(), hilitedAfter) << type;
        EXPECT_FALSE(window->get_active());
    }
}

TEST_F(WindowTest, FocusMovesBetweenViewsAndFollowsActivation) {
    auto window = build<NEBWindow>("<window><focusView id='a'/><focusView id='b'/></window>");
    auto a = find<FocusView>(window, "a");
    auto b = find<FocusView>(window, "b");
    window->setFocusView(a);
    // Setting the same focus view again must not send a second focus call, so the log still holds
    // a single true.
    window->setFocusView(a);
    EXPECT_EQ(a->calls, (std::vector<bool>{true}));
    window->setFocusView(b);
    EXPECT_EQ(a->calls, (std::vector<bool>{true, false}));
    // Deactivating takes the focus from b, but the window remembers b as its focus view and hands
    // the focus back on the next activation.
    window->activate(false);
    EXPECT_FALSE(b->get_hasFocus());
    window->activate(true);
    EXPECT_TRUE(b->get_hasFocus());
    window->setFocusView(nullptr);
    EXPECT_FALSE(window->get_focusView());
    EXPECT_FALSE(b->get_hasFocus());
}

TEST_F(WindowTest, ResizingKeepsRoomForTheContent) {
    auto window = build<NEBWindow>("<window width='200' height='200'><view width='80' height='20'/></window>");
    auto content = window->get_contentView();
    content->set_minWidth(80);
    content->set_minHeight(10);
    // The content cannot go below 80 wide, so the window widens from the requested 50 to 80. The
    // height stays at 50, because the 26 units left under the bar exceed the content's minimum of
    // 10. The window's own default minimum of 100 is not applied by resizeView.
    window->resizeView(50, 50);
    EXPECT_EQ(content->get_width(), 80);
    EXPECT_EQ(window->get_width(), 80);
    EXPECT_EQ(window->get_height(), 50);
}

// Puts a visible document window and a hidden tool window into a full application, so that the
// commands can be checked against both types and both states.
class WindowCommandTest : public WindowTest {
protected:
    WindowCommandTest() {
        application_ = buildApplication(
            "<workspace width='800' height='600'/>"
            "<window id='doc' type='document' title='Doc'/>"
            "<window id='tool' type='tool' title='Tool' visible='false'/>");
        workspace_ = workspaceOf(application_);
        doc_ = find<NEBWindow>(workspace_, "doc");
        tool_ = find<NEBWindow>(workspace_, "tool");
    }
    std::shared_ptr<NEBApplication> application_;
    std::shared_ptr<NEBWorkspace> workspace_;
    std::shared_ptr<NEBWindow> doc_;
    std::shared_ptr<NEBWindow> tool_;
};

TEST_F(WindowCommandTest, OpenAndCloseAnswerByTypeAndVisibility) {
    struct Case {
        const char* window;
        const char* selector;
        bool test;
        bool answer;
        bool visibleAfter;
    };
    // The rows run in order on the same two windows, and each relies on the state left by those
    // before it. The first four are tests and change nothing; the next two really open the tool
    // window and close the document, which the last row needs to find hidden. Reordering them
    // changes the expected answers.
    const Case cases[] = {
        {"doc", "close", true, true, true},     // available, nothing closed
        {"tool", "close", true, false, false},  // tool windows do not close by command
        {"doc", "open", true, false, true},     // already visible
        {"tool", "open", true, true, false},    // a test opens nothing
        {"tool", "open", false, true, true},   {"doc", "close", false, true, false},
        {"doc", "close", true, false, false},  // hidden windows do not close
    };
    for (const Case& c : cases) {
        auto window = std::string(c.window) == "doc" ? doc_ : tool_;
        EXPECT_EQ(command(window, c.selector, c.test), c.answer) << c.window << " " << c.selector << " " << c.test;
        EXPECT_EQ(window->get_visible(), c.visibleAfter) << c.window << " " << c.selector << " " << c.test;
    }
}

TEST_F(WindowCommandTest, TheWindowMenuCommandChecksAndShows) {
    auto item = NEBObject::create<MenuItem>();
    // The mark starts out set, so the false seen after the question proves that the window cleared
    // it and did not just leave it alone.
    item->checked = true;
    EXPECT_TRUE(command(tool_, NEBWindowMenuInterface::WINDOW_MENU_SELECTOR, true, item));
    EXPECT_FALSE(item->checked);
    EXPECT_TRUE(command(tool_, NEBWindowMenuInterface::WINDOW_MENU_SELECTOR, false, item));
    EXPECT_TRUE(tool_->get_visible());

    // The mark stands for the active window, so the document has to be activated before it can
    // answer with a set mark.
    workspace_->activateWindow(doc_);
    EXPECT_TRUE(command(doc_, NEBWindowMenuInterface::WINDOW_MENU_SELECTOR, true, item));
    EXPECT_TRUE(item->checked);
    // Without a menu item as sender the question has nobody to answer to.
    EXPECT_THROW(command(doc_, NEBWindowMenuInterface::WINDOW_MENU_SELECTOR, true), aeris::TypeError);
}

TEST_F(WindowCommandTest, TitleChangesReachTheWindowMenu) {
    // This menu is installed after the fixture has built its windows, so their additions are not
    // in the log and the rename is its only entry.
    auto menu = std::make_shared<WindowMenu>();
    NEBWindowMenuInterface::set_instance(menu);
    doc_->setWindowTitle("Renamed");
    EXPECT_EQ(doc_->get_title(), "Renamed");
    EXPECT_EQ(menu->titles, (std::vector<std::string>{"renamed Renamed"}));
}

TEST_F(WindowCommandTest, TabbedDocumentWindowsGiveTheirWholeAreaToTheContent) {
    workspace_->set_tabbedWindows(true);
    // In tabbed mode the document gives up its own title bar, and its content starts at 0 with the
    // full height. Passing true still asks for the theme's rectangle, with the bar at 24. Tool
    // windows are not tabbed and keep their bar.
    const aeris::Rectangle whole = doc_->getContentViewRect();
    EXPECT_EQ(whole.y, 0);
    EXPECT_EQ(whole.height, doc_->get_height());
    EXPECT_EQ(doc_->getContentViewRect(true).y, 24);
    EXPECT_EQ(tool_->getContentViewRect().y, 24);
}

}  // namespace
}  // namespace neb
