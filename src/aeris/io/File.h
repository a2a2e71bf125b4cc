#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"

namespace aeris {

class WorkQueue;

// A location in the file system: a native path (absolute, normalised: no "." or ".."
// parts, no trailing slash) plus the URL scheme it was reached through ("app:/" for the
// application folder, "file://" otherwise).
//
// Synchronous operations raise IOError with the runtime's file error ids (3003 missing,
// 3001 access denied, 3011 destination exists, ... 2038 for anything else; see
// FileErrors.h); an unusable path raises ArgumentError 3000. The asynchronous forms run
// on a worker and answer on the main loop, never inside the call: Event::COMPLETE (or
// FileListEvent::DIRECTORY_LISTING), IOErrorEvent::IO_ERROR with the same ids, or
// Event::CANCEL after cancel(). A File with an operation pending is kept alive until it
// has answered.
//
// Deleting a folder with its contents and copying folders never follow symbolic links:
// a link is removed or copied as a link. Copies and moves with overwrite build the new
// content beside the destination first, so a failure leaves the old destination intact.
// After moveTo the File still names the source location.
//
// Main thread only.
class File : public EventDispatcher {
public:
    static constexpr const char* separator = "/";
    static constexpr const char* lineEnding = "\n";
    static constexpr const char* systemCharset = "utf-8";

    // No location yet; operations raise ArgumentError 3000 until a path is set.
    File();
    // An absolute native path, or a "file://" or "app:/" URL.
    explicit File(const std::string& pathOrUrl);
    ~File() override;

    std::string className() const override { return "File"; }

    std::shared_ptr<File> clone() const;

    // --- location ----------------------------------------------------------------------
    const std::string& nativePath() const { return path_; }
    void setNativePath(const std::string& path);
    std::string url() const;
    void setUrl(const std::string& url);
    // Last path component ("" for the root); extension is the text after its last ".",
    // empty when there is none.
    std::string name() const;
    std::string extension() const;
    // Null for the root.
    std::shared_ptr<File> parent() const;
    // A new File for `path`: relative paths are taken from this location ("." and ".."
    // resolved), absolute paths and URLs stand for themselves.
    std::shared_ptr<File> resolvePath(const std::string& path) const;
    // Resolves symbolic links in the part of the path that exists.
    void canonicalize();

    // --- facts -------------------------------------------------------------------------
    bool exists() const;
    bool isDirectory() const;
    bool isHidden() const;
    bool isSymbolicLink() const;
    // Bytes of a file, 0 for a folder. Raises 3003 when missing.
    double size() const;
    // The runtime's time values: milliseconds since 1970-01-01 UTC. Raise 3003 when
    // missing. The creation date is the birth time where the file system keeps one,
    // else the modification time.
    double creationDate() const;
    double modificationDate() const;

    // --- operations --------------------------------------------------------------------
    // Entries in the order the file system gives them, hidden ones included.
    std::vector<std::shared_ptr<File>> getDirectoryListing() const;
    void getDirectoryListingAsync();
    // Creates the folder and any missing parents; an existing folder is left as it is.
    void createDirectory() const;
    void deleteFile() const;
    void deleteFileAsync();
    void deleteDirectory(bool deleteDirectoryContents = false) const;
    void deleteDirectoryAsync(bool deleteDirectoryContents = false);
    void copyTo(const File& newLocation, bool overwrite = false) const;
    void copyToAsync(const std::shared_ptr<File>& newLocation, bool overwrite = false);
    void moveTo(const File& newLocation, bool overwrite = false) const;
    void moveToAsync(const std::shared_ptr<File>& newLocation, bool overwrite = false);
    // Moves the item into the user's trash (the desktop's shared trash under the data
    // folder), with the record that lets the desktop restore it.
    void moveToTrash() const;
    void moveToTrashAsync();
    // Stops waiting for the pending asynchronous operations: their answers are dropped,
    // long copies and deletions stop early, and Event::CANCEL follows.
    void cancel();

    // --- places ------------------------------------------------------------------------
    // The folder holding resource/ ("app:/"): set by the application (or from
    // LUMORA_APPLICATION_DIR), else the nearest folder holding resource/ from the executable's
    // folder upwards, else LUMORA_SOURCE_DIR, else the executable's folder.
    static std::shared_ptr<File> applicationDirectory();
    // $XDG_DATA_HOME/lumora (default ~/.local/share/lumora), created with owner-only
    // access on first use.
    static std::shared_ptr<File> applicationStorageDirectory();
    // The desktop's documents folder (XDG user dirs), else ~/Documents.
    static std::shared_ptr<File> documentsDirectory();
    // XDG_PICTURES_DIR, else the desktop's user-dirs entry, else ~/Pictures.
    static std::shared_ptr<File> picturesDirectory();
    static std::shared_ptr<File> userDirectory();
    static std::vector<std::shared_ptr<File>> getRootDirectories();
    // A new private folder (mode 0700, unpredictable name) under $TMPDIR or /tmp.
    static std::shared_ptr<File> createTempDirectory();

    static void setApplicationDirectoryPath(const std::filesystem::path& path);
    static std::filesystem::path applicationDirectoryPath();
    // Empty: back to the XDG default.
    static void setApplicationStoragePath(const std::filesystem::path& path);
    static std::filesystem::path applicationStoragePath();
    // The settings of this installation: set here, else LUMORA_SYSTEM_CONFIG_DIR when it is
    // absolute, else /etc/lumora (empty: back to those).
    static void setSystemConfigPath(const std::filesystem::path& path);
    static std::filesystem::path systemConfigPath();
    // LUMORA_SYSTEM_CONFIG_DIR when it is set but not absolute (and so not taken), else empty.
    static std::string systemConfigNamedAside();
    // A user's own settings: $XDG_CONFIG_HOME/lumora (default ~/.config/lumora).
    static std::filesystem::path userConfigPath();

private:
    enum class Scheme { FILE, APP };
    struct AsyncResult;

    void requirePath() const;
    void assign(const std::string& pathOrUrl);
    std::shared_ptr<File> derived(std::string path) const;
    // Runs work on this File's queue and answers on the main loop.
    void startAsync(std::function<AsyncResult(const std::atomic<bool>& cancelled)> work);

    std::string path_;
    Scheme scheme_ = Scheme::FILE;
    std::unique_ptr<WorkQueue> queue_;
    std::shared_ptr<std::atomic<bool>> cancelFlag_;
    std::uint64_t generation_ = 0;
};

}  // namespace aeris
