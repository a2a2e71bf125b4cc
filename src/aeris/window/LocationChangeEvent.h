#pragma once

#include <string>

#include "aeris/core/Event.h"

namespace aeris {

// A web view's move to another address: LOCATION_CHANGING before the page is asked for
// (cancelable: preventDefault keeps the view where it is, and the page is never loaded),
// LOCATION_CHANGE once the view shows the new address.
class LocationChangeEvent : public Event {
public:
    static constexpr const char* LOCATION_CHANGE = Event::LOCATION_CHANGE;
    static constexpr const char* LOCATION_CHANGING = "locationChanging";

    LocationChangeEvent(std::string type, bool bubbles, bool cancelable, std::string location)
        : Event(std::move(type), bubbles, cancelable), location_(std::move(location)) {}
    LocationChangeEvent(const LocationChangeEvent&) = default;

    const std::string& location() const { return location_; }

    std::shared_ptr<Event> clone() const override { return std::make_shared<LocationChangeEvent>(*this); }
    std::string className() const override { return "LocationChangeEvent"; }
    std::string toString() const override {
        return formatToString(className(), {{"location", "\"" + location_ + "\""}});
    }

private:
    std::string location_;
};

}  // namespace aeris
