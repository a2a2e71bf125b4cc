#pragma once

#include "aeris/core/Event.h"

namespace aeris {

// Sent by Timer on every tick and once when it has run its repeat count.
class TimerEvent : public Event {
public:
    static constexpr const char* TIMER = "timer";
    static constexpr const char* TIMER_COMPLETE = "timerComplete";

    explicit TimerEvent(std::string type, bool bubbles = false, bool cancelable = false);
    TimerEvent(const TimerEvent&) = default;

    // Asks for the screen to be redrawn as soon as the handler returns, not at the next
    // frame.
    void updateAfterEvent();

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "TimerEvent"; }
};

}  // namespace aeris
