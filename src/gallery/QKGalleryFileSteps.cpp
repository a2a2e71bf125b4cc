/*
 * Works through a list of files one by one by sending a single message back to itself, with the
 * whole state of the run in that message's data. The selector tells the two phases apart: with the
 * suffix "Step" the message takes the next file in step, without it the message is an answer
 * handled by reply. They alternate until the list is empty or a file fails, and then finished is
 * called. Separately, answerRequester passes store replies on to whoever asked first.
 */
#include "gallery/QKGalleryFileSteps.h"

#include "aeris/core/Value.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"

namespace gallery {

namespace {

// Appended to an operation's selector, so "deleteFiles" is an answer and "deleteFilesStep" asks
// for the next file.
constexpr std::string_view kStep = "Step";

bool isOperation(const std::string& selector) {
    return selector == QKGalleryFileSteps::DELETE || selector == QKGalleryFileSteps::DUPLICATE ||
           selector == QKGalleryFileSteps::MOVE;
}

}  // namespace

// What travels with the message from step to step.
struct QKGalleryFileSteps::Run : aeris::Object {
    // Files not yet taken; the one being worked on has already left this list.
    QKGalleryItemList filesToGo;
    int fileCount = 0;
    // The file taken last. It is null before the first step, which is how reply knows that the
    // opening message has no file to report.
    std::shared_ptr<QKGalleryItem> item;
    std::string error;
    Operation operation;
    std::string className() const override { return "QKGalleryFileStepsRun"; }
};

// An empty list needs no step: reply reports 0 of 0 and calls finished. The message targets this
// object through a shared pointer, so the object must itself be owned by one.
void QKGalleryFileSteps::start(const std::string& selector, QKGalleryItemList files, Operation operation) {
    auto run = std::make_shared<Run>();
    run->fileCount = int(files.size());
    run->filesToGo = std::move(files);
    run->operation = std::move(operation);
    auto message = std::make_shared<neb::NEBStateMessage>(selector, sharedAs<neb::NEBObject>(), STATE_COMPLETE);
    message->set_data(aeris::Value::map({{"run", aeris::Value(std::static_pointer_cast<aeris::Object>(run))}}));
    // The request is its own first reply: it shows 1 of n and schedules the first step.
    message->send();
}

// With the default texts a failed deletion reads: "Trip" could not be deleted: disk full. Any
// selector other than delete or duplicate gets the wording for a move.
std::string QKGalleryFileSteps::failureText(const std::string& selector, const QKGalleryItem& item,
                                            const std::string& error) {
    const char* key = selector == DELETE      ? "$$$/QKSyncResourceHandler/CannotDelete=could not be deleted"
                      : selector == DUPLICATE ? "$$$/QKSyncResourceHandler/CannotDuplicate=could not be duplicated"
                                              : "$$$/QKSyncResourceHandler/CannotMove=could not be moved";
    std::string text = "\"" + item.name + "\" " + neb::NEBLocale::getStringForKey(key);
    if (!error.empty()) text += ": " + error;
    return text;
}

bool QKGalleryFileSteps::answerRequester(const std::shared_ptr<neb::NEBStateMessage>& reply) {
    const std::string& selector = reply->get_selector();
    // Null means the selector is not handled here, whereas an empty text means it is handled but a
    // success has nothing to hand over.
    const char* carried = selector == "createDirectory"                          ? "directory"
                          : selector == "getNodes" || selector == "getRootNodes" ? "files"
                          : selector == "moveFileToSync"                         ? ""
                                                                                 : nullptr;
    if (!carried) return false;
    const std::string& state = reply->get_state();
    if (state != STATE_COMPLETE && state != STATE_ERROR) return false;
    auto requester = reply->get_superMsg();
    // With nobody waiting the reply still counts as handled.
    if (!requester) return true;
    // A failure's cause goes on too, for the window to name.
    const char* handed = state == STATE_COMPLETE ? carried : "error";
    if (*handed) {
        // The requester's own entries are kept and one key is added; a reply without a map hands
        // over null.
        aeris::Value data = requester->get_data();
        if (!data.isMap()) data = aeris::Value::map();
        const aeris::Value from = reply->get_data();
        data.set(handed, from.isMap() ? from.get(handed) : aeris::Value::null());
        requester->set_data(data);
    }
    reply->sendSuperMsg(state == STATE_COMPLETE ? COMPLETE : ERROR);
    return true;
}

bool QKGalleryFileSteps::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const aeris::Value data = message->get_data();
    // This local pointer keeps the Run alive while step and reply use it by reference, even after
    // reply has emptied the message's data.
    auto run = data.isMap() ? data.get("run").asObject<Run>() : nullptr;
    std::string selector = message->get_selector();
    const bool isStep = selector.size() > kStep.size() && selector.ends_with(kStep);
    if (isStep) selector.resize(selector.size() - kStep.size());
    if (!run || !isOperation(selector)) return neb::NEBMessageHandler::stateMessage(message);
    if (isStep)
        step(message, *run);
    else
        reply(message, *run);
    return true;
}

