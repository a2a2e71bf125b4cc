/*
 * Carries out file operations on the device's disk through aeris::File and reports them to the
 * framework. Most asynchronous methods go through runGuarded(), which calls the matching _sync
 * method and answers with completion or an error; getDirectory() and loadFile() answer from event
 * listeners instead. When deferIfBusy() takes a request, the method returns at once and the same
 * call is repeated later. The _sync methods let platform errors out as exceptions, and the
 * asynchronous side turns these into error replies. Both sides convert framework paths to native
 * ones with toNativePath().
 */
#include "neb/filesystem/NEBLocalFileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/FileListEvent.h"
#include "aeris/io/FileMode.h"
#include "aeris/io/FileStream.h"
#include "neb/core/NEBClipboard.h"
#include "neb/filesystem/NEBFile.h"

namespace neb {

namespace {

// Used as the error id when a failure brings none of its own, and for a save without content.
constexpr int kLocalIoErrorId = 2038;

// A platform error as id and text, for the error reply.
std::pair<int, std::string> describeError(std::exception_ptr error) {
    // The specific type comes first so that an aeris::Error keeps its own id; any other
    // std::exception has only a text and gets kLocalIoErrorId.
    try {
        std::rethrow_exception(error);
    } catch (const aeris::Error& e) {
        return {e.errorID(), e.what()};
    } catch (const std::exception& e) {
        return {kLocalIoErrorId, e.what()};
    }
}

// Reads the dates at the moment of the call, so it has to come after a write to show the new ones.
// A failure goes to the caller.
void copyDates(NEBFile& file, const aeris::File& platform) {
    file.set_creationDate(platform.creationDate());
    file.set_modificationDate(platform.modificationDate());
}

}  // namespace

NEBLocalFileSystem::NEBLocalFileSystem() {
    iHasDirectories = true;
    iIsLocal = true;
}

std::string NEBLocalFileSystem::toNativePath(const std::string& pathname) const {
    auto native = NEBFileSystem::toNativePath(pathname);
    // The inherited path starts with a slash, which a drive path must not have: "/C:/x" becomes
    // "C:/x". The test for empty is needed because substr(1) on an empty string throws.
    if (iOS == OS_WINDOWS) return native.empty() ? native : native.substr(1);
    if (native.empty() || native == "/") return "/";
    // Drops one trailing slash, so "/var/x/" becomes "/var/x"; the root was returned above and
    // cannot become empty here.
    if (native.size() > 1 && native.back() == '/') native.pop_back();
    return native;
}

// Builds a new platform reference on every call from the object's current pathname, so there is no
// stored reference to update when that pathname changes.
std::shared_ptr<aeris::File> NEBLocalFileSystem::platformFile(const NEBFile& file) const {
    auto platform = std::make_shared<aeris::File>();
    platform->setNativePath(toNativePath(file.get_pathname()));
    return platform;
}

// The Windows root is a path of one element with an empty name. It stands for no single folder, so
// getDirectory() and getDirectory_sync() answer it with the drives.
bool NEBLocalFileSystem::isWindowsRoot(const NEBFile& directory) const {
    return iOS == OS_WINDOWS && directory.get_pathArray().size() == 1 && directory.get_name().empty();
}

// A new object starts at the documents directory, not at an empty path; resolvePath() replaces
// that path with its own result.
NEBFilePtr NEBLocalFileSystem::getNewFileObject() {
    auto file = NEBFileSystem::getNewFileObject();
    file->set_pathname(fromNativePath(aeris::File::documentsDirectory()->nativePath()));
    return file;
}

// Returns null both when the base class resolves nothing and when the platform throws, so a caller
// needs only one test. Whether the result is a directory is asked of the platform here.
NEBFilePtr NEBLocalFileSystem::resolvePath(const NEBFile& directory, const std::string& relativePath) {
    // Resolved against the directory itself, within this file system's root.
    try {
        auto resolved = NEBFileSystem::resolvePath(directory, relativePath);
        if (!resolved) return nullptr;
        auto platform = platformFile(*resolved);
        auto file = getNewFileObject();
        file->set_isDirectory(platform->isDirectory());
        file->set_pathname(fromNativePath(platform->nativePath()));
        return file;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// An empty string means that no URL could be made; a standard exception from the platform does not
// leave this method.
std::string NEBLocalFileSystem::getURL(const NEBFile& file) {
    try {
        return platformFile(file)->url();
    } catch (const std::exception&) {
        return {};
    }
}

// Gives one object for each input, in the same order. An entry whose details cannot be read is
// kept, with whatever could be filled in.
NEBFileArray NEBLocalFileSystem::generateNebFileArray(const std::vector<std::shared_ptr<aeris::File>>& files) {
    NEBFileArray result;
    for (auto& platform : files) {
        auto file = NEBObject::create<NEBFile>();
        file->set_fileSystem(sharedAs<NEBFileSystem>());
        file->set_pathname(fromNativePath(platform->nativePath()));
        // Dates, size and kind each have their own guard, because an entry can vanish or be
        // unreadable after it was listed. One failure must not cost the other values or the rest
        // of the listing.
        try {
            copyDates(*file, *platform);
        } catch (const std::exception&) {}
        try {
            file->set_size(platform->size());
        } catch (const std::exception&) {}
        try {
            file->set_isDirectory(platform->isDirectory());
        } catch (const std::exception&) {}
        result.push_back(file);
    }
    return result;
}

// Common path of the operations that do their work at once. `queued` repeats the public call and
// may run after the caller has returned, so those lambdas capture by value; `work` runs before
// this method returns, so it may capture the caller's parameters by reference.
void NEBLocalFileSystem::runGuarded(const NEBFileReply& reply, std::function<void()> queued,
                                    const std::function<void()>& work) {
    if (deferIfBusy(std::move(queued))) return;
    try {
        work();
    } catch (...) {
        auto [id, text] = describeError(std::current_exception());
        sendErrorMsg(reply, id, text, true);
        return;
    }
    // Stands outside the try block, so an exception while sending cannot lead to a second,
    // contradicting answer to the same request.
    sendCompleteMsg(reply, true);
}

// --- asynchronous operations ------------------------------------------------------------

void NEBLocalFileSystem::exists(const NEBFilePtr& file, NEBFileReply reply) {
    // The result goes into the reply's message before runGuarded() sends it. If exists_sync()
    // throws, no value is set and the error is answered instead.
    runGuarded(
        reply, [=, this] { exists(file, reply); },
        [&] { reply.message->get_data().set("exists", exists_sync(*file)); });
}

void NEBLocalFileSystem::isDeletable(const NEBFilePtr& file, NEBFileReply reply) {
    runGuarded(
        reply, [=, this] { isDeletable(file, reply); },
        [&] { reply.message->get_data().set("isDeletable", isDeletable_sync(*file)); });
}

void NEBLocalFileSystem::getRootDirectories(NEBFileReply reply) {
    runGuarded(
        reply, [=, this] { getRootDirectories(reply); },
        [&] {
            Value array = Value::array();
            for (auto& file : getRootDirectories_sync()) array.push(file);
            reply.message->get_data().set("fileArray", array);
        });
}

// Works on the caller's own object: after success its size and dates describe the saved file.
void NEBLocalFileSystem::saveFile(const NEBFilePtr& file, NEBFileReply reply) {
    runGuarded(
        reply, [=, this] { saveFile(file, reply); }, [&] { saveFile_sync(*file); });
}

void NEBLocalFileSystem::deleteFile(const NEBFilePtr& file, NEBFileReply reply) {
    runGuarded(
        reply, [=, this] { deleteFile(file, reply); }, [&] { deleteFile_sync(*file); });
}

void NEBLocalFileSystem::deleteDirectory(const NEBFilePtr& directory, bool withContents, NEBFileReply reply) {
    runGuarded(
        reply, [=, this] { deleteDirectory(directory, withContents, reply); },
        [&] { deleteDirectory_sync(*directory, withContents); });
}

void NEBLocalFileSystem::moveToTrash(const NEBFilePtr& file, NEBFileReply reply) {
    runGuarded(
        reply, [=, this] { moveToTrash(file, reply); }, [&] { moveToTrash_sync(*file); });
}

void NEBLocalFileSystem::moveFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply) {
    runGuarded(
        reply, [=, this] { moveFile(source, destination, reply); }, [&] { moveFile_sync(*source, *destination); });
}

void NEBLocalFileSystem::copyFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply) {
    runGuarded(
        reply, [=, this] { copyFile(source, destination, reply); }, [&] { copyFile_sync(*source, *destination); });
}

void NEBLocalFileSystem::createDirectory(const NEBFilePtr& directory, NEBFileReply reply) {
    runGuarded(
        reply, [=, this] { createDirectory(directory, reply); }, [&] { createDirectory_sync(*directory); });
}

namespace {
// Listeners of one background operation, removed together when it has answered.
struct LocalPending {
    // Held here so that the dispatcher lives on while the background work runs, after the method
    // that started it has returned.
    std::shared_ptr<aeris::EventDispatcher> source;
    std::vector<aeris::ListenerId> ids;
    // Also breaks a ring of ownership: the dispatcher holds the listeners, they hold this struct,
    // and it holds the dispatcher. Clearing the ids makes a second call do nothing.
    void removeAll() {
        for (auto id : ids) source->removeEventListener(id);
        ids.clear();
    }
};
}  // namespace

// Unlike in runGuarded(), the answer comes from a listener. The success and error listeners share
// one LocalPending, and whichever runs first removes the whole set, so one listing does not get
// two answers.
void NEBLocalFileSystem::getDirectory(const NEBFilePtr& directory, NEBFileReply reply) {
    if (deferIfBusy([=, this] { getDirectory(directory, reply); })) return;
    // Captured by the listeners to keep this file system alive until the platform answers.
    auto self = sharedAs<NEBLocalFileSystem>();
    try {
        if (isWindowsRoot(*directory)) {
            Value array = Value::array();
            for (auto& file : getRootDirectories_sync()) array.push(file);
            reply.message->get_data().set("fileArray", array);
            sendCompleteMsg(reply, true);
            return;
        }
        auto platform = platformFile(*directory);
        auto pending = std::make_shared<LocalPending>();
        pending->source = platform;
        pending->ids.push_back(platform->addEventListener(
            aeris::FileListEvent::DIRECTORY_LISTING, [self, reply, pending](const aeris::EventPtr& event) {
                pending->removeAll();
                Value array = Value::array();
                auto listing = std::static_pointer_cast<aeris::FileListEvent>(event);
                for (auto& file : self->generateNebFileArray(listing->files)) array.push(file);
                reply.message->get_data().set("fileArray", array);
                self->sendCompleteMsg(reply, true);
            }));
        auto onError = [self, reply, pending](const aeris::EventPtr& event) {
            pending->removeAll();
            // If the event is no ErrorEvent, the general id and an empty text are sent.
            auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event);
            self->sendErrorMsg(reply, error ? error->errorID() : kLocalIoErrorId, error ? error->text() : "", true);
        };
        pending->ids.push_back(platform->addEventListener(aeris::ErrorEvent::ERROR, onError));
        pending->ids.push_back(platform->addEventListener(aeris::IOErrorEvent::IO_ERROR, onError));
        // Started last, when all three listeners are in place, so no event can arrive unheard.
        platform->getDirectoryListingAsync();
    } catch (...) {
        auto [id, text] = describeError(std::current_exception());
        sendErrorMsg(reply, id, text, true);
    }
}

