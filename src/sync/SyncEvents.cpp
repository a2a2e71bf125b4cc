/*
 * Builds, copies and prints the events that carry sync progress and results to listeners.
 * Constructors take their arguments by value, check them and then move them into the members, so
 * an event that exists has passed its checks. Each clone() rebuilds its own class from the stored
 * fields, and a subclass that adds a field has to override it or the copy loses that field. The
 * toString() methods give a one-line form of the same fields.
 */
#include "sync/SyncEvents.h"

#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"
#include "sync/SyncEngineLogger.h"
#include "sync/SyncFile.h"

namespace sv::sync {

namespace {
// Goes through Value because std::to_string would print a byte count of 1024 as 1024.000000.
std::string num(double d) { return aeris::Value(d).asString(); }
// The second file of a conflict or move event may be null, and it then prints as an empty path.
std::string pathOf(const SyncFilePtr& f) { return f ? f->path() : std::string(); }
// Shared by both error events. Zero is refused as a code while negative codes pass. Whoever
// reports an error without a text has to supply a substitute first, as the status handler does
// with NO_REASON.
void checkCodeAndMessage(int code, const std::string& message) {
    if (code == 0) throw aeris::ArgumentError("Error code is null.");
    if (message.empty()) throw aeris::ArgumentError("Message is null.");
}
}  // namespace

std::shared_ptr<aeris::Event> SyncEngineEvent::clone() const { return std::make_shared<SyncEngineEvent>(type()); }
std::string SyncEngineEvent::toString() const { return "[SyncEngineEvent type=" + type() + "]"; }

SyncEngineErrorEvent::SyncEngineErrorEvent(std::string type, int code, std::string message)
    : SyncEngineEvent(std::move(type)) {
    // Checked before the move below, which would leave message without its text.
    checkCodeAndMessage(code, message);
    m_code = code;
    m_message = std::move(message);
}
std::shared_ptr<aeris::Event> SyncEngineErrorEvent::clone() const {
    return std::make_shared<SyncEngineErrorEvent>(type(), m_code, m_message);
}
std::string SyncEngineErrorEvent::toString() const {
    return "[SyncEngineErrorEvent type=" + type() + " code=" + std::to_string(m_code) + " message=\"" + m_message + "\"]";
}

SyncEngineProgressEvent::SyncEngineProgressEvent(std::string type, std::uint32_t percentComplete, std::string info)
    : SyncEngineEvent(std::move(type)) {
    // The value is unsigned, so this one test covers both ends: -1 cast to std::uint32_t is
    // 4294967295 and is refused as well.
    if (percentComplete > 100) throw aeris::ArgumentError("Percent complete is greater than 100.");
    m_percentComplete = percentComplete;
    m_info = std::move(info);
}
std::shared_ptr<aeris::Event> SyncEngineProgressEvent::clone() const {
    return std::make_shared<SyncEngineProgressEvent>(type(), m_percentComplete, m_info);
}
std::string SyncEngineProgressEvent::toString() const {
    return "[SyncEngineProgressEvent type=" + type() + " percentComplete=" + std::to_string(m_percentComplete) +
           " info=" + m_info + "]";
}

SyncFileEvent::SyncFileEvent(std::string type, SyncFilePtr file) : Event(std::move(type)) {
    // The file events derived from this class pass through here, so file() is not null on any of
    // them.
    if (!file) throw aeris::ArgumentError("File is null.");
    m_file = std::move(file);
}
std::string SyncFileEvent::filePath() const { return pathOf(m_file); }
std::shared_ptr<aeris::Event> SyncFileEvent::clone() const { return std::make_shared<SyncFileEvent>(type(), m_file); }
std::string SyncFileEvent::toString() const {
    return "[SyncFileEvent type=" + type() + " file=\"" + filePath() + "\"]";
}

// Negative counts throw, but a completed count above the total is merely logged and both values
// are kept, for example 120 of 100. A total of 0 is accepted too, so a listener that works out a
// ratio has to check for it and cap the result.
SyncFileProgressEvent::SyncFileProgressEvent(std::string type, SyncFilePtr file, double bytesCompleted,
                                             double bytesTotal)
    : SyncFileEvent(std::move(type), std::move(file)) {
    if (bytesCompleted < 0) throw aeris::ArgumentError("Bytes completed is less than 0.");
    if (bytesTotal < 0) throw aeris::ArgumentError("Bytes total is less than 0.");
    if (bytesCompleted > bytesTotal) SyncEngineLogger::warn({"Bytes completed is greater than bytes total."});
    m_bytesCompleted = bytesCompleted;
    m_bytesTotal = bytesTotal;
}
// Copying an event whose completed count exceeds its total logs the constructor's warning again.
std::shared_ptr<aeris::Event> SyncFileProgressEvent::clone() const {
    return std::make_shared<SyncFileProgressEvent>(type(), file(), m_bytesCompleted, m_bytesTotal);
}
std::string SyncFileProgressEvent::toString() const {
    return "[SyncFileProgressEvent type=" + type() + " file=\"" + filePath() + "\" bytesCompleted=" +
           num(m_bytesCompleted) + " bytesTotal=" + num(m_bytesTotal) + "]";
}

// A null renamedFile is accepted, since the new name is not known when the conflict starts.
SyncFileConflictEvent::SyncFileConflictEvent(std::string type, SyncFilePtr file, SyncFilePtr renamedFile)
    : SyncFileEvent(std::move(type), std::move(file)), m_renamedFile(std::move(renamedFile)) {}
std::shared_ptr<aeris::Event> SyncFileConflictEvent::clone() const {
    return std::make_shared<SyncFileConflictEvent>(type(), file(), m_renamedFile);
}
std::string SyncFileConflictEvent::toString() const {
    return "[SyncFileConflictEvent type=" + type() + " file=\"" + filePath() + "\" renamedFile=\"" +
           pathOf(m_renamedFile) + "\"]";
}

// As with conflicts, movedFile may be null: the start of a move is announced before its
// destination is known.
SyncFileMoveEvent::SyncFileMoveEvent(std::string type, SyncFilePtr file, SyncFilePtr movedFile)
    : SyncFileEvent(std::move(type), std::move(file)), m_movedFile(std::move(movedFile)) {}
std::shared_ptr<aeris::Event> SyncFileMoveEvent::clone() const {
    return std::make_shared<SyncFileMoveEvent>(type(), file(), m_movedFile);
}
std::string SyncFileMoveEvent::toString() const {
    return "[SyncFileMoveEvent type=" + type() + " file=\"" + filePath() + "\" movedFile=\"" + pathOf(m_movedFile) +
           "\"]";
}

// The base constructor runs first, so a null file is reported ahead of a bad code or message.
SyncFileErrorEvent::SyncFileErrorEvent(std::string type, SyncFilePtr file, int code, std::string message)
    : SyncFileEvent(std::move(type), std::move(file)) {
    checkCodeAndMessage(code, message);
    m_code = code;
    m_message = std::move(message);
}
std::shared_ptr<aeris::Event> SyncFileErrorEvent::clone() const {
    return std::make_shared<SyncFileErrorEvent>(type(), file(), m_code, m_message);
}
std::string SyncFileErrorEvent::toString() const {
    return "[SyncFileErrorEvent type=" + type() + " file=\"" + filePath() + "\" code=" + std::to_string(m_code) +
           " message=\"" + m_message + "\"]";
}

// Both flags are passed on because this constructor, unlike the others here, lets the caller
// choose them.
std::shared_ptr<aeris::Event> PollingNotificationEvent::clone() const {
    return std::make_shared<PollingNotificationEvent>(type(), bubbles(), cancelable());
}
std::string PollingNotificationEvent::toString() const {
    return std::string("[PollingNotificationEvent type=") + type() + " bubbles=" + (bubbles() ? "true" : "false") +
           " cancelable=" + (cancelable() ? "true" : "false") + "]";
}

}  // namespace sv::sync
