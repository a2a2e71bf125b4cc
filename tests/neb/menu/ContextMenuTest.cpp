/*
 * Drives the context menu with right clicks and long touches on a stage and compares two records:
 * the messages the views received and the captions the popup shows. A click asks the views from
 * the innermost outwards; the one that accepts is set up and adds the entries, and choosing an
 * entry sends its selector to its delegate or, without one, along the responder chain. Each test
 * calls startContext before it uses window, and the shared inputLog is cleared between steps so
 * that a comparison covers one step. The last test sends the clicks through an X server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MenuTestSupport.h"
#include "aeris/display/ContextMenu.h"
#include "aeris/window/ContextMenuPopup.h"
#include "aeris/window/Window.h"
#include "neb/menu/NEBContextMenu.h"
#include "neb/view/NEBDialog.h"
#include "support/VirtualScreen.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Answers the context test as its "accepts" attribute says; on setup adds "Copy" (to
// itself), "Chained" (no delegate, refObject 42) and "Never" (its test answered false).
// Writes "<id> <selector> ..." for what it is sent.
class ContextView : public NEBView {
public:
    // The line is pushed only after the setup branch has added its entries. Adding "Never" calls
    // this method again at once, so the log holds "panel never test" before the setup line that
    // caused it.
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        const std::string& selector = message->get_selector();
        std::string line = iID + " " + selector;
        if (selector == NEBContextMenu::CONTEXTMENU_SETUP_SELECTOR) {
            // The point is local to the accepting view: a click at (70, 75) hits inner, but the
            // panel at (50, 50) reads (20, 25).
            line += " at " + pointText(NEBContextMenu::get_mousePoint());
            NEBContextMenu::addContextMenuItem("Copy", "copyLink", sharedAs<NEBObject>());
            NEBContextMenu::addContextMenuItem("Chained", "chained", nullptr, false, true, Value(42));
            NEBContextMenu::addContextMenuItem("Never", "never", sharedAs<NEBObject>(), true);
        } else if (!message->get_isTestMessage()) {
            // An entry added without a refObject logs "null" here, "Chained" logs 42.
            line += " refObject " + message->get_data().get("refObject").asString();
        }
        inputLog().push_back(line + (message->get_isTestMessage() ? " test" : ""));
        // The inner view has no accepts attribute, so it answers false and the question goes on to
        // the panel.
        if (selector == NEBContextMenu::CONTEXTMENU_TEST_SELECTOR) return iXML.attribute("accepts") == "true";
        return selector != "never";
    }
};

// In the document window: the panel (50, 50, 200 x 200) that accepts, holding "inner"
// (10, 10, 40 x 40) that does not.
class ContextMenuTest : public MenuWorld {
protected:
    ContextMenuTest() { defineTestClass<ContextView>("contextView", "neb::test::ContextView"); }

    // The markup in more becomes a sibling of the panel. The log is cleared last, so messages sent
    // while the world starts and the window opens never reach a test's expectations.
    void startContext(const std::string& more = "", aeris::WindowOptions options = headless()) {
        startMenus(R"(<contextView id="panel" x="50" y="50" width="200" height="200" accepts="true">
                        <contextView id="inner" x="10" y="10" width="40" height="40"/></contextView>)" +
                   more);
        window = aeris::Window::open(stage, options);
        inputLog().clear();
    }
    static aeris::WindowOptions headless() {
        aeris::WindowOptions options;
        options.headless = true;
        return options;
    }
    // The window is still null when a test is skipped before startContext.
    ~ContextMenuTest() override {
        if (window) window->close();
    }
    void rightClick(double x, double y) {
        stage->buttonDown(aeris::MouseButton::RIGHT, x, y);
        stage->buttonUp(aeris::MouseButton::RIGHT, x, y);
    }
    // A popup that was never made and one that is closed both give an empty list, so an empty
    // result means that no menu is on show.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        auto popup = window->contextMenuPopup();
        if (!popup || !popup->isOpen()) return out;
        for (std::size_t i = 0; i < popup->entryCount(); ++i) out.push_back(popup->entryCaption(i));
        return out;
    }
    // Needs an open popup, as it is used unchecked. The entry's bounds serve as stage coordinates,
    // and the click goes to their centre.
    void choose(std::size_t entry) {
        const aeris::Rectangle r = window->contextMenuPopup()->entryBounds(entry);
        stage->mouseDown(r.x + r.width / 2, r.y + r.height / 2);
        stage->mouseUp(r.x + r.width / 2, r.y + r.height / 2);
    }

    std::shared_ptr<aeris::Window> window;
};

TEST_F(ContextMenuTest, ARightClickAsksTheViewsOutwardsAndTheAcceptingOneFillsTheMenu) {
    startContext();
    ASSERT_TRUE(NEBContextMenu::get_instance()) << "the workspace's start makes it";
    // The inner view covers 60..100 on both axes of the stage, so it is asked first.
    rightClick(70, 75);  // over inner
    EXPECT_THAT(inputLog(), ElementsAre("inner NEBContextMenuTest test", "panel NEBContextMenuTest test",
                                        "panel never test", "panel NEBContextMenuSetup at (20,25)"));
    ASSERT_THAT(shown(), ElementsAre("Copy", "Chained", "Never"));
    // The right click moves the focus to the accepting view; the "Chained" entry below depends on
    // this, since its message starts there.
    EXPECT_EQ(object<NEBWindow>("doc")->get_focusView(), object<NEBView>("panel"));
    // An entry whose test answered false is still listed, but disabled.
    EXPECT_FALSE(NEBContextMenu::get_instance()->get_contextMenu()->customItems[2]->enabled);

    inputLog().clear();
    choose(0);
    EXPECT_THAT(inputLog(), ElementsAre("panel copyLink refObject null"));

    // Without a delegate the entry travels the responder chain, from the focus view.
    inputLog().clear();
    rightClick(70, 75);
    EXPECT_EQ(shown().size(), 3u) << "entries do not pile up";
    inputLog().clear();
    choose(1);
    EXPECT_THAT(inputLog(), ElementsAre("panel chained refObject 42"));
}

TEST_F(ContextMenuTest, NoAcceptingViewGivesNoEntriesAndAModalDialogShutsOutTheRest) {
    startContext(R"(<dialog id="dlg" x="400" y="100" width="150" height="100" initVisible="false">
                      <contextView id="inDialog" x="0" y="0" width="150" height="100" accepts="true"/></dialog>)");
    // The panel ends at 250 on both axes and the dialog is not visible yet, so there is no
    // ContextView here to ask.
    rightClick(500, 350);  // the document window's empty content
    EXPECT_THAT(inputLog(), IsEmpty());
    EXPECT_THAT(shown(), IsEmpty());

    auto dialog = object<NEBDialog>("dlg");
    dialog->startModal();
    ASSERT_TRUE(workspace->get_isModal());
    // The same point opened the menu in the test above; now the panel lies outside the modal
    // dialog and is not even asked.
    rightClick(70, 75);
    EXPECT_THAT(inputLog(), IsEmpty());
    EXPECT_THAT(shown(), IsEmpty());
    // The dialog's present position is read instead of the 400, 100 of the markup, so the local
    // point is (20, 20) wherever the dialog stands.
    rightClick(dialog->get_x() + 20, dialog->get_y() + 20);
    EXPECT_THAT(inputLog(), ElementsAre("inDialog NEBContextMenuTest test", "inDialog never test",
                                        "inDialog NEBContextMenuSetup at (20,20)"));
}

TEST_F(ContextMenuTest, ALongTouchOpensTheMenuAMovingOrShortOneDoesNot) {
    // The touch starts at x 70: a move of 6 to 76 still counts as held still, a move of 20 to 90
    // does not. The last case lets go one millisecond before the limit.
    const struct {
        const char* name;
        double moveTo;
        double holdMs;
        bool opens;
    } cases[] = {
        {"held still", 70, NEBContextMenu::LONG_TOUCH_MS, true},
        {"held, within the slop", 76, NEBContextMenu::LONG_TOUCH_MS, true},
        {"moved away", 90, NEBContextMenu::LONG_TOUCH_MS, false},
        {"lifted early", 70, NEBContextMenu::LONG_TOUCH_MS - 1, false},
    };
    startContext();
    for (const auto& c : cases) {
        inputLog().clear();
        stage->touchBegin(1, 70, 75);
        stage->touchMove(1, c.moveTo, 75);
        loop_->advance(c.holdMs);
        // Sampled while the finger is still down, because the menu must open during the hold and
        // not on the lift.
        const bool opened = !shown().empty();
        stage->touchEnd(1, c.moveTo, 75);
        // A second full wait after the lift would let a timer that was left running fire.
        loop_->advance(NEBContextMenu::LONG_TOUCH_MS);
        EXPECT_EQ(opened, c.opens) << c.name;
        EXPECT_EQ(!shown().empty(), c.opens) << c.name << ": the touch's end does not open it later";
        // Closed by hand, or the next case would find this menu still on show.
        if (auto popup = window->contextMenuPopup()) popup->close();
    }
}

// The whole path from the window system: a right click sent by xdotool to a window on a
// private X server opens the menu that the panel fills, and a left click chooses.
TEST_F(ContextMenuTest, ARightClickFromTheWindowSystem) {
    auto xvfb = lumora::test::findProgram("Xvfb");
    auto xdotool = lumora::test::findProgram("xdotool");
    if (!xvfb || !xdotool) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs them)";
    // Static, so a repeated run in the same process uses the same server.
    static lumora::test::VirtualScreen screen(*xvfb, "1280x1024x24");
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    lumora::test::EnvGuard env;
    // The display must be set before startContext opens the window, which would otherwise go to
    // another screen or fail to open.
    lumora::test::showOn(env, screen);
    aeris::WindowOptions options;
    options.title = "lumora-context-menu-test";
    options.softwareRenderer = true;
    options.resizable = false;
    // Without scaling, a window pixel given to xdotool equals a stage unit, so 70 75 means the
    // same point as in the tests above.
    options.highDpi = false;
    startContext("", options);
    ASSERT_FALSE(window->isHeadless());
    window->pumpEvents();
    window->renderNow();

    std::string id;
    // The --sync option makes the search wait for a window with this title; only the first line of
    // its output is read.
    if (FILE* pipe = popen(
            ("DISPLAY=" + screen.display() + " " + *xdotool + " search --sync --name " + options.title + " 2>/dev/null")
                .c_str(),
            "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe)) id = line;
        pclose(pipe);
    }
    ASSERT_FALSE(id.empty()) << "xdotool does not see the window";
    // The round trip through a number drops the newline that fgets keeps, "123\n" becoming "123";
    // left in, it would cut the later shell commands in two.
    id = std::to_string(std::stol(id));
    // Gives the shell's exit status, 0 when xdotool succeeded.
    auto xdo = [&](const std::string& arguments) {
        return std::system(("DISPLAY=" + screen.display() + " " + *xdotool + " " + arguments + " >/dev/null").c_str());
    };
    // Events are on our connection once xdotool has sent them; a bounded number of turns.
    auto pumpUntil = [&](const std::function<bool()>& done) {
        // The condition is tried before each pump and once more at the end, so an event handled in
        // the last turn still counts.
        for (int turn = 0; turn < 20000 && !done(); ++turn) window->pumpEvents();
        return done();
    };
    ASSERT_EQ(xdo("mousemove --sync --window " + id + " 70 75"), 0);
    // X numbers the buttons 1 for left and 3 for right.
    ASSERT_EQ(xdo("click 3"), 0);
    ASSERT_TRUE(pumpUntil([&] { return !shown().empty(); })) << "no menu after the right click";
    EXPECT_THAT(shown(), ElementsAre("Copy", "Chained", "Never"));
    EXPECT_THAT(inputLog(), ElementsAre("inner NEBContextMenuTest test", "panel NEBContextMenuTest test",
                                        "panel never test", "panel NEBContextMenuSetup at (20,25)"));

    inputLog().clear();
    // The popup's bounds are in stage units and are cut to whole pixels for the command line.
    const aeris::Rectangle r = window->contextMenuPopup()->entryBounds(0);
    ASSERT_EQ(xdo("mousemove --sync --window " + id + " " + std::to_string(static_cast<int>(r.x + r.width / 2)) + " " +
                  std::to_string(static_cast<int>(r.y + r.height / 2))),
              0);
    ASSERT_EQ(xdo("click 1"), 0);
    EXPECT_TRUE(pumpUntil([&] { return !inputLog().empty(); }));
    EXPECT_THAT(inputLog(), ElementsAre("panel copyLink refObject null"));
}

}  // namespace
}  // namespace neb::test
