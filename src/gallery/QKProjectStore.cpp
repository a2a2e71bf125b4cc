#include "gallery/QKProjectStore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "aeris/core/Errors.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/FileErrors.h"
#include "aeris/io/FileOps.h"
#include "editor/app/QKProjectFileSink.h"

namespace gallery {

namespace fs = std::filesystem;

namespace {

double millis(const struct statx_timestamp& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6; }

// Birth time where the file system keeps one, else the modification time.
void readTimes(const fs::path& path, QKStoreEntry& entry) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
        entry.creationTime = entry.modificationTime = std::nan("");
        return;
    }
    entry.modificationTime = millis(info.stx_mtime);
    entry.creationTime = (info.stx_mask & STATX_BTIME) ? millis(info.stx_btime) : entry.modificationTime;
}

class SinkWrite : public QKStoreWrite {
public:
    bool open(const std::string& nativePath) override { return iSink.open(nativePath); }
    bool append(std::span<const std::uint8_t> block) override { return iSink.append(block); }
    bool commit() override { return iSink.commit(); }
    void abort() override { iSink.abort(); }
    std::string error() const override { return iSink.error(); }
    void guard(const editor::app::QKFileIdentity& expected, std::function<std::string()> divert) override {
        iSink.guard(expected, std::move(divert));
    }
    std::string committedPath() const override { return iSink.committedPath(); }
    std::optional<editor::app::QKFileIdentity> committedIdentity() const override { return iSink.committedIdentity(); }

private:
    editor::app::QKProjectFileSink iSink;
};

}  // namespace

std::unique_ptr<QKStoreWrite> QKLocalProjectStore::newWrite() { return std::make_unique<SinkWrite>(); }

QKLocalProjectStore::QKLocalProjectStore(std::string root) : iRoot([root = std::move(root)] { return root; }) {}

QKLocalProjectStore::QKLocalProjectStore(std::function<std::string()> root) : iRoot(std::move(root)) {}

std::string QKLocalProjectStore::nativePath(const std::string& path) const {
    const fs::path relative = fs::path(path).relative_path().lexically_normal();
    for (const auto& part : relative)
        if (part == "..") return {};
    const std::string root = iRoot();
    return relative.empty() || relative == "." ? root : (fs::path(root) / relative).string();
}

std::string QKLocalProjectStore::storePath(const std::string& native) const {
    std::error_code error;
    const fs::path root = fs::weakly_canonical(iRoot(), error);
    const fs::path file = fs::weakly_canonical(native, error);
    const fs::path relative = file.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return {};
    return relative == "." ? "/" : "/" + relative.generic_string();
}

