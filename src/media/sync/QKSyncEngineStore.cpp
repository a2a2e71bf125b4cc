// The wrapper's store operations: listing, copies and moves, saves, loads, reading
// streams and deletions, each answering the caller's message once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Eintr.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "aeris/io/FileMode.h"
#include "convert/QKDataStream.h"
#include "media/sync/QKSyncEngine.h"
#include "media/sync/QKSyncEngineTrace.h"
#include "media/sync/QKSyncFile.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "sync/SyncEngine.h"
#include "sync/SyncFile.h"
#include "sync/SyncFileStream.h"

namespace media {

namespace fs = std::filesystem;
using sv::sync::SyncFile;
using sv::sync::SyncFileStream;

namespace {

constexpr const char* kListingError = "$$$/QKSyncEngine/Cannot retrieve directory listing=Cannot retrieve directory listing";
constexpr const char* kCopyError = "$$$/QKSyncEngine/Error copying file=Error copying file";
constexpr const char* kMoveError = "$$$/QKSyncEngine/Error moving file=Error moving file";
constexpr const char* kSaveError = "$$$/QKSyncEngine/Error saving file=Error saving file";
constexpr const char* kDiskFull =
    "$$$/QKSyncEngine/DiskFull=The disk is full, so the project could not be saved. Nothing is lost: the document "
    "stays open, and the version saved before is unchanged.";
constexpr const char* kTooLarge =
    "$$$/QKSyncEngine/FileTooLarge=The project is larger than this program may write (its file-size limit), so it "
    "could not be saved. Nothing is lost: the document stays open, and the version saved before is unchanged.";
constexpr const char* kImportError = "$$$/QKSyncEngine/Error importing file=Error importing file";
constexpr const char* kReadError = "$$$/QKSyncEngine/Error reading file=Error reading file";
constexpr const char* kDeleteFolderError = "$$$/QKSyncEngine/Error deleting directory=Error deleting directory";
constexpr const char* kDeleteFileError = "$$$/QKSyncEngine/Error deleting file=Error deleting file";

aeris::Value dataOf(const neb::NEBStateMessagePtr& reply) {
    aeris::Value data = reply->get_data();
    if (!data.isMap()) {
        data = aeris::Value::map();
        reply->set_data(data);
    }
    return data;
}

void answer(const neb::NEBStateMessagePtr& reply, const char* state) {
    reply->set_state(state);
    reply->send();
}

void answerError(const neb::NEBStateMessagePtr& reply, const char* key) {
    dataOf(reply).set("error", neb::NEBLocale::getStringForKey(key));
    answer(reply, QKSyncEngine::STATE_ERROR);
}

// One request's registrations on a library object; each end removes all of them first,
// so a request answers once.
template <class Target>
struct Request {
    std::shared_ptr<Target> on;
    std::vector<aeris::ListenerId> ids;
    void listen(const std::string& type, std::function<void(const aeris::EventPtr&)> handler) {
        ids.push_back(on->addEventListener(type, std::move(handler)));
    }
    void drop() {
        for (auto id : ids) on->removeEventListener(id);
        ids.clear();
    }
};

// Answers on the caller's message after a library operation that ends in "complete" or
// "ioError" on `source`.
void whenDone(const std::shared_ptr<SyncFile>& source, const neb::NEBStateMessagePtr& reply, const char* errorKey,
              const std::function<void()>& begin) {
    auto request = std::make_shared<Request<SyncFile>>();
    request->on = source;
    request->listen(aeris::Event::COMPLETE, [request, reply](const aeris::EventPtr&) {
        request->drop();
        answer(reply, QKSyncEngine::STATE_COMPLETE);
    });
    request->listen(aeris::IOErrorEvent::IO_ERROR, [request, reply, errorKey](const aeris::EventPtr&) {
        request->drop();
        answerError(reply, errorKey);
    });
    begin();
}

constexpr std::string_view kTemporaryPrefix = ".save-";
constexpr std::size_t kSuffixLength = 12;
constexpr std::string_view kSuffixDigits = "0123456789abcdef";

std::string randomSuffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    std::string out;
    for (std::uint64_t v = generator(), i = 0; i < kSuffixLength; ++i, v >>= 4) out += kSuffixDigits[v & 15];
    return out;
}

// Only the exact names a save gives its temporary: a user's ".save-notes.kldx" stays.
bool isSaveTemporary(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    std::error_code error;
    return name.size() == kTemporaryPrefix.size() + kSuffixLength && name.starts_with(kTemporaryPrefix) &&
           name.find_first_not_of(kSuffixDigits, kTemporaryPrefix.size()) == std::string::npos &&
           entry.is_regular_file(error) && !entry.is_symlink(error);
}

// A save holds its temporary locked from its creation to its end (openTemporary), in
// whichever instance of the program: one that can be locked is abandoned. It goes while
// locked, and only when its name still leads to the file locked.
void removeIfAbandoned(const fs::path& path) {
    const int fd =
        aeris::retryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return;
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        aeris::retryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        ::unlink(path.c_str());
    ::close(fd);
}

// A save's temporary lies in "tmp" or beside its project, in a folder the store lists:
// none is looked for below a hidden folder, inside a project, or deeper than this.
constexpr int kSweepDepth = 32;

// The message under `key`, with the cause of errno `error` in the program's words when known.
std::string withCause(const char* key, int error) {
    std::string text = neb::NEBLocale::getStringForKey(key);
    if (error != 0) text += ": " + std::string(aeris::fileErrors::textForId(aeris::fileErrors::idForErrno(error)));
    return text;
}

}  // namespace

