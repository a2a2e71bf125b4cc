#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/core/EventDispatcher.h"

namespace aeris {

// One reading of an accelerometer, in g along each axis.
class AccelerometerEvent : public Event {
public:
    static constexpr const char* UPDATE = "update";

    explicit AccelerometerEvent(std::string type, bool bubbles = false, bool cancelable = false, double timestamp = 0,
                                double accelerationX = 0, double accelerationY = 0, double accelerationZ = 0)
        : Event(std::move(type), bubbles, cancelable),
          timestamp(timestamp),
          accelerationX(accelerationX),
          accelerationY(accelerationY),
          accelerationZ(accelerationZ) {}
    AccelerometerEvent(const AccelerometerEvent&) = default;

    double timestamp;
    double accelerationX;
    double accelerationY;
    double accelerationZ;

    std::shared_ptr<Event> clone() const override { return std::make_shared<AccelerometerEvent>(*this); }
    std::string className() const override { return "AccelerometerEvent"; }
};

// A desktop has no accelerometer: isSupported() is false, the sensor counts as muted and
// no UPDATE (or STATUS) is ever sent. The update interval is still checked and kept.
class Accelerometer : public EventDispatcher {
public:
    static bool isSupported() { return false; }

    bool muted() const { return true; }
    // A negative interval is ArgumentError 2008.
    void setRequestedUpdateInterval(double ms);
    double requestedUpdateInterval() const { return interval_; }

    std::string className() const override { return "Accelerometer"; }

private:
    double interval_ = 100;
};

}  // namespace aeris
