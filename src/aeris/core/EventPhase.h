#pragma once

namespace aeris {

// Where an event is in its flow: going down the parent chain, at the object that
// dispatched it, or coming back up.
class EventPhase {
public:
    static constexpr int CAPTURING_PHASE = 1;
    static constexpr int AT_TARGET = 2;
    static constexpr int BUBBLING_PHASE = 3;
};

}  // namespace aeris
