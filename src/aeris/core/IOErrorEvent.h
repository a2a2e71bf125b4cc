#pragma once

#include "aeris/core/ErrorEvent.h"

namespace aeris {

// Failed input or output: a load, a file or a socket.
class IOErrorEvent : public ErrorEvent {
public:
    static constexpr const char* IO_ERROR = "ioError";

    explicit IOErrorEvent(std::string type, bool bubbles = false, bool cancelable = false, std::string text = "",
                          int errorID = 0);
    IOErrorEvent(const IOErrorEvent&) = default;

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "IOErrorEvent"; }
};

}  // namespace aeris
