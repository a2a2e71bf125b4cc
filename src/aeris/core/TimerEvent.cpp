/*
 * Has the current main loop render when updateAfterEvent is called, and clones by copying into a
 * new shared TimerEvent.
 */
#include "aeris/core/TimerEvent.h"

#include "aeris/core/MainLoop.h"

namespace aeris {

TimerEvent::TimerEvent(std::string type, bool bubbles, bool cancelable) : Event(std::move(type), bubbles, cancelable) {}

void TimerEvent::updateAfterEvent() { MainLoop::instance()->requestRender(); }

std::shared_ptr<Event> TimerEvent::clone() const { return std::make_shared<TimerEvent>(*this); }

}  // namespace aeris
