// The sync client's events relayed to the wrapper's targets and broadcasts, and the
// messages that come back to the wrapper.
#include <regex>

#include "extension/QKNEUtils.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/sync/QKSyncEngine.h"
#include "media/sync/QKSyncEngineTrace.h"
#include "media/sync/QKSyncFile.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "sync/SyncEngine.h"
#include "sync/SyncEngineError.h"
#include "sync/SyncEvents.h"
#include "sync/SyncFile.h"

namespace media {

namespace {
// Empty unless a test has set it, in which case trace lines go there.
std::function<void(const std::string&)>& traceOutput() {
    static std::function<void(const std::string&)> output;
    return output;
}
}  // namespace

void syncTrace(const std::string& line) {
    if (traceOutput()) traceOutput()(line);
    else extension::QKNEUtils::traceMessage(line);
}

// Passing an empty function brings back the normal trace output, since syncTrace tests it on each
// line.
void setSyncTraceOutputForTesting(std::function<void(const std::string&)> output) { traceOutput() = std::move(output); }

// Each call makes a fresh message with its own map, so a receiver may keep it; the shared progress
// message gives no such promise.
std::shared_ptr<neb::NEBControlMessage> QKSyncEngine::ownMessage(const std::string& selector) {
    auto message = std::make_shared<neb::NEBControlMessage>(selector, sharedAs<neb::NEBObject>(), false, "controlStateNone");
    message->set_data(aeris::Value::map());
    return message;
}

void QKSyncEngine::sendMessageToTargets(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // A target may remove itself while it hears the message.
    const auto targets = iTargetList;
    // Because the loop runs over a copy, a target removed by an earlier one still hears this
    // message, and one added meanwhile hears only the next. All targets get the same object, so a
    // change made by one is seen by those after it.
    for (const auto& target : targets) target->takeMessage(message);
}

void QKSyncEngine::sendMessage(const std::string& selector) {
    const auto targets = iTargetList;
    for (const auto& target : targets)
        neb::NEBControlMessage::send(target, selector, sharedAs<neb::NEBObject>(), "controlStateNone");
}

void QKSyncEngine::sendMessageForFile(const std::string& selector, const QKSyncFilePtr& file) {
    auto message = ownMessage(selector);
    message->get_data().set("syncFile", aeris::Value(file));
    sendMessageToTargets(message);
}

void QKSyncEngine::broadcast(const std::string& selector) { neb::NEBMessage::broadcast(ownMessage(selector)); }

// Sorts events by type. Engine state changes go to the targets and out as broadcasts, while file,
// progress and error events go to targets alone. An event whose class does not fit its type is
// dropped by the null cast.
void QKSyncEngine::handleSyncEngineEvent(const std::shared_ptr<aeris::Event>& event) {
    using namespace sv::sync;
    const std::string& type = event->type();
    if (type == SyncFileProgressEvent::SYNC_FILE_PROGRESS) {
        if (auto e = std::dynamic_pointer_cast<SyncFileProgressEvent>(event)) handleSyncEngineFileProgress(*e);
    } else if (type == SyncFileErrorEvent::SYNC_FILE_ERROR) {
        if (auto e = std::dynamic_pointer_cast<SyncFileErrorEvent>(event)) handleSyncEngineFileError(*e);
    } else if (type == SyncEngineProgressEvent::SYNC_PROGRESS) {
        if (auto e = std::dynamic_pointer_cast<SyncEngineProgressEvent>(event)) handleSyncEngineProgress(*e);
    } else if (type == SyncEngineErrorEvent::SYNC_ERROR) {
        if (auto e = std::dynamic_pointer_cast<SyncEngineErrorEvent>(event)) handleSyncEngineError(*e);
    } else if (type == SyncFileMoveEvent::SYNC_FILE_MOVE_STARTED || type == SyncFileMoveEvent::SYNC_FILE_MOVE_COMPLETED) {
        if (auto e = std::dynamic_pointer_cast<SyncFileMoveEvent>(event)) handleSyncEngineFileMove(*e);
    } else if (type == SyncFileConflictEvent::SYNC_FILE_CONFLICT_STARTED ||
               type == SyncFileConflictEvent::SYNC_FILE_CONFLICT_COMPLETED) {
        if (auto e = std::dynamic_pointer_cast<SyncFileConflictEvent>(event)) handleSyncEngineFileConflict(*e);
    } else if (type == SyncEngineEvent::ENGINE_STOPPED) {
        // Stores the new running state before anyone is told, so that readPrefs at the next launch
        // brings the engine back as it was left. A started engine is recorded the same way below.
        writePrefs();
        sendMessage(SELECTOR_ENGINE_STOPPED);
        broadcast(SELECTOR_ENGINE_STOPPED);
    } else if (type == SyncEngineEvent::ENGINE_STARTED) {
        writePrefs();
        sendMessage(SELECTOR_ENGINE_STARTED);
        broadcast(SELECTOR_ENGINE_STARTED);
    } else if (type == SyncEngineEvent::SYNC_STARTED) {
        // Each run starts with the storage flag down; a file refused for quota during the run
        // raises it again.
        iIsOutOfCloudStorage = false;
        sendMessage(SELECTOR_ENGINE_SYNC_STARTED);
        broadcast(SELECTOR_ENGINE_SYNC_STARTED);
    } else if (type == SyncEngineEvent::SYNC_COMPLETED) {
        // A run got through on this token: a later refusal is worth one refresh again.
        iTokenFromRefresh = false;
        sendMessage(SELECTOR_ENGINE_SYNC_COMPLETED);
        broadcast(SELECTOR_ENGINE_SYNC_COMPLETED);
    } else if (type == SyncFileEvent::SYNC_FILE_COMPLETED || type == SyncFileEvent::SYNC_FILE_CREATED ||
               type == SyncFileEvent::SYNC_FILE_DELETED || type == SyncFileEvent::SYNC_FILE_STARTED ||
               type == SyncFileEvent::SYNC_FILE_UPDATED) {
        if (auto e = std::dynamic_pointer_cast<SyncFileEvent>(event)) handleFileEvent(*e);
    }
}

void QKSyncEngine::handleSyncEngineFileProgress(const sv::sync::SyncFileProgressEvent& event) {
    auto record = createSyncFile(event.file());
    // The selector must be set on every event because run progress uses the same message under
    // SELECTOR_PROGRESS.
    iProgressControlMsg->set_selector(SELECTOR_FILE_PROGRESS);
    auto data = iProgressControlMsg->get_data();
    data.set("bytesCompleted", event.bytesCompleted());
    data.set("bytesTotal", event.bytesTotal());
    data.set("syncFile", aeris::Value(record));
    sendMessageToTargets(iProgressControlMsg);
}

void QKSyncEngine::handleSyncEngineFileError(const sv::sync::SyncFileErrorEvent& event) {
    auto record = createSyncFile(event.file());
    // Raised before the targets are told, so one that asks isOutOfCloudStorage while handling the
    // message already gets true.
    if (event.code() == sv::sync::SyncEngineError::UFS_EXCEEDED_QUOTA) iIsOutOfCloudStorage = true;
    auto message = ownMessage(SELECTOR_FILE_ERROR);
    auto data = message->get_data();
    data.set("error", event.message());
    data.set("code", event.code());
    data.set("syncFile", aeris::Value(record));
    sendMessageToTargets(message);
}

std::pair<std::string, std::string> QKSyncEngine::progressTimes(const std::string& info) {
    // Static, so the pattern is compiled once and not on every progress event. The item's name may
    // hold only letters, digits, underscores, spaces, dots, hyphens and slashes; other characters
    // make this pattern fail and leave the work to runPart.
    static const std::regex pattern(R"(^([\w\s\.\-\_\/]+)\s?(\d+%)?Remaining\s(\d{2}:\d{2}:\d{2}),\sSpeed\s(.*))");
    static const std::regex runPart(R"(^Remaining\s(\d{2}:\d{2}:\d{2}),\sSpeed\s(.*))");
    // The engine ends the item's part of its text with U+0001 and puts the run's part after
    // it; the run's part alone still tells the time left when the item's does not fit.
    const auto separator = info.find('\x01');
    std::string joined = info;
    // Takes out the separator alone, so "a.kldx 50%", U+0001, "Remaining 00:01:05, Speed 2 MB/s"
    // becomes one text that fits the pattern and gives "00:01:05" and "2 MB/s".
    if (separator != std::string::npos) joined.erase(separator, 1);
    std::smatch match;
    if (std::regex_search(joined, match, pattern)) return {match[3].str(), match[4].str()};
    if (separator == std::string::npos) return {};
    // Reached when the item's part does not fit, as with "a (1).kldx 50%", whose brackets the
    // first pattern refuses. The text after the separator starts at "Remaining" and gives the same
    // two values.
    const std::string run = info.substr(separator + 1);
    if (std::regex_search(run, match, runPart)) return {match[1].str(), match[2].str()};
    return {};
}

void QKSyncEngine::handleSyncEngineProgress(const sv::sync::SyncEngineProgressEvent& event) {
    const auto [timeRemaining, bitrate] = progressTimes(event.info());
    iProgressControlMsg->set_selector(SELECTOR_PROGRESS);
    auto data = iProgressControlMsg->get_data();
    // The cast cuts off any fraction instead of rounding, so 100 is not shown before the engine
    // reports it.
    data.set("percentComplete", static_cast<std::uint32_t>(event.percentComplete()));
    data.set("timeRemaining", timeRemaining);
    data.set("bitrate", bitrate);
    sendMessageToTargets(iProgressControlMsg);
}

void QKSyncEngine::handleSyncEngineError(const sv::sync::SyncEngineErrorEvent& event) {
    // A refused token takes its own path before anything is recorded: it sends no SELECTOR_ERROR
    // and leaves iLastErrorCode as it was.
    if (event.code() == sv::sync::SyncEngineError::SV_INVALID_ACCESS_TOKEN) return handleSyncEngineAuthentication(event);
    syncTrace("Sync Error " + event.message() + " code " + std::to_string(event.code()));
    auto message = ownMessage(SELECTOR_ERROR);
    auto data = message->get_data();
    data.set("error", event.message());
    data.set("code", event.code());
    // Kept before the send, so a target that calls retryPendingMs from its handler gets the code
    // of this very fault.
    iLastErrorCode = event.code();
    // A passing fault is tried again by itself: its listeners can say when.
    data.set("retryIn", iSyncEngine ? iSyncEngine->retryPendingMs() : 0.0);
    sendMessageToTargets(message);
}

double QKSyncEngine::retryPendingMs(int& code) const {
    // Filled in even when the result is 0, so the returned time, not the code, tells whether a
    // retry is waiting.
    code = iLastErrorCode;
    return iSyncEngine ? iSyncEngine->retryPendingMs() : 0.0;
}

// Allows one refresh per refused token. A first refusal stops the engine, asks for a refresh and
// tells the targets. If the refreshed token is refused too, iTokenFromRefresh is set: the flag is
// cleared, the targets are told again and no new refresh is asked for. After that, or after a
// completed run, a later refusal may ask for one refresh again.
void QKSyncEngine::handleSyncEngineAuthentication(const sv::sync::SyncEngineErrorEvent& event) {
    syncTrace("Authentication " + event.message());
    // Comes before the client test, so the engine stops on a refused token even when there is no
    // client to refresh it.
    stop();
    if (!iSkyvaultClient) return;
    // Refused again with a token fresh from a refresh (or while one runs): the sign-in
    // itself is the trouble, and another refresh would only go round again.
    if (iTokenFromRefresh || iRefreshing) {
        iTokenFromRefresh = false;
        // Silent while a refresh is still running, because the targets were told when it was asked
        // for.
        if (!iRefreshing) sendMessageToTargets(ownMessage(SELECTOR_AUTHENTICATION));
        return;
    }
    iSkyvaultClient->resetAccessToken();
    // Set before the request goes out: if the client answered within the call, stateMessage would
    // clear the flag first, and setting it afterwards would leave it up with no refresh running.
    iRefreshing = true;
    auto refresh = std::make_shared<neb::NEBStateMessage>("refreshToken", sharedAs<neb::NEBObject>(), "None");
    refresh->set_sender(sharedAs<neb::NEBObject>());
    refresh->set_data(aeris::Value::map());
    // The answer arrives in stateMessage under "refreshToken", where the engine is started again
    // on success.
    iSkyvaultClient->doRefreshToken(refresh);
    sendMessageToTargets(ownMessage(SELECTOR_AUTHENTICATION));
}

void QKSyncEngine::handleSyncEngineFileMove(const sv::sync::SyncFileMoveEvent& event) {
    // Only the two move types are dispatched here, so whatever is not the start is the completion.
    // The conflict handler below relies on the same.
    const bool started = event.type() == sv::sync::SyncFileMoveEvent::SYNC_FILE_MOVE_STARTED;
    auto message = ownMessage(started ? SELECTOR_FILE_MOVE_STARTED : SELECTOR_FILE_MOVE_COMPLETED);
    auto data = message->get_data();
    data.set("syncFile", aeris::Value(createSyncFile(event.file())));
    data.set("movedFile", aeris::Value(createSyncFile(event.movedFile())));
    sendMessageToTargets(message);
}

void QKSyncEngine::handleSyncEngineFileConflict(const sv::sync::SyncFileConflictEvent& event) {
    const bool started = event.type() == sv::sync::SyncFileConflictEvent::SYNC_FILE_CONFLICT_STARTED;
    auto message = ownMessage(started ? SELECTOR_FILE_CONFLICT_STARTED : SELECTOR_FILE_CONFLICT_COMPLETED);
    auto data = message->get_data();
    data.set("syncFile", aeris::Value(createSyncFile(event.file())));
    data.set("renamedFile", aeris::Value(createSyncFile(event.renamedFile())));
    sendMessageToTargets(message);
}

void QKSyncEngine::handleFileEvent(const sv::sync::SyncFileEvent& event) {
    using sv::sync::SyncFileEvent;
    const std::string& type = event.type();
    // The empty string stands for a type outside these five. Together with a missing file it leads
    // to a trace line instead of a message without a usable selector or record.
    const char* selector = type == SyncFileEvent::SYNC_FILE_COMPLETED ? SELECTOR_FILE_COMPLETED
                           : type == SyncFileEvent::SYNC_FILE_CREATED ? SELECTOR_FILE_CREATED
                           : type == SyncFileEvent::SYNC_FILE_DELETED ? SELECTOR_FILE_DELETED
                           : type == SyncFileEvent::SYNC_FILE_STARTED ? SELECTOR_FILE_STARTED
                           : type == SyncFileEvent::SYNC_FILE_UPDATED ? SELECTOR_FILE_UPDATED
                                                                      : "";
    if (event.file() && *selector) sendMessageForFile(selector, createSyncFile(event.file()));
    else syncTrace("Error handling sync file event");
}

// Takes the answers to messages the wrapper sent on its own behalf, told apart by selector. True
// means the message was dealt with here; an unknown selector gives false.
bool QKSyncEngine::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    if (selector == "refreshToken") {
        // Cleared whatever the outcome, since a flag left up after a failed refresh would block
        // every later one. After a failure the engine simply stays stopped.
        iRefreshing = false;
        if (state == QKServiceClient::STATE_COMPLETE) {
            setupAuthentication();
            // Set before start, so a refusal that arrives while the engine is starting is already
            // known to concern a refreshed token and does not begin another round.
            iTokenFromRefresh = true;
            start();
        }
        return true;
    }
    if (selector == "sendStopEvent") {
        sendMessage(SELECTOR_ENGINE_STOPPED);
        broadcast(SELECTOR_ENGINE_STOPPED);
        return true;
    }
    if (selector == "authentication") {
        if (state == QKServiceClient::STATE_COMPLETE) message->sendSuperMsg(STATE_COMPLETE);
        else if (state == QKServiceClient::STATE_CANCELED) message->sendSuperMsg(STATE_CANCELED);
        else message->sendSuperMsg(STATE_ERROR);
        return true;
    }
    if (selector == "saveFile") return true;
    if (selector == "loadFile") {
        continueImport(message);
        return true;
    }
    return false;
}

bool QKSyncEngine::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Acts on sign-out alone; a sign-in broadcast falls through to false and does not start the
    // engine here. stop returns early when nothing is running, so a repeated sign-out does no
    // harm.
    if (message->get_selector() == QKSkyvaultFilesystem::SELECTOR_SIGNED_OUT) {
        syncTrace("Stop the engine due to sign out of User");
        stop();
        return true;
    }
    return false;
}

}  // namespace media
