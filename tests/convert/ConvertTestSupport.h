#pragma once

#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/view/NEBView.h"

namespace convert::test {

// A caller of the manager: keeps every answer it is sent (state, result, error).
class Answers : public neb::NEBMessageHandler {
public:
    struct Answer {
        std::string state;
        aeris::Value result;
        std::string error;
    };
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        auto data = message->get_data();
        answers.push_back({message->get_state(), data["result"], data["error"].isString() ? data["error"].asString() : ""});
        return true;
    }
    std::shared_ptr<neb::NEBStateMessage> message() {
        return std::make_shared<neb::NEBStateMessage>("convert", sharedAs<neb::NEBObject>());
    }
    std::vector<Answer> answers;
};

// The application as far as a module needs one: a workspace for its (absent) windows.
class ModuleWorkspace : public neb::NEBView, public neb::NEBWorkspaceInterface {
public:
    bool dispatchChainMessage(const neb::NEBMessagePtr&) override { return false; }
};

class ModuleApplication : public neb::NEBApplicationInterface {
public:
    std::shared_ptr<neb::NEBWorkspaceInterface> get_workspace() const override { return workspace; }
    std::shared_ptr<ModuleWorkspace> workspace = neb::NEBObject::create<ModuleWorkspace>();
};

}  // namespace convert::test