// Opens the file in the background and fills the object the caller passed in, from the COMPLETE
// listener. An open or read error leaves its content and size as they were.
void NEBLocalFileSystem::loadFile(const NEBFilePtr& file, NEBFileReply reply) {
    if (deferIfBusy([=, this] { loadFile(file, reply); })) return;
    auto self = sharedAs<NEBLocalFileSystem>();
    try {
        auto platform = platformFile(*file);
        auto stream = std::make_shared<aeris::FileStream>();
        auto pending = std::make_shared<LocalPending>();
        pending->source = stream;
        // The platform reference is captured as well, because the dates are read only once the
        // content has arrived.
        pending->ids.push_back(stream->addEventListener(
            aeris::Event::COMPLETE, [self, file, reply, pending, stream, platform](const aeris::EventPtr&) {
                pending->removeAll();
                try {
                    auto bytes = std::make_shared<aeris::ByteArray>();
                    stream->readBytes(*bytes, 0, 0);
                    stream->close();
                    file->set_filedata(bytes);
                    // Taken from the bytes read and not from the directory entry, so that size and
                    // content agree.
                    file->set_size(static_cast<double>(bytes->length()));
                    copyDates(*file, *platform);
                } catch (...) {
                    // The failure may have come from readBytes(), before the close above was
                    // reached.
                    stream->close();
                    auto [id, text] = describeError(std::current_exception());
                    self->sendErrorMsg(reply, id, text, true);
                    return;
                }
                self->sendCompleteMsg(reply, true);
            }));
        auto onError = [self, reply, pending, stream](const aeris::EventPtr& event) {
            pending->removeAll();
            stream->close();
            auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event);
            self->sendErrorMsg(reply, error ? error->errorID() : kLocalIoErrorId, error ? error->text() : "", true);
        };
        pending->ids.push_back(stream->addEventListener(aeris::ErrorEvent::ERROR, onError));
        pending->ids.push_back(stream->addEventListener(aeris::IOErrorEvent::IO_ERROR, onError));
        stream->openAsync(*platform, aeris::FileMode::READ);
    } catch (...) {
        auto [id, text] = describeError(std::current_exception());
        sendErrorMsg(reply, id, text, true);
    }
}

