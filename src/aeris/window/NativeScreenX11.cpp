/*
 * Reaches through SDL to the Xlib display and window behind an SDL window, and answers a neutral
 * value (empty, false or -1) when there is none. The functions at the end route the loss of an X
 * connection to noteDisplayLost() through two Xlib handlers.
 */
#include "aeris/window/NativeScreenX11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "aeris/io/DisplayLoss.h"

namespace aeris {

NativeScreen nativeScreenOf(SDL_Window* window) {
    NativeScreen screen;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version and fails without it, so it is filled in before the
    // call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return screen;
    const char* name = DisplayString(info.info.x11.display);
    screen.x11Display = name ? name : "";
    screen.x11Window = uint32_t(info.info.x11.window);
#else
    (void)window;
#endif
    return screen;
}

bool pointerInWindow(SDL_Window* window, int& x, int& y) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0;
    unsigned int mask = 0;
    // This is a round trip to the server. Root, child, root position and mask are outputs the call
    // demands; they are dropped here.
    return XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, &x, &y, &mask);
#else
    (void)window, (void)x, (void)y;
    return false;
#endif
}

int x11ConnectionFdOf(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return -1;
    // The descriptor stays Xlib's; a caller may wait on it but must not close it.
    return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
    return -1;
#endif
}

namespace {

// Xlib's own prints and exits; this one leaves the end to the connection's exit handler
// (a connection of the program notes the loss, any other ends the process as before).
int leaveToExitHandler(Display*) { return 0; }

void noteLoss(Display*, void*) { noteDisplayLost(); }

}  // namespace

void noteDisplayLoss(void* display) {
    if (!display) return;
    // This handler is process-wide and has to return, since Xlib runs the display's exit handler
    // only afterwards. The exit handler is set per display, so a connection not passed here keeps
    // Xlib's default.
    XSetIOErrorHandler(&leaveToExitHandler);
    XSetIOErrorExitHandler(static_cast<Display*>(display), &noteLoss, nullptr);
}

void noteDisplayLossOf(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) noteDisplayLoss(info.info.x11.display);
#else
    (void)window;
#endif
}

}  // namespace aeris
