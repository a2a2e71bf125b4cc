/*
 * Hands its arguments on to ErrorEvent and clones by copy construction, so a clone is a
 * SecurityErrorEvent too.
 */
#include "aeris/core/SecurityErrorEvent.h"

namespace aeris {

SecurityErrorEvent::SecurityErrorEvent(std::string type, bool bubbles, bool cancelable, std::string text, int errorID)
    : ErrorEvent(std::move(type), bubbles, cancelable, std::move(text), errorID) {}

std::shared_ptr<Event> SecurityErrorEvent::clone() const { return std::make_shared<SecurityErrorEvent>(*this); }

}  // namespace aeris
