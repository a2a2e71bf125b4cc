#include "utils/QKTempFileBag.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"

namespace utils {

namespace {

struct Installed {
    std::shared_ptr<QKTempFileBag> bag;
    bool taken = false;  // a test installed "none"
};
Installed& installed() {
    static Installed state;
    return state;
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw aeris::IOError(what + " " + path + ": " + std::strerror(errno), aeris::errorIds::FILE_IO);
}

// A folder the bag may fill: a real folder (not a link) of this user, private, and
// writable (the probe file shows it).
bool usableRoot(const std::string& root) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(root).parent_path(), ec);
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0) return false;
    const std::string probe = root + "/__TEST__";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return ::unlink(probe.c_str()) == 0;
}

constexpr std::string_view kRunPrefix = "run-";
constexpr std::string_view kLockSuffix = ".lock";

bool isRunName(const std::string& name) { return name.size() > kRunPrefix.size() && name.starts_with(kRunPrefix); }

// Deletes what instances that are gone left in the shared folder. A live instance holds
// its lock file locked; a lock that can be taken belongs to nobody. The lock file goes
// last, so a subfolder without one is never an instance's that still runs.
void clearGoneInstances(const std::filesystem::path& shared) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(shared, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isRunName(name)) continue;
        std::error_code ignored;
        if (!name.ends_with(kLockSuffix)) {
            if (!std::filesystem::exists(shared / (name + std::string(kLockSuffix)), ignored))
                std::filesystem::remove_all(entry.path(), ignored);
            continue;
        }
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::filesystem::remove_all(shared / name.substr(0, name.size() - kLockSuffix.size()), ignored);
            ::unlink(entry.path().c_str());
        }
        ::close(fd);
    }
}

// This instance's lock file in the shared folder, made and locked; the instance's
// subfolder is its name without ".lock". Another start may have found the file in the
// moment before it was locked and deleted it: then a new name is taken.
struct InstanceLock {
    int fd = -1;
    std::string folder;
};
std::optional<InstanceLock> takeInstanceLock(const std::filesystem::path& shared) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string pattern = (shared / (std::string(kRunPrefix) + "XXXXXX" + std::string(kLockSuffix))).string();
        const int fd = ::mkostemps(pattern.data(), static_cast<int>(kLockSuffix.size()), O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat held = {};
        struct stat named = {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(pattern.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            return InstanceLock{fd, pattern.substr(0, pattern.size() - kLockSuffix.size())};
        ::close(fd);
    }
    return std::nullopt;
}

std::string platformTempDirectory() { return aeris::File::createTempDirectory()->nativePath(); }

const aeris::ClassState::Entry kQKTempFileBagState(&QKTempFileBag::resetForTesting);

}  // namespace

std::shared_ptr<QKTempFileBag> QKTempFileBag::startApplicationBag(const RootMemory& memory,
                                                                  const NewPlatformTemp& newPlatformTemp) {
    if (cInstanceCounter++ >= 1) throw aeris::IllegalOperationError("Singleton pattern violation for QKTempFileBag");
    const NewPlatformTemp makeTemp = newPlatformTemp ? newPlatformTemp : NewPlatformTemp(platformTempDirectory);
    const std::optional<std::string> stored = memory.read ? memory.read() : std::nullopt;

    std::optional<InstanceLock> lock;
    try {
        const std::string cacheHome = userCacheHome();
        const std::string shared = cacheHome.empty() ? "" : (std::filesystem::path(cacheHome) / cHiddenFolder).string();
        if (!shared.empty() && usableRoot(shared)) {
            clearGoneInstances(shared);
            lock = takeInstanceLock(shared);
            if (lock && shared != stored && memory.write) memory.write(shared);
        }
    } catch (const std::exception&) {
        if (lock) ::close(lock->fd);
        lock.reset();
    }
    std::shared_ptr<QKTempFileBag> bag;
    if (lock) {
        bag = std::shared_ptr<QKTempFileBag>(new QKTempFileBag(lock->folder, lock->fd));
    } else {
        bag = std::shared_ptr<QKTempFileBag>(new QKTempFileBag(makeTemp()));
        if (memory.write) memory.write(std::nullopt);
    }
    std::weak_ptr<QKTempFileBag> weak = bag;
    // Last of all listeners: one that cancels the exit (unsaved work) keeps the run, and
    // with it the swapped pixels in the folder.
    bag->iExitListener = aeris::NativeApplication::nativeApplication()->addEventListener(
        aeris::Event::EXITING,
        [weak](const aeris::EventPtr& event) {
            if (auto self = weak.lock(); self && !event->isDefaultPrevented()) self->onExiting();
        },
        false, std::numeric_limits<int>::min());
    installed().bag = bag;
    installed().taken = false;
    return bag;
}

