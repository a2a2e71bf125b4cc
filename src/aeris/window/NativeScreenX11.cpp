#include "aeris/window/NativeScreenX11.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace aeris {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
Display* x11DisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}
#endif

}  // namespace

int x11ConnectionFdOf(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = x11DisplayOf(window);
    return display ? ConnectionNumber(display) : -1;
#else
    (void)window;
    return -1;
#endif
}

bool x11EventsQueuedFor(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = x11DisplayOf(window);
    return display && XEventsQueued(display, QueuedAlready) > 0;
#else
    (void)window;
    return false;
#endif
}

NativeScreen nativeScreenOf(SDL_Window* window) {
    NativeScreen screen;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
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

}  // namespace aeris
