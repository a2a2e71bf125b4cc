#pragma once

#include <string>

#include "aeris/core/Event.h"

namespace aeris {

// An error reported as an event rather than raised: the message text and the runtime's
// error id (errorIds::STREAM_FAILED, SOCKET_FAILED, LOAD_FORBIDDEN, ...; NONE when none).
class ErrorEvent : public Event {
public:
    static constexpr const char* ERROR = "error";

    explicit ErrorEvent(std::string type, bool bubbles = false, bool cancelable = false, std::string text = "",
                        int errorID = 0);
    ErrorEvent(const ErrorEvent&) = default;

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    int errorID() const { return errorID_; }

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "ErrorEvent"; }
    std::string toString() const override;

private:
    std::string text_;
    int errorID_;
};

}  // namespace aeris