// ---- listing, copies, moves -----------------------------------------------------------

std::shared_ptr<neb::NEBFile> QKSyncEngine::getNEBFileFromSyncFile(const QKSyncFile& file) const {
    const std::string native = SyncFile::create(file.path)->file()->nativePath();
    std::shared_ptr<neb::NEBLocalFileSystem> local;
    for (const auto& system : neb::NEBFileSystem::fileSystems())
        if ((local = std::dynamic_pointer_cast<neb::NEBLocalFileSystem>(system))) break;
    if (!local)
        local = neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(aeris::XML::parse(R"(<localFileSystem id="syncFS"/>)"));
    auto result = local->getNewFileObject();
    result->setNativePath(native);
    return result;
}

bool QKSyncEngine::exists(const QKSyncFile& file) const { return QKSyncFile::exists(file); }

void QKSyncEngine::getInternalDirectory(const std::shared_ptr<SyncFile>& folder, const neb::NEBStateMessagePtr& reply) {
    auto request = std::make_shared<Request<SyncFile>>();
    request->on = folder;
    request->listen("directoryListing", [request, reply](const aeris::EventPtr& e) {
        request->drop();
        aeris::Value files = aeris::Value::array();
        if (auto listing = std::dynamic_pointer_cast<sv::sync::SyncFileListEvent>(e))
            for (const auto& entry : listing->files) files.push(aeris::Value(QKSyncFile::createSyncFile(entry)));
        dataOf(reply).set("files", files);
        answer(reply, STATE_COMPLETE);
    });
    request->listen(aeris::IOErrorEvent::IO_ERROR, [request, reply](const aeris::EventPtr&) {
        request->drop();
        answerError(reply, kListingError);
    });
    folder->getDirectoryListingAsync();
}

void QKSyncEngine::getDirectory(const QKSyncFile& folder, const neb::NEBStateMessagePtr& reply) {
    getInternalDirectory(SyncFile::create(folder.path), reply);
}

void QKSyncEngine::getRootDirectories(const neb::NEBStateMessagePtr& reply) {
    getInternalDirectory(SyncFile::create("/"), reply);
}

