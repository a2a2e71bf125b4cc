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

class Timer;

// The device's accelerometer, read from a Linux industrial-I/O device in sysfs (the first
// iio:device with in_accel_x_raw; raw × scale is m/s², sent in g). Without one (most
// desktops) isSupported() is false, the sensor counts as muted and no UPDATE is sent. The
// update interval is still checked and kept.
class Accelerometer : public EventDispatcher {
public:
    static constexpr double STANDARD_GRAVITY = 9.80665;

    ~Accelerometer() override;

    static bool isSupported();
    // The folder searched for devices (tests point it at a fake tree; empty restores the
    // system's).
    static void setSysfsRootForTesting(const std::string& root);

    bool muted() const { return !isSupported(); }
    // A negative interval is ArgumentError 2008.
    void setRequestedUpdateInterval(double ms);
    double requestedUpdateInterval() const { return interval_; }

    // One reading in g; false without a device or when its files cannot be read.
    static bool read(double& x, double& y, double& z);
    // Reads once and sends UPDATE; false when nothing was read.
    bool poll();
    // Polls every interval on the main loop until stop().
    void start();
    void stop();

    std::string className() const override { return "Accelerometer"; }

private:
    double interval_ = 100;
    std::shared_ptr<Timer> timer_;
};

}  // namespace aeris
