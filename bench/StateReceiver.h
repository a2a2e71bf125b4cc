#pragma once

// What the benches give a model as the target of its state messages (an open's, a save's):
// the last state sent.

#include <memory>
#include <string>

#include "neb/core/NEBObject.h"
#include "neb/core/NEBStateMessage.h"

namespace lumora::bench {

class OpenReceiver : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        state = std::static_pointer_cast<neb::NEBStateMessage>(message)->get_state();
        return true;
    }
    std::string state;
};

}  // namespace lumora::bench
