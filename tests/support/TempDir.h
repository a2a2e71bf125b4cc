#pragma once

#include <filesystem>
#include <string>

namespace lumora::test {

// A private folder (mode 0700) removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    // In another base folder (one in memory, say).
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes `bytes` to `name` inside the folder (creating parents) and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// A file's bytes ("" when it cannot be read), in blocks: a character at a time through
// stream iterators, unoptimised test code spent seconds on a few megabytes.
std::string readWholeFile(const std::filesystem::path& path);

// The checkout's root, for tests that read files shipped under resource/ or tests/data/.
std::filesystem::path sourceDir();
// The temporary folder as the test binary found it at its start: for what lives as long as
// the process (a stand-in server made at its first use), since a test's fixture may point
// TMPDIR at a folder of its own that goes with the test.
std::filesystem::path processTempBase();
// A folder in memory with room for a stand-in server's store, else processTempBase(): on a
// disk's journal, each metadata file the store rewrites was a flush the request waited for.
std::filesystem::path memoryTempBase();
// The program's folder as the build makes it (its resource/ links the checkout's and holds
// the fonts the build generates), for tests that start the application; the checkout where
// no build folder is named.
std::filesystem::path applicationDir();

// For tests that run as root and start a program as an ordinary user: every folder above
// `path` may be passed by anyone (a checkout may sit in a private temporary folder).
void openFoldersAbove(const std::filesystem::path& path);
// `folder` and all it holds given to that user, and the folders above it opened.
void handOverToUser(const std::filesystem::path& folder, unsigned uid = 65534, unsigned gid = 65534);

}  // namespace lumora::test
