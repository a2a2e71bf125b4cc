// The sync extension's status events, as the engine's job reports them.
#include <cmath>
#include <utility>

#include "aeris/core/Date.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "sync/JSON.h"
#include "sync/SyncEngine.h"
#include "sync/SyncEngineError.h"
#include "sync/SyncEngineLogger.h"
#include "sync/SyncEvents.h"
#include "sync/SyncExtension.h"
#include "sync/SyncFile.h"

namespace sv::sync {

namespace {

namespace Log = SyncEngineLogger;
using X = SyncExtension;


// A missing or null field reads as empty text, so callers can test for empty.
std::string textOf(const aeris::Value& v) { return v.isNullOrUndefined() ? std::string() : v.asString(); }

// Changes nothing: the caller carries on after the log line. The number n differs at each call,
// from 2 to 9, so a logged warning leads back to its branch.
void warnStatus(int n, const SyncFilePtr& f, const std::string& code) {
    Log::warn({"syncExtensionStatusHandler", "unexpected status " + std::to_string(n), f->status(), "with event", code});
}
void report(const char* text, const SyncFilePtr& f) { Log::error({"syncExtensionStatusHandler", text, f->path()}); }

}  // namespace

// The code picks the event and level carries its JSON payload. Handlers and event constructors may
// throw; the catch logs a std::exception, so state changed before the throw stays changed and the
// steps after it are skipped.
void SyncEngine::syncExtensionStatusHandler(const std::string& code, const std::string& level) {
    try {
        Log::debug({"syncExtensionStatusHandler", code, level});
        aeris::Value data = aeris::Value::null();
        if (!level.empty()) data = JSON::decode(level, true);
        const double n = aeris::Value(code).asNumber();
        // A code that does not read as a finite number becomes 0 first, because casting NaN or
        // infinity to int is undefined in C++.
        const int event = std::isfinite(n) ? int(n) : 0;
        switch (event) {
        case X::EVENT_ERROR: handleError(data); break;
        case X::EVENT_JOB_STARTED:
            setIsSynchronizing(true);
            m_analysisComplete = false;
            dispatchEvent(std::make_shared<SyncEngineEvent>(SyncEngineEvent::SYNC_STARTED));
            break;
        case X::EVENT_JOB_PROGRESS: {
            int percent = int(data["percentComplete"].asNumber());
            // The job's percentage covers two phases, and listeners see 0 during the first. The
            // first report of 50 or more ends that phase and is still sent as 0. After it, 50 to
            // 100 is stretched to 0 to 100, so 75 gives 50. A late 40 gives -20, which the max
            // below lifts to 0 before the unsigned cast.
            if (m_analysisComplete) {
                percent = int(std::min((percent - 50) * 2, 100));
            } else if (percent > 49) {
                setDirectoryStatusSynchronized(true);
                m_analysisComplete = true;
                Log::debug({"Analysis complete."});
                percent = 0;
            } else {
                percent = 0;
            }
            dispatchEvent(std::make_shared<SyncEngineProgressEvent>(SyncEngineProgressEvent::SYNC_PROGRESS,
                                                                    std::uint32_t(std::max(percent, 0)),
                                                                    textOf(data["info"])));
            break;
        }
        case X::EVENT_JOB_FINISHED: handleJobFinished(); break;
        case X::EVENT_ITEM_STARTED: handleItemStarted(data); break;
        case X::EVENT_ITEM_PROGRESS:
            dispatchFileEvent(std::make_shared<SyncFileProgressEvent>(
                SyncFileProgressEvent::SYNC_FILE_PROGRESS, SyncFile::create(textOf(data["path"])),
                data["bytesCompleted"].asNumber(), data["bytesTotal"].asNumber()));
            break;
        case X::EVENT_ITEM_FINISHED: handleItemFinished(data); break;
        case X::EVENT_LIST_CHANGED_FILES: handleListChangedFiles(data); break;
        default: Log::error({"syncExtensionStatusHandler", "unknown event code", code}); break;
        }
    } catch (const std::exception& e) {
        Log::error({"syncExtensionStatusHandler", e.what()});
    }
}

// Ends a run that failed as a whole; codes other than OSE_ASYNC_ERROR are ignored. The run flags
// are reset before the events go out, so listeners find the engine idle.
void SyncEngine::handleError(const aeris::Value& data) {
    if (data["code"].asNumber() != SyncEngineError::OSE_ASYNC_ERROR) return;
    // Taken and cleared up front but used last: a change noted during the failed run calls
    // synchronize() once the listeners have been told.
    const bool changedMeanwhile = std::exchange(m_changedDuringRun, false);
    setNeedsSynchronizing(true);
    setIsSynchronizing(false);
    setIsFailing(false);
    setIsAborting(false);
    std::string message = textOf(data["message"]);
    // The error event's constructor throws on an empty message, which would lose SYNC_ABORTED as
    // well.
    if (message.empty()) message = SyncEngineError::NO_REASON;
    const int code = SyncEngineError::tsMessageToCode(message);
    if (SyncEngineError::errorRequiresStopping(code) || m_isStopping) setIsStarted(false);
    // Nothing else would run again before the next change notification: the device would
    // show the state from before the failure. Set before the error is heard, which can
    // then say when the next try comes.
    if (SyncEngineError::errorRequiresRetrying(code)) scheduleRetry();
    dispatchEvent(std::make_shared<SyncEngineErrorEvent>(SyncEngineErrorEvent::SYNC_ERROR, code, message));
    dispatchEvent(std::make_shared<SyncEngineEvent>(SyncEngineEvent::SYNC_ABORTED));
    if (changedMeanwhile) synchronize();
}

// Serves both aborted and completed runs, told apart by m_isAborting.
void SyncEngine::handleJobFinished() {
    m_analysisComplete = false;
    if (m_isAborting) {
        // These are computed before the resets below clear the flags they read. An abort that was
        // not a failure synchronizes again. A failed run does so only if something changed
        // meanwhile; otherwise it waits for a retry, if one of its errors allowed that.
        const bool shouldSynchronize = !m_isFailing;
        const bool retry = m_isFailing && m_retryAfterFailing;
        const bool changedMeanwhile = std::exchange(m_changedDuringRun, false);
        m_retryAfterFailing = false;
        setNeedsSynchronizing(true);
        setIsSynchronizing(false);
        setIsFailing(false);
        setIsAborting(false);
        dispatchEvent(std::make_shared<SyncEngineEvent>(SyncEngineEvent::SYNC_ABORTED));
        if (m_isStopping) setIsStarted(false);
        if (shouldSynchronize || changedMeanwhile) synchronize();
        // No retry is scheduled when synchronize() above has already started a new run.
        if (retry && !m_isSynchronizing) scheduleRetry();
        return;
    }
    cancelRetry();
    settleUntouchedStatuses();
    setIsSynchronizing(false);
    setDirectoryStatusSynchronized(true);
    setLastSuccessfulSync(aeris::Date().getTime());
    dispatchEvent(std::make_shared<SyncEngineEvent>(SyncEngineEvent::SYNC_COMPLETED));
    synchronize();
}

// Moves the file's status to match the transfer now starting, announces it and pushes it on
// m_fileStack. Unrecognised actions are pushed too, because handleItemFinished() pops an entry
// whatever the action.
void SyncEngine::handleItemStarted(const aeris::Value& data) {
    auto file = SyncFile::create(textOf(data["path"]));
    m_pathsSeenDuringRun.insert(file->path());
    const double action = data["action"].asNumber(), side = data["side"].asNumber();
    const std::string status = file->status();
    namespace S = SyncFileStatus;
    if (action == X::ACTION_CONFLICT_RENAME) {
        setFileStatus(file, S::UNSYNCHRONIZED_CONFLICT);
        dispatchFileEvent(
            std::make_shared<SyncFileConflictEvent>(SyncFileConflictEvent::SYNC_FILE_CONFLICT_STARTED, file));
    } else if (action >= X::ACTION_UNKNOWN && action <= X::ACTION_MOVE && action == std::floor(action)) {
        // Writing to the remote side is an upload. A file already marked for download has changes
        // on both sides, so it becomes a conflict.
        if (side == X::SIDE_REMOTE) {
            if (status == S::SYNCHRONIZED) setFileStatus(file, S::UNSYNCHRONIZED_UPLOAD);
            else if (status == S::UNSYNCHRONIZED_DOWNLOAD) {
                warnStatus(2, file, "4");
                setFileStatus(file, S::UNSYNCHRONIZED_CONFLICT);
            } else if (status == S::UNSYNCHRONIZED_CONFLICT) warnStatus(3, file, "4");
            setFileActivity(file, SyncFileActivity::UPLOADING);
        } else if (side == X::SIDE_LOCAL) {
            if (status == S::SYNCHRONIZED) {
                warnStatus(4, file, "4");
                setFileStatus(file, S::UNSYNCHRONIZED_DOWNLOAD);
            } else if (status == S::UNSYNCHRONIZED_UPLOAD) {
                // Local changes are pending while the remote version comes in. If the local file
                // still exists, this is a conflict; if it is gone, there is nothing local to keep
                // and a plain download is enough.
                setFileStatus(file, file->exists() ? S::UNSYNCHRONIZED_CONFLICT : S::UNSYNCHRONIZED_DOWNLOAD);
            }
            setFileActivity(file, SyncFileActivity::DOWNLOADING);
        }
        // Sent after status and activity are set, so listeners read the new values from the file.
        dispatchFileEvent(std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_STARTED, file));
        if (action == X::ACTION_MOVE)
            dispatchFileEvent(std::make_shared<SyncFileMoveEvent>(SyncFileMoveEvent::SYNC_FILE_MOVE_STARTED, file));
    }
    m_fileStack.push_back(file);
}

