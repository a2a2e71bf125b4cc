/*
 * Opens an X11 child window over a parent window and runs it on a thread of its own, which paints
 * it and passes its input to the Content. open() makes the connection, the window and an eventfd
 * on the caller's thread, then hands them to X11SheetWindow, whose thread does the painting and
 * event reading. Other threads reach it through two atomic flags and the eventfd, which wakes its
 * poll. Destruction sets the stop flag, wakes the thread and joins it, and the thread itself
 * destroys the window and closes the connection.
 */
#include "extension/native/sheets/SheetWindow.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include "aeris/io/DisplayLoss.h"
#include "extension/native/ChildWindowConnections.h"

namespace extension::native {

namespace {

// One total for all sheets of the process, which is not reset between them: a caller that read 12
// waits for 13 to see one more frame.
struct PaintCount {
    std::mutex mutex;
    std::condition_variable painted;
    long frames = 0;
};
PaintCount& paintCount() {
    static PaintCount c;
    return c;
}

// The character a key symbol types: Latin-1 symbols are their code points, Unicode ones
// carry theirs; keys that type nothing (arrows, BackSpace, Return) give none.
std::string typedText(KeySym keysym) {
    // Stays 0 for a symbol in neither range, such as BackSpace (0xFF08), which the next check
    // turns into an empty string.
    std::uint32_t c = 0;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) c = std::uint32_t(keysym);
    else if ((keysym & 0xFF000000) == 0x01000000) c = std::uint32_t(keysym & 0xFFFFFF);
    // Control codes, surrogates and values past U+10FFFF are refused, so the bytes built below are
    // well-formed UTF-8.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return {};
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // Two bytes: 0xE9 (e acute) gives 0xC3 0xA9.
        out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes: the symbol 0x010020AC (euro sign) carries 0x20AC and gives 0xE2 0x82 0xAC.
        out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)), out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

