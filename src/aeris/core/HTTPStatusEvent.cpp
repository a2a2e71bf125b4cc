/*
 * Carries an HTTP status and a redirect flag as an event, with clone() keeping the class on
 * redispatch.
 */
#include "aeris/core/HTTPStatusEvent.h"

namespace aeris {

HTTPStatusEvent::HTTPStatusEvent(std::string type, bool bubbles, bool cancelable, int status, bool redirected)
    : Event(std::move(type), bubbles, cancelable), status_(status), redirected_(redirected) {}

std::shared_ptr<Event> HTTPStatusEvent::clone() const { return std::make_shared<HTTPStatusEvent>(*this); }

// formatToString writes values unchanged, so the URL brings its own quotes while a status of 404
// appears as status=404.
std::string HTTPStatusEvent::toString() const {
    return formatToString(className(), {{"status", std::to_string(status_)},
                                        {"redirected", redirected_ ? "true" : "false"},
                                        {"responseURL", "\"" + responseURL_ + "\""}});
}

}  // namespace aeris
