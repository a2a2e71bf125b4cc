#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"

namespace aeris {
class File;
class FileListEvent;
}  // namespace aeris

namespace sv::sync {

class SyncFile;
using SyncFilePtr = std::shared_ptr<SyncFile>;

// One item of the store below the sync root's "files" folder, named by a path rooted in
// "/" ("/" is "files" itself). Paths are normalised ("." parts, repeated and trailing
// "/" dropped) and refused with ArgumentError when they hold "..", a NUL byte, or reach
// outside "files" through a link. Status and activity follow the sync client; every change
// made through the item is reported to it, which marks the item for upload.
//
// Listeners added here also hear the runtime file's events ("complete", "ioError",
// "directoryListing" with SyncFile entries). Script thread only. Objects are made by
// create(); the client keeps a weak registry of the live ones.
class SyncFile : public aeris::EventDispatcher {
    struct Passkey {};

public:
    // An existing registered object for the path, or a new registered one. Throws
    // ArgumentError "Path is null."/"Path is empty."/"Path is not rooted in /." and for
    // hostile paths; IllegalOperationError before the client is initialised.
    static SyncFilePtr create(const std::string& path);
    static SyncFilePtr ROOT() { return create("/"); }
    // The normal form of a rooted path (what `path` of its object is); throws as create.
    static std::string normalise(const std::string& path);

    SyncFile(Passkey, std::string path, std::shared_ptr<aeris::File> file);
    std::string className() const override { return "SyncFile"; }
    std::string toString() const override;

    const std::shared_ptr<aeris::File>& file() const { return m_file; }
    const std::string& path() const { return m_path; }
    bool isRoot() const { return m_path == "/"; }
    bool exists() const;
    bool isDirectory() const;
    SyncFilePtr parent() const;
    std::string name() const;
    std::string basename() const;
    std::string extension() const;
    double creationDate() const;
    double modificationDate() const;
    double size() const;

    const std::string& status() const { return m_status; }
    void setStatus(const std::string& status);
    const std::string& activity() const { return m_activity; }
    void setActivity(const std::string& activity);

    // Reports the item changed to the sync client.
    void notifyChanged();

    void cancel();
    SyncFilePtr clone() const { return create(m_path); }
    // Resolved against this item's path; ".." may climb, but never above "/".
    SyncFilePtr resolvePath(const std::string& path) const;

    void createDirectory();
    void deleteDirectory(bool deleteDirectoryContents = false);
    void deleteDirectoryAsync(bool deleteDirectoryContents = false);
    void deleteFile();
    void deleteFileAsync();
    std::vector<SyncFilePtr> getDirectoryListing() const;
    void getDirectoryListingAsync();

    void copyTo(const aeris::File& newLocation, bool overwrite = false) const;
    void copyToSyncFile(const SyncFilePtr& newLocation, bool overwrite = false);
    void copyToAsync(const std::shared_ptr<aeris::File>& newLocation, bool overwrite = false);
    void copyToSyncFileAsync(const SyncFilePtr& newLocation, bool overwrite = false);
    void copyFrom(const aeris::File& source, bool overwrite = false);
    void copyFromAsync(const std::shared_ptr<aeris::File>& source, bool overwrite = false);
    void moveTo(const aeris::File& newLocation, bool overwrite = false);
    void moveToSyncFile(const SyncFilePtr& newLocation, bool overwrite = false);
    void moveToAsync(const std::shared_ptr<aeris::File>& newLocation, bool overwrite = false);
    void moveToSyncFileAsync(const SyncFilePtr& newLocation, bool overwrite = false);
    void moveFrom(const aeris::File& source, bool overwrite = false);
    void moveFromAsync(const std::shared_ptr<aeris::File>& source, bool overwrite = false);

    // Runtime files below "files" as items (the engine's data folder left out).
    static std::vector<SyncFilePtr> convertFilesToSyncFiles(const std::vector<std::shared_ptr<aeris::File>>& files);

    // Adds a listener here; the first of a type also subscribes to the runtime file's.
    aeris::ListenerId addEventListener(const std::string& type, Listener listener);
    // The last listener of its type gone, the runtime file's events of the type are no
    // longer passed on.
    bool removeEventListener(aeris::ListenerId id);

private:
    void refuseRoot(bool async, const char* message);
    void handleDispatch(const std::shared_ptr<aeris::Event>& event);
    void handleConvertFilesAndDispatch(const std::shared_ptr<aeris::Event>& event);

    std::string m_path;
    std::shared_ptr<aeris::File> m_file;
    std::string m_status;
    std::string m_activity;
    struct Forward {
        aeris::ListenerId onFile;
        std::vector<aeris::ListenerId> ours;
    };
    std::map<std::string, Forward> m_forwards;
};

// A directory listing whose entries are store items (the engine's data folder left out).
class SyncFileListEvent : public aeris::Event {
public:
    SyncFileListEvent(std::string type, bool bubbles, bool cancelable, std::vector<SyncFilePtr> files)
        : Event(std::move(type), bubbles, cancelable), files(std::move(files)) {}
    std::vector<SyncFilePtr> files;
    std::shared_ptr<aeris::Event> clone() const override { return std::make_shared<SyncFileListEvent>(*this); }
    std::string className() const override { return "FileListEvent"; }
};

}  // namespace sv::sync