std::optional<std::vector<QKStoreEntry>> QKLocalProjectStore::listFolder(const std::string& folder) {
    const std::string native = nativePath(folder);
    std::error_code error;
    if (native.empty() || !fs::is_directory(native, error)) return std::nullopt;
    fs::directory_iterator it(native, error);
    if (error) return std::nullopt;
    std::string prefix = folder.empty() || folder == "/" ? "/" : folder;
    if (prefix.back() != '/') prefix += '/';
    std::vector<QKStoreEntry> entries;
    for (const auto& found : it) {
        std::error_code kindError;
        const std::string name = found.path().filename().string();
        // Projects may be links (saves write through them); folders may not, so browsing
        // never leaves the store.
        QKStoreEntry entry;
        if (fs::is_directory(found.symlink_status(kindError))) {
            entry.isDirectory = true;
            entry.basename = name;
        } else if (fs::is_regular_file(found.status(kindError)) &&
                   found.path().extension() == QKLocalProjectStore::EXTENSION) {
            entry.basename = found.path().stem().string();
        } else {
            continue;
        }
        if (name.front() == '.') continue;
        entry.path = prefix + name;
        readTimes(found.path(), entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// The file behind a store path that names an entry (never the root itself), else empty.
std::string entryPath(const QKLocalProjectStore& store, const std::string& path) {
    const fs::path relative = fs::path(path).relative_path().lexically_normal();
    if (relative.empty() || relative == ".") return {};
    return store.nativePath(path);
}

bool present(const std::string& native) {
    std::error_code error;
    return fs::exists(fs::symlink_status(native, error));
}

// "Error copying file: Not enough space on the disk." in the program's words.
std::string failed(const char* what, int err) {
    return std::string(what) + ": " + aeris::fileErrors::textForId(aeris::fileErrors::idForErrno(err));
}

std::string failed(const char* what, const aeris::Error& error) {
    const int id = error.errorID();
    return std::string(what) + ": " + aeris::fileErrors::textForId(id != 0 ? id : aeris::errorIds::FILE_IO);
}

// A new entry with the file's content, put in place only once whole (a copy cut short
// leaves nothing in the folder); never over an entry.
std::string copyNew(const std::string& source, const std::string& target) {
    try {
        if (!aeris::atomicFile::copyNew(source, target)) return failed("Error copying file", EEXIST);
    } catch (const aeris::Error& error) {
        return failed("Error copying file", error);
    }
    return {};
}

}  // namespace

bool QKLocalProjectStore::exists(const std::string& path) const {
    const std::string native = nativePath(path);
    return !native.empty() && present(native);
}

namespace {

// A copy of a project or a folder tree (links as links; what is none of these is left
// out), each file synced. Errors throw as the atomic writes do.
void copyTree(const fs::path& source, const fs::path& target) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) aeris::fileErrors::raiseErrno(errno);
    if (S_ISREG(st.st_mode)) {
        if (!aeris::atomicFile::copyNew(source, target)) aeris::fileErrors::raiseErrno(EEXIST);
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code error;
        const fs::path to = fs::read_symlink(source, error);
        if (!error) fs::create_symlink(to, target, error);
        if (error) aeris::fileErrors::raiseErrno(error.value());
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    if (::mkdir(target.c_str(), st.st_mode & 07777) != 0 && errno != EEXIST) aeris::fileErrors::raiseErrno(errno);
    std::error_code error;
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error))
        copyTree(it->path(), target / it->path().filename());
    if (error) aeris::fileErrors::raiseErrno(error.value());
}

// A move onto another file system, as the share's MOVE makes it: the whole copy beside the
// target under a hidden name (which the start-up sweep takes should the program be
// killed), put in the target's place, then the source removed.
std::string moveAcross(const fs::path& source, const fs::path& target, bool replace) {
    const fs::path work = target.parent_path() / (".writing-" + aeris::randomHex(6));
    try {
        copyTree(source, work);
        if (replace) {
            aeris::atomicFile::replaceEntry(work, target);
        } else if (::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
            aeris::fileErrors::raiseErrno(errno);
        }
    } catch (const aeris::Error& error) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        return failed("Error moving file", error);
    }
    // Out of its old place in one step: a kill while it goes leaves a hidden entry that the
    // start sweeps, never half a folder under the name.
    try {
        aeris::atomicFile::removeEntry(source);
    } catch (const aeris::Error& error) {
        return failed("Error moving file", error);
    }
    return {};
}

}  // namespace

std::string QKLocalProjectStore::moveEntry(const std::string& from, const std::string& to, bool replace) {
    const std::string source = entryPath(*this, from), target = entryPath(*this, to);
    if (source.empty() || target.empty() || !present(source)) return "Error moving file";
    if (source == target) return {};
    // A folder never goes inside itself.
    const std::string prefix = source + "/";
    if (target.compare(0, prefix.size(), prefix) == 0) return "Error moving file";
    if (!aeris::fileOps::renameReaches(source, fs::path(target).parent_path().string())) {
        if (!replace && present(target)) return failed("Error moving file", EEXIST);
        return moveAcross(source, target, replace);
    }
    std::error_code error;
    if (!replace) {
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
            return failed("Error moving file", errno);
        return {};
    }
    // A file replaces a file in one step. An entry of the other kind, or a folder, goes
    // only once the source is in its place.
    const bool bothFiles = !fs::is_directory(fs::symlink_status(source, error)) &&
                           present(target) && !fs::is_directory(fs::symlink_status(target, error));
    if (bothFiles) {
        if (::rename(source.c_str(), target.c_str()) != 0) return failed("Error moving file", errno);
        return {};
    }
    try {
        aeris::atomicFile::replaceEntry(source, target);
    } catch (const aeris::Error& failure) {
        return failed("Error moving file", failure);
    }
    return {};
}

