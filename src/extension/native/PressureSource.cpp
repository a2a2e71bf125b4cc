/*
 * Records a pen's pressure and button changes with their times and answers what they were at a
 * given time. Writers push into two separate histories and readers query them, all under one mutex
 * per source, so a kit thread and a reader can share a source.
 */
#include "extension/native/PressureSource.h"

#include <sys/time.h>

namespace extension::native {

std::uint64_t timestampMs() {
    timeval now{};
    gettimeofday(&now, nullptr);
    // Wall-clock time, so it can jump when the clock is set; 5 s and 250999 µs give 5250.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_usec) / 1000;
}

std::atomic<unsigned>& QKPressureSource::counter() {
    static std::atomic<unsigned> c{0};
    return c;
}

// fetch_add returns the old count, so the first id ends in 0 and sources made on different threads
// get different ids.
QKPressureSource::QKPressureSource() : id_("pressureSource-" + std::to_string(counter().fetch_add(1))) {}

void QKPressureSource::resetIdsForTesting() { counter() = 0; }

std::string QKPressureSource::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void QKPressureSource::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::any QKPressureSource::vendorData() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, which stays usable after the stored value is replaced.
    return vendorData_;
}

void QKPressureSource::setVendorData(std::any data) {
    std::lock_guard lock(mutex_);
    vendorData_ = std::move(data);
}

void QKPressureSource::setPressure(float pressure, std::uint64_t time) {
    std::lock_guard lock(mutex_);
    pressureEvents_.push(pressure, time);
}

void QKPressureSource::setSingleButtonDownState(bool down, unsigned button, std::uint64_t time) {
    std::lock_guard lock(mutex_);
    // Shifting by 32 or more would be undefined, so such buttons get an empty mask.
    const std::uint32_t bit = button < 32 ? 1u << button : 0;
    // Bits past the eighth fall outside the byte: the state is recorded again unchanged.
    if (down) buttonState_ = static_cast<std::uint8_t>(buttonState_ | bit);
    else buttonState_ = static_cast<std::uint8_t>(buttonState_ & ~bit);
    // Each entry holds the whole byte: from state 5, button 1 down records 7, then button 0 up
    // records 6.
    buttonEvents_.push(buttonState_, time);
}

void QKPressureSource::setButtonState(std::uint8_t state, std::uint64_t time) {
    std::lock_guard lock(mutex_);
    buttonState_ = state;
    buttonEvents_.push(buttonState_, time);
}

float QKPressureSource::pressureForTimestamp(std::uint64_t time) const {
    std::lock_guard lock(mutex_);
    return pressureEvents_.valueAt(time);
}

std::uint8_t QKPressureSource::buttonStateForTimestamp(std::uint64_t time) const {
    std::lock_guard lock(mutex_);
    return buttonEvents_.valueAt(time);
}

}  // namespace extension::native
