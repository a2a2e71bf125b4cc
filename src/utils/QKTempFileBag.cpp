#include "utils/QKTempFileBag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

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

// A folder the bag may fill and delete: a real folder (not a link) of this user, made
// private when it is new. The probe file shows it can be written.
bool usableRoot(const std::string& root) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(root).parent_path(), ec);
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const std::string probe = root + "/__TEST__";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return ::unlink(probe.c_str()) == 0;
}

std::string platformTempDirectory() { return aeris::File::createTempDirectory()->nativePath(); }

const aeris::ClassState::Entry kQKTempFileBagState(&QKTempFileBag::resetForTesting);

}  // namespace

std::shared_ptr<QKTempFileBag> QKTempFileBag::startApplicationBag(const RootMemory& memory,
                                                                  const NewPlatformTemp& newPlatformTemp) {
    if (cInstanceCounter++ >= 1) throw aeris::IllegalOperationError("Singleton pattern violation for QKTempFileBag");
    const NewPlatformTemp makeTemp = newPlatformTemp ? newPlatformTemp : NewPlatformTemp(platformTempDirectory);
    std::optional<std::string> stored = memory.read ? memory.read() : std::nullopt;
    if (stored && std::filesystem::path(*stored).filename() != cHiddenFolder) stored.reset();

    std::string root;
    try {
        if (stored) {
            root = *stored;
        } else {
            const std::filesystem::path fresh = makeTemp();
            std::error_code ignored;
            std::filesystem::remove_all(fresh, ignored);
            root = (fresh.parent_path() / cHiddenFolder).string();
        }
        if (!usableRoot(root)) root.clear();
        if (!root.empty() && root != stored && memory.write) memory.write(root);
    } catch (const std::exception&) {
        root.clear();
    }
    if (root.empty()) {
        root = makeTemp();
        if (memory.write) memory.write(std::nullopt);
    }

    auto bag = std::shared_ptr<QKTempFileBag>(new QKTempFileBag(root));
    bag->deleteContents(false);  // what earlier runs left, the folder with it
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
    if (::mkdir(iTempRootFolder.c_str(), 0700) != 0 && errno != EEXIST) fail("Cannot make", iTempRootFolder);
    struct stat st {};
    // A folder someone else made under the same name in a shared place is not used.
    if (::lstat(iTempRootFolder.c_str(), &st) != 0) fail("Cannot reach", iTempRootFolder);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        fail("Not a private folder:", iTempRootFolder);
    }
}

std::shared_ptr<aeris::File> QKTempFileBag::createTempFile() {
    ensureRoot();
    const std::string path = iTempRootFolder + "/" + nextFsItemName();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail("Cannot make", path);
    ::close(fd);
    return std::make_shared<aeris::File>(path);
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
