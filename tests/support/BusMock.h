#pragma once

// A python3 peer that stands in for a system service on a private D-Bus: it prints the
// bus address first, then answers each command line with one line ("ok" for most); it
// ends (with its bus) when its input closes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace lumora::test {

class BusMock {
public:
    // `script` relative to the source tree.
    explicit BusMock(const std::string& script, std::vector<std::string> arguments = {}) {
        // Close-on-exec: a program the test starts later must not hold the peer's input
        // open, or the peer never sees it close and the test waits for it at its end.
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        const std::string path = (sourceDir() / script).string();
        std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(path.c_str())};
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        if (pid_ > 0) address = line();
    }
    ~BusMock() {
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    BusMock(const BusMock&) = delete;
    BusMock& operator=(const BusMock&) = delete;

    // The peer's answer line, without its newline ("" when it has gone).
    std::string reply(const std::string& c) {
        std::fprintf(to_, "%s\n", c.c_str());
        std::fflush(to_);
        return line();
    }
    // True once the peer answered "ok".
    bool command(const std::string& c) { return reply(c) == "ok"; }
    pid_t pid() const { return pid_; }
    std::string address;

private:
    std::string line() {
        std::string s;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, from_)) {
            s += buffer;
            if (s.back() == '\n') {
                s.pop_back();
                break;
            }
        }
        return s;
    }

    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

}  // namespace lumora::test
