#pragma once

#include <string>
#include <vector>

#include "neb/core/NEBObject.h"
#include "neb/core/NEBStateMessage.h"

namespace utils_test {

// A message target that records the states of the state messages it is given.
class StateRecorder : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        states.push_back(std::static_pointer_cast<neb::NEBStateMessage>(message)->get_state());
        return true;
    }
    std::vector<std::string> states;
};

}  // namespace utils_test
