#pragma once

// The control file a stand-in server reads at every request (its faults and held answers),
// as the tests write it.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace lumora::test {

// Written beside the file and renamed over it: written in place, a file the server reads
// half-written holds no entries at all (a hold ends, a fault is missed). The rename goes
// under the lock the servers take to use up an entry (tests/engine/fs/test_controls.py),
// which would otherwise write the file of before over this one.
inline void writeControlFile(const std::filesystem::path& path, const std::string& json) {
    // The ".next" file is one for every writer: taken before the lock, two writers of one
    // control file would write into it at once and rename a mix of both.
    const int lock = ::open((path.string() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) throw std::runtime_error("cannot open the lock of " + path.string());
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    while (::flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) throw std::runtime_error("cannot lock " + path.string());
    const std::filesystem::path next = path.string() + ".next";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        out << json;
        out.close();
        if (!out) throw std::runtime_error("cannot write " + next.string());
    }
    std::error_code error;
    std::filesystem::rename(next, path, error);
    if (error) throw std::runtime_error("cannot put " + path.string() + " in place: " + error.message());
}

}  // namespace lumora::test