void QKSyncEngine::copyTo(const QKSyncFile& destination, const QKSyncFile& source, const neb::NEBStateMessagePtr& reply) {
    auto from = SyncFile::create(source.path);
    auto to = SyncFile::create(destination.path);
    whenDone(from, reply, kCopyError, [from, to] { from->copyToSyncFileAsync(to, true); });
}

void QKSyncEngine::moveTo(const QKSyncFile& source, const QKSyncFile& destination, const neb::NEBStateMessagePtr& reply) {
    auto from = SyncFile::create(source.path);
    auto to = SyncFile::create(destination.path);
    whenDone(from, reply, kMoveError, [from, to] { from->moveToSyncFileAsync(to, true); });
}

// ---- saving ----------------------------------------------------------------------------

struct QKSyncEngine::SaveHandle {
    QKSyncFilePtr syncfile;
    std::shared_ptr<SyncFile> file;
    // The temporary the blocks go to (never the project itself); -1 once closed.
    int fd = -1;
    std::string temporary;
    std::optional<editor::app::QKFileIdentity> expected;
    std::function<std::string()> divert;
    std::optional<editor::app::QKFileIdentity> written;
    bool committed = false;
    bool diverted = false;

    // Removed while still locked: no sweep takes the name for an abandoned one meanwhile.
    void discard() {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        temporary.clear();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~SaveHandle() { discard(); }
};

int QKSyncEngine::openTemporary(std::string& temporary, const std::string& target) const {
    fs::path folder = iSyncEngine->tmpDirectory()->nativePath();
    std::error_code error;
    fs::create_directories(folder, error);
    // A rename cannot cross file systems: a store folder mounted from elsewhere gets its
    // temporaries beside the project (hidden, as the store lists no dot names).
    const fs::path beside = fs::path(target).parent_path();
    struct stat tmpInfo {
    }, targetInfo{};
    if (!beside.empty() && ::stat(folder.c_str(), &tmpInfo) == 0 && ::stat(beside.c_str(), &targetInfo) == 0 &&
        tmpInfo.st_dev != targetInfo.st_dev)
        folder = beside;
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = (folder / (std::string(kTemporaryPrefix) + randomSuffix())).string();
        const int fd = aeris::retryOnEintr(
            [&] { return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644); });
        if (fd < 0 && errno != EEXIST) return -1;
        if (fd < 0) continue;
        // Locked while it lives, against another instance's start-up sweep (a file system
        // without locks leaves it unlocked: a sweep then keeps it too). A sweep that took
        // the new file before the lock removed its name: another name then.
        struct stat info {};
        const bool locked = aeris::retryOnEintr([&] { return ::flock(fd, LOCK_EX); }) == 0;
        if (!locked || (::fstat(fd, &info) == 0 && info.st_nlink > 0)) return fd;
        ::close(fd);
        errno = EEXIST;
    }
    return -1;
}

void QKSyncEngine::removeStaleTemporaries() {
    std::error_code error;
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(iSyncEngine->tmpDirectory()->nativePath(), error))
        if (isSaveTemporary(entry)) stale.push_back(entry.path());
    // A store on another file system has its temporaries beside the projects, in its
    // folders. Symbolic links to folders are not followed: nothing outside the store goes.
    const fs::path files = iSyncEngine->filesDirectory()->nativePath();
    for (fs::recursive_directory_iterator it(files, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (isSaveTemporary(*it)) stale.push_back(it->path());
        const std::string name = it->path().filename().string();
        std::error_code kind;
        if (it->is_directory(kind) &&
            (it.depth() + 1 >= kSweepDepth || name.starts_with('.') || it->path().extension() == ".kldx"))
            it.disable_recursion_pending();
    }
    for (const auto& path : stale) removeIfAbandoned(path);
}

