#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace lumora::test {

// A folder nobody may change while this lives, root included (the immutable flag: CI runs
// as root, for whom no mode bit is a refusal). set() is false where the file system has no
// such flag or the process may not set it.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const std::filesystem::path& folder) : folder_(folder) { set_ = flag(true); }
    ~ImmutableFolder() {
        if (set_) flag(false);
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;
    bool set() const { return set_; }

private:
    bool flag(bool on) {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    std::filesystem::path folder_;
    bool set_ = false;
};

}  // namespace lumora::test
