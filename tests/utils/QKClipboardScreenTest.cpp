// The general clipboard's text on a real X server (Xvfb), read and written by xclip, a
// client of the X clipboard of its own.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "aeris/window/Window.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "utils/QKClipboard.h"

namespace {

using lumora::test::findProgram;

// Runs a program while the window answers the server (xclip waits for the selection
// owner, which answers from the event pump).
bool runPumping(aeris::Window& window, const std::vector<std::string>& args, const std::string& in,
                const std::string& out) {
    return lumora::test::runPumping(args, in, out, [&] { window.pumpEvents(); });
}

using ::lumora::test::readWholeFile;

}  // namespace

TEST(QKClipboardScreen, TextReachesOtherClientsAndComesBack) {
    const auto xvfb = findProgram("Xvfb");
    const auto xclip = findProgram("xclip");
    if (!xvfb || !xclip) GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/setup installs them)";
    lumora::test::VirtualScreen screen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope state;
    lumora::test::TempDir dir;

    aeris::WindowOptions options;
    options.title = "lumora-clipboard-test";
    options.softwareRenderer = true;
    auto window = aeris::Window::open(aeris::Stage::create(64, 64), options);
    ASSERT_FALSE(window->isHeadless());
    auto clipboard = utils::QKClipboard::makeForOS("NEBOSLinux");

    clipboard->setText("copied in Lumora \xE2\x9C\x93");
    const auto empty = dir.write("empty", "");
    ASSERT_TRUE(
        runPumping(*window, {*xclip, "-o", "-selection", "clipboard"}, empty.string(), (dir / "pasted").string()));
    EXPECT_EQ(readWholeFile(dir / "pasted"), "copied in Lumora \xE2\x9C\x93");

    // xclip leaves a helper behind that takes the selection a moment later (and ends with
    // the server).
    const auto words = dir.write("words", "copied elsewhere");
    ASSERT_TRUE(
        runPumping(*window, {*xclip, "-i", "-selection", "clipboard"}, words.string(), (dir / "ignored").string()));
    std::optional<std::string> pasted;
    for (int turn = 0; turn < 2000 && pasted != "copied elsewhere"; ++turn) {
        window->pumpEvents();
        pasted = clipboard->getText();
    }
    EXPECT_EQ(pasted, "copied elsewhere");
    EXPECT_TRUE(clipboard->hasText());
    window->close();
}
