// The console's "copy" on a real X server (Xvfb): another client, xclip, reads what the
// user copied from the console.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "ConsoleTestSupport.h"
#include "aeris/window/Window.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace neb::test {
namespace {

using lumora::test::findProgram;

// Runs xclip with stdout to a file, pumping the window's events (the clipboard owner
// answers from the pump) for a bounded number of turns.
bool readClipboardWithXclip(aeris::Window& window, const std::string& xclip, const std::string& out) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {xclip, "-o", "-selection", "clipboard"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, xclip.c_str(), &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    if (!spawned) return false;
    int status = 0;
    for (int turn = 0; turn < 200000; ++turn) {
        window.pumpEvents();
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

class ConsoleScreenTest : public ConsoleWorld {};

TEST_F(ConsoleScreenTest, CopiedTextReachesOtherClients) {
    const auto xvfb = findProgram("Xvfb");
    const auto xclip = findProgram("xclip");
    if (!xvfb || !xclip) GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/setup installs them)";
    lumora::test::VirtualScreen screen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);
    lumora::test::TempDir dir;
    aeris::WindowOptions options;
    options.title = "lumora-console-copy-test";
    options.softwareRenderer = true;
    auto window = aeris::Window::open(aeris::Stage::create(64, 64), options);
    ASSERT_FALSE(window->isHeadless());

    startConsole();
    console->setText("first line\rsecond caf\xC3\xA9 line\rthird");
    console->setSelection(6, 22);
    ASSERT_TRUE(console->takeMessage(std::make_shared<NEBControlMessage>("copy", nullptr, false)));
    ASSERT_TRUE(readClipboardWithXclip(*window, *xclip, (dir / "pasted").string()));
    EXPECT_EQ(dir.read("pasted"), "line\nsecond caf\xC3\xA9") << "line feeds for the other programs";
    window->close();
}

}  // namespace
}  // namespace neb::test
