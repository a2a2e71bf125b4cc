#pragma once

// A state-message receiver that writes down every report it is sent.

#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"

namespace lumora::test {

class MessageLog : public neb::NEBMessageHandler {
public:
    struct Report {
        std::string state;
        aeris::Value data;  // a copy of the message's data as it was at the send
    };
    std::vector<Report> reports;

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        reports.push_back({message->get_state(), message->get_data().clone()});
        return true;
    }
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& r : reports) out.push_back(r.state);
        return out;
    }
    // A message addressed to this log.
    std::shared_ptr<neb::NEBStateMessage> message() {
        return std::make_shared<neb::NEBStateMessage>("encoder", sharedAs<neb::NEBObject>());
    }
};

}  // namespace lumora::test
