// A shown alert and the text prompt on a private X server, driven from outside with
// xdotool: keys and clicks reach them through the window system like a user's.

#include <cstdio>

#include "CompositeTestSupport.h"
#include "aeris/window/Window.h"
#include "neb/composite/NEBAlert.h"
#include "neb/composite/NEBSmallEdit.h"
#include "neb/controls/NEBButton.h"
#include "support/VirtualScreen.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

// Used both as the window's title and as xdotool's search term. It goes into a shell command
// unquoted, so it must not contain spaces or shell characters.
constexpr const char* kScreenTitle = "lumora-dialogs-test";

// Collects everything the command prints, in pieces of up to 255 characters. If the pipe cannot be
// opened the result is empty, which the caller has to check.
std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    return text;
}

class ScreenDialogsTest : public CompositeWorld {
protected:
    // A skip or a fatal failure here keeps the test body from running, but TearDown() still runs.
    // The two program paths may be dereferenced only after the check below.
    void SetUp() override {
        xvfb = lumora::test::findProgram("Xvfb");
        xdotool = lumora::test::findProgram("xdotool");
        if (!xvfb || !xdotool) GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/setup installs them)";
        // The window system stays connected once a window was shown: one server for all.
        static lumora::test::VirtualScreen screen(*xvfb, "1280x1024x24");
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        display = screen.display();
        lumora::test::showOn(env, screen);
    }
    void TearDown() override {
        // The window is null when SetUp() skipped or failed, or when the test never reached
        // showWindow().
        if (window) window->close();
    }

    // Shows the stage in a window at the screen's origin with the keyboard focus.
    void showWindow() {
        // clickAt() passes stage coordinates to xdotool as window pixels, so the two must keep the
        // same scale. A fixed size and no high DPI keep them equal.
        aeris::WindowOptions options;
        options.title = kScreenTitle;
        options.softwareRenderer = true;
        options.resizable = false;
        options.highDpi = false;
        window = aeris::Window::open(stage, options);
        ASSERT_FALSE(window->isHeadless());
        // Events are handled and a frame drawn first, so that the window is there for xdotool to
        // find by its title.
        window->pumpEvents();
        window->renderNow();
        const std::string id = commandOutput("DISPLAY=" + display + " " + *xdotool + " search --name " + kScreenTitle);
        ASSERT_FALSE(id.empty());
        // std::stol reads the leading number and stops at the first other character. Output such
        // as "4194305" with a line break becomes plain "4194305"; the break would otherwise split
        // the commands built from it.
        windowId = std::to_string(std::stol(id));
        xdo("windowmove --sync " + windowId + " 0 0");
        xdo("windowfocus --sync " + windowId);
        // The condition is never true, so this runs all 50 turns and lets the events of the move
        // and the focus change come in.
        pumpUntil([] { return false; }, 50);
    }
    void xdo(const std::string& arguments) {
        // Only xdotool's normal output is discarded, so its error messages stay visible in the
        // test log. ASSERT macros need a function that returns void and leave only that function.
        ASSERT_EQ(std::system(("DISPLAY=" + display + " " + *xdotool + " " + arguments + " >/dev/null").c_str()), 0)
            << arguments;
    }
    // The window's events until the condition holds (the events arrive over the X connection).
    template <class F>
    void pumpUntil(const F& done, int turns = 2000) {
        // Running out of turns is not reported here. The expectation after the call fails instead,
        // and shows the state that was reached.
        for (int turn = 0; turn < turns && !done(); ++turn) window->pumpEvents();
    }
    void clickAt(const NEBViewPtr& view) {
        const aeris::Point p =
            view->get_displayObject()->localToGlobal({view->get_width() / 2, view->get_height() / 2});
        xdo("mousemove --window " + windowId + " " + std::to_string(int(p.x)) + " " + std::to_string(int(p.y)) +
            " click 1");
    }

    std::optional<std::string> xvfb, xdotool;
    std::string display;
    std::string windowId;
    lumora::test::EnvGuard env;
    std::shared_ptr<aeris::Window> window;
};

TEST_F(ScreenDialogsTest, KeysAndClicksOfTheUserAnswerAnAlertAndThePrompt) {
    startWindows("");
    showWindow();
    NEBAlert::warning(recorder, "save", "Save changes?", "They are lost otherwise.", "Don't Save");
    window->renderNow();
    // The shortcut stands for the third button, "Don't Save", and its answer is responseOther.
    xdo("key ctrl+d");
    pumpUntil([this] { return !answers().empty(); });
    EXPECT_THAT(answers(), ElementsAre("answer save responseOther"));

    inputLog().clear();
    NEBAlert::error(recorder, "failed", "Could not save");
    window->renderNow();
    xdo("key Escape");  // no Cancel shown: nothing
    // There is no event to wait for when nothing should happen, so a fixed 200 turns give a wrong
    // answer the time to arrive.
    pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(answers().empty());
    clickAt(inWorkspace<NEBButton>("alertOk"));
    pumpUntil([this] { return !answers().empty(); });
    EXPECT_THAT(answers(), ElementsAre("answer failed responseOk"));

    inputLog().clear();
    // Names the values that the recorder adds to its answer line, here as "resultString=Photos".
    recorder->keys = {"resultString"};
    NEBSmallEdit::runSmallEdit(recorder, "name", "New folder", "Name:", "", "Create", "Cancel");
    window->renderNow();
    clickAt(inWorkspace<NEBView>("textField"));
    // Typing has to wait for the focus, since the click comes in asynchronously and earlier keys
    // would miss the field.
    pumpUntil([this] { return inWorkspace<NEBTextField>("textField")->get_hasFocus(); });
    xdo("type --delay 20 Photos");
    // Return is sent only when the last letter has arrived, so the answer cannot hold a shortened
    // text.
    pumpUntil([this] { return inWorkspace<NEBTextField>("textField")->get_text() == "Photos"; });
    xdo("key Return");
    pumpUntil([this] { return !answers().empty(); });
    EXPECT_THAT(answers(), ElementsAre("answer name responseOk resultString=Photos"));
}

}  // namespace
}  // namespace neb::test
