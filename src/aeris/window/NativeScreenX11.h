#pragma once

#include "aeris/display/Stage.h"

struct SDL_Window;

namespace aeris {

// The X server and window an SDL window lives in; empty when it is not on X11. Kept out
// of the other files: the window system's headers define macros (Bool, None, Status).
NativeScreen nativeScreenOf(SDL_Window* window);

// Where the pointer is now in the window's pixels, as the X server tells (not the last
// place the window heard of); false when it cannot tell (not on X11, another screen).
bool pointerInWindow(SDL_Window* window, int& x, int& y);

// The socket of the X connection the SDL window was made on; -1 when it is not on X11.
int x11ConnectionFdOf(SDL_Window* window);

// The connection's loss of its X server noted (aeris/io/DisplayLoss.h) instead of ending
// the process; also the process's Xlib error handler for such a loss, which leaves the
// end to each connection's exit handler. `display` is an Xlib Display* (void*: Xlib's macros stay out).
void noteDisplayLossOf(SDL_Window* window);
void noteDisplayLoss(void* display);

}  // namespace aeris
