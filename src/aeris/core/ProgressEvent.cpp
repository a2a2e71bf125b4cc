/*
 * Carries the byte counts of a progress event through construction, copying and text output;
 * clone() copies the whole event, and toString() lists both counts after the class name.
 */
#include "aeris/core/ProgressEvent.h"

#include <charconv>
#include <cmath>

namespace aeris {

namespace {

std::string numberText(double value) {
    // Whole numbers go through the integer overload, since the shortest form of a double may be an
    // exponent: 1000000 would come out as "1e+06".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e21) {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, res.ptr);
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace

ProgressEvent::ProgressEvent(std::string type, bool bubbles, bool cancelable, double bytesLoaded, double bytesTotal)
    : Event(std::move(type), bubbles, cancelable), bytesLoaded_(bytesLoaded), bytesTotal_(bytesTotal) {}

std::shared_ptr<Event> ProgressEvent::clone() const { return std::make_shared<ProgressEvent>(*this); }

std::string ProgressEvent::toString() const {
    return formatToString(className(),
                          {{"bytesLoaded", numberText(bytesLoaded_)}, {"bytesTotal", numberText(bytesTotal_)}});
}

}  // namespace aeris
