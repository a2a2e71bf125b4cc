#include "editor/app/QKProjectFileSink.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "aeris/core/Eintr.h"
#include "neb/resource/NEBLocale.h"

namespace editor::app {

namespace {

constexpr const char* kSavingMarker = ".saving-";

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// This process's temporaries being written: another sink of this process on the same
// project leaves them (files of this pid that are not listed are a dead process's, whose
// pid came round again).
std::mutex cLiveMutex;
std::set<std::string> cLive;

void noteLive(const std::string& path, bool live) {
    std::lock_guard lock(cLiveMutex);
    if (live)
        cLive.insert(path);
    else
        cLive.erase(path);
}

bool isLive(const std::string& path) {
    std::lock_guard lock(cLiveMutex);
    return cLive.count(path) > 0;
}

// Removes "<base>.saving-<pid>-<n>" files whose process is gone; a live process may be
// saving the same project right now and keeps its file.
void removeLeftovers(const std::string& folder, const std::string& base) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::string prefix = base + kSavingMarker;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const char* rest = name.c_str() + prefix.size();
        char* stop = nullptr;
        long pid = std::strtol(rest, &stop, 10);
        if (stop == rest || *stop != '-' || pid <= 0) continue;
        if (pid != getpid() && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
        std::string path = folder + "/" + name;
        if (pid == getpid() && isLive(path)) continue;
        unlink(path.c_str());
    }
    closedir(dir);
}

// The file a save must replace: a target reached through symbolic links is the last link's
// destination, so the links stay links and their file gets the new content. A path that
// is no link (or a loop of links) is taken as it is.
std::string linkDestination(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return path;
        link.resize(static_cast<std::size_t>(length));
        at = link[0] == '/' ? link : folderOf(at) + "/" + link;
    }
    return path;
}

bool syncFolder(const std::string& folder) {
    int fd = aeris::retryOnEintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return false;
    bool ok = aeris::retryOnEintr([&] { return fsync(fd); }) == 0;
    close(fd);
    return ok;
}

QKFileIdentity identityOf(const struct stat& st) {
    QKFileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace

std::optional<QKFileIdentity> QKFileIdentity::of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

std::optional<QKFileIdentity> QKFileIdentity::ofDescriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

QKReplaceLock::QKReplaceLock(const std::string& folder) {
    fd_ = aeris::retryOnEintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd_ < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(MAX_WAIT_MS);
    for (;;) {
        if (aeris::retryOnEintr([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK) return;
        if (std::chrono::steady_clock::now() >= until) {
            busy_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string QKReplaceLock::busyText() {
    const std::string key =
        "$$$/QKProjectFileSink/SaveLockBusy=Another program is saving into this folder and does not finish, so the "
        "project was not saved yet. Nothing is lost: the document stays open with your changes, and the version "
        "saved before is unchanged. Try saving again in a moment.";
    // A sink may save where no framework runs (a tool, a test): the text as written.
    return neb::NEBLocale::get_instance() ? neb::NEBLocale::getStringForKey(key) : key.substr(key.find('=') + 1);
}

QKReplaceLock::~QKReplaceLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with its descriptor
}

QKProjectFileSink::~QKProjectFileSink() { abort(); }

void QKProjectFileSink::guard(const QKFileIdentity& expected, std::function<std::string()> divert) {
    expected_ = expected;
    divert_ = std::move(divert);
}

bool QKProjectFileSink::fail(const char* what) {
    error_ = what;
    if (errno != 0) {
        error_ += ": ";
        error_ += std::strerror(errno);
    }
    abort();
    return false;
}

bool QKProjectFileSink::open(const std::string& targetPath) {
    abort();
    error_.clear();
    expected_.reset();
    divert_ = nullptr;
    committedPath_.clear();
    committedIdentity_.reset();
    targetPath_ = linkDestination(targetPath);
    std::string folder = folderOf(targetPath_);
    std::string base = baseOf(targetPath_);
    removeLeftovers(folder, base);
    // The new file keeps who may read the old one: made private, then given the old mode
    // (and owner, where allowed) before any content goes in.
    struct stat old {};
    const bool replacing = ::stat(targetPath_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    static unsigned cSaveCounter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = targetPath_;
        path += kSavingMarker;
        path += std::to_string(getpid());
        path += "-";
        path += std::to_string(++cSaveCounter);
        fd_ = aeris::retryOnEintr([&] {
            return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, replacing ? 0600 : 0666);
        });
        if (fd_ >= 0) {
            temporaryPath_ = path;
            noteLive(path, true);
            if (replacing) {
                // Another user's file that the saver may not give away stays the saver's.
                [[maybe_unused]] const bool ownerKept = ::fchown(fd_, old.st_uid, old.st_gid) == 0;
                if (::fchmod(fd_, old.st_mode & 0777) != 0)
                    return fail("The project's temporary file could not be given the project's mode");
            }
            return true;
        }
        if (errno != EEXIST) break;
    }
    errno = errno == EEXIST ? 0 : errno;
    return fail("The project's temporary file could not be created");
}

bool QKProjectFileSink::append(std::span<const std::uint8_t> block) {
    if (fd_ < 0) {
        errno = 0;
        return fail("The project file is not open");
    }
    if (!aeris::writeAll(fd_, block.data(), block.size())) return fail("The project file could not be written");
    return true;
}

bool QKProjectFileSink::commit() {
    if (fd_ < 0) {
        errno = 0;
        return fail("The project file is not open");
    }
    if (aeris::retryOnEintr([&] { return fsync(fd_); }) != 0) return fail("The project file could not be synced");
    const auto written = QKFileIdentity::ofDescriptor(fd_);
    int closed = close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) return fail("The project file could not be closed");
    if (beforeCheck_) beforeCheck_();
    // Looked at under the folder's lock, with the rename: another program's save lands
    // either before the check (and this one goes beside it) or after the rename.
    std::string destination = targetPath_;
    std::optional<QKReplaceLock> lock;
    if (expected_) lock.emplace(folderOf(targetPath_));
    if (lock && lock->busy()) {
        errno = 0;
        const std::string busy = QKReplaceLock::busyText();
        return fail(busy.c_str());
    }
    const auto now = expected_ ? QKFileIdentity::of(targetPath_) : std::nullopt;
    if (now && *now != *expected_) {
        destination = divert_ ? divert_() : std::string();
        errno = 0;
        if (destination.empty()) return fail("The project was changed elsewhere and no name is free for a copy");
        if (::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
            return fail("The project was changed elsewhere and its copy could not be stored");
    } else if (rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
        return fail("The project file could not replace the old one");
    }
    lock.reset();
    noteLive(temporaryPath_, false);
    temporaryPath_.clear();
    if (destination != targetPath_) committedPath_ = destination;
    committedIdentity_ = written;
    // The rename is in place; a folder that will not sync only weakens its durability.
    if (!syncFolder(folderOf(destination))) error_ = "The project's folder could not be synced";
    return true;
}

void QKProjectFileSink::abort() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporaryPath_.empty()) {
        unlink(temporaryPath_.c_str());
        noteLive(temporaryPath_, false);
        temporaryPath_.clear();
    }
}

}  // namespace editor::app
