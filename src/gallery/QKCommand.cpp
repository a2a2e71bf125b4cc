/*
 * Carries a command to its end and reports it. finished() delivers the command message to its
 * target, then tells the model; cancel() takes the same path, and execute() does nothing here.
 * dispose() drops both links, so a later finish has no one to tell.
 */
#include "gallery/QKCommand.h"

#include "gallery/QKCommandModel.h"

namespace gallery {

QKCommandMessage::QKCommandMessage(const std::string& selector, const neb::NEBObjectPtr& target)
    : neb::NEBMessage(selector, nullptr), iTarget(target) {
    iType = TYPE_COMMAND;
}

std::shared_ptr<QKCommandMessage> QKCommandMessage::create(const std::string& selector) {
    return std::make_shared<QKCommandMessage>(selector);
}

void QKCommandMessage::setValue(const std::string& key, const aeris::Value& value) { iData.set("val" + key, value); }

aeris::Value QKCommandMessage::getValue(const std::string& key) const {
    // The same prefix as in setValue, so key "x" is looked up as "valx".
    const std::string name = "val" + key;
    return iData.has(name) ? iData.get(name) : aeris::Value::undefined();
}

void QKCommand::execute() {}

void QKCommand::cancel() { finished(); }

void QKCommand::finished() {
    // Once per run: a late answer after a cancel (or after dispose) reports nothing.
    if (iFinished) return;
    // Set before the target and the model are called, so a nested finished() from either returns
    // at once.
    iFinished = true;
    auto self = sharedAs<QKCommand>();
    if (iCommandMessage) {
        if (auto target = iCommandMessage->get_target()) {
            iCommandMessage->set_sender(self);
            target->takeMessage(iCommandMessage);
        }
    }
    // The model is held weakly, so one that is already gone is skipped.
    if (auto model = iModel.lock()) model->commandDidExecute(self);
}

void QKCommand::dispose() {
    if (iCommandMessage) {
        auto data = iCommandMessage->get_data();
        for (const auto& key : data.keys()) data.remove(key);
    }
    iModel.reset();
    iCommandMessage = nullptr;
}

}  // namespace gallery
