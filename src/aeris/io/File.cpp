/*
 * Represents a path with the scheme its URL is written in, and runs file operations on it directly
 * or on a worker. Text from callers passes through checkedPath() or assign(), and Files made from
 * another File go through derived(), which settles the scheme. Direct operations turn an error
 * code into a raised error. The asynchronous ones copy the paths, run the same fileOps function in
 * the File's WorkQueue and bring the result back through Delivery, where it becomes an event. The
 * standard places come from setters, environment variables and fallbacks, behind one mutex.
 */
#include "aeris/io/File.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/Delivery.h"
#include "aeris/io/FileErrors.h"
#include "aeris/io/FileListEvent.h"
#include "aeris/io/FileOps.h"
#include "aeris/io/WorkQueue.h"

namespace aeris {

namespace ids = fileErrors;

// What a worker hands back. An error of 0 means success; listing tells a directory listing, even
// an empty one, from an operation that only completes. Names stay plain strings here and become
// File objects when the result is delivered.
struct File::AsyncResult {
    int error = 0;
    bool listing = false;
    std::vector<std::string> names;
};

namespace {

// An empty path means that nobody set that place, and the lookup goes on to the environment and
// the defaults.
struct Places {
    std::mutex mutex;
    std::filesystem::path application;
    std::filesystem::path storage;
    std::filesystem::path systemConfig;
};

Places& places() {
    static Places p;
    return p;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A relative or empty HOME is passed over for the password database's entry, and "/" is the last
// resort, so the result is never empty.
std::string homePath() {
    std::string home = env("HOME");
    if (!home.empty() && home[0] == '/') return home;
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// $XDG_DATA_HOME when it is absolute (the XDG rule for relative values), else ~/.local/share.
std::string dataHome() {
    std::string d = env("XDG_DATA_HOME");
    if (!d.empty() && d[0] == '/') return d;
    return homePath() + "/.local/share";
}

std::string configHome() {
    std::string d = env("XDG_CONFIG_HOME");
    if (!d.empty() && d[0] == '/') return d;
    return homePath() + "/.config";
}

// The executable's folder (the current one when it cannot be told).
std::string executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::current_path(ec) : exe.parent_path()).string();
}

// The folder holding resource/ and NEBConfig.xml: share/lumora beside the executable's
// bin/ when installed; else the nearest folder above the executable holding resource/ (a
// build folder links the checkout's, so the link's target is taken); "" when there is none.
std::string defaultApplicationFolder() {
    std::error_code ec;
    const std::filesystem::path start = executableFolder();
    // For an executable in /usr/bin this tries /usr/share/lumora, as start is the folder /usr/bin.
    const auto installed = start.parent_path() / "share" / "lumora";
    if (std::filesystem::is_directory(installed / "resource", ec)) return installed.string();
    for (auto dir = start; !dir.empty(); dir = dir.parent_path()) {
        const auto resource = dir / "resource";
        if (std::filesystem::is_directory(resource, ec)) {
            if (!std::filesystem::is_symlink(resource, ec)) return dir.string();
            auto target = std::filesystem::canonical(resource, ec);
            return ec ? dir.string() : target.parent_path().string();
        }
        // The parent of "/" is "/" itself, so without this the loop would not end when no folder
        // matches.
        if (dir == dir.parent_path()) break;
    }
    return "";
}

// The folder of that name in the desktop's user-dirs file, if any.
std::string xdgUserDir(const std::string& name) {
    std::ifstream in(configHome() + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = name + "=\"";
        // The key must open the line, which skips comments. For
        // XDG_DOCUMENTS_DIR="$HOME/Documents" the key is 19 characters with its opening quote, the
        // value is $HOME/Documents, and the five characters of $HOME give way to the home path.
        if (line.rfind(key, 0) != 0) continue;
        auto end = line.rfind('"');
        // Covers an empty value and a line whose only quote is the opening one, before the
        // subtraction below could go under zero.
        if (end <= key.size()) return "";
        std::string value = line.substr(key.size(), end - key.size());
        if (value.rfind("$HOME", 0) == 0) value = homePath() + value.substr(5);
        if (value.empty() || value[0] != '/') return "";
        return value;
    }
    return "";
}

// The form in which paths are stored: normalized, or refused with ILLEGAL_PATH when normalize
// gives no answer.
std::string checkedPath(const std::string& path) {
    auto n = fileOps::normalize(path);
    if (!n) ids::raise(errorIds::ILLEGAL_PATH);
    return *n;
}

// Milliseconds since the epoch with the rest cut off: 2 s and 345678901 ns give 2345.
double toMs(const struct statx_timestamp& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000);
}

// Follows symbolic links, so size and dates are those of the target, and a dangling link raises an
// error.
struct statx statOf(const std::string& path) {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) ids::raiseErrno(errno);
    return sx;
}

}  // namespace

