// The console's "copy" on a real X server (Xvfb): another client, xclip, reads what the
// user copied from the console.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ConsoleTestSupport.h"
#include "aeris/window/Window.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace neb::test {
namespace {

using lumora::test::findProgram;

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
    // xclip waits for the selection owner, which answers from the window's event pump.
    ASSERT_TRUE(lumora::test::runPumping({*xclip, "-o", "-selection", "clipboard"}, "/dev/null",
                                         (dir / "pasted").string(), [&] { window->pumpEvents(); }));
    EXPECT_EQ(dir.read("pasted"), "line\nsecond caf\xC3\xA9") << "line feeds for the other programs";
    window->close();
}

}  // namespace
}  // namespace neb::test
