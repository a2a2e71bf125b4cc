#include "editor/app/QKProjectFileSink.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "aeris/core/Eintr.h"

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
        unlink(path.c_str());
    }
    closedir(dir);
}

bool syncFolder(const std::string& folder) {
    int fd = aeris::retryOnEintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return false;
    bool ok = aeris::retryOnEintr([&] { return fsync(fd); }) == 0;
    close(fd);
    return ok;
}

}  // namespace

QKProjectFileSink::~QKProjectFileSink() { abort(); }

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
    targetPath_ = targetPath;
    std::string folder = folderOf(targetPath);
    std::string base = baseOf(targetPath);
    removeLeftovers(folder, base);
    static unsigned cSaveCounter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = targetPath;
        path += kSavingMarker;
        path += std::to_string(getpid());
        path += "-";
        path += std::to_string(++cSaveCounter);
        fd_ = aeris::retryOnEintr(
            [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644); });
        if (fd_ >= 0) {
            temporaryPath_ = path;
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
    int closed = close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) return fail("The project file could not be closed");
    if (rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
        return fail("The project file could not replace the old one");
    }
    temporaryPath_.clear();
    // The rename is in place; a folder that will not sync only weakens its durability.
    if (!syncFolder(folderOf(targetPath_))) error_ = "The project's folder could not be synced";
    return true;
}

void QKProjectFileSink::abort() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporaryPath_.empty()) {
        unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

}  // namespace editor::app