bool QKSyncEngine::commitTemporary(int fd, const std::string& temporary, const std::shared_ptr<SyncFile>& target,
                                   bool aside, bool synced) {
    const std::string destination = target->file()->nativePath();
    struct stat before {};
    // A project keeps its permissions.
    if (::stat(destination.c_str(), &before) == 0 && S_ISREG(before.st_mode)) ::fchmod(fd, before.st_mode & 07777);
    if (!synced && ::fsync(fd) != 0) return false;
    if (aside ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0
              : ::rename(temporary.c_str(), destination.c_str()) != 0)
        return false;
    const int folder = ::open(fs::path(destination).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    target->notifyChanged();
    return true;
}

void QKSyncEngine::sendSaveError(const neb::NEBStateMessagePtr& reply, int error) {
    if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == 0)
        return answerError(reply, error == 0 ? kSaveError : error == EFBIG ? kTooLarge : kDiskFull);
    // Another cause named in the program's words ("No permission for this file or folder.").
    dataOf(reply).set("error", withCause(kSaveError, error));
    answer(reply, QKSyncEngine::STATE_ERROR);
}

void QKSyncEngine::guardSaveSyncFileStream(const SaveHandlePtr& handle, const editor::app::QKFileIdentity& expected,
                                           std::function<std::string()> divert) {
    if (!handle) return;
    handle->expected = expected;
    handle->divert = std::move(divert);
}

std::string QKSyncEngine::divertedPath(const SaveHandlePtr& handle) {
    return handle && handle->committed && handle->diverted ? handle->syncfile->path : std::string();
}

std::optional<editor::app::QKFileIdentity> QKSyncEngine::savedIdentity(const SaveHandlePtr& handle) {
    return handle && handle->committed ? handle->written : std::nullopt;
}

QKSyncEngine::SaveHandlePtr QKSyncEngine::startSaveSyncFileStream(const QKSyncFilePtr& file,
                                                                   const neb::NEBStateMessagePtr& reply) {
    auto handle = std::make_shared<SaveHandle>();
    handle->syncfile = file;
    int error = 0;
    try {
        handle->file = SyncFile::create(file->path);
        if (handle->file->isDirectory()) throw std::runtime_error("a folder");
        handle->fd = openTemporary(handle->temporary, handle->file->file()->nativePath());
        error = errno;
        if (handle->fd < 0) throw std::runtime_error("no temporary");
        file->status = handle->file->status();
    } catch (const std::exception&) {
        handle->temporary = handle->fd >= 0 ? handle->temporary : std::string();
        handle->discard();
        handle->file.reset();
        sendSaveError(reply, error);
    }
    return handle;
}

bool QKSyncEngine::progressSaveSyncFileStream(std::span<const std::uint8_t> bytes, const SaveHandlePtr& handle,
                                              const neb::NEBStateMessagePtr& reply) {
    if (!handle || handle->fd < 0) {
        if (handle) handle->discard();
        sendSaveError(reply);
        return false;
    }
    if (!aeris::writeAll(handle->fd, bytes.data(), bytes.size())) {
        const int error = errno;
        handle->discard();
        sendSaveError(reply, error);
        return false;
    }
    handle->syncfile->status = handle->file->status();
    return true;
}

