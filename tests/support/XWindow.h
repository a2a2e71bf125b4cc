#pragma once

// A window on a private X server (VirtualScreen.h) seen and driven from outside, as the
// window system has it: xwd takes its picture, xdotool finds it and moves the pointer and
// the keys. Header-only, like VirtualScreen.h.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "aeris/window/Window.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace lumora::test {

// What xwd made of the window titled `title` on `display`.
struct WindowDump {
    bool taken = false;              // xwd ran and wrote its dump
    std::optional<Picture> picture;  // the dump read, kept as the artifact <name>.png
    std::string why;                 // why the dump could not be read
};

inline WindowDump dumpWindow(const std::string& xwd, const std::string& display, const std::string& title,
                             const std::string& name) {
    WindowDump out;
    TempDir dumps;
    const std::string dump = (dumps.path() / "shown.xwd").string();
    out.taken = runAndWait({xwd, "-silent", "-display", display, "-name", title, "-out", dump});
    if (!out.taken) return out;
    out.picture = readWindowDump(dump, out.why);
    if (out.picture) writePNG(*out.picture, artifactDir() / (name + ".png"));
    return out;
}

// What the X server shows of the window titled `title`, after the window drew its latest
// frame; kept as the artifact `name`.png. Nothing when xwd failed; a dump that cannot be
// read fails the test.
inline std::optional<Picture> captureWindow(aeris::Window& shown, const std::string& xwd, const std::string& display,
                                            const std::string& title, const std::string& name) {
    shown.pumpEvents();
    shown.renderNow();
    WindowDump dump = dumpWindow(xwd, display, title, name);
    if (!dump.taken) return std::nullopt;
    EXPECT_TRUE(dump.picture) << dump.why;
    return dump.picture;
}

// xdotool with those arguments on `display`, its output dropped; its exit status.
inline int xdotool(const std::string& program, const std::string& display, const std::string& arguments) {
    return std::system(("DISPLAY=" + display + " " + program + " " + arguments + " >/dev/null").c_str());
}

// The X id of the window titled `title` in decimal, once the server has mapped it; "" when
// xdotool finds none.
inline std::string xdotoolWindowId(const std::string& program, const std::string& display, const std::string& title) {
    std::string line;
    if (FILE* pipe = popen(("DISPLAY=" + display + " " + program + " search --sync --name " + title + " 2>/dev/null").c_str(),
                           "r")) {
        char buffer[64] = {};
        if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
        pclose(pipe);
    }
    std::string id;
    for (char c : line) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        id += c;
    }
    return id.empty() ? id : std::to_string(std::stol(id));
}

// What a window test keeps of the window system: the programs, the display, the shown
// window, and the capture, xdotool and pumping steps on them.
struct XWindowTools {
    explicit XWindowTools(std::string windowTitle) : title(std::move(windowTitle)) {}

    std::optional<Picture> capture(const std::string& name) {
        shown->renderNow();
        return dumpWindow(*xwd, display, title, name).picture;
    }
    int xdo(const std::string& arguments) { return lumora::test::xdotool(*xdotool, display, arguments); }
    bool pumpUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 20000 && !done(); ++turn) shown->pumpEvents();
        return done();
    }
    
    std::string title;
    std::optional<std::string> xvfb = findProgram("Xvfb");
    std::optional<std::string> xdotool = findProgram("xdotool");
    std::optional<std::string> xwd = findProgram("xwd");
    std::string display;
    std::shared_ptr<aeris::Window> shown;
};

}  // namespace lumora::test
