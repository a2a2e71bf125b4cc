#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace editor::app {

// Saves a project without ever damaging the file already there: blocks go to an exclusive
// temporary beside the target ("<name>.saving-<pid>-<n>"), which `commit` syncs and renames
// over the target before syncing the folder. Anything short of a commit (a failed write,
// `abort`, destruction) removes the temporary and leaves the old file as it was.
// Temporaries left by a process that died while saving are removed by the next `open` of
// the same target. The new file keeps the old one's mode (and owner where allowed); a target
// that is a symbolic link is saved into the link's destination (temporary beside it), and
// the link stays. Single-threaded; one sink per save.
class QKProjectFileSink {
public:
    QKProjectFileSink() = default;
    ~QKProjectFileSink();
    QKProjectFileSink(const QKProjectFileSink&) = delete;
    QKProjectFileSink& operator=(const QKProjectFileSink&) = delete;

    bool open(const std::string& targetPath);
    bool append(std::span<const std::uint8_t> block);
    bool commit();
    void abort();

    // Why the last step failed.
    const std::string& error() const { return error_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

private:
    bool fail(const char* what);

    std::string targetPath_;
    std::string temporaryPath_;
    std::string error_;
    int fd_ = -1;
};

}  // namespace editor::app
