#pragma once
// What a service client answered its requester: a line each, "selector state[: text]" (the
// text under the error key), and the answer's whole data beside it. Progress states are
// counted, not recorded.
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBObject.h"
#include "neb/core/NEBStateMessage.h"

namespace lumora::test {

class ClientAnswers : public neb::NEBObject {
public:
    static std::shared_ptr<ClientAnswers> make(const std::string& progressState = "",
                                               const std::string& errorKey = "error") {
        auto answers = neb::NEBObject::create<ClientAnswers>();
        answers->progressState = progressState;
        answers->errorKey = errorKey;
        return answers;
    }
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto m = std::dynamic_pointer_cast<neb::NEBStateMessage>(message);
        if (!m) return false;
        if (!progressState.empty() && m->get_state() == progressState) {
            ++progress;
            return true;
        }
        const aeris::Value answer = m->get_data();
        const aeris::Value text = answer.isMap() ? answer.get(errorKey) : aeris::Value::undefined();
        lines.push_back(m->get_selector() + " " + m->get_state() + (text.isString() ? ": " + text.asString() : ""));
        data.push_back(answer);
        states.push_back(m->get_state());
        return true;
    }
    // A request's message, answered here.
    neb::NEBStateMessagePtr ask(const std::string& selector, const std::string& state = "None") {
        auto m = std::make_shared<neb::NEBStateMessage>(selector, sharedAs<neb::NEBObject>(), state);
        m->set_data(aeris::Value::map());
        return m;
    }
    void clear() {
        lines.clear();
        data.clear();
        states.clear();
        progress = 0;
    }

    // Where the client puts its error text, and the state of its progress answers.
    std::string errorKey = "error";
    std::string progressState;

    std::vector<std::string> lines;
    std::vector<aeris::Value> data;
    // Not the messages themselves: each holds its target, this recorder.
    std::vector<std::string> states;
    int progress = 0;
};

}  // namespace lumora::test
