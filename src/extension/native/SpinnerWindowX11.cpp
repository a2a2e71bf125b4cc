/*
 * Draws each spinner in an X11 child window from a thread with its own display connection.
 * SpinnerWindow::open creates both on the caller's thread, then hands them to an X11SpinnerWindow,
 * whose thread makes the drawing calls and finally closes the connection. Callers of place and
 * setHidden only change fields under the mutex and wake that thread, which applies them on its
 * next pass. Painted frames from all windows add to one shared count that waitForFrames watches.
 */
#include "extension/native/SpinnerWindow.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include "aeris/io/DisplayLoss.h"
#include "extension/native/ChildWindowConnections.h"

namespace extension::native {

namespace {

using Clock = std::chrono::steady_clock;

struct PaintCount {
    std::mutex mutex;
    std::condition_variable painted;
    long frames = 0;
};
PaintCount& paintCount() {
    static PaintCount c;
    return c;
}

// Four quarter arcs, clockwise from the top right; cairo joins the end of one to the start of the
// next with a straight line, which makes the sides.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

class X11SpinnerWindow final : public SpinnerWindow {
public:
    X11SpinnerWindow(Display* display, Window window, Placement placement, bool hidden)
        : display_(display), window_(window), placement_(std::move(placement)), hidden_(hidden) {
        // Started in the body, when the members that run uses are already built.
        thread_ = std::thread([this] { run(); });
    }
    ~X11SpinnerWindow() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // The join comes before the members are destroyed, since the thread uses the mutex, the
        // condition and the placement until it ends.
        thread_.join();
        removeChildWindowConnection(display_);
    }

    void place(Placement placement) override {
        {
            std::lock_guard lock(mutex_);
            placement_ = std::move(placement);
            moved_ = true;
        }
        wake_.notify_all();
    }
    void setHidden(bool hidden) override {
        {
            std::lock_guard lock(mutex_);
            hidden_ = hidden;
            // Counts as a move too, so an uncovered spinner begins its animation and its start
            // delay afresh.
            moved_ = true;
        }
        wake_.notify_all();
    }

private:
    // The window's own thread: maps, moves and paints it, one frame per step.
    void run() {
        loop();
        // The connection ends on the thread that used it: from another thread its destroy
        // was seen to wait in Xlib's display lock for good, the program then never ending.
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    // Holds the mutex except while waiting, so a frame is painted from one unchanging placement,
    // and place or setHidden may block until that frame is done.
    void loop() {
        Clock::time_point started = Clock::now();
        bool mapped = false;
        std::unique_lock lock(mutex_);
        bool fresh = true;
        while (!stop_) {
            if (gone_) {
                // Its window went with the stage's: nothing more to draw.
                wake_.wait(lock, [this] { return stop_; });
                break;
            }
            if (moved_ || fresh) {
                // The first pass only positions the window and keeps the clock; a later move
                // restarts it.
                if (moved_) started = Clock::now();
                moved_ = false;
                fresh = false;
                XMoveResizeWindow(display_, window_, placement_.left, placement_.top, unsigned(placement_.side),
                                  unsigned(placement_.side));
            }
            const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            const SpinnerFrame frame = spinnerFrame(placement_.geometry, placement_.startDelayMs, elapsed);
            const bool show = !hidden_ && frame.visible;
            if (show != mapped) {
                if (show) XMapRaised(display_, window_);
                else XUnmapWindow(display_, window_);
                mapped = show;
            }
            // Events are read and dropped so that the queue does not grow. An exposure needs no
            // answer of its own, because each pass repaints the whole mapped window.
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
            }
            if (mapped && paint(frame)) {
                // Waits until the server has handled the frame, so a counted frame is one it has
                // processed.
                XSync(display_, False);
                auto& count = paintCount();
                std::lock_guard counted(count.mutex);
                ++count.frames;
                count.painted.notify_all();
            }
            XFlush(display_);
            // Next step, or the end of the start delay.
            const double stepMs = 1500.0 / 8;
            // At 400 ms the next boundary is (2 + 1) * 187.5 = 562.5 ms. The extra 500
            // microseconds below put the wake-up just past it; waking a little early would compute
            // the old step again.
            double next = (std::floor(elapsed / stepMs) + 1) * stepMs;
            // During the start delay nothing changes on screen, so one sleep lasts to its end.
            if (!frame.visible) next = placement_.startDelayMs;
            wake_.wait_until(lock, started + std::chrono::microseconds(std::int64_t(next * 1000) + 500),
                             [this] { return stop_ || moved_; });
        }
    }