bool QKSyncEngine::completeSaveSyncFileStream(const SaveHandlePtr& handle, const neb::NEBStateMessagePtr& reply) {
    if (!handle || handle->fd < 0) {
        if (handle) handle->discard();
        sendSaveError(reply);
        return false;
    }
    // Looked at under the folder's lock, with the rename: another program's save since the
    // project was opened keeps its place, and this one goes beside it. Synced first, so the
    // lock is held only for the check and the rename.
    bool aside = false;
    std::optional<editor::app::QKReplaceLock> lock;
    if (handle->expected) {
        if (aeris::retryOnEintr([&] { return ::fsync(handle->fd); }) != 0) {
            const int error = errno;
            handle->discard();
            sendSaveError(reply, error);
            return false;
        }
        lock.emplace(fs::path(handle->file->file()->nativePath()).parent_path().string());
        if (lock->busy()) {
            handle->discard();
            dataOf(reply).set("error", editor::app::QKReplaceLock::busyText());
            answer(reply, STATE_ERROR);
            return false;
        }
        const std::string native = handle->file->file()->nativePath();
        const auto now = editor::app::QKFileIdentity::of(native);
        // The project's folder went while the save was written (or a file took its name): the
        // rename would fail, so the save goes where the divert says.
        std::error_code error;
        const bool folderGone = !now && !fs::is_directory(fs::path(native).parent_path(), error);
        if ((now && *now != *handle->expected) || folderGone) {
            const std::string path = handle->divert ? handle->divert() : std::string();
            if (path.empty()) {
                handle->discard();
                sendSaveError(reply);
                return false;
            }
            handle->file = SyncFile::create(path);
            handle->syncfile = std::make_shared<QKSyncFile>(path);
            aside = true;
            handle->diverted = true;
        }
    }
    handle->written = editor::app::QKFileIdentity::ofDescriptor(handle->fd);
    // Synced before the lock already: the lock is held for the check and the rename alone.
    if (!commitTemporary(handle->fd, handle->temporary, handle->file, aside, handle->expected.has_value())) {
        const int error = errno;
        handle->discard();
        sendSaveError(reply, error);
        return false;
    }
    lock.reset();
    handle->committed = true;
    ::close(handle->fd);
    handle->fd = -1;
    handle->temporary.clear();
    handle->syncfile->status = handle->file->status();
    dataOf(reply).set("file", aeris::Value(handle->syncfile));
    reply->set_state(STATE_COMPLETE);
    try {
        reply->send();
    } catch (const std::exception& e) {
        // The project is saved: a receiver's failure is its own, not a second answer.
        syncTrace(std::string("A receiver failed on a saved project: ") + e.what());
    }
    return true;
}

void QKSyncEngine::saveSyncFile(const QKSyncFilePtr& file, std::span<const std::uint8_t> bytes,
                                const neb::NEBStateMessagePtr& reply) {
    // Only the end answers: the start and the block answer only when they fail.
    auto handle = startSaveSyncFileStream(file, reply);
    if (handle->fd < 0) return;
    if (!progressSaveSyncFileStream(bytes, handle, reply)) return;
    completeSaveSyncFileStream(handle, reply);
}

void QKSyncEngine::saveFile(const std::shared_ptr<neb::NEBFile>& file, const std::string& folderPath,
                            const neb::NEBStateMessagePtr& reply) {
    auto message = std::make_shared<neb::NEBStateMessage>("loadFile", sharedAs<neb::NEBObject>(), "None", reply);
    message->set_sender(sharedAs<neb::NEBObject>());
    // The message holds the outside file until its load answers (senders are weak).
    message->set_data(aeris::Value::map({{"path", folderPath}, {"file", aeris::Value(file)}}));
    neb::NEBFile::Request request;
    request.target = sharedAs<neb::NEBObject>();
    request.selector = "loadFile";
    request.message = message;
    file->loadFile(request);
}

void QKSyncEngine::continueImport(const neb::NEBStateMessagePtr& message) {
    if (message->get_state() == "fileError" || message->get_state() == "fileComplete") {
        // Done with the file either way: the message no longer keeps it.
        auto file = message->get_data()["file"];
        message->get_data().set("file", aeris::Value::null());
        if (message->get_state() == "fileComplete") return importLoaded(message, file.asObject<neb::NEBFile>());

        message->sendSuperMsg(STATE_ERROR);
    }
}

