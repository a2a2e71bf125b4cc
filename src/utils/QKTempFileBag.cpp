#include "utils/QKTempFileBag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "aeris/core/Errors.h"
#include "aeris/io/File.h"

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

}  // namespace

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
    if (::lstat(iTempRootFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) fail("Not a folder:", iTempRootFolder);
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

void QKTempFileBag::deleteContents() {
    std::error_code ignored;
    std::filesystem::remove_all(iTempRootFolder, ignored);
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
