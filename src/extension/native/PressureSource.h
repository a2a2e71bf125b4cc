#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace extension::native {

// Milliseconds since 1970 as the pens' readings are stamped (seconds x 1000 plus
// microseconds / 1000 of the system clock).
std::uint64_t timestampMs();

// The last `capacity` values with the time each arrived; a full ring drops its oldest.
// Answers the value at a time: the last one at or before it, or (interpolating) the line
// between it and the next.
template <class Value>
class ECEventBuffer {
public:
    struct Event {
        Value value;
        std::uint64_t time;
    };

    ECEventBuffer(std::uint32_t capacity, bool interpolate) : events_(capacity), interpolate_(interpolate) {}

    void push(Value value, std::uint64_t time) {
        if (events_.empty()) return;
        events_[written_ % events_.size()] = Event{value, time};
        ++written_;
        if (written_ - overwritten_ > events_.size()) ++overwritten_;
    }
    std::uint32_t count() const { return written_ - overwritten_; }
    const Event& at(std::uint32_t k) const { return events_[(overwritten_ + k) % events_.size()]; }

    // 0 before the first reading or without any.
    Value valueAt(std::uint64_t t) const {
        const std::uint32_t n = count();
        if (n == 0 || t < at(0).time) return Value{};
        std::uint32_t lo = 0, hi = n - 1;
        for (int step = 0; lo != hi; ++step) {
            if (step == 30) return Value{};
            const std::uint32_t mid = (lo + hi + 1) / 2;
            if (t < at(mid).time) hi = mid - 1;
            else lo = mid;
        }
        const Event& e = at(lo);
        if (!interpolate_ || lo + 1 >= n) return e.value;
        const Event& next = at(lo + 1);
        if (next.time == e.time) return e.value;
        const float span = static_cast<float>(next.time - e.time);
        const float into = static_cast<float>(t - e.time);
        return static_cast<Value>(e.value + (next.value - e.value) * into / span);
    }

private:
    std::vector<Event> events_;
    std::uint32_t written_ = 0;
    std::uint32_t overwritten_ = 0;
    bool interpolate_;
};

// One pressure pen: its readings and button changes by arrival time, recorded on the
// kits' threads and looked up for a touch's time on the script's thread.
class QKPressureSource {
public:
    static constexpr std::uint32_t kPressureEvents = 256;
    static constexpr std::uint32_t kButtonEvents = 16;

    QKPressureSource();

    const std::string& id() const { return id_; }
    std::string name() const;
    void setName(std::string name);
    std::any vendorData() const;
    void setVendorData(std::any data);
    // The kit's object without a copy; set once before the source is shared.
    const std::any& vendorDataRef() const { return vendorData_; }

    void setPressure(float pressure) { setPressure(pressure, timestampMs()); }
    void setSingleButtonDownState(bool down, unsigned button) { setSingleButtonDownState(down, button, timestampMs()); }
    void setButtonState(std::uint8_t state) { setButtonState(state, timestampMs()); }
    // The same at a given time (the kits' own clocks, tests).
    void setPressure(float pressure, std::uint64_t time);
    void setSingleButtonDownState(bool down, unsigned button, std::uint64_t time);
    void setButtonState(std::uint8_t state, std::uint64_t time);

    float pressureForTimestamp(std::uint64_t time) const;
    std::uint8_t buttonStateForTimestamp(std::uint64_t time) const;

    // Tests: ids count from 0 again.
    static void resetIdsForTesting();

private:
    static std::atomic<unsigned>& counter();

    std::string id_;
    mutable std::mutex mutex_;
    std::string name_;
    std::any vendorData_;
    ECEventBuffer<float> pressureEvents_{kPressureEvents, true};
    ECEventBuffer<std::uint8_t> buttonEvents_{kButtonEvents, false};
    std::uint8_t buttonState_ = 0;
};

}  // namespace extension::native