void QKGalleryFileSteps::step(const std::shared_ptr<neb::NEBStateMessage>& message, Run& run) {
    std::string selector = message->get_selector();
    selector.resize(selector.size() - kStep.size());
    message->set_selector(selector);
    // Reached when the last file was skipped. The message goes back as a completed answer, and
    // reply then finds nothing left and finishes.
    if (run.filesToGo.empty()) {
        message->set_state(STATE_COMPLETE);
        message->sendLater(END_DELAY);
        return;
    }
    run.item = run.filesToGo.front();
    run.filesToGo.erase(run.filesToGo.begin());
    // A null entry or a vanished file uses up a step without calling run. Restoring the suffix
    // makes the next delivery another step instead of an answer.
    if (!run.item || (run.operation.exists && !run.operation.exists(*run.item))) {
        message->set_selector(selector + std::string(kStep));
        message->sendLater(SKIP_DELAY);
        return;
    }
    // Without a run function each file counts as done at once.
    if (!run.operation.run) {
        message->set_state(STATE_COMPLETE);
        message->send();
        return;
    }
    // The operation may answer now or later; once only.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared by all copies of the callback, so a second call has no effect. The Run is
    // fetched from the message again because the reference passed to step may not outlive this
    // call.
    run.operation.run(run.item, [message, answered](const std::string& error) {
        if (*answered) return;
        *answered = true;
        auto run = message->get_data().get("run").asObject<Run>();
        if (run) run->error = error;
        message->set_state(error.empty() ? STATE_COMPLETE : STATE_ERROR);
        message->send();
    });
}

void QKGalleryFileSteps::reply(const std::shared_ptr<neb::NEBStateMessage>& message, Run& run) {
    const int remaining = int(run.filesToGo.size());
    // The file taken last is no longer in the list, so this names the next one. With 3 files the
    // start gives 3 - 3 + 1 = 1, the first answer 3 - 2 + 1 = 2, and the last, with none
    // remaining, 3.
    const int current = remaining > 0 ? run.fileCount - remaining + 1 : run.fileCount;
    if (run.operation.progress) run.operation.progress(current, run.fileCount);
    const std::string& state = message->get_state();
    if (state == STATE_COMPLETE) {
        if (run.item && run.operation.fileDone) run.operation.fileDone(run.item);
        if (remaining < 1) {
            // The message is done: what it carries goes with it.
            auto finished = std::move(run.operation.finished);
            message->set_data(aeris::Value::map());
            if (finished) finished(nullptr, {});
            return;
        }
        message->set_selector(message->get_selector() + std::string(kStep));
        message->sendLater(STEP_DELAY);
    } else if (state == STATE_ERROR) {
        // Everything finished needs is taken out before the data is dropped. The files still
        // waiting go with the data, and as no further step is scheduled they are left untouched.
        auto finished = std::move(run.operation.finished);
        auto failed = run.item;
        const std::string error = run.error;
        message->set_data(aeris::Value::map());
        if (finished) finished(failed, error);
    }
}

}  // namespace gallery
