#pragma once

// xclip driven from a test: it offers or fetches the X11 clipboard while the test's own
// X11Clipboard answers its requests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aeris/io/Clipboard.h"
#include "aeris/window/X11Clipboard.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

extern char** environ;

namespace aeris {

// xclip as the other program on the X server, its output read through a pipe while our
// side answers its requests.
class XclipRun {
public:
    XclipRun(const std::string& xclip, const std::string& display, std::vector<std::string> args,
             const std::string& inputFile = "", bool captureMessages = false) {
        int fds[2];
        if (pipe(fds) != 0) return;
        out_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // Its messages too: -verbose says on stderr when it holds the clipboard.
        if (captureMessages) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), {xclip, "-display", display, "-selection", "clipboard"});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, xclip.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
    }
    ~XclipRun() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // Reads its output until it contains `until` (or, when empty, until it ends), answering
    // the clipboard's requests meanwhile. A silent xclip ends the wait after 10 s.
    std::string read(X11Clipboard& ours, const std::string& until = "") {
        std::string got;
        for (;;) {
            pollfd fds[2] = {{out_, POLLIN, 0}, {ours.connectionFd(), POLLIN, 0}};
            if (poll(fds, 2, 10000) <= 0) return got;
            ours.pump();
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buf[4096];
                ssize_t n = ::read(out_, buf, sizeof buf);
                if (n <= 0) return got;
                got.append(buf, static_cast<size_t>(n));
                if (!until.empty() && got.find(until) != std::string::npos) return got;
            }
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// A clipboard test against xclip: our X11 clipboard on the display the test chooses is the
// runtime's system clipboard; skipped when Xvfb or xclip is missing.
class XclipTest : public ::testing::Test {
protected:
    // The display of an X server started from `xvfb`; empty when it did not start.
    virtual std::string startScreen(const std::string& xvfb) = 0;

    void SetUp() override {
        auto xvfb = lumora::test::findProgram("Xvfb");
        auto found = lumora::test::findProgram("xclip");
        if (!xvfb || !found) GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/setup installs them)";
        xclip = *found;
        display = startScreen(*xvfb);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ours = X11Clipboard::connect(display.c_str());
        ASSERT_TRUE(ours);
        Clipboard::setSystemTextBackend(ours);
        Clipboard::generalClipboard()->clear();
    }
    // Our connection closes before the test's own screen goes.
    void TearDown() override {
        Clipboard::setSystemTextBackend(nullptr);
        ours.reset();
    }

    // xclip offers the file's bytes as `target` until the run ends.
    std::unique_ptr<XclipRun> offer(const std::string& target, const std::string& bytes) {
        auto path = dir / "offer";
        std::ofstream(path, std::ios::binary) << bytes;
        auto run = std::make_unique<XclipRun>(xclip, display, std::vector<std::string>{"-verbose", "-i", "-t", target},
                                              path.string(), true);
        std::string said = run->read(*ours, "Waiting for selection request");
        EXPECT_NE(said.find("Waiting"), std::string::npos) << "xclip did not take the clipboard: " << said;
        // It says so just before its ownership request leaves, and a loaded server may answer
        // another client's question first: asked again until it names the target.
        std::string targets;
        for (int tries = 0; tries < 50; ++tries) {
            targets = fetch("TARGETS");
            if (targets.find(target) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_NE(targets.find(target), std::string::npos) << targets;
        return run;
    }
    std::string fetch(const std::string& target) {
        XclipRun run(xclip, display, {"-o", "-t", target});
        return run.read(*ours);
    }

    lumora::test::TempDir dir;
    std::string xclip;
    std::string display;
    std::shared_ptr<X11Clipboard> ours;
};

}  // namespace aeris