File::File() = default;

File::File(const std::string& pathOrUrl) {
    // An empty text leaves the File without a path. Such a File answers the simple queries, while
    // operations that need a path are refused by requirePath().
    if (!pathOrUrl.empty()) assign(pathOrUrl);
}

File::~File() {
    // Jobs still running finish on their own; their answers find no File to reach.
    if (cancelFlag_) cancelFlag_->store(true);
}

std::shared_ptr<File> File::clone() const { return derived(path_); }

// Makes a File for a related path that must already be normalized. It inherits the scheme, but an
// APP path outside the application folder turns into FILE: with the folder /opt/app, the parent
// /opt can no longer be written as an "app:/" URL.
std::shared_ptr<File> File::derived(std::string path) const {
    auto f = std::make_shared<File>();
    f->path_ = std::move(path);
    f->scheme_ = scheme_;
    if (scheme_ == Scheme::APP && !fileOps::isWithin(f->path_, applicationDirectoryPath().string()))
        f->scheme_ = Scheme::FILE;
    return f;
}

void File::requirePath() const {
    if (path_.empty()) ids::raise(errorIds::ILLEGAL_PATH);
}

// Accepts an "app:/" URL, a "file:" URL or a native path. Each branch sets path_ only after its
// checks, so a refused text leaves the File as it was.
void File::assign(const std::string& pathOrUrl) {
    if (pathOrUrl.rfind("app:/", 0) == 0) {
        auto rel = fileOps::decodeURLPath(pathOrUrl.substr(5));
        if (!rel) ids::raise(errorIds::ILLEGAL_PATH);
        // Resolve inside the application folder; ".." may not climb out of it.
        auto inner = fileOps::normalize("/" + *rel);
        if (!inner) ids::raise(errorIds::ILLEGAL_PATH);
        std::string lexical = "/" + *rel;
        // Counts how deep each step of the decoded path stands below the application folder.
        // "a/../b" goes 1, 0, 1 and is accepted; "a/../../b" goes 1, 0, -1 and is refused, even
        // though it descends again afterwards.
        int depth = 0;
        for (size_t i = 0; i < lexical.size();) {
            size_t j = lexical.find('/', i);
            if (j == std::string::npos) j = lexical.size();
            std::string part = lexical.substr(i, j - i);
            if (part == "..") {
                if (--depth < 0) ids::raise(errorIds::ILLEGAL_PATH);
            } else if (!part.empty() && part != ".") {
                ++depth;
            }
            i = j + 1;
        }
        std::string root = checkedPath(applicationDirectoryPath().string());
        // "app:/" alone leaves "/" as the inner path and means the application folder itself.
        path_ = *inner == "/" ? root : fileOps::joinPath(root, inner->substr(1));
        scheme_ = Scheme::APP;
        return;
    }
    if (pathOrUrl.rfind("file:", 0) == 0) {
        std::string rest = pathOrUrl.substr(5);
        if (rest.rfind("//", 0) != 0) ids::raise(errorIds::ILLEGAL_PATH);
        rest = rest.substr(2);
        auto slash = rest.find('/');
        std::string host = rest.substr(0, slash);
        if (slash == std::string::npos || !(host.empty() || host == "localhost")) ids::raise(errorIds::ILLEGAL_PATH);
        auto decoded = fileOps::decodeURLPath(rest.substr(slash));
        if (!decoded) ids::raise(errorIds::ILLEGAL_PATH);
        path_ = checkedPath(*decoded);
        scheme_ = Scheme::FILE;
        return;
    }
    path_ = checkedPath(pathOrUrl);
    scheme_ = Scheme::FILE;
}