// --- synchronous twins ----------------------------------------------------------------

bool NEBLocalFileSystem::exists_sync(const NEBFile& file) { return platformFile(file)->exists(); }

// Answers false, without an error, for a missing entry and for one that has no parent.
bool NEBLocalFileSystem::isDeletable_sync(const NEBFile& file) {
    auto platform = platformFile(file);
    if (!platform->exists()) return false;
    auto parent = platform->parent();
    if (!parent) return false;
    // Removing an entry needs write and search access to the folder that holds it.
    return ::access(parent->nativePath().c_str(), W_OK | X_OK) == 0;
}

// Throws where getDirectory() would send an error reply.
NEBFileArray NEBLocalFileSystem::getDirectory_sync(const NEBFile& directory) {
    if (isWindowsRoot(directory)) return getRootDirectories_sync();
    return generateNebFileArray(platformFile(directory)->getDirectoryListing());
}

NEBFileArray NEBLocalFileSystem::getRootDirectories_sync() {
    return generateNebFileArray(aeris::File::getRootDirectories());
}

// The object is touched only after the content is read and the stream closed, so a failed read
// leaves it unchanged.
void NEBLocalFileSystem::loadFile_sync(NEBFile& file) {
    auto platform = platformFile(file);
    aeris::FileStream stream;
    stream.open(*platform, aeris::FileMode::READ);
    auto bytes = std::make_shared<aeris::ByteArray>();
    try {
        stream.readBytes(*bytes, 0, 0);
    } catch (...) {
        stream.close();
        throw;
    }
    stream.close();
    file.set_filedata(bytes);
    file.set_size(static_cast<double>(bytes->length()));
    copyDates(file, *platform);
}