QKTempFileBag::~QKTempFileBag() {
    if (iLockFd >= 0) ::close(iLockFd);
}

std::string QKTempFileBag::userCacheHome() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* user = ::getpwuid(::geteuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return "";
    return (std::filesystem::path(home) / ".cache").string();
}

void QKTempFileBag::onExiting() {
    aeris::NativeApplication::nativeApplication()->removeEventListener(iExitListener);
    iExitListener = {};
    deleteContents(true);
}

void QKTempFileBag::resetForTesting() { cInstanceCounter = 0; }

std::shared_ptr<QKTempFileBag> QKTempFileBag::get_instance() {
    auto& state = installed();
    if (!state.bag && !state.taken) state.bag = create();
    return state.bag;
}

std::shared_ptr<QKTempFileBag> QKTempFileBag::create(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) base = std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/lumora-tmp-XXXXXX";
    if (!::mkdtemp(pattern.data())) fail("Cannot make the temporary folder in", base);
    return std::shared_ptr<QKTempFileBag>(new QKTempFileBag(pattern));
}

std::string QKTempFileBag::nextFsItemName() { return "tmp" + std::to_string(cFsItemNameCounter++); }

void QKTempFileBag::ensureRoot() const {
    struct stat st {};
    // Made only when missing: a mkdir of a folder that is there still takes its parent's
    // lock, and a shared temporary folder's is busy with everyone's files.
    if (::lstat(iTempRootFolder.c_str(), &st) != 0) {
        if (::mkdir(iTempRootFolder.c_str(), 0700) != 0 && errno != EEXIST) fail("Cannot make", iTempRootFolder);
        if (::lstat(iTempRootFolder.c_str(), &st) != 0) fail("Cannot reach", iTempRootFolder);
    }
    // A folder someone else made under the same name in a shared place is not used.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        fail("Not a private folder:", iTempRootFolder);
    }
}

std::shared_ptr<aeris::File> QKTempFileBag::createTempFile() {
    ensureRoot();
    const std::string path = iTempRootFolder + "/" + nextFsItemName();
    if (!makeNamedFile(path)) fail("Cannot make", path);
    return std::make_shared<aeris::File>(path);
}

bool QKTempFileBag::makeNamedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0 && ::close(fd) == 0;
}

std::shared_ptr<aeris::File> QKTempFileBag::nameTempFile() {
    ensureRoot();
    return std::make_shared<aeris::File>(iTempRootFolder + "/" + nextFsItemName());
}

std::shared_ptr<aeris::File> QKTempFileBag::createTempDirectory() {
    ensureRoot();
    const std::string path = iTempRootFolder + "/" + nextFsItemName();
    if (::mkdir(path.c_str(), 0700) != 0) fail("Cannot make", path);
    return std::make_shared<aeris::File>(path);
}

void QKTempFileBag::deleteContents(bool inBackground) {
    if (!inBackground) {
        std::error_code ignored;
        std::filesystem::remove_all(iTempRootFolder, ignored);
        return;
    }
    try {
        auto folder = std::make_shared<aeris::File>(iTempRootFolder);
        folder->addEventListener(aeris::IOErrorEvent::IO_ERROR, [](const aeris::EventPtr&) {});
        folder->deleteDirectoryAsync(true);
    } catch (const aeris::Error&) {}
}

QKTempFileBag::InstanceScope::InstanceScope(std::shared_ptr<QKTempFileBag> bag)
    : previous_(installed().bag), hadPrevious_(!installed().taken) {
    installed().bag = std::move(bag);
    installed().taken = installed().bag == nullptr;
}

QKTempFileBag::InstanceScope::~InstanceScope() {
    installed().bag = std::move(previous_);
    installed().taken = !hadPrevious_;
}

}  // namespace utils
