#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace editor::app {

// What tells one saved version of a file from the next: a save puts a new file in place (a
// new inode), an edit in place changes its size or time.
struct QKFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    bool operator==(const QKFileIdentity&) const = default;
    // The regular file at `path` (through links); none when there is none.
    static std::optional<QKFileIdentity> of(const std::string& path);
    static std::optional<QKFileIdentity> ofDescriptor(int fd);
};

// Keeps other saves into one folder out while it is held: a save's check that its target is
// unchanged and the rename over it happen as one step, so two programs saving one project
// at the same moment cannot both find it unchanged (the second finds the first's file and
// goes beside it). An exclusive flock on the folder itself, so nothing is left behind; on a
// file system that cannot lock a folder the save goes on unlocked, as before. Another
// process holds it only for a check and a rename: one that keeps it past MAX_WAIT_MS is
// not waited for (busy()), so the window never hangs on it.
class QKReplaceLock {
public:
    static constexpr int MAX_WAIT_MS = 1000;
    explicit QKReplaceLock(const std::string& folder);
    ~QKReplaceLock();
    QKReplaceLock(const QKReplaceLock&) = delete;
    QKReplaceLock& operator=(const QKReplaceLock&) = delete;
    bool held() const { return held_; }
    bool busy() const { return busy_; }

    // What a save held off by another process's lock says, in the window's language: every
    // save that gives up on the lock says this.
    static std::string busyText();

private:
    int fd_ = -1;
    bool held_ = false;
    bool busy_ = false;
};

// Saves a project without ever damaging the file already there: blocks go to an exclusive
// temporary beside the target ("<name>.saving-<pid>-<n>"), which `commit` syncs and renames
// over the target before syncing the folder. Anything short of a commit (a failed write,
// `abort`, destruction) removes the temporary and leaves the old file as it was.
// Temporaries left by a process that died while saving are removed by the next `open` of
// the same target. The new file keeps the old one's mode (and owner where allowed); a target
// that is a symbolic link is saved into the link's destination (temporary beside it), and
// the link stays. Single-threaded; one sink per save.
class QKProjectFileSink {
public:
    QKProjectFileSink() = default;
    ~QKProjectFileSink();
    QKProjectFileSink(const QKProjectFileSink&) = delete;
    QKProjectFileSink& operator=(const QKProjectFileSink&) = delete;

    bool open(const std::string& targetPath);
    bool append(std::span<const std::uint8_t> block);
    bool commit();
    void abort();
    // For the commit of this save: a target that is no longer `expected` (another program
    // saved over it meanwhile) stays as it is, and the new file takes the free name
    // `divert` gives instead, beside it. A target that is gone is saved as usual.
    void guard(const QKFileIdentity& expected, std::function<std::string()> divert);
    // Runs at each commit just before the target is checked, outside the lock (a test holds
    // two saves there to meet).
    void beforeCheck(std::function<void()> hold) { beforeCheck_ = std::move(hold); }
    // Where the last commit put the file when it went aside (empty: at the target), and
    // the file it wrote.
    const std::string& committedPath() const { return committedPath_; }
    const std::optional<QKFileIdentity>& committedIdentity() const { return committedIdentity_; }

    // Why the last step failed.
    const std::string& error() const { return error_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

private:
    bool fail(const char* what);

    std::string targetPath_;
    std::string temporaryPath_;
    std::string error_;
    int fd_ = -1;
    std::optional<QKFileIdentity> expected_;
    std::function<std::string()> divert_;
    std::function<void()> beforeCheck_;
    std::string committedPath_;
    std::optional<QKFileIdentity> committedIdentity_;
};

}  // namespace editor::app
