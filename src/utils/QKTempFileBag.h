#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace aeris {
class File;
}

namespace utils {

// The application's folder for temporary files: freshly named empty files and folders
// ("tmp" and a counter, one sequence for both, never reused in a run), thrown away as a
// whole. This is the part the pixel stores need: the folder is a private one (mode 0700)
// made for the run; remembering it across runs and the clean-up at start and exit come
// with the application's start-up.
class QKTempFileBag {
public:
    // The bag in use; made on first use. Null while a test has taken it away.
    static std::shared_ptr<QKTempFileBag> get_instance();

    // A new bag in its own folder under `parent` (the platform's temporary directory
    // when empty).
    static std::shared_ptr<QKTempFileBag> create(const std::string& parent = "");

    // A new empty file (created exclusively, mode 0600); IOError when it cannot be made.
    std::shared_ptr<aeris::File> createTempFile();
    // A new empty folder; IOError when it cannot be made.
    std::shared_ptr<aeris::File> createTempDirectory();
    // Deletes the folder and everything in it; the next item makes it again. Failures are
    // ignored.
    void deleteContents();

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

private:
    explicit QKTempFileBag(std::string root) : iTempRootFolder(std::move(root)) {}
    std::string nextFsItemName();
    void ensureRoot() const;

    std::string iTempRootFolder;
    static inline std::uint64_t cFsItemNameCounter = 0;
};

}  // namespace utils
