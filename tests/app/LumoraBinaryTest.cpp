// The lumora executable itself, with a temporary home: headless with --screenshot, and in
// its window on a private X server. Both show the workspace in the application's theme:
// the plain window's dark back and the placeholder's light text.

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GalleryProjects.h"
#include "StartupAnswers.h"
#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramOutput.h"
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

// A window server that drops the program's connections (as one resetting when its last
// client went does) and answers a moment later, on the same display: the program says it
// waits, tries again and its window shows, not "cannot open the window".
TEST_F(LumoraBinaryTest, AWindowServerThatDropsTheFirstConnectionIsTriedAgain) {
    auto xvfb = lumora::test::findProgram("Xvfb");
    auto xwd = lumora::test::findProgram("xwd");
    if (!xvfb || !xwd) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup installs them)";
    // A display number no server holds, far above those the servers of -displayfd take:
    // its abstract socket, the one a client tries first, held by the test.
    int listener = -1, number = 0;
    for (number = 700; number < 1000 && listener < 0; ++number) {
        if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0 ||
            access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0)
            continue;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 && listen(fd, 4) == 0) {
            listener = fd;
            break;
        }
        close(fd);
    }
    ASSERT_GE(listener, 0) << "no free display number";
    const std::string display = ":" + std::to_string(number);
    env_.set("DISPLAY", display.c_str());
    env_.set("WAYLAND_DISPLAY", nullptr);
    env_.set("LUMORA_HEADLESS", nullptr);
    env_.set("SDL_VIDEODRIVER", "x11");
    env_.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const std::filesystem::path said = home_.path() / "said.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    std::string binary = LUMORA_BINARY;
    char* argv[] = {binary.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The program's first connection taken and dropped, and every other for a second and a
    // half, the window's among them; then the real server on that display.
    const int first = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(first, 0);
    close(first);
    const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < busyUntil) {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, 50) > 0)
            if (const int next = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); next >= 0) close(next);
    }
    close(listener);
    std::vector<std::string> serverArgs = {*xvfb, display,       "-nolisten", "tcp",     "-screen",
                                           "0",   "1024x768x24", "-nocursor", "-noreset"};
    std::vector<char*> serverArgv;
    for (auto& a : serverArgs) serverArgv.push_back(a.data());
    serverArgv.push_back(nullptr);
    pid_t server = 0;
    ASSERT_EQ(posix_spawn(&server, serverArgs[0].c_str(), nullptr, nullptr, serverArgv.data(), environ), 0);
    const std::string dump = (home_.path() / "window.xwd").string();
    std::optional<Picture> shot;
    int status = 0;
    bool ended = false;
    for (int attempt = 0; attempt < 300 && !shot && !ended; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (lumora::test::runAndWait({*xwd, "-silent", "-display", display, "-name", "Lumora", "-out", dump})) {
            std::string why;
            shot = lumora::test::readWindowDump(dump, why);
        }
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    EXPECT_TRUE(shot) << "no window after the dropped connection: " << lumora::test::readWholeFile(said);
    EXPECT_FALSE(ended) << "the program ended: " << lumora::test::readWholeFile(said);
    EXPECT_NE(lumora::test::readWholeFile(said).find("trying again"), std::string::npos)
        << "the wait is not said: " << lumora::test::readWholeFile(said);
}