class X11SheetWindow final : public SheetWindow {
public:
    X11SheetWindow(Display* display, Window window, int width, int height, Content& content, int wake)
        : display_(display),
          window_(window),
          initialWidth_(width),
          initialHeight_(height),
          width_(width),
          height_(height),
          content_(content),
          wake_(wake) {
        // Started in the body, once all members are set, as run() reads them at once.
        thread_ = std::thread([this] { run(); });
    }
    // The flag goes up before the wake, so the woken thread sees it. The eventfd is closed only
    // after the join, as the thread polls it until it ends.
    ~X11SheetWindow() override {
        stop_ = true;
        signal();
        thread_.join();
        removeChildWindowConnection(display_);
        ::close(wake_);
    }
    // The size at opening, which is const and so can be read from any thread; width_ and height_
    // change on the sheet's thread without a lock.
    int width() const override { return initialWidth_; }
    int height() const override { return initialHeight_; }
    // Any thread may ask. The flag is set before the wake, and requests made before the next paint
    // share one frame.
    void redraw() override {
        dirty_ = true;
        signal();
    }

private:
    // Adds one to the eventfd's counter, which stays readable until it is read, so a wake sent
    // while the thread is painting still ends its next poll.
    void signal() {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    void run() {
        loop();
        // The connection ends on the thread that used it, as the spinner's does.
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    void loop() {
        XMapRaised(display_, window_);
        XFlush(display_);
        // A first frame before any input, so the content knows its size when a tap comes.
        dirty_ = false;
        paint();
        bool pressed = false;
        auto lastPaint = std::chrono::steady_clock::now() - std::chrono::hours(1);
        // The connection hung up (the display gone): its socket would wake every poll at once,
        // the thread spinning a core through the program's end; only the wake is waited for.
        bool hungUp = false;
        while (!stop_) {
            // Input is drained before painting, so a burst of Expose and resize events ends in one
            // frame.
            while (!hungUp && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                switch (event.type) {
                    case Expose: dirty_ = true; break;
                    case ConfigureNotify:
                        width_ = event.xconfigure.width;
                        height_ = event.xconfigure.height;
                        dirty_ = true;
                        break;
                    case ButtonPress:
                        // X reports the wheel as buttons 4 and 5, one press for each step.
                        if (event.xbutton.button == Button1) pressed = true;
                        else if (event.xbutton.button == Button4) content_.scroll(-1);
                        else if (event.xbutton.button == Button5) content_.scroll(1);
                        break;
                    case ButtonRelease:
                        // A release counts as a tap only after a press seen here. X keeps sending
                        // the pointer here while the button is down, so the position may lie
                        // outside the window.
                        if (event.xbutton.button == Button1 && pressed) {
                            pressed = false;
                            content_.tap(event.xbutton.x, event.xbutton.y);
                        }
                        break;
                    case KeyPress: {
                        KeySym keysym = 0;
                        char latin[8];
                        // Only the key symbol is used, with Shift and the like applied; the text
                        // comes from typedText, as this call's own bytes are Latin-1.
                        XLookupString(&event.xkey, latin, sizeof latin, &keysym, nullptr);
                        if (keysym == XK_Escape)
                            content_.escape();
                        else
                            content_.key(typedText(keysym), keysym);
                        break;
                    }
                    default: break;
                }
            }
            // Asked again on each pass, so the content can start or stop its animation from a tap
            // or a key.
            const int interval = content_.frameIntervalMs();
            const auto now = std::chrono::steady_clock::now();
            const bool due = interval >= 0 && now - lastPaint >= std::chrono::milliseconds(interval);
            // The flag is cleared before the paint, not after, so a redraw() that comes during the
            // paint gives another frame.
            if ((dirty_.exchange(false) || due) && !gone_) {
                gone_ = !paint();
                lastPaint = now;
            }
            int timeout = -1;
            if (interval >= 0) {
                // The interval counts from just before the last paint: at 40 ms with a paint of 30
                // ms, about 10 ms are left. An overdue frame gives 0, since a negative timeout
                // would make poll wait without end.
                const auto next = lastPaint + std::chrono::milliseconds(interval) - std::chrono::steady_clock::now();
                timeout = int(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(next).count()));
            }
            hungUp = hungUp || aeris::displayLost();
            if (hungUp) gone_ = true;
            pollfd fds[2] = {{wake_, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
            if (::poll(fds, hungUp ? 1 : 2, hungUp ? -1 : timeout) > 0) {
                if (fds[0].revents & POLLIN) {
                    // One read takes the whole count and sets it back to zero, however many
                    // signals came.
                    std::uint64_t count;
                    (void)!::read(wake_, &count, sizeof count);
                }
                if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp = true;
            }
        }
    }

    // False when the window is gone (it went with the stage's): nothing more is drawn.
    bool paint() {
        // Also fetches the attributes that showFrame needs.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window_, &attributes)) return false;
        // Painted off screen first, so a frame never shows half drawn.
        cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
        cairo_t* cr = cairo_create(frame);
        content_.paint(cr, width_, height_);
        cairo_destroy(cr);
        showFrame(display_, window_, attributes, frame);
        cairo_surface_destroy(frame);
        // Waits until the server has handled the requests so far, so a frame is counted only after
        // that.
        XSync(display_, False);
        auto& count = paintCount();
        std::lock_guard counted(count.mutex);
        ++count.frames;
        count.painted.notify_all();
        return true;
    }

    Display* display_;
    Window window_;
    const int initialWidth_, initialHeight_;
    // The current size, kept by the sheet's thread from ConfigureNotify and used for the next
    // frame.
    int width_, height_;
    Content& content_;
    const int wake_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> dirty_{true};
    bool gone_ = false;  // the thread's own
    std::thread thread_;
};

}  // namespace

long SheetWindow::framesPainted() {
    auto& count = paintCount();
    std::lock_guard lock(count.mutex);
    return count.frames;
}

bool SheetWindow::waitForFrames(long frames, int maxWaitMs) {
    auto& count = paintCount();
    std::unique_lock lock(count.mutex);
    // True at once when the total is already reached, false when the time runs out first.
    return count.painted.wait_for(lock, std::chrono::milliseconds(maxWaitMs), [&] { return count.frames >= frames; });
}

std::unique_ptr<SheetWindow> SheetWindow::open(const std::string& displayName, std::uint32_t parent, Content& content) {
    if (!parent) return nullptr;
    // Without its wake the thread could not be told to end, and the program's end would
    // wait for it for good: no sheet then.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return nullptr;
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) {
        ::close(wake);
        return nullptr;
    }
    // Xlib would by default end the process when a connection breaks; this handler notes the loss
    // instead, and loop() reads it through displayLost().
    XSetIOErrorExitHandler(
        display, [](Display*, void*) { aeris::noteDisplayLost(); }, nullptr);
    addChildWindowConnection(display);
    XWindowAttributes parentAttributes;
    // X refuses a window with a zero side, so an empty parent gets no sheet.
    if (!XGetWindowAttributes(display, Window(parent), &parentAttributes) || parentAttributes.width <= 0 ||
        parentAttributes.height <= 0) {
        XCloseDisplay(display);
        removeChildWindowConnection(display);
        ::close(wake);
        return nullptr;
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = 0;  // none: the thread paints every pixel
    const Window window = XCreateWindow(display, Window(parent), 0, 0, unsigned(parentAttributes.width),
                                        unsigned(parentAttributes.height), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWBackPixmap, &attributes);
    // Chosen before the thread maps the window, so the Expose that mapping causes is not missed.
    XSelectInput(display, window, ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask);
    XFlush(display);
    // The connection, window and eventfd now belong to the sheet, whose thread starts in this
    // constructor.
    return std::make_unique<X11SheetWindow>(display, window, parentAttributes.width, parentAttributes.height, content,
                                            wake);
}

}  // namespace extension::native
