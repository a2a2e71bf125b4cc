/*
 * Carries a code and a level through clone() and toString(); the clone copies the whole event, and
 * the text puts both values in quotes.
 */
#include "aeris/ext/StatusEvent.h"

namespace aeris {

StatusEvent::StatusEvent(std::string type, bool bubbles, bool cancelable, std::string code, std::string level)
    : Event(std::move(type), bubbles, cancelable), code_(std::move(code)), level_(std::move(level)) {}

std::shared_ptr<Event> StatusEvent::clone() const { return std::make_shared<StatusEvent>(*this); }

std::string StatusEvent::toString() const {
    return formatToString(className(), {{"code", "\"" + code_ + "\""}, {"level", "\"" + level_ + "\""}});
}

}  // namespace aeris
