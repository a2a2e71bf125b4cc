/*
 * Does the file system work on plain path strings and answers with an id, 0 for success or
 * CANCELLED, rather than an exception. Copying and moving first check that source and destination
 * do not contain each other, then create the destination's parent; new content is built under a
 * side name and renamed into place last. A move tries a rename first and falls back to copying
 * across devices, and trashing claims a name before it calls move. The reading functions at the
 * end report failure as text instead of an id.
 */
#include "aeris/io/FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "aeris/core/Eintr.h"
#include "aeris/core/Errors.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/FileErrors.h"

namespace aeris::fileOps {

namespace ids = fileErrors;

namespace {

// A null flag means the work cannot be cancelled. Relaxed order is enough because the flag guards
// no other data; seeing it late only costs one more step.
bool cancelled(CancelFlag c) { return c && c->load(std::memory_order_relaxed); }

// Errors met while removing: lacking rights to remove is "cannot delete".
int deleteErrorId(int err) {
    if (err == EACCES || err == EPERM) return errorIds::CANNOT_DELETE;
    return ids::idForErrno(err);
}

std::string baseName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name beside `target` that nothing uses yet, for building content before it takes
// the target's place.
std::string sideName(const std::string& target, const char* tag) {
    // One generator for each thread, seeded on first use, so workers need no lock here.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        std::string suffix;
        for (int i = 0; i < 10; ++i) suffix += kChars[rng() % (sizeof kChars - 1)];
        // Appended piece by piece: g++ 12 sees an impossible size in "." + std::string&&
        // once this is inlined into a larger unit.
        std::string name = ".";
        name += baseName(target);
        name += '.';
        name += tag;
        name += '-';
        name += suffix;
        // The name stays in the target's own folder so that the final rename does not cross to
        // another file system. For "/d/a.txt" and the tag "copy" it is "/d/.a.txt.copy-" and ten
        // random characters.
        std::string candidate = joinPath(parentPath(target), name);
        struct stat st;
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
    }
}

// Removes the entry `name` of the open folder dirfd, a folder's contents first. Links
// are removed as links.
int removeAt(int dirfd, const char* name, CancelFlag cancel) {
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return ids::idForErrno(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirfd, name, 0) != 0) return deleteErrorId(errno);
        return 0;
    }
    // O_NOFOLLOW makes the open fail if the entry was swapped for a link after the fstatat above,
    // so the removal cannot wander into the link's target.
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return deleteErrorId(errno);
    // On success the DIR owns fd and closedir closes it. On failure fd is still ours, and errno is
    // saved first because close may change it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        return ids::idForErrno(err);
    }
    // All names are collected before anything is removed, since deleting while readdir is running
    // leaves it open which later entries are still reported.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    int rc = 0;
    for (const auto& n : names) {
        if (cancelled(cancel)) {
            rc = CANCELLED;
            break;
        }
        // Children are reached through the open folder, not through a path, so renaming a parent
        // meanwhile does not divert the removal. Each level holds its descriptor until its
        // children are gone.
        rc = removeAt(::dirfd(dir), n.c_str(), cancel);
        if (rc) break;
    }
    ::closedir(dir);
    // The first failure or a cancel ends the work here; entries already removed stay removed and
    // the folder itself remains.
    if (rc) return rc;
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0) return deleteErrorId(errno);
    return 0;
}

// Links in the parent part of the path are followed by this open, but the last component goes to
// removeAt, which treats a link as a link. The path must not be "/", whose base name is empty;
// deleteDirectory refuses it beforehand.
int removeTree(const std::string& path, CancelFlag cancel) {
    std::string parent = parentPath(path);
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ids::idForErrno(errno);
    int rc = removeAt(fd, baseName(path).c_str(), cancel);
    ::close(fd);
    return rc;
}

int copyFileContents(const std::string& from, const std::string& to, mode_t mode, bool followLink, CancelFlag cancel) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (in < 0) return ids::idForErrno(errno);
    // O_EXCL guarantees that this call created the file, which is what entitles the unlink at the
    // end to remove it after a failure. The mask drops the type bits: 0100644 becomes 0644, and
    // the umask still applies.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return ids::idForErrno(err);
    }
    std::vector<char> buf(1 << 20);
    int rc = 0;
    for (;;) {
        // Looked at once per block of at most 1 MiB, so a cancel takes effect after the block in
        // progress.
        if (cancelled(cancel)) {
            rc = CANCELLED;
            break;
        }
        ssize_t n = retryOnEintr([&] { return ::read(in, buf.data(), buf.size()); });
        if (n < 0) {
            rc = ids::idForErrno(errno);
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, buf.data(), static_cast<size_t>(n))) {
            rc = ids::idForErrno(errno);
            break;
        }
    }
    ::close(in);
    // On the disk before it takes its place: a crash then leaves the old or the whole new.
    if (!rc && ::fsync(out) != 0) rc = ids::idForErrno(errno);
    // close can report a write error that had been held back, so its result counts, but it does
    // not replace an earlier error.
    if (::close(out) != 0 && !rc) rc = ids::idForErrno(errno);
    if (rc) ::unlink(to.c_str());
    return rc;
}

