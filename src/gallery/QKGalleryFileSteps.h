#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gallery/QKSyncResourceHandler.h"
#include "neb/core/NEBMessageHandler.h"

namespace gallery {

// A multi-file operation of the gallery (delete, duplicate, move) run one file at a time
// on the runtime's clock, all its state in the message that travels between the steps:
// the request shows 1 of n at once and the first step follows 1000 ms later; each file's
// answer shows the file that comes next (n for the last) and the next step follows 1000
// ms later; a file that is no longer there is skipped on the next turn, and once none is
// left the end follows 100 ms later. A failed file ends the operation: the files not yet
// done stay as they are, and the end names the file that failed. Main thread only.
class QKGalleryFileSteps : public neb::NEBMessageHandler {
public:
    static constexpr double STEP_DELAY = 1000;
    static constexpr double SKIP_DELAY = 0;
    static constexpr double END_DELAY = 100;
    static constexpr const char* DELETE = "deleteFiles";
    static constexpr const char* DUPLICATE = "duplicateFiles";
    static constexpr const char* MOVE = "moveFiles";
    static constexpr const char* STATE_COMPLETE = "QKSyncEngineStateComplete";
    static constexpr const char* STATE_ERROR = "QKSyncEngineStateError";

    struct Operation {
        // Whether the item's file is still there; a file that is not is skipped (none: all are).
        std::function<bool(const QKGalleryItem&)> exists;
        // Does one file and calls `done` once, now or later: an empty text when it went.
        std::function<void(const std::shared_ptr<QKGalleryItem>&, std::function<void(const std::string& error)> done)>
            run;
        // The file that comes next of all of them (1-based).
        std::function<void(int current, int count)> progress;
        // A file done (delete and move take its cell away); also a skipped last one at the end.
        std::function<void(const std::shared_ptr<QKGalleryItem>&)> fileDone;
        // Once: null and empty when every file went, else the file that failed and why.
        std::function<void(const std::shared_ptr<QKGalleryItem>& failed, const std::string& error)> finished;
    };

    // Starts the operation ("deleteFiles", "duplicateFiles" or "moveFiles") over the files.
    void start(const std::string& selector, QKGalleryItemList files, Operation operation);
    // Hands a store reply the gallery asked for on someone else's behalf on to that
    // requester (the reply's super message): "createDirectory" (with the "directory"),
    // "moveFileToSync", "getNodes" and "getRootNodes" (with the "files") as "COMPLETE" or
    // "ERROR". Every such reply is answered, a failed "moveFileToSync" too. False for
    // another selector or a state that is neither an end nor a failure.
    static bool answerRequester(const std::shared_ptr<neb::NEBStateMessage>& reply);
    static constexpr const char* COMPLETE = "COMPLETE";
    static constexpr const char* ERROR = "ERROR";
    // What the user is told of a failed file: the operation and the project's name.
    static std::string failureText(const std::string& selector, const QKGalleryItem& item, const std::string& error);

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKGalleryFileSteps"; }

private:
    struct Run;
    void step(const std::shared_ptr<neb::NEBStateMessage>& message, Run& run);
    void reply(const std::shared_ptr<neb::NEBStateMessage>& message, Run& run);
};

}  // namespace gallery
