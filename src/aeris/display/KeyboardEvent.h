#pragma once

#include <cstdint>
#include <string>

#include "aeris/core/Event.h"

namespace aeris {

// A key pressed or released, sent to the object with the keyboard focus (the stage
// without one). keyCode is the platform-independent key number (8 backspace, 13 enter,
// 27 escape, 32 space, 37..40 arrows, ...); charCode the character it types, 0 for none.
class KeyboardEvent : public Event {
public:
    static constexpr const char* KEY_DOWN = "keyDown";
    static constexpr const char* KEY_UP = "keyUp";

    explicit KeyboardEvent(std::string type, bool bubbles = true, bool cancelable = false, uint32_t charCode = 0,
                           uint32_t keyCode = 0, uint32_t keyLocation = 0, bool ctrlKey = false, bool altKey = false,
                           bool shiftKey = false);
    KeyboardEvent(const KeyboardEvent&) = default;

    uint32_t charCode = 0;
    uint32_t keyCode = 0;
    uint32_t keyLocation = 0;  // 0 standard, 1 left, 2 right, 3 numeric pad
    bool ctrlKey = false;
    bool altKey = false;
    bool shiftKey = false;
    bool commandKey = false;
    bool controlKey = false;

    void updateAfterEvent();

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "KeyboardEvent"; }
    std::string toString() const override;
};

}  // namespace aeris
