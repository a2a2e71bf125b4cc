#pragma once

#include <functional>

namespace aeris {

// Hears of every frame the main loops tick (`tick`: when it began on the loop's clock, how
// long its ENTER_FRAME handlers and the render after them took) and of every other item
// that rendered after it ran, an input event's as a rule (its own work and the render),
// with the frame rate asked then (milliseconds, frames per second). One for the process,
// none by default: a program's own measure of its frames, kept out of MainLoop's interface.
using FrameObserver = std::function<void(bool tick, double startMs, double workMs, double frameRate)>;
void setFrameObserver(FrameObserver observer);

}  // namespace aeris
