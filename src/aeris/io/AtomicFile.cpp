#include "aeris/io/AtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "aeris/core/Eintr.h"
#include "aeris/core/Errors.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/io/FileErrors.h"

namespace aeris::atomicFile {

namespace {

constexpr std::size_t kNoFailure = static_cast<std::size_t>(-1);
std::atomic<std::size_t> gFailAfter{kNoFailure};
std::atomic<bool> gWithoutExchange{false};

void syncDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Held by a writer for as long as its hidden entry lives, so that another process's sweep
// passes it by. True when the entry is still there once locked (a sweep may have taken it
// just before).
bool lockLive(int fd) {
    if (retryOnEintr([&] { return ::flock(fd, LOCK_EX); }) != 0) return true;  // no locks here: kept
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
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

// A finished temporary beside its target: where the file system can, an unnamed file
// (O_TMPFILE) that a killed writer leaves nowhere, still open until it is linked in; else
// a hidden name.
struct Temporary {
    int fd = -1;
    std::string name;
};

std::string procLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in `dir`, or -1 where the file system has none (or /proc, which links it).
int openUnnamed(const std::filesystem::path& dir, mode_t mode) {
    if (::access("/proc/self/fd", X_OK) != 0) return -1;
    return retryOnEintr([&] { return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
}

// "." + the target's name + ".tmp-XXXXXX" beside it; a name as long as a file name may be
// still gets its temporary: the base is cut.
std::string hiddenTemplate(const std::filesystem::path& path) {
    std::string base = path.filename().string();
    constexpr std::size_t kMarks = std::string_view(". .tmp-XXXXXX").size() - 1;
    if (base.size() > NAME_MAX - kMarks) base.resize(NAME_MAX - kMarks);
    return (path.parent_path() / ("." + base + ".tmp-XXXXXX")).string();
}

void drop(const Temporary& temporary) {
    if (temporary.fd >= 0) ::close(temporary.fd);
    if (!temporary.name.empty()) ::unlink(temporary.name.c_str());
}

// A private temporary file beside `path` that `fill` writes (answering 0 or the errno of
// its failure), synced. On failure nothing is left behind.
Temporary writeTemporary(const std::filesystem::path& path, mode_t mode,
                         const std::function<int(int fd, std::size_t failAfter)>& fill) {
    makePrivateDirectories(path.parent_path());
    Temporary temporary;
    temporary.fd = openUnnamed(path.parent_path().empty() ? "." : path.parent_path(), mode);
    for (int attempt = 0; temporary.fd < 0 && attempt < 8; ++attempt) {
        std::string templ = hiddenTemplate(path);
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        temporary.fd = ::mkstemp(name.data());
        if (temporary.fd < 0) fileErrors::raiseErrno(errno);
        if (!lockLive(temporary.fd)) {
            ::close(temporary.fd);
            temporary.fd = -1;
            continue;
        }
        temporary.name = name.data();
    }
    if (temporary.fd < 0) fileErrors::raiseErrno(EEXIST);
    const int fd = temporary.fd;
    ::fchmod(fd, mode);

    std::size_t failAfter = gFailAfter.exchange(kNoFailure);
    if (failAfter != kNoFailure) {
        fill(fd, failAfter);
        ::close(fd);
        throw IOError(fileErrors::messageForId(errorIds::FILE_IO) + " (simulated crash)", errorIds::FILE_IO);
    }

    int err = fill(fd, kNoFailure);
    if (!err && ::fsync(fd) != 0) err = errno;
    // Open (and a named one locked) until it is in place.
    if (err) {
        drop(temporary);
        fileErrors::raiseErrno(err);
    }
    return temporary;
}

Temporary writeTemporary(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    return writeTemporary(path, mode, [bytes](int fd, std::size_t limit) {
        return writeAll(fd, bytes.data(), std::min(limit, bytes.size())) ? 0 : (errno != 0 ? errno : EIO);
    });
}

// The unnamed temporary linked in at `at` (0), or the errno; it stays open.
int linkUnnamed(const Temporary& temporary, const std::string& at) {
    return ::linkat(AT_FDCWD, procLink(temporary.fd).c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Renames a finished temporary over `path`; on failure it goes. An unnamed one gets a
// hidden name first (rename needs one; link never replaces).
void putInPlace(Temporary temporary, const std::filesystem::path& path) {
    if (temporary.name.empty()) {
        // Locked before it has a name, that a sweep passes it by.
        retryOnEintr([&] { return ::flock(temporary.fd, LOCK_EX); });
        const std::string templ = hiddenTemplate(path);
        std::mt19937 random(std::random_device{}());
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            std::string name = templ;
            for (std::size_t i = name.size() - 6; i < name.size(); ++i)
                name[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
            err = linkUnnamed(temporary, name);
            if (!err) temporary.name = name;
        }
        if (err) {
            ::close(temporary.fd);
            fileErrors::raiseErrno(err);
        }
    }
    if (::rename(temporary.name.c_str(), path.c_str()) != 0) {
        int err = errno;
        drop(temporary);
        fileErrors::raiseErrno(err);
    }
    ::close(temporary.fd);
    syncDirectory(path.parent_path());
}

// Links a finished temporary in at `path` unless something is there (false); the
// temporary goes either way.
bool linkInPlace(const Temporary& temporary, const std::filesystem::path& path) {
    // link() never replaces: of several processes creating the file at once, one wins.
    int err = 0;
    if (temporary.name.empty()) {
        err = linkUnnamed(temporary, path.string());
    } else if (::link(temporary.name.c_str(), path.c_str()) != 0) {
        err = errno;
    }
    drop(temporary);
    if (err == EEXIST) return false;
    if (err) fileErrors::raiseErrno(err);
    syncDirectory(path.parent_path());
    return true;
}

}  // namespace

void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // A replacement killed between its temporary's name and the rename left that name.
    sweepTemporariesOf(path);
    putInPlace(writeTemporary(path, bytes, mode), path);
}

bool create(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    return linkInPlace(writeTemporary(path, bytes, mode), path);
}

std::filesystem::path createFirstFree(const std::filesystem::path& folder,
                                      const std::function<std::string(int)>& nameFor, int tries, std::string_view bytes,
                                      mode_t mode) {
    const Temporary temporary = writeTemporary(folder / nameFor(0), bytes, mode);
    int err = EEXIST;
    std::filesystem::path made;
    for (int n = 0; n < tries && err == EEXIST; ++n) {
        made = folder / nameFor(n);
        err = temporary.name.empty()                              ? linkUnnamed(temporary, made.string())
              : ::link(temporary.name.c_str(), made.c_str()) == 0 ? 0
                                                                  : errno;
    }
    drop(temporary);
    if (err) fileErrors::raiseErrno(err);
    syncDirectory(folder);
    return made;
}

namespace {

// The source's content in a finished temporary beside `path` (the source's mode, or `mode`).
Temporary copyToTemporary(const std::filesystem::path& source, const std::filesystem::path& path,
                          std::optional<mode_t> mode) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fileErrors::raiseErrno(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        fileErrors::raise(errorIds::NOT_A_FILE);
    }
    Temporary temporary;
    try {
        temporary = writeTemporary(path, mode.value_or(st.st_mode & 0777), [in](int fd, std::size_t limit) {
            std::vector<char> buffer(std::size_t(1) << 20);
            for (std::size_t copied = 0; copied < limit;) {
                const ssize_t n =
                    retryOnEintr([&] { return ::read(in, buffer.data(), std::min(buffer.size(), limit - copied)); });
                if (n < 0) return errno;
                if (n == 0) break;
                if (!writeAll(fd, buffer.data(), std::size_t(n))) return errno != 0 ? errno : EIO;
                copied += std::size_t(n);
            }
            return 0;
        });
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
    return temporary;
}

}  // namespace

bool copyNew(const std::filesystem::path& source, const std::filesystem::path& path) {
    return linkInPlace(copyToTemporary(source, path, std::nullopt), path);
}

void copyOver(const std::filesystem::path& source, const std::filesystem::path& path, mode_t mode) {
    sweepTemporariesOf(path);
    putInPlace(copyToTemporary(source, path, mode), path);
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

namespace {

constexpr std::string_view kWorkPrefix = ".writing-", kAsideMark = ".replaced-";

// A name beside `target` for its old entry while the new one goes in: the sweep knows
// from it what to put back.
std::filesystem::path asideName(const std::filesystem::path& target) {
    std::string base = target.filename().string();
    const std::size_t marks = 1 + kAsideMark.size() + 12;
    if (base.size() > NAME_MAX - marks) base.resize(NAME_MAX - marks);
    return target.parent_path() / ("." + base + std::string(kAsideMark) + randomHex(6));
}

// Removes a file or a folder tree, links as links.
void removeTree(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

void replaceEntry(const std::filesystem::path& source, const std::filesystem::path& target) {
    const std::filesystem::path parent = target.parent_path().empty() ? "." : target.parent_path();
    // One step swaps the two, whatever kinds they are; the old then lies at `source`.
    if (!gWithoutExchange) {
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            syncDirectory(parent);
            removeTree(source);
            return;
        }
        // ENOENT: no target (or no source, which the rename below says).
        if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) fileErrors::raiseErrno(errno);
    }
    // Without an exchange: a rename where it replaces in one step (a file over a file, a
    // folder over an empty one); else what stands there goes aside (locked, that another
    // process's sweep leaves it) until the new one is in, and comes back should that fail.
    // A kill between leaves it aside, which sweep puts back under its name. Whatever another
    // writer put in meanwhile goes aside too: the last writer's entry stays.
    struct Aside {
        std::filesystem::path path;
        int fd;
    };
    std::vector<Aside> asides;
    int err = 0;
    for (int attempt = 0;; ++attempt) {
        if (::rename(source.c_str(), target.c_str()) == 0) {
            err = 0;
            break;
        }
        err = errno;
        if ((err != ENOTEMPTY && err != EEXIST && err != EISDIR && err != ENOTDIR) || attempt >= 8) break;
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) continue;
        const int held = S_ISLNK(st.st_mode) ? -1 : ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (held >= 0) retryOnEintr([&] { return ::flock(held, LOCK_EX); });
        const std::filesystem::path aside = asideName(target);
        if (::rename(target.c_str(), aside.c_str()) != 0) {
            err = errno;
            if (held >= 0) ::close(held);
            break;
        }
        asides.push_back({aside, held});
    }
    if (err && !asides.empty()) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 && ::rename(asides.back().path.c_str(), target.c_str()) == 0)
            asides.pop_back();
    }
    if (!err) syncDirectory(parent);
    for (const auto& aside : asides) {
        removeTree(aside.path);
        if (aside.fd >= 0) ::close(aside.fd);
    }
    if (err) fileErrors::raiseErrno(err);
}

namespace {

void sweepWhere(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& ours) {
    std::error_code error;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (ours(entry.path().filename().string())) found.push_back(entry.path());
    for (const auto& path : found) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // A writer still at work holds its entry locked.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const std::string name = path.filename().string();
        const std::size_t mark = name.rfind(kAsideMark);
        if (!name.starts_with(kWorkPrefix) && mark != std::string::npos && mark > 1) {
            // The old entry of a replacement cut short: back under its name if that is empty.
            const std::filesystem::path original = folder / name.substr(1, mark - 1);
            struct stat st {};
            if (::lstat(original.c_str(), &st) != 0 && errno == ENOENT &&
                ::rename(path.c_str(), original.c_str()) == 0) {
                if (fd >= 0) ::close(fd);
                continue;
            }
        }
        removeTree(path);
        if (fd >= 0) ::close(fd);
    }
    syncDirectory(folder);
}

}  // namespace

void sweep(const std::filesystem::path& folder) {
    sweepWhere(folder, [](const std::string& name) {
        return name.starts_with(kWorkPrefix) || (name.starts_with('.') && (name.find(".tmp-") != std::string::npos ||
                                                                           name.find(kAsideMark) != std::string::npos));
    });
}

void sweepTemporariesOf(const std::filesystem::path& path) {
    const std::string templ = hiddenTemplate(path);
    const std::string prefix = std::filesystem::path(templ).filename().string();
    const std::string head = prefix.substr(0, prefix.size() - 6);
    sweepWhere(path.parent_path().empty() ? "." : path.parent_path(),
               [&](const std::string& name) { return name.size() == prefix.size() && name.starts_with(head); });
}

void removeEntry(const std::filesystem::path& path) {
    // Out of its name in one step first: a kill while it goes leaves a hidden folder the
    // sweep takes, never part of it under the name.
    const std::filesystem::path going = path.parent_path() / (std::string(kWorkPrefix) + randomHex(6));
    if (::rename(path.c_str(), going.c_str()) != 0) {
        if (errno == ENOENT) return;
        fileErrors::raiseErrno(errno);
    }
    syncDirectory(path.parent_path().empty() ? "." : path.parent_path());
    removeTree(going);
}

void withoutExchangeForTesting(bool without) { gWithoutExchange = without; }

void replaceFolder(const std::filesystem::path& target, const std::function<void(const std::filesystem::path&)>& fill) {
    const std::filesystem::path parent = target.parent_path();
    makePrivateDirectories(parent);
    std::string aside;
    int held = -1;
    for (int attempt = 0; attempt < 8 && held < 0; ++attempt) {
        aside = (parent / (std::string(kWorkPrefix) + "XXXXXX")).string();
        if (!::mkdtemp(aside.data())) throw IOError("A folder cannot be written.", errorIds::FILE_IO);
        // Locked while it is filled: another process's sweep passes it by.
        held = ::open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (held >= 0 && !lockLive(held)) {
            ::close(held);
            held = -1;
        }
    }
    if (held < 0) throw IOError("A folder cannot be written.", errorIds::FILE_IO);
    const std::filesystem::path work(aside);
    try {
        fill(work);
        ::chmod(work.c_str(), 0755);
        syncDirectory(work);
        replaceEntry(work, target);
        ::close(held);
    } catch (const std::filesystem::filesystem_error&) {
        removeTree(work);
        ::close(held);
        throw IOError("A folder cannot be written.", errorIds::FILE_IO);
    } catch (...) {
        removeTree(work);
        ::close(held);
        throw;
    }
}

}  // namespace aeris::atomicFile
