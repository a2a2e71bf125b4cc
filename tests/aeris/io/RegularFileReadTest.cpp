#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "aeris/io/FileOps.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using aeris::fileOps::readRegularFile;
using aeris::fileOps::regularFileFailure;

namespace {

// What a file handed in from outside gives: a regular file's bytes within the bound, and a
// sentence for everything else, at once (a pipe with no writer and an endless device too).
TEST(RegularFileReadTest, OnlyRegularFilesWithinTheBoundAreRead) {
    lumora::test::TempDir dir;
    const fs::path small = dir.path() / "small.bin", pipe = dir.path() / "pipe", socket = dir.path() / "socket";
    std::ofstream(small, std::ios::binary) << "0123456789";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        fs::path path;
        std::uint64_t most;
        bool head;
        std::string bytes, failure;
    };
    const std::vector<Case> cases{
        {small, 10, false, "0123456789", ""},
        {small, 4, true, "0123", ""},
        {small, 9, false, "", "Larger than 1 MB, more than this program opens."},
        // The size the system reports is 0, the bytes are more: the bound still holds.
        {"/proc/self/status", 8, false, "", "Larger than 1 MB, more than this program opens."},
        {"/proc/self/mem", 1 << 20, false, "", "Reading or writing the file failed."},
        {pipe, 1 << 20, false, "", "A named pipe, not a file."},
        {pipe, 16, true, "", "A named pipe, not a file."},
        {"/dev/zero", 1 << 20, false, "", "A device, not a file."},
        {socket, 1 << 20, false, "", "A socket, not a file."},
        {dir.path(), 1 << 20, false, "", "A folder, not a file."},
        {dir.path() / "gone", 1 << 20, false, "", "No file or folder of that name."},
    };
    for (const Case& c : cases) {
        const auto read = readRegularFile(c.path, c.most, c.head);
        EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), c.bytes) << c.path;
        EXPECT_EQ(read.failure, c.failure) << c.path;
        // Found without reading: everything but what only a read tells.
        const bool readTells = c.failure.rfind("Larger", 0) == 0 || c.failure.rfind("Reading", 0) == 0;
        EXPECT_EQ(regularFileFailure(c.path), readTells ? "" : c.failure) << c.path;
    }
    ::close(listener);
}

}  // namespace
