#pragma once
// What a media source told its manager, a line each: "selector[: error][ state]".
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBObject.h"
#include "neb/core/NEBStateMessage.h"

namespace lumora::test {

class SourceMessages : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        const auto& error = message->get_data().isMap() ? message->get_data().get("error") : aeris::Value::undefined();
        seen.push_back(message->get_selector() + (error.isString() ? ": " + error.asString() : ""));
        if (auto state = std::dynamic_pointer_cast<neb::NEBStateMessage>(message)) seen.back() += " " + state->get_state();
        return true;
    }
    int count(const std::string& line) const { return static_cast<int>(std::count(seen.begin(), seen.end(), line)); }
    // The progress display started and was ended since.
    bool settled() const {
        const auto start = std::find(seen.rbegin(), seen.rend(), "QKMediaHandlerProgressStart");
        return start != seen.rend() && std::find(seen.rbegin(), start, "QKMediaHandlerProgressEnd") != start;
    }
    std::vector<std::string> seen;
};

}  // namespace lumora::test
