/*
 * Keeps the open stores in one map from file path to object, so that asking twice for a name and
 * local path gives the same object. getLocal() checks the names, builds the path and loads the
 * file on first use; flush() encodes the data and replaces the file. onDisk_ remembers the bytes
 * last read or written, which lets an unchanged flush skip the disk. It is dropped whenever the
 * file's content is no longer known.
 */
#include "aeris/io/SharedObject.h"

#include <cstdio>
#include <map>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/StoreCodec.h"
#include "aeris/io/Warnings.h"

namespace aeris {

namespace {

constexpr const char* kSharedObjectFolder = "SharedObjects";
constexpr const char* kSuffix = ".store";

// The map owns its stores: one stays open after its callers let go, until close() or
// resetForTesting().
std::map<std::filesystem::path, std::shared_ptr<SharedObject>>& openStores() {
    static std::map<std::filesystem::path, std::shared_ptr<SharedObject>> stores;
    return stores;
}

[[noreturn]] void cannotCreate() {
    throw Error("Error #2134: The shared store cannot be made.", errorIds::SHARED_OBJECT_NOT_CREATED);
}

// "." and ".." are refused because, as path parts, they would name the folder itself or its
// parent.
bool validName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r') return false;
        if (std::string_view("~%&;:\"',<>?#").find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

SharedObject::SharedObject(Key, std::filesystem::path path, std::string name)
    : path_(std::move(path)), name_(std::move(name)), data_(Value::map()) {}

std::shared_ptr<SharedObject> SharedObject::getLocal(const std::string& name, const std::string& localPath,
                                                     bool /*secure*/) {
    if (!validName(name)) cannotCreate();
    std::filesystem::path folder = File::applicationStoragePath() / kSharedObjectFolder;
    std::size_t start = 0;
    // Empty parts are skipped: "a//b" adds the folders a and b, just as "a/b" does, while "a/../b"
    // raises the error.
    while (start < localPath.size()) {
        std::size_t slash = localPath.find('/', start);
        if (slash == std::string::npos) slash = localPath.size();
        std::string part = localPath.substr(start, slash - start);
        if (!part.empty()) {
            if (!validName(part)) cannotCreate();
            folder /= part;
        }
        start = slash + 1;
    }
    std::filesystem::path path = folder / (name + kSuffix);

    auto& stores = openStores();
    if (auto it = stores.find(path); it != stores.end()) return it->second;
    auto store = std::make_shared<SharedObject>(Key{}, path, name);
    store->load();
    // Entered after load() has returned, so an exception on the way leaves no half-made store in
    // the map.
    stores.emplace(path, store);
    return store;
}

void SharedObject::load() {
    std::optional<std::string> bytes;
    try {
        bytes = atomicFile::read(path_);
    } catch (const Error& e) {
        logWarning("shared store \"" + name_ + "\" cannot be read (" + e.what() + "); starting empty");
        return;
    }
    // Nothing read and no error: the data stays the empty map made by the constructor, with no
    // warning.
    if (!bytes) return;
    auto value = storeCodec::decode(*bytes);
    if (value && value->isMap()) {
        data_ = *value;
        onDisk_ = std::move(bytes);
        return;
    }
    logWarning("shared store \"" + name_ + "\" is damaged; starting empty, the damaged file is kept as " +
               path_.filename().string() + ".damaged");
    std::error_code ec;
    // On POSIX the rename replaces an earlier ".damaged" file, so the latest one is kept.
    std::filesystem::rename(path_, path_.string() + ".damaged", ec);
}

std::string SharedObject::flush(int /*minDiskSpace*/) {
    try {
        std::string bytes = storeCodec::encode(data_);
        // The same bytes again: each write waits for the disk (an open's tool choice
        // written unchanged held the editor back 0.3 s on a busy disk).
        std::error_code ec;
        // The file check makes a store whose file has vanished get written again, even with
        // unchanged data.
        if (onDisk_ && *onDisk_ == bytes && std::filesystem::is_regular_file(path_, ec)) return FLUSHED;
        // Forgotten before the write: if that throws, the next flush cannot skip on the strength
        // of old bytes.
        onDisk_.reset();
        atomicFile::write(path_, bytes);
        onDisk_ = std::move(bytes);
    } catch (const Error& e) {
        logWarning("shared store \"" + name_ + "\" was not written: " + e.what());
        // The cause (a full disk, the file-size limit) goes with it, for whoever says it.
        std::string cause = e.what();
        // Strips the inner number so the new message carries one: "Error #1: full" becomes "full".
        if (cause.rfind("Error #", 0) == 0 && cause.find(": ") != std::string::npos)
            cause.erase(0, cause.find(": ") + 2);
        throw Error("Error #2130: The shared store could not be written: " + cause,
                    errorIds::SHARED_OBJECT_FLUSH_FAILED);
    }
    return FLUSHED;
}

void SharedObject::flushAll() {
    for (const auto& [path, store] : openStores()) {
        try {
            store->flush();
        } catch (const Error&) {
            // flush has logged it
        }
    }
}

const ClassState::Entry kSharedObjectState(&SharedObject::resetForTesting);

void SharedObject::resetForTesting() { openStores().clear(); }

void SharedObject::clear() {
    data_.clear();
    // Without this, onDisk_ would still describe the file removed below. Removing a file that does
    // not exist is no error, so clearing an unwritten store stays quiet.
    onDisk_.reset();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    if (ec) logWarning("shared store \"" + name_ + "\" could not be removed: " + ec.message());
}

void SharedObject::close() {
    // Comes first: when the flush throws, the store stays in the map with its data.
    flush();
    openStores().erase(path_);
}

// Includes the codec's header: an empty map counts 20 bytes for it, one for the tag and one for
// the entry count, 22 in all.
std::size_t SharedObject::size() const { return storeCodec::encode(data_).size(); }

}  // namespace aeris
