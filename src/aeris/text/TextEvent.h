#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"

namespace aeris {

// TEXT_INPUT: the user typed `text` into the object with the keyboard focus; sent before
// an input text field inserts it, and cancelable: preventDefault keeps it out.
// LINK: a click on an "event:" link of a text field; `text` is what follows "event:".
class TextEvent : public Event {
public:
    static constexpr const char* TEXT_INPUT = "textInput";
    static constexpr const char* LINK = "link";

    explicit TextEvent(std::string type, bool bubbles = false, bool cancelable = false, std::string text = "");
    TextEvent(const TextEvent&) = default;

    std::string text;
    // Typed into a password field: toString() leaves the text out.
    bool concealed = false;

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "TextEvent"; }
    std::string toString() const override;
};

}  // namespace aeris
