#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/ListenerId.h"

namespace aeris {
class File;
}

namespace utils {

// The application's folder for temporary files: freshly named empty files and folders
// ("tmp" and a counter, one sequence for both, never reused in a run), thrown away as a
// whole. The application's bag (startApplicationBag) is a folder of its own for each running
// instance inside the user's private ".pictogo" in the cache home, so two instances at once
// never share or wipe each other's files; without it, the first use makes a private folder
// (mode 0700) for the run.
class QKTempFileBag {
public:
    static constexpr const char* cPrefsKeyTempRoot = "QKTempFileBag_tempRoot";
    static constexpr const char* cHiddenFolder = ".pictogo";

    // Where the folder's path is kept between runs (the application's main preferences).
    struct RootMemory {
        std::function<std::optional<std::string>()> read;
        // Stores a path, or forgets it for none, and writes the store.
        std::function<void(const std::optional<std::string>&)> write;
    };
    // A new, empty platform temporary directory.
    using NewPlatformTemp = std::function<std::string()>;

    // The bag in use; made on first use. Null while a test has taken it away.
    static std::shared_ptr<QKTempFileBag> get_instance();

    // The application's bag, once per run (a second call raises IllegalOperationError).
    // The shared folder is ".pictogo" in userCacheHome(), made private (0700), probed with
    // a test file and remembered when it changed. Each instance takes a subfolder
    // "run-XXXXXX" beside a lock file "run-XXXXXX.lock" that it holds locked (flock) for
    // as long as it lives; at start, the subfolders of instances that are gone (their lock
    // is free, or their lock file is missing) are deleted, those of live ones are left
    // alone. The subfolder is made by the first item. The bag becomes the instance and
    // deletes its subfolder in the background when the application exits (not when an exit
    // request is cancelled). A shared folder that cannot be written or is not a plain
    // folder of this user is given up: the run works in a fresh platform temporary
    // directory and the remembered path is forgotten. A remembered path is only ever
    // compared, never emptied.
    static std::shared_ptr<QKTempFileBag> startApplicationBag(const RootMemory& memory,
                                                              const NewPlatformTemp& newPlatformTemp = {});

    // $XDG_CACHE_HOME when it is an absolute path, else ".cache" in the home folder; empty
    // when neither is known.
    static std::string userCacheHome();

    // A new bag in its own folder under `parent` (the platform's temporary directory
    // when empty).
    static std::shared_ptr<QKTempFileBag> create(const std::string& parent = "");

    ~QKTempFileBag();
    QKTempFileBag(const QKTempFileBag&) = delete;
    QKTempFileBag& operator=(const QKTempFileBag&) = delete;

    // A new empty file (created exclusively, mode 0600); IOError when it cannot be made.
    std::shared_ptr<aeris::File> createTempFile();
    // A new file's name in the folder, not made yet: whoever writes it first makes it, as
    // createTempFile does (exclusively, mode 0600, no link followed), on a worker perhaps:
    // made here, a busy disk held the main thread up to 7 ms. IOError when the folder is not
    // there or not private.
    std::shared_ptr<aeris::File> nameTempFile();
    // Makes the empty file of such a name as createTempFile does; false where something is
    // already there or it cannot be made. Safe on any thread.
    static bool makeNamedFile(const std::string& path);
    // A new empty folder; IOError when it cannot be made.
    std::shared_ptr<aeris::File> createTempDirectory();
    // Deletes the folder and everything in it, at once or in the background; the next
    // item makes it again. Failures are ignored.
    void deleteContents(bool inBackground = false);

    const std::string& rootPath() const { return iTempRootFolder; }

    // Tests: installs a bag (or none) for the scope's lifetime.
    class InstanceScope {
    public:
        explicit InstanceScope(std::shared_ptr<QKTempFileBag> bag);
        ~InstanceScope();
        InstanceScope(const InstanceScope&) = delete;
        InstanceScope& operator=(const InstanceScope&) = delete;

    private:
        std::shared_ptr<QKTempFileBag> previous_;
        bool hadPrevious_;
    };

    // Tests: a new run may start the application's bag again.
    static void resetForTesting();

private:
    explicit QKTempFileBag(std::string root, int lockFd = -1) : iTempRootFolder(std::move(root)), iLockFd(lockFd) {}
    std::string nextFsItemName();
    void ensureRoot() const;
    void onExiting();

    std::string iTempRootFolder;
    int iLockFd;  // held locked while the instance lives; -1 for bags that need none
    aeris::ListenerId iExitListener;
    static inline std::uint64_t cFsItemNameCounter = 0;
    static inline int cInstanceCounter = 0;
};

}  // namespace utils