// Checks content, folder and target in that order before anything is written. Data that is present
// but has length zero is valid and gives an empty file; only missing data is refused.
void NEBLocalFileSystem::saveFile_sync(NEBFile& file) {
    auto data = file.get_filedata();
    // Without content there is nothing to save; the old file must survive.
    if (!data) throw aeris::IOError("There is no content to save.", kLocalIoErrorId);
    auto platform = platformFile(file);
    const std::filesystem::path target = platform->nativePath();
    // Saving names a file in an existing folder; it makes no folders of its own.
    if (!std::filesystem::is_directory(target.parent_path()))
        throw aeris::IOError("The folder of the file does not exist.", 3003);
    // A new file gets 0644, while an existing one keeps its permission bits: st_mode 0100600 &
    // 07777 gives 0600. The mode must be handed on because the rename puts a new file in the old
    // one's place.
    mode_t mode = 0644;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw aeris::IOError("A folder cannot be saved over.", 3006);
        mode = info.st_mode & 07777;
    }
    // The view does not copy the bytes; `data` keeps them alive for the whole write.
    aeris::atomicFile::write(target, std::string_view(reinterpret_cast<const char*>(data->data()), data->length()),
                             mode);
    // Size and dates are set only after the write succeeded, so a failed save leaves the object's
    // values alone.
    file.set_size(static_cast<double>(data->length()));
    copyDates(file, *platform);
}

