#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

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
};

// The store as a folder on disk (<application storage>/sync/files unless told otherwise).
class QKLocalProjectStore : public QKProjectStore {
public:
    explicit QKLocalProjectStore(std::string root);
    // The root asked for at each use (the storage folder is known only once the
    // application has started).
    explicit QKLocalProjectStore(std::function<std::string()> root);
    std::optional<std::vector<QKStoreEntry>> listFolder(const std::string& folder) override;
    std::string nativePath(const std::string& path) const override;
    // The store path of a file under the root, empty when it is outside.
    std::string storePath(const std::string& nativePath) const;
    std::string root() const { return iRoot(); }

private:
    std::function<std::string()> iRoot;
};

}  // namespace app
