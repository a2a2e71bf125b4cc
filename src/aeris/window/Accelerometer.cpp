/*
 * Turns sysfs text files into acceleration events. A Timer drives poll(), which calls read(),
 * which looks the device up afresh and converts its axes, so no path is kept between readings. The
 * search root is one static string shared by the whole process, while the interval and timer
 * belong to the instance; timer_ is set exactly while polling is on.
 */
#include "aeris/window/Accelerometer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"

namespace aeris {

namespace {

namespace fs = std::filesystem;

const char* const kSystemRoot = "/sys/bus/iio/devices";

std::string& sysfsRoot() {
    static std::string root = kSystemRoot;
    return root;
}

// False when the file cannot be opened or does not start with a number. In the second case the
// extraction writes 0, so a caller's default may not survive.
bool readNumber(const fs::path& file, double& value) {
    std::ifstream in(file);
    return static_cast<bool>(in >> value);
}

// The first device (in name order, so the choice is stable) that has an X axis.
fs::path findDevice() {
    std::error_code ec;
    std::vector<fs::path> devices;
    for (fs::directory_iterator it(sysfsRoot(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("iio:device", 0) == 0 && fs::exists(it->path() / "in_accel_x_raw", ec))
            devices.push_back(it->path());
    }
    // Plain string order, so iio:device10 comes before iio:device2.
    std::sort(devices.begin(), devices.end());
    return devices.empty() ? fs::path() : devices.front();
}

// raw × scale, the scale per axis where the device has one, else the shared one.
bool readAxis(const fs::path& device, const char* axis, double& value) {
    double raw = 0, scale = 1, offset = 0;
    std::string prefix = std::string("in_accel_") + axis;
    if (!readNumber(device / (prefix + "_raw"), raw)) return false;
    // A scale that does not parse leaves 0 behind, so 1 has to be set again. Raw 1000, offset 0
    // and scale 0.00980665 give 1 g.
    if (!readNumber(device / (prefix + "_scale"), scale) && !readNumber(device / "in_accel_scale", scale)) scale = 1;
    if (!readNumber(device / (prefix + "_offset"), offset)) readNumber(device / "in_accel_offset", offset);
    value = (raw + offset) * scale / Accelerometer::STANDARD_GRAVITY;
    return true;
}

}  // namespace

Accelerometer::~Accelerometer() {
    stop();
}

bool Accelerometer::isSupported() {
    return !findDevice().empty();
}

void Accelerometer::setSysfsRootForTesting(const std::string& root) {
    sysfsRoot() = root.empty() ? kSystemRoot : root;
}

void Accelerometer::setRequestedUpdateInterval(double ms) {
    // The negated comparison refuses NaN as well as negative numbers.
    if (!(ms >= 0)) throw ArgumentError("the update interval cannot be negative", errorIds::PARAMETER_NOT_ACCEPTED);
    interval_ = ms;
    if (timer_) timer_->setDelay(interval_);
}

bool Accelerometer::read(double& x, double& y, double& z) {
    fs::path device = findDevice();
    if (device.empty()) return false;
    z = 0;
    if (!readAxis(device, "x", x) || !readAxis(device, "y", y)) return false;
    // Z is optional: a device with only X and Y reports 0 here.
    readAxis(device, "z", z);
    return true;
}

bool Accelerometer::poll() {
    double x = 0, y = 0, z = 0;
    if (!read(x, y, z)) return false;
    // Milliseconds on the monotonic clock: fit for the time between readings, unrelated to the
    // time of day.
    double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    dispatchEvent(std::make_shared<AccelerometerEvent>(AccelerometerEvent::UPDATE, false, false, now, x, y, z));
    return true;
}

void Accelerometer::start() {
    if (timer_ || !isSupported()) return;
    timer_ = std::make_shared<Timer>(interval_);
    // The listener holds a bare this, so the timer must not outlive the object; the destructor
    // stops it.
    timer_->addEventListener(TimerEvent::TIMER, [this](const EventPtr&) { poll(); });
    timer_->start();
}

void Accelerometer::stop() {
    if (!timer_) return;
    timer_->stop();
    timer_ = nullptr;
}

}  // namespace aeris
