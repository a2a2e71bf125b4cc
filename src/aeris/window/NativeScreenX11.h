#pragma once

#include "aeris/display/Stage.h"

struct SDL_Window;

namespace aeris {

// The X server and window an SDL window lives in; empty when it is not on X11. Kept out
// of the other files: the window system's headers define macros (Bool, None, Status).
NativeScreen nativeScreenOf(SDL_Window* window);

}  // namespace aeris
