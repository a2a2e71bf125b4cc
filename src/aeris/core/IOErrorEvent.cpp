/*
 * Builds I/O error events by handing the arguments to ErrorEvent; clone() copies the event, class
 * included.
 */
#include "aeris/core/IOErrorEvent.h"

namespace aeris {

IOErrorEvent::IOErrorEvent(std::string type, bool bubbles, bool cancelable, std::string text, int errorID)
    : ErrorEvent(std::move(type), bubbles, cancelable, std::move(text), errorID) {}

std::shared_ptr<Event> IOErrorEvent::clone() const { return std::make_shared<IOErrorEvent>(*this); }

}  // namespace aeris
