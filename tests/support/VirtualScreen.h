#pragma once

// A private X server for tests that show real windows, and the small process helpers
// such tests need. Header-only: the tests that use it link nothing more.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace lumora::test {

// The program's full path when it is on PATH.
inline std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs a program to its end; true when it exited with 0.
inline bool runAndWait(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, copy[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program to its end with stdin and stdout on files, calling `pump` while it runs:
// a window that owns the clipboard must answer it (xclip waits for the owner). Bounded by
// turns of the pump, not by time: a hung program is killed and fails.
inline bool runPumping(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                       const std::function<void()>& pump) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, copy[0].c_str(), &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    if (!spawned) return false;
    int status = 0;
    for (int turn = 0; turn < 200000; ++turn) {
        pump();
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// An Xvfb of its own on a display number the server picks; gone with the object. It keeps
// its state when its last client goes, as a desktop's server does while its session runs:
// a server resetting then drops the connections of a program starting meanwhile.
class VirtualScreen {
public:
    VirtualScreen(const std::string& xvfb, const std::string& geometry = "640x480x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {xvfb,      "-displayfd", fd,       "-nolisten", "tcp",
                                         "-screen", "0",          geometry, "-nocursor", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here: the test process may have threads.
            // The server ends with the test process, even when a test aborts.
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            execve(xvfb.c_str(), argv.data(), environ);
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualScreen() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // A server the signal reaches just before it waits for its clients sleeps on
            // with no client left to wake it: given two seconds, then killed.
            int status;
            for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
    }
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // ":<n>", empty when the server did not start.
    const std::string& display() const { return display_; }
    // The server's process (a test that stops it to see a client's bound).
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Sets environment variables for a test and gives the old values back at its end.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    // A null value removes the variable.
    void set(const char* name, const char* value) {
        remember(name);
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    void remember(const char* name) {
        for (auto& s : saved_) {
            if (s.first == name) return;
        }
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sends the test's windows to the screen (through `env`, so only for the test): SDL on
// X11, no headless override, and no desktop bus (the private server has none; SDL's
// screen-saver and input-method helpers must not reach the user's).
inline void showOn(EnvGuard& env, const VirtualScreen& screen) {
    env.set("DISPLAY", screen.display().c_str());
    env.set("WAYLAND_DISPLAY", nullptr);
    env.set("LUMORA_HEADLESS", nullptr);
    env.set("SDL_VIDEODRIVER", "x11");
    env.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

// The program under test runs as a user of its own: `home` its home with the desktop's
// default folders under it, `runtime` (when given) its private runtime folder; the leak
// check is the test binary's, not the child's. The child's reports give the stacks of an
// allocation and its free eight frames deep: the thirty of the default were recorded at
// every allocation, a fiftieth of a screen test's CPU, and every fault is still reported.
inline void usePrivateHome(EnvGuard& env, const std::string& home, const char* runtime = nullptr) {
    env.set("HOME", home.c_str());
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("XDG_DATA_HOME", nullptr);
    env.set("XDG_CACHE_HOME", nullptr);
    // The installation's settings folder too: none unless the test writes one there.
    env.set("LUMORA_SYSTEM_CONFIG_DIR", (home + "/system-settings").c_str());
    if (runtime) {
        ::chmod(runtime, 0700);
        env.set("XDG_RUNTIME_DIR", runtime);
    }
    env.set("ASAN_OPTIONS", "detect_leaks=0:malloc_context_size=8");
    // The media framework's list of its plugins, which a fresh home makes the program build
    // again at each start (a helper that loads every plugin): one for the run, in the build
    // folder. A plugin that depends on the home's path counted as changed under each new
    // home, and the list was made again at every start all the same: it is taken as it is,
    // named after the plugin folder's state, so that a plugin installed, replaced or removed
    // there makes a new one. Without the folder the framework checks each plugin against it.
    const char* build = std::getenv("LUMORA_APPLICATION_DIR");
    if (!build || *build != '/') return;
    std::string registry = std::string(build) + "/tests/media-plugins";
    struct stat plugins {};
    const char* folder = std::getenv("LUMORA_MEDIA_PLUGIN_DIR");
    if (folder && *folder && ::stat(folder, &plugins) == 0) {
        registry += "-" + std::to_string(plugins.st_mtim.tv_sec) + "." + std::to_string(plugins.st_mtim.tv_nsec);
        env.set("GST_REGISTRY_UPDATE", "no");
    } else {
        env.set("GST_REGISTRY_UPDATE", nullptr);
    }
    env.set("GST_REGISTRY_1_0", (registry + ".bin").c_str());
}

}  // namespace lumora::test
