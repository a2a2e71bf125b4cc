#pragma once

#include <string>

#include "neb/core/NEBMessage.h"

namespace neb {

// The linking gesture's message: candidates see it through
// NEBMessageHandler::handleLinkMessage. The gesture itself (arrow, probing) comes with
// the display-list support.
class NEBLinkMessage : public NEBMessage {
public:
    static constexpr const char* TYPE_LINK = "NEBLinkMessage";

    NEBLinkMessage(const std::string& selector, const NEBObjectPtr& sender);

    std::string className() const override { return "NEBLinkMessage"; }
};

}  // namespace neb
