#pragma once

// The connections of the windows that threads of their own draw over the stage (the spinner,
// the sheets). At the program's end its window goes while such a window may still be shown,
// and that window with it: its requests then fail, and Xlib's default answer to a failed
// request ends the process from that thread while the main thread is ending it too. A failed
// request on these connections ends nothing; those of the others go to the handler that was
// there before. Add and remove on the main thread, the one that sets handlers. Include after
// Xlib.

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace extension::native {

struct ChildWindowConnections {
    std::mutex mutex;
    std::vector<Display*> displays;
    XErrorHandler previous = nullptr;
    bool installed = false;

    static ChildWindowConnections& instance() {
        static auto* connections = new ChildWindowConnections;  // any thread's request may fail during exit
        return *connections;
    }
    static int requestFailed(Display* display, XErrorEvent* error) {
        XErrorHandler next = nullptr;
        {
            ChildWindowConnections& c = instance();
            std::lock_guard lock(c.mutex);
            if (std::find(c.displays.begin(), c.displays.end(), display) != c.displays.end()) return 0;
            next = c.previous;
        }
        return next ? next(display, error) : 0;
    }
};

inline void addChildWindowConnection(Display* display) {
    ChildWindowConnections& c = ChildWindowConnections::instance();
    bool install = false;
    {
        std::lock_guard lock(c.mutex);
        c.displays.push_back(display);
        install = !std::exchange(c.installed, true);
    }
    if (!install) return;
    const XErrorHandler previous = XSetErrorHandler(&ChildWindowConnections::requestFailed);
    std::lock_guard lock(c.mutex);
    c.previous = previous;
}

// After XCloseDisplay, which may still report a failed request.
inline void removeChildWindowConnection(Display* display) {
    ChildWindowConnections& c = ChildWindowConnections::instance();
    std::lock_guard lock(c.mutex);
    std::erase(c.displays, display);
}

}  // namespace extension::native
