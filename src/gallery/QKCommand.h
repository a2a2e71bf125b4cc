#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBMessageHandler.h"

namespace gallery {

class QKCommandModel;

// Starts one run of a command: its selector is the command key, its values (under
// "val" + key in the data record) the run's parameters, its target the one told of the
// end. The target is held only weakly: a command outliving its requester tells nobody.
class QKCommandMessage : public neb::NEBMessage {
public:
    static constexpr const char* TYPE_COMMAND = "QKCommandMessage";

    explicit QKCommandMessage(const std::string& selector, const neb::NEBObjectPtr& target = nullptr);
    static std::shared_ptr<QKCommandMessage> create(const std::string& selector);

    neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    void setValue(const std::string& key, const aeris::Value& value);
    // Undefined when nothing was stored under the key.
    aeris::Value getValue(const std::string& key) const;
    std::string className() const override { return "QKCommandMessage"; }

private:
    std::weak_ptr<neb::NEBObject> iTarget;
};

// One run of a command of the command model. The model sets `commandMessage`, then
// `model`, then calls execute; the work ends, now or later, in exactly one `finished`,
// which tells the message's target (the message back, the command as sender) and then
// the model, which drops the command and disposes it. A `finished` after dispose
// reaches nobody. Main thread only.
class QKCommand : public neb::NEBMessageHandler {
public:
    const std::shared_ptr<QKCommandMessage>& get_commandMessage() const { return iCommandMessage; }
    void set_commandMessage(const std::shared_ptr<QKCommandMessage>& message) { iCommandMessage = message; }
    std::shared_ptr<QKCommandModel> get_model() const { return iModel.lock(); }
    void set_model(const std::shared_ptr<QKCommandModel>& model) { iModel = model; }

    virtual void execute();
    // Ends the run: the base is exactly finished(); a command with outside work running
    // stops it first.
    virtual void cancel();
    virtual void finished();
    // Empties the command message's data record and lets message and model go.
    virtual void dispose();
    // Whether finished() has run for this run (a second one reports nothing).
    bool hasFinished() const { return iFinished; }

    std::string className() const override { return "QKCommand"; }

protected:
    std::shared_ptr<QKCommandMessage> iCommandMessage;
    std::weak_ptr<QKCommandModel> iModel;
    bool iFinished = false;
};

}  // namespace gallery
