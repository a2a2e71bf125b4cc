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

// Xlib ends the process from inside whatever call finds its X server gone (a logout, the
// display closed). On the connections given here the loss is noted instead and the call
// returns; the connection is not used again, and the window layer ends the run as the
// system's termination does. `display` is an Xlib Display* (void*: Xlib's macros stay out).
void noteDisplayLossOf(SDL_Window* window);
void noteDisplayLoss(void* display);
// True once a watched connection found its server gone. Any thread.
bool displayLost();

}  // namespace aeris
