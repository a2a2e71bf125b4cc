/*
 * Adds to Event the details of the invocation, which the constructor moves into public fields for
 * handlers to read directly. clone() copies the whole object, so the copy carries the same
 * arguments and flags.
 */
#pragma once

#include <string>
#include <vector>

#include "aeris/core/Event.h"

namespace aeris {

// The application was started from a web page, with the page's arguments.
class BrowserInvokeEvent : public Event {
public:
    static constexpr const char* BROWSER_INVOKE = "browserInvoke";

    // In the initializers the name in parentheses is the parameter and the one before it the
    // field, so each std::move takes from the by-value parameter.
    BrowserInvokeEvent(std::string type, bool bubbles = false, bool cancelable = false,
                       std::vector<std::string> arguments = {}, std::string sandboxType = "",
                       std::string securityDomain = "", bool isHTTPS = false, bool isUserEvent = false)
        : Event(std::move(type), bubbles, cancelable),
          arguments(std::move(arguments)),
          sandboxType(std::move(sandboxType)),
          securityDomain(std::move(securityDomain)),
          isHTTPS(isHTTPS),
          isUserEvent(isUserEvent) {}

    std::vector<std::string> arguments;
    std::string sandboxType;
    std::string securityDomain;
    bool isHTTPS;
    bool isUserEvent;

    std::shared_ptr<Event> clone() const override { return std::make_shared<BrowserInvokeEvent>(*this); }
    std::string className() const override { return "BrowserInvokeEvent"; }
};

}  // namespace aeris