// Pairs the finish with the file pushed last, so nested items have to finish in reverse order of
// their start. For a rename or move, file is the old name and destination, taken from this event's
// path, the new one.
void SyncEngine::handleItemFinished(const aeris::Value& data) {
    auto destination = SyncFile::create(textOf(data["path"]));
    SyncFilePtr file;
    if (!m_fileStack.empty()) {
        file = m_fileStack.back();
        m_fileStack.pop_back();
    }
    const double action = data["action"].asNumber();
    const bool ok = data["errorCode"].asNumber() == X::RET_OK;
    std::string message = textOf(data["errorMessage"]);
    if (!ok && message.empty()) message = SyncEngineError::NO_REASON;
    namespace S = SyncFileStatus;
    if (action == X::ACTION_CONFLICT_RENAME) {
        if (!file) throw aeris::IllegalOperationError("File is null.");
        if (ok) {
            if (file->status() != S::UNSYNCHRONIZED_CONFLICT) warnStatus(8, file, "6");
            // After the rename the original path waits for the remote version and the renamed copy
            // waits for upload.
            setFileStatus(file, S::UNSYNCHRONIZED_DOWNLOAD);
            if (destination->status() != S::SYNCHRONIZED) warnStatus(9, destination, "6");
            setFileStatus(destination, S::UNSYNCHRONIZED_UPLOAD);
        } else {
            dispatchFileEvent(std::make_shared<SyncFileErrorEvent>(SyncFileErrorEvent::SYNC_FILE_ERROR, destination,
                                                                   SyncEngineError::tsMessageToCode(message), message));
        }
        // Either outcome leaves work for another run, and the conflict is reported as completed
        // even after an error event.
        setNeedsSynchronizing(true);
        dispatchFileEvent(std::make_shared<SyncFileConflictEvent>(SyncFileConflictEvent::SYNC_FILE_CONFLICT_COMPLETED,
                                                                  file, destination));
        return;
    }
    // NaN fails these comparisons too, so an item without a usable action ends here, its stack
    // entry already popped.
    if (!(action >= X::ACTION_UNKNOWN && action <= X::ACTION_MOVE && action == std::floor(action))) return;
    if (action == X::ACTION_MOVE) {
        if (!file) throw aeris::IllegalOperationError("File is null.");
        if (file->exists()) report("moved file source exists", file);
        if (!destination->exists()) report("moved file destination does not exist", destination);
        if (destination->status() == S::SYNCHRONIZED || destination->status() == S::UNSYNCHRONIZED_CONFLICT)
            warnStatus(5, destination, "6");
        setFileStatus(destination, S::SYNCHRONIZED);
        dispatchFileEvent(
            std::make_shared<SyncFileMoveEvent>(SyncFileMoveEvent::SYNC_FILE_MOVE_COMPLETED, file, destination));
    }
    setFileActivity(file, SyncFileActivity::NONE);
    const std::string status = file->status();
    // Success settles a pending upload or download. A conflict becomes a pending upload instead,
    // so the local version is still to be sent.
    if (ok) {
        if (status == S::SYNCHRONIZED) warnStatus(6, file, "6");
        else if (status == S::UNSYNCHRONIZED_UPLOAD || status == S::UNSYNCHRONIZED_DOWNLOAD)
            setFileStatus(file, S::SYNCHRONIZED);
        else if (status == S::UNSYNCHRONIZED_CONFLICT) setFileStatus(file, S::UNSYNCHRONIZED_UPLOAD);
        const char* extra = nullptr;
        if (action == X::ACTION_COPYNEW) {
            if (data["side"].asNumber() == X::SIDE_LOCAL && !file->exists()) report("created file does not exist", file);
            extra = SyncFileEvent::SYNC_FILE_CREATED;
        } else if (action == X::ACTION_OVERWRITE) {
            if (!file->exists()) report("updated file does not exist", file);
            extra = SyncFileEvent::SYNC_FILE_UPDATED;
        } else if (action == X::ACTION_DELETE) {
            if (file->exists()) report("deleted file exists", file);
            extra = SyncFileEvent::SYNC_FILE_DELETED;
        }
        if (extra) dispatchFileEvent(std::make_shared<SyncFileEvent>(extra, file));
        dispatchFileEvent(std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_COMPLETED, file));
        return;
    }
    // A failed download goes back to SYNCHRONIZED, which lets handleListChangedFiles() mark it
    // again, since that skips files in other states. A pending upload keeps its status.
    if (status == S::SYNCHRONIZED) warnStatus(7, file, "6");
    else if (status == S::UNSYNCHRONIZED_DOWNLOAD) setFileStatus(file, S::SYNCHRONIZED);
    else if (status == S::UNSYNCHRONIZED_CONFLICT) setFileStatus(file, S::UNSYNCHRONIZED_UPLOAD);
    const int error = SyncEngineError::tsMessageToCode(message);
    dispatchFileEvent(std::make_shared<SyncFileErrorEvent>(SyncFileErrorEvent::SYNC_FILE_ERROR, file, error, message));
    setNeedsSynchronizing(true);
    // Completed means that work on the file has ended, not that it succeeded.
    dispatchFileEvent(std::make_shared<SyncFileEvent>(SyncFileEvent::SYNC_FILE_COMPLETED, file));
    if (SyncEngineError::errorRequiresStopping(error)) {
        stop();
    } else if (SyncEngineError::errorRequiresFailing(error)) {
        // Sticky across items: one retryable error among several is enough for handleJobFinished()
        // to schedule a retry.
        m_retryAfterFailing = m_retryAfterFailing || SyncEngineError::errorRequiresRetrying(error);
        fail();
    }
}

// Marks files in the job's change list as waiting for download. Files that do not exist locally
// are passed over, and the configuration is written once, after the loop, if a status changed.
void SyncEngine::handleListChangedFiles(const aeris::Value& data) {
    bool write = false;
    for (const auto& p : data["paths"].items()) {
        const std::string path = SyncFile::normalise(p.asString());
        const std::string status = getFileStatusUsingPath(path);
        Log::debug({"syncExtensionStatusHandler", "changed file", path, status});
        // A pending upload or a conflict keeps its status, so local changes are not relabelled as
        // a plain download.
        if (status != SyncFileStatus::SYNCHRONIZED) continue;
        if (aeris::File(filesDirectory()->nativePath() + path).exists()) {
            setFileStatusUsingPath(path, SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD, false);
            write = true;
        }
    }
    if (write) writeConfig();
}

}  // namespace sv::sync
