/*
 * Builds, copies and prints text events; clone uses the copy constructor, so concealed travels
 * along and the copy's toString() also hides the text.
 */
#include "aeris/text/TextEvent.h"

namespace aeris {

TextEvent::TextEvent(std::string type, bool bubbles, bool cancelable, std::string text_)
    : Event(std::move(type), bubbles, cancelable), text(std::move(text_)) {}

std::shared_ptr<Event> TextEvent::clone() const { return std::make_shared<TextEvent>(*this); }

std::string TextEvent::toString() const {
    return formatToString("TextEvent", {{"text", concealed ? "\"\"" : "\"" + text + "\""}});
}

}  // namespace aeris
