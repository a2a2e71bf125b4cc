/*
 * Carries an error's text and id through the event flow; clone() copies the whole object, so a
 * redispatched event keeps both.
 */
#include "aeris/core/ErrorEvent.h"

namespace aeris {

ErrorEvent::ErrorEvent(std::string type, bool bubbles, bool cancelable, std::string text, int errorID)
    : Event(std::move(type), bubbles, cancelable), text_(std::move(text)), errorID_(errorID) {}

std::shared_ptr<Event> ErrorEvent::clone() const { return std::make_shared<ErrorEvent>(*this); }

// The text is quoted but not escaped.
std::string ErrorEvent::toString() const { return formatToString(className(), {{"text", "\"" + text_ + "\""}}); }

}  // namespace aeris
