#pragma once

#include "aeris/display/Stage.h"

struct SDL_Window;

namespace aeris {

// The X server and window an SDL window lives in; empty when it is not on X11. Kept out
// of the other files: the window system's headers define macros (Bool, None, Status).
NativeScreen nativeScreenOf(SDL_Window* window);

// The socket of SDL's own X connection for the window, or -1 when it is not on X11.
int x11ConnectionFdOf(SDL_Window* window);
// Whether SDL's X connection holds events it already read off that socket.
bool x11EventsQueuedFor(SDL_Window* window);

}  // namespace aeris
