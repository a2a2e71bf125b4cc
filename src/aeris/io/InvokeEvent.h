#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Event.h"

namespace aeris {

class File;

// The application was started, or handed arguments again, by the system: the
// command-line arguments (files to open, options) and the folder they are relative to.
class InvokeEvent : public Event {
public:
    static constexpr const char* INVOKE = "invoke";

    InvokeEvent(std::string type, bool bubbles = false, bool cancelable = false,
                std::shared_ptr<File> currentDirectory = nullptr, std::vector<std::string> arguments = {},
                std::string reason = "standard")
        : Event(std::move(type), bubbles, cancelable),
          currentDirectory(std::move(currentDirectory)),
          arguments(std::move(arguments)),
          reason(std::move(reason)) {}

    std::shared_ptr<File> currentDirectory;
    std::vector<std::string> arguments;
    // "standard", or "login" for a start at log-in.
    std::string reason;

    std::shared_ptr<Event> clone() const override { return std::make_shared<InvokeEvent>(*this); }
    std::string className() const override { return "InvokeEvent"; }
};

}  // namespace aeris
