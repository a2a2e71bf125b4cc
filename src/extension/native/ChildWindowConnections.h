#pragma once

// The connections of the windows that threads of their own draw over the stage (the spinner,
// the sheets). At the program's end its window goes while such a window may still be shown,
// and that window with it: its requests then fail, and Xlib's default answer to a failed
// request ends the process from that thread while the main thread is ending it too. A failed
// request on these connections ends nothing; those of the others go to the handler that was
// there before. Add and remove on the main thread, the one that sets handlers. Include after
// Xlib.

#include <algorithm>
#include <bit>
#include <mutex>
#include <utility>
#include <vector>

#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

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

// Shows a frame painted off screen (an RGB24 image surface) on the window, with one request
// where the window's visual takes its words. Cairo's own X surface may wait, spinning, for
// the server to take a shared-memory upload, which a server gone never does: the thread
// then never ends, nor the program's end that waits for it. Other visuals go through cairo.
inline void showFrame(Display* display, Window window, const XWindowAttributes& attributes, cairo_surface_t* frame) {
    cairo_surface_flush(frame);
    const int width = cairo_image_surface_get_width(frame), height = cairo_image_surface_get_height(frame);
    const Visual* v = attributes.visual;
    XImage* image = nullptr;
    if (v && (attributes.depth == 24 || attributes.depth == 32) && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
        v->blue_mask == 0xFF)
        image = XCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                             reinterpret_cast<char*>(cairo_image_surface_get_data(frame)), unsigned(width),
                             unsigned(height), 32, cairo_image_surface_get_stride(frame));
    // A server keeping 24 bits in three bytes would read the frame's four-byte words askew.
    if (image && image->bits_per_pixel != 32) {
        image->data = nullptr;
        XDestroyImage(image);
        image = nullptr;
    }
    if (image) {
        image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        const GC gc = XCreateGC(display, window, 0, nullptr);
        XPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        XFreeGC(display, gc);
        image->data = nullptr;  // the surface's
        XDestroyImage(image);
        return;
    }
    cairo_surface_t* target = cairo_xlib_surface_create(display, window, attributes.visual, width, height);
    cairo_t* out = cairo_create(target);
    cairo_set_source_surface(out, frame, 0, 0);
    cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
    cairo_paint(out);
    cairo_destroy(out);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
}

// After XCloseDisplay, which may still report a failed request.
inline void removeChildWindowConnection(Display* display) {
    ChildWindowConnections& c = ChildWindowConnections::instance();
    std::lock_guard lock(c.mutex);
    std::erase(c.displays, display);
}

}  // namespace extension::native