void NEBLocalFileSystem::deleteFile_sync(const NEBFile& file) { platformFile(file)->deleteFile(); }

void NEBLocalFileSystem::deleteDirectory_sync(const NEBFile& directory, bool withContents) {
    platformFile(directory)->deleteDirectory(withContents);
}

void NEBLocalFileSystem::moveToTrash_sync(const NEBFile& file) { platformFile(file)->moveToTrash(); }

void NEBLocalFileSystem::moveFile_sync(NEBFile& source, const NEBFile& destination) {
    auto from = platformFile(source);
    auto to = platformFile(destination);
    // Throws before the pathname is changed, so after a failed move the source object still names
    // the old place.
    from->moveTo(*to, false);
    // The platform reference keeps naming the old place; the object follows the move.
    source.set_pathname(fromNativePath(to->nativePath()));
}

// The `false` refuses to overwrite an existing destination, as in moveFile_sync(). Neither object
// is changed.
void NEBLocalFileSystem::copyFile_sync(const NEBFile& source, const NEBFile& destination) {
    platformFile(source)->copyTo(*platformFile(destination), false);
}

void NEBLocalFileSystem::createDirectory_sync(const NEBFile& directory) { platformFile(directory)->createDirectory(); }

// Installs one conversion for each direction. The lambdas capture nothing and look up file systems
// when a conversion runs, so a system registered after this call is found too.
void NEBLocalFileSystem::connectClipboard() {
    NEBAerisClipboard::FileListConversion conversion;
    conversion.toRuntime = [](const Value& list) {
        Value files = Value::array();
        for (const Value& item : list.items()) {
            if (auto runtime = item.asObject<aeris::File>()) {
                files.push(item);
                continue;
            }
            auto file = item.asObject<NEBFile>();
            // One such item fails the whole list, while a file of another file system is only left
            // out.
            if (!file) throw aeris::TypeError("A file list holds something that is no file.", -1);
            auto local = std::dynamic_pointer_cast<NEBLocalFileSystem>(file->get_fileSystem());
            // A native path has a meaning on this device only for local files, so the others are
            // skipped and the list goes on.
            if (!local || !local->get_isLocal()) continue;
            files.push(std::make_shared<aeris::File>(local->toNativePath(file->get_pathname())));
        }
        return files;
    };
    conversion.fromRuntime = [](const Value& list) {
        Value files = Value::array();
        for (const auto& system : NEBFileSystem::fileSystems()) {
            auto local = std::dynamic_pointer_cast<NEBLocalFileSystem>(system);
            if (!local || !local->get_isLocal()) continue;
            // In this direction items that are not runtime files are dropped quietly instead of
            // raising an error.
            std::vector<std::shared_ptr<aeris::File>> runtime;
            for (const Value& item : list.items())
                if (auto file = item.asObject<aeris::File>()) runtime.push_back(file);
            for (const auto& file : local->generateNebFileArray(runtime)) files.push(file);
            // One system is enough; going on would add every file again for each further local
            // file system.
            break;
        }
        return files;
    };
    NEBAerisClipboard::set_fileListConversion(std::move(conversion));
}

}  // namespace neb
