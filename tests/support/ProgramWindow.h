#pragma once

// A fixture for tests of a program run as a process of its own on a private X server
// (VirtualScreen.h), watched from outside: its window's pictures from the X server
// (WindowGrab.h, as xwd takes them), its input from xdotool. A start that ended before any window showed is made again, bounded: on a
// loaded machine the window system has refused a first connection ("x11 not available").
// ProgramWindow is one such program (a test of two runs two); ProgramWindowTest is the
// fixture of a test of one, ProgramScreenTest that with its user and screen made.
// Header-only, like VirtualScreen.h.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowGrab.h"
#include "support/WindowSizes.h"

namespace lumora::test {

class ProgramWindow {
public:
    ProgramWindow() = default;
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;
    virtual ~ProgramWindow() { stop(); }

    // The program `program`, its window titled "Lumora" on the X display `display` (the
    // fixture's screen, which the fixture keeps). A picture counts once it is `width` x
    // `height` (the screen's size: the window fills it, a smaller picture is one taken while
    // it was mapped); a wait dumps `tries` times, `pauseMs` apart.
    void watch(std::string program, std::string display, int width, int height, int tries = 150, int pauseMs = 100) {
        program_ = std::move(program);
        display_ = std::move(display);
        minWidth_ = width;
        minHeight_ = height;
        tries_ = tries;
        pauseMs_ = pauseMs;
    }

    // Variables ("NAME=value") the program gets over the test's own, at each start.
    void environment(std::vector<std::string> overrides) { overrides_ = std::move(overrides); }
    // The program's output and errors appended to a file instead of the test's own.
    void output(std::string path) { output_ = std::move(path); }

    void start(const std::vector<std::string>& arguments = {}) {
        arguments_ = arguments;
        sawWindow_ = false;
        std::vector<std::string> args{program_};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto named = [&](const std::string& o) {
                return entry.substr(0, entry.find('=')) == o.substr(0, o.find('='));
            };
            if (std::none_of(overrides_.begin(), overrides_.end(), named)) envp.push_back(*e);
        }
        for (auto& o : overrides_) envp.push_back(o.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output_.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        const int spawned = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0) << args[0];
    }
    // Killed outright; the window gone before the next start.
    void killNow() {
        ASSERT_GT(pid_, 0);
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    // Whether the program runs; a start that ended before any window showed is made again
    // with the same arguments (three times at the most over the test).
    bool running() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return pid_ > 0;
        pid_ = 0;
        ended_ = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                     : "status " + std::to_string(WEXITSTATUS(status));
        if (sawWindow_ || relaunches_ >= 3) return false;
        ++relaunches_;
        start(arguments_);
        return pid_ > 0;
    }
    // The running program's process (0 when none runs), for what /proc tells of it.
    pid_t pid() const { return pid_; }
    // How the program last ended by itself ("" while it has not), for a failure's message.
    const std::string& ended() const { return ended_; }

