#pragma once

namespace aeris {

// The X server gone (a logout, the display closed). Xlib would end the process from inside
// whatever call found it: each of the program's connections gives Xlib an exit handler
// (XSetIOErrorExitHandler) that calls noteDisplayLost instead; the call returns failed, the
// connection is not used again, and the window layer ends the run as the system's
// termination does. Any thread.
void noteDisplayLost();
bool displayLost();

}  // namespace aeris
