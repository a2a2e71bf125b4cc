#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <array>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace aeris {

// The signals the program ignores for itself: a write to a connection whose other end went
// (the window server's at a logout, a share's client) or past the file-size limit fails with
// its error instead of ending the program. The children it starts get them back at their
// defaults: a pipeline in a child ends as its reader goes, as every program expects.
inline constexpr std::array<int, 2> kSignalsTheProgramIgnores{SIGPIPE, SIGXFSZ};

// Hands URLs to the desktop's opener program ("xdg-open" unless set otherwise). The URL
// travels as one argument of an argument vector; no shell ever sees it.
class URLOpener {
public:
    using Handler = std::function<void(const std::string& url)>;

    // Replaces the opener for the whole process (an embedding shell, or a test); an empty
    // handler puts the program back.
    static void setHandler(Handler handler);
    static void setProgram(const std::string& program);
    static std::string program();

    // Opens the URL with the handler or the program; the program's exit is collected in
    // the background. False when the program could not be started.
    static bool open(const std::string& url);

    // Starts `argv[0]` (looked up on PATH) with argv; returns its process id, -1 when it
    // could not start. The caller collects its exit. The child starts with no signal
    // blocked and those the program ignores at their defaults; `actions` set up its files.
    static pid_t spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions = nullptr);
};

}  // namespace aeris