std::string QKLocalProjectStore::copyEntry(const std::string& from, const std::string& to) {
    const std::string source = entryPath(*this, from), target = entryPath(*this, to);
    std::error_code error;
    if (source.empty() || target.empty() || !fs::is_regular_file(source, error) || present(target))
        return "Error copying file";
    return copyNew(source, target);
}

std::string QKLocalProjectStore::removeEntry(const std::string& path) {
    const std::string native = entryPath(*this, path);
    std::error_code error;
    if (native.empty() || !present(native)) return "Error deleting file";
    if (!fs::is_directory(fs::symlink_status(native, error))) {
        fs::remove(native, error);
        return error ? failed("Error deleting file", error.value()) : std::string();
    }
    // A folder goes entry by entry (each project one unlink, whole or not at all), deepest
    // first; what cannot go is named, and every other entry still goes.
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(native, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error) return failed("Error deleting file", error.value());
    std::vector<std::string> stayed;
    int cause = 0;
    std::sort(entries.begin(), entries.end(), std::greater<>());  // a folder after what it holds
    entries.push_back(native);
    for (const auto& entry : entries) {
        const bool folder = fs::is_directory(fs::symlink_status(entry, error));
        if (fs::remove(entry, error) || !error) continue;
        // A folder left holding what stayed is not named again.
        if (folder && error == std::errc::directory_not_empty) continue;
        if (cause == 0) cause = error.value();
        stayed.push_back(entry.lexically_relative(fs::path(native).parent_path()).string());
    }
    if (stayed.empty()) return {};
    std::sort(stayed.begin(), stayed.end());
    constexpr std::size_t kNamed = 5;
    std::string text = failed("Error deleting file", cause) + " Still there:";
    for (std::size_t i = 0; i < stayed.size() && i < kNamed; ++i) text += (i ? ", \"" : " \"") + stayed[i] + "\"";
    if (stayed.size() > kNamed) text += " and " + std::to_string(stayed.size() - kNamed) + " more";
    return text + ".";
}

std::string QKLocalProjectStore::createFolder(const std::string& path) {
    const std::string native = entryPath(*this, path);
    if (native.empty()) return "Cannot create directory";
    if (present(native)) return failed("Cannot create directory", EEXIST);
    if (::mkdir(native.c_str(), 0755) != 0) return failed("Cannot create directory", errno);
    return {};
}

std::string QKLocalProjectStore::importFile(const std::string& nativeSource, const std::string& to) {
    const std::string target = entryPath(*this, to);
    std::error_code error;
    if (target.empty() || present(target) || !fs::is_regular_file(nativeSource, error)) return "Error copying file";
    return copyNew(nativeSource, target);
}

void QKLocalProjectStore::sweepKilledWrites(const std::function<bool(const std::string&)>& notOurs) const {
    const fs::path root = iRoot();
    std::vector<fs::path> folders{root};
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
        // Hidden folders are the writers' own (or the sync client's): swept, never entered;
        // folders not ours are left alone.
        const std::string name = it->path().filename().string();
        if (notOurs && notOurs(name)) {
            it.disable_recursion_pending();
            continue;
        }
        if (name.starts_with('.')) {
            it.disable_recursion_pending();
            continue;
        }
        folders.push_back(it->path());
    }
    for (const auto& folder : folders) aeris::atomicFile::sweep(folder);
}

std::string QKLocalProjectStore::probeFolder() const { return (fs::path(iRoot()).parent_path() / "tmp").string(); }

}  // namespace gallery
