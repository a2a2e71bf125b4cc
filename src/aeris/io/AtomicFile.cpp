#include "aeris/io/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "aeris/core/Eintr.h"
#include "aeris/core/Errors.h"
#include "aeris/io/FileErrors.h"

namespace aeris::atomicFile {

namespace {

constexpr std::size_t kNoFailure = static_cast<std::size_t>(-1);
std::atomic<std::size_t> gFailAfter{kNoFailure};

void syncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void makePrivateDirectories(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) fileErrors::raise(errorIds::NOT_A_DIRECTORY);
        return;
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) makePrivateDirectories(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fileErrors::raiseErrno(errno);
}

namespace {

// The content written and synced in a private temporary file beside `path`; returns the
// file's name. On failure nothing is left behind.
std::string writeTemporary(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    makePrivateDirectories(path.parent_path());
    std::string templ = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) fileErrors::raiseErrno(errno);
    ::fchmod(fd, mode);

    std::size_t failAfter = gFailAfter.exchange(kNoFailure);
    if (failAfter != kNoFailure) {
        writeAll(fd, bytes.data(), std::min(failAfter, bytes.size()));
        ::close(fd);
        throw IOError(fileErrors::messageForId(errorIds::FILE_IO) + " (simulated crash)", errorIds::FILE_IO);
    }

    int err = 0;
    if (!writeAll(fd, bytes.data(), bytes.size())) err = errno;
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) {
        ::unlink(name.data());
        fileErrors::raiseErrno(err);
    }
    return name.data();
}

}  // namespace

void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::string temporary = writeTemporary(path, bytes, mode);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        fileErrors::raiseErrno(err);
    }
    syncDirectory(path.parent_path());
}

bool create(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::string temporary = writeTemporary(path, bytes, mode);
    // link() never replaces: of several processes creating the file at once, one wins.
    int err = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    ::unlink(temporary.c_str());
    if (err == EEXIST) return false;
    if (err) fileErrors::raiseErrno(err);
    syncDirectory(path.parent_path());
    return true;
}

std::optional<std::string> read(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        fileErrors::raiseErrno(errno);
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = retryOnEintr([&] { return ::read(fd, buf, sizeof buf); });
        if (n < 0) {
            int err = errno;
            ::close(fd);
            fileErrors::raiseErrno(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

void failNextWriteAfterForTesting(std::size_t bytes) { gFailAfter = bytes; }

void replaceFolder(const std::filesystem::path& target, const std::function<void(const std::filesystem::path&)>& fill) {
    const std::filesystem::path parent = target.parent_path();
    makePrivateDirectories(parent);
    std::string aside = (parent / ".writing-XXXXXX").string();
    if (!::mkdtemp(aside.data())) throw IOError("A folder cannot be written.", errorIds::FILE_IO);
    const std::filesystem::path work(aside);
    try {
        fill(work);
        ::chmod(work.c_str(), 0755);
        // The old folder moves aside first and goes once the new one is in.
        std::filesystem::path old;
        if (std::filesystem::exists(target)) {
            old = work;
            old += ".old";
            std::filesystem::rename(target, old);
        }
        std::error_code failed;
        std::filesystem::rename(work, target, failed);
        if (failed) {
            if (!old.empty()) std::filesystem::rename(old, target);
            throw std::filesystem::filesystem_error("rename", failed);
        }
        if (!old.empty()) std::filesystem::remove_all(old);
    } catch (const std::filesystem::filesystem_error&) {
        std::error_code ignored;
        std::filesystem::remove_all(work, ignored);
        throw IOError("A folder cannot be written.", errorIds::FILE_IO);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(work, ignored);
        throw;
    }
}

}  // namespace aeris::atomicFile
