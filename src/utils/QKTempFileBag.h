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
// whole. The application's bag (startApplicationBag) lives in ".pictogo" beside the
// platform's temporary directory, remembered between runs, and is deleted at start and at
// exit; without it, the first use makes a private folder (mode 0700) for the run.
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

    // The application's bag, once per run (a second call raises IllegalOperationError):
    // the remembered folder, else ".pictogo" in the parent of a new platform temporary
    // directory, probed with a test file and remembered when it changed. What earlier
    // runs left there is deleted; the bag becomes the instance and deletes its folder in
    // the background when the application exits (not when an exit request is cancelled). A folder that cannot be written, is not
    // a plain folder of this user, or a remembered path not naming ".pictogo" (deleting
    // any other folder could take the user's files with it) is given up: the run works
    // in a fresh platform temporary directory and the remembered path is forgotten.
    static std::shared_ptr<QKTempFileBag> startApplicationBag(const RootMemory& memory,
                                                              const NewPlatformTemp& newPlatformTemp = {});

    // A new bag in its own folder under `parent` (the platform's temporary directory
    // when empty).
    static std::shared_ptr<QKTempFileBag> create(const std::string& parent = "");

    // A new empty file (created exclusively, mode 0600); IOError when it cannot be made.
    std::shared_ptr<aeris::File> createTempFile();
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
    explicit QKTempFileBag(std::string root) : iTempRootFolder(std::move(root)) {}
    std::string nextFsItemName();
    void ensureRoot() const;
    void onExiting();

    std::string iTempRootFolder;
    aeris::ListenerId iExitListener;
    static inline std::uint64_t cFsItemNameCounter = 0;
    static inline int cInstanceCounter = 0;
};

}  // namespace utils