    // The window's picture now; nothing while it is not shown, nor when the server does not
    // answer within 20 s (a server that had stopped answering new clients held one run of the
    // failed-writes test until the suite's timeout).
    std::optional<Picture> dump() {
        Picture p;
        if (!dump(p)) return std::nullopt;
        return p;
    }
    // The same into `into`, whose memory a picture of the same size reuses; false for none.
    bool dump(Picture& into) {
        if (!grab_ || grabDisplay_ != display_) grab_.emplace(grabDisplay_ = display_);
        std::string why;
        if (grab_->grab("Lumora", into, why, 20)) return true;
        if (why.find("no answer") != std::string::npos) std::fprintf(stderr, "the window's picture: %s\n", why.c_str());
        return false;
    }
    // runAndWait, the program killed when it has not ended after `seconds` (false then).
    static bool runBounded(const std::vector<std::string>& args, int seconds) {
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, copy[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= limit) {
                std::fprintf(stderr, "%s did not end in %d s: killed\n", copy[0].c_str(), seconds);
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Dumps until a whole picture satisfies `seen` (`tries` times, else the watch's, and
    // ended when the program has gone); the last one is kept as the artifact. `seen` is
    // asked once a picture: a condition that counts steady pictures counts each once.
    std::optional<Picture> waitFor(const std::string& artifact, const std::function<bool(const Picture&)>& seen,
                                   std::optional<int> tries = std::nullopt) {
        std::optional<Picture> shot;
        bool ok = false;
        // A wait of many tries also lasts at least as long as its tries did when a dump was
        // read byte by byte (about 100 ms more each): on a loaded machine its bound is the
        // room it had. A look of a few tries stays that many looks.
        const int count = tries.value_or(tries_);
        const auto began = std::chrono::steady_clock::now();
        const auto room = began + std::chrono::milliseconds(count * (pauseMs_ + 100));
        // Each capture into the memory of the one before: a wait's many captures each made fresh
        // were a good part of a screen test's own time.
        Picture spare;
        for (int attempt = 0; (attempt < count || (count >= 10 && std::chrono::steady_clock::now() < room)) && !ok;
             ++attempt) {
            Picture into = shot ? std::move(*shot) : std::move(spare);
            shot.reset();
            if (dump(into))
                shot = std::move(into);
            else
                spare = std::move(into);
            if (shot) sawWindow_ = true;
            // Nor are the looks before the start's first window counted, up to kStartMs: an
            // ASan launch on a loaded machine outlasted a wait meant for the window's own.
            if (!sawWindow_ && count >= 10 && std::chrono::steady_clock::now() - began < kStart) --attempt;
            ok = shot && shot->width >= minWidth_ && shot->height >= minHeight_ && seen(*shot);
            if (!ok && !running()) break;
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
        }
        if (shot) writePNG(*shot, artifactDir() / artifact);
        return ok ? shot : std::nullopt;
    }
    // Waits for a condition outside the window (files, servers), bounded, the program still
    // running.
    bool until(const std::function<bool()>& done, int seconds = 120) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool ok = false;
        while (!(ok = done()) && std::chrono::steady_clock::now() < limit && running())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ok;
    }

    // xdotool with those arguments on the screen, its output dropped; it must succeed. A
    // press waits until the program takes it where the walk channel is open: a busy program
    // (a slide or a transition running) drops presses, which a loaded machine made a tap or
    // a stroke lost.
    void xdo(const std::string& arguments) {
        if (walk_ && (arguments.find("mousedown") != std::string::npos || arguments.find("click") != std::string::npos))
            walk_->waitForIdle();
        // Bounded: a move with --sync to where the pointer cannot go waits on.
        const std::string command =
            "DISPLAY=" + display_ + " timeout 60 " + *xdotool_ + " " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << arguments;
    }
    // The window that has the keyboard (xdotool's number for it), "" when it cannot tell.
    std::string focusedWindow() {
        const std::string command = "DISPLAY=" + display_ + " " + *xdotool_ + " getwindowfocus 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[64];
            while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
            pclose(pipe);
        }
        return out;
    }
    // A click of the mouse at a point of the screen. A second click at the point of the last
    // goes without --sync, which would wait for a move that never comes until xdotool gives
    // up; the move still goes before the click, should the pointer have gone elsewhere.
    void clickAt(int x, int y) {
        const bool again = x == clickX_ && y == clickY_;
        xdo(std::string(again ? "mousemove " : "mousemove --sync ") + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
        clickX_ = x, clickY_ = y;
    }
    // A click, and a lift ending a drag, once the program has handled the release and is
    // idle again: a loaded program drew a pressed button, or a box part of the way through
    // its drag, for captures running. Bounded by a loaded machine's longest loop, not a
    // frame's time; a release never handled, or no count of them to wait on, fails the
    // test, as the picture judged next would be the pressed one.
    void clickHandled(int x, int y) {
        afterRelease([&] { clickAt(x, y); });
    }
    void liftHandled() {
        afterRelease([&] { xdo("mouseup 1"); });
    }
    void afterRelease(const std::function<void()>& act) {
        const std::optional<double> before = walk_ ? walk_->releases() : std::nullopt;
        act();
        if (!before) return ADD_FAILURE() << "the walk channel gives no count of releases";
        if (!walk_->waitForRelease(*before, 600)) return ADD_FAILURE() << "the program did not handle the release";
        walk_->waitForIdle();
    }

    // The slide of the pages a tap starts, held by the walk channel a tenth of its course
    // on (past the margins, the first cards still in the window): a loaded machine's
    // captures may miss the whole of a half-second slide. The picture held there that
    // `shows` takes; then the slide is let go.
    std::optional<Picture> heldSlide(const std::string& artifact, const std::function<void()>& tap,
                                     const std::function<bool(const Picture&)>& shows) {
        // An earlier tap's slide still short of the hold would be the one held.
        walk_->waitForIdle();
        if (!walk_->ask("slide hold 0.1")) return std::nullopt;
        struct Release {
            std::optional<lumora::test::WalkChannel>& walk;
            ~Release() { walk->ask("slide release"); }
        } release{walk_};
        tap();
        if (!walk_->waitForHeldSlide()) {
            ADD_FAILURE() << "the slide did not reach its hold";
            return std::nullopt;
        }
        return waitFor(artifact, shows);
    }

    // waitFor, judging only pictures the program drew at rest: the walk channel said idle
    // just before the picture was taken and just after. A page still sliding shows its
    // cells where they do not stay, and a tap there once they rest finds none.
    std::optional<Picture> waitForAtRest(const std::string& artifact, const std::function<bool(const Picture&)>& seen,
                                         std::optional<int> tries = std::nullopt) {
        const auto idle = [this] {
            const auto answer = walk_->ask("idle");
            return answer && answer->get("idle").asBool();
        };
        bool before = idle();
        return waitFor(
            artifact,
            [&](const Picture& p) {
                const bool rested = before;
                before = idle();
                return rested && before && seen(p);
            },
            tries);
    }

    // The program's walk channel, once a fixture opens it (LUMORA_WALK).
    std::optional<WalkChannel> walk_;

    // The window system's programs (absent ones skip the test: the fixture checks).
    std::optional<std::string> xvfb_ = findProgram("Xvfb"), xwd_ = findProgram("xwd"), xdotool_ = findProgram("xdotool");

    // Ends the program as the system would, and waits for it.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    std::string program_, display_;
    int minWidth_ = 0, minHeight_ = 0, tries_ = 150, pauseMs_ = 100;
    std::vector<std::string> arguments_, overrides_;
    std::string output_;
    pid_t pid_ = 0;
    int clickX_ = -1, clickY_ = -1;
    bool sawWindow_ = false;
    int relaunches_ = 0;
    static constexpr std::chrono::seconds kStart{120};
    std::string ended_;
    std::optional<WindowGrab> grab_;
    std::string grabDisplay_;
};

class ProgramWindowTest : public ::testing::Test, public ProgramWindow {
protected:
    // A fixture with a TearDown of its own calls this one's: the program ends before the
    // fixture's folders and servers go.
    void TearDown() override { stop(); }
};

// The fixture of a test of one program on one screen: the program as a user of its own
// (home_, runtime_) on a private X server (screen_) whose display it gets through env_.
class ProgramScreenTest : public ProgramWindowTest {
protected:
    // The first step of SetUp: skips the test without the window system's programs, makes
    // the user and opens a width x height screen. False when the test is not to go on
    // (skipped, or the server did not start).
    bool openScreen(int width, int height) {
        if (!xvfb_ || !xwd_ || !xdotool_) {
            [] { GTEST_SKIP() << "Xvfb, xwd or xdotool is not installed (scripts/setup)"; }();
            return false;
        }
        usePrivateHome(env_, home_.path().string(), runtime_.path().c_str());
        screen_.emplace(*xvfb_, std::to_string(width) + "x" + std::to_string(height) + "x24");
        if (screen_->display().empty()) {
            // Fatal, as an ASSERT in SetUp is: the test's body does not run.
            [] { FAIL() << "Xvfb did not start"; }();
            return false;
        }
        showOn(env_, *screen_);
        return true;
    }

    TempDir home_, runtime_;
    EnvGuard env_;
    std::optional<VirtualScreen> screen_;
};

}  // namespace lumora::test