// Takes the text as a path and never as a URL, so the scheme becomes FILE even for a path inside
// the application folder.
void File::setNativePath(const std::string& path) {
    path_ = checkedPath(path);
    scheme_ = Scheme::FILE;
}

std::string File::url() const {
    if (path_.empty()) return "";
    if (scheme_ == Scheme::APP) {
        std::string root = applicationDirectoryPath().string();
        if (fileOps::isWithin(path_, root)) {
            // Cuts the root and the slash after it: root /opt/app (8 characters) and path
            // /opt/app/a.png leave "a.png". The root "/" is itself that slash, so nothing more is
            // skipped.
            std::string rel = path_.size() > root.size() ? path_.substr(root.size() + (root == "/" ? 0 : 1)) : "";
            return "app:/" + fileOps::encodeURLPath(rel);
        }
    }
    return "file://" + fileOps::encodeURLPath(path_);
}

void File::setUrl(const std::string& url) {
    // Refuses native paths here, as assign() would accept them.
    if (url.rfind("app:/", 0) != 0 && url.rfind("file:", 0) != 0) ids::raise(errorIds::ILLEGAL_PATH);
    assign(url);
}

std::string File::name() const {
    if (path_.empty() || path_ == "/") return "";
    return path_.substr(path_.rfind('/') + 1);
}

// Takes what follows the last dot of the name: "a.tar.gz" gives "gz", and the hidden file
// ".profile" gives "profile".
std::string File::extension() const {
    std::string n = name();
    auto dot = n.rfind('.');
    return dot == std::string::npos ? "" : n.substr(dot + 1);
}

std::shared_ptr<File> File::parent() const {
    if (path_.empty() || path_ == "/") return nullptr;
    return derived(fileOps::parentPath(path_));
}

std::shared_ptr<File> File::resolvePath(const std::string& path) const {
    // Absolute paths and URLs stand for themselves, so they resolve even from a File without a
    // path.
    if (path.rfind("app:/", 0) == 0 || path.rfind("file:", 0) == 0 || (!path.empty() && path[0] == '/'))
        return std::make_shared<File>(path);
    requirePath();
    if (path.empty()) return clone();
    if (path.find('\0') != std::string::npos) ids::raise(errorIds::ILLEGAL_PATH);
    return derived(checkedPath(fileOps::joinPath(path_, path)));
}

// Resolves symbolic links in the part of the path that exists and keeps the rest. On failure the
// path stays unchanged, with no error raised.
void File::canonicalize() {
    requirePath();
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(path_, ec);
    if (!ec) path_ = checkedPath(c.string());
}

// Follows links, so a dangling link does not exist here while isSymbolicLink(), which uses lstat,
// still answers true.
bool File::exists() const {
    if (path_.empty()) return false;
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0;
}

