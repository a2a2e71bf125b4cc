#pragma once

// The control file a stand-in server reads at every request (its faults and held answers),
// as the tests write it.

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
    const std::filesystem::path next = path.string() + ".next";
    {
        std::ofstream out(next, std::ios::binary | std::ios::trunc);
        out << json;
        out.close();
        if (!out) throw std::runtime_error("cannot write " + next.string());
    }
    const int lock = ::open((path.string() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) throw std::runtime_error("cannot open the lock of " + path.string());
    ::flock(lock, LOCK_EX);
    std::error_code error;
    std::filesystem::rename(next, path, error);
    ::close(lock);
    if (error) throw std::runtime_error("cannot put " + path.string() + " in place: " + error.message());
}

}  // namespace lumora::test
