/*
 * Makes and removes the tests' temporary folders, picks the base folders they go in, and reads
 * whole files. The temporary path found at load is kept in a function-local static, which both
 * shared bases fall back on, while a default TempDir asks for the path anew each time. The last
 * functions open or hand over folder trees for a program run as another user.
 */
#include "support/TempDir.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace lumora::test {

namespace {
const std::filesystem::path& startTemp() {
    static const std::filesystem::path p = std::filesystem::temp_directory_path();
    return p;
}
// Taken while the binary loads, before any test sets TMPDIR.
[[maybe_unused]] const bool kStartTempTaken = !startTemp().empty();
}  // namespace

std::filesystem::path processTempBase() { return startTemp(); }

std::filesystem::path memoryTempBase() {
    static const std::filesystem::path p = [] {
        // Room for the largest stores the tests make, with others' beside them.
        constexpr unsigned long long kRoom = 4ull << 30;
        struct statfs fs {};
        const char* const szShm = "/dev/shm";
        // Needs 4 GiB free to unprivileged users: with 4096-byte blocks, f_bavail of at least
        // 1048576. The answer is kept from the first call, so later filling doesn't move the base.
        const bool bRoom = ::statfs(szShm, &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
                           static_cast<unsigned long long>(fs.f_bavail) * fs.f_bsize >= kRoom &&
                           ::access(szShm, W_OK | X_OK) == 0;
        return bRoom ? std::filesystem::path(szShm) : startTemp();
    }();
    return p;
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& baseFolder) {
    std::string base = (baseFolder / "lumora-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken its own rights off the folder, which would stop the removal. Errors go
    // to ec, since a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& bytes) const {
    auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
    return p;
}

std::string TempDir::read(const std::string& name) const { return readWholeFile(path_ / name); }

std::string readWholeFile(const std::filesystem::path& path) {
    // Read into a string of the file's length: grown a block at a time, a file of megabytes
    // was copied again and its new pages faulted in at every doubling.
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t n = 0;
    char block[1 << 16];
    for (;;) {
        // Past the length it had (a file still written, or one of no length), in blocks.
        const bool bInside = n < out.size();
        // After the known length is filled, n equals out.size() and each append keeps them equal,
        // so a 100-byte file takes a read of 100 and a block read returning 0.
        const ssize_t got = bInside ? ::read(fd, out.data() + n, out.size() - n) : ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (!bInside) out.append(block, static_cast<std::size_t>(got));
        n += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Cuts the zero bytes left if the file shrank or a read failed early.
    out.resize(n);
    return out;
}

std::filesystem::path sourceDir() {
    if (const char* dir = std::getenv("LUMORA_SOURCE_DIR")) return dir;
    return std::filesystem::current_path();
}

std::filesystem::path applicationDir() {
    // An empty value counts as unset here.
    if (const char* dir = std::getenv("LUMORA_APPLICATION_DIR"); dir && *dir) return dir;
    return sourceDir();
}

void openFoldersAbove(const std::filesystem::path& path) {
    for (std::filesystem::path p = path; p.has_parent_path() && p != p.parent_path(); p = p.parent_path()) {
        struct stat st {};
        // Adds only search permission, so 0700 becomes 0711: passable, not listable. For /a/b/c
        // this touches /a/b, /a and /, not c itself.
        if (::stat(p.parent_path().c_str(), &st) == 0) ::chmod(p.parent_path().c_str(), (st.st_mode & 07777) | 0111);
    }
}

void handOverToUser(const std::filesystem::path& folder, unsigned uid, unsigned gid) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ::lchown(it->path().c_str(), uid, gid);
    ::lchown(folder.c_str(), uid, gid);
    openFoldersAbove(folder);
}

}  // namespace lumora::test