bool File::isDirectory() const {
    if (path_.empty()) return false;
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool File::isHidden() const {
    std::string n = name();
    return !n.empty() && n[0] == '.';
}

bool File::isSymbolicLink() const {
    if (path_.empty()) return false;
    struct stat st;
    return ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

double File::size() const {
    requirePath();
    auto sx = statOf(path_);
    return S_ISDIR(sx.stx_mode) ? 0.0 : static_cast<double>(sx.stx_size);
}

double File::creationDate() const {
    requirePath();
    auto sx = statOf(path_);
    // Not all file systems record a birth time. The mask tells whether this one did; if not, the
    // modification time stands in.
    return (sx.stx_mask & STATX_BTIME) ? toMs(sx.stx_btime) : toMs(sx.stx_mtime);
}

double File::modificationDate() const {
    requirePath();
    return toMs(statOf(path_).stx_mtime);
}

std::vector<std::shared_ptr<File>> File::getDirectoryListing() const {
    requirePath();
    std::vector<std::string> names;
    if (int rc = fileOps::listDirectory(path_, names)) ids::raise(rc);
    std::vector<std::shared_ptr<File>> files;
    files.reserve(names.size());
    for (const auto& n : names) files.push_back(derived(fileOps::joinPath(path_, n)));
    return files;
}

void File::createDirectory() const {
    requirePath();
    if (int rc = fileOps::createDirectories(path_)) ids::raise(rc);
}

void File::deleteFile() const {
    requirePath();
    if (int rc = fileOps::deleteFile(path_)) ids::raise(rc);
}

void File::deleteDirectory(bool deleteDirectoryContents) const {
    requirePath();
    // The null stands where the asynchronous form passes its cancel flag: a direct call cannot be
    // cancelled.
    if (int rc = fileOps::deleteDirectory(path_, deleteDirectoryContents, nullptr)) ids::raise(rc);
}

void File::copyTo(const File& newLocation, bool overwrite) const {
    requirePath();
    newLocation.requirePath();
    if (int rc = fileOps::copy(path_, newLocation.path_, overwrite, nullptr)) ids::raise(rc);
}

void File::moveTo(const File& newLocation, bool overwrite) const {
    requirePath();
    newLocation.requirePath();
    if (int rc = fileOps::move(path_, newLocation.path_, overwrite, nullptr)) ids::raise(rc);
}

static std::string trashFolder() { return dataHome() + "/Trash"; }

void File::moveToTrash() const {
    requirePath();
    if (int rc = fileOps::moveToTrash(path_, trashFolder(), nullptr)) ids::raise(rc);
}

// --- asynchronous forms ------------------------------------------------------------------

void File::startAsync(std::function<AsyncResult(const std::atomic<bool>&)> work) {
    // The job needs shared ownership of this File, which an object on the stack cannot give, so
    // that case throws before anything is queued.
    auto self = std::dynamic_pointer_cast<File>(weak_from_this().lock());
    if (!self) throw IllegalOperationError("an asynchronous File operation needs a File held by a shared_ptr");
    if (!queue_) queue_ = std::make_unique<WorkQueue>();
    if (!cancelFlag_) cancelFlag_ = std::make_shared<std::atomic<bool>>(false);
    // The job holds the flag itself, so cancel() can drop the File's reference to it while the job
    // goes on reading the raised one.
    auto flag = cancelFlag_;
    std::uint64_t generation = generation_;
    // Must be made here and not in the job, as it remembers the main thread's loop.
    Delivery deliver;
    // The answer holds the File, so a File nobody else keeps still answers.
    queue_->post([work = std::move(work), flag, generation, deliver, self]() mutable {
        // A job still waiting in the queue when its flag is raised skips its work altogether.
        AsyncResult result = (*flag) ? AsyncResult{fileOps::CANCELLED, false, {}} : work(*flag);
        // Moves the reference to the File on into the delivered task, so the worker's job no
        // longer holds one.
        deliver([self = std::move(self), generation, result = std::move(result)]() {
            // The error code alone is not enough: work may finish successfully just before
            // cancel() is called. The generation has then moved on, and the late answer is dropped
            // without an event.
            if (generation != self->generation_ || result.error == fileOps::CANCELLED) return;
            if (result.error) {
                self->dispatchEvent(std::make_shared<IOErrorEvent>(IOErrorEvent::IO_ERROR, false, false,
                                                                   ids::messageForId(result.error), result.error));
            } else if (result.listing) {
                std::vector<std::shared_ptr<File>> files;
                files.reserve(result.names.size());
                for (const auto& n : result.names) files.push_back(self->derived(fileOps::joinPath(self->path_, n)));
                self->dispatchEvent(
                    std::make_shared<FileListEvent>(FileListEvent::DIRECTORY_LISTING, false, false, std::move(files)));
            } else {
                self->dispatchEvent(std::make_shared<Event>(Event::COMPLETE));
            }
        });
    });
}

void File::getDirectoryListingAsync() {
    requirePath();
    // The worker gets a copy, so path_ is not read from another thread and may change meanwhile.
    std::string path = path_;
    startAsync([path](const std::atomic<bool>&) {
        AsyncResult r;
        r.listing = true;
        r.error = fileOps::listDirectory(path, r.names);
        return r;
    });
}

void File::deleteFileAsync() {
    requirePath();
    std::string path = path_;
    // The flag is not passed on, so a deletion that has begun runs to its end; a cancel then only
    // suppresses its answer.
    startAsync([path](const std::atomic<bool>&) { return AsyncResult{fileOps::deleteFile(path), false, {}}; });
}

void File::deleteDirectoryAsync(bool deleteDirectoryContents) {
    requirePath();
    std::string path = path_;
    startAsync([path, deleteDirectoryContents](const std::atomic<bool>& cancel) {
        return AsyncResult{fileOps::deleteDirectory(path, deleteDirectoryContents, &cancel), false, {}};
    });
}

void File::copyToAsync(const std::shared_ptr<File>& newLocation, bool overwrite) {
    requirePath();
    if (!newLocation) throw ArgumentError("Error #2007: The new location must not be null.", errorIds::NULL_PARAMETER);
    newLocation->requirePath();
    // Both paths are fixed now, so later changes to either File do not redirect the running copy.
    std::string from = path_, to = newLocation->path_;
    startAsync([from, to, overwrite](const std::atomic<bool>& cancel) {
        return AsyncResult{fileOps::copy(from, to, overwrite, &cancel), false, {}};
    });
}

void File::moveToAsync(const std::shared_ptr<File>& newLocation, bool overwrite) {
    requirePath();
    if (!newLocation) throw ArgumentError("Error #2007: The new location must not be null.", errorIds::NULL_PARAMETER);
    newLocation->requirePath();
    std::string from = path_, to = newLocation->path_;
    startAsync([from, to, overwrite](const std::atomic<bool>& cancel) {
        return AsyncResult{fileOps::move(from, to, overwrite, &cancel), false, {}};
    });
}

void File::moveToTrashAsync() {
    requirePath();
    // The trash folder is worked out before queueing, which keeps the environment reads off the
    // worker.
    std::string path = path_, trash = trashFolder();
    startAsync([path, trash](const std::atomic<bool>& cancel) {
        return AsyncResult{fileOps::moveToTrash(path, trash, &cancel), false, {}};
    });
}

void File::cancel() {
    // There is no flag before the first operation, nor after a cancel until the next one starts,
    // so a second cancel() in a row sends no second event.
    if (!cancelFlag_) return;
    cancelFlag_->store(true);
    // Later operations get a fresh flag; answers of the cancelled ones are dropped.
    cancelFlag_.reset();
    // Makes each answer not yet delivered count as outdated when it arrives.
    ++generation_;
    auto self = std::dynamic_pointer_cast<File>(weak_from_this().lock());
    if (!self) return;
    Delivery deliver;
    deliver([self] { self->dispatchEvent(std::make_shared<Event>(Event::CANCEL)); });
}

// --- places ------------------------------------------------------------------------------

void File::setApplicationDirectoryPath(const std::filesystem::path& path) {
    std::lock_guard lock(places().mutex);
    // An empty path is stored as it is and takes the setting back; checkedPath() is not asked
    // about it.
    places().application = path.empty() ? path : std::filesystem::path(checkedPath(path.string()));
}

// Takes the first that answers: the path set, LUMORA_APPLICATION_DIR, the folder search,
// LUMORA_SOURCE_DIR, the executable's folder. The mutex is not recursive and stays held
// throughout, so no helper called from here may ask for one of these places.
std::filesystem::path File::applicationDirectoryPath() {
    std::lock_guard lock(places().mutex);
    if (!places().application.empty()) return places().application;
    if (auto n = fileOps::normalize(env("LUMORA_APPLICATION_DIR"))) return *n;
    // The disk is searched once and the result kept, even an empty one, whereas the variables are
    // read again at each call.
    static const std::string found = [] {
        const std::string folder = defaultApplicationFolder();
        return folder.empty() ? folder : checkedPath(folder);
    }();
    if (!found.empty()) return found;
    // The older name of the same setting, from when a checkout was the application folder: it
    // no longer holds the resources the build makes, so the folder found above wins over it.
    if (auto n = fileOps::normalize(env("LUMORA_SOURCE_DIR"))) return *n;
    static const std::string fallback = checkedPath(executableFolder());
    return fallback;
}

void File::setApplicationStoragePath(const std::filesystem::path& path) {
    std::lock_guard lock(places().mutex);
    places().storage = path.empty() ? path : std::filesystem::path(checkedPath(path.string()));
}

std::filesystem::path File::applicationStoragePath() {
    std::lock_guard lock(places().mutex);
    if (!places().storage.empty()) return places().storage;
    // Only names the folder; applicationStorageDirectory() is what creates it.
    return checkedPath(dataHome() + "/lumora");
}

void File::setSystemConfigPath(const std::filesystem::path& path) {
    std::lock_guard lock(places().mutex);
    // Stored as given, without the normalizing that the two setters above do.
    places().systemConfig = path;
}

std::filesystem::path File::systemConfigPath() {
    std::lock_guard lock(places().mutex);
    if (!places().systemConfig.empty()) return places().systemConfig;
    // Another installation's, or a test's, so that what this machine has in /etc never
    // changes it.
    if (const std::string named = env("LUMORA_SYSTEM_CONFIG_DIR"); !named.empty() && named[0] == '/') return named;
    return "/etc/lumora";
}

// Returns the variable's value just when systemConfigPath() passes it over for being relative:
// "conf" gives "conf", while "/srv/conf", an unset variable or a path set by the setter gives "".
std::string File::systemConfigNamedAside() {
    std::lock_guard lock(places().mutex);
    if (!places().systemConfig.empty()) return {};
    const std::string named = env("LUMORA_SYSTEM_CONFIG_DIR");
    return !named.empty() && named[0] != '/' ? named : std::string();
}

std::filesystem::path File::userConfigPath() { return configHome() + "/lumora"; }

std::shared_ptr<File> File::applicationDirectory() {
    auto f = std::make_shared<File>();
    f->path_ = applicationDirectoryPath().string();
    // The constructor would mark a native path as FILE; setting the scheme here lets url() answer
    // "app:/", and Files derived inside the folder keep it.
    f->scheme_ = Scheme::APP;
    return f;
}

std::shared_ptr<File> File::applicationStorageDirectory() {
    auto path = applicationStoragePath();
    atomicFile::makePrivateDirectories(path);
    return std::make_shared<File>(path.string());
}

std::shared_ptr<File> File::documentsDirectory() {
    std::string docs = xdgUserDir("XDG_DOCUMENTS_DIR");
    if (docs.empty()) docs = homePath() + "/Documents";
    return std::make_shared<File>(docs);
}

std::shared_ptr<File> File::picturesDirectory() {
    // The environment wins over the desktop's user-dirs file, but only with an absolute path; the
    // last resort is Pictures in the home folder.
    std::string pictures = env("XDG_PICTURES_DIR");
    if (pictures.empty() || pictures[0] != '/') pictures = xdgUserDir("XDG_PICTURES_DIR");
    if (pictures.empty()) pictures = homePath() + "/Pictures";
    return std::make_shared<File>(pictures);
}

std::shared_ptr<File> File::userDirectory() { return std::make_shared<File>(homePath()); }

std::vector<std::shared_ptr<File>> File::getRootDirectories() { return {std::make_shared<File>("/")}; }

std::shared_ptr<File> File::createTempDirectory() {
    std::string base = env("TMPDIR");
    if (base.empty() || base[0] != '/') base = "/tmp";
    std::string templ = fileOps::joinPath(base, "lumora-XXXXXX");
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating zero. The folder it makes is open to its owner only.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) ids::raiseErrno(errno);
    return std::make_shared<File>(std::string(buf.data()));
}

}  // namespace aeris