// Copies `from` to `to`, which must not exist. Inside folders links stay links.
int copyEntry(const std::string& from, const std::string& to, bool top, CancelFlag cancel) {
    if (cancelled(cancel)) return CANCELLED;
    struct stat st;
    // With top set, a link is followed and its target copied, which is what copy wants for the
    // item it was given. Entries inside folders, and the item of a move, pass false and stay
    // links.
    int r = top ? ::stat(from.c_str(), &st) : ::lstat(from.c_str(), &st);
    if (r != 0) return ids::idForErrno(errno);
    if (S_ISREG(st.st_mode)) return copyFileContents(from, to, st.st_mode, top, cancel);
    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminator, hence the extra byte. A stated size of 5 gives 6 bytes; if
        // 6 come back, the link has grown and may be cut short. Some file systems state 0, so 255
        // is assumed then.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) return ids::idForErrno(errno);
        if (static_cast<size_t>(n) >= target.size()) return errorIds::FILE_IO;  // changed meanwhile
        target[static_cast<size_t>(n)] = '\0';
        if (::symlink(target.data(), to.c_str()) != 0) return ids::idForErrno(errno);
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) return errorIds::NOT_A_FILE;  // devices, pipes, sockets

    // Created as 0700 so that it can be filled even when the source is read-only, such as 0555,
    // and stays closed to other users meanwhile. The source's mode is set only after the last
    // child. After a failure the partial folder is left for the caller to remove.
    if (::mkdir(to.c_str(), 0700) != 0) return ids::idForErrno(errno);
    std::vector<std::string> names;
    int rc = listDirectory(from, names);
    for (size_t i = 0; !rc && i < names.size(); ++i)
        rc = copyEntry(joinPath(from, names[i]), joinPath(to, names[i]), false, cancel);
    if (!rc && ::chmod(to.c_str(), st.st_mode & 07777) != 0) rc = ids::idForErrno(errno);
    return rc;
}