void QKSyncEngine::importLoaded(const neb::NEBStateMessagePtr& message, const std::shared_ptr<neb::NEBFile>& source) {
    int error = 0;
    try {
        if (!source) throw std::runtime_error("no file");
        auto record = std::make_shared<QKSyncFile>(ensurePath(message->get_data()["path"].asString(), source->get_name()));
        auto handle = std::make_shared<SaveHandle>();
        handle->syncfile = record;
        handle->file = SyncFile::create(record->path);
        handle->fd = openTemporary(handle->temporary, handle->file->file()->nativePath());
        // Never another's file of the name a failed open tried last.
        if (handle->fd < 0) handle->temporary.clear();
        const auto data = source->get_filedata();
        if (handle->fd >= 0 && (!data || aeris::writeAll(handle->fd, data->data(), data->length())) &&
            commitTemporary(handle->fd, handle->temporary, handle->file)) {
            handle->temporary.clear();
            return void(message->sendSuperMsg(STATE_COMPLETE));
        }
        error = errno;
    } catch (const std::exception&) {}
    // The window names the cause, as a save's does; the temporary went with the handle.
    if (auto reply = message->get_superMsg()) dataOf(reply).set("error", withCause(kImportError, error));
    message->sendSuperMsg(STATE_ERROR);
}

void QKSyncEngine::createDirectory(const QKSyncFile& folder, const neb::NEBStateMessagePtr& reply) {
    try {
        auto file = SyncFile::create(folder.path);
        file->createDirectory();
        auto record = QKSyncFile::createSyncFile(file);
        record->isDirectory = true;
        dataOf(reply).set("directory", aeris::Value(record));
        reply->set_state(STATE_COMPLETE);
    } catch (const std::exception& e) {
        reply->set_state(STATE_ERROR);
        dataOf(reply).set("error", std::string(e.what()));
    }
    reply->send();
}

// ---- loading, reading, deleting ------------------------------------------------------

void QKSyncEngine::loadFile(const QKSyncFile& file, const neb::NEBStateMessagePtr& reply) {
    auto syncFile = SyncFile::create(file.path);
    auto request = std::make_shared<Request<SyncFileStream>>();
    request->on = std::make_shared<SyncFileStream>();
    request->listen(aeris::Event::COMPLETE, [request, reply](const aeris::EventPtr&) {
        request->drop();
        auto bytes = std::make_shared<aeris::ByteArray>();
        bool read = true;
        try {
            if (request->on->bytesAvailable() > 0) request->on->readBytes(*bytes, 0, request->on->bytesAvailable());
        } catch (const std::exception&) {
            read = false;
        }
        request->on->close();
        if (!read) return answerError(reply, kReadError);
        dataOf(reply).set("filedata", aeris::Value(bytes));
        answer(reply, STATE_COMPLETE);
    });
    auto failed = [request, reply](const aeris::EventPtr&) {
        request->on->close();
        request->drop();
        answerError(reply, kReadError);
    };
    request->listen("error", failed);
    request->listen(aeris::IOErrorEvent::IO_ERROR, failed);
    try {
        request->on->openSyncFileAsync(syncFile, aeris::FileMode::READ);
    } catch (const std::exception&) {
        failed(nullptr);
    }
}

std::shared_ptr<convert::QKDataStream> QKSyncEngine::createDataStream(const QKSyncFile& file) {
    try {
        if (file.isDirectory || !QKSyncFile::exists(file)) return nullptr;
        auto stream = std::make_shared<SyncFileStream>();
        stream->openSyncFile(SyncFile::create(file.path), aeris::FileMode::READ);
        auto reader = std::make_shared<convert::QKDataStream>();
        reader->initFromData(stream);
        return reader;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void QKSyncEngine::deleteFile(const QKSyncFilePtr& file, const neb::NEBStateMessagePtr& reply) {
    if (!file) return;
    auto target = SyncFile::create(file->path);
    auto request = std::make_shared<Request<SyncFile>>();
    request->on = target;
    request->listen(aeris::Event::COMPLETE, [request, reply](const aeris::EventPtr&) {
        request->drop();
        answer(reply, STATE_COMPLETE);
    });
    request->listen(aeris::IOErrorEvent::IO_ERROR, [request, reply, target](const aeris::EventPtr&) {
        request->drop();
        answerError(reply, target->isRoot() || target->isDirectory() ? kDeleteFolderError : kDeleteFileError);
    });
    if (target->isRoot() || target->isDirectory()) target->deleteDirectoryAsync(true);
    else target->deleteFileAsync();
}

}  // namespace media