// A display that no window server holds is said as such, not waited for as a busy one: with
// nothing there at all, and with what a server killed outright leaves behind (its socket's
// file, which takes no connection, and its lock naming a process gone).
TEST_F(LumoraBinaryTest, ADisplayWithNoWindowServerIsSaidAtOnce) {
    pid_t gone = 0;
    {
        char truth[] = "true";
        char* argv[] = {truth, nullptr};
        ASSERT_EQ(posix_spawnp(&gone, "true", nullptr, nullptr, argv, environ), 0);
        waitpid(gone, nullptr, 0);
    }
    const auto free = [] {
        for (int number = 700; number < 1000; ++number) {
            const std::string n = std::to_string(number);
            if (access(("/tmp/.X" + n + "-lock").c_str(), F_OK) != 0 &&
                access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) != 0)
                return number;
        }
        return -1;
    };
    // The forms a local display's name takes: a screen of it named, the local host named.
    const struct {
        const char* name;
        bool leftBehind;
        const char* host;
        const char* screen;
    } cases[] = {{"nothing there", false, "", ""},
                 {"a killed server's socket and lock", true, "", ""},
                 {"nothing there, a screen of it named", false, "", ".0"},
                 {"a killed server's socket and lock, the local host named", true, "unix", ".1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int number = free();
        ASSERT_GE(number, 0) << "no free display number";
        const std::string n = std::to_string(number), socketFile = "/tmp/.X11-unix/X" + n,
                          lockFile = "/tmp/.X" + n + "-lock";
        if (c.leftBehind) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, socketFile.data(), socketFile.size());
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
            close(fd);
            std::ofstream(lockFile) << std::string(10 - std::to_string(gone).size(), ' ') << gone << "\n";
        }
        const std::string display = c.host + (":" + n) + c.screen;
        env_.set("DISPLAY", display.c_str());
        env_.set("WAYLAND_DISPLAY", nullptr);
        env_.set("LUMORA_HEADLESS", nullptr);
        env_.set("SDL_VIDEODRIVER", "x11");
        env_.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        const auto said = lumora::test::runProgram({LUMORA_BINARY}, true);
        std::filesystem::remove(socketFile);
        std::filesystem::remove(lockFile);
        EXPECT_NE(said.status, 0) << said.out;
        EXPECT_NE(said.out.find("no window server runs at " + display), std::string::npos) << said.out;
        EXPECT_EQ(said.out.find("trying again"), std::string::npos) << "waited for a server not there: " << said.out;
    }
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

