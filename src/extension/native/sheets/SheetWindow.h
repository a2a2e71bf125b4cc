#pragma once

// An extension sheet: an X11 child window over the whole stage, painted and fed by a
// thread of its own on its own X connection. While it is up it takes all the stage's
// pointer input and the keys typed while the pointer is over it, and it keeps drawing
// while the script thread is busy.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <cairo.h>

namespace extension::native {

class SheetWindow {
public:
    // What the sheet shows and does; called on the sheet's thread only.
    class Content {
    public:
        virtual ~Content() = default;
        virtual void paint(cairo_t* cr, int width, int height) = 0;
        // A press and release of the first button (window pixels, where it was released).
        virtual void tap(int x, int y) = 0;
        // Wheel steps: negative up, positive down.
        virtual void scroll(int steps) { (void)steps; }
        // A key pressed while the pointer is over the sheet: the character it types as
        // UTF-8 (empty for none) and its X key symbol (BackSpace, Tab, Return ...).
        virtual void key(const std::string& text, unsigned long keysym) { (void)text, (void)keysym; }
        // Escape pressed over the sheet: what its Cancel does.
        virtual void escape() = 0;
        // Milliseconds to the next frame; negative to paint only when asked.
        virtual int frameIntervalMs() const { return -1; }
    };

    // None when the server or the parent cannot be reached. The content must outlive
    // the window; destroy the window on any thread but its own.
    static std::unique_ptr<SheetWindow> open(const std::string& display, std::uint32_t parent, Content& content);
    virtual ~SheetWindow() = default;
    virtual void redraw() = 0;
    // The window's size in pixels when it was made.
    virtual int width() const = 0;
    virtual int height() const = 0;

    // Tests: waits until sheets have painted `frames` frames since the process began.
    static long framesPainted();
    static bool waitForFrames(long frames, int maxWaitMs);
};

// The sheets' close mark: a cross in a ring, `size` pixels across, centred at (cx, cy), in
// the current colour. Drawn, not typeset, so the sheets need no fonts.
inline void drawCloseMark(cairo_t* cr, double cx, double cy, double size) {
    const double r = size / 2, arm = size * 0.2;
    cairo_new_path(cr);
    cairo_set_line_width(cr, std::max(1.5, size / 14));
    cairo_arc(cr, cx, cy, r - size / 28, 0, 6.283185307179586);
    cairo_move_to(cr, cx - arm, cy - arm);
    cairo_line_to(cr, cx + arm, cy + arm);
    cairo_move_to(cr, cx + arm, cy - arm);
    cairo_line_to(cr, cx - arm, cy + arm);
    cairo_stroke(cr);
}

}  // namespace extension::native
