/*
 * Starts the Python helper as a child joined by two pipes, then points this process's system bus
 * address at the one the helper reports. The constructor blocks until the helper's first line has
 * been read, and the harness counts as running only if that line begins with "ready" and an
 * address follows. The destructor undoes this in turn: the environment, the helper's input, then
 * the wait for its exit.
 */
#pragma once

// A private local-network announcement daemon (tests/support/avahi_harness.py): its own
// system bus and avahi-daemon in a network namespace of its own. While the harness lives,
// DBUS_SYSTEM_BUS_ADDRESS points at its bus, so avahi clients of this process and the
// programs it starts (avahi-browse, avahi-publish) reach that daemon only.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "support/TempDir.h"

extern char** environ;

namespace lumora::test {

class AvahiHarness {
public:
    AvahiHarness() {
        if (geteuid() != 0) {
            why_ = "the daemon's network namespace needs root";
            return;
        }
        int in[2], out[2];
        // Close-on-exec keeps the helper's input out of programs started later; a copy held there
        // would leave it open while the destructor waits.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string script = (sourceDir() / "tests/support/avahi_harness.py").string();
        const char* argv[] = {"/usr/bin/python3", script.c_str(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The child's ends are closed here, or the read below would never meet end of file if the
        // helper died before its newline.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        std::string line;
        char c;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        std::istringstream words(line);
        std::string state, address;
        words >> state >> address;
        if (state != "ready") {
            why_ = "avahi-daemon did not start: " + line;
            return;
        }
        // Stays empty when the variable was unset, which tells the destructor to remove it again.
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) previous_ = old;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        address_ = address;
    }
    ~AvahiHarness() {
        // address_ is filled only after the variable was changed, so a failed start leaves the
        // environment alone.
        if (!address_.empty()) {
            if (previous_) setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_->c_str(), 1);
            else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
        if (stdin_ >= 0) close(stdin_);
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
    }
    AvahiHarness(const AvahiHarness&) = delete;
    AvahiHarness& operator=(const AvahiHarness&) = delete;

    bool running() const { return !address_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& busAddress() const { return address_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::string address_;
    std::string why_;
    std::optional<std::string> previous_;
};

}  // namespace lumora::test
