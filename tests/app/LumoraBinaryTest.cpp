// The lumora executable itself, with a temporary home: headless with --screenshot, and in
// its window on a private X server. Both show the workspace in the application's theme:
// the plain window's dark back and the placeholder's light text.

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StartupAnswers.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace {

using lumora::test::Picture;

constexpr std::uint32_t kWindowBack = 0x323232;

// Light pixels of the top bar's titles (the top fifth), down to the import bar: the counts.
std::pair<int, int> lightPixels(const Picture& shot) {
    int lightTop = 0;
    int lightBelow = 0;
    // Down to the import bar above the bottom bar (the last 80 of 480 units).
    const int importBar = std::min(400, shot.height * 400 / 480);
    for (int y = 0; y < std::min(importBar, shot.height); ++y)
        for (int x = 0; x < std::min(780, shot.width); ++x) {
            if ((shot.at(x, y) & 0xFF) <= 0x80) continue;
            (y < 88 ? lightTop : lightBelow) += 1;
        }
    return {lightTop, lightBelow};
}

// The probes: the back in two places far from the text, and light pixels of the
// placeholder's text in the top fifth, none in the middle down to the import bar (the project
// commands' bars lie at the bottom; the window may be larger than the stage and the interface
// zoomed, so the text is looked for, not placed).
void expectWorkspace(const Picture& shot, const std::string& what) {
    ASSERT_GE(shot.width, 780) << what;
    ASSERT_GE(shot.height, 440) << what;
    EXPECT_EQ(shot.at(20, 420), kWindowBack) << what;
    EXPECT_EQ(shot.at(760, 200), kWindowBack) << what;
    // The main window fills the whole stage, however large the window.
    // (Below and right of the bottom bar's last button, which keeps to the right edge.)
    EXPECT_EQ(shot.at(shot.width - 4, shot.height - 3), kWindowBack) << what << ": bottom right";
    const auto [lightTop, lightBelow] = lightPixels(shot);
    EXPECT_GT(lightTop, 20) << what << ": the placeholder's text";
    EXPECT_EQ(lightBelow, 0) << what;
}

class LumoraBinaryTest : public ::testing::Test {
protected:
    lumora::test::TempDir home_;
    lumora::test::EnvGuard env_;

    void SetUp() override {
        lumora::test::usePrivateHome(env_, home_.path().string());
        // A returning user: no start-up dialog covers the workspace.
        app::test::storeStartupAnswers(home_.path());
    }
};

TEST_F(LumoraBinaryTest, HeadlessScreenshotShowsTheWorkspace) {
    const auto shot = home_.path() / "start.png";
    ASSERT_TRUE(lumora::test::runAndWait({LUMORA_BINARY, "--screenshot", shot.string()}));
    auto picture = lumora::test::readPNG(shot.string());
    ASSERT_TRUE(picture);
    lumora::test::writePNG(*picture, lumora::test::artifactDir() / "lumora-start-headless.png");
    expectWorkspace(*picture, "headless");
}

// A damaged project given on the command line is refused with an alert, and the headless
// screenshot is taken once the refusal is up.
TEST_F(LumoraBinaryTest, HeadlessScreenshotShowsTheRefusalOfADamagedFile) {
    const auto damaged = home_.path() / "damaged.kldx";
    {
        std::ofstream out(damaged, std::ios::binary);
        out << std::string("PRVL\0\0\0\x10", 8) << "not a project at all, only its first tag";
    }
    const auto file = home_.path() / "refused.png";
    ASSERT_TRUE(lumora::test::runAndWait({LUMORA_BINARY, "--screenshot", file.string(), damaged.string()}));
    auto picture = lumora::test::readPNG(file.string());
    ASSERT_TRUE(picture);
    lumora::test::writePNG(*picture, lumora::test::artifactDir() / "lumora-refused-headless.png");
    const Picture& shot = *picture;
    ASSERT_GE(shot.width, 780);
    ASSERT_GE(shot.height, 440);
    // The alert stands in the middle of the projects screen, whose back shows around it;
    // its title and text are light pixels where the screen alone has none.
    EXPECT_EQ(shot.at(20, 100), kWindowBack);
    EXPECT_NE(shot.at(shot.width / 2, shot.height / 2), kWindowBack) << "the alert's back";
    int light = 0;
    for (int y = 88; y < 340; ++y)
        for (int x = 0; x < 780; ++x) light += (shot.at(x, y) & 0xFF) > 0x80 ? 1 : 0;
    EXPECT_GT(light, 200) << "the alert's title, text and button";
}

TEST_F(LumoraBinaryTest, TheWindowOnAnXServerShowsTheWorkspace) {
    auto xvfb = lumora::test::findProgram("Xvfb");
    auto xwd = lumora::test::findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    lumora::test::VirtualScreen screen(*xvfb, "1024x768x24");
    lumora::test::showOn(env_, screen);

    pid_t pid = 0;
    std::string binary = LUMORA_BINARY;
    char* argv[] = {binary.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ), 0);

    // The window comes at once; the workspace once start-up has run. Bounded by tries.
    const std::string dump = (home_.path() / "window.xwd").string();
    std::optional<Picture> shot;
    int relaunches = 0;
    for (int attempt = 0; attempt < 150; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!lumora::test::runAndWait(
                {*xwd, "-silent", "-display", screen.display(), "-name", "Lumora", "-out", dump})) {
            // On a loaded machine the window system has refused a start's first connection
            // ("x11 not available"), as in the first-start tests: a start that ended before
            // its window showed is made again (bounded).
            int status = 0;
            if (!shot && relaunches < 3 && waitpid(pid, &status, WNOHANG) == pid) {
                ++relaunches;
                ASSERT_EQ(posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ), 0);
            }
            continue;
        }
        std::string why;
        shot = lumora::test::readWindowDump(dump, why);
        // The bars' GPU canvases draw their first frames a little after the screen shows.
        if (shot && shot->width >= 780 && shot->at(20, 420) == kWindowBack && lightPixels(*shot).first > 20) break;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(shot) << "no window named Lumora";
    lumora::test::writePNG(*shot, lumora::test::artifactDir() / "lumora-start-window.png");
    expectWorkspace(*shot, "window");
}

// The program takes the hard limit of open files as its soft one at start (a share that a
// thousand clients download needs two for each): started under a soft limit of 1,024, its
// limits read from /proc show the hard one for both.
TEST_F(LumoraBinaryTest, TheProgramRaisesItsOpenFileLimitToTheHardOne) {
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlim_t hard = std::min<rlim_t>(own.rlim_max, 8192);
    if (hard <= 1024) GTEST_SKIP() << "the hard limit of open files is 1,024 or less";
    pid_t pid = 0;
    std::vector<std::string> args = {"prlimit", "--nofile=1024:" + std::to_string(hard), LUMORA_BINARY, "--headless"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&pid, "prlimit", nullptr, nullptr, argv.data(), environ), 0);
    // prlimit sets the limits and becomes the program: the line once the program runs.
    const std::string binary = std::filesystem::canonical(LUMORA_BINARY).string();
    const std::string wanted = std::to_string(hard) + " +" + std::to_string(hard) + " +files";
    std::string line;
    bool raised = false;
    for (int i = 0; i < 300 && !raised; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::error_code error;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string() != binary) continue;
        std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
        while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0) {}
        raised = std::regex_search(line, std::regex("Max open files +" + wanted));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(raised) << line;
}

}  // namespace
