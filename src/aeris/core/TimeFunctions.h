#pragma once

#include <functional>

namespace aeris {

// Milliseconds since the main loop started, as the runtime's getTimer() gives them.
int getTimer();

// Runs `fn` every `delay` ms (at least 1 ms) on the main loop until clearInterval(id).
// Ids start at 1 and are never 0. Main thread only.
unsigned setInterval(std::function<void()> fn, double delay);
// Runs `fn` once after `delay` ms (at least 1 ms, so never inside the call).
unsigned setTimeout(std::function<void()> fn, double delay);
// Stops an interval or a pending timeout; unknown ids are ignored.
void clearInterval(unsigned id);
void clearTimeout(unsigned id);

}  // namespace aeris