bool isDirectoryNoFollow(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool existsNoFollow(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The path with symbolic links of its existing part resolved, for containment tests.
std::string resolvedForCompare(const std::string& path) {
    // Climbs until realpath succeeds, then puts the missing part back. If "/l" links to "/data"
    // and "new" does not exist, "/l/new/x" fails twice, collects "new/x", resolves "/l" and gives
    // "/data/new/x".
    std::string existing = path;
    std::string rest;
    for (;;) {
        char buf[PATH_MAX];
        if (::realpath(existing.c_str(), buf)) {
            std::string base = buf;
            return rest.empty() ? base : joinPath(base, rest);
        }
        if (existing == "/") return path;
        std::string name = baseName(existing);
        rest = rest.empty() ? name : name + "/" + rest;
        existing = parentPath(existing);
    }
}

// Refuses a copy or move that would put a folder inside itself or wipe out a folder
// holding the source.
int checkPlacement(const std::string& from, const std::string& to, bool overwrite) {
    std::string a = resolvedForCompare(from);
    std::string b = resolvedForCompare(to);
    // Both paths are resolved, so two spellings of one place compare equal. Copying "/a" to "/a/b"
    // is refused by the next test, as it would never end; putting "/a/b/c" over "/a/b" by the one
    // after, as it would wipe out the source. Without overwrite that last case is left to the
    // callers, which answer DESTINATION_EXISTS.
    if (a == b) return overwrite ? errorIds::OVERWRITES_CONTAINER : errorIds::DESTINATION_EXISTS;
    if (isWithin(b, a)) return errorIds::OVERWRITES_CONTAINER;
    if (isWithin(a, b) && overwrite) return errorIds::OVERWRITES_CONTAINER;
    return 0;
}

// Returns a raw errno value, not a file error id, because move has to recognise EXDEV; callers
// translate the rest.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two say that the file system or kernel does not know the flag; any other error is the
    // real answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the flag: a short window between the test and the rename.
    if (existsNoFollow(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The entry `from` in the place of `to` (a folder or an entry of the other kind there), the
// old one going only once the new one is in: the file error id, 0 when done.
int replaceEntryId(const std::string& from, const std::string& to) {
    try {
        atomicFile::replaceEntry(from, to);
    } catch (const Error& error) {
        // Turned back into an id so that the functions here keep returning their failures. An
        // error without an id must not come out as 0, which would read as success.
        return error.errorID() != 0 ? error.errorID() : errorIds::FILE_IO;
    }
    return 0;
}

// Puts `built` (a finished copy beside the destination) in the destination's place.
int placeBuilt(const std::string& built, const std::string& to, bool overwrite) {
    bool toExists = existsNoFollow(to);
    // Without overwrite, or when nothing was there a moment ago, the rename must not replace
    // anything. A destination that appears in between is thus reported as existing, even with
    // overwrite set. On failure `built` stays, and the caller removes it.
    if (!toExists || !overwrite) {
        int err = renameNoReplace(built, to);
        if (err == EEXIST) return errorIds::DESTINATION_EXISTS;
        return err ? ids::idForErrno(err) : 0;
    }
    if (!isDirectoryNoFollow(to) && !isDirectoryNoFollow(built)) {
        // A file replaces a file in one step.
        return ::rename(built.c_str(), to.c_str()) == 0 ? 0 : ids::idForErrno(errno);
    }
    return replaceEntryId(built, to);
}

int copyInto(const std::string& from, const std::string& to, bool overwrite, CancelFlag cancel) {
    std::string built = sideName(to, "copy");
    int rc = copyEntry(from, built, true, cancel);
    if (!rc) rc = placeBuilt(built, to, overwrite);
    // The clean-up gets no cancel flag: with the one that stopped the copy it would stop at once
    // as well. Its own result is dropped so that rc keeps the first cause.
    if (rc && existsNoFollow(built)) removeTree(built, nullptr);
    return rc;
}

std::string trashName(const std::string& base, int attempt) {
    // The counter goes before the last extension: "photo.jpg" becomes "photo 2.jpg" at attempt 1.
    // A leading dot starts no extension, so ".profile" becomes ".profile 2".
    if (attempt == 0) return base;
    auto dot = base.rfind('.');
    std::string stem = (dot == std::string::npos || dot == 0) ? base : base.substr(0, dot);
    std::string ext = (dot == std::string::npos || dot == 0) ? "" : base.substr(dot);
    return stem + " " + std::to_string(attempt + 1) + ext;
}

}  // namespace

std::optional<std::string> normalize(const std::string& path) {
    // Works on the text alone and never asks the disk, so ".." after a link drops the link's name.
    // "/a/./b//../c" gives "/a/c", and ".." at the root is ignored. Relative paths are refused, as
    // are those with a null character, where system calls would cut the path short.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

bool isWithin(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    // The character after the prefix decides: "/a/bc" is not within "/a/b", while "/a/b/c" is. A
    // path counts as within itself. Both must be normalised, since a trailing slash on root would
    // spoil the test.
    return path.size() == root.size() || path[root.size()] == '/';
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string parentPath(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // The root is its own parent, so code that climbs with this function must stop at "/" itself,
    // as resolvedForCompare and createDirectories do.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string encodeURLPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned because bytes above 127 could be negative as plain char, which isalnum does
    // not accept and which would index kHex wrongly. The UTF-8 bytes C3 A9 come out as "%C3%A9";
    // slashes stay as separators.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> decodeURLPath(const std::string& text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow the percent sign: "%41" passes and gives 4 * 16 + 1 = 65, "A",
        // while "%4" at the end is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        char c = static_cast<char>(hi * 16 + lo);
        // A decoded null would end the path early in every C call, so the whole text is refused.
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

int listDirectory(const std::string& dir, std::vector<std::string>& names) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return ids::idForErrno(errno);
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // Names are appended and the vector is not cleared, so entries it already held remain.
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return 0;
}

int createDirectories(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a folder serves as that folder.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : errorIds::FILE_EXISTS;
    if (errno != ENOENT) return ids::idForErrno(errno);
    if (path != "/") {
        // Recurses up to the nearest existing ancestor, then creates folders from there downwards
        // as the calls return. Folders made before a failure are left in place.
        int rc = createDirectories(parentPath(path));
        if (rc) return rc;
    }
    // EEXIST is accepted because another process may have created the folder since the stat.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return ids::idForErrno(errno);
    return 0;
}

int deleteFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return ids::idForErrno(errno);
    // lstat looked at the entry itself, so a link to a folder passes this test and only the link
    // is removed.
    if (S_ISDIR(st.st_mode)) return errorIds::NOT_A_FILE;
    if (::unlink(path.c_str()) != 0) return deleteErrorId(errno);
    return 0;
}

int deleteDirectory(const std::string& path, bool contents, CancelFlag cancel) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return ids::idForErrno(errno);
    if (!S_ISDIR(st.st_mode)) return errorIds::NOT_A_DIRECTORY;
    if (path == "/") return errorIds::CANNOT_DELETE;
    if (!contents) {
        if (::rmdir(path.c_str()) != 0) {
            // POSIX allows either value for a folder that still has entries.
            if (errno == ENOTEMPTY || errno == EEXIST) return errorIds::DIRECTORY_NOT_EMPTY;
            return deleteErrorId(errno);
        }
        return 0;
    }
    return removeTree(path, cancel);
}

int copy(const std::string& from, const std::string& to, bool overwrite, CancelFlag cancel) {
    struct stat st;
    // A link as the source is followed, so one whose target is gone counts as missing.
    if (::stat(from.c_str(), &st) != 0) return ids::idForErrno(errno);
    // The refusals come before createDirectories, so a copy that is turned down leaves no new
    // folders behind.
    if (int rc = checkPlacement(from, to, overwrite)) return rc;
    if (existsNoFollow(to) && !overwrite) return errorIds::DESTINATION_EXISTS;
    if (int rc = createDirectories(parentPath(to))) return rc;
    return copyInto(from, to, overwrite, cancel);
}

int move(const std::string& from, const std::string& to, bool overwrite, CancelFlag cancel) {
    // Looks at the entry itself, unlike copy, so a link whose target is gone can still be moved.
    if (!existsNoFollow(from)) return errorIds::FILE_NOT_FOUND;
    if (int rc = checkPlacement(from, to, overwrite)) return rc;
    if (int rc = createDirectories(parentPath(to))) return rc;

    bool toExists = existsNoFollow(to);
    if (toExists && !overwrite) return errorIds::DESTINATION_EXISTS;

    int err = 0;
    if (!toExists) {
        err = renameNoReplace(from, to);
        if (err == EEXIST) return errorIds::DESTINATION_EXISTS;
    } else if (!isDirectoryNoFollow(to) && !isDirectoryNoFollow(from)) {
        err = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    } else if (renameReaches(from, parentPath(to))) {
        return replaceEntryId(from, to);
    } else {
        // A folder is involved and the destination lies on another device or mount. Setting EXDEV
        // without trying a rename sends the move to the copying branch below.
        err = EXDEV;
    }
    if (!err) return 0;
    if (err != EXDEV) return ids::idForErrno(err);

    // Another device: copy, and remove the source only once the copy stands.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return ids::idForErrno(errno);
    std::string built = sideName(to, "copy");
    // Passing false for top keeps a link a link here, so a move gives the same result with and
    // without crossing devices.
    int rc = copyEntry(from, built, false, cancel);
    if (!rc) rc = placeBuilt(built, to, overwrite);
    if (rc) {
        if (existsNoFollow(built)) removeTree(built, nullptr);
        return rc;
    }
    // Not cancellable, since the item already stands at the destination and stopping would leave
    // half of the source as well. A failure here returns an id although the copy is complete.
    return S_ISDIR(st.st_mode) ? removeTree(from, nullptr) : deleteFile(from);
}

int moveToTrash(const std::string& path, const std::string& trashDir, CancelFlag cancel) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return ids::idForErrno(errno);
    std::string filesDir = joinPath(trashDir, "files");
    std::string infoDir = joinPath(trashDir, "info");
    if (int rc = createDirectories(parentPath(trashDir))) return rc;
    // The order matters: the trash folder must exist before its two subfolders. They are made with
    // 0700, so only the owner can look inside.
    for (const auto& d : {trashDir, filesDir, infoDir}) {
        if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return ids::idForErrno(errno);
    }

    char date[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // Encoding the path also keeps a line break in a file name from starting a new line of the
    // record.
    std::string record = "[Trash Info]\nPath=" + encodeURLPath(path) + "\nDeletionDate=" + date + "\n";

    // The restore record claims the name first (O_EXCL), so two trashings never collide.
    std::string base = baseName(path);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        std::string name = trashName(base, attempt);
        std::string info = joinPath(infoDir, name + ".trashinfo");
        std::string target = joinPath(filesDir, name);
        int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return ids::idForErrno(errno);
        }
        bool ok = writeAll(fd, record.data(), record.size());
        ok = (::close(fd) == 0) && ok;
        // Something may already use the name in "files" without having a record. The record just
        // made is then withdrawn and the next name is tried.
        if (!ok || existsNoFollow(target)) {
            int err = ok ? 0 : errno;
            ::unlink(info.c_str());
            if (!ok) return ids::idForErrno(err);
            continue;
        }
        int rc = move(path, target, false, cancel);
        // A record without its item would offer to restore something that is not there, so it goes
        // when the move fails or is cancelled.
        if (rc) ::unlink(info.c_str());
        return rc;
    }
    return errorIds::FILE_IO;
}

namespace {

std::string kindFailure(mode_t mode) {
    if (S_ISDIR(mode)) return "A folder, not a file.";
    if (S_ISFIFO(mode)) return "A named pipe, not a file.";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "A device, not a file.";
    if (S_ISSOCK(mode)) return "A socket, not a file.";
    return S_ISREG(mode) ? "" : "Not a file.";
}

// The file open for reading, or -1 with `failure` said; the open never waits for a writer.
// Its kind is looked at first, so a socket (which no open reaches) is named as one.
int openRegular(const std::string& path, std::string& failure, struct stat& info) {
    if (::stat(path.c_str(), &info) != 0) {
        failure = ids::textForId(ids::idForErrno(errno));
        return -1;
    }
    if (failure = kindFailure(info.st_mode); !failure.empty()) return -1;
    // If a pipe took the path's place after the stat, O_NONBLOCK keeps the open from waiting for a
    // writer; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = retryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    if (fd < 0) {
        failure = ids::textForId(ids::idForErrno(errno));
        return -1;
    }
    // Asked again on the descriptor because the path may lead elsewhere by now; info then
    // describes the file that will really be read.
    if (::fstat(fd, &info) != 0) {
        failure = ids::textForId(ids::idForErrno(errno));
    } else {
        failure = kindFailure(info.st_mode);
    }
    if (!failure.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Rounds up to whole units of 1048576 bytes: 1 byte gives "1 MB", 1048577 bytes give "2 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

}  // namespace

bool renameReaches(const std::string& from, const std::string& folder) {
    struct statx a {
    }, b{};
    // When either side cannot be examined the answer is true, so the caller goes on to its
    // replacement and gets the real error from there.
    if (::statx(AT_FDCWD, from.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &a) != 0 ||
        ::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &b) != 0)
        return true;
    if (a.stx_dev_major != b.stx_dev_major || a.stx_dev_minor != b.stx_dev_minor) return false;
    // A rename also fails between two mounts of one device, so the mount ids must match too. They
    // are compared only when the kernel filled in both.
    return !(a.stx_mask & b.stx_mask & STATX_MNT_ID) || a.stx_mnt_id == b.stx_mnt_id;
}

FileRead readRegularFile(const std::string& path, std::uint64_t mostBytes, bool headOnly) {
    FileRead read;
    struct stat info {};
    const int fd = openRegular(path, read.failure, info);
    if (fd < 0) return read;
    const std::uint64_t stated = static_cast<std::uint64_t>(info.st_size);
    if (!headOnly && stated > mostBytes) {
        ::close(fd);
        read.failure = "Larger than " + megabytes(mostBytes) + ", more than this program opens.";
        return read;
    }
    // One byte past the bound tells a file that grows past it from one that ends there.
    const std::uint64_t room = headOnly ? mostBytes : mostBytes + 1;
    // The stated size is only a first guess, as some files state 0 and still have content; hence
    // at least 64 KiB, but no more than room. With a bound of 100 and a file of 10 bytes the
    // buffer gets 101.
    read.bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(stated, 64 << 10), room)));
    std::size_t done = 0;
    for (;;) {
        // A full buffer doubles up to room. Reaching room ends the loop, so a file that keeps
        // growing cannot hold it here.
        if (done == read.bytes.size()) {
            if (done >= room) break;
            read.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(room, done * 2)));
        }
        const ssize_t got =
            retryOnEintr([&] { return ::read(fd, read.bytes.data() + done, read.bytes.size() - done); });
        if (got < 0) {
            read.failure = errno == EAGAIN ? "It gave no bytes to read." : ids::textForId(ids::idForErrno(errno));
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    read.bytes.resize(done);
    if (read.failure.empty() && !headOnly && done > mostBytes)
        read.failure = "Larger than " + megabytes(mostBytes) + ", more than this program opens.";
    // A caller gets either the bytes or a failure text, never part of a file beside an error.
    if (!read.failure.empty()) read.bytes.clear();
    return read;
}

std::string regularFileFailure(const std::string& path) {
    std::string failure;
    struct stat info {};
    // Really opens the file, so missing read permission shows up too. An empty answer holds for
    // this moment only; a later read can still fail.
    const int fd = openRegular(path, failure, info);
    if (fd >= 0) ::close(fd);
    return failure;
}

}  // namespace aeris::fileOps
