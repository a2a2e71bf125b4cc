#pragma once

#include <string>

#include "aeris/core/Event.h"

namespace aeris {

// A status report of an extension context (or another runtime object): a code and a
// level, both text whose meaning belongs to the sender.
class StatusEvent : public Event {
public:
    static constexpr const char* STATUS = "status";

    explicit StatusEvent(std::string type, bool bubbles = false, bool cancelable = false, std::string code = "",
                         std::string level = "");
    StatusEvent(const StatusEvent&) = default;

    const std::string& code() const { return code_; }
    void setCode(std::string code) { code_ = std::move(code); }
    const std::string& level() const { return level_; }
    void setLevel(std::string level) { level_ = std::move(level); }

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "StatusEvent"; }
    std::string toString() const override;

private:
    std::string code_;
    std::string level_;
};

}  // namespace aeris