namespace {

// The program run from `folder` with `env` over the test's own, as an ordinary user when
// the test runs as root (whose writes no permission stops); its exit status and its
// terminal's words (output and errors).
struct ProgramRun {
    int status = -1;
    std::string said;
};
ProgramRun runFrom(const std::filesystem::path& folder, std::vector<std::string> args,
                   const std::vector<std::string>& env) {
    args.insert(args.begin(), LUMORA_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = env;
    for (char** e = environ; *e; ++e) entries.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    const bool root = ::geteuid() == 0;
    if (root) lumora::test::openFoldersAbove(LUMORA_BINARY);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        if (::chdir(folder.c_str()) != 0) ::_exit(97);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(98);
    }
    ::close(out[1]);
    ProgramRun run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.said.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A folder the ordinary user of runFrom owns with all it holds (and every folder above it
// it may pass).
void handOver(const std::filesystem::path& folder) {
    if (::geteuid() == 0) lumora::test::handOverToUser(folder);
}

constexpr std::uint32_t kDocument = 0xC03020;

// The screenshot shows a document of that colour: a box of it far larger than a thumbnail.
bool showsDocument(const std::filesystem::path& shot) {
    const auto picture = lumora::test::readPNG(shot.string());
    if (!picture) return false;
    const auto found = lumora::test::scan(*picture, lumora::test::Colours::near(kDocument, 6));
    return found.count > 150 * 100;
}

}  // namespace

// A home the user cannot write: the start ends at once and says, on the terminal, which
// folder could not be written and how to choose another; with XDG_DATA_HOME on a writable
// folder the same start shows the projects screen.
TEST_F(LumoraBinaryTest, AHomeThatCannotBeWrittenIsNamedWithTheWayOut) {
    const auto home = home_.path() / "locked";
    std::filesystem::create_directories(home);
    handOver(home);
    ::chmod(home.c_str(), 0555);
    const auto shot = home_.path() / "out" / "start.png";
    std::filesystem::create_directories(shot.parent_path());
    handOver(shot.parent_path());
    const ProgramRun refused = runFrom(home_.path(), {"--screenshot", shot.string()}, {"HOME=" + home.string()});
    EXPECT_EQ(refused.status, 1) << refused.said;
    EXPECT_NE(refused.said.find((home / ".local/share/lumora").string()), std::string::npos) << refused.said;
    EXPECT_NE(refused.said.find("cannot be written"), std::string::npos) << refused.said;
    EXPECT_NE(refused.said.find("XDG_DATA_HOME"), std::string::npos) << refused.said;
    EXPECT_EQ(refused.said.find("Error #"), std::string::npos) << refused.said;
    EXPECT_FALSE(std::filesystem::exists(shot));

    const auto data = home_.path() / "data";
    std::filesystem::create_directories(data);
    handOver(data);
    const ProgramRun started = runFrom(home_.path(), {"--screenshot", shot.string()},
                                       {"HOME=" + home.string(), "XDG_DATA_HOME=" + data.string()});
    EXPECT_EQ(started.status, 0) << started.said;
    EXPECT_TRUE(std::filesystem::exists(shot)) << started.said;
    ::chmod(home.c_str(), 0755);
}

// An installation's settings folder this user may not open is named, and the start goes on
// without it (as an ordinary user: root opens any folder).
TEST_F(LumoraBinaryTest, AnUnreadableSettingsFolderIsNamedAndTheStartGoesOn) {
    const auto locked = home_.path() / "locked-settings";
    std::filesystem::create_directories(locked);
    std::ofstream(locked / "NEBConfig.xml") << R"(<config><entry name="theme" value="night"/></config>)";
    ::chmod(locked.c_str(), 0);
    const auto out = home_.path() / "out";
    std::filesystem::create_directories(out / "home");
    handOver(out);
    const auto shot = out / "start.png";
    const ProgramRun run = runFrom(home_.path(), {"--screenshot", shot.string()},
                                   {"HOME=" + (out / "home").string(), "LUMORA_SYSTEM_CONFIG_DIR=" + locked.string()});
    ::chmod(locked.c_str(), 0700);
    EXPECT_EQ(run.status, 0) << run.said;
    EXPECT_TRUE(std::filesystem::exists(shot)) << run.said;
    EXPECT_NE(
        run.said.find("the settings in " + (locked / "NEBConfig.xml").string() + " were not read: Permission denied"),
        std::string::npos)
        << run.said;
}

// The command line: an unknown option is refused with its name (a misspelt one is no file to
// open), --help lists every option, and the older name of the application folder's setting,
// pointing at the checkout (which no longer holds what the build makes), gives way to the
// build folder the program finds itself in.
TEST_F(LumoraBinaryTest, TheCommandLineIsTakenOrRefusedWithAWord) {
    const auto out = home_.path() / "out";
    std::filesystem::create_directories(out / "data");
    handOver(out);
    const std::string shot = (out / "start.png").string(), data = "XDG_DATA_HOME=" + (out / "data").string();
    const struct {
        const char* name;
        std::vector<std::string> args, env;
        int status;
        std::string said;
    } cases[] = {
        {"an unknown option", {"--headless", "--bogus", "--screenshot", shot}, {data}, 2, "unknown option --bogus"},
        {"help", {"--help"}, {}, 0, "[--help] [--version]"},
        {"the checkout as the older setting names it",
         {"--screenshot", shot},
         {"LUMORA_SOURCE_DIR=" + lumora::test::sourceDir().string(), "LUMORA_APPLICATION_DIR=", data},
         0,
         "The stage was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runFrom(home_.path(), c.args, c.env);
        EXPECT_EQ(run.status, c.status) << run.said;
        EXPECT_NE(run.said.find(c.said), std::string::npos) << run.said;
    }
}

// Files named relative to the folder the command is given in: a photo and a project, each
// opened (its colour fills the editor), the screenshot written there too.
TEST_F(LumoraBinaryTest, RelativePathsAreTakenFromTheCommandsFolder) {
    const auto folder = home_.path() / "pictures";
    std::filesystem::create_directories(folder);
    Picture photo = lumora::test::solidPicture(320, 240, kDocument);
    ASSERT_TRUE(lumora::test::writePNG(photo, folder / "pic.png"));
    {
        std::ofstream out(folder / "Plan.kldx", std::ios::binary);
        out << app::test::flatProject(320, 240, kDocument);
    }
    handOver(home_.path());
    handOver(folder);
    for (const char* file : {"pic.png", "Plan.kldx", "./sub/../Plan.kldx"}) {
        SCOPED_TRACE(file);
        std::filesystem::create_directories(folder / "sub");
        handOver(folder / "sub");
        std::filesystem::remove(folder / "out.png");
        const ProgramRun run = runFrom(folder, {"--screenshot", "out.png", file}, {});
        EXPECT_EQ(run.status, 0) << run.said;
        ASSERT_TRUE(std::filesystem::exists(folder / "out.png")) << run.said;
        auto picture = lumora::test::readPNG((folder / "out.png").string());
        ASSERT_TRUE(picture);
        lumora::test::writePNG(*picture, lumora::test::artifactDir() / (std::string("lumora-relative-") +
                                                                        (file[0] == '.' ? "up" : file) + ".png"));
        EXPECT_TRUE(showsDocument(folder / "out.png")) << "the file did not open";
    }
}
