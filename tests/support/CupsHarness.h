/*
 * Spawns the helper script with the output folder and a queue choice as arguments, waits for its
 * one-line report, and directs this process's CUPS clients to the socket named there. When root is
 * missing or the report is not "ready", why() says so and the environment stays as it was. The
 * object must outlive the printing done through it, since its destructor restores the variable and
 * ends the helper.
 */
#pragma once

// A private print server (tests/support/cups_harness.py): cupsd in a mount namespace with
// a temporary /etc/cups and one PDF printer, "PDF", writing its jobs as PDF files into a
// folder. While the harness lives, CUPS_SERVER names its socket.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "support/TempDir.h"

extern char** environ;

namespace lumora::test {

class CupsHarness {
public:
    // `withQueue` false: a server without printers.
    CupsHarness(const std::filesystem::path& out, bool withQueue = true) {
        if (geteuid() != 0) {
            why_ = "the server's mount namespace needs root";
            return;
        }
        int in[2], pipeOut[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(pipeOut, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, pipeOut[1], 1);
        // Both strings are named variables so that the pointers in argv stay valid through the
        // spawn.
        const std::string script = (sourceDir() / "tests/support/cups_harness.py").string(), folder = out.string();
        const char* argv[] = {"/usr/bin/python3", script.c_str(), folder.c_str(), withQueue ? "queue" : "noqueue",
                              nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // With this copy gone, the helper's death ends the read loop even without a newline.
        close(pipeOut[1]);
        stdin_ = in[1];
        std::string line;
        char c;
        while (pid_ > 0 && read(pipeOut[0], &c, 1) == 1 && c != '\n') line += c;
        close(pipeOut[0]);
        std::istringstream words(line);
        std::string state, socket;
        // A helper that dies silently, or was never spawned, leaves an empty line and so an empty
        // state, which is refused below.
        words >> state >> socket;
        if (state != "ready") {
            why_ = "cupsd did not start: " + line;
            return;
        }
        if (const char* old = std::getenv("CUPS_SERVER")) previous_ = old;
        setenv("CUPS_SERVER", socket.c_str(), 1);
        socket_ = socket;
    }
    ~CupsHarness() {
        if (!socket_.empty()) {
            if (previous_) setenv("CUPS_SERVER", previous_->c_str(), 1);
            else unsetenv("CUPS_SERVER");
        }
        // Closing comes before waiting, because the end of its input is what tells the helper to
        // finish.
        if (stdin_ >= 0) close(stdin_);
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
    }
    CupsHarness(const CupsHarness&) = delete;
    CupsHarness& operator=(const CupsHarness&) = delete;

    bool running() const { return !socket_.empty(); }
    const std::string& why() const { return why_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::string socket_;
    std::string why_;
    std::optional<std::string> previous_;
};

}  // namespace lumora::test