    // False when the window is gone.
    bool paint(const SpinnerFrame& frame) {
        const Placement& p = placement_;
        XWindowAttributes attributes;
        // A zero result means the window no longer exists. The loop then stops drawing and waits
        // only for the destructor.
        if (!XGetWindowAttributes(display_, window_, &attributes)) {
            gone_ = true;
            return false;
        }
        // Painted off screen and put with one request, as a sheet's frame is.
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.side, p.side);
        cairo_t* cr = cairo_create(target);
        // This surface borrows the placement's words without copying them, so the placement must
        // not change until the surface is destroyed; the mutex held by loop ensures that. It
        // serves only as a source, so the words are not written to.
        cairo_surface_t* under = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(p.background.data())), CAIRO_FORMAT_ARGB32,
            p.side, p.side, p.side * 4);
        cairo_set_source_surface(cr, under, 0, 0);
        // SOURCE replaces the target's pixels with the stage picture; OVER then lets the
        // translucent back blend onto it.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // The picture above is in window pixels, so it is drawn before scaling; everything below
        // is in points.
        cairo_scale(cr, p.scale, p.scale);
        const SpinnerGeometry& g = p.geometry;
        if (p.drawBack) {
            roundedRect(cr, 0, 0, g.backSize, g.backSize, g.cornerRadius);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
            cairo_fill(cr);
        }
        const int m = g.backMargin, o = g.offsetPos, b = g.blockSize;
        // The same four places as in spinnerFrame, so the two must change together. For block size
        // 30 they lie at 23 and 23 + 41 = 64.
        const int greyX[4] = {m, m + o, m + o, m}, greyY[4] = {m, m, m + o, m + o};
        cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
        for (int k = 0; k < 4; ++k)
            if (frame.greyShown[k]) cairo_rectangle(cr, greyX[k], greyY[k], b, b);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0, 0.55, 0.855, 1);
        cairo_rectangle(cr, frame.movingX, frame.movingY, b, b);
        cairo_fill(cr);
        cairo_destroy(cr);
        showFrame(display_, window_, attributes, target);
        cairo_surface_destroy(target);
        cairo_surface_destroy(under);
        return true;
    }

    Display* display_;
    Window window_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Placement placement_;
    bool hidden_;
    bool moved_ = false;
    bool stop_ = false;
    bool gone_ = false;
    std::thread thread_;
};

}  // namespace

bool SpinnerWindow::waitForFrames(long frames, int maxWaitMs) {
    auto& count = paintCount();
    std::unique_lock lock(count.mutex);
    return count.painted.wait_for(lock, std::chrono::milliseconds(maxWaitMs), [&] { return count.frames >= frames; });
}

std::unique_ptr<SpinnerWindow> SpinnerWindow::open(const std::string& displayName, std::uint32_t parent,
                                                   Placement placement, bool hidden) {
    // X refuses a window of zero width or height.
    if (placement.side <= 0) return nullptr;
    // With a null name Xlib takes the display from the DISPLAY environment variable.
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) return nullptr;
    // Replaces Xlib's default for a broken connection, which is to exit the process; here the loss
    // is only noted.
    XSetIOErrorExitHandler(
        display, [](Display*, void*) { aeris::noteDisplayLost(); }, nullptr);
    addChildWindowConnection(display);
    XWindowAttributes parentAttributes;
    if (!XGetWindowAttributes(display, Window(parent), &parentAttributes)) {
        XCloseDisplay(display);
        removeChildWindowConnection(display);
        return nullptr;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = 0;  // none: the thread paints every pixel
    const Window window = XCreateWindow(display, Window(parent), placement.left, placement.top,
                                        unsigned(placement.side), unsigned(placement.side), 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixmap, &attributes);
    XSelectInput(display, window, ExposureMask);
    // Sends the creation before the thread takes over the connection. The window is still
    // unmapped, and loop maps it when it is due to show.
    XFlush(display);
    return std::make_unique<X11SpinnerWindow>(display, window, std::move(placement), hidden);
}

}  // namespace extension::native
