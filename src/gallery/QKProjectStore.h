#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editor/app/QKProjectFileSink.h"

namespace gallery {

// One entry of the project store: a project (".kldx") or a folder. `path` is the store
// path ("/" the top level, "/Trips/Trip.kldx"); `basename` the name shown (a project's
// without its extension). Times are milliseconds since the epoch, NaN when unknown.
struct QKStoreEntry {
    std::string path;
    std::string basename;
    bool isDirectory = false;
    double creationTime = 0;
    double modificationTime = 0;
};

// One save into the store: blocks appended, then put in place at once (commit) or
// dropped (abort); until commit the file already there is untouched. `error` says why a
// step failed.
class QKStoreWrite {
public:
    virtual ~QKStoreWrite() = default;
    virtual bool open(const std::string& nativePath) = 0;
    virtual bool append(std::span<const std::uint8_t> block) = 0;
    virtual bool commit() = 0;
    virtual void abort() = 0;
    virtual std::string error() const = 0;
    // A commit that finds the target no longer `expected` puts the file at `divert()`
    // instead (the local store; others replace it).
    virtual void guard(const editor::app::QKFileIdentity&, std::function<std::string()>) {}
    // Where the last commit put the file when it went aside (empty: where it was opened),
    // and the file it wrote.
    virtual std::string committedPath() const { return {}; }
    virtual std::optional<editor::app::QKFileIdentity> committedIdentity() const { return std::nullopt; }
};

// What the gallery needs of the project store. The local store below serves it today; the
// sync layer's store takes its place later.
class QKProjectStore {
public:
    virtual ~QKProjectStore() = default;
    // The folder's projects and folders, in no particular order; nothing when the folder
    // cannot be listed.
    virtual std::optional<std::vector<QKStoreEntry>> listFolder(const std::string& folder) = 0;
    // The file behind a store path, empty when the path leaves the store.
    virtual std::string nativePath(const std::string& path) const = 0;
    // A new save, not yet opened.
    virtual std::unique_ptr<QKStoreWrite> newWrite() = 0;

    // Changes, by store path; each answers an error text, empty when it was done. A path
    // that leaves the store is an error.
    virtual bool exists(const std::string& path) const = 0;
    // Without `replace` an entry already at `to` is an error and stays.
    virtual std::string moveEntry(const std::string& from, const std::string& to, bool replace) = 0;
    // A project copied; never over an existing entry.
    virtual std::string copyEntry(const std::string& from, const std::string& to) = 0;
    // A project, or a folder with everything in it (links inside are removed, never followed).
    virtual std::string removeEntry(const std::string& path) = 0;
    virtual std::string createFolder(const std::string& path) = 0;
    // An outside file copied in as a new project of the folder (never over an entry).
    virtual std::string importFile(const std::string& nativeSource, const std::string& to) = 0;
    // A folder on the store's file system, outside the store, for name probes.
    virtual std::string probeFolder() const = 0;
    // The entry's sync status and activity while a sync client follows the store; nothing
    // for a store without one.
    virtual std::optional<std::pair<std::string, std::string>> syncState(const std::string& path) const {
        (void)path;
        return std::nullopt;
    }
};

// The store as a folder on disk (<application storage>/sync/files unless told otherwise).
class QKLocalProjectStore : public QKProjectStore {
public:
    // The files a folder lists besides its folders; a name starting with "." is never listed.
    static constexpr const char* EXTENSION = ".kldx";
    explicit QKLocalProjectStore(std::string root);
    // The root asked for at each use (the storage folder is known only once the
    // application has started).
    explicit QKLocalProjectStore(std::function<std::string()> root);
    std::optional<std::vector<QKStoreEntry>> listFolder(const std::string& folder) override;
    std::string nativePath(const std::string& path) const override;
    // Through the crash-safe project sink (a temporary beside the file, renamed over it).
    std::unique_ptr<QKStoreWrite> newWrite() override;
    bool exists(const std::string& path) const override;
    std::string moveEntry(const std::string& from, const std::string& to, bool replace) override;
    std::string copyEntry(const std::string& from, const std::string& to) override;
    std::string removeEntry(const std::string& path) override;
    std::string createFolder(const std::string& path) override;
    std::string importFile(const std::string& nativeSource, const std::string& to) override;
    // For start-up: what killed moves and writes left in the store's folders goes, an entry
    // a replacement had put aside back under its name (aeris::atomicFile::sweep). Folders
    // whose name `notOurs` accepts (another program's, such as the sync client's) are passed by.
    void sweepKilledWrites(const std::function<bool(const std::string&)>& notOurs = nullptr) const;
    // "tmp" beside the root (<storage>/sync/tmp).
    std::string probeFolder() const override;
    // The store path of a file under the root, empty when it is outside.
    std::string storePath(const std::string& nativePath) const;
    std::string root() const { return iRoot(); }

private:
    std::function<std::string()> iRoot;
};

}  // namespace gallery
