/*
 * Declares the events through which the sync engine tells listeners about whole runs and about
 * single files. Engine events share one base that holds just a type, and file events share another
 * that also holds the file, so a listener can read the file without knowing the exact subclass.
 * The type string says what happened, and one class may serve several types. Fields are set in the
 * constructor and have getters but no setters, so listeners share an event without changing its
 * payload.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/Event.h"
#include "push/PushEvents.h"
#include "aeris/core/Value.h"

// The sync client's events. Engine-level ones are dispatched on the SyncEngine; file-level
// ones on every registered SyncFile of the path, then of its folder, then on the SyncEngine.
// None bubbles or can be cancelled. Constructors check their arguments (ArgumentError, id
// 0); clone() goes through the constructor again.
namespace sv::sync {

// A forward declaration is enough for a shared_ptr, so users of this header do not pull in the
// file class.
class SyncFile;
using SyncFilePtr = std::shared_ptr<SyncFile>;

// Plain notice with no data beyond its type. A type that needs data has its own subclass below.
class SyncEngineEvent : public aeris::Event {
public:
    static constexpr const char* ENGINE_STARTED = "engineStarted";
    static constexpr const char* ENGINE_STOPPED = "engineStopped";
    // The engine sends this when the job starts. The run then ends with SYNC_ABORTED after an
    // error or an abort, or with SYNC_COMPLETED.
    static constexpr const char* SYNC_STARTED = "syncStarted";
    static constexpr const char* SYNC_ABORTED = "syncAborted";
    static constexpr const char* SYNC_COMPLETED = "syncCompleted";

    explicit SyncEngineEvent(std::string type) : Event(std::move(type)) {}
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "SyncEngineEvent"; }
    std::string toString() const override;
};

class SyncEngineErrorEvent : public SyncEngineEvent {
public:
    // Followed by SYNC_ABORTED for the same run, so a listener to both hears of one failure twice.
    static constexpr const char* SYNC_ERROR = "syncError";

    SyncEngineErrorEvent(std::string type, int code, std::string message);
    int code() const { return m_code; }
    const std::string& message() const { return m_message; }
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "SyncEngineErrorEvent"; }
    std::string toString() const override;

private:
    // Has no initialiser: the constructor assigns it after its checks, and a failed check throws,
    // so no event exists with it unset.
    int m_code;
    std::string m_message;
};

class SyncEngineProgressEvent : public SyncEngineEvent {
public:
    static constexpr const char* SYNC_PROGRESS = "syncProgress";

    SyncEngineProgressEvent(std::string type, std::uint32_t percentComplete, std::string info);
    // The constructor caps the value at 100, so the cast to int cannot overflow.
    int percentComplete() const { return int(m_percentComplete); }
    const std::string& info() const { return m_info; }
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "SyncEngineProgressEvent"; }
    std::string toString() const override;

private:
    std::uint32_t m_percentComplete;
    std::string m_info;
};

// Base of the events about one file. Its constructor refuses a null file, so listeners may use
// file() without a check.
class SyncFileEvent : public aeris::Event {
public:
    static constexpr const char* SYNC_FILE_STARTED = "syncFileStarted";
    // Sent after failures as well as successes; on a failure, SYNC_FILE_ERROR comes before it.
    static constexpr const char* SYNC_FILE_COMPLETED = "syncFileCompleted";
    // This type and the next two say what a successful item did to the file, and the engine sends
    // them just before SYNC_FILE_COMPLETED.
    static constexpr const char* SYNC_FILE_CREATED = "syncFileCreated";
    static constexpr const char* SYNC_FILE_UPDATED = "syncFileUpdated";
    static constexpr const char* SYNC_FILE_DELETED = "syncFileDeleted";

    SyncFileEvent(std::string type, SyncFilePtr file);
    const SyncFilePtr& file() const { return m_file; }
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "SyncFileEvent"; }
    std::string toString() const override;

protected:
    // For the toString() methods of the subclasses, which cannot reach the private m_file.
    std::string filePath() const;

private:
    SyncFilePtr m_file;
};

class SyncFileProgressEvent : public SyncFileEvent {
public:
    static constexpr const char* SYNC_FILE_PROGRESS = "syncFileProgress";

    SyncFileProgressEvent(std::string type, SyncFilePtr file, double bytesCompleted, double bytesTotal);
    // A double holds whole byte counts exactly up to 2 to the power of 53, well beyond the range
    // of a 32-bit integer.
    double bytesCompleted() const { return m_bytesCompleted; }
    double bytesTotal() const { return m_bytesTotal; }
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "SyncFileProgressEvent"; }
    std::string toString() const override;

private:
    double m_bytesCompleted;
    double m_bytesTotal;
};

// One class for both ends of a conflict: the type tells the start from the completion.
class SyncFileConflictEvent : public SyncFileEvent {
public:
    static constexpr const char* SYNC_FILE_CONFLICT_STARTED = "syncFileConflictStarted";
    static constexpr const char* SYNC_FILE_CONFLICT_COMPLETED = "syncFileConflictCompleted";

    SyncFileConflictEvent(std::string type, SyncFilePtr file, SyncFilePtr renamedFile = nullptr);
    // Null on the started event. On the completed one it is the new name, while file() keeps the
    // original.
    const SyncFilePtr& renamedFile() const { return m_renamedFile; }
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "SyncFileConflictEvent"; }
    std::string toString() const override;

private:
    SyncFilePtr m_renamedFile;
};

class SyncFileMoveEvent : public SyncFileEvent {
public:
    // Sent in addition to SYNC_FILE_STARTED, not in place of it.
    static constexpr const char* SYNC_FILE_MOVE_STARTED = "syncFileMoveStarted";
    static constexpr const char* SYNC_FILE_MOVE_COMPLETED = "syncFileMoveCompleted";

    SyncFileMoveEvent(std::string type, SyncFilePtr file, SyncFilePtr movedFile = nullptr);
    // Null until the move completes; file() is the source in both event types.
    const SyncFilePtr& movedFile() const { return m_movedFile; }
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "SyncFileMoveEvent"; }
    std::string toString() const override;

private:
    SyncFilePtr m_movedFile;
};

// Reports a failure on a single file. The run may go on with other files after it, unlike after
// SYNC_ERROR.
class SyncFileErrorEvent : public SyncFileEvent {
public:
    static constexpr const char* SYNC_FILE_ERROR = "syncFileError";

    // The code must not be 0 and the message must not be empty, or the constructor throws.
    SyncFileErrorEvent(std::string type, SyncFilePtr file, int code, std::string message);
    int code() const { return m_code; }
    const std::string& message() const { return m_message; }
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "SyncFileErrorEvent"; }
    std::string toString() const override;

private:
    int m_code;
    std::string m_message;
};

// The long-poll client's notice of a change on the cloud.
class PollingNotificationEvent : public aeris::Event {
public:
    static constexpr const char* NOTIFIED = "pollingNotified";

    explicit PollingNotificationEvent(std::string type, bool bubbles = false, bool cancelable = false)
        : Event(std::move(type), bubbles, cancelable) {}
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "PollingNotificationEvent"; }
    std::string toString() const override;
};

// A bound property changed (kind "update"): the push library's event.
using PropertyChangeEvent = ::sv::push::PropertyChangeEvent;

}  // namespace sv::sync
