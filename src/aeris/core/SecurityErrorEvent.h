#pragma once

#include "aeris/core/ErrorEvent.h"

namespace aeris {

// An operation the runtime's safety rules forbid, such as a load of a URL scheme that may not be loaded.
class SecurityErrorEvent : public ErrorEvent {
public:
    static constexpr const char* SECURITY_ERROR = "securityError";

    explicit SecurityErrorEvent(std::string type, bool bubbles = false, bool cancelable = false, std::string text = "",
                                int errorID = 0);
    SecurityErrorEvent(const SecurityErrorEvent&) = default;

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "SecurityErrorEvent"; }
};

}  // namespace aeris
