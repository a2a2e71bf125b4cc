#pragma once

namespace ui {

// Whether the interface moves: a slide or fade of the container views' transition engine, a
// property animation, or a framework transition (a window's fade, an accordion's or a view
// stack's change). A view under a framework transition is locked (a press on it starts
// nothing) and is not yet where it comes to rest. Main thread only.
bool interfaceMoving();

}  // namespace ui
