#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace aeris {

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
    // could not start. The caller collects its exit.
    static pid_t spawn(const std::vector<std::string>& argv);
};

}  // namespace aeris
